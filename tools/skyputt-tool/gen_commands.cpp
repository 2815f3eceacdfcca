// `skyputt-tool gen`: lays out a course and writes its course file.
// `skyputt-tool solve`: searches the putts that hole a course out and prints one JSON line.
// `skyputt-tool bench solver`: putts simulated per second per core by the solver.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "app/boot.h"
#include "course/bg_record.h"
#include "course/course_format.h"
#include "course/map_tools.h"
#include "course/xml_score.h"
#include "host/app.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/physics/bench_scene.h"
#include "host/render/picture.h"
#include "host/resources.h"
#include "play/content_replay.h"
#include "play/sim.h"
#include "tools/generator/content.h"
#include "tools/generator/difficulty.h"
#include "tools/generator/generator.h"
#include "tools/generator/set_rules.h"
#include "tools/generator/solver.h"
#include "tools/skyputt-tool/commands.h"
#include "tools/skyputt-tool/contact_sheet.h"
#include "tools/skyputt-tool/engine_threads.h"
#include "tools/skyputt-tool/scratch_engine.h"
#include "tools/skyputt-tool/shots.h"

namespace skyputt::tool {

namespace {

namespace fs = std::filesystem;

// A number other than 1 or 2 reads as stage.
const char* familyName(int f) {
  return f == 1 ? "race" : f == 2 ? "bonus" : "stage";
}

struct GenOptions {
  int family = 0;
  int course = 1;
  std::uint64_t seed = 1;
  double difficulty = 0;
  int layout = 1;
  std::string out;
};

// Exit status 2 means the parameters were refused before anything was laid out, and 1 means the
// course could not be packed or written.
int runGen(const GenOptions& o) {
  gen::GenParams p{o.family, o.course, o.seed, o.difficulty, o.layout};
  if (std::string e = gen::checkParams(p); !e.empty()) {
    std::fprintf(stderr, "skyputt-tool gen: %s\n", e.c_str());
    return 2;
  }
  const gen::Layout layout = gen::generate(p);
  // The layout becomes course text first and is then packed into the container that the loaders
  // read. Nothing on disk is touched until both steps have worked.
  const std::string text = coursefile::formatCourseText(layout.course.mapWord, layout.course.start,
                                                        layout.course.pieces);
  std::string err;
  const auto bytes = coursefile::writeContainer(text, &err);
  if (!err.empty()) {
    std::fprintf(stderr, "skyputt-tool gen: %s\n", err.c_str());
    return 1;
  }
  std::error_code ec;
  const fs::path out(o.out);
  if (fs::is_directory(out, ec)) {
    std::fprintf(stderr, "skyputt-tool gen: %s is a folder\n", o.out.c_str());
    return 1;
  }
  // An error here is not looked at, because a folder that could not be made shows up as a failed
  // open just below.
  if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
  {
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    if (!f) {
      std::fprintf(stderr, "skyputt-tool gen: cannot write %s\n", o.out.c_str());
      return 1;
    }
  }
  std::printf(
      "gen: %s course %d, seed %llu, difficulty %g: %zu pieces, %zu cells, %d bends, %s, %gx%g "
      "units -> %s\n",
      familyName(o.family), o.course, static_cast<unsigned long long>(o.seed), o.difficulty,
      layout.course.pieces.size(), layout.cells.size(), layout.bends, layout.course.mapWord.c_str(),
      static_cast<double>(layout.maxX - layout.minX),
      static_cast<double>(layout.maxZ - layout.minZ), o.out.c_str());
  return 0;
}

// A family or number of -1 means not given. A budget or sample count of 0 means no limit of that
// sort, and 0 threads means every core.
struct SolveOptions {
  int family = -1;
  int number = -1;
  std::string file;
  int course = 1;
  double budget = 60;
  std::int64_t samples = 0;
  int threads = 0;
  int maxPutts = 4;
  float yawStep = 10;
  int powerStep = 8;
  std::string model = "game";
  std::string resources;
  bool quiet = false;
  bool fair = false;
  std::vector<std::string> prefix;
};

// Finds the course bytes, checks that they can be solved, sets up the search and prints its
// result. Finding no line is a result like any other and exits with 0; status 1 is for input that
// cannot be searched.
int runSolve(const SolveOptions& o) {
  auto fail = [](const std::string& m) {
    std::fprintf(stderr, "skyputt-tool solve: %s\n", m.c_str());
    return 1;
  };
  std::vector<std::uint8_t> bytes;
  std::string source;
  // The file decides which bytes are solved, but a family given beside it still counts: it picks
  // the bonus mode and its one-putt limit further down.
  if (!o.file.empty()) {
    std::error_code ec;
    if (!fs::is_regular_file(o.file, ec)) return fail(o.file + ": no such course file");
    if (fs::file_size(o.file, ec) > (64u << 20))
      return fail(o.file + ": too large for a course file");
    std::ifstream f(o.file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
    source = o.file;
  } else {
    if (o.family < 0 || o.number < 0) return fail("needs FAMILY NUMBER or --file PATH");
    host::Resources res;
    // A bare Resources object is enough to read the bytes. The solver's threads boot their own
    // engines later, and with the flat model none is needed.
    res.setRoot(host::findResources(o.resources));
    source = courseResourcePath(o.family, o.number);
    auto b = res.bytes(source);
    if (!b) return fail(source + ": no such course");
    bytes = std::move(*b);
  }
  // The container is checked before its text is parsed, so a damaged file is reported as such and
  // not as a fault in the course text.
  const auto container = coursefile::readContainer(bytes);
  if (!container.ok()) return fail(source + ": " + container.error);
  const auto parsed = coursefile::parseCourseText(container.text);
  if (parsed.fault) return fail(source + ": " + parsed.fault->describe());
  const coursefile::CourseText& course = parsed.course;

  // The same field serves for this check and for the search. Without a hole the search has nothing
  // to aim for.
  gen::RouteField field(course);
  if (!field.hasHole()) return fail(source + ": the course has no hole");
  gen::SolveConfig cfg;
  cfg.budgetSeconds = o.budget;
  cfg.maxSamples = o.samples;
  cfg.threads = o.threads;
  cfg.maxPutts = o.family == 2 ? 1 : o.maxPutts;  // bonus holes count one putt
  cfg.progress = !o.quiet;
  cfg.yawStep = o.yawStep;
  cfg.powerStep = o.powerStep;
  cfg.seekFairLine = o.fair;
  for (const std::string& p : o.prefix) {
    const auto comma = p.find(',');
    char* end = nullptr;
    gen::Putt putt;
    // For "45,20" strtof stops at the comma, at index 2, and the yaw is accepted. For "45x,20" it
    // stops before the x and the comparison fails. With no comma the yaw is NAN and is refused.
    putt.yaw = comma == std::string::npos ? NAN : std::strtof(p.c_str(), &end);
    const bool yawOk =
        comma != std::string::npos && end == p.c_str() + comma && std::isfinite(putt.yaw);
    long power = yawOk ? std::strtol(p.c_str() + comma + 1, &end, 10) : 0;
    // The order of these tests matters: without a comma end is still null, and yawOk being false
    // keeps it from being read. An empty strength, as in "45,", parses as 0 and falls below the
    // minimum.
    if (!yawOk || *end != '\0' || power < gen::kMinPower || power > gen::kMaxPower)
      return fail("--prefix " + p + ": expected YAW,POWER with POWER 6..100");
    putt.power = static_cast<int>(power);
    cfg.prefix.push_back(putt);
  }
  gen::SimFactory factory;
  if (o.model == "flat") {
    // The course is captured by value, so the factory does not depend on this function's variables
    // when the solver calls it.
    factory = [course] { return std::make_unique<gen::FlatSim>(course); };
  } else {
    // Each solver thread plays the course file through a game engine of its own. Race courses
    // are played as stage courses.
    const int courseNumber = o.file.empty() ? o.number : o.course;
    GameSimSetup setup;
    setup.courseBytes = bytes;
    setup.mode = o.family == 2 ? "bonus" : "stage";
    // The number picks a row of the stage table, which has 600 rows, while the options accept far
    // larger course numbers. A course 700 is therefore played with the row of stage 600.
    setup.course = std::clamp(courseNumber, 1, 600);
    setup.resources = o.resources;
    factory = [setup] { return std::make_unique<GameSim>(setup); };
  }
  const gen::SolveResult r = gen::solve(factory, field, cfg);
  std::printf("%s\n", gen::resultJson(r).c_str());
  // Standard output is buffered and standard error is not. Flushing here keeps the JSON line ahead
  // of the summary when both go to one place.
  std::fflush(stdout);
  // The temporary strings behind the c_str calls live until this whole statement ends, so their
  // pointers hold for the length of the call. Splitting them out into const char* variables would
  // leave those dangling.
  std::fprintf(
      stderr,
      "solve: %s: %s, forgiveness %.3f, %lld samples (%lld putts) in %.1f s on %d threads%s\n",
      source.c_str(), r.putts ? (std::to_string(*r.putts) + " putts").c_str() : "no line found",
      r.forgiveness, static_cast<long long>(r.samples), static_cast<long long>(r.puttsSimulated),
      r.seconds, r.threads, r.budgetHit ? " (budget reached)" : "");
  return 0;
}

// ---- solve-worker: plays putt sequences for the solver, one request line at a time ----------

struct WorkerOptions {
  std::string file;
  std::string mode = "stage";
  int course = 1;
  std::string resources;
  int aimFrames = 0;
  bool unlimited = false;
};

// Reads a line such as "0,20 -15.5,60": pairs of yaw and strength, parted by white space. Between
// 1 and 50 putts are accepted. On a refusal the list may already hold the putts read so far, so
// the caller must drop it.
bool parseRequest(const std::string& line, std::vector<SimPutt>& out) {
  std::istringstream in(line);
  std::string item;
  while (in >> item) {
    const auto comma = item.find(',');
    if (comma == std::string::npos) return false;
    char* end = nullptr;
    SimPutt p;
    p.yaw = std::strtof(item.c_str(), &end);
    if (end != item.c_str() + comma || !std::isfinite(p.yaw)) return false;
    p.power = std::strtof(item.c_str() + comma + 1, &end);
    // Written as a negated range so that a strength of NaN, for which every comparison is false,
    // is refused too. An empty strength reads as 0 and fails in the same way.
    if (*end != '\0' || !(p.power >= 6 && p.power <= 100)) return false;
    out.push_back(p);
  }
  return !out.empty() && out.size() <= 50;
}

// Answers each input line with one JSON line, in order, until the input ends. A course file that
// cannot be opened gives status 2 before any request is read.
int runWorker(const WorkerOptions& o) {
  std::ifstream f(o.file, std::ios::binary);
  if (!f) return 2;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
  host::log::setLevel(host::LogLevel::Error);
  // Races start from where the opponent's ball comes to rest, as its replay does.
  std::optional<host::Vec3> start;
  // The start depends on the course alone, so it is worked out once and used for each request. The
  // engine used for it is gone at the end of this block, before the first request.
  if (o.mode == "race") {
    SimOptions so;
    so.course = o.course;
    so.courseBytes = bytes;
    ScratchEngine scratch("solve-worker", o.resources);
    start = raceStart(scratch.engine(), so);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::ordered_json j;
    SimOptions so;
    so.raceStart = start;
    if (!parseRequest(line, so.putts)) {
      // A line that cannot be read still gets an answer, so that requests and answers stay paired,
      // and the loop goes on with the next one.
      j = {{"ok", false}, {"holed", false}, {"putts", 0}, {"rest", {0, 0, 0}}};
      std::printf("%s\n", j.dump().c_str());
      // Whoever waits for this answer through a pipe would wait for ever if the line stayed in the
      // buffer.
      std::fflush(stdout);
      continue;
    }
    so.mode = o.mode;
    so.course = o.course;
    so.aimFrames = o.aimFrames;
    so.unlimitedPutts = o.unlimited;
    so.courseBytes = bytes;
    // A fresh engine and an empty profile for every run, so that no run sees another's state.
    SimResult r;
    {
      ScratchEngine scratch("solve-worker", o.resources);
      r = o.mode == "race" ? runRaceSim(scratch.engine(), so) : runSim(scratch.engine(), so);
    }
    // The ball rests where the last putt left it, or at the start when no putt was played.
    const host::Vec3 rest = r.putts.empty() ? r.start : r.putts.back().position;
    j = {{"ok", r.error.empty()},
         {"holed", r.holed},
         {"putts", static_cast<int>(r.putts.size())},
         {"rest", {rest.x, rest.y, rest.z}},
         {"frames", r.frames}};
    std::printf("%s\n", j.dump().c_str());
    std::fflush(stdout);
  }
  return 0;
}

// ---- content: the shipped course set ---------------------------------------------------------

std::optional<std::string> readText(const std::string& path, std::string& error) {
  // The error_code form makes a path that cannot be examined count as no file, where the other
  // form would throw. The text is read in binary mode below, as course files pass through here too
  // and their bytes must not change.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = path + ": no such file";
    return std::nullopt;
  }
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Makes the parent folders as needed and replaces a file that is already there. A folder that
// cannot be made is noticed through the stream, which then fails to open.
bool writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Shared by the content subcommands except shots, which has options of its own. A field that a
// subcommand has no option for keeps the default given here, and the huge value of to is cut down
// to the number of courses wherever it is used.
struct ContentOptions {
  std::string seeds;
  std::string out;
  std::string resources;
  std::string solutions;
  int family = -1;
  int from = 1, to = 1 << 30;
  double budget = 120;
  int threads = 0;
  bool redo = false;
  bool fair = false;
  bool noFair = false;  // content solve: no fair-line search (a later --fair run does it)
  bool noPictures = false;
  std::string rules = "enforce";
  int runs = 50;           // content difficulty: runs of the noisy player per stage
  int every = 1;           // content difficulty: every this many stages from --from
  int limit = 0;           // content difficulty: play to this many putts instead of the table's
  std::string difficulty;  // content report: a file `content difficulty --out` wrote
  bool withRules = false;  // content report: the set's rules in the tables too  // content check:
                           // "enforce" the set's rules or only "report" them
};

// Prints the reason itself when it returns nothing, so the caller has just to return its exit
// status.
std::optional<gen::SeedList> loadSeeds(const std::string& path) {
  std::string err;
  auto text = readText(path, err);
  if (!text) {
    std::fprintf(stderr, "skyputt-tool content: %s\n", err.c_str());
    return std::nullopt;
  }
  auto seeds = gen::parseSeedList(*text, &err);
  if (!seeds) std::fprintf(stderr, "skyputt-tool content: %s: %s\n", path.c_str(), err.c_str());
  return seeds;
}

int runContentGen(const ContentOptions& o) {
  const auto seeds = loadSeeds(o.seeds);
  if (!seeds) return 1;
  int written = 0, relaid = 0;
  for (int family = 0; family < 3; ++family) {
    if (o.family >= 0 && family != o.family) continue;
    int familyRelaid = 0;
    // A family is made in one go because a course may be laid out again to differ from an earlier
    // one of it. Writing a single course alone would lack that comparison.
    const auto courses = gen::contentFamilyBytes(family, *seeds, &familyRelaid);
    relaid += familyRelaid;
    for (int n = 1; n <= gen::courseCount(family); ++n) {
      const fs::path file = fs::path(o.out) / gen::contentFile(family, n);
      // Courses are numbered from 1 and the vector from 0. The first file that cannot be written
      // ends the run, and the files written before it stay.
      if (!writeBytes(file, courses[static_cast<std::size_t>(n - 1)])) {
        std::fprintf(stderr, "skyputt-tool content gen: cannot write %s\n", file.c_str());
        return 1;
      }
      ++written;
    }
  }
  std::printf(
      "content gen: %d course files under %s (base seed %llu, %zu single seeds, %d laid out again "
      "to differ from an earlier course)\n",
      written, o.out.c_str(), static_cast<unsigned long long>(seeds->base), seeds->overrides.size(),
      relaid);
  return 0;
}

// Solves every course of the set that has no solution yet, appending one line per course to the
// solutions file as it goes, so that an interrupted run continues where it stopped. A stage
// whose shortest line is narrow gets a search for a fair line too. With `fair`, only that
// search runs, for the stages solved with a narrow line and no fair one; their line is kept.
int runContentSolve(const ContentOptions& o) {
  std::map<std::pair<int, int>, gen::Solution> done;
  {
    std::string err;
    // A solutions file that is not there yet is the normal first run and leaves the map empty.
    if (auto text = readText(o.solutions, err)) done = gen::parseSolutions(*text);
  }
  const fs::path root = host::findResources(o.resources);
  std::vector<std::pair<int, int>> todo;
  for (int family = 0; family < 3; ++family) {
    if (o.family >= 0 && family != o.family) continue;
    for (int n = std::max(1, o.from); n <= std::min(o.to, gen::courseCount(family)); ++n) {
      auto it = done.find({family, n});
      // An entry without a putt count is an earlier attempt that found no line. It does not count
      // as solved, so a later run tries it again.
      const bool solved = it != done.end() && it->second.putts;
      if (o.fair) {
        // Stars are for stages only.
        if (family != 0 || !solved || gen::fairPutts(it->second)) continue;
        // A stage that was searched before without success is passed over, as another search would
        // cost the same time again. With --redo it gets one.
        if (!o.redo && it->second.fairSearched) continue;
      } else if (!o.redo && solved) {
        continue;
      }
      todo.emplace_back(family, n);
    }
  }
  // Opened before any solving starts, so that a path that cannot be written is noticed now and not
  // after hours of work. Lines are appended, so a course solved again has more than one in the
  // file.
  std::ofstream out(o.solutions, std::ios::app);
  if (!out) {
    std::fprintf(stderr, "skyputt-tool content solve: cannot write %s\n", o.solutions.c_str());
    return 1;
  }
  int solved = 0, failed = 0;
  std::size_t finished = 0;
  std::mutex mutex;  // the solutions file, the counts and the progress line
  const auto t0 = std::chrono::steady_clock::now();
  // Courses are solved side by side, each on threads of its own: one each when there are at
  // least as many courses as threads, the threads shared out among fewer.
  const int threads = o.threads > 0
                          ? o.threads
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // With 16 threads, 4 courses get 4 each and run 4 at a time; 600 courses get 1 each and run 16
  // at a time; 5 courses get 3 each and run 5 at a time. The inner max avoids a division by zero
  // when nothing is to be solved.
  const int perCourse =
      std::max(1, threads / static_cast<int>(std::max<std::size_t>(todo.size(), 1)));
  forEachOnThreads(std::max(1, threads / perCourse), todo.size(), [&](std::size_t i) {
    const auto [family, n] = todo[i];
    const fs::path file = root / gen::contentFile(family, n);
    gen::Solution s;
    // Stages reach the list in this mode only if they are solved, so at finds its entry. The map
    // is no longer changed at this point, so the threads may read it together.
    if (o.fair) s = done.at({family, n});  // keeps its line; the fair one is added
    s.family = family;
    s.number = n;
    std::vector<std::uint8_t> bytes;
    {
      std::string err;
      auto text = readText(file.string(), err);
      if (!text) {
        // This early way out takes the lock for itself, because the one further down is not
        // reached.
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "\ncontent solve: %s\n", err.c_str());
        ++failed;
        return;
      }
      bytes.assign(text->begin(), text->end());
    }
    const auto parsed = coursefile::parseCourseText(coursefile::readContainer(bytes).text);
    GameSimSetup setup;
    setup.courseBytes = bytes;
    setup.mode = family == 2 ? "bonus" : "stage";
    // Only stages have rows of their own in the stage table. Races and bonus courses are played
    // with row 1.
    setup.course = family == 0 ? n : 1;
    setup.resources = o.resources;
    gen::SolveConfig cfg;
    cfg.budgetSeconds = o.budget;
    cfg.threads = perCourse;
    // A bonus course is to be holed in one putt, so longer lines are not searched for it.
    cfg.maxPutts = family == 2 ? 1 : 4;
    cfg.seekFairLine = family == 0 && !o.noFair;
    cfg.fairLineOnly = o.fair;
    const auto r = gen::solve([&] { return std::make_unique<GameSim>(setup); },
                              gen::RouteField(parsed.course), cfg);
    // With --fair the search looked for nothing but a fair line, so the known line, its
    // forgiveness and its sample count are left as they were.
    if (!o.fair) {
      s.putts = r.putts;
      s.line = r.line;
      s.forgiveness = r.forgiveness;
      s.samples = r.samples;
    }
    // Records that the search for a fair line was really made: it had to be asked for, a line had
    // to exist, and that line had to be narrow. Later --fair runs read this to pass the stage
    // over.
    s.fairSearched = cfg.seekFairLine && s.putts && s.forgiveness < gen::kFairForgiveness;
    s.fairPutts = r.fairPutts;
    s.fairLine = r.fairLine;
    s.fairForgiveness = r.fairForgiveness;
    // The fair-line search may find a shorter line than the first solve's budget did: that
    // line is then the course's solution, and a fair one of its own.
    if (s.fairPutts && s.putts && *s.fairPutts < *s.putts) {
      // A line of 3 putts and a fair one of 2 end as a solution of 2 putts with no separate fair
      // line. The values must be copied over before the fair fields are emptied.
      s.putts = s.fairPutts;
      s.line = s.fairLine;
      s.forgiveness = s.fairForgiveness;
      s.fairSearched = false;
      s.fairPutts.reset();
      s.fairLine.clear();
    }
    // Held to the end of the job, so that a solution line, the counts and the progress text of one
    // course are not mixed with those of another.
    std::lock_guard lock(mutex);
    out << gen::formatSolution(s) << "\n";
    // After the flush the course is in the file, so an interruption costs only the courses still
    // being solved.
    out.flush();
    (o.fair ? r.fairPutts : r.putts) ? ++solved : ++failed;
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The carriage return draws over the line before, and the trailing blanks cover what is left
    // of a slightly longer one.
    std::fprintf(stderr, "\rcontent solve [%zu/%zu] %s %d: %s, %.0f s so far   ", ++finished,
                 todo.size(),
                 family == 0   ? "stage"
                 : family == 1 ? "race"
                               : "bonus",
                 n,
                 o.fair    ? (r.fairPutts ? (std::to_string(*r.fairPutts) + " putts, fair").c_str()
                                          : "no fair line")
                 : r.putts ? (std::to_string(*r.putts) + " putts").c_str()
                           : "unsolved",
                 secs);
  });
  std::fprintf(stderr, "\n");
  if (o.fair) {
    std::printf("content solve: %d fair lines found, %d stages without one -> %s\n", solved, failed,
                o.solutions.c_str());
    // A stage may simply have no fair line, so in this mode misses do not make the run a failure.
    // In the plain mode an unsolved course does.
    return 0;
  }
  std::printf("content solve: %d solved, %d unsolved, %zu already done -> %s\n", solved, failed,
              done.size(), o.solutions.c_str());
  return failed ? 1 : 0;
}

// Loads every course of the set, reads the two tables and replays every solution through the
// game: each must hole out in its number of putts, a stage's within its putt limit.
// "[#########...........] 312/635" on a terminal, "312/635" in a log.
std::string progressBar(std::size_t done, std::size_t total, bool bar) {
  std::string out;
  if (bar) {
    constexpr std::size_t kWidth = 30;
    // For 312 of 635 this is 312 * 30 / 635 = 14 marks, rounded down, so the bar is full only when
    // the work is done. A total of 0 shows a full bar, which also avoids the division.
    const std::size_t filled = total ? std::min(kWidth, done * kWidth / total) : kWidth;
    out = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
  }
  return out + std::to_string(done) + "/" + std::to_string(total);
}

// The set's rules over the course files under `root`: reads every course and plays a putt
// straight at the hole on each bonus course at every other strength. Nothing, with the missing
// or unreadable files in `faults`, when a course cannot be read.
std::optional<std::vector<gen::RuleResult>> setRules(const fs::path& root,
                                                     const std::string& resources, int threads,
                                                     std::vector<std::string>& faults) {
  gen::SetCourses set;
  std::vector<std::vector<std::uint8_t>> bonusBytes;
  bool complete = true;
  for (int family = 0; family < 3; ++family)
    for (int n = 1; n <= gen::courseCount(family); ++n) {
      std::string err;
      auto text = readText((root / gen::contentFile(family, n)).string(), err);
      if (!text) {
        faults.push_back(gen::contentFile(family, n) + ": missing");
        // The loop goes on after a missing file, so that one run names all of them.
        complete = false;
        continue;
      }
      const std::vector<std::uint8_t> bytes(text->begin(), text->end());
      const auto parsed = coursefile::parseCourseText(coursefile::readContainer(bytes).text);
      if (parsed.fault) complete = false;
      (family == 0 ? set.stages : family == 1 ? set.races : set.bonus).push_back(parsed.course);
      // The bytes go in together with the parsed course, so entry i here and entry i of set.bonus
      // are the same course. The results of the putts are matched up by that index.
      if (family == 2) bonusBytes.push_back(bytes);
    }
  if (!complete) return std::nullopt;
  // A vector of char and not of bool: vector<bool> packs its entries into shared words, and
  // threads writing neighbouring entries would then race. Here each job writes an element of its
  // own.
  std::vector<char> straight(bonusBytes.size(), 0);
  forEachOnThreads(threads, bonusBytes.size(), [&](std::size_t i) {
    GameSimSetup setup;
    setup.courseBytes = bonusBytes[i];
    setup.mode = "bonus";
    setup.resources = resources;
    // With strengths from 6 to 100 this tries 6, 8, 10 and so on, up to 48 putts, and stops at the
    // first that goes in. The yaw of 0 is the straight line.
    for (int power = gen::kMinPower; power <= gen::kMaxPower && !straight[i]; power += 2)
      if (playThroughGame(setup, {gen::Putt{0, power}}).holed) straight[i] = 1;
  });
  set.bonusStraight.assign(straight.begin(), straight.end());
  return gen::checkSetRules(set);
}

// Prints the rules table and fails when a rule is not met. When the set could not be read as a
// whole there is no table, since rules about the set cannot be judged from a part of it.
int runContentRules(const ContentOptions& o) {
  host::log::setLevel(host::LogLevel::Error);
  std::vector<std::string> faults;
  const auto results = setRules(host::findResources(o.resources), o.resources, o.threads, faults);
  for (const auto& f : faults) std::fprintf(stderr, "content rules: %s\n", f.c_str());
  if (!results) return 1;
  std::printf("%s", gen::formatRules(*results, 12).c_str());
  int unmet = 0;
  for (const auto& r : *results) unmet += r.met ? 0 : 1;
  std::printf("content rules: %zu of %zu rules met\n",
              results->size() - static_cast<std::size_t>(unmet), results->size());
  return unmet ? 1 : 0;
}

// Gathers faults through the whole run and does not stop at the first, so one run lists them
// together. The stage table is read ahead of the solutions because its putt limits are what the
// replays are held to. The exit status is 0 only without any fault.
int runContentCheck(const ContentOptions& o) {
  host::log::setLevel(host::LogLevel::Error);  // the games' own log lines are not the report
  const fs::path root = host::findResources(o.resources);
  std::vector<std::string> faults;
  // Called on this thread alone. The replay jobs write into their own verdict, and those are
  // turned into faults after the threads have ended.
  auto fault = [&](const std::string& m) { faults.push_back(m); };

  // Courses.
  int courses = 0;
  for (int family = 0; family < 3; ++family)
    for (int n = 1; n <= gen::courseCount(family); ++n) {
      const std::string name = gen::contentFile(family, n);
      std::string err;
      auto text = readText((root / name).string(), err);
      if (!text) {
        fault(name + ": missing");
        continue;
      }
      const std::vector<std::uint8_t> bytes(text->begin(), text->end());
      const auto c = coursefile::readContainer(bytes);
      if (!c.ok()) {
        fault(name + ": " + c.error);
        continue;
      }
      const auto parsed = coursefile::parseCourseText(c.text);
      if (parsed.fault) {
        fault(name + ": " + parsed.fault->describe());
        continue;
      }
      // Two things are asked of the field: that there is a hole, and that the distance from the
      // start to it is finite. An infinite distance means that no route leads there from the
      // start.
      const gen::RouteField field(parsed.course);
      if (!field.hasHole())
        fault(name + ": no hole");
      else if (!std::isfinite(field.distance(parsed.course.start)))
        fault(name + ": the start is not on the course");
      else
        ++courses;
    }

  // Background records.
  int backgrounds = 0;
  for (int family = 0; family < 3; ++family)
    for (int n = 1; n <= gen::courseCount(family); ++n) {
      // The resource path comes without an ending, and the file on disk has .bytes.
      const std::string name = backgroundResourcePath(family, n) + ".bytes";
      std::string err;
      auto text = readText((root / name).string(), err);
      if (!text) {
        fault(name + ": missing");
        continue;
      }
      const std::vector<std::uint8_t> bytes(text->begin(), text->end());
      const auto c = coursefile::readContainer(bytes);
      if (!c.ok())
        fault(name + ": " + c.error);
      else if (!checkBgRecord(c.text, &err))
        fault(name + ": " + err);
      else
        ++backgrounds;
    }

  // Tables.
  std::vector<PuttingScore> stage;
  {
    std::string err, xmlErr;
    if (auto text = readText((root / "Table/Stage.xml").string(), err)) {
      stage = parseStageTable(*text, &xmlErr);
      if (!xmlErr.empty()) fault("Table/Stage.xml: " + xmlErr);
    } else {
      fault("Table/Stage.xml: missing");
    }
    // A table that is missing is reported here a second time as having 0 rows. The check of single
    // rows below runs over whatever rows were read.
    if (stage.size() != static_cast<std::size_t>(gen::kStageCourses))
      fault("Table/Stage.xml: " + std::to_string(stage.size()) + " rows, not 600");
    // The three marks must rise from at least 1: 2, 3, 5 passes, while 3, 2, 5 does not. The
    // message names them as the table does: Score3 is the nice count, Score2 the perfect one and
    // Score1 the limit.
    for (std::size_t i = 0; i < stage.size(); ++i)
      if (!(stage[i].niceShotCount >= 1 && stage[i].niceShotCount <= stage[i].perfectShotCount &&
            stage[i].perfectShotCount <= stage[i].leftShotCount))
        fault("Table/Stage.xml: row " + std::to_string(i + 1) +
              " is not ordered Score3 <= Score2 <= Score1");
    // There is no message of its own for a missing reward table, which leaves this list empty and
    // is caught by the row count.
    std::vector<int> reward;
    if (auto text = readText((root / "Table/Reward.xml").string(), err))
      reward = parseRewardTable(*text, &xmlErr);
    if (reward.size() != gen::rewardTrack().size())
      fault("Table/Reward.xml: " + std::to_string(reward.size()) + " rows, not 18");
  }

  // Solutions, replayed in parallel on game engines of this process, one per thread.
  std::map<std::pair<int, int>, gen::Solution> solutions;
  {
    std::string err;
    std::vector<std::string> errors;
    if (auto text = readText(o.solutions, err))
      solutions = gen::parseSolutions(*text, &errors);
    else
      fault(err);
    for (const auto& e : errors) fault(o.solutions + ": " + e);
  }
  // Each job has its own copy of the solution and a place for the outcome. An empty verdict means
  // that the replay did what the solution says.
  struct Job {
    int family, number;
    gen::Solution s;
    std::string verdict;
  };
  std::vector<Job> jobs;
  for (int family = 0; family < 3; ++family)
    for (int n = 1; n <= gen::courseCount(family); ++n) {
      auto it = solutions.find({family, n});
      if (it == solutions.end() || !it->second.putts)
        fault(gen::contentFile(family, n) + ": no solution");
      else
        jobs.push_back({family, n, it->second, ""});
    }
  // Progress goes to standard error, so that is the stream asked. A terminal gets one line drawn
  // over again, a log gets whole lines and far fewer of them.
  const bool tty = isatty(2);
  // Runs on several threads at once. It changes nothing but its own job, and the list of jobs is
  // no longer resized, so no lock is needed.
  auto work = [&](std::size_t i) {
    Job& j = jobs[i];
    std::string err;
    const auto text = readText((root / gen::contentFile(j.family, j.number)).string(), err);
    if (!text) {
      j.verdict = err;
      return;
    }
    std::vector<SimPutt> line;
    for (const gen::Putt& p : j.s.line) line.push_back({p.yaw, static_cast<float>(p.power)});
    // A stage must hole out within its row's limit. Races, bonus courses and stages without a row
    // get 100, which leaves the solution's own putt count as the measure.
    const int limit = j.family == 0 && static_cast<std::size_t>(j.number) <= stage.size()
                          ? stage[static_cast<std::size_t>(j.number - 1)].leftShotCount
                          : 100;
    // The same context serves job after job on this thread, so the game is booted once per thread
    // and not once per solution.
    SimContext& context = threadContext(o.resources);
    const std::vector<std::uint8_t> bytes(text->begin(), text->end());
    j.verdict =
        solutionVerdict(context, solutionRun(j.family, j.number, bytes, line), *j.s.putts, limit);
    // The fair line that sets a narrow stage's three-star mark must hole out as it says.
    if (j.verdict.empty() && j.s.fairPutts && j.s.forgiveness < gen::kFairForgiveness) {
      // Reached only when the main line replayed well, so the verdict keeps the first reason and
      // is not overwritten by a second one.
      std::vector<SimPutt> fair;
      for (const gen::Putt& p : j.s.fairLine) fair.push_back({p.yaw, static_cast<float>(p.power)});
      j.verdict =
          fairLineVerdict(context, solutionRun(j.family, j.number, bytes, fair), *j.s.fairPutts);
    }
  };
  auto last = std::chrono::steady_clock::now();
  forEachOnThreads(o.threads, jobs.size(), work, [&](std::size_t done) {
    const auto now = std::chrono::steady_clock::now();
    // Progress is called about five times a second. A terminal is redrawn at that pace, a log gets
    // a line at most every 5 seconds. Both this and last are used on the calling thread alone.
    if (now - last < std::chrono::milliseconds(tty ? 200 : 5000)) return;
    last = now;
    std::fprintf(stderr, "%scontent check: replayed %s%s", tty ? "\r" : "",
                 progressBar(done, jobs.size(), tty).c_str(), tty ? "" : "\n");
  });
  if (tty) std::fprintf(stderr, "\n");
  // Going through the jobs after the threads have ended lists the faults in course order,
  // whichever thread was done first.
  int replayed = 0;
  for (const Job& j : jobs) {
    if (j.verdict.empty())
      ++replayed;
    else
      fault(gen::contentFile(j.family, j.number) + ": " + j.verdict);
  }
  // Shot files, raced against one after another.
  const int shotFiles = checkShotFiles(root, faults, o.threads, [&](int done, int total) {
    std::fprintf(
        stderr, "%scontent check: raced %s shot files%s", tty ? "\r" : "",
        progressBar(static_cast<std::size_t>(done), static_cast<std::size_t>(total), tty).c_str(),
        tty ? (done == total ? "\n" : "") : "\n");
  });
  // The set's rules, as a table; each rule not met is a fault when they are enforced.
  int rulesMet = 0, rulesCount = 0;
  {
    std::vector<std::string> unread;  // already counted among the course faults above
    // With a course missing or unreadable there is no rules result, and the summary then shows 0
    // of 0 rules.
    if (const auto results = setRules(root, o.resources, o.threads, unread)) {
      std::fprintf(stderr, "%s", gen::formatRules(*results).c_str());
      for (const auto& r : *results) {
        ++rulesCount;
        if (r.met)
          ++rulesMet;
        else if (o.rules == "enforce")
          fault("rule not met: " + r.rule + " (" + r.measured + ")");
      }
    }
  }
  // At most 50 faults are listed, so that a broken set does not flood the terminal. The summary
  // still gives the full number.
  for (std::size_t i = 0; i < faults.size() && i < 50; ++i)
    std::fprintf(stderr, "content check: %s\n", faults[i].c_str());
  if (faults.size() > 50)
    std::fprintf(stderr, "content check: ... and %zu more\n", faults.size() - 50);
  std::printf(
      "content check: %d/635 courses load, %d/635 backgrounds read, %zu stage rows, %d/%zu "
      "solutions replay, %d/60 shot files sink the ball, %d/%d set rules met%s; %zu faults\n",
      courses, backgrounds, stage.size(), replayed, jobs.size(), shotFiles, rulesMet, rulesCount,
      o.rules == "enforce" ? "" : " (reported only)", faults.size());
  return faults.empty() ? 0 : 1;
}

// Plays every stage (of --from..--to) as a noisy player who knows the stage's best line, through
// the game on engine threads, and prints expected putts and clear rates by band of 100 stages;
// with --out, one JSON line per stage too.
int runContentDifficulty(const ContentOptions& o) {
  // Three steps: gather the stages that can be played, play all their runs as one flat list of
  // jobs, then sum up per stage. Nothing is summed up while threads are still running.
  host::log::setLevel(host::LogLevel::Error);
  const fs::path root = host::findResources(o.resources);
  std::string err;
  const auto text = readText(o.solutions, err);
  if (!text) {
    std::fprintf(stderr, "skyputt-tool content difficulty: %s\n", err.c_str());
    return 1;
  }
  const auto solutions = gen::parseSolutions(*text);
  std::vector<PuttingScore> table;
  // A missing table leaves this empty, and the size test below then skips each stage. The run ends
  // with no results and status 1.
  if (auto t = readText((root / "Table/Stage.xml").string(), err)) table = parseStageTable(*t);
  // Holds what the runs of one stage share. The field is optional so that a Stage can be made
  // first and its field built in place once the course bytes are in it.
  struct Stage {
    int number;
    GameSimSetup setup;
    std::optional<gen::RouteField> field;
    std::vector<gen::Putt> line;
    int limit;
    std::vector<int> runPutts;
  };
  std::vector<Stage> stages;
  int skipped = 0;
  for (int n = std::max(1, o.from); n <= std::min(o.to, gen::kStageCourses); n += o.every) {
    const auto sol = solutions.find({0, n});
    auto bytes = readText((root / gen::contentFile(0, n)).string(), err);
    // A stage needs a solved line to aim along, its course file and a row in the table. One that
    // lacks any of them is counted and named in the summary, not treated as a failure.
    if (sol == solutions.end() || !sol->second.putts || !bytes ||
        static_cast<std::size_t>(n) > table.size()) {
      ++skipped;
      continue;
    }
    Stage s;
    s.number = n;
    s.setup.courseBytes.assign(bytes->begin(), bytes->end());
    s.setup.course = n;
    s.setup.resources = o.resources;
    s.field.emplace(
        coursefile::parseCourseText(coursefile::readContainer(s.setup.courseBytes).text).course);
    // The line a person would learn: the best one, or the fair one when the best is narrow.
    const gen::Solution& so = sol->second;
    s.line = so.fairPutts && so.forgiveness < gen::kFairForgiveness && !so.fairLine.empty()
                 ? so.fairLine
                 : so.line;
    // With --limit the same limit holds for each stage; otherwise it is the limit of the stage's
    // row.
    s.limit = o.limit > 0 ? o.limit : table[static_cast<std::size_t>(n - 1)].leftShotCount;
    s.setup.unlimitedPutts = o.limit > 0;  // the game would stop at the table's limit
    // Sized before the threads start, so that each run has its own slot to write to and the vector
    // does not move meanwhile.
    s.runPutts.assign(static_cast<std::size_t>(o.runs), 0);
    stages.push_back(std::move(s));
  }
  gen::NoisyPlayer player;
  player.runs = o.runs;
  const bool tty = isatty(2);
  auto last = std::chrono::steady_clock::now();
  auto progress = [&](const char* what, std::size_t done, std::size_t total) {
    const auto now = std::chrono::steady_clock::now();
    // The log gets a line at most every 10 seconds, a terminal up to five redraws a second.
    if (now - last < std::chrono::milliseconds(tty ? 200 : 10000)) return;
    last = now;
    std::fprintf(stderr, "%scontent difficulty: %s %s%s", tty ? "\r" : "", what,
                 progressBar(done, total, tty).c_str(), tty ? "" : "\n");
  };
  const std::size_t runs = static_cast<std::size_t>(o.runs);
  forEachOnThreads(
      o.threads, stages.size() * runs,
      [&](std::size_t job) {
        // The job number holds both indices: with 50 runs per stage, job 137 is run 37 of the
        // stage at index 2. The runs of one stage may thus be spread over several threads.
        Stage& s = stages[job / runs];
        // Cheap to make for each run, as it holds just the setup. The engine behind it belongs to
        // the thread and is used again.
        GameSim sim(s.setup);
        s.runPutts[job % runs] = gen::playNoisyRun(sim, *s.field, s.line, s.limit, player, s.number,
                                                   static_cast<int>(job % runs));
      },
      [&](std::size_t done) { progress("runs", done, stages.size() * runs); });
  if (tty) std::fprintf(stderr, "\n");
  std::vector<gen::CourseDifficulty> results;
  for (const Stage& s : stages) results.push_back(gen::summarise(s.number, s.limit, s.runPutts));
  if (!o.out.empty()) {
    std::string lines;
    for (const auto& d : results) lines += gen::formatCourseDifficulty(d) + "\n";
    if (!writeBytes(o.out, {lines.begin(), lines.end()})) {
      std::fprintf(stderr, "skyputt-tool content difficulty: cannot write %s\n", o.out.c_str());
      return 1;
    }
  }
  std::printf("%s", gen::formatBands(gen::bands(results)).c_str());
  std::printf(
      "content difficulty: %zu stages, %d runs each (aim within %.0f degrees, strength within %d)"
      "%s\n",
      results.size(), o.runs, static_cast<double>(player.aimNoise), player.strengthNoise,
      skipped ? (", " + std::to_string(skipped) + " without a solution or table row").c_str() : "");
  // Having played no stage at all counts as a failure, so that a wrong resources folder does not
  // pass unnoticed.
  return results.empty() ? 1 : 0;
}

// A picture of the difficulty curve: generator difficulty, hazards, best putts and putt limit
// per stage (the stage table's limit when the resources hold one, else the one the solution
// gives).
int runContentReport(const ContentOptions& o) {
  // Puts together what is known of the stages. Solutions, the table and course files may be
  // missing, and the points then lack those values, but a --difficulty file that was named and
  // cannot be read is an error.
  const fs::path root = host::findResources(o.resources);
  std::map<std::pair<int, int>, gen::Solution> solutions;
  {
    std::string err;
    if (auto text = readText(o.solutions, err)) solutions = gen::parseSolutions(*text);
  }
  std::vector<PuttingScore> table;
  {
    std::string err;
    if (auto text = readText((root / "Table/Stage.xml").string(), err))
      table = parseStageTable(*text);
  }
  std::map<int, gen::CourseDifficulty> felt;
  if (!o.difficulty.empty()) {
    std::string err;
    const auto text = readText(o.difficulty, err);
    if (!text) {
      std::fprintf(stderr, "skyputt-tool content report: %s\n", err.c_str());
      return 1;
    }
    felt = gen::parseCourseDifficulties(*text);
  }
  std::vector<gen::CurvePoint> points;
  int missing = 0;
  // Each stage gets a point, even one about which nothing is known, so that a point's place in the
  // list remains its stage number less one.
  for (int n = 1; n <= gen::kStageCourses; ++n) {
    gen::CurvePoint p;
    if (const auto it = felt.find(n); it != felt.end()) {
      p.expectedPutts = it->second.expectedPutts;
      p.clearRate = it->second.clearRate();
    }
    p.difficulty = gen::contentDifficulty(0, n);
    std::string err;
    if (auto text = readText((root / gen::contentFile(0, n)).string(), err)) {
      const std::vector<std::uint8_t> bytes(text->begin(), text->end());
      p.hazards = gen::hazardCount(
          coursefile::parseCourseText(coursefile::readContainer(bytes).text).course);
    } else {
      ++missing;
    }
    if (auto it = solutions.find({0, n}); it != solutions.end() && it->second.putts) {
      p.bestPutts = *it->second.putts;
      // The limit derived from the solution is set first, and the table's row, where there is one,
      // replaces it just below. Turning the two round would hide the real table.
      p.puttLimit = gen::stageRow(n, it->second).score1;
    }
    if (static_cast<std::size_t>(n) <= table.size())
      p.puttLimit = table[static_cast<std::size_t>(n - 1)].leftShotCount;
    points.push_back(p);
  }
  const fs::path out = fs::path(o.out) / "difficulty.png";
  std::error_code ec;
  fs::create_directories(o.out, ec);
  if (std::string e = host::writePng(out, gen::difficultyChart(points)); !e.empty()) {
    std::fprintf(stderr, "skyputt-tool content report: %s\n", e.c_str());
    return 1;
  }
  int solved = 0;
  for (const auto& p : points) solved += p.bestPutts > 0 ? 1 : 0;
  std::printf("content report: %s (%d stages, %d solved, %d course files missing)\n", out.c_str(),
              gen::kStageCourses, solved, missing);
  // The tables beside the chart: difficulty by band, and the set's rules when asked for.
  if (!felt.empty() || o.withRules) {
    std::string tables;
    if (!felt.empty()) {
      std::vector<gen::CourseDifficulty> list;
      for (const auto& [n, d] : felt) list.push_back(d);
      tables += "Difficulty by band (content difficulty):\n" + gen::formatBands(gen::bands(list));
    }
    if (o.withRules) {
      std::vector<std::string> unread;
      if (const auto results = setRules(root, o.resources, o.threads, unread))
        tables += (tables.empty() ? "" : "\n") + std::string("The set's rules (content rules):\n") +
                  gen::formatRules(*results, 12);
      for (const auto& u : unread) tables += "unread: " + u + "\n";
    }
    const fs::path file = fs::path(o.out) / "tables.txt";
    if (!writeBytes(file, {tables.begin(), tables.end()})) {
      std::fprintf(stderr, "skyputt-tool content report: cannot write %s\n", file.c_str());
      return 1;
    }
    std::printf("%scontent report: %s\n", tables.c_str(), file.c_str());
  }
  if (o.noPictures) return 0;
  std::string err;
  const auto sheets = writeContactSheets(root, o.out, 80, err);
  for (const auto& f : sheets) std::printf("content report: %s\n", f.c_str());
  // The text is compared from its start: rfind with position 0 matches nowhere else. A machine
  // without OpenGL can still make the chart and the tables, so this case ends with status 0, while
  // another error ends with 1.
  if (err.rfind("no OpenGL", 0) == 0) {
    std::printf("content report: %s\n", err.c_str());  // not a fault of the content
  } else if (!err.empty()) {
    std::fprintf(stderr, "skyputt-tool content report: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

// Turns solutions into the stage and reward tables, with the limits taken from the noisy player's
// runs where they are given. Either both tables are built in full before the first is written, or
// none is written.
int runContentTables(const ContentOptions& o) {
  std::string err;
  auto text = readText(o.solutions, err);
  if (!text) {
    std::fprintf(stderr, "skyputt-tool content tables: %s\n", err.c_str());
    return 1;
  }
  std::vector<std::string> errors;
  const auto solutions = gen::parseSolutions(*text, &errors);
  // The faulty lines are all printed here, and the run is stopped later, once the stages without a
  // solution have been counted as well.
  for (const auto& e : errors)
    std::fprintf(stderr, "skyputt-tool content tables: %s: %s\n", o.solutions.c_str(), e.c_str());
  std::map<int, gen::CourseDifficulty> felt;
  if (!o.difficulty.empty()) {
    const auto runs = readText(o.difficulty, err);
    if (!runs) {
      std::fprintf(stderr, "skyputt-tool content tables: %s\n", err.c_str());
      return 1;
    }
    felt = gen::parseCourseDifficulties(*runs);
  }
  std::vector<gen::StageRow> rows;
  std::vector<gen::CourseDifficulty> cut;  // the runs cut short at the limits set from them
  int missing = 0, unfair = 0, fromRuns = 0;
  for (int n = 1; n <= gen::kStageCourses; ++n) {
    auto it = solutions.find({0, n});
    if (it == solutions.end() || !it->second.putts) {
      ++missing;
      continue;
    }
    if (!gen::fairPutts(it->second)) ++unfair;
    gen::StageRow row = gen::stageRow(n, it->second);
    if (const auto f = felt.find(n); f != felt.end() && !f->second.runPutts.empty()) {
      // Replaces the limit that came from the solution with the one found from the runs. The other
      // marks of the row stay.
      row.score1 = gen::limitForClearRate(f->second, gen::clearTarget(n), row.score2);
      // Works on a copy, so the runs in felt keep their full length. With a limit of 5, the runs
      // 3, 7, 4 become 3, 0, 4: a run that needed more counts as not holed out.
      std::vector<int> runs = f->second.runPutts;
      for (int& p : runs)
        if (p > row.score1) p = 0;
      cut.push_back(gen::summarise(n, row.score1, runs));
      ++fromRuns;
    }
    rows.push_back(row);
  }
  // A row's place in the table is its stage: the other commands read row n - 1 for stage n. One
  // row left out would shift those after it, so a single missing solution stops the table.
  if (missing || !errors.empty()) {
    std::fprintf(stderr,
                 "skyputt-tool content tables: %d stages have no solution; no table written\n",
                 missing);
    return 1;
  }
  const fs::path dir = fs::path(o.out) / "Table";
  // Both texts are made before either file is written.
  const std::string stage = gen::stageTableXml(rows),
                    reward = gen::rewardTableXml(gen::rewardTrack());
  if (!writeBytes(dir / "Stage.xml", {stage.begin(), stage.end()}) ||
      !writeBytes(dir / "Reward.xml", {reward.begin(), reward.end()})) {
    std::fprintf(stderr, "skyputt-tool content tables: cannot write under %s\n", dir.c_str());
    return 1;
  }
  std::printf("content tables: %zu stage rows, %zu reward rows -> %s\n", rows.size(),
              gen::rewardTrack().size(), dir.c_str());
  if (!o.difficulty.empty()) {
    std::printf(
        "content tables: %d putt limits set from the noisy player's runs (the rest: best line "
        "and a slack); those runs within the new limits:\n%s",
        fromRuns, gen::formatBands(gen::bands(cut)).c_str());
  }
  if (unfair)
    std::printf(
        "content tables: %d stages have only a narrow line and no fair one known: three stars "
        "there at one putt over it (content solve --fair searches one)\n",
        unfair);
  return 0;
}

// ---- benchmark --------------------------------------------------------------------------------

// A five-cell straight lane and an L of ten cells: the solver's work on the flat model.
coursefile::PieceRecord at(BlockType kind, float x, float z) {
  // Pieces of the benchmark courses lie flat at height 0, with the other fields left at their
  // defaults.
  coursefile::PieceRecord r;
  r.kind = kind;
  r.position = host::Vec3(x, 0, z);
  return r;
}

coursefile::CourseText benchCourse() {
  coursefile::CourseText c;
  c.mapWord = "BASIC";
  c.start = host::Vec3(0, 3, 0);
  // Tiles are 3 apart: the lane runs along z from 0 to 12, and the second loop goes on from its
  // end along x from 3 to 15. That makes ten tiles, with the hole on the last of them.
  for (int z = 0; z < 5; ++z)
    c.pieces.push_back(at(BlockType::Tile, 0, 3.0f * static_cast<float>(z)));
  for (int x = 1; x < 6; ++x)
    c.pieces.push_back(at(BlockType::Tile, 3.0f * static_cast<float>(x), 12));
  c.pieces.push_back(at(BlockType::Hole, 15, 12));
  return c;
}

// CPU time of the whole process so far (every thread's), in seconds.
double processCpuSeconds() {
  // The value means nothing alone; callers take it before and after the work and use the
  // difference.
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Solves the same small course again and again, on as many threads as the argument says. The
// counts are summed over the iterations and turned into rates at the end.
void BM_SolverFlat(benchmark::State& state) {
  const auto course = benchCourse();
  gen::RouteField field(course);
  gen::SolveConfig cfg;
  cfg.threads = static_cast<int>(state.range(0));
  // With no time budget the search ends by its own rules, so each iteration does its full work
  // however fast the machine is.
  cfg.budgetSeconds = 0;
  cfg.maxPutts = 3;
  std::int64_t putts = 0, samples = 0;
  const double cpu0 = processCpuSeconds();
  for (auto _ : state) {
    const auto r = gen::solve([&] { return std::make_unique<gen::FlatSim>(course); }, field, cfg);
    putts += r.puttsSimulated;
    samples += r.samples;
    // Keeps the compiler from dropping a result that is not used otherwise.
    benchmark::DoNotOptimize(r.putts);
  }
  const double cpu = processCpuSeconds() - cpu0;
  state.counters["putts_per_s"] =
      benchmark::Counter(static_cast<double>(putts), benchmark::Counter::kIsRate);
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  // Worked out by hand, since a kIsRate counter divides by elapsed time, which is real time here,
  // and this one is to be per second of CPU time.
  state.counters["putts_per_cpu_s"] = cpu > 0 ? static_cast<double>(putts) / cpu : 0;
}

// Set-wide work on the flat model, as `content solve` shares the cores out: one solve per
// thread, THREADS courses side by side, four solves each per iteration.
void BM_SolverFlatCourses(benchmark::State& state) {
  const auto course = benchCourse();
  gen::RouteField field(course);
  gen::SolveConfig cfg;
  cfg.threads = 1;
  cfg.budgetSeconds = 0;
  cfg.maxPutts = 3;
  const int threads = static_cast<int>(state.range(0));
  // The solves below add to these from several threads at once, so they are atomic, unlike the
  // plain counts of the benchmark above.
  std::atomic<std::int64_t> putts{0}, samples{0};
  const double cpu0 = processCpuSeconds();
  for (auto _ : state)
    forEachOnThreads(threads, static_cast<std::size_t>(threads) * 4, [&](std::size_t) {
      // With 8 threads an iteration makes 32 such solves. The course and the field are shared
      // between them and only read, while each solve makes its own simulation.
      const auto r = gen::solve([&] { return std::make_unique<gen::FlatSim>(course); }, field, cfg);
      putts += r.puttsSimulated;
      samples += r.samples;
    });
  const double cpu = processCpuSeconds() - cpu0;
  state.counters["putts_per_s"] =
      benchmark::Counter(static_cast<double>(putts), benchmark::Counter::kIsRate);
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["putts_per_cpu_s"] = cpu > 0 ? static_cast<double>(putts.load()) / cpu : 0;
}

// Collects the runs instead of printing them.
class Collect : public benchmark::BenchmarkReporter {
 public:
  // Returning false here would make the library skip the benchmarks.
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    // The library calls this once per benchmark and not once at the end, so the runs are added to
    // those already held.
    all.insert(all.end(), runs.begin(), runs.end());
  }
  std::vector<Run> all;
};

int benchSolver() {
  // Registering adds to a list that the library keeps for the whole process. A second call of this
  // function would otherwise run each benchmark twice.
  static bool registeredOnce = false;
  if (!registeredOnce) {
    const int cores = usableCores();
    benchmark::RegisterBenchmark("solver_flat", BM_SolverFlat)
        ->Arg(1)
        ->Arg(cores)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("solver_flat_courses", BM_SolverFlatCourses)
        ->Arg(cores)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    registeredOnce = true;
  }
  // The library gets a command line with nothing but a program name, so it does not see or refuse
  // the arguments meant for this tool.
  int argc = 1;
  char name[] = "skyputt-tool";
  char* argv[] = {name, nullptr};
  benchmark::Initialize(&argc, argv);
  Collect rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  nlohmann::ordered_json j = {{"bench", "solver"}, {"model", "flat"}};
  for (const auto& run : rep.all) {
    // Names read "solver_flat/THREADS/real_time" (one solve on THREADS threads) or
    // "solver_flat_courses/THREADS/real_time" (THREADS solves side by side, one thread each).
    const std::string name = run.benchmark_name();
    // In "solver_flat/8/real_time" the first slash is at 11, and atoi reads from behind it up to
    // the next slash, which gives 8.
    const auto a = name.find('/');
    const int threads = a == std::string::npos ? 1 : std::atoi(name.c_str() + a + 1);
    const double pps =
        run.counters.count("putts_per_s") ? static_cast<double>(run.counters.at("putts_per_s")) : 0;
    const bool courses = name.rfind("solver_flat_courses", 0) == 0;
    // The tag becomes the ending of the JSON keys. On a machine with one core each run is tagged
    // 1thread and no threads key is written, so the comparison of all cores with one thread is
    // left out.
    const std::string tag = threads == 1 ? "1thread" : courses ? "all" : "one_solve_all";
    if (threads != 1) j["threads"] = threads;
    j["putts_per_s_" + tag] = pps;
    if (run.counters.count("putts_per_cpu_s"))
      j["putts_per_cpu_s_" + tag] = static_cast<double>(run.counters.at("putts_per_cpu_s"));
    j["putts_per_s_per_core_" + tag] = pps / std::max(1, threads);
    // For the side by side benchmark this is the time of a whole iteration, four solves per
    // thread, and not of one solve.
    j["solve_ms_" + tag] = run.GetAdjustedRealTime();
  }
  // Cores' worth of courses side by side against one thread's rate times the cores.
  if (j.contains("putts_per_s_all") && j.contains("putts_per_s_1thread") && j.contains("threads"))
    j["all_over_cores_times_1thread"] =
        j["putts_per_s_all"].get<double>() /
        (j["threads"].get<double>() * std::max(1.0, j["putts_per_s_1thread"].get<double>()));
  // The same per CPU second: near 1 when side by side work costs what it costs alone, so that
  // a low ratio above comes from cores the process did not get (other load), not from the
  // threads slowing each other down.
  if (j.contains("putts_per_cpu_s_all") && j.contains("putts_per_cpu_s_1thread"))
    j["all_over_1thread_per_cpu_s"] = j["putts_per_cpu_s_all"].get<double>() /
                                      std::max(1.0, j["putts_per_cpu_s_1thread"].get<double>());
  // The game itself on engine threads: a lane whose hole lies on an island of its own, so that
  // the search runs to its sample budget.
  {
    coursefile::CourseText lane;
    lane.mapWord = "BASIC";
    lane.start = host::Vec3(0, 3, 0);
    // The tiles lie at z 0, 3, 6 and 9 and the hole at 15, so the cell at 12 is empty and the hole
    // stands apart.
    for (int z = 0; z < 4; ++z)
      lane.pieces.push_back(at(BlockType::Tile, 0, 3.0f * static_cast<float>(z)));
    lane.pieces.push_back(at(BlockType::Hole, 0, 15));
    GameSimSetup setup;
    setup.courseBytes = coursefile::writeContainer(
        coursefile::formatCourseText(lane.mapWord, lane.start, lane.pieces));
    gen::SolveConfig cfg;
    cfg.threads = std::clamp(usableCores(), 1, 4);
    // An upper bound in seconds in case the samples take very long. The sample budget is meant to
    // end the search first, so that each round does the same work.
    cfg.budgetSeconds = 120;
    cfg.maxPutts = 1;
    // A first search boots the game on the solver's threads (they keep it, as the tools' runs
    // do from their second course on); the second is measured.
    cfg.maxSamples = cfg.threads;
    gen::solve([&] { return std::make_unique<GameSim>(setup); }, gen::RouteField(lane), cfg);
    // Five rounds of 48 putts a thread, each against the putt's physics alone (the putt of
    // `bench physics`, on one thread) measured right after it; medians of the five.
    // Per CPU second too (the process's CPU time over the search): what a putt costs whatever
    // share of the cores other work leaves the threads.
    std::vector<double> games, physicsRates, ratios, gamesPerCpu, ratiosPerCpu;
    gen::SolveResult r;
    for (int round = 0; round < 5; ++round) {
      // The samples grow with the threads, so each thread has about the same work on any machine:
      // 4 threads share 192 samples.
      cfg.maxSamples = 48 * cfg.threads;
      const double cpu0 = processCpuSeconds();
      r = gen::solve([&] { return std::make_unique<GameSim>(setup); }, gen::RouteField(lane), cfg);
      const double cpu = processCpuSeconds() - cpu0;
      const double game = r.seconds > 0 ? static_cast<double>(r.puttsSimulated) / r.seconds : 0;
      const double gamePerCpu = cpu > 0 ? static_cast<double>(r.puttsSimulated) / cpu : 0;
      const auto physics = host::physics_bench::measure(3, 1500);
      // Turns milliseconds per putt into putts per second: 2.5 ms gives 400.
      const double physicsRate = physics.puttMs > 0 ? 1000.0 / physics.puttMs : 0;
      games.push_back(game);
      gamesPerCpu.push_back(gamePerCpu);
      physicsRates.push_back(physicsRate);
      // Compares one thread of the game with the physics on one thread: 800 putts a second on 4
      // threads against 400 is 800 / 4 / 400 = 0.5. Taking the ratio within a round lets slow
      // moments of the machine touch both sides.
      ratios.push_back(physicsRate > 0 ? game / r.threads / physicsRate : 0);
      ratiosPerCpu.push_back(physicsRate > 0 ? gamePerCpu / physicsRate : 0);
    }
    // Takes its list by value, so sorting leaves the caller's rounds in order. Of five values it
    // returns the third, which one disturbed round at either end does not move.
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    j["game_threads"] = r.threads;
    j["game_samples"] = r.samples;
    j["game_putts_per_s"] = median(games);
    j["game_putts_per_s_per_core"] = median(games) / r.threads;
    j["physics_putts_per_s"] = median(physicsRates);
    j["game_over_physics"] = median(ratios);
    j["game_putts_per_cpu_s"] = median(gamesPerCpu);
    j["game_over_physics_per_cpu_s"] = median(ratiosPerCpu);
  }
  std::printf("%s\n", j.dump().c_str());
  return rep.all.empty() ? 1 : 0;
}

// Adds the commands gen, solve, content and solve-worker. Each group of options lives in a shared
// pointer that the callbacks hold by value, since they run during parsing, when this function has
// long returned.
const bool registered = registerCommand([](CLI::App& app) {
  auto g = std::make_shared<GenOptions>();
  auto* gc = app.add_subcommand("gen", "Lay out a course and write its course file");
  gc->add_option("--family", g->family, "0 stage, 1 race, 2 bonus")
      ->required()
      ->check(CLI::Range(0, 2));
  gc->add_option("--course", g->course, "Course number (mixed into the seed)")
      ->required()
      ->check(CLI::Range(1, 1 << 30));
  gc->add_option("--seed", g->seed, "Seed")->required();
  gc->add_option("--difficulty", g->difficulty, "0 (gentle) to 1 (hardest)")
      ->required()
      ->check(CLI::Range(0.0, 1.0));
  gc->add_option("--layout", g->layout,
                 "Stage layout: 1 one-cell lanes, 2 every way round with wide stretches, forks, "
                 "greens and levels")
      ->check(CLI::Range(1, 2));
  gc->add_option("--out", g->out, "Course file to write")->required();
  gc->callback([g] {
    // The process is left here only on failure, so that a run that worked goes back through the
    // parser and ends normally.
    if (int rc = runGen(*g)) std::exit(rc);
  });

  auto s = std::make_shared<SolveOptions>();
  auto* sc =
      app.add_subcommand("solve", "Search the putts that hole a course out; prints one JSON line");
  // Family and number are not marked as required because --file can stand in for them. runSolve
  // reports it when neither is given.
  sc->add_option("family", s->family, "0 stage, 1 race, 2 bonus")->check(CLI::Range(0, 2));
  sc->add_option("number", s->number, "Course number")->check(CLI::Range(1, 1 << 30));
  sc->add_option("--file", s->file, "A course file on disk instead of a shipped course");
  sc->add_option("--course", s->course, "Stage-table row for --file (course number)")
      ->check(CLI::Range(1, 1 << 30));
  sc->add_option("--budget", s->budget, "Time budget in seconds (0: none)")
      ->check(CLI::Range(0.0, 86400.0));
  sc->add_option("--samples", s->samples, "Sample budget (0: none)")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{1} << 40));
  sc->add_option("--threads", s->threads, "Worker threads (0: every core)")
      ->check(CLI::Range(0, 1024));
  sc->add_option("--max-putts", s->maxPutts, "Longest line searched")->check(CLI::Range(1, 20));
  sc->add_option("--yaw-step", s->yawStep, "Coarse grid step in degrees")
      ->check(CLI::Range(0.5, 90.0));
  sc->add_option("--power-step", s->powerStep, "Coarse grid step in strength")
      ->check(CLI::Range(1, 50));
  sc->add_option("--model", s->model, "game (the game's simulation) or flat (2D rolling model)")
      ->check(CLI::IsMember({"game", "flat"}));
  sc->add_option("--resources", s->resources, "Resources folder (default: the game's)");
  sc->add_flag("--quiet", s->quiet, "No progress bar");
  sc->add_flag("--fair", s->fair,
               "On a narrow line, search on for the shortest one of forgiveness 0.3 or more");
  sc->add_option("--prefix", s->prefix, "YAW,POWER: a putt played before the search (repeatable)");
  sc->callback([s] {
    if (int rc = runSolve(*s)) std::exit(rc);
  });

  // One options object is enough for these subcommands: exactly one of them is accepted per call,
  // so their values cannot mix.
  auto c = std::make_shared<ContentOptions>();
  auto* content = app.add_subcommand("content", "The shipped course set: generate, solve, tables");
  content->require_subcommand(1);
  auto* cg =
      content->add_subcommand("gen", "Write every course file of the set from the seed list");
  cg->add_option("--seeds", c->seeds, "Seed list (base seed and single-course seeds)")->required();
  cg->add_option("--out", c->out, "Resources folder to write Map/, NMap/ and BMap/ under")
      ->required();
  cg->add_option("--family", c->family, "Only this family (0 stage, 1 race, 2 bonus)")
      ->check(CLI::Range(0, 2));
  cg->callback([c] {
    if (int rc = runContentGen(*c)) std::exit(rc);
  });
  auto* cs =
      content->add_subcommand("solve", "Solve the courses that have no solution yet (resumable)");
  cs->add_option("--solutions", c->solutions, "Solutions file (one JSON line per course; appended)")
      ->required();
  cs->add_option("--resources", c->resources, "Resources folder holding the courses");
  cs->add_option("--family", c->family, "Only this family (0 stage, 1 race, 2 bonus)")
      ->check(CLI::Range(0, 2));
  // The range fits the stages, the largest family. For the smaller families the loop in
  // runContentSolve stops at their own last course.
  cs->add_option("--from", c->from, "First course number")->check(CLI::Range(1, 600));
  cs->add_option("--to", c->to, "Last course number")->check(CLI::Range(1, 600));
  cs->add_option("--budget", c->budget, "Seconds per course")->check(CLI::Range(1.0, 86400.0));
  cs->add_option("--threads", c->threads, "Threads (0: every core), shared out among the courses")
      ->check(CLI::Range(0, 1024));
  cs->add_flag("--redo", c->redo, "Solve again courses that already have a solution");
  cs->add_flag("--fair", c->fair,
               "Only search a fair line (forgiveness 0.3 or more) for the stages solved with a "
               "narrower one; their line is kept");
  cs->add_flag("--no-fair", c->noFair,
               "No fair-line search for stages solved with a narrow line (content solve --fair "
               "searches them later)");
  cs->callback([c] {
    if (int rc = runContentSolve(*c)) std::exit(rc);
  });
  auto* cc = content->add_subcommand(
      "check", "Load every course and table and replay every solution through the game");
  cc->add_option("--resources", c->resources, "Resources folder (default: the game's)");
  cc->add_option("--solutions", c->solutions, "Solutions file")->required();
  cc->add_option("--threads", c->threads, "Threads (0: every core)")->check(CLI::Range(0, 1024));
  cc->add_option("--rules", c->rules,
                 "enforce: a set rule not met is a fault; report: print the rules table only")
      ->check(CLI::IsMember({"enforce", "report"}));
  cc->callback([c] {
    if (int rc = runContentCheck(*c)) std::exit(rc);
  });
  auto* crules = content->add_subcommand(
      "rules",
      "The set's rules (shapes, pieces, kinds, heights, bonus and race variety) as a table");
  crules->add_option("--resources", c->resources, "Resources folder (default: the game's)");
  crules->add_option("--threads", c->threads, "Threads (0: every core)")
      ->check(CLI::Range(0, 1024));
  crules->callback([c] {
    if (int rc = runContentRules(*c)) std::exit(rc);
  });
  auto* cd = content->add_subcommand(
      "difficulty", "Play each stage as a noisy player: expected putts and clear rate by band");
  cd->add_option("--resources", c->resources, "Resources folder (default: the game's)");
  cd->add_option("--solutions", c->solutions, "Solutions file (the best lines)")->required();
  cd->add_option("--from", c->from, "First stage")->check(CLI::Range(1, 600));
  cd->add_option("--to", c->to, "Last stage")->check(CLI::Range(1, 600));
  cd->add_option("--runs", c->runs, "Runs per stage")->check(CLI::Range(1, 10000));
  cd->add_option("--every", c->every, "Every this many stages from --from (a sample)")
      ->check(CLI::Range(1, 600));
  cd->add_option("--threads", c->threads, "Threads (0: every core)")->check(CLI::Range(0, 1024));
  cd->add_option("--out", c->out, "Write one JSON line per stage to this file");
  cd->add_option("--limit", c->limit,
                 "Play every stage to this many putts instead of its table limit (the runs "
                 "content tables --difficulty sets the limits from)")
      ->check(CLI::Range(1, 20));
  cd->callback([c] {
    if (int rc = runContentDifficulty(*c)) std::exit(rc);
  });
  auto sh = std::make_shared<ShotOptions>();
  auto* cshots = content->add_subcommand(
      "shots", "Write the computer opponent's shot files for the race courses");
  cshots->add_option("--resources", sh->resources, "Resources folder holding NMap/");
  cshots->add_option("--out", sh->out, "Resources folder to write AiData/ under")->required();
  cshots->add_option("--budget", sh->budget, "Solver seconds per line")
      ->check(CLI::Range(1.0, 86400.0));
  cshots->add_option("--threads", sh->threads, "Threads (0: every core)")
      ->check(CLI::Range(0, 1024));
  cshots->add_option("--course", sh->course, "Only this race course")->check(CLI::Range(1, 20));
  cshots->callback([sh] {
    if (int rc = runContentShots(*sh)) std::exit(rc);
  });
  auto* cr = content->add_subcommand("report", "A picture of the difficulty curve over the stages");
  cr->add_option("--resources", c->resources, "Resources folder (default: the game's)");
  cr->add_option("--solutions", c->solutions, "Solutions file (stages without one show no putts)");
  cr->add_option("--out", c->out, "Folder for difficulty.png and the course contact sheets")
      ->required();
  cr->add_flag("--no-pictures", c->noPictures, "Only the difficulty chart, no course pictures");
  cr->add_option("--difficulty", c->difficulty,
                 "Per-stage results of content difficulty --out: charted and tabled by band");
  cr->add_flag("--rules", c->withRules, "Write the set's rules table to tables.txt too");
  cr->add_option("--threads", c->threads, "Threads for the rules' bonus putts (0: every core)")
      ->check(CLI::Range(0, 1024));
  cr->callback([c] {
    if (int rc = runContentReport(*c)) std::exit(rc);
  });
  auto* ct =
      content->add_subcommand("tables", "Write the stage and reward tables from the solutions");
  ct->add_option("--solutions", c->solutions, "Solutions file")->required();
  ct->add_option("--out", c->out, "Resources folder to write Table/ under")->required();
  ct->add_option("--difficulty", c->difficulty,
                 "Per-stage runs of content difficulty --out: each putt limit set to the "
                 "smallest that the noisy player clears at the stage's target rate");
  ct->callback([c] {
    if (int rc = runContentTables(*c)) std::exit(rc);
  });

  auto w = std::make_shared<WorkerOptions>();
  auto* wc = app.add_subcommand("solve-worker",
                                "Worker process of solve (reads putt lines on standard input)");
  wc->group("");  // not listed in the help
  wc->add_option("--file", w->file, "Course file")->required();
  wc->add_option("--mode", w->mode, "stage, bonus, or race (as the computer opponent's ball)")
      ->check(CLI::IsMember({"stage", "bonus", "race"}));
  wc->add_option("--course", w->course, "Stage-table row (race: race course)")
      ->check(CLI::Range(1, 600));
  wc->add_option("--resources", w->resources, "Resources folder");
  wc->add_option("--aim-frames", w->aimFrames, "Frames spent aiming before each putt")
      ->check(CLI::Range(0, 60 * 60));
  wc->add_flag("--unlimited", w->unlimited, "No putt limit");
  // Unlike the other commands, this one leaves the process with its status in either case, so
  // nothing follows the worker's answers on standard output.
  wc->callback([w] { std::exit(runWorker(*w)); });
});

const bool benchRegistered = registerBench(
    "solver", "Shot solver on the flat model: putts simulated per second, one thread and all cores",
    benchSolver);

}  // namespace

}  // namespace skyputt::tool
