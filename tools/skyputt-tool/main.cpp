// Developer tools: one executable with subcommands, each reaching the game through the same boot.
#include <cstdio>
#include <map>
#include <vector>

#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {
std::vector<CommandAdder>& adders() {
  static std::vector<CommandAdder> a;
  return a;
}
struct Bench {
  std::string description;
  BenchFn fn;
};
std::map<std::string, Bench>& benches() {
  static std::map<std::string, Bench> b;
  return b;
}
}  // namespace

bool registerCommand(CommandAdder adder) {
  adders().push_back(std::move(adder));
  return true;
}

bool registerBench(const std::string& name, const std::string& description, BenchFn fn) {
  benches()[name] = {description, std::move(fn)};
  return true;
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
  for (auto& [n, b] : benches()) names += (names.empty() ? "" : ", ") + n;
  bench->add_option("name", benchName, "all, or one of: " + names)->required();
  bench->callback([&] {
    if (benchName == "all") {
      for (auto& [n, b] : benches())
        if (int rc = b.fn(); rc != 0) benchStatus = rc;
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
  CLI11_PARSE(cli, argc, argv);
  return benchStatus;
}
