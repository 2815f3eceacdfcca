/*
 * Spreads numbered jobs over threads and plays putts through game engines that each belong to one
 * thread. A GameSim passes its putts to playThroughGame, which turns them into simulation options
 * and runs them on the context that threadContext keeps for the calling thread, booting a game on
 * first use. That context is thread_local and so needs no lock; the job threads share just two
 * atomic counters. A thread's engine goes when the thread ends, so each forEachOnThreads call
 * boots new ones for its jobs.
 */
#include "tools/skyputt-tool/engine_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/boot.h"
#include "host/app.h"
#include "host/log.h"
#include "play/content_replay.h"
#include "play/sim.h"

namespace skyputt::tool {

int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void forEachOnThreads(int threads, std::size_t count, const std::function<void(std::size_t)>& job,
                      const std::function<void(std::size_t)>& progress) {
  if (threads <= 0) threads = usableCores();
  // More threads than jobs would idle, so 8 threads for 3 jobs become 3. With no jobs one thread
  // still starts and ends at once.
  threads = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(threads), std::max<std::size_t>(count, 1)));
  std::atomic<std::size_t> next{0}, done{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      // The atomic step hands each index to one thread, and a thread that finishes early takes the
      // next one.
      for (std::size_t i; (i = next++) < count;) {
        job(i);
        ++done;
      }
    });
  while (progress && done < count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    progress(done.load());
  }
  for (auto& t : pool) t.join();
}

GameSim::GameSim(GameSimSetup setup) : setup_(std::move(setup)) {}

gen::SimOutcome GameSim::run(const std::vector<gen::Putt>& putts) {
  host::log::setLevel(host::LogLevel::Error);
  // Two layers of optional: the outer one is empty until the first run, the inner one is empty
  // outside a race. The start is thus worked out once per GameSim.
  if (!raceStart_)
    raceStart_ = setup_.mode == "race" ? raceStartOf(setup_) : std::optional<host::Vec3>();
  return playThroughGame(setup_, putts, *raceStart_);
}

SimContext& threadContext(const std::string& resources) {
  thread_local std::unique_ptr<SimContext> context;
  thread_local std::string madeFor;
  if (!context || madeFor != resources) {
    // The old engine goes before the new one is made, so that two do not exist on this thread
    // together.
    context.reset();
    host::EngineConfig config;
    config.resourcesDir = host::findResources(resources);
    context = std::make_unique<SimContext>(config, [](host::Engine& e) { boot(e); });
    madeFor = resources;
  }
  return *context;
}

gen::SimOutcome playThroughGame(const GameSimSetup& setup, const std::vector<gen::Putt>& putts,
                                const std::optional<host::Vec3>& raceStart) {
  SimOptions so;
  so.raceStart = raceStart;
  so.mode = setup.mode;
  so.course = setup.course;
  so.aimFrames = setup.aimFrames;
  so.unlimitedPutts = setup.unlimitedPutts;
  so.courseBytes = setup.courseBytes;
  // Yaw to thousandths, as the solver's lines are written down and replayed.
  for (const gen::Putt& p : putts)
    so.putts.push_back({solutionYaw(p.yaw), static_cast<float>(p.power)});
  SimContext& context = threadContext(setup.resources);
  const SimResult r = setup.mode == "race" ? context.runRace(so) : context.run(so);
  gen::SimOutcome out;
  out.ok = r.error.empty();
  out.holed = out.ok && r.holed;
  out.holedAfter = out.holed ? static_cast<int>(r.putts.size()) : 0;
  out.rest = r.putts.empty() ? r.start : r.putts.back().position;
  out.frames = r.frames;
  return out;
}

std::optional<host::Vec3> raceStartOf(const GameSimSetup& setup) {
  SimOptions so;
  so.course = setup.course;
  so.courseBytes = setup.courseBytes;
  return threadContext(setup.resources).raceStart(so);
}

}  // namespace skyputt::tool
