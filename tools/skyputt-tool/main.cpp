// Developer tools: one executable with subcommands, each reaching the game through the same boot.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {
// A static inside a function is built on first use. Registrations run in static initialisers of
// several source files, whose order is not fixed, so a plain global might not exist yet.
std::vector<CommandAdder>& adders() {
  static std::vector<CommandAdder> a;
  return a;
}
struct Bench {
  std::string description;
  BenchFn fn;
};
// Built on first use for the same reason. The map sorts by name, which sets the order of runs and
// of the help text.
std::map<std::string, Bench>& benches() {
  static std::map<std::string, Bench> b;
  return b;
}
}  // namespace

bool registerCommand(CommandAdder adder) {
  adders().push_back(std::move(adder));
  return true;
}

// Registering a name again replaces the earlier benchmark.
bool registerBench(const std::string& name, const std::string& description, BenchFn fn) {
  benches()[name] = {description, std::move(fn)};
  return true;
}

// Runs every benchmark with its standard output caught, and prints one JSON line: each figure
// as BENCH_KEY, plus "cores" once.
int runAll() {
  nlohmann::ordered_json all;
  // A failing benchmark does not stop the others; the last nonzero result is returned.
  int status = 0;
  for (auto& [n, b] : benches()) {
    // Text still buffered must reach the real output before the descriptor is switched.
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    const int saved = ::dup(STDOUT_FILENO);
    if (!tmp || saved < 0) return 1;
    ::dup2(::fileno(tmp), STDOUT_FILENO);
    const int rc = b.fn();
    // Otherwise buffered figures would go to the real output and be missing from the capture.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    if (rc != 0) status = rc;
    std::string text;
    // The duplicated descriptor shares its file position, which now stands at the end.
    std::rewind(tmp);
    for (int c; (c = std::fgetc(tmp)) != EOF;) text += static_cast<char>(c);
    std::fclose(tmp);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // With exceptions off, a line that is not JSON comes back discarded and is skipped.
      const auto j = nlohmann::ordered_json::parse(line, nullptr, false);
      if (j.is_discarded() || !j.is_object()) continue;
      // For a benchmark "sort", {"bench":"sort","ms":3} becomes "sort_ms":3. A repeated key keeps
      // its last value.
      for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "bench" && it.key() != "cores") all[n + "_" + it.key()] = it.value();
    }
  }
  all["cores"] = std::thread::hardware_concurrency();
  std::printf("%s\n", all.dump().c_str());
  return status;
}

}  // namespace skyputt::tool

int main(int argc, char** argv) {
  using namespace skyputt::tool;
  CLI::App cli{"Skyputt developer tools"};
  cli.require_subcommand(1);

  auto* version = cli.add_subcommand("version", "Print the tool's version");
  version->callback([] { std::printf("skyputt-tool 0.1.0\n"); });

  std::string benchName;
  int benchStatus = 0;
  auto* bench = cli.add_subcommand("bench", "Run a benchmark (or all) and print JSON lines");
  std::string names;
  // Benchmarks registered themselves before main, so the list is complete here.
  for (auto& [n, b] : benches()) names += (names.empty() ? "" : ", ") + n;
  bench->add_option("name", benchName, "all, or one of: " + names)->required();
  // Capturing by reference works because parsing happens within main, while these locals live.
  bench->callback([&] {
    if (benchName == "all") {
      benchStatus = runAll();
      return;
    }
    auto it = benches().find(benchName);
    if (it == benches().end()) {
      std::fprintf(stderr, "skyputt-tool bench: unknown benchmark \"%s\" (known: %s)\n",
                   benchName.c_str(), names.c_str());
      benchStatus = 2;
      return;
    }
    benchStatus = it->second.fn();
  });

  for (auto& add : adders()) add(cli);
  // Runs the chosen callback, or returns from main on help or a usage error.
  CLI11_PARSE(cli, argc, argv);
  return benchStatus;
}
