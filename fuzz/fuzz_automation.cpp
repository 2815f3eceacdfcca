// Automation scripts given on the command line: parsing, then the steps that need no frames.
#include <cstdint>
#include <string>

#include "host/automation.h"
#include "host/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::Engine engine;
  std::string error;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (engine.automation().loadScript(text, "fuzz.txt", &error)) {
    for (int frames = 0; frames < 4 && engine.automation().runUntilWait(); ++frames) engine.frame();
  }
  return 0;
}
