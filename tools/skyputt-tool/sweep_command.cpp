// `skyputt-tool sweep`: random putts over the shipped courses through the real game, with a
// progress bar; prints one JSON summary of the faults found and how to play each again.
//
// The courses are played in worker processes (`sweep-worker`, one per job), each a booted game
// reused course after course (restarted between them, an empty profile in memory). A sweep hunts
// for faults, and a crash or a hang is one of them: the process boundary keeps it to the course
// it happened on, which is reported as a crash, and a fresh worker goes on with the rest.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/boot.h"
#include "host/app.h"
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
  int course = 1;  // sweep-one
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

// Plays the courses asked on standard input, one line "FAMILY COURSE SEED PUTTS" each, on one
// booted game restarted between them; answers one JSON line per course.
int runWorkerLoop(const Options& o) {
  host::log::setLevel(host::LogLevel::Error);
  host::EngineConfig config;
  config.resourcesDir = host::findResources(o.resources);
  config.seed = 1;  // as a scratch engine is seeded
  SimContext context(config, [](host::Engine& e) { boot(e); });
  std::printf("ready\n");  // booted: the time of each course counts from here
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    SweepCase c;
    if (!(in >> c.family >> c.course >> c.seed >> c.putts)) return 2;
    const SweepRun r = sweepCourse(context.forRun(), c);
    std::printf("%s\n", runJson(r).dump().c_str());
    std::fflush(stdout);
  }
  return 0;
}

// One worker process, started when first asked and again after it died.
class Worker {
 public:
  Worker(std::vector<std::string> argv, int timeout) : argv_(std::move(argv)), timeout_(timeout) {}
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // The worker's answer line for the case; nothing, with `why`, when it died, failed or took
  // longer than the timeout (it is stopped then, and the next case starts a new one).
  std::optional<std::string> ask(const SweepCase& c, std::string& why) {
    if (pid_ <= 0 && !start(why)) return std::nullopt;
    const std::string request = std::to_string(c.family) + " " + std::to_string(c.course) + " " +
                                std::to_string(c.seed) + " " + std::to_string(c.putts) + "\n";
    if (::write(toWorker_, request.data(), request.size()) !=
        static_cast<ssize_t>(request.size())) {
      why = ended(false);
      return std::nullopt;
    }
    return readLine(why);
  }

 private:
  std::vector<std::string> argv_;
  int timeout_;
  pid_t pid_ = -1;
  int toWorker_ = -1, fromWorker_ = -1;
  std::string buffer_;

  // The next line from the worker, within the timeout.
  std::optional<std::string> readLine(std::string& why) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_);
    for (;;) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) {
        why = ended(true);
        return std::nullopt;
      }
      pollfd p{fromWorker_, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = ended(false);
        return std::nullopt;
      }
      if (n == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fromWorker_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        why = ended(false);
        return std::nullopt;
      }
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Starts a worker and waits for it to boot (within the timeout too).
  bool start(std::string& why) {
    why = "the worker could not be started";
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    std::vector<char*> args;
    for (std::string& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid < 0) {
      ::close(in[1]);
      ::close(out[0]);
      return false;
    }
    pid_ = pid;
    toWorker_ = in[1];
    fromWorker_ = out[0];
    buffer_.clear();
    const std::optional<std::string> ready = readLine(why);
    if (ready && *ready == "ready") return true;
    if (ready) why = ended(false);
    return false;
  }

  // Stops a worker that failed (killed when it hangs) and says how it ended.
  std::string ended(bool timedOut) {
    ::kill(pid_, SIGKILL);  // one that is still there answered nothing usable
    int status = 0;
    ::close(toWorker_);
    ::close(fromWorker_);
    toWorker_ = fromWorker_ = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (timedOut) return "the worker ran past " + std::to_string(timeout_) + " s and was stopped";
    if (WIFSIGNALED(status))
      return std::string("the worker died of signal ") + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      return "the worker exited with status " + std::to_string(WEXITSTATUS(status));
    return "the worker gave no answer";
  }

  void stop() {
    if (pid_ <= 0) return;
    ::close(toWorker_);  // end of input: the worker leaves on its own
    ::close(fromWorker_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
};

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
  const int jobs =
      o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<Json> results(todo.size());
  std::atomic<std::size_t> next{0}, done{0};
  const auto started = std::chrono::steady_clock::now();
  // A worker that dies takes nothing down with it.
  ::signal(SIGPIPE, SIG_IGN);
  auto work = [&] {
    std::vector<std::string> argv = {self, "sweep-worker"};
    if (!o.resources.empty()) argv.insert(argv.end(), {"--resources", o.resources});
    Worker worker(argv, o.timeout);
    for (;;) {
      const std::size_t i = next++;
      if (i >= todo.size()) break;
      const SweepCase& c = todo[i];
      std::string why;
      const std::optional<std::string> text = worker.ask(c, why);
      Json j = text ? Json::parse(*text, nullptr, false) : Json();
      if (!text || j.is_discarded() || !j.is_object()) {
        j = Json::object();
        j["family"] = c.family;
        j["course"] = c.course;
        j["played"] = 0;
        j["holed"] = false;
        j["fault"] = "crash";
        j["detail"] = text ? "the worker gave no answer" : why;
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
    if (f == "stuck")
      ++stuck;
    else if (f == "lost")
      ++lost;
    else if (f == "timeout")
      ++timeouts;
    else
      ++crashes;
    faults.push_back(
        {{"fault", f}, {"detail", j.value("detail", "")}, {"command", j.value("command", "")}});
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
  c->add_option("--jobs", o->jobs, "Worker processes (default: one per core)")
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

  auto k = std::make_shared<Options>();
  auto* worker = app.add_subcommand(
      "sweep-worker", "Worker process of `sweep` (reads FAMILY COURSE SEED PUTTS lines)");
  worker->group("");  // not listed in the help
  worker->add_option("--resources", k->resources, "Resources folder (default: the game's)");
  worker->callback([k] { std::exit(runWorkerLoop(*k)); });
});

}  // namespace

}  // namespace skyputt::tool
