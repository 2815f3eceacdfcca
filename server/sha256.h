// SHA-256 (FIPS 180-4) and secure random bytes: enough to hash session tokens and device secrets
// without pulling in a crypto library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skyputt::server {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  void update(std::string_view text) { update(text.data(), text.size()); }
  Digest finish();

 private:
  void block(const std::uint8_t* p);
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

Digest sha256(const void* data, std::size_t size);
inline Digest sha256(std::string_view text) {
  return sha256(text.data(), text.size());
}
// Hash with a domain label so a digest of one kind of secret can never match another kind.
Digest labelledHash(std::string_view label, const void* data, std::size_t size);

std::string toHex(const void* data, std::size_t size);
inline std::string toHex(const Digest& d) {
  return toHex(d.data(), d.size());
}

// Bytes from the kernel's random source; throws std::runtime_error if it fails.
std::vector<std::uint8_t> randomBytes(std::size_t count);

}  // namespace skyputt::server
