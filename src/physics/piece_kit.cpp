#include "physics/piece_kit.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "core/def.h"
#include "course/map_tools.h"
#include "course/map_type_manager.h"
#include "host/log.h"
#include "host/physics/physics.h"
#include "host/render/components.h"
#include "physics/alpha_block.h"
#include "physics/block.h"
#include "physics/block_access.h"
#include "physics/effects.h"
#include "physics/hole_control.h"
#include "physics/mesh_builder.h"

namespace skyputt {

using geom::MeshBuilder;
using geom::Ring;
using geom::RingShape;
using host::GameObject;
using host::MeshPtr;
using host::Transform;
using host::Vec3;
using namespace PieceSize;

namespace {

constexpr int kSegments = 32;
constexpr float kPi = 3.14159265358979f;

// ---- shared meshes and materials ---------------------------------------------------------------

// Piece meshes are built once per engine and shared by every copy (and by their colliders).
class PieceMeshes : public host::EngineModule {
 public:
  explicit PieceMeshes(host::Engine&) {}
  MeshPtr get(const std::string& key, const std::function<MeshPtr()>& make) {
    auto it = meshes_.find(key);
    if (it != meshes_.end()) return it->second;
    MeshPtr m = make();
    meshes_[key] = m;
    return m;
  }

 private:
  std::map<std::string, MeshPtr> meshes_;
};

MeshPtr cached(const std::string& key, const std::function<MeshPtr()>& make) {
  return host::Engine::current().module<PieceMeshes>().get(key, make);
}

host::MaterialPtr material(const std::string& name, host::Color color,
                           host::BlendMode blend = host::BlendMode::Opaque) {
  auto& reg = host::MaterialRegistry::current();
  if (auto m = reg.find(name)) return m;
  auto m = host::Material::create(name, color);
  m->blendMode = blend;
  reg.add(m);
  return m;
}

host::MaterialPtr floorMat() {
  return material("Course/Floor", {0.36f, 0.68f, 0.32f, 1});
}
host::MaterialPtr wallMat() {
  return material("Course/Wall", {0.86f, 0.8f, 0.68f, 1});
}
host::MaterialPtr blockMat() {
  return material("Course/Block", {0.72f, 0.52f, 0.32f, 1});
}
host::MaterialPtr woodMat() {
  return material("Course/Wood", {0.58f, 0.4f, 0.22f, 1});
}
host::MaterialPtr movingMat() {
  return material("Course/Moving", {0.5f, 0.6f, 0.9f, 1});
}

// ---- geometry -----------------------------------------------------------------------------------

// Height of the rim of a hole kind's cup.
float rimHeight(BlockType k) {
  const int c = blockTypeCode(k);
  if (c >= 3 && c <= 5) return -kHoleStep * static_cast<float>(c - 2);  // Hole_Down1..3
  if (c >= 6 && c <= 8) return kHoleStep * static_cast<float>(c - 5);   // Hole_Up1..3
  return 0;
}

// The rings of a hole kind's floor from the opening `inner` outwards (funnel or mound around a
// flat rim area), ending at the footprint's square plus `apron`.
std::vector<Ring> holeFloorRings(BlockType k, float inner, float apron) {
  const float y = rimHeight(k);
  std::vector<Ring> r{{inner, y, RingShape::Circle}};
  if (y != 0) {
    r.push_back({0.9f, y, RingShape::Circle});
    r.push_back({1.4f, 0, RingShape::Circle});
  }
  r.push_back({kHalf, 0, RingShape::Square});
  if (apron > 0) r.push_back({kHalf + apron, 0, RingShape::Square});
  return r;
}

// The pond outline of a Tile_W* kind.
std::optional<Ring> pondOf(BlockType k) {
  switch (k) {
    case BlockType::Tile_WCircle1:
      return Ring{0.6f, 0, RingShape::Circle};
    case BlockType::Tile_WCircle2:
      return Ring{1.0f, 0, RingShape::Circle};
    case BlockType::Tile_WDiamond1:
      return Ring{0.8f, 0, RingShape::Diamond};
    case BlockType::Tile_WDiamond2:
      return Ring{1.2f, 0, RingShape::Diamond};
    case BlockType::Tile_WQuad1:
      return Ring{0.6f, 0, RingShape::Square};
    case BlockType::Tile_WQuad2:
      return Ring{1.0f, 0, RingShape::Square};
    default:
      return std::nullopt;
  }
}

float clampHalf(float v) {
  return std::fmax(-kHalf, std::fmin(kHalf, v));
}

float bump(float x, float z, float cx, float cz, float r, float h) {
  const float d = std::sqrt((x - cx) * (x - cx) + (z - cz) * (z - cz));
  return d >= r ? 0 : h * 0.5f * (1 + std::cos(kPi * d / r));
}

// Height of the embossed, valley and hill floors at (x, z).
float surfaceHeight(BlockType k, float x, float z) {
  x = clampHalf(x);
  z = clampHalf(z);
  switch (k) {
    case BlockType::Ob_Valley:
      return -0.3f * (1 - std::fabs(x) / kHalf);
    case BlockType::Tile_Emboss1:
      return bump(x, z, 0, 0, 1.0f, 0.2f);
    case BlockType::Tile_Emboss2: {
      const float rx = std::fmin(std::fabs(x - 0.75f), std::fabs(x + 0.75f));
      return rx >= 0.4f ? 0
                        : 0.15f * 0.5f * (1 + std::cos(kPi * rx / 0.4f)) *
                              (std::fabs(z) > 1.2f ? (kHalf - std::fabs(z)) / 0.3f : 1.0f);
    }
    case BlockType::Tile_Emboss3: {
      float h = 0;
      for (float cx : {-0.75f, 0.75f})
        for (float cz : {-0.75f, 0.75f}) h += bump(x, z, cx, cz, 0.5f, 0.12f);
      return h;
    }
    case BlockType::Tile_Hill: {
      const float t = (z + kHalf) / kCell;
      return 1.0f * t * t * (3 - 2 * t);
    }
    default:
      return 0;
  }
}

// The walkable top surface of a floor kind (tagged "TILE"), reaching `apron` past its footprint.
// Holes and ponds are left open.
MeshPtr floorSurface(BlockType k, float apron) {
  MeshBuilder b(std::string(blockTypeName(k)) + (apron > 0 ? "/collider" : "/drawn"));
  const float e = kHalf + apron;
  if (auto pond = pondOf(k)) {
    b.rings({*pond, {kHalf, 0, RingShape::Square}, {e, 0, RingShape::Square}}, kSegments);
  } else if (k == BlockType::Tile_Hole) {
    b.rings(
        {{0.6f, 0, RingShape::Square}, {kHalf, 0, RingShape::Square}, {e, 0, RingShape::Square}},
        4 * 4);
  } else if (k == BlockType::Ob_Valley) {
    b.heightGrid(-e, e, -e, e, 12, 1, [k](float x, float z) { return surfaceHeight(k, x, z); });
  } else if (k == BlockType::Tile_Emboss1 || k == BlockType::Tile_Emboss2 ||
             k == BlockType::Tile_Emboss3) {
    b.heightGrid(-e, e, -e, e, 24, 24, [k](float x, float z) { return surfaceHeight(k, x, z); });
  } else {
    b.heightGrid(-e, e, -e, e, 1, 1, [](float, float) { return 0.0f; });
  }
  return b.build();
}

// Sides and bottom of a floor slab under the footprint, for drawing.
void addSkirt(MeshBuilder& b, float top = 0) {
  const float h = kHalf, y0 = top, y1 = -0.5f;
  b.quad({-h, y1, -h}, {h, y1, -h}, {h, y0, -h}, {-h, y0, -h}, {0, 0, -1});
  b.quad({-h, y1, h}, {h, y1, h}, {h, y0, h}, {-h, y0, h}, {0, 0, 1});
  b.quad({-h, y1, -h}, {-h, y1, h}, {-h, y0, h}, {-h, y0, -h}, {-1, 0, 0});
  b.quad({h, y1, -h}, {h, y1, h}, {h, y0, h}, {h, y0, -h}, {1, 0, 0});
  b.quad({-h, y1, -h}, {h, y1, -h}, {h, y1, h}, {-h, y1, h}, {0, -1, 0});
}

// Appends the triangles of one mesh to a builder (for drawing a surface with its slab).
void append(MeshBuilder& b, const host::Mesh& m) {
  for (const auto& sub : m.submeshes)
    for (std::size_t i = 0; i + 2 < sub.size(); i += 3) {
      const Vec3 a = m.vertices[sub[i]], c1 = m.vertices[sub[i + 1]], c2 = m.vertices[sub[i + 2]];
      b.tri(a, c1, c2, glm::cross(c1 - a, c2 - a));
    }
}

// The hole kind's floor around the cup (open at the cup's radius), with the cup's wall and
// bottom, as one mesh: `apron` past the footprint.
MeshPtr holeFloorMesh(BlockType k, float apron, const std::string& name) {
  MeshBuilder b(name);
  const float y = rimHeight(k);
  b.rings(holeFloorRings(k, kCupRadius, apron), kSegments);
  b.ringWall({kCupRadius, 0, RingShape::Circle}, y - kCupDepth, y, kSegments, true);
  b.disc(kCupRadius, y - kCupDepth, kSegments, true);
  return b.build();
}

// Size ring `part`: from opening `part` out to the next (the last one out to the cup's edge).
MeshPtr sizePartMesh(BlockType k, int part) {
  MeshBuilder b(std::string(blockTypeName(k)) + "/size" + std::to_string(part));
  const float y = rimHeight(k);
  const float outer = part == 2 ? kCupRadius : kHoleRadius[part + 1];
  b.rings({{kHoleRadius[part], y, RingShape::Circle}, {outer, y, RingShape::Circle}}, kSegments);
  return b.build();
}

// A deck following a quarter arc, for the turning bridges.
void arcDeck(MeshBuilder& b, const Vec3& centre, float r0, float r1, float a0, float a1, float top,
             float thickness) {
  const auto in = geom::arc(centre, r0, a0, a1, 12), out = geom::arc(centre, r1, a0, a1, 12);
  const Vec3 up(0, top, 0), down(0, top - thickness, 0);
  for (std::size_t i = 0; i + 1 < in.size(); ++i) {
    b.quad(in[i] + up, in[i + 1] + up, out[i + 1] + up, out[i] + up, {0, 1, 0});
    b.quad(in[i] + down, in[i + 1] + down, out[i + 1] + down, out[i] + down, {0, -1, 0});
    b.quad(in[i] + down, in[i + 1] + down, in[i + 1] + up, in[i] + up, centre - in[i]);
    b.quad(out[i] + down, out[i + 1] + down, out[i + 1] + up, out[i] + up, out[i] - centre);
  }
  for (std::size_t i : {std::size_t{0}, in.size() - 1}) {
    const Vec3 along = i == 0 ? in[0] - in[1] : in[i] - in[i - 1];
    b.quad(in[i] + down, out[i] + down, out[i] + up, in[i] + up, along);
  }
}

// ---- object helpers ---------------------------------------------------------------------------

GameObject* child(GameObject* parent, const std::string& name, int layer, const char* tag) {
  GameObject* o = GameObject::create(name, &parent->transform());
  o->setLayer(layer);
  if (tag) o->setTag(tag);
  return o;
}

void draw(GameObject* o, const MeshPtr& mesh, const host::MaterialPtr& mat) {
  o->addComponent<host::MeshFilter>(mesh);
  o->addComponent<host::MeshRenderer>(mat);
}

host::MeshCollider* meshCollider(GameObject* o, const MeshPtr& mesh, bool convex = false) {
  auto* c = o->addComponent<host::MeshCollider>();
  c->setSharedMesh(mesh);
  c->setConvex(convex);
  return c;
}

host::BoxCollider* boxCollider(GameObject* o, const Vec3& mn, const Vec3& mx,
                               bool trigger = false) {
  auto* c = o->addComponent<host::BoxCollider>();
  c->setSize(mx - mn);
  c->setCenter((mn + mx) * 0.5f);
  c->setTrigger(trigger);
  return c;
}

MeshPtr boxMesh(const std::string& name, const std::vector<std::pair<Vec3, Vec3>>& boxes) {
  MeshBuilder b(name);
  for (auto& [mn, mx] : boxes) b.box(mn, mx);
  return b.build();
}

struct PieceStyle {
  const char* tag = nullptr;
  int layer = Layers::kDefault;
  bool mapType = true;    // look follows the map type
  bool fadeable = false;  // carries AlphaBlock
};

// The piece's root: its kind, tag, layer and the components every piece of the style carries.
GameObject* root(BlockType k, Transform* parent, const PieceStyle& s) {
  GameObject* o = GameObject::create(std::string(blockTypeName(k)), parent);
  o->setLayer(s.layer);
  if (s.tag) o->setTag(s.tag);
  o->addComponent<Block>()->_type = k;
  if (s.mapType) o->addComponent<MapTypeManager>();
  if (s.fadeable) o->addComponent<AlphaBlock>();
  return o;
}

// A moving part under the piece: kinematic, so that what rides or meets it is carried along.
GameObject* movingPart(GameObject* piece, int layer, const char* tag) {
  GameObject* p = child(piece, "MovingPart", layer, tag);
  p->addComponent<host::Rigidbody>()->setKinematic(true);
  piece->getComponent<Block>()->_currentTarget = p;
  return p;
}

void movingZone(GameObject* part, const Vec3& mn, const Vec3& mx) {
  GameObject* z = child(part, "MovingZone", Layers::kVolume, Def::TAG_MOVING);
  boxCollider(z, mn, mx, true);
}

// ---- the kinds
// -----------------------------------------------------------------------------------

PieceStyle floorStyle(const char* tag = Def::TAG_TILE) {
  return {tag, Layers::kFloor, true, true};
}
const PieceStyle kWallStyle{Def::TAG_FORCED_TURN, Layers::kWall, true, false};
const PieceStyle kBlockStyle{Def::TAG_BLOCK, Layers::kSolid, true, true};

std::string kindName(BlockType k) {
  return std::string(blockTypeName(k));
}

// Floors tagged "TILE": flat, curved-wall corners, ponds, pits, embossed and valley floors.
GameObject* buildFloor(BlockType k, Transform* parent) {
  GameObject* o = root(k, parent, floorStyle());
  // The floor's collider reaches a little past the footprint: the ball's private copy of it
  // (made from this collider) then still carries the ball in the frame in which it crosses onto
  // the next piece, before its private floor follows.
  const MeshPtr surface =
      cached(kindName(k) + "/surface", [k] { return floorSurface(k, kPrivateApron); });
  const MeshPtr drawn = cached(kindName(k) + "/drawn", [k] { return floorSurface(k, 0); });
  const std::string meshName = k == BlockType::Tile ? "Basetile" : kindName(k);
  draw(o,
       cached(kindName(k) + "/visual",
              [&] {
                MeshBuilder b(meshName);
                append(b, *drawn);
                addSkirt(b);
                return b.build();
              }),
       floorMat());
  meshCollider(o, surface);

  if (k == BlockType::Curve_Type1 || k == BlockType::Curve_Type2) {
    // Type 1: the outer corner cut by an arc of radius 2.9 around the back-left corner.
    // Type 2: a rounded post of radius 1.5 filling the front-right corner.
    const MeshPtr wall = cached(kindName(k) + "/wall", [k] {
      MeshBuilder b(kindName(k) + "_Wall");
      if (k == BlockType::Curve_Type1)
        b.pathWall(geom::arc({-kHalf, 0, -kHalf}, kCell - kWallThickness / 2, 0, 90, 16),
                   kWallThickness, 0, kWallHeight);
      else
        b.pathWall(geom::arc({kHalf, 0, kHalf}, kHalf, 180, 270, 12), kWallThickness, 0,
                   kWallHeight);
      return b.build();
    });
    GameObject* w = child(o, "Wall", Layers::kWall, Def::TAG_FORCED_TURN);
    draw(w, wall, wallMat());
    meshCollider(w, wall);
  }
  if (auto pond = pondOf(k)) {
    // The basin: solid to roll over (its convex hull) until a ball enters the volume above it,
    // then open (CWaterTile), so the ball sinks into the "WATER" volume.
    const Ring p = *pond;
    const MeshPtr basin = cached(kindName(k) + "/basin", [k, p] {
      MeshBuilder b("Water");
      b.ringWall(p, -0.45f, 0, kSegments, true);
      Ring bottom = p;
      bottom.height = -0.45f;
      b.rings({{0, -0.45f, p.shape}, bottom}, kSegments);
      Ring surfaceRing = p;
      surfaceRing.height = -0.08f;
      b.rings({{0, -0.08f, p.shape}, surfaceRing}, kSegments);
      (void)k;
      return b.build();
    });
    GameObject* w = child(o, "Water", Layers::kMovingFloor, Def::TAG_WATER);
    draw(w, basin,
         material("Course/Water", {0.2f, 0.45f, 0.9f, 0.8f}, host::BlendMode::Transparent));
    meshCollider(w, basin, true);
    const float r = p.radius;
    boxCollider(w, {-r, -0.4f, -r}, {r, 0.3f, r}, true);
    w->addComponent<CWaterTile>();
  }
  return o;
}

// The seven hole kinds: a cup in a flat, sunken (Down) or raised (Up) rim area.
GameObject* buildHole(BlockType k, Transform* parent) {
  GameObject* o = root(k, parent, {Def::TAG_HOLE, Layers::kFloor, true, false});
  const float y = rimHeight(k);
  draw(o,
       cached(kindName(k) + "/visual",
              [k] {
                MeshBuilder b(kindName(k));
                append(b, *holeFloorMesh(k, 0, kindName(k)));
                addSkirt(b);
                return b.build();
              }),
       floorMat());
  // The floor and cup in one collider (a ball's private copy is made from it); the size parts
  // close the opening down to the hole's current size. Untagged: a floor ray meeting them keeps
  // the ball's private floor as it is.
  meshCollider(o, cached(kindName(k) + "/collider", [k] {
                 return holeFloorMesh(k, kPrivateApron, kindName(k) + "/collider");
               }));
  auto* hc = o->addComponent<HoleControl>();
  for (int i = 0; i < 3; ++i) {
    GameObject* part = child(o, "Size" + std::to_string(i), Layers::kFloor, nullptr);
    const MeshPtr ring =
        cached(kindName(k) + "/size" + std::to_string(i), [k, i] { return sizePartMesh(k, i); });
    draw(part, ring, floorMat());
    meshCollider(part, ring);
    hc->_holes[static_cast<std::size_t>(i)] = part;
  }
  GameObject* goal = child(o, "Goal", Layers::kVolume, Def::TAG_GOAL);
  boxCollider(goal, {-0.4f, y - 0.7f, -0.4f}, {0.4f, y - 0.4f, 0.4f}, true);
  GameObject* force = child(o, "ForceGoal", Layers::kVolume, Def::TAG_FORCED_GOAL);
  force->transform().setLocalPosition({0, y - 0.5f, 0});
  force->addComponent<host::SphereCollider>()->setRadius(kForceGoalRadius);
  force->getComponent<host::SphereCollider>()->setTrigger(true);
  force->addComponent<ForceGoal>();
  hc->_holeForceGoalSize = force;
  // The flag stands in the cup. It is drawn only: a pole the ball could meet would leave no room
  // beside it to drop in.
  GameObject* flag = child(o, "Flag", Layers::kDefault, Def::TAG_HOLE);
  flag->transform().setLocalPosition({0, y - kCupDepth, 0});
  draw(flag,
       cached("Hole/flagpole",
              [] {
                MeshBuilder b("FlagPole");
                b.cylinder(0.03f, 0, 2.3f, 8);
                return b.build();
              }),
       material("Course/FlagPole", {0.95f, 0.95f, 0.95f, 1}));
  GameObject* cloth = child(flag, "Cloth", Layers::kDefault, nullptr);
  cloth->transform().setLocalPosition({0, 2.3f, 0});
  draw(cloth,
       cached("Hole/flag",
              [] {
                MeshBuilder b("FlagCloth");
                b.quad({0, 0, 0}, {0.6f, -0.15f, 0}, {0.6f, -0.25f, 0}, {0, -0.4f, 0}, {0, 0, -1});
                b.quad({0, 0, 0}, {0.6f, -0.15f, 0}, {0.6f, -0.25f, 0}, {0, -0.4f, 0}, {0, 0, 1});
                return b.build();
              }),
       material("Course/Flag", {0.9f, 0.15f, 0.15f, 1}));
  cloth->addComponent<CMovingAir>();
  GameObject* fx = child(o, "GoalEffect", Layers::kDefault, nullptr);
  fx->transform().setLocalPosition({0, y, 0});
  auto* ps = fx->addComponent<host::ParticleSystem>();
  ps->playOnAwake = false;
  ps->stop(true);  // adding it woke it already
  applyEffectPreset(*ps, EffectPreset::Goal);
  hc->_goalEffect = ps;
  GameObject* light = child(o, "HoleLight", Layers::kDefault, nullptr);
  light->transform().setLocalPosition({0, y, 0});
  draw(light,
       cached("Hole/light",
              [] {
                MeshBuilder b("HoleLight");
                b.quad({-0.6f, 0, 0}, {0.6f, 0, 0}, {0.6f, 1.6f, 0}, {-0.6f, 1.6f, 0}, {0, 0, -1});
                return b.build();
              }),
       material("Course/HoleLight", {1, 1, 0.7f, 0.35f}, host::BlendMode::Additive));
  hc->_holeLightEffect = light;
  return o;
}

GameObject* buildWall(BlockType k, Transform* parent) {
  GameObject* o = root(k, parent, kWallStyle);
  const float h = kHalf, t = kWallThickness, H = kWallHeight;
  std::vector<std::pair<Vec3, Vec3>> boxes;
  std::string meshName;
  switch (k) {
    case BlockType::Wall_1:
      meshName = "Leftwall";
      boxes = {{{-h, 0, -h}, {-h + t, H, h}}};
      break;
    case BlockType::Wall_0:
      meshName = "Leftwall_0";
      boxes = {{{-h, 0, -h}, {-h + t, H, h}}, {{-h + t, 0, -h}, {h, H, -h + t}}};
      break;
    case BlockType::Wall_4:
      meshName = "Leftwall_5";
      boxes = {{{-h, 0, -h}, {-h + t, H, 0}}};
      break;
    case BlockType::Wall_2:
      meshName = "WallendB";
      boxes = {{{-h, 0, -h}, {h, H, -h + t}}};
      break;
    default:
      break;
  }
  if (!boxes.empty()) {
    draw(o, cached(kindName(k), [&] { return boxMesh(meshName, boxes); }), wallMat());
    for (auto& [mn, mx] : boxes) boxCollider(o, mn, mx);
    return o;
  }
  const MeshPtr mesh = cached(kindName(k), [k] {
    switch (k) {
      case BlockType::Wall_3: {  // a rounded lane end around the back edge
        MeshBuilder b("Wallend");
        b.pathWall(geom::arc({0, 0, 0}, kHalf - kWallThickness / 2, 180, 360, 16), kWallThickness,
                   0, kWallHeight);
        return b.build();
      }
      case BlockType::Wall_LBridge:
      case BlockType::Wall_RBridge: {  // low curbs on both sides of the turning bridge's deck
        const bool left = k == BlockType::Wall_LBridge;
        MeshBuilder b(left ? "lefttorightwallright" : "righttoleftwallleft");
        const Vec3 c(left ? -kHalf : kHalf, 0, -kHalf);
        for (float r : {0.85f, 2.15f})
          b.pathWall(left ? geom::arc(c, r, 0, 90, 12) : geom::arc(c, r, 180, 90, 12), 0.1f, 0,
                     0.3f);
        return b.build();
      }
      default: {  // Wall_Hill: along the left edge, following the hill's rise
        MeshBuilder b("Wall_Hill");
        b.profileWall(
            {-kHalf + kWallThickness / 2, 0, -kHalf}, {-kHalf + kWallThickness / 2, 0, kHalf},
            kWallThickness, kWallHeight, 12,
            [](float t) { return surfaceHeight(BlockType::Tile_Hill, 0, -kHalf + kCell * t); });
        return b.build();
      }
    }
  });
  draw(o, mesh, wallMat());
  meshCollider(o, mesh);
  return o;
}

GameObject* buildObstacle(BlockType k, Transform* parent) {
  const float h = kHalf;
  switch (k) {
    case BlockType::Ob_Block1:
    case BlockType::Ob_Block2:
    case BlockType::Ob_HalfBox: {
      GameObject* o = root(k, parent, kBlockStyle);
      Vec3 mn(-0.5f, 0, -0.5f), mx(0.5f, 1, 0.5f);
      if (k == BlockType::Ob_Block2) mn.x = -h, mx.x = h;
      if (k == BlockType::Ob_HalfBox) mn = {-h, 0, -h}, mx = {h, 0.5f, h};
      const std::string name = k == BlockType::Ob_HalfBox ? "block3x3Half" : kindName(k);
      draw(o, cached(kindName(k), [&] { return boxMesh(name, {{mn, mx}}); }), blockMat());
      boxCollider(o, mn, mx);
      return o;
    }
    case BlockType::Ob_Circle1:
    case BlockType::Ob_Circle2:
    case BlockType::Ob_Triangle1:
    case BlockType::Ob_Triangle2: {
      GameObject* o = root(k, parent, kBlockStyle);
      const MeshPtr mesh = cached(kindName(k), [k] {
        MeshBuilder b(kindName(k));
        if (k == BlockType::Ob_Circle1)
          b.cylinder(0.5f, 0, 1, kSegments);
        else if (k == BlockType::Ob_Circle2)
          b.cylinder(1.0f, 0, 1, kSegments);
        else if (k == BlockType::Ob_Triangle1)
          b.prism({{-kHalf, 0, -kHalf}, {kHalf, 0, -kHalf}, {-kHalf, 0, kHalf}}, 0, 0.5f);
        else
          b.prism({{0, 0, 0.69f}, {-0.6f, 0, -0.35f}, {0.6f, 0, -0.35f}}, 0, 0.5f);
        return b.build();
      });
      draw(o, mesh, blockMat());
      meshCollider(o, mesh);
      return o;
    }
    case BlockType::Ob_Jump:
    case BlockType::Ob_JumpShort: {
      // A ramp rising towards +z across the whole footprint, ending in a vertical lip.
      GameObject* o = root(k, parent, {"JUMP_FLOOR", Layers::kSolid, true, true});
      const MeshPtr mesh = cached(kindName(k), [k] {
        const bool shortRamp = k == BlockType::Ob_JumpShort;
        const float z0 = shortRamp ? 0 : -kHalf, top = shortRamp ? 0.4f : 0.6f;
        MeshBuilder b(kindName(k));
        const Vec3 a(-kHalf, 0, z0), bb(kHalf, 0, z0), c(kHalf, top, kHalf), d(-kHalf, top, kHalf);
        b.quad(a, bb, c, d, {0, 1, 0});
        b.quad({-kHalf, 0, kHalf}, {kHalf, 0, kHalf}, c, d, {0, 0, 1});
        b.tri(a, {-kHalf, 0, kHalf}, d, {-1, 0, 0});
        b.tri(bb, {kHalf, 0, kHalf}, c, {1, 0, 0});
        return b.build();
      });
      draw(o, mesh, blockMat());
      meshCollider(o, mesh);
      return o;
    }
    case BlockType::Ob_Bridge: {
      // A log along z, its top flush with the floor, spanning a gap.
      GameObject* o = root(k, parent, {"Ob_Bridge", Layers::kSolid, true, true});
      const MeshPtr surface = cached("Ob_Bridge/surface", [] {
        MeshBuilder b("WoodLog/surface");
        b.heightGrid(-0.45f, 0.45f, -kHalf, kHalf, 10, 1,
                     [](float x, float) { return std::sqrt(0.25f - x * x) - 0.5f; });
        return b.build();
      });
      draw(o,
           cached("Ob_Bridge",
                  [] {
                    // The whole log: a cylinder of radius 0.5 along z with its axis 0.5 below the
                    // floor.
                    MeshBuilder b("WoodLog");
                    const int n = 16;
                    auto at = [](int i, float z) {
                      const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
                      return Vec3(0.5f * std::cos(a), -0.5f + 0.5f * std::sin(a), z);
                    };
                    for (int i = 0; i < n; ++i) {
                      const Vec3 a0 = at(i, -kHalf), a1 = at(i + 1, -kHalf), b0 = at(i, kHalf),
                                 b1 = at(i + 1, kHalf);
                      b.quad(a0, a1, b1, b0, (a0 + a1) * 0.5f - Vec3(0, -0.5f, -kHalf));
                      b.tri(Vec3(0, -0.5f, -kHalf), a0, a1, {0, 0, -1});
                      b.tri(Vec3(0, -0.5f, kHalf), b0, b1, {0, 0, 1});
                    }
                    return b.build();
                  }),
           woodMat());
      meshCollider(o, surface);
      return o;
    }
    case BlockType::Ob_LBridge:
    case BlockType::Ob_RBridge: {
      // A deck turning from the back edge's middle to the left (or right) edge's middle.
      const bool left = k == BlockType::Ob_LBridge;
      GameObject* o = root(k, parent, {"Ob_Bridge", Layers::kSolid, true, true});
      const MeshPtr mesh = cached(kindName(k), [left] {
        MeshBuilder b(left ? "leftorright" : "righttoleft");
        arcDeck(b, {left ? -kHalf : kHalf, 0, -kHalf}, 0.9f, 2.1f, left ? 0.0f : 180.0f, 90, 0,
                0.2f);
        return b.build();
      });
      draw(o, mesh, woodMat());
      meshCollider(o, mesh);
      return o;
    }
    case BlockType::Ob_Spin: {
      // A post with a bar turning steadily about it.
      GameObject* o = root(k, parent, kBlockStyle);
      const MeshPtr post = cached("Ob_Spin/post", [] {
        MeshBuilder b("SpinObject");
        b.cylinder(0.15f, 0, 0.6f, 12);
        return b.build();
      });
      draw(o, post, blockMat());  // drawn only: the bar turns through it
      GameObject* bar = child(o, "SpinBar", Layers::kSolid, Def::TAG_BLOCK);
      // Two crossed bars.
      const std::vector<std::pair<Vec3, Vec3>> bars = {
          {{-1.3f, 0.1f, -0.12f}, {1.3f, 0.4f, 0.12f}},
          {{-0.12f, 0.1f, -1.3f}, {0.12f, 0.4f, 1.3f}}};
      draw(bar, cached("Ob_Spin/bar", [&] { return boxMesh("SpinBar", bars); }), blockMat());
      for (auto& [mn, mx] : bars) boxCollider(bar, mn, mx);
      bar->addComponent<host::Rigidbody>()->setKinematic(true);
      bar->addComponent<CMovingSpin>();
      return o;
    }
    default:
      return nullptr;
  }
}

GameObject* buildMoving(BlockType k, Transform* parent) {
  const float h = kHalf;
  switch (k) {
    case BlockType::MObject_Air:
    case BlockType::MObject_Tile: {
      // A floor slab that slides (and, for MObject_Tile, may turn over about its X axis).
      GameObject* o = root(k, parent, {nullptr, Layers::kMovingFloor, true, false});
      GameObject* p = movingPart(o, Layers::kMovingFloor, Def::TAG_TILE);
      // A floor tile moves once a step (Block) and carries the ball lying on it.
      if (k == BlockType::MObject_Tile) p->getComponent<host::Rigidbody>()->setMovingPlatform(true);
      // MObject_Air is a 2 x 2 lift; MObject_Tile a whole floor tile.
      const float e = k == BlockType::MObject_Air ? 1.0f : h;
      const Vec3 mn(-e, k == BlockType::MObject_Air ? -0.2f : -0.3f, -e), mx(e, 0, e);
      draw(p,
           cached(kindName(k) + "/slab",
                  [&] {
                    return boxMesh(kindName(k), {{mn, mx}});
                  }),
           movingMat());
      boxCollider(p, mn, mx);
      movingZone(p, {-e, 0, -e}, {e, 0.8f, e});
      return o;
    }
    case BlockType::MObject_Nomal: {
      GameObject* o = root(k, parent, {nullptr, Layers::kSolid, true, false});
      GameObject* p = movingPart(o, Layers::kSolid, Def::TAG_BLOCK);
      draw(p,
           cached(kindName(k),
                  [] {
                    return boxMesh("MObject_Nomal", {{{-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}});
                  }),
           blockMat());
      boxCollider(p, {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f});
      p->addComponent<AlphaBlock>();
      movingZone(p, {-0.9f, 0, -0.9f}, {0.9f, 1.2f, 0.9f});
      return o;
    }
    case BlockType::MObject_Wall: {
      GameObject* o = root(k, parent, {nullptr, Layers::kWall, true, false});
      GameObject* p = movingPart(o, Layers::kWall, Def::TAG_FORCED_TURN);
      const Vec3 mn(-h, 0, -kWallThickness / 2), mx(h, kWallHeight, kWallThickness / 2);
      draw(p, cached(kindName(k), [&] { return boxMesh("MObject_Wall", {{mn, mx}}); }), wallMat());
      boxCollider(p, mn, mx);
      movingZone(p, {-h, 0, -0.6f}, {h, 0.8f, 0.6f});
      return o;
    }
    case BlockType::MObject_Spin: {
      // A turnstile: a bar on a vertical hinge, turned by torque; its mass and angular drag set
      // the speed it settles at.
      GameObject* o = root(k, parent, {Def::TAG_BLOCK, Layers::kSolid, true, true});
      const MeshPtr post = cached("MObject_Spin/post", [] {
        MeshBuilder b("MObject_Spin");
        b.cylinder(0.15f, 0, 0.6f, 12);
        return b.build();
      });
      draw(o, post, blockMat());  // drawn only: the bar turns through it
      GameObject* bar = child(o, "MovingPart", Layers::kSolid, Def::TAG_BLOCK);
      draw(bar,
           cached(
               "MObject_Spin/bar",
               [] {
                 return boxMesh("MObject_SpinBar", {{{-1.3f, 0.1f, -0.15f}, {1.3f, 0.4f, 0.15f}}});
               }),
           blockMat());
      boxCollider(bar, {-1.3f, 0.1f, -0.15f}, {1.3f, 0.4f, 0.15f});
      auto* rb = bar->addComponent<host::Rigidbody>();
      rb->setMass(5);
      rb->setAngularDrag(1);
      rb->setUseGravity(false);
      rb->setConstraints(host::kFreezePosition | host::kFreezeRotationX | host::kFreezeRotationZ);
      o->getComponent<Block>()->_currentTarget = bar;
      return o;
    }
    default:
      return nullptr;
  }
}

// Bunker, ice and speed-up areas: a patch drawn over the floor and a volume above it.
GameObject* buildRange(BlockType k, Transform* parent) {
  const int c = blockTypeCode(k);
  GameObject* o = root(k, parent, {nullptr, Layers::kFloor, false, false});
  const bool speed = k == BlockType::Range_SpeedUp;
  const bool bunker = isDustKind(k);
  const int size = speed ? 3 : 3 * ((c - (bunker ? 35 : 38)) + 1);
  const float e = static_cast<float>(size) * 0.5f;
  std::string name =
      speed ? "Speedup Object" : std::string(bunker ? "Bunker" : "Ice") + std::to_string(size);
  host::MaterialPtr mat =
      speed    ? material("Course/SpeedUp", {1, 0.6f, 0.1f, 1})
      : bunker ? material("Course/Sand", {0.9f, 0.8f, 0.52f, 1})
               : material("Course/Ice", {0.75f, 0.9f, 1, 0.85f}, host::BlendMode::Transparent);
  draw(o,
       cached(kindName(k),
              [&] {
                MeshBuilder b(name);
                b.heightGrid(-e, e, -e, e, 1, 1, [](float, float) { return 0.005f; });
                if (speed)  // arrows pointing along +z
                  for (float z : {-0.9f, 0.1f, 1.1f})
                    b.tri({-0.5f, 0.01f, z - 0.3f}, {0.5f, 0.01f, z - 0.3f}, {0, 0.01f, z + 0.3f},
                          {0, 1, 0});
                return b.build();
              }),
       mat);
  const char* tag = speed ? Def::TAG_SPEED_UP : bunker ? Def::TAG_BUNKER : Def::TAG_ICE;
  GameObject* zone = child(o, "Zone", Layers::kVolume, tag);
  if (speed) {
    // A thin upright sheet across the strip: its up axis points along the strip (+z), the
    // direction the ball is pushed while it passes through.
    zone->transform().setLocalEulerAngles({90, 0, 0});
    boxCollider(zone, {-e, -0.05f, -0.7f}, {e, 0.05f, 0}, true);
  } else {
    boxCollider(zone, {-e, 0, -e}, {e, 0.7f, e}, true);
  }
  return o;
}

GameObject* buildHill(BlockType k, Transform* parent) {
  if (k == BlockType::Tile_Hill_Collision) {
    // The holder of the hill tiles that follow it in a course; fades them together.
    GameObject* o = root(k, parent, {"TILEHILL", Layers::kSolid, false, true});
    return o;
  }
  // A 3 x 3 slope rising smoothly by 1 towards +z.
  GameObject* o = root(k, parent, {"TILEHILL", Layers::kSolid, true, false});
  const MeshPtr surface = cached("Tile_Hill/surface", [] {
    MeshBuilder b("Tile_Hill");
    b.heightGrid(-kHalf, kHalf, -kHalf, kHalf, 1, 12,
                 [](float x, float z) { return surfaceHeight(BlockType::Tile_Hill, x, z); });
    return b.build();
  });
  draw(o, surface, floorMat());
  meshCollider(o, surface);
  return o;
}

GameObject* buildShadow(BlockType k, Transform* parent) {
  GameObject* o = root(k, parent, {nullptr, Layers::kDefault, false, false});
  const bool wall = k == BlockType::Wall_Shadow;
  draw(o,
       cached(kindName(k),
              [wall] {
                MeshBuilder b(wall ? "Wall_Shadow" : "Tile_Shadow");
                if (wall)
                  b.heightGrid(-kHalf, -kHalf + 0.6f, -kHalf, kHalf, 1, 1,
                               [](float, float) { return 0.003f; });
                else
                  b.heightGrid(-kHalf, kHalf, -kHalf, kHalf, 1, 1,
                               [](float, float) { return 0.003f; });
                return b.build();
              }),
       material("Course/Shadow", {0, 0, 0, 0.3f}, host::BlendMode::Transparent));
  return o;
}

GameObject* buildPiece(BlockType k, Transform* parent) {
  host::Engine::ActivationBatch batch(host::Engine::current());
  switch (k) {
    case BlockType::Curve_Type1:
    case BlockType::Curve_Type2:
    case BlockType::Ob_Valley:
    case BlockType::Tile:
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
      return buildFloor(k, parent);
    case BlockType::Hole:
    case BlockType::Hole_Down1:
    case BlockType::Hole_Down2:
    case BlockType::Hole_Down3:
    case BlockType::Hole_Up1:
    case BlockType::Hole_Up2:
    case BlockType::Hole_Up3:
      return buildHole(k, parent);
    case BlockType::MObject_Air:
    case BlockType::MObject_Nomal:
    case BlockType::MObject_Spin:
    case BlockType::MObject_Tile:
    case BlockType::MObject_Wall:
      return buildMoving(k, parent);
    case BlockType::Range_Bunker1:
    case BlockType::Range_Bunker2:
    case BlockType::Range_Bunker3:
    case BlockType::Range_Ice1:
    case BlockType::Range_Ice2:
    case BlockType::Range_Ice3:
    case BlockType::Range_SpeedUp:
      return buildRange(k, parent);
    case BlockType::Wall_0:
    case BlockType::Wall_1:
    case BlockType::Wall_2:
    case BlockType::Wall_3:
    case BlockType::Wall_4:
    case BlockType::Wall_LBridge:
    case BlockType::Wall_RBridge:
    case BlockType::Wall_Hill:
      return buildWall(k, parent);
    case BlockType::Tile_Hill:
    case BlockType::Tile_Hill_Collision:
      return buildHill(k, parent);
    case BlockType::Wall_Shadow:
    case BlockType::Tile_Shadow:
      return buildShadow(k, parent);
    default:
      return buildObstacle(k, parent);
  }
}

}  // namespace

void registerPieceKit(host::Engine& engine) {
  setPieceAccess(blockPieceAccess());
  for (int c = 0; c < kBlockTypeCount; ++c) {
    const auto k = static_cast<BlockType>(c);
    engine.resources().registerTemplate(blockTemplateName(k),
                                        [k](Transform* parent) { return buildPiece(k, parent); });
  }
}

void setupLayerCollisionMatrix() {
  using namespace Layers;
  // Pieces' volumes meet balls only; the aiming plane meets nothing.
  for (int l = 0; l < 32; ++l) {
    host::Physics::ignoreLayerCollision(kVolume, l, l != kBall && l != kOpponentBall);
    host::Physics::ignoreLayerCollision(kClick, l, true);
    // Private layers belong to their own ball alone.
    host::Physics::ignoreLayerCollision(kPrivatePlayer, l, l != kBall);
    host::Physics::ignoreLayerCollision(kPrivateOpponent, l, l != kOpponentBall);
  }
  for (int ball : {kBall, kOpponentBall}) {
    // Balls roll on their private floors, not on the course's floor pieces.
    host::Physics::ignoreLayerCollision(ball, kFloor, true);
    for (int l : {kDefault, kSolid, kFaded, kWall, kMovingFloor, kSpareFloor})
      host::Physics::ignoreLayerCollision(ball, l, false);
  }
  // Moving floors and water basins (17) are kinematic or static, as are the pieces around them:
  // nothing to push there. Ignoring the pairs spares the basins' volumes testing their
  // neighbours every step.
  for (int l : {kSolid, kWall, kFloor, kMovingFloor, kSpareFloor})
    host::Physics::ignoreLayerCollision(kMovingFloor, l, true);
  host::Physics::ignoreLayerCollision(kBall, kOpponentBall, true);
  host::Physics::ignoreLayerCollision(kBall, kBall, true);
  host::Physics::ignoreLayerCollision(kOpponentBall, kOpponentBall, true);
}

}  // namespace skyputt
