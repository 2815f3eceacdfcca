// `skyputt-tool course`: inspect, rewrite and combine course files, and the course build
// benchmark. Every fault in the input is reported on one line naming the file and the fault,
// with exit status 1; nothing in a course file can crash the tool.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/boot.h"
#include "course/course_format.h"
#include "course/map_tools.h"
#include "course/xml_score.h"
#include "host/app.h"
#include "host/engine.h"
#include "host/files.h"
#include "host/log.h"
#include "physics/piece_kit.h"
#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {

using coursefile::MovingSettings;
using coursefile::PieceRecord;
using host::GameObject;
using host::Vec3;

// Stands in for a kind whose template the piece kit does not (yet) provide: the tool looks at
// the course file, not at the pieces' behaviour.
class PlaceholderPiece : public host::Component {
 public:
  BlockType kind = BlockType::Curve_Type1;
  MovingSettings moving;
};

// Numbers as the course file writes them (7 significant digits), so 0.1 prints as 0.1.
double num(float v) {
  // Widening 0.1f straight to double gives 0.10000000149011612, and the JSON dump would print that
  // tail. Going through the course file's own text and back drops it.
  return std::stod(coursefile::formatNumber(v));
}
nlohmann::ordered_json vec(const Vec3& v) {
  return {num(v.x), num(v.y), num(v.z)};
}

// The session owns just the engine. The other two are plain pointers that makeSession fills in
// once the engine exists, so they are for use while the session is held and are not deleted by
// hand.
struct Session {
  std::unique_ptr<host::Engine> engine;
  MapTools* tools = nullptr;
  GameObject* marker = nullptr;
};

// Sets up an engine that can load a course without a window. The order matters: the game and the
// piece kit register their templates first, the gaps are then filled with placeholders, the piece
// hooks are wrapped to know both sorts, and last come the scene objects with MapTools.
Session makeSession(const std::string& resourcesOption) {
  host::log::setLevel(host::LogLevel::Error);  // the tool reports faults itself
  host::EngineConfig cfg;
  cfg.headless = true;
  cfg.resourcesDir = host::findResources(resourcesOption);
  Session s;
  s.engine = std::make_unique<host::Engine>(cfg);
  registerGame(*s.engine);
  registerPieceKit(*s.engine);
  host::Resources& res = s.engine->resources();
  for (int c = 0; c < kBlockTypeCount; ++c) {
    const auto kind = static_cast<BlockType>(c);
    const std::string name = defaultBlockTemplateName(kind);
    // A template that is already registered wins, so real pieces are used where they exist and a
    // placeholder fills in for the other kinds.
    if (res.hasTemplate(name)) continue;
    // The kind is captured by value because the template is called long after this turn of the
    // loop has ended. It is the placeholder's one link to its kind, as the object carries no other
    // data.
    res.registerTemplate(name, [kind](host::Transform* parent) {
      GameObject* o = GameObject::create(std::string(blockTypeName(kind)), parent);
      o->addComponent<PlaceholderPiece>()->kind = kind;
      return o;
    });
  }
  // Placeholders first, then whatever the piece kit installed.
  const PieceAccess kit = pieceAccess();
  // The five hooks below hold their own copy of the kit's hooks, taken before setPieceAccess
  // replaces them. Looking the hooks up at call time would find these wrappers again and recurse
  // without end.
  PieceAccess a;
  a.kindOf = [kit](const GameObject& o) -> std::optional<BlockType> {
    if (auto* p = o.getComponent<PlaceholderPiece>()) return p->kind;
    // The kit may leave a hook unset, so it is tested before the call. Without it the kind is
    // unknown, which nullopt says.
    return kit.kindOf ? kit.kindOf(o) : std::nullopt;
  };
  a.setKind = [kit](GameObject& o, BlockType t) {
    if (auto* p = o.getComponent<PlaceholderPiece>())
      p->kind = t;
    else if (kit.setKind)
      kit.setKind(o, t);
  };
  a.applyMoving = [kit](GameObject& o, const PieceRecord& r) {
    if (auto* p = o.getComponent<PlaceholderPiece>())
      p->moving = r.moving;
    else if (kit.applyMoving)
      kit.applyMoving(o, r);
  };
  a.movingOf = [kit](const GameObject& o) {
    if (auto* p = o.getComponent<PlaceholderPiece>()) return p->moving;
    // A piece that nobody can describe counts as one with default moving settings, so callers need
    // no separate case for it.
    return kit.movingOf ? kit.movingOf(o) : MovingSettings{};
  };
  a.typeFromMeshName = [kit](GameObject& o) {
    // A placeholder is skipped: its template already gave it the kind, and there is no mesh name
    // to read one from.
    if (!o.getComponent<PlaceholderPiece>() && kit.typeFromMeshName) kit.typeFromMeshName(o);
  };
  setPieceAccess(a);

  GameObject::create("StageParent");
  s.marker = GameObject::create("StartPosition");
  s.tools = GameObject::create("MapTools")->addComponent<MapTools>();
  // No physics world here: the ground under the start marker is taken to be 3 below it, as the
  // writer left it, so a rewritten course keeps its start.
  s.tools->_groundProbe = [](const Vec3& origin, int) -> std::optional<Vec3> {
    // 13 is the marker's 3 above the ground plus 10: a probe sent from 10 above a marker at y 3
    // starts at y 13 and lands on y 0.
    return origin - Vec3(0, 13, 0);
  };
  // The score table is optional. Without the resource no XmlScore is made here, and describe
  // prints its default scores if none exists.
  if (res.exists(kStageTableResource)) XmlScore::createFromResources();
  return s;
}

// Prints the one-line report and returns the exit status, so that callers can write return
// fail(...).
int fail(const std::string& what) {
  std::fprintf(stderr, "skyputt-tool course: %s\n", what.c_str());
  return 1;
}

// Reads a course file from disk; an error text, or "" with the bytes filled in.
std::string readFileBytes(const std::string& path, std::vector<std::uint8_t>& out) {
  // The error_code overloads keep the file system calls from throwing, so a path that cannot be
  // examined ends in an error text too.
  std::string err;
  std::error_code ec;
  // The checks go from the particular to the general: a folder also fails the regular-file test,
  // so asking for it first gives the more useful message.
  if (std::filesystem::is_directory(path, ec)) return path + ": is a folder, not a course file";
  if (!std::filesystem::exists(path, ec)) return path + ": no such file";
  if (!std::filesystem::is_regular_file(path, ec)) return path + ": not a regular file";
  // Course files are a few kilobytes; anything this large is not one.
  constexpr std::uintmax_t kMaxBytes = 64u << 20;
  // The limit is 67108864 bytes and is checked before anything is read into memory. If the size
  // itself cannot be found, the read below goes ahead and reports its own error.
  if (const auto size = std::filesystem::file_size(path, ec); !ec && size > kMaxBytes)
    return path + host::strprintf(": %ju bytes is too large for a course file", size);
  auto content = host::readWholeFile(path, &err);
  if (!content) return path + ": " + (err.empty() ? "cannot be read" : err);
  out.assign(content->begin(), content->end());
  return "";
}

// Builds the JSON from two sources: the load report for the pieces and the start, and the MapTools
// fields for the hole and the zone. Those fields belong to the stage now in the scene, so call
// this straight after the load that made the report.
nlohmann::ordered_json describe(const Session& s, const CourseLoadReport& r, int scoreCourse,
                                bool withPieces) {
  const MapTools& t = *s.tools;
  nlohmann::ordered_json j;
  j["mapType"] = r.course.mapType;
  j["start"] = vec(r.course.start);
  j["pieces"] = r.pieces.size();
  // A std::map sorts the kinds by name, so the same course prints the same line whatever order its
  // pieces come in.
  std::map<std::string, int> kinds;
  for (const auto& b : r.pieces) ++kinds[std::string(blockTypeName(b.record.kind))];
  j["kinds"] = kinds;
  // Setting null first gives the key its place in the ordered object and stays there when no piece
  // matches. The loop replaces it with the piece whose object MapTools holds as the hole.
  j["hole"] = nullptr;
  for (const auto& b : r.pieces)
    if (t._hole.get() == b.object)
      j["hole"] = {{"kind", blockTypeName(b.record.kind)}, {"position", vec(b.record.position)}};
  j["zone"] = {{"minY", num(t._gameZonMinY)},
               {"minX", num(t._minStageZoneX)},
               {"minZ", num(t._minStageZoneZ)},
               {"maxX", num(t._maxStageZoneX)},
               {"maxZ", num(t._maxStageZoneZ)}};
  // These values are printed when no score table is loaded.
  int score[3] = {100, 0, 0};
  if (XmlScore* x = XmlScore::InstanceIfExists()) {
    // Course numbers start at 1 and table rows at 0, so course 7 reads row 6. Course 0, which the
    // options allow for a shipped course, is held at row 0.
    const int idx = std::max(scoreCourse - 1, 0);
    score[0] = x->leftShotCount(idx);
    score[1] = x->perfectShotCount(idx);
    score[2] = x->niceShotCount(idx);
  }
  j["score"] = {score[0], score[1], score[2]};
  if (withPieces) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& b : r.pieces) {
      const PieceRecord& p = b.record;
      nlohmann::ordered_json e = {{"kind", blockTypeName(p.kind)},
                                  {"position", vec(p.position)},
                                  {"rotation", vec(p.rotation)},
                                  {"scale", vec(p.scale)}};
      // The parent is given by its kind, looked up in the same piece list. A negative index means
      // the piece has no parent and prints as null.
      e["parent"] = b.parentIndex >= 0
                        ? nlohmann::ordered_json(blockTypeName(
                              r.pieces[static_cast<std::size_t>(b.parentIndex)].record.kind))
                        : nlohmann::ordered_json(nullptr);
      const MovingSettings& m = p.moving;
      // Only the settings that belong to the kind are printed: a spinner has just its rotation
      // speed, a moving tile has the path and the turning, the other three have the path alone.
      // Further kinds get no moving key.
      switch (p.kind) {
        case BlockType::MObject_Spin:
          e["moving"] = {{"_rotationSpeed", num(m.rotationSpeed)}};
          break;
        case BlockType::MObject_Tile:
          e["moving"] = {{"_targetPosition", vec(m.targetPosition)},
                         {"_speed", num(m.speed)},
                         {"_delay", num(m.delay)},
                         {"moveTileRotation", m.moveTileRotation},
                         {"_rotationSpeed", num(m.rotationSpeed)}};
          break;
        case BlockType::MObject_Air:
        case BlockType::MObject_Nomal:
        case BlockType::MObject_Wall:
          e["moving"] = {{"_targetPosition", vec(m.targetPosition)},
                         {"_speed", num(m.speed)},
                         {"_delay", num(m.delay)}};
          break;
        default:
          break;
      }
      list.push_back(e);
    }
    j["pieceList"] = list;
  }
  return j;
}

// One object serves all three subcommands, each filling the fields it has options for. The value
// -1 means that a family or number was not given.
struct Options {
  std::string resources;
  int family = -1;
  int number = -1;
  std::string file;
  bool pieces = false;
  int course = 1;
  std::string out;
  std::string list;
};

int runShow(const Options& o) {
  Session s = makeSession(o.resources);
  CourseLoadReport r;
  int scoreCourse = o.course;
  // A file takes precedence over FAMILY NUMBER. The two positional arguments are optional to the
  // parser because of that, so their absence is caught here instead.
  if (!o.file.empty()) {
    std::vector<std::uint8_t> bytes;
    if (std::string e = readFileBytes(o.file, bytes); !e.empty()) return fail(e);
    r = s.tools->loadBytes(o.file, std::move(bytes));
  } else {
    if (o.family < 0 || o.number < 0) return fail("show needs FAMILY NUMBER or --file PATH");
    r = s.tools->load(o.number, o.family);
    // For a shipped course its own number picks the score row, and --course is ignored.
    scoreCourse = o.number;
  }
  if (!r.error.empty()) return fail(r.resource + ": " + r.error);
  std::printf("%s\n", describe(s, r, scoreCourse, o.pieces).dump().c_str());
  return 0;
}

// Writes the stage that stands in the scene, so a course must have been loaded or combined first.
// Nothing is written when the text cannot be composed.
int writeOut(Session& s, const std::string& out) {
  std::string err;
  auto text = s.tools->composeStageText(&err);
  if (!text) return fail(out + ": " + err);
  if (std::string e = MapTools::writeCourseFile(out, *text); !e.empty())
    return fail(out + ": " + e);
  return 0;
}

// The course goes through the scene and is composed anew, so the output is what the loaded pieces
// hold and not a copy of the input bytes. The input is read whole before the output is written, so
// both options may name one file.
int runWrite(const Options& o) {
  Session s = makeSession(o.resources);
  std::vector<std::uint8_t> bytes;
  if (std::string e = readFileBytes(o.file, bytes); !e.empty()) return fail(e);
  const CourseLoadReport r = s.tools->loadBytes(o.file, std::move(bytes));
  if (!r.error.empty()) return fail(r.resource + ": " + r.error);
  return writeOut(s, o.out);
}

int runCombine(const Options& o) {
  Session s = makeSession(o.resources);
  // combine takes no arguments: it works from these two fields, which must be set before the call.
  s.tools->_gametype = o.family;
  s.tools->_dataLoad = o.list;
  if (std::string e = s.tools->combine(); !e.empty()) return fail(e);
  // The combined course starts where its first course starts.
  s.marker->transform().setPosition(s.tools->_startPosition);
  {
    // For "3,7" the comma is at 1 and this gives "3". For a single "3" find returns npos, and
    // substr then gives the whole text.
    const std::string first = o.list.substr(0, o.list.find(','));
    auto bytes =
        s.engine->resources().bytes(courseResourcePath(o.family, std::atoi(first.c_str())));
    if (bytes) {
      auto c = coursefile::readContainer(*bytes);
      auto p = coursefile::parseCourseText(c.text);
      // The first course's own header gives the more direct answer and replaces the position set
      // above. If the course cannot be found or its header was not read, that earlier position
      // stays.
      if (p.headerRead) s.marker->transform().setPosition(p.course.start);
    }
  }
  return writeOut(s, o.out);
}

// Times loadBytes on the same bytes in one engine, so booting the engine and making the course
// stay out of the figures. The goal of 2 ms is printed beside them and not enforced.
int benchCourseBuild() {
  constexpr int kPieces = 200, kRuns = 51;
  Session s = makeSession("");
  const auto bytes = coursefile::writeContainer(syntheticCourse(kPieces));
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    // The stage of the run before is removed ahead of the clock's start, so this work is not
    // counted.
    s.tools->removeStage();
    const auto t0 = std::chrono::steady_clock::now();
    const CourseLoadReport r = s.tools->loadBytes("bench", bytes);
    const auto t1 = std::chrono::steady_clock::now();
    // A load that fails or builds too few pieces would give a flattering time, so it ends the
    // benchmark.
    if (!r.error.empty() || r.pieces.size() != kPieces) {
      std::fprintf(stderr, "course_build: %s (%zu pieces)\n", r.error.c_str(), r.pieces.size());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  // After sorting, entry 51 / 2 = 25 has 25 runs on either side, which makes it the exact median.
  std::sort(ms.begin(), ms.end());
  nlohmann::ordered_json j = {{"bench", "course_build"}, {"pieces", kPieces},
                              {"runs", kRuns},           {"median_ms", ms[ms.size() / 2]},
                              {"min_ms", ms.front()},    {"max_ms", ms.back()},
                              {"goal_ms", 2.0}};
  std::printf("%s\n", j.dump().c_str());
  return 0;
}

// Runs while the program's static objects are set up, before main. The callbacks hold the shared
// options by value, because they run during parsing, after this function has returned.
const bool registered = registerCommand([](CLI::App& app) {
  auto* course = app.add_subcommand("course", "Inspect, rewrite and combine course files");
  course->require_subcommand(1);
  auto o = std::make_shared<Options>();
  course->add_option("--resources", o->resources, "Resources folder (default: the game's)");

  auto* show = course->add_subcommand("show", "Print one JSON line describing a course");
  show->add_option("family", o->family, "0 stage, 1 race, 2 bonus")->check(CLI::Range(0, 1 << 20));
  show->add_option("number", o->number, "Course number")->check(CLI::Range(0, 1 << 30));
  show->add_option("--file", o->file, "A course file on disk instead of a shipped course");
  show->add_flag("--pieces", o->pieces, "Also list every piece");
  show->add_option("--course", o->course, "Score table row for --file (course number)")
      ->check(CLI::Range(1, 1 << 30));
  show->callback([o] {
    const int rc = runShow(*o);
    // Only a failure leaves the process here. With status 0 control goes back to the parser, which
    // finishes as usual.
    if (rc) std::exit(rc);
  });

  auto* write = course->add_subcommand("write", "Rebuild a course and write it back");
  write->add_option("--file", o->file, "Course file to read")->required();
  write->add_option("--out", o->out, "Course file to write")->required();
  write->callback([o] {
    const int rc = runWrite(*o);
    if (rc) std::exit(rc);
  });

  auto* combine = course->add_subcommand("combine", "Lay several courses end to end");
  combine->add_option("--family", o->family, "0 stage, 1 race, 2 bonus")->required();
  combine->add_option("list", o->list, "Comma-separated course numbers, e.g. 3,7")->required();
  combine->add_option("--out", o->out, "Course file to write")->required();
  combine->callback([o] {
    const int rc = runCombine(*o);
    if (rc) std::exit(rc);
  });
});

const bool benchRegistered = registerBench(
    "course_build", "Load and build a 200-piece course (median of 51)", benchCourseBuild);

}  // namespace

}  // namespace skyputt::tool
