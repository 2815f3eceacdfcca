// Subcommands of skyputt-tool register themselves here from their own source files:
//
//   static const bool registered = skyputt::tool::registerCommand(
//       [](CLI::App& app) { auto* c = app.add_subcommand("course", "..."); ... });
//
// Benchmarks register under `skyputt-tool bench NAME` with registerBench; `bench all` runs each.
#pragma once

#include <functional>
#include <string>

// Only the parser's name here: its header costs seconds in every file that includes it.
namespace CLI {
class App;
}

namespace skyputt {
struct SimResult;
}

namespace skyputt::tool {

using CommandAdder = std::function<void(CLI::App& app)>;
bool registerCommand(CommandAdder adder);

// A benchmark prints one JSON line with flat keys on standard output and returns an exit code.
using BenchFn = std::function<int()>;
bool registerBench(const std::string& name, const std::string& description, BenchFn fn);

// Course text of n pieces of common kinds laid out in rows of ten, every tenth a moving one,
// closing with a hole (for benchmarks).
std::string syntheticCourse(int n);

// The last line of `sim` (and of `replay verify`): the run's final state as one JSON line.
void printSimSummary(const SimResult& r);

}  // namespace skyputt::tool
