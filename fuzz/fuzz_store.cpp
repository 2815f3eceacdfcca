// The settings store's file: any bytes on disk must load (or be moved aside), and a store that
// loaded must save and load back to the same values.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const fs::path dir =
      fs::temp_directory_path() / ("skyputt-fuzz-store-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "settings.json";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  host::SettingsStore store(file);
  if (!store.keptAside().empty()) return 0;
  store.setInt("fuzz.marker", 1);
  if (!store.save()) std::abort();
  host::SettingsStore back(file);
  if (!back.keptAside().empty() || back.getInt("fuzz.marker") != 1) std::abort();
  return 0;
}
