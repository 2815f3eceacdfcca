// `skyputt-tool sweep`: random putts over the shipped courses through the real game, in parallel
// worker processes (`sweep-one`, one course each, a fresh engine and profile), with a progress
// bar; prints one JSON summary of the faults found and how to play each again.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/log.h"
#include "play/sweep.h"
#include "tools/skyputt-tool/commands.h"
#include "tools/skyputt-tool/scratch_engine.h"

namespace skyputt::tool {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct Options {
  std::uint64_t seed = 1;
  int putts = 3;
  int family = -1;
  int courses = 0;  // 0: all
  int jobs = 0;
  int course = 1;   // sweep-one
  int timeout = 300;
  std::string resources;
};

// Shipped courses per family: stage, race, bonus.
constexpr int kCourseCount[3] = {600, 20, 15};

Json runJson(const SweepRun& r) {
  Json j;
  j["family"] = r.which.family;
  j["course"] = r.which.course;
  j["played"] = r.played;
  j["holed"] = r.holed;
  j["fault"] = r.fault;
  j["detail"] = r.detail;
  j["command"] = sweepCommand(r.which, r.putts);
  return j;
}

int runOne(const Options& o) {
  host::log::setLevel(host::LogLevel::Error);
  SweepCase c{o.family < 0 ? 0 : o.family, o.course, o.seed, o.putts};
  SweepRun r;
  {
    ScratchEngine scratch("sweep", o.resources);
    r = sweepCourse(scratch.engine(), c);
  }
  std::printf("%s\n", runJson(r).dump().c_str());
  std::fflush(stdout);
  return 0;
}

// Runs `argv` and returns its standard output; `crashed` tells that it died, failed or ran past
// `timeout` seconds (then it is killed).
std::string runWorker(const std::vector<std::string>& argv, int timeout, bool& crashed,
                      std::string& why) {
  crashed = false;
  int out[2];
  if (::pipe(out) != 0) {
    crashed = true;
    why = "no pipe";
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0) break;
    if (n == 0) continue;
    char buf[4096];
    const ssize_t got = ::read(out[0], buf, sizeof buf);
    if (got <= 0) break;
    text.append(buf, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  if (timedOut && pid > 0) ::kill(pid, SIGKILL);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  if (pid < 0) {
    crashed = true;
    why = "the worker could not be started";
  } else if (timedOut) {
    crashed = true;
    why = "the worker ran past " + std::to_string(timeout) + " s and was stopped";
  } else if (WIFSIGNALED(status)) {
    crashed = true;
    why = std::string("the worker died of signal ") + std::to_string(WTERMSIG(status));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    crashed = true;
    why = "the worker exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return text;
}

// Every course of the families asked for; with `sample` > 0, that many of them picked by the
// seed (spread over the families in proportion), in course order.
std::vector<SweepCase> cases(const Options& o) {
  std::vector<SweepCase> all;
  for (int f = 0; f < 3; ++f) {
    if (o.family >= 0 && f != o.family) continue;
    for (int n = 1; n <= kCourseCount[f]; ++n) all.push_back({f, n, o.seed, o.putts});
  }
  if (o.courses <= 0 || o.courses >= static_cast<int>(all.size())) return all;
  // A seeded shuffle (Fisher-Yates on a splitmix stream), then the first `courses`.
  std::uint64_t s = o.seed ^ 0x5eed5eedull;
  auto next = [&s] {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  for (std::size_t i = all.size() - 1; i > 0; --i) std::swap(all[i], all[next() % (i + 1)]);
  all.resize(static_cast<std::size_t>(o.courses));
  std::sort(all.begin(), all.end(), [](const SweepCase& a, const SweepCase& b) {
    return a.family != b.family ? a.family < b.family : a.course < b.course;
  });
  return all;
}

int runSweep(const Options& o) {
  std::error_code ec;
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) {
    std::fprintf(stderr, "skyputt-tool sweep: cannot find this tool's own executable\n");
    return 2;
  }
  const std::vector<SweepCase> todo = cases(o);
  const int jobs = o.jobs > 0 ? o.jobs
                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<Json> results(todo.size());
  std::atomic<std::size_t> next{0}, done{0};
  const auto started = std::chrono::steady_clock::now();
  auto work = [&] {
    for (;;) {
      const std::size_t i = next++;
      if (i >= todo.size()) break;
      const SweepCase& c = todo[i];
      std::vector<std::string> argv = {self,
                                       "sweep-one",
                                       "--family",
                                       std::to_string(c.family),
                                       "--course",
                                       std::to_string(c.course),
                                       "--seed",
                                       std::to_string(c.seed),
                                       "--putts",
                                       std::to_string(c.putts)};
      if (!o.resources.empty()) argv.insert(argv.end(), {"--resources", o.resources});
      bool crashed = false;
      std::string why;
      const std::string text = runWorker(argv, o.timeout, crashed, why);
      Json j = Json::parse(text.substr(0, text.find('\n')), nullptr, false);
      if (crashed || j.is_discarded() || !j.is_object()) {
        j = Json::object();
        j["family"] = c.family;
        j["course"] = c.course;
        j["played"] = 0;
        j["holed"] = false;
        j["fault"] = "crash";
        j["detail"] = crashed ? why : "the worker gave no answer";
        j["command"] = sweepCommand(c, sweepPutts(c));
      }
      results[i] = std::move(j);
      ++done;
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < jobs; ++t) pool.emplace_back(work);
  // Progress: a bar redrawn in place on a terminal, a line every few seconds in a log.
  const bool tty = ::isatty(STDERR_FILENO);
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  auto lastLine = std::chrono::steady_clock::now();
  while (done < todo.size()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t d = done, n = todo.size();
    if (tty) {
      const int width = 40;
      const int fill = n ? static_cast<int>(width * d / n) : width;
      std::fprintf(stderr, "\rsweep [%s%s] %zu/%zu courses, %.0f s", std::string(fill, '#').c_str(),
                   std::string(width - fill, '.').c_str(), d, n, elapsed());
    } else if (std::chrono::steady_clock::now() - lastLine >= std::chrono::seconds(5)) {
      lastLine = std::chrono::steady_clock::now();
      std::fprintf(stderr, "sweep: %zu/%zu courses, %.0f s\n", d, n, elapsed());
    }
  }
  for (auto& t : pool) t.join();
  if (tty) std::fprintf(stderr, "\n");

  Json summary;
  int putts = 0, stuck = 0, lost = 0, timeouts = 0, crashes = 0;
  Json faults = Json::array();
  for (const Json& j : results) {
    putts += j.value("played", 0);
    const std::string f = j.value("fault", "");
    if (f.empty()) continue;
    if (f == "stuck") ++stuck;
    else if (f == "lost") ++lost;
    else if (f == "timeout") ++timeouts;
    else ++crashes;
    faults.push_back({{"fault", f}, {"detail", j.value("detail", "")},
                      {"command", j.value("command", "")}});
  }
  summary["runs"] = results.size();
  summary["putts"] = putts;
  summary["stuck"] = stuck;
  summary["lost"] = lost;
  summary["timeouts"] = timeouts;
  summary["crashes"] = crashes;
  summary["faults"] = faults;
  summary["seconds"] = std::round(elapsed() * 10) / 10;
  std::printf("%s\n", summary.dump().c_str());
  std::fflush(stdout);
  return faults.empty() ? 0 : 1;
}

void addCommon(CLI::App* c, Options& o) {
  c->add_option("--seed", o.seed, "Seed of the random putts");
  c->add_option("--putts", o.putts, "Putts per stage course (and at most per race course)")
      ->check(CLI::Range(1, 50));
  c->add_option("--resources", o.resources, "Resources folder (default: the game's)");
}

const bool registered = registerCommand([](CLI::App& app) {
  auto o = std::make_shared<Options>();
  auto* c = app.add_subcommand(
      "sweep", "Random putts over the shipped courses; prints a JSON summary of the faults");
  addCommon(c, *o);
  c->add_option("--family", o->family, "Only this family: 0 stage, 1 race, 2 bonus")
      ->check(CLI::Range(0, 2));
  c->add_option("--courses", o->courses, "A sample of this many courses, picked by the seed")
      ->check(CLI::PositiveNumber);
  c->add_option("--jobs", o->jobs, "Worker processes at once (default: one per core)")
      ->check(CLI::PositiveNumber);
  c->add_option("--timeout", o->timeout, "Seconds a course may take before it counts as a crash")
      ->check(CLI::PositiveNumber);
  c->callback([o] { std::exit(runSweep(*o)); });

  auto w = std::make_shared<Options>();
  auto* one = app.add_subcommand("sweep-one", "One course of a sweep (used by `sweep`)");
  addCommon(one, *w);
  one->add_option("--family", w->family, "0 stage, 1 race, 2 bonus")->check(CLI::Range(0, 2));
  one->add_option("--course", w->course, "Course number")->check(CLI::Range(1, 600));
  one->callback([w] { std::exit(runOne(*w)); });
});

}  // namespace

}  // namespace skyputt::tool
