/*
 * Turns course data into scene objects and composes the same text back from the scene. The loading
 * calls and append() meet in run(), which decodes the container, parses the text, instantiates one
 * template per record under StageParent and adds step colliders. A Load run also gathers the zone
 * bounds, then sets the scores, map type and background, while an Append run stops after building.
 * courseExtent(), settingBg() and getGameZone() read those bounds, so a load has to come first.
 * Piece data is reached through the PieceAccess hooks, which must be installed on the same thread
 * before loading or writing.
 */
#include "course/map_tools.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include "core/def.h"
#include "core/game_manager.h"
#include "course/bg_combine.h"
#include "course/map_type_manager.h"
#include "course/xml_score.h"
#include "host/automation.h"
#include "host/engine.h"
#include "host/files.h"
#include "host/log.h"
#include "host/physics/physics.h"
#include "host/random.h"

namespace skyputt {

using coursefile::CourseParse;
using coursefile::PieceRecord;
using host::GameObject;
using host::Vec3;

namespace {

// The slot is per thread: hooks installed on one thread are not seen on another, which starts with
// a default-constructed PieceAccess.
PieceAccess& accessSlot() {
  thread_local PieceAccess a;
  return a;
}

// One bit per layer: 2048 + 16384 + 32768 = 51200.
constexpr int kGroundLayerMask = 51200;  // layers 11, 14 and 15

// The writers refuse NaN and infinity with this, because parseNumber() rejects "inf" and "nan" and
// a text holding them could not be read back.
bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Pieces whose top is a floor at the height of their placement, across the whole 3 x 3 cell.
bool isFlatFloorKind(BlockType k) {
  // Kinds outside the list fall through to isHoleKind(), so a kind added there counts as a flat
  // floor without an edit here.
  switch (k) {
    case BlockType::Tile:
    case BlockType::Curve_Type1:
    case BlockType::Curve_Type2:
    case BlockType::Tile_WCircle1:
    case BlockType::Tile_WCircle2:
    case BlockType::Tile_WDiamond1:
    case BlockType::Tile_WDiamond2:
    case BlockType::Tile_WQuad1:
    case BlockType::Tile_WQuad2:
    case BlockType::Tile_Hole:
    case BlockType::Tile_Emboss1:
    case BlockType::Tile_Emboss2:
    case BlockType::Tile_Emboss3:
      return true;
    default:
      return isHoleKind(k);
  }
}

// The piece kit's wall layer (balls meet it, wall rays see it) and the step faces' sizes.
constexpr int kStepFaceLayer = 14;
// Grid pitch of the floor pieces; cell centres lie at multiples of 3.
constexpr float kCellSize = 3;
// Measured outwards from the shared edge, so the box stands in the lower neighbour's cell and
// takes nothing from the upper floor.
constexpr float kStepFaceThickness = 0.1f;
constexpr float kStepFaceDepth = 0.5f;  // below the lower floor's top
// Smaller height differences count as level, which keeps rounding noise from producing faces.
constexpr float kStepMinHeight = 0.01f;

}  // namespace

// First reduces the pieces to one floor height per cell, then compares each cell with its four
// side neighbours and emits a box where the neighbour is lower. For example, a floor at (0, 3, 0)
// beside one at (3, 0, 0) has its edge at x = 1.5, and the box runs x 1.5 to 1.6, y -0.5 to 3, z
// -1.5 to 1.5.
std::vector<StepFace> stepFaces(const std::vector<PieceRecord>& pieces) {
  // Highest flat floor in each grid cell.
  std::map<std::pair<long, long>, float> top;
  // Rounds to the nearest cell centre, so x = 4 gives cell 1. Halves round away from zero: 1.5
  // gives cell 1 and -1.5 gives cell -1.
  auto cellOf = [](const Vec3& p) {
    return std::pair<long, long>(std::lround(p.x / kCellSize), std::lround(p.z / kCellSize));
  };
  for (const PieceRecord& r : pieces) {
    // A scaled piece no longer covers exactly one cell, so it takes no part, neither as the upper
    // nor as the lower floor.
    if (!isFlatFloorKind(r.kind) || r.scale != Vec3(1)) continue;
    const auto c = cellOf(r.position);
    auto it = top.find(c);
    // When several floors share a cell the highest one stands, whatever their order in the file.
    if (it == top.end() || r.position.y > it->second) top[c] = r.position.y;
  }
  std::vector<StepFace> out;
  const float h = kCellSize / 2;
  // The map is ordered by cell, so the faces come out in the same order however the records are
  // arranged.
  for (const auto& [cell, y] : top) {
    const float cx = static_cast<float>(cell.first) * kCellSize;
    const float cz = static_cast<float>(cell.second) * kCellSize;
    for (const auto& [dx, dz] :
         {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
      auto n = top.find({cell.first + dx, cell.second + dz});
      // A missing neighbour gives no face, so the outer rim of a course stays open. A higher
      // neighbour gives a negative difference and is skipped too; that step is emitted when the
      // loop reaches the higher cell, so a step gets one face.
      if (n == top.end() || y - n->second < kStepMinHeight) continue;
      StepFace f;
      const float lo = n->second - kStepFaceDepth;
      if (dx != 0) {
        const float edge = cx + static_cast<float>(dx) * h;
        // For dx = -1 the thickness goes towards smaller x and b is below a, hence the min and max
        // when the corners are stored.
        const float a = edge, b = edge + static_cast<float>(dx) * kStepFaceThickness;
        f.min = Vec3(std::min(a, b), lo, cz - h);
        f.max = Vec3(std::max(a, b), y, cz + h);
      } else {
        const float edge = cz + static_cast<float>(dz) * h;
        const float a = edge, b = edge + static_cast<float>(dz) * kStepFaceThickness;
        f.min = Vec3(cx - h, lo, std::min(a, b));
        f.max = Vec3(cx + h, y, std::max(a, b));
      }
      out.push_back(f);
    }
  }
  return out;
}

// Replaces the whole set of hooks at once. Single hooks may be left empty: the code below tests a
// hook before calling it.
void setPieceAccess(PieceAccess access) {
  accessSlot() = std::move(access);
}
// The reference points at the thread's slot itself, so a later setPieceAccess() on this thread
// shows through it.
const PieceAccess& pieceAccess() {
  return accessSlot();
}

// Any type other than 0 and 1 falls into the last folder. Reading and saveStageData() share this
// choice, so a saved course lands where the loader looks for it.
const char* courseFolder(int type) {
  switch (type) {
    case 0:
      return "Map/";
    case 1:
      return "NMap/";
    default:
      return "BMap/";
  }
}

// Type 1 and level 12 give "NMap/12". There is no extension here; saveStageData() adds ".bytes"
// for the file on disk.
std::string courseResourcePath(int type, int level) {
  return courseFolder(type) + std::to_string(level);
}

std::string defaultBlockTemplateName(BlockType kind) {
  return blockTemplateName(kind);
}

// Fills _blocks by type code, so entry c names the template of kind c. run() and CreatePrefab()
// index it that way, and the order must be kept.
MapTools::MapTools() {
  // Casts straight down and yields the hit point, or nothing when no collider on the given layers
  // lies below.
  _groundProbe = [](const Vec3& origin, int layerMask) -> std::optional<Vec3> {
    host::RaycastHit hit;
    if (!host::Physics::raycast(origin, Vec3(0, -1, 0), &hit, host::Physics::kInfinity, layerMask))
      return std::nullopt;
    return hit.point;
  };
  for (int c = 0; c < kBlockTypeCount; ++c)
    _blocks[static_cast<std::size_t>(c)] = defaultBlockTemplateName(static_cast<BlockType>(c));
  _bgTile1 = bgTile1TemplateNames();
  _bgTile2 = bgTile2TemplateNames();
}

// The section's callback can outlive this component, so it holds a Ref and reports null once the
// component is gone, instead of capturing a bare pointer.
void MapTools::awake() {
  host::Ref<MapTools> self(this);
  engine().automation().addDumpSection("course", [self]() -> host::Automation::Json {
    MapTools* t = self.get();
    if (!t) return nullptr;
    auto vec = [](const Vec3& v) { return host::Automation::Json::array({v.x, v.y, v.z}); };
    host::Automation::Json j;
    j["level"] = t->_level;
    j["gametype"] = t->_gametype;
    GameObject* root = t->stageParent();
    j["pieces"] = root ? root->transform().childCount() : 0;
    j["start"] = vec(t->_startPosition);
    j["hole"] = nullptr;
    if (GameObject* h = t->_hole.get()) {
      // Without a kindOf hook, or for an object that has no kind, the hole is reported under its
      // object name.
      const auto kind = pieceAccess().kindOf ? pieceAccess().kindOf(*h) : std::nullopt;
      j["hole"] = {{"kind", kind ? std::string(blockTypeName(*kind)) : h->name()},
                   {"position", vec(h->transform().position())}};
    }
    j["zone"] = {{"minY", t->_gameZonMinY},
                 {"minX", t->_minStageZoneX},
                 {"minZ", t->_minStageZoneZ},
                 {"maxX", t->_maxStageZoneX},
                 {"maxZ", t->_maxStageZoneZ}};
    j["score"] = {t->_score[0], t->_score[1], t->_score[2]};
    return j;
  });
}

// The name has to match the one registered in awake().
void MapTools::onDestroy() {
  engine().automation().removeDumpSection("course");
}

// Looks the object up on first use and again whenever the cached Ref is empty. The result can be
// null: run() then builds its pieces without a parent, and removeStage() does nothing.
GameObject* MapTools::stageParent() {
  if (!_stageParent) _stageParent = GameObject::find("StageParent");
  return _stageParent.get();
}

// ---- Loading -------------------------------------------------------------------------------

void MapTools::loadMapFile(int modeType) {
  // The mode is kept because the overload without arguments, the background lookup and
  // saveStageData() use it later.
  _gametype = modeType;
  loadStageData(_level, modeType);
}

void MapTools::loadMapFile() {
  loadStageData(_level, _gametype);
}

// Drops the report; a caller that needs the outcome or the list of built pieces uses load().
void MapTools::loadStageData(int level, int type) {
  load(level, type);
}

// The last vector is accepted but not used; the position alone reaches append().
void MapTools::loadStageData(int level, int type, const Vec3& addPosition, const Vec3&) {
  append(level, type, addPosition);
}

// The level is stored before run(), which reads it for the scores and the background. The type
// just picks the resource here and leaves _gametype unchanged.
CourseLoadReport MapTools::load(int level, int type) {
  _level = level;
  CourseLoadReport report;
  report.resource = courseResourcePath(type, level);
  run(report, engine().resources().bytes(report.resource), Mode::Load, Vec3(0));
  return report;
}

// Wraps the text in a container so that it passes the same decoding and checks as a stored course.
// Malformed UTF-8 ends here, before anything in the scene is touched.
CourseLoadReport MapTools::loadText(const std::string& resource, std::string_view text) {
  CourseLoadReport report;
  report.resource = resource;
  std::string err;
  auto bytes = coursefile::writeContainer(text, &err);
  if (!err.empty()) {
    report.error = err;
    return report;
  }
  run(report, std::move(bytes), Mode::Load, Vec3(0));
  return report;
}

// The resource name just labels the report and the log lines. Scores and background still follow
// the _level and _gametype set earlier, as they do for loadText().
CourseLoadReport MapTools::loadBytes(const std::string& resource, std::vector<std::uint8_t> bytes) {
  CourseLoadReport report;
  report.resource = resource;
  run(report, std::move(bytes), Mode::Load, Vec3(0));
  return report;
}

CourseLoadReport MapTools::append(int level, int type, const Vec3& addPosition) {
  _level = level;
  CourseLoadReport report;
  report.resource = courseResourcePath(type, level);
  run(report, engine().resources().bytes(report.resource), Mode::Append, addPosition);
  return report;
}

// Builds record by record and undoes nothing: after a failure the pieces made so far stay in the
// scene and in the report. Earlier pieces are not cleared either, so a fresh stage needs
// removeStage() first.
void MapTools::run(CourseLoadReport& report, std::optional<std::vector<std::uint8_t>> bytes,
                   Mode mode, const Vec3& addPosition) {
  // Records the error and logs it. The missing resource and the empty text below set the error
  // without a log line.
  auto fail = [&](const std::string& message) {
    report.error = message;
    host::log::warn("course " + report.resource + ": " + message);
  };
  if (!bytes) {
    report.error = "no such resource";
    return;  // a missing course ends the load quietly
  }
  const coursefile::ContainerResult container = coursefile::readContainer(*bytes);
  if (!container.ok()) return fail(container.error);
  if (container.text.empty()) {
    report.error = "empty course text";
    return;
  }
  // Set as soon as there is text to parse, so a course that fails later still counts as found.
  report.found = true;

  CourseParse parsed = coursefile::parseCourseText(container.text);
  report.course = parsed.course;
  // Relies on the parser supplying a fault whenever the header was not read. Without a header
  // nothing is built and the start position keeps its old value.
  if (!parsed.headerRead) return fail(parsed.fault->describe());

  _startPosition = parsed.course.start;
  if (_onStartPosition) _onStartPosition(_startPosition);
  if (mode == Mode::Load) {
    if (GameObject* marker = GameObject::find("StartPosition"))
      marker->transform().setPosition(_startPosition);
    // The bounds grow from 0, not from the first piece, so the origin is always inside them:
    // pieces at x 6 to 30 give a minimum of 0 and a maximum of 30.
    _gameZonMinY = _minStageZoneX = _minStageZoneZ = _maxStageZoneX = _maxStageZoneZ = 0;
  }
  // The hole belongs to the course being built; a course without one leaves it empty.
  _hole = nullptr;

  GameObject* parent = stageParent();
  host::Transform* parentTransform = parent ? &parent->transform() : nullptr;
  // Remembers the latest Tile_Hill_Collision piece, under which the Tile_Hill pieces after it are
  // placed. A hill that comes before any such piece stays under the stage parent, so the order of
  // records matters.
  host::Ref<GameObject> hillHolder;
  int hillHolderIndex = -1;
  const PieceAccess& access = pieceAccess();

  for (std::size_t i = 0; i < parsed.course.pieces.size(); ++i) {
    const PieceRecord& rec = parsed.course.pieces[i];
    const std::string& templ = _blocks[static_cast<std::size_t>(blockTypeCode(rec.kind))];
    // An unknown template ends the run at once, before the step faces, scores and map type are
    // reached.
    if (templ.empty() || !engine().resources().hasTemplate(templ))
      return fail(host::strprintf("record %zu, field %d (kind): no template for %s", i, rec.field,
                                  std::string(blockTypeName(rec.kind)).c_str()));
    const Vec3 position = mode == Mode::Append ? rec.position + addPosition : rec.position;
    if (mode == Mode::Load) {
      // The lowest height counts every kind, while the x and z bounds take in just the zone kinds.
      if (position.y < _gameZonMinY) _gameZonMinY = position.y;
      if (isZoneKind(rec.kind)) {
        if (position.x < _minStageZoneX) _minStageZoneX = position.x;
        if (position.z < _minStageZoneZ) _minStageZoneZ = position.z;
        if (position.x > _maxStageZoneX) _maxStageZoneX = position.x;
        if (position.z > _maxStageZoneZ) _maxStageZoneZ = position.z;
      }
    }
    GameObject* piece = CreatePrefab(templ, position, rec.rotation, rec.scale, parentTransform);
    if (!piece)
      return fail(host::strprintf("record %zu, field %d (kind): the template of %s built nothing",
                                  i, rec.field, std::string(blockTypeName(rec.kind)).c_str()));
    // A parentIndex of -1 means the piece has no holder among the built pieces.
    CourseLoadReport::Built built{piece, rec, -1};
    if (isHoleKind(rec.kind)) {
      _hole = piece;
      // combine() needs these after the run: it deletes _lastHoll and hands _lastPosition to the
      // next append(). A course with several holes leaves the last one here.
      if (mode == Mode::Append) {
        _lastHoll = piece;
        _lastPosition = position;
        _lastRotation = rec.rotation;
      }
    }
    // Called once the piece has its final position, rotation and scale, so the hook may read them.
    if (isMovingKind(rec.kind) && access.applyMoving) access.applyMoving(*piece, rec);
    if (rec.kind == BlockType::Tile_Hill_Collision) {
      if (mode == Mode::Append) host::log::debug("HillColl");
      hillHolder = piece;
      // The piece is pushed further down, so the current size is the index it is about to get.
      hillHolderIndex = static_cast<int>(report.pieces.size());
    } else if (rec.kind == BlockType::Tile_Hill) {
      if (mode == Mode::Append) host::log::debug("Tile_Hill");
      if (hillHolder) {
        piece->transform().setParent(&hillHolder->transform(), true);
        built.parentIndex = hillHolderIndex;
      }
    }
    report.pieces.push_back(built);
  }
  // Steps between floors at different heights are solid.
  std::vector<PieceRecord> placed = parsed.course.pieces;
  if (mode == Mode::Append)
    for (PieceRecord& r : placed) r.position += addPosition;
  for (const StepFace& f : stepFaces(placed)) {
    GameObject* o = GameObject::create("StepFace", parentTransform);
    o->setLayer(kStepFaceLayer);
    o->setTag(Def::TAG_FORCED_TURN);
    auto* c = o->addComponent<host::BoxCollider>();
    // The object itself is not moved; the collider's centre carries the whole placement. A box
    // from x 1.5 to 1.6 gets centre 1.55 and size 0.1.
    c->setCenter((f.min + f.max) * 0.5f);
    c->setSize(f.max - f.min);
  }
  // A fault behind the header is reported only now, so the readable records are already built,
  // with their step faces. Scores, map type and background keep their earlier state.
  if (parsed.fault) return fail(parsed.fault->describe());
  if (mode == Mode::Append) return;

  loadStageScore(_level);
  const int mapType = parsed.course.mapType;
  // Has to follow the building, since it hands materials to the pieces found under StageParent; it
  // also loads the background.
  setMapType(mapType);
  if (GameManager* gm = GameManager::InstanceIfExists()) gm->_MapType = mapType;
}

// Logs the first field of a course, its map type word, and builds nothing. Index 0 is valid
// because splitFields() returns at least one field.
void MapTools::readTest(int level, int type) {
  auto bytes = engine().resources().bytes(courseResourcePath(type, level));
  if (!bytes) return;
  const auto container = coursefile::readContainer(*bytes);
  if (!container.ok() || container.text.empty()) return;
  host::log::debug(std::string(coursefile::splitFields(container.text)[0]));
}

// Text that does not parse becomes the zero vector, which the caller cannot tell from a real
// (0,0,0).
Vec3 MapTools::Vector3Parsing(std::string_view parseData) {
  return coursefile::parseVector(parseData).value_or(Vec3(0));
}

// Levels count from 1 and the table from 0: level 5 reads index 4, and level 0 or below reads
// index 0. Without a table the old scores stay.
void MapTools::loadStageScore(int level) {
  XmlScore* table = XmlScore::InstanceIfExists();
  if (!table) return;
  const int index = level - 1 < 0 ? 0 : level - 1;
  _score[0] = table->leftShotCount(index);
  _score[1] = table->perfectShotCount(index);
  _score[2] = table->niceShotCount(index);
}

// Lowers the stored height itself, so calls add up: from -2 the first returns -12 and the second
// -22. settingBg() and courseExtent() see the lowered value until the next load.
float MapTools::getGameZone() {
  _gameZonMinY -= 10;
  return _gameZonMinY;
}

// Checks the code before it is used as an index, so a value outside the enum gives null instead of
// reading past _blocks.
GameObject* MapTools::CreatePrefab(BlockType kind, const Vec3& position, const Vec3& rotation,
                                   const Vec3& size, host::Transform* parent) {
  const int code = blockTypeCode(kind);
  if (!isBlockTypeCode(code)) return nullptr;
  return CreatePrefab(_blocks[static_cast<std::size_t>(code)], position, rotation, size, parent);
}

// Returns null for an empty name or when nothing was instantiated, so callers have to test the
// result.
GameObject* MapTools::CreatePrefab(std::string_view templateName, const Vec3& position,
                                   const Vec3& rotation, const Vec3& size,
                                   host::Transform* parent) {
  if (templateName.empty()) return nullptr;
  GameObject* o = engine().resources().instantiate(templateName, parent);
  if (!o) return nullptr;
  if (parent && o->transform().parent() != parent) o->transform().setParent(parent, false);
  // Position and scale are relative to the parent, so record coordinates equal world coordinates
  // only while the parent sits unmoved and unscaled at the origin.
  o->transform().setLocalPosition(position);
  o->transform().setRotation(host::eulerToQuat(rotation));
  o->transform().setLocalScale(size);
  return o;
}

// ---- Append loader and combined courses ----------------------------------------------------

void MapTools::changeHollTile() {
  // The hole goes at once, not later, so it is out of the scene before the next course is built.
  // The Ref may be empty, and then nothing happens.
  if (GameObject* h = _lastHoll.get()) host::destroyImmediate(h);
  _lastHoll = nullptr;
}

// Appends the courses of a comma-separated list such as "3,7" in order. Course 3 gets a zero
// offset; then its hole is deleted and the hole's position is handed to append() for course 7. A
// course without a hole leaves the previous position in force. The result is the first error met,
// or an empty string.
std::string MapTools::combine() {
  if (_dataLoad.empty()) return "";
  std::vector<std::string_view> parts;
  std::string_view rest = _dataLoad;
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a further comma, substr() takes the whole rest. A trailing comma yields an empty
    // last part, which is refused below as not a number.
    parts.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  _lastPosition = Vec3(0);
  _lastRotation = Vec3(0);
  std::string firstError;
  for (std::string_view part : parts) {
    // On the first round this removes a hole left by an earlier append.
    changeHollTile();
    std::string_view t = part;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    int level = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), level);
    // The number must use up the whole part, so "12a" is refused, as is a value too large for an
    // int. Unlike a missing course, a bad number stops the list; courses appended before it stay.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
      const std::string why = "\"" + std::string(part) + "\" is not a course number";
      host::log::warn("combined course: " + why);
      return firstError.empty() ? why : firstError;
    }
    // A missing or malformed course ends its own load; the next one still follows.
    const CourseLoadReport r = append(level, _gametype, _lastPosition);
    if (!r.error.empty() && firstError.empty()) firstError = r.resource + ": " + r.error;
  }
  return firstError;
}

// ---- Writer --------------------------------------------------------------------------------

void MapTools::getFilePath(const std::string& filename, std::string& path) const {
  // "Map/5.bytes" becomes Resources/Map/5.bytes under the data folder. Nothing is created here.
  path = (engine().config().dataDir / "Resources" / filename).string();
}

// The reverse of run(): reads the active objects under StageParent into records and formats them.
// On failure the result is empty and the reason goes to error, if given; on success error is
// cleared.
std::optional<std::string> MapTools::composeStageText(std::string* error) {
  auto failed = [&](std::string why) -> std::optional<std::string> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  GameObject* root = GameObject::find("StageParent");
  if (!root) return failed("no StageParent");
  const PieceAccess& access = pieceAccess();
  if (!access.kindOf) return failed("no piece access installed");

  Vec3 start(0);
  if (GameObject* marker = GameObject::find("StartPosition")) {
    const Vec3 p = marker->transform().position();
    std::optional<Vec3> hit;
    // The ray starts 10 above the marker so that it can find ground the marker is level with or
    // slightly sunk into. With the marker at y 1 and ground at 0, the start is 3; with no ground
    // it is 11.
    if (_groundProbe) hit = _groundProbe(p + Vec3(0, 10, 0), kGroundLayerMask);
    start = hit ? *hit + Vec3(0, 3, 0) : p + Vec3(0, 10, 0);
  }

  std::vector<PieceRecord> pieces;
  // The list is complete before any hook runs, so a hook cannot disturb the walk over the
  // children.
  std::vector<GameObject*> order;
  // Active objects, parent before children, in hierarchy order.
  std::function<void(GameObject&)> walk = [&](GameObject& o) {
    if (!o.activeInHierarchy() || o.isDestroyed()) return;
    order.push_back(&o);
    for (host::Transform* c : o.transform().children()) walk(c->gameObject());
  };
  walk(*root);
  for (GameObject* o : order) {
    auto kind = access.kindOf(*o);
    if (!kind) continue;
    // The hook may store a different kind on the object, so the kind is read again afterwards.
    if (*kind == BlockType::Curve_Type1 && access.typeFromMeshName) {
      access.typeFromMeshName(*o);
      kind = access.kindOf(*o);
      if (!kind) continue;
    }
    if (isWriterSkippedKind(*kind)) continue;
    PieceRecord r;
    r.kind = *kind;
    // World values, because a record has no field for a parent: a hill under its collision piece
    // is written with its full position.
    r.position = o->transform().position();
    r.rotation = o->transform().eulerAngles();
    r.scale = o->transform().lossyScale();
    if (isMovingKind(r.kind) && access.movingOf) r.moving = access.movingOf(*o);
    const auto& m = r.moving;
    // One bad value refuses the whole text instead of dropping the piece, so no incomplete course
    // gets written.
    if (!finite(r.position) || !finite(r.rotation) || !finite(r.scale) ||
        !finite(m.targetPosition) || !std::isfinite(m.speed) || !std::isfinite(m.delay) ||
        !std::isfinite(m.rotationSpeed))
      return failed("piece \"" + o->transform().path() + "\" has a value that is not finite");
    pieces.push_back(r);
  }
  if (!finite(start)) return failed("the start position is not finite");
  if (error) error->clear();
  return coursefile::formatCourseText(coursefile::writerMapWord(pieces), start, pieces);
}

// Returns an empty string on success and the reason otherwise.
std::string MapTools::writeCourseFile(const std::string& path, std::string_view text) {
  std::string err;
  const auto bytes = coursefile::writeContainer(text, &err);
  // Even an empty text yields the 4 bytes of its count, so an empty result can only mean that the
  // text was refused.
  if (bytes.empty()) return err;
  std::error_code ec;
  const std::filesystem::path p(path);
  // A bare file name has no folder to create.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  if (ec) return "cannot create " + p.parent_path().string() + ": " + ec.message();
  return host::writeFileAtomic(
      p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Composes the text first, so a stage that cannot be written leaves the existing file alone.
void MapTools::saveStageData() {
  std::string err;
  auto text = composeStageText(&err);
  if (!text) {
    host::log::warn("course writer: " + err);
    return;
  }
  // With an empty data folder the path would become relative to the working directory.
  if (engine().config().dataDir.empty()) {
    host::log::warn("course writer: no data folder to write into");
    return;
  }
  std::string path;
  getFilePath(courseFolder(_gametype) + std::to_string(_level) + ".bytes", path);
  if (std::string e = writeCourseFile(path, *text); !e.empty())
    host::log::warn("course writer: " + path + ": " + e);
}

// ---- Building and map types ----------------------------------------------------------------

void MapTools::removeStage() {
  GameObject* root = stageParent();
  if (!root) return;
  // Works on a copy, because destroying a child changes the parent's own list during the loop. The
  // step faces are children too and go with the pieces.
  const std::vector<host::Transform*> children = root->transform().children();
  for (host::Transform* c : children) host::destroyImmediate(&c->gameObject());
}

// Picks material and textures for types 0 to 2. Another type leaves the look as it is but still
// loads the background.
void MapTools::setMapType(int type) {
  host::TexturePtr plane, rounding;
  bool known = true;
  host::MaterialPtr mat;
  switch (type) {
    case 0:
      plane = _textureBPlanBg;
      rounding = _textureBRoundingBg;
      break;
    case 1:
      mat = iceMaterial;
      plane = _texturePlanBg;
      rounding = _textureRoundingBg;
      break;
    case 2:
      mat = dustMaterial;
      plane = _textureCPlanBg;
      rounding = _textureCRoundingBg;
      break;
    default:
      known = false;
  }
  if (known) {
    // Type 0 has no material of its own, so the pieces keep the one they already have.
    if (type != 0)
      if (GameObject* root = stageParent())
        for (MapTypeManager* m : root->getComponentsInChildren<MapTypeManager>(false))
          m->setMapMaterial(mat);
    auto setMainTexture = [](GameObject* o, const host::TexturePtr& tex) {
      if (!o) return;
      auto* r = o->getComponent<host::MeshRenderer>();
      if (!r || r->sharedMaterials().empty()) return;
      if (host::MaterialPtr m = r->material(0)) m->texture = tex;
    };
    setMainTexture(_planBg.get(), plane);
    setMainTexture(_roundingBg.get(), rounding);
  }
  loadBg(_gametype, _level);
}

// Splits the types as courseFolder() does, with anything but 0 and 1 in the last folder. loadBg()
// reads this name and generaterBG() writes it with ".bytes" added.
std::string backgroundResourcePath(int type, int level) {
  const char* folder = type == 0   ? "BGData/Stage/"
                       : type == 1 ? "BGData/Multi/"
                                   : "BGData/Holeinone/";
  return folder + std::to_string(level);
}

// Tiling uses x and y; z is ignored, and composeBgText() fills it with 0. An object without a
// renderer or material is still moved and scaled.
void MapTools::applyBackground(GameObject& o, const Vec3& position, const Vec3& scale,
                               const Vec3& tiling) {
  o.transform().setPosition(position);
  o.transform().setLocalScale(scale);
  if (auto* r = o.getComponent<host::MeshRenderer>(); r && !r->sharedMaterials().empty())
    if (host::MaterialPtr m = r->material(0)) m->textureScale = host::Vec2(tiling.x, tiling.y);
}

void MapTools::loadBg(int type, int level) {
  _level = level;
  // An installed loader replaces everything below, including the lookup of the scene objects.
  if (_backgroundLoader) {
    _backgroundLoader(*this, type, level);
    return;
  }
  const std::string resource = backgroundResourcePath(type, level);
  auto bytes = engine().resources().bytes(resource);
  if (!bytes) return;
  const auto container = coursefile::readContainer(*bytes);
  if (!container.ok()) {
    host::log::warn("background " + resource + ": " + container.error);
    return;
  }
  if (container.text.empty()) return;
  GameObject* terrain = GameObject::find("testterrain");
  GameObject* plane = GameObject::find("Plane");
  // Both objects are needed; with one missing, neither is changed.
  if (!terrain || !plane) return;
  std::string err;
  const auto record = parseBgRecord(container.text, &err);
  if (!record) {
    host::log::warn("background " + resource + ": " + err);
    return;  // nothing is applied from a malformed record
  }
  applyBackground(*terrain, record->terrainPosition, record->terrainScale, record->terrainTiling);
  applyBackground(*plane, record->planePosition, record->planeScale, record->planeTiling);
}

CourseExtent MapTools::courseExtent() const {
  // The order is lowest height, then the x pair, then the z pair.
  return {_gameZonMinY, _minStageZoneX, _maxStageZoneX, _minStageZoneZ, _maxStageZoneZ};
}

// Fits the two background objects to the bounds in memory instead of reading a stored record.
// False means one of them is missing and nothing was moved.
bool MapTools::placeBackground() {
  GameObject* terrain = GameObject::find("testterrain");
  GameObject* plane = GameObject::find("Plane");
  if (!terrain || !plane) return false;
  const BgRecord r = fitBackground(courseExtent());
  applyBackground(*terrain, r.terrainPosition, r.terrainScale, r.terrainTiling);
  applyBackground(*plane, r.planePosition, r.planeScale, r.planeTiling);
  return true;
}

// Collects what applyBackground() sets, in the form parseBgRecord() reads. Both objects need a
// renderer with a material, since the tiling comes from there.
std::optional<std::string> MapTools::composeBgText(std::string* error) {
  auto failed = [&](std::string why) -> std::optional<std::string> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  GameObject* terrain = GameObject::find("testterrain");
  if (!terrain) return failed("testterrain =  None");
  GameObject* plane = GameObject::find("Plane");
  if (!plane) return failed("Plane =  None");
  // The main texture's tiling of the object's first material, as (x, y, 0).
  auto tiling = [](const GameObject& o) -> std::optional<Vec3> {
    auto* r = o.getComponent<host::MeshRenderer>();
    if (!r || !r->sharedMaterial()) return std::nullopt;
    const host::Vec2 t = r->sharedMaterial()->textureScale;
    return Vec3(t.x, t.y, 0);
  };
  const auto terrainTiling = tiling(*terrain);
  if (!terrainTiling) return failed("testterrain has no material");
  const auto planeTiling = tiling(*plane);
  if (!planeTiling) return failed("Plane has no material");
  const BgRecord r{
      terrain->transform().position(), terrain->transform().localScale(), *terrainTiling,
      plane->transform().position(),   plane->transform().localScale(),   *planeTiling};
  for (const Vec3& v : {r.terrainPosition, r.terrainScale, r.terrainTiling, r.planePosition,
                        r.planeScale, r.planeTiling})
    if (!finite(v)) return failed("a background value is not finite");
  if (error) error->clear();
  return formatBgRecord(r);
}

// Writes the background under the current _gametype and _level, the pair setMapType() passes to
// loadBg().
void MapTools::generaterBG() {
  std::string err;
  const auto text = composeBgText(&err);
  if (!text) {
    host::log::debug(err);
    return;
  }
  if (engine().config().dataDir.empty()) {
    host::log::warn("background writer: no data folder to write into");
    return;
  }
  std::string path;
  getFilePath(backgroundResourcePath(_gametype, _level) + ".bytes", path);
  if (std::string e = writeCourseFile(path, *text); !e.empty())
    host::log::warn("background writer: " + path + ": " + e);
}

// Lays a tile background around the zone bounds. It removes no earlier tiles and widens the stored
// maximum bounds by 15 on each call, so a repeated call adds a second, larger set.
void MapTools::settingBg() {
  host::Resources& res = engine().resources();
  // The first template stands for the whole set: if it is known, the tiles are taken as
  // registered.
  if (!res.hasTemplate(bgTile1TemplateNames()[0])) registerBackgroundTiles(res);
  if (!_bgParent) _bgParent = GameObject::find("BGParent");
  if (!_bgParent) _bgParent = GameObject::create("BGParent");
  GameObject* parent = _bgParent.get();
  host::Transform* pt = &parent->transform();
  // Picks and turns draw from the engine's shared generator, so changing the order or number of
  // tiles changes the layout a given seed produces.
  host::Random& rng = engine().random();

  const float h = _gameZonMinY, minX = _minStageZoneX, minZ = _minStageZoneZ;
  _maxStageZoneX += 15;
  _maxStageZoneZ += 15;
  const float maxX = _maxStageZoneX, maxZ = _maxStageZoneZ;
  // Adding the absolute values gives the width because a load leaves the minimum at or below 0 and
  // the maximum at or above it. The cast cuts off a partial cell: a width of 50 gives 3.
  const int nx = static_cast<int>((std::abs(minX) + std::abs(maxX)) / 15);
  const int nz = static_cast<int>((std::abs(minZ) + std::abs(maxZ)) / 15);
  // Eight spare cells surround the course once the parent is shifted at the end. With minX 0 and
  // maxX 45, nx is 3, the last of 11 columns stands at 150, and the shift is (45 - 150) / 2 =
  // -52.5.
  const int NX = nx + 8, NZ = nz + 8;

  // The upper limit is exclusive, so the turn is 0, 90, 180 or 270 degrees.
  auto turned = [&] { return Vec3(-90, 0, 90.0f * static_cast<float>(rng.range(0, 4))); };
  auto pick = [&](const std::array<std::string, kBgTileTemplateCount>& set) -> const std::string& {
    return set[static_cast<std::size_t>(rng.range(0, kBgTileTemplateCount))];
  };
  auto place = [&](const std::string& templ, const Vec3& position, bool isStatic) {
    GameObject* o = CreatePrefab(templ, position, turned(), Vec3(1), pt);
    if (o && isStatic) markStatic(*o);
  };
  const auto fi = [](int v) { return static_cast<float>(v); };

  // Inner ground.
  for (int a = 0; a < NX; ++a)
    for (int b = 0; b < NZ; ++b)
      place(_bgTile1[0], Vec3(minX + 15 * fi(a), h, minZ + 15 * fi(b)), true);

  // Border tiles.
  const float x0 = minX - 52.5f, z0 = minZ - 22.5f;
  // Large tiles are 30 wide. With minZ 0 the first row is centred at -22.5 and ends at -7.5,
  // exactly where the inner tiles begin; the second row lies 30 further out.
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i <= nx + 5; ++i)
      place(pick(_bgTile2), Vec3(x0 + 30 * fi(i), h, z0 - 30 * fi(k)), true);
  // At the far side k = 0 is the outer row. With minZ 0 and NZ 11 the rows are centred at 202.5
  // and 172.5, and the inner one starts at 157.5, where the ground ends.
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i <= nx + 5; ++i)
      place(pick(_bgTile2), Vec3(x0 + 30 * fi(i), h, z0 + 15 * fi(NZ) + 60 - 30 * fi(k)), true);

  // A 15-wide strip is left at the end of a column when NZ is odd: two small tiles side by side.
  auto filler = [&](int c, float x, float z, bool isStatic) {
    GameObject* holder = GameObject::create("BgHorizontalBlock" + std::to_string(c));
    holder->transform().setPosition(Vec3(0, h, 0));
    CreatePrefab(pick(_bgTile1), Vec3(-7.5f, h, 0), Vec3(-90, 0, 0), Vec3(1), &holder->transform());
    CreatePrefab(pick(_bgTile1), Vec3(7.5f, h, 0), Vec3(-90, 0, 0), Vec3(1), &holder->transform());
    holder->transform().setParent(pt, false);
    // 22.5 is half a large tile plus half a small one, which puts the filler directly behind the
    // last large tile.
    holder->transform().setLocalPosition(Vec3(x, h, z + 22.5f));
    if (isStatic) markStatic(*holder);
  };
  if (NZ > 1) {
    // A large tile spans two ground cells: NZ 11 gives 5 rows covering 150 of the 165, and the
    // filler takes the remaining 15.
    const int rows = NZ / 2;
    for (int side = 0; side < 2; ++side) {
      const bool left = side == 0;
      for (int c = 0; c < 2; ++c) {
        // With minX 0 and NX 11 the columns stand at -52.5 and -22.5 on the left and at 172.5 and
        // 202.5 on the right, flush with ground running from -7.5 to 157.5.
        const float x = left ? x0 + 30 * fi(c) : x0 + 15 * fi(NX) + 60 + 30 * fi(c);
        for (int j = 0; j < rows; ++j) {
          const float z = z0 + 30 + 30 * fi(j);
          place(pick(_bgTile2), Vec3(x, h, z), left);
          if (NZ % 2 == 1 && j == rows - 1) filler(c, x, z, left);
        }
      }
    }
  }

  // Centre the background on the course.
  parent->transform().setPosition(
      Vec3((maxX - (minX + 15 * fi(nx + 7))) / 2, 0, (maxZ - (minZ + 15 * fi(nz + 7))) / 2));
  if (GameObject* ocean = _bg_Ocean.get())
    ocean->transform().setPosition(Vec3(0, _gameZonMinY - 10, 0));
}

// Fills the two tables, indexed by type code, that SetMeshBlockType() matches against, so it has
// to run first.
void MapTools::meshNames() {
  const PieceAccess& access = pieceAccess();
  for (int c = 0; c < kBlockTypeCount; ++c) {
    const auto i = static_cast<std::size_t>(c);
    // Cleared before the template check, so a kind without a template keeps an empty name, which
    // the matching skips.
    _stTileMeshNames[i].clear();
    _TypeNames[i] = static_cast<BlockType>(c);
    if (_blocks[i].empty() || !engine().resources().hasTemplate(_blocks[i])) continue;
    // Templates are built by code, so look at a throw-away copy.
    GameObject* probe = engine().resources().instantiate(_blocks[i]);
    if (!probe) continue;
    // The kind found on the copy replaces the one assumed from the index.
    if (access.kindOf)
      if (auto k = access.kindOf(*probe)) _TypeNames[i] = *k;
    auto* filter = probe->getComponent<host::MeshFilter>();
    // A mesh on the copy's own object gives the name. Four codes fall back to their kind name when
    // there is none; the others stay empty.
    if (filter && filter->mesh())
      _stTileMeshNames[i] = filter->mesh()->name;
    else if (c == 9 || c == 11 || c == 12 || c == 13)
      _stTileMeshNames[i] = std::string(blockTypeName(static_cast<BlockType>(c)));
    host::destroyImmediate(probe);
  }
}

// Sets the kind of active pieces under StageParent from their mesh name. Objects that have no kind
// yet are passed over, though their children are still visited.
void MapTools::SetMeshBlockType() {
  const PieceAccess& access = pieceAccess();
  GameObject* root = GameObject::find("StageParent");
  if (!root || !access.kindOf || !access.setKind) return;
  std::vector<GameObject*> pieces;
  std::function<void(GameObject&)> walk = [&](GameObject& o) {
    if (!o.activeInHierarchy()) return;
    if (access.kindOf(o)) pieces.push_back(&o);
    for (host::Transform* c : o.transform().children()) walk(c->gameObject());
  };
  walk(*root);
  for (GameObject* o : pieces) {
    auto* filter = o->getComponent<host::MeshFilter>();
    if (!filter || !filter->mesh()) continue;
    // The loop does not stop at a match, so when two kinds share a mesh name the one with the
    // higher code stands.
    for (int c = 0; c < kBlockTypeCount; ++c)
      if (!_stTileMeshNames[static_cast<std::size_t>(c)].empty() &&
          _stTileMeshNames[static_cast<std::size_t>(c)] == filter->mesh()->name)
        access.setKind(*o, _TypeNames[static_cast<std::size_t>(c)]);
  }
}

}  // namespace skyputt
