// Things the program makes by code (pictures, ball skins, sounds), kept on disk so that a later
// run reads them instead of making them again. Each is filed under a hash of its recipe: what
// made it and with which parameters. The folder holds the files of one build of the program
// only (it is named by the executable's build identity), so changed drawing code never meets
// what the old code drew; the folders of other builds are removed when it is opened.
//
// A file holds its recipe, its length and a checksum of its bytes: a truncated, altered or
// misplaced file is a miss (and is removed), never a crash. Files are written to a temporary
// name and renamed into place, so a reader never sees half of one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class RecipeCache {
 public:
  // The cache shared by the whole process; closed (nothing read or written) until opened.
  static RecipeCache& shared();

  // Uses `folder`/<build identity> from now on, made when missing. `identity` empty: the
  // executable's own (the cache stays closed when it has none). False when it cannot be used.
  bool open(const std::filesystem::path& folder, std::string identity = {});
  void close();
  bool isOpen() const;
  // The folder files go to (empty while closed).
  std::filesystem::path folder() const;

  // The bytes kept for `recipe` into `out`: true only for a whole file that is this recipe's
  // (`out` is left empty otherwise).
  bool load(std::string_view recipe, std::vector<std::uint8_t>& out) const;
  // Keeps `size` bytes at `data` for `recipe`. False when closed or not written.
  bool store(std::string_view recipe, const void* data, std::size_t size) const;

  // Loads that found their file, and files written, since the process started.
  std::uint64_t hits() const { return hits_.load(); }
  std::uint64_t stores() const { return stores_.load(); }

  // The file a recipe goes to (whether or not it exists).
  std::filesystem::path fileFor(std::string_view recipe) const;

  // A hash of the executable's build identity (the linker's build id); empty when it has none.
  static std::string buildIdentity();
  // 64-bit checksum of bytes, as written in the files.
  static std::uint64_t checksum(const void* data, std::size_t size);

 private:
  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  mutable std::atomic<std::uint64_t> hits_{0}, stores_{0}, tempSerial_{0};
};

}  // namespace host
