// `skyputt-tool bg`: the background record of every shipped course. `write` loads each course,
// places "testterrain" and "Plane" to fit the course's extent and writes the record as the
// course editor's writer does; `check` reads every committed record, checks its text and that it
// is what `write` would write now.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/def.h"
#include "course/bg_record.h"
#include "course/course_format.h"
#include "course/map_tools.h"
#include "host/app.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/render/components.h"
#include "tools/skyputt-tool/commands.h"

namespace skyputt::tool {

namespace {

using host::GameObject;

// A course family by its number, with how many courses it must have. Levels run from 1 to count
// with no existence test, so a gap within that range is an error for both commands.
struct Family {
  int type;
  int count;
};
const Family kFamilies[] = {
    {0, Def::MAX_STAGE}, {1, Def::MAX_MULTI_STAGE}, {2, Def::MAX_BONUS_STAGE}};

// One set of options serves both commands; check never reads out. An empty resources or out means
// the default folder, and a negative family means every family. The parser takes only 0 to 2, so
// -1 can come only from this default.
struct BgOptions {
  std::string resources;
  std::string out;
  int family = -1;
};

// An engine with the course loader, empty pieces (only the records' placements matter here) and
// the two background objects.
struct BgSession {
  // The session owns the engine on the heap, so returning the session by value leaves the engine
  // at the same address. The tools pointer is not owned: it refers to a component created while
  // that engine runs and is for use only as long as the session lives.
  std::unique_ptr<host::Engine> engine;
  MapTools* tools = nullptr;
};

BgSession makeBgSession(const std::string& resources) {
  host::log::setLevel(host::LogLevel::Error);
  host::EngineConfig cfg;
  cfg.headless = true;
  cfg.resourcesDir = host::findResources(resources);
  BgSession s;
  s.engine = std::make_unique<host::Engine>(cfg);
  host::Resources& res = s.engine->resources();
  // Each block kind gets a template that makes a bare named object, with no mesh or collider of
  // its own. The lambda copies the kind because it runs later, during a course load, when this
  // loop variable is gone.
  for (int c = 0; c < kBlockTypeCount; ++c) {
    const auto kind = static_cast<BlockType>(c);
    res.registerTemplate(defaultBlockTemplateName(kind), [kind](host::Transform* parent) {
      return GameObject::create(std::string(blockTypeName(kind)), parent);
    });
  }
  GameObject::create("StageParent");
  GameObject::create("StartPosition");
  // The background fit fails when these objects are absent, so both must exist under exactly these
  // names before the first fit. One session then reuses the same pair for every course.
  for (const char* name : {"testterrain", "Plane"}) {
    GameObject* o = GameObject::create(name);
    o->addComponent<host::MeshFilter>();
    o->addComponent<host::MeshRenderer>(host::Material::create(std::string("Ground/") + name));
  }
  s.tools = GameObject::create("MapTools")->addComponent<MapTools>();
  return s;
}

int bgFail(const std::string& what) {
  std::fprintf(stderr, "skyputt-tool bg: %s\n", what.c_str());
  return 1;
}

// Loads course `level` of family `type` and fits the background to it; the record text or an
// error.
std::optional<std::string> fittedRecord(BgSession& s, int type, int level, std::string& error) {
  // Clearing at the start, not the end, means a course left behind by an earlier call, even one
  // that returned early with an error, is removed before the next load. The order after that is
  // fixed: the pieces must be loaded before the background can be fitted to their extent, and the
  // text is composed from the fitted placement.
  s.tools->removeStage();
  s.tools->_gametype = type;
  const CourseLoadReport r = s.tools->load(level, type);
  if (!r.error.empty()) {
    error = r.resource + ": " + r.error;
    return std::nullopt;
  }
  if (!s.tools->placeBackground()) {
    error = "no testterrain or Plane";
    return std::nullopt;
  }
  return s.tools->composeBgText(&error);
}

bool selected(const BgOptions& o, int type) {
  return o.family < 0 || o.family == type;
}

// Stops at the first course that fails to load, fit or write. Records written before that stay on
// disk, so a failed run can leave a mix of new and old records.
int runBgWrite(const BgOptions& o) {
  BgSession s = makeBgSession(o.resources);
  // With no --out the records go back into the folder the courses were read from. That path is
  // empty when no resources folder was found, which is caught before any course is loaded.
  const std::filesystem::path out =
      o.out.empty() ? s.engine->config().resourcesDir : std::filesystem::path(o.out);
  if (out.empty()) return bgFail("no resources folder found; give --out");
  int written = 0;
  for (const Family& f : kFamilies) {
    if (!selected(o, f.type)) continue;
    for (int level = 1; level <= f.count; ++level) {
      std::string err;
      const auto text = fittedRecord(s, f.type, level, err);
      if (!text) return bgFail(err);
      // The resource path carries no extension, so the file name adds .bytes here, while check
      // looks the record up by the bare resource path.
      const auto path = out / (backgroundResourcePath(f.type, level) + ".bytes");
      // The writer returns an error text, and an empty one means success.
      if (std::string e = MapTools::writeCourseFile(path.string(), *text); !e.empty())
        return bgFail(path.string() + ": " + e);
      ++written;
    }
  }
  std::printf("bg write: %d records written under %s\n", written,
              (out / "BGData").string().c_str());
  return 0;
}

// Unlike write, this goes on after a bad record, so one run lists every failure. The records come
// from the resources folder; those written elsewhere with --out are seen only if --resources
// points there.
int runBgCheck(const BgOptions& o) {
  BgSession s = makeBgSession(o.resources);
  int checked = 0, failed = 0;
  for (const Family& f : kFamilies) {
    if (!selected(o, f.type)) continue;
    for (int level = 1; level <= f.count; ++level) {
      const std::string resource = backgroundResourcePath(f.type, level);
      // Each path through the loop body calls this at most once per record, so failed counts
      // records, not messages, and cannot exceed checked.
      auto report = [&](const std::string& why) {
        std::fprintf(stderr, "%s: %s\n", resource.c_str(), why.c_str());
        ++failed;
      };
      ++checked;
      const auto bytes = s.engine->resources().bytes(resource);
      if (!bytes) {
        report("missing");
        continue;
      }
      // The cheap tests come first: the file must exist, unpack and hold a well-formed record
      // before its course is loaded and fitted.
      const auto c = coursefile::readContainer(*bytes);
      if (!c.ok()) {
        report(c.error);
        continue;
      }
      std::string err;
      if (!checkBgRecord(c.text, &err)) {
        report(err);
        continue;
      }
      // The comparison is on the unpacked text and is exact, so a course edited without running
      // write again shows up here, as does a change in the fitting code.
      const auto fitted = fittedRecord(s, f.type, level, err);
      if (!fitted)
        report(err);
      else if (*fitted != c.text)
        report("differs from the fitted record " + *fitted);
    }
  }
  std::printf("bg check: %d records, %d failed\n", checked, failed);
  return failed ? 1 : 0;
}

const bool registered = registerCommand([](CLI::App& app) {
  auto* bg = app.add_subcommand("bg", "Background records of the shipped courses");
  bg->require_subcommand(1);
  // The parser keeps references to these fields and fills them after this function has returned,
  // so the callbacks share ownership to keep the options alive.
  auto o = std::make_shared<BgOptions>();
  bg->add_option("--resources", o->resources,
                 "Resources folder with the courses (default: the game's)");

  auto* write = bg->add_subcommand("write", "Fit and write the background record of every course");
  write->add_option("--out", o->out,
                    "Folder to write BGData/ into (default: the resources folder)");
  write->add_option("--family", o->family, "Only this family: 0 stage, 1 race, 2 bonus")
      ->check(CLI::Range(0, 2));
  // Exits only on a failure code; on success control returns to the parser. The session inside the
  // run function is already destroyed by then, so std::exit skips none of its cleanup.
  write->callback([o] {
    if (const int rc = runBgWrite(*o)) std::exit(rc);
  });

  auto* check = bg->add_subcommand("check", "Check every committed background record");
  check->add_option("--family", o->family, "Only this family: 0 stage, 1 race, 2 bonus")
      ->check(CLI::Range(0, 2));
  check->callback([o] {
    if (const int rc = runBgCheck(*o)) std::exit(rc);
  });
});

}  // namespace

}  // namespace skyputt::tool
