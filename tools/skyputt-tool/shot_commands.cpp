// `skyputt-tool content shots`: the computer opponent's shot files AiData/N_D for the 20 race
// courses and the three difficulties.
//
// Each line is searched from where the opponent's ball rests, with the difficulty's aiming pause
// before every putt so that moving pieces are where they will be in the race; Nomal and Easy
// begin with one and two deliberate misses and the search finishes from where those leave the
// ball. The file is then built shot by shot through the opponent's own replay and raced against
// before it is kept.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "course/course_format.h"
#include "host/app.h"
#include "host/log.h"
#include "match/computer.h"
#include "play/content_replay.h"
#include "play/sim.h"
#include "tools/generator/content.h"
#include "tools/generator/solver.h"
#include "tools/skyputt-tool/engine_threads.h"
#include "tools/skyputt-tool/scratch_engine.h"
#include "tools/skyputt-tool/shots.h"

namespace skyputt::tool {

namespace fs = std::filesystem;

namespace {

constexpr float kEnemyOffsetX = 1.3f;  // the opponent's ball starts beside the player's

std::optional<std::vector<std::uint8_t>> readBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(f), {}};
}

bool writeFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  const fs::path tmp = p.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    if (!f) return false;
  }
  fs::rename(tmp, p, ec);
  return !ec;
}

std::vector<SimPutt> simPutts(const std::vector<gen::Putt>& line) {
  std::vector<SimPutt> out;
  for (const gen::Putt& p : line) out.push_back({p.yaw, static_cast<float>(p.power)});
  return out;
}

// The deliberate misses that open a Nomal or Easy line: the best first putt pulled aside and
// short, then (Easy) a nervous tap. Variant 0 pulls to the side the course number's parity
// picks; the later variants, tried when a line cannot be finished from where the first leaves
// the ball, pull to the other side and then leave the ball shorter or longer.
constexpr int kMissVariants = 4;

std::vector<gen::Putt> misses(const gen::Putt& best, int count, int course, int variant) {
  const float side = (course % 2 ? 1.0f : -1.0f) * (variant % 2 ? -1.0f : 1.0f);
  static const double kShort[2][3] = {{0.7, 0.6, 0.8}, {0.55, 0.45, 0.65}};
  const double scale = kShort[count >= 2 ? 1 : 0][variant / 2 % 3];
  std::vector<gen::Putt> out;
  if (count >= 1)
    out.push_back({best.yaw + side * (count >= 2 ? 12.0f : 8.0f),
                   std::max(gen::kMinPower, static_cast<int>(std::lround(best.power * scale)))});
  if (count >= 2) out.push_back({best.yaw - side * 5.0f, 16});
  return out;
}

// The recorded spacing of a shot played `frames` frames after the one before: the replay waits
// whole frames until that many seconds have passed, so the spacing (in hundredths, as the file
// keeps it) must fall within the last of those frames, clear of its edges.
double shotWait(std::int64_t frames) {
  return std::floor((static_cast<double>(frames) / 60.0 - 0.002) * 100) / 100;
}

}  // namespace

const ShotPace& shotPace(int difficulty) {
  // A person aims for a second and a half to three seconds; the Master opponent is brisk.
  static const ShotPace kPace[3] = {{180, 2}, {130, 1}, {90, 0}};
  return kPace[std::clamp(difficulty, 0, 2)];
}

int runContentShots(const ShotOptions& o) {
  const fs::path root = host::findResources(o.resources);
  int written = 0, failed = 0;
  for (int n = 1; n <= gen::kRaceCourses; ++n) {
    if (o.course && n != o.course) continue;
    const fs::path file = root / gen::contentFile(1, n);
    const auto bytes = readBytes(file);
    if (!bytes) {
      std::fprintf(stderr, "content shots: %s: cannot read\n", file.c_str());
      ++failed;
      continue;
    }
    const auto container = coursefile::readContainer(*bytes);
    const auto parsed = coursefile::parseCourseText(container.text);
    if (!container.ok() || parsed.fault) {
      std::fprintf(stderr, "content shots: %s: not a course file\n", file.c_str());
      ++failed;
      continue;
    }
    // The solver's route field, from where the opponent's ball stands.
    coursefile::CourseText moved = parsed.course;
    moved.start.x += kEnemyOffsetX;
    const gen::RouteField field(moved);
    std::optional<host::Vec3> start;
    {
      ScratchEngine b("shots", root.string());
      SimOptions so;
      so.course = n;
      so.courseBytes = *bytes;
      start = raceStart(b.engine(), so);
    }
    if (!start) {
      std::fprintf(stderr, "content shots: %s: the race does not start\n", file.c_str());
      ++failed;
      continue;
    }
    std::vector<gen::Putt> best;
    for (int d : {2, 1, 0}) {
      if (d < 2 && best.empty()) break;  // no Master line to miss from
      bool kept = false;
      const int variants = d < 2 ? kMissVariants : 1;
      for (int variant = 0; variant < variants && !kept; ++variant) {
        if (variant > 0)
          std::fprintf(stderr, "content shots: AiData/%d_%d: trying other misses (%d of %d)\n", n,
                       d, variant + 1, variants);
        const ShotPace& pace = shotPace(d);
        GameSimSetup setup;
        setup.courseBytes = *bytes;
        setup.mode = "race";
        setup.course = n;
        setup.aimFrames = pace.aimFrames;
        setup.resources = o.resources;
        gen::SolveConfig cfg;
        cfg.budgetSeconds = o.budget;
        cfg.threads = o.threads;
        cfg.maxPutts = 3;
        if (d < 2) cfg.prefix = misses(best.front(), pace.misses, n, variant);
        const gen::SolveResult r =
            gen::solve([&] { return std::make_unique<GameSim>(setup); }, field, cfg);
        const std::string name = "AiData/" + std::to_string(n) + "_" + std::to_string(d);
        if (!r.putts) {
          std::fprintf(stderr, "content shots: %s: no line found\n", name.c_str());
          continue;
        }
        if (d == 2) best = r.line;

        // Build the file shot by shot through the opponent's own replay: each shot is played
        // from where the replay of the shots before it left the ball, and, where that drifted
        // from the search's run, is nudged (yaw, strength) to keep the line's resting places.
        std::vector<SimPuttResult> planned;
        {
          ScratchEngine b("shots", root.string());
          SimOptions so;
          so.course = n;
          so.courseBytes = *bytes;
          so.putts = simPutts(r.line);
          so.aimFrames = pace.aimFrames;
          so.raceStart = start;
          const SimResult played = runRaceSim(b.engine(), so);
          if (!played.error.empty() || !played.holed) {
            std::fprintf(stderr, "content shots: %s: the line did not hole out when played (%s)\n",
                         name.c_str(),
                         played.error.empty() ? played.state.c_str() : played.error.c_str());
            continue;
          }
          planned = played.putts;
        }
        auto replay = [&](const std::vector<Computer::Shoot>& shots) {
          ScratchEngine b("shots", root.string());
          return replayShots(b.engine(), n, shots, *bytes);
        };
        std::vector<Computer::Shoot> shots;
        ShotReplay state = replay(shots);
        const host::Vec3 first = [&] {
          host::Vec3 f = field.hole() - state.rest;
          f.y = 0;
          return host::normalizeOrZero(f);
        }();
        double lastTime = 0;
        bool holed = false, lost = false;
        for (std::size_t k = 0; k < r.line.size() && !holed && !lost; ++k) {
          const bool last = k + 1 == r.line.size();
          const host::Vec3 target = planned[std::min(k, planned.size() - 1)].position;
          auto shotFor = [&](float yaw, int power) {
            Computer::Shoot s;
            s.time = static_cast<float>(
                lastTime + shotWait(state.restFrame + pace.aimFrames -
                                    static_cast<std::int64_t>(std::llround(lastTime * 60))));
            s.position = state.rest;
            const host::Vec3 dir = host::eulerToQuat(host::Vec3(0, yaw, 0)) * first;
            s.velocity = dir * 500.0f * (static_cast<float>(std::clamp(power, 6, 100)) / 100.0f);
            return s;
          };
          // How well a candidate did: sinking the ball on the last putt within the 2 s after it
          // that the opponent's replay waits before it counts as holed out, else landing near the
          // search's resting place.
          auto score = [&](const ShotReplay& s, const Computer::Shoot& shot) {
            if (!s.error.empty()) return 1e9;
            if (s.holed && last)
              return static_cast<double>(s.restFrame) / 60.0 - shot.time <= 1.9 ? -1.0 : 50.0;
            if (s.holed) return 0.5;
            return static_cast<double>(glm::length(s.rest - target)) + (last ? 100.0 : 0.0);
          };
          Computer::Shoot bestShot = shotFor(r.line[k].yaw, r.line[k].power);
          auto trial = shots;
          trial.push_back(bestShot);
          ShotReplay bestState = replay(trial);
          double bestScore = score(bestState, bestShot);
          static const float kYaw[] = {0, -1, 1, -2, 2, -3, 3, -5, 5};
          static const int kPower[] = {0, -1, 1, -2, 2, -4, 4, 7, 10, 14};
          for (float dy : kYaw) {
            if (bestScore < 0.05) break;
            for (int dp : kPower) {
              if (bestScore < 0.05) break;
              if (dy == 0 && dp == 0) continue;
              Computer::Shoot s = shotFor(r.line[k].yaw + dy, r.line[k].power + dp);
              trial = shots;
              trial.push_back(s);
              const ShotReplay st = replay(trial);
              if (const double sc = score(st, s); sc < bestScore) {
                bestScore = sc;
                bestShot = s;
                bestState = st;
              }
            }
          }
          if (last && bestScore >= 0) {
            // The last putt does not drop within the 2 s the replay allows: lag it up short of the
            // hole instead, then tap in, as a person finishing off would.
            std::optional<std::pair<Computer::Shoot, ShotReplay>> lag;
            float lagDistance = 1e9f;
            for (float scale : {0.9f, 0.8f, 0.7f, 0.6f})
              for (float dy : {0.0f, -2.0f, 2.0f}) {
                const Computer::Shoot s = shotFor(
                    r.line[k].yaw + dy, static_cast<int>(std::lround(r.line[k].power * scale)));
                trial = shots;
                trial.push_back(s);
                const ShotReplay st = replay(trial);
                host::Vec3 off = st.rest - field.hole();
                off.y = 0;
                if (st.error.empty() && !st.holed && glm::length(off) < lagDistance) {
                  lagDistance = glm::length(off);
                  lag = {{s, st}};
                }
              }
            if (lag) {
              shots.push_back(lag->first);
              lastTime = lag->first.time;
              state = lag->second;
              for (int power = 6; power <= 60 && bestScore >= 0; power += 3) {
                Computer::Shoot tap = shotFor(0, power);
                host::Vec3 toHole = field.hole() - state.rest;
                toHole.y = 0;
                tap.velocity =
                    host::normalizeOrZero(toHole) * 500.0f * (static_cast<float>(power) / 100.0f);
                trial = shots;
                trial.push_back(tap);
                const ShotReplay st = replay(trial);
                if (const double sc = score(st, tap); sc < bestScore) {
                  bestScore = sc;
                  bestShot = tap;
                  bestState = st;
                }
              }
            }
          }
          shots.push_back(bestShot);
          lastTime = bestShot.time;
          state = bestState;
          holed = state.holed;
          lost = !state.error.empty();
        }
        const double endSeconds = static_cast<double>(state.restFrame) / 60.0;
        const auto fileBytes = coursefile::writeContainer(Computer::formatShots(shots));

        // Race against it before keeping it.
        RaceReplayResult raced;
        {
          ScratchEngine b("shots", root.string());
          b.engine().resources().addMemory(Computer::resourcePath(n, d), fileBytes);
          raced = replayRace(b.engine(), n, d, *bytes);
        }

        if (!raced.error.empty() || !raced.holed || raced.seconds > kRaceSeconds) {
          std::fprintf(
              stderr,
              "content shots: %s: the recorded shots %s (%d of %zu played, %.1f s, ball at "
              "%.2f, %.2f, %.2f)\n",
              name.c_str(),
              !raced.error.empty() ? raced.error.c_str()
              : !raced.holed       ? "do not sink the ball in a race"
                                   : "sink the ball after the race's 60 seconds",
              raced.enemyPutts, shots.size(), raced.seconds, raced.rest.x, raced.rest.y,
              raced.rest.z);

          continue;
        }
        if (!writeFile(fs::path(o.out) / (name + ".bytes"), fileBytes)) {
          std::fprintf(stderr, "content shots: cannot write %s under %s\n", name.c_str(),
                       o.out.c_str());
          return 1;
        }
        ++written;
        kept = true;
        std::fprintf(stderr, "content shots: %s: %zu shots, holed at %.1f s (recorded %.1f s)\n",
                     name.c_str(), shots.size(), raced.seconds, endSeconds);
      }
      if (!kept) ++failed;
    }
  }
  std::printf("content shots: %d shot files written under %s, %d failed\n", written,
              (fs::path(o.out) / "AiData").c_str(), failed);
  return failed ? 1 : 0;
}

int checkShotFiles(const fs::path& root, std::vector<std::string>& faults, int threads,
                   const std::function<void(int, int)>& progress) {
  const int total = gen::kRaceCourses * 3;
  std::vector<std::string> verdicts(static_cast<std::size_t>(total));
  std::vector<bool> passed(static_cast<std::size_t>(total), false);
  // Each race on a game engine of its own, on threads of this process.
  forEachOnThreads(
      threads, static_cast<std::size_t>(total),
      [&](std::size_t i) {
        const int n = static_cast<int>(i) / 3 + 1, d = static_cast<int>(i) % 3;
        const std::string name = Computer::resourcePath(n, d);
        std::string& v = verdicts[i];
        if (!readBytes(root / gen::contentFile(1, n)))
          v = name + ": race course missing";
        else if (std::string why = shotFileVerdict(threadContext(root.string()), n, d);
                 !why.empty())
          v = name + ": " + why;
        else
          passed[i] = true;
      },
      [&, shown = std::size_t{0}](std::size_t done) mutable {
        if (progress && done != shown && static_cast<int>(done) < total)
          progress(static_cast<int>(done), total);
        shown = done;
      });
  if (progress) progress(total, total);
  int ok = 0;
  for (int i = 0; i < total; ++i) {
    if (passed[static_cast<std::size_t>(i)])
      ++ok;
    else
      faults.push_back(verdicts[static_cast<std::size_t>(i)]);
  }
  return ok;
}

}  // namespace skyputt::tool
