// Shared helpers of the server tests: a temporary folder and deterministic secrets.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace skyputt::server::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "skyputt-server-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A 24-byte device secret that differs per seed.
inline std::vector<std::uint8_t> secretFor(const std::string& seed) {
  std::vector<std::uint8_t> s(24);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = std::uint8_t(seed.empty() ? i : seed[i % seed.size()] * 31 + i * 7);
  return s;
}

}  // namespace skyputt::server::test
