// MapTools: loads a course file into the scene under the stage parent, remembers the hole, the
// start and the course's extent, looks up its putting limits and applies its map type; also the
// course editor's writer, the append loader and the combined-course tool.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "course/bg_record.h"
#include "course/bg_tiles.h"
#include "course/block_type.h"
#include "course/course_format.h"
#include "host/object.h"
#include "host/render/components.h"

namespace skyputt {

// What MapTools needs of the piece component (`Block`): its kind and its motion settings. The
// piece kit installs its access when it registers its templates (per thread); until then none.
struct PieceAccess {
  // The piece component's kind, or nothing when the object carries no piece component.
  std::function<std::optional<BlockType>(const host::GameObject&)> kindOf;
  std::function<void(host::GameObject&, BlockType)> setKind;
  // Stores the settings the record's kind carries (and only those) on the piece component.
  std::function<void(host::GameObject&, const coursefile::PieceRecord&)> applyMoving;
  std::function<coursefile::MovingSettings(const host::GameObject&)> movingOf;
  // Gives an untyped piece its kind from its mesh name (the writer's step for Curve_Type1).
  std::function<void(host::GameObject&)> typeFromMeshName;
};
void setPieceAccess(PieceAccess access);
const PieceAccess& pieceAccess();

// Resource path of course `level` of family `type`: 0 "Map/", 1 "NMap/", any other "BMap/".
std::string courseResourcePath(int type, int level);
// Prefix only ("Map/", "NMap/", "BMap/").
const char* courseFolder(int type);

// Resource path of the background record of course `level` of family `type`.
std::string backgroundResourcePath(int type, int level);

// Template name under which a kind's piece is registered with the host resources.
std::string defaultBlockTemplateName(BlockType kind);

// Outcome of one load, for tools and logs; the game itself looks only at the scene.
struct CourseLoadReport {
  std::string resource;
  bool found = false;  // the resource existed and its text was not empty
  std::string error;   // "" when the whole course was read and built
  struct Built {
    host::GameObject* object = nullptr;
    coursefile::PieceRecord record;  // as read (position before any append offset)
    int parentIndex = -1;            // index into `pieces` of the hill holder, or -1
  };
  std::vector<Built> pieces;
  coursefile::CourseText course;  // header and records read before any fault
};

// The solid faces between neighbouring flat floors at different heights: for each side of a
// floor whose neighbour cell holds a lower floor, a thin box standing on the lower floor's side
// of the edge, from below the lower floor up to the higher floor's top. A ball on the lower
// floor meets it as a wall; the higher floor's edge stays open.
struct StepFace {
  host::Vec3 min{0}, max{0};
};
std::vector<StepFace> stepFaces(const std::vector<coursefile::PieceRecord>& pieces);

class MapTools : public host::Component {
 public:
  MapTools();

  // ---- Loader state ----
  int _level = 0;
  int _gametype = 0;
  // Template name of each kind by code; an empty name means no template.
  std::array<std::string, kBlockTypeCount> _blocks;
  host::Ref<host::GameObject> _stageParent;  // found by the name "StageParent" when empty
  host::Ref<host::GameObject> _hole;
  float _gameZonMinY = 0;
  float _minStageZoneX = 0, _minStageZoneZ = 0;
  float _maxStageZoneX = 0, _maxStageZoneZ = 0;
  std::array<int, 3> _score{0, 0, 0};  // leftShotCount, perfectShotCount, niceShotCount
  host::Ref<host::GameObject> _lastHoll;
  host::Vec3 _lastPosition{0};
  host::Vec3 _lastRotation{0};
  std::string _dataLoad;

  // The ball's start as read from the last course; the controller takes it from here.
  host::Vec3 _startPosition{0};
  // Called with the start position when a course sets it (the controller's start position).
  std::function<void(const host::Vec3&)> _onStartPosition;

  // ---- Map types ----
  host::MaterialPtr iceMaterial;
  host::MaterialPtr dustMaterial;
  host::Ref<host::GameObject> _planBg;
  host::Ref<host::GameObject> _roundingBg;
  host::TexturePtr _textureBPlanBg, _textureBRoundingBg;
  host::TexturePtr _texturePlanBg, _textureRoundingBg;
  host::TexturePtr _textureCPlanBg, _textureCRoundingBg;
  std::array<std::string, kBlockTypeCount> _stTileMeshNames;
  std::array<BlockType, kBlockTypeCount> _TypeNames{};

  // ---- Background layout (editor aids) ----
  // Template names; element 0 of _bgTile1 is the 15 x 15 ground tile, all six serve as
  // decorations; _bgTile2 are 30 x 30 border tiles.
  std::array<std::string, kBgTileTemplateCount> _bgTile1;
  std::array<std::string, kBgTileTemplateCount> _bgTile2;
  host::Ref<host::GameObject> _bgParent;  // found by the name "BGParent", made when missing
  host::Ref<host::GameObject> _bg_Ocean;  // a water plane under everything; optional

  // When set, loadBg calls this instead of reading the background record itself.
  std::function<void(MapTools&, int type, int level)> _backgroundLoader;
  // The writer's ground ray: straight down from `origin` against the course floor layers
  // (mask 51200); the hit point or nothing. A physics ray by default; empty: never hits.
  std::function<std::optional<host::Vec3>(const host::Vec3& origin, int layerMask)> _groundProbe;

  // ---- Operations ----
  void loadMapFile(int modeType);
  void loadMapFile();
  void loadStageData(int level, int type);
  void loadStageData(int level, int type, const host::Vec3& addPosition,
                     const host::Vec3& addRotation);
  void readTest(int level, int type);
  static host::Vec3 Vector3Parsing(std::string_view parseData);
  void loadStageScore(int level);
  float getGameZone();
  host::GameObject* CreatePrefab(BlockType kind, const host::Vec3& position,
                                 const host::Vec3& rotation, const host::Vec3& size,
                                 host::Transform* parent);
  host::GameObject* CreatePrefab(std::string_view templateName, const host::Vec3& position,
                                 const host::Vec3& rotation, const host::Vec3& size,
                                 host::Transform* parent);
  void saveStageData();
  void generateMapfile() { saveStageData(); }
  void getFilePath(const std::string& filename, std::string& path) const;
  void loadCombinedMapfile() { combine(); }
  // The combined-course tool with its outcome: "" when every listed course was laid, else what
  // stopped it (a part that is not a number, a missing or malformed course).
  std::string combine();
  void changeHollTile();

  void clearAllObtacles() { removeStage(); }
  void removeStage();
  void setMapType(int type);
  void loadBg(int type, int level);
  // Writes the background record of the current course (_gametype, _level) from "testterrain"
  // and "Plane" as they stand.
  void generaterBG();
  // Lays out background tiles under the background holder around the loaded course.
  void settingBg();
  void saveBG() {}
  void meshNames();
  void SetMeshBlockType();

  // ---- For tools and tests ----
  // The loader and the append loader with their outcome. The game operations above call these.
  CourseLoadReport load(int level, int type);
  CourseLoadReport loadText(const std::string& resource, std::string_view text);
  CourseLoadReport loadBytes(const std::string& resource, std::vector<std::uint8_t> bytes);
  CourseLoadReport append(int level, int type, const host::Vec3& addPosition);
  // The writer's course text for the pieces now under the stage parent; nothing when a value
  // cannot be written (not finite), with the reason in `error`.
  std::optional<std::string> composeStageText(std::string* error = nullptr);
  // Writes the course text at `path` in the container layout; "" on success, else the reason.
  static std::string writeCourseFile(const std::string& path, std::string_view text);
  host::GameObject* stageParent();
  // The background record text for "testterrain" and "Plane" as they stand; nothing when one
  // is missing (error: "testterrain =  None" or "Plane =  None") or a value cannot be written.
  std::optional<std::string> composeBgText(std::string* error = nullptr);
  // The extent of the loaded course as the zone fields hold it.
  CourseExtent courseExtent() const;
  // Places "testterrain" and "Plane" as fitBackground gives them for the loaded course's
  // extent; false when either is missing.
  bool placeBackground();
  // Sets an object's world position, local scale and its first material's texture tiling.
  static void applyBackground(host::GameObject& object, const host::Vec3& position,
                              const host::Vec3& scale, const host::Vec3& tiling);

  // Shows the loaded course under "course" in the automation dump while this component lives.
  void awake() override;
  void onDestroy() override;

 private:
  enum class Mode { Load, Append };
  void run(CourseLoadReport& report, std::optional<std::vector<std::uint8_t>> bytes, Mode mode,
           const host::Vec3& addPosition);
};

}  // namespace skyputt
