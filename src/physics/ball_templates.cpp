/*
 * Builds the ball, its wall slab and its private floor pieces in code and registers them as
 * templates. Registration makes only the shared materials and meshes and stores builder functions;
 * pieces are instantiated when a builder runs. The first ball made decides which floor kinds exist
 * and keeps that list in the BallKit for later balls. A private floor is made by instantiating the
 * course piece, mirroring its object tree with just the floor colliders, and destroying the
 * original.
 */
#include "physics/ball_templates.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "host/engine.h"
#include "host/render/components.h"
#include "physics/block.h"
#include "physics/cball.h"
#include "physics/effects.h"
#include "physics/hole_control.h"

namespace skyputt {

using host::GameObject;
using host::Transform;
using host::Vec3;

// One instance built on first use, so every template reads the same numbers.
const BallTuning& ballTuning() {
  static const BallTuning t;
  return t;
}

std::string ballTileTemplateName(BlockType kind) {
  return "Prefab/BallTile/" + std::string(blockTypeName(kind));
}

namespace {

constexpr float kPrivateFloorApron = 0.25f;

// The piece kit's purpose-built private floor of a kind.
std::string kitPrivateFloorName(BlockType kind) {
  // No "Prefab/" in front, unlike ballTileTemplateName(); the two names must stay distinct, since
  // the ball template tests for this one to choose between the kit's floors and the built copies.
  return "BallTile/" + std::string(blockTypeName(kind));
}

bool isFloorTag(const GameObject& o) {
  return o.compareTag("TILE") || o.compareTag("HOLE");
}

// Whether the tree holds a solid collider tagged "TILE" or "HOLE".
bool hasFloorCollider(const GameObject& root) {
  // Passing true also searches inactive children, so a floor that starts switched off still
  // counts.
  for (host::Collider* c : root.getComponentsInChildren<host::Collider>(true))
    if (!c->isTrigger() && isFloorTag(c->gameObject())) return true;
  return false;
}

// Copies a solid collider's shape onto `to`. A floor box is widened by kPrivateFloorApron on
// each side of its footprint, so that the ball rolling off its edge is still carried until the
// next piece's copy takes over at the end of the frame.
void copyCollider(const host::Collider& from, GameObject& to, bool apron) {
  // Stays null for a collider of a shape not handled below, in which case nothing is added to the
  // copy.
  host::Collider* made = nullptr;
  if (auto* b = dynamic_cast<const host::BoxCollider*>(&from)) {
    auto* c = to.addComponent<host::BoxCollider>();
    Vec3 size = b->size();
    if (apron) {
      // Box sizes are in local units, so the apron is divided by the world scale. At scale 2 the
      // size grows by 2 * 0.25 / 2 = 0.25, which is 0.5 in the world, or 0.25 on each side. The
      // absolute value keeps a mirrored piece from shrinking, and an axis with almost no scale is
      // left alone to avoid dividing by zero.
      const Vec3 s = glm::abs(from.transform().lossyScale());
      if (s.x > 1e-6f) size.x += 2 * kPrivateFloorApron / s.x;
      if (s.z > 1e-6f) size.z += 2 * kPrivateFloorApron / s.z;
    }
    c->setSize(size);
    made = c;
  } else if (auto* s = dynamic_cast<const host::SphereCollider*>(&from)) {
    auto* c = to.addComponent<host::SphereCollider>();
    c->setRadius(s->radius());
    made = c;
  } else if (auto* k = dynamic_cast<const host::CapsuleCollider*>(&from)) {
    auto* c = to.addComponent<host::CapsuleCollider>();
    c->setRadius(k->radius());
    c->setHeight(k->height());
    c->setDirection(k->direction());
    made = c;
  } else if (auto* m = dynamic_cast<const host::MeshCollider*>(&from)) {
    auto* c = to.addComponent<host::MeshCollider>();
    c->setSharedMesh(m->sharedMesh());
    c->setConvex(m->convex());
    made = c;
  }
  if (!made) return;
  // Centre and material are common to the four shapes, so they are copied once here.
  made->setCenter(from.center());
  made->setMaterial(from.material());
}

// Mirrors the placement tree of `src` under `parent`, keeping only the solid floor colliders
// (tagged "TILE" or "HOLE", or inside one of the hole's size parts). `copies` maps each source
// object to its copy.
GameObject* mirror(const GameObject& src, Transform* parent, bool inSizePart,
                   const std::vector<const GameObject*>& sizeParts,
                   std::map<const GameObject*, GameObject*>& copies) {
  // An object without a floor collider is copied too, because its transform still places the
  // children below it.
  GameObject* dst = GameObject::create(src.name(), parent);
  // buildPrivateTile() uses this entry to find the copy of each hole size part.
  copies[&src] = dst;
  dst->setTag(src.tag());
  dst->setLayer(src.layer());
  dst->transform().setLocalPosition(src.transform().localPosition());
  dst->transform().setLocalRotation(src.transform().localRotation());
  dst->transform().setLocalScale(src.transform().localScale());
  // The flag passes down the recursion: everything below a size part counts as part of it, so its
  // solid colliders are kept whatever their tag, and at their exact size, without the apron.
  const bool sizePart =
      inSizePart || std::find(sizeParts.begin(), sizeParts.end(), &src) != sizeParts.end();
  for (host::Collider* c : src.getComponents<host::Collider>())
    if (!c->isTrigger() && (sizePart || isFloorTag(src))) copyCollider(*c, *dst, !sizePart);
  for (Transform* child : src.transform().children())
    if (!child->gameObject().isDestroyed())
      mirror(child->gameObject(), &dst->transform(), sizePart, sizeParts, copies);
  dst->setActive(src.activeSelf());
  return dst;
}

// Returns null when the course piece cannot be instantiated. The temporary piece lives only inside
// this call, so nothing in the result may point into it.
GameObject* buildPrivateTile(BlockType kind, Transform* parent) {
  host::Resources& res = host::Engine::current().resources();
  GameObject* src = res.instantiate(blockTemplateName(kind));
  if (!src) return nullptr;
  std::vector<const GameObject*> sizeParts;
  HoleControl* hole = src->getComponentInChildren<HoleControl>(true);
  // These pointers serve as identities during the mirroring; entries may be null, and a null never
  // matches a source object.
  if (hole)
    for (auto& h : hole->_holes) sizeParts.push_back(h.get());
  std::map<const GameObject*, GameObject*> copies;
  GameObject* root = mirror(*src, parent, false, sizeParts, copies);
  root->setName("BallTile_" + std::string(blockTypeName(kind)));
  // The course template's own root offset and turn are dropped, so the copy sits exactly where its
  // parent or its user puts it. The root's scale is kept, because the collider sizes depend on it.
  root->transform().setLocalPosition(Vec3(0));
  root->transform().setLocalRotation(host::Quat(1, 0, 0, 0));
  root->addComponent<Block>()->_type = kind;
  if (hole) {
    auto* hc = root->addComponent<HoleCollisionControl>();
    // Both controls list the size parts in the same order, so index i here must stay the copy of
    // index i there. A part that was not mirrored leaves its slot as it was.
    for (std::size_t i = 0; i < hc->_holes.size(); ++i) {
      auto it = copies.find(hole->_holes[i].get());
      if (it != copies.end()) hc->_holes[i] = it->second;
    }
  }
  // Must come after the loop above, which still reads the original's hole control and looks up its
  // objects.
  host::destroyImmediate(src);
  return root;
}

// Lays a grid of (slices + 1) by (stacks + 1) vertices from the top pole to the bottom one. With
// 20 slices and 14 stacks that is 21 * 15 = 315 vertices and 20 * 14 * 6 = 1680 indices.
host::MeshPtr sphereMesh(float r, int slices, int stacks) {
  auto m = std::make_shared<host::Mesh>();
  m->name = "Ball";
  for (int i = 0; i <= stacks; ++i) {
    const float v = static_cast<float>(i) / static_cast<float>(stacks);
    const float phi = v * 3.14159265f;
    // The last column repeats the first one's position with u = 1 instead of 0, so the texture
    // does not run backwards across the seam.
    for (int j = 0; j <= slices; ++j) {
      const float u = static_cast<float>(j) / static_cast<float>(slices);
      const float th = u * 2.0f * 3.14159265f;
      const Vec3 n(std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th));
      m->vertices.push_back(n * r);
      m->normals.push_back(n);
      m->uvs.push_back(host::Vec2(u, 1 - v));
    }
  }
  m->submeshes.emplace_back();
  auto& idx = m->submeshes.back();
  const auto w = static_cast<std::uint32_t>(slices + 1);
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(stacks); ++i)
    for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(slices); ++j) {
      // a and c are neighbours on one ring, b and d lie below them on the next. With w = 21, cell
      // (1, 0) has a = 21, b = 42, c = 22, d = 43.
      const std::uint32_t a = i * w + j, b = a + w, c = a + 1, d = b + 1;
      // Outward: (a, c, b) and (c, d, b) with the angle growing from +X towards +Z.
      idx.insert(idx.end(), {a, c, b, c, d, b});
    }
  return m;
}

// A fan around vertex 0 at height y, with the rim in vertices 1 to `segments`.
host::MeshPtr discMesh(float r, float y, int segments) {
  auto m = std::make_shared<host::Mesh>();
  m->name = "BallShadow";
  m->vertices.push_back(Vec3(0, y, 0));
  for (int i = 0; i < segments; ++i) {
    const float a = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(segments);
    m->vertices.push_back(Vec3(r * std::cos(a), y, r * std::sin(a)));
  }
  m->submeshes.emplace_back();
  auto& idx = m->submeshes.back();
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(segments); ++i) {
    // The modulo closes the fan: with 20 segments the last triangle has a = 20 and b = 1.
    const std::uint32_t a = 1 + i, b = 1 + (i + 1) % static_cast<std::uint32_t>(segments);
    idx.insert(idx.end(), {0, b, a});  // faces up
  }
  m->recalculateNormals();
  return m;
}

// Assets shared by the ball and wall builders, which hold it through a shared pointer, so it lives
// as long as either template does. floorKinds stays unset until the first ball is made.
struct BallKit {
  host::PhysicMaterialPtr ball, ice, wall;
  host::MeshPtr sphere, shadow;
  std::optional<std::vector<CBall::TileTemplate>> floorKinds;
};

}  // namespace

std::vector<BlockType> privateFloorKinds(host::Resources& resources) {
  std::vector<BlockType> out;
  for (int code = 0; code < kBlockTypeCount; ++code) {
    const BlockType kind = static_cast<BlockType>(code);
    // Tested before instantiating, so moving kinds and kinds without a template cost nothing.
    if (isMovingKind(kind) || !resources.hasTemplate(blockTemplateName(kind))) continue;
    GameObject* piece = resources.instantiate(blockTemplateName(kind));
    if (!piece) continue;
    if (hasFloorCollider(*piece)) out.push_back(kind);
    // The piece was made just to be inspected and must not remain in the scene, whether or not it
    // qualified.
    host::destroyImmediate(piece);
  }
  return out;
}

void registerBallTemplates(host::Resources& resources) {
  const BallTuning& t = ballTuning();
  auto kit = std::make_shared<BallKit>();
  {
    host::PhysicMaterial m;
    m.name = "ballMaterial";
    m.dynamicFriction = m.staticFriction = t.friction;
    m.rollingFriction = t.rollingFriction;
    kit->ball = std::make_shared<const host::PhysicMaterial>(m);
    // The same local is reused for ice. The ball's material was already copied into its own
    // object, so these changes do not reach it, while any field not set again here carries over.
    m.name = "iceMaterial";
    m.dynamicFriction = m.staticFriction = t.iceFriction;
    m.rollingFriction = t.iceRollingFriction;
    // Taking the minimum lets the low ice friction win over a rougher floor; averaging would let
    // the floor's value raise it.
    m.frictionCombine = host::PhysicMaterialCombine::Minimum;
    kit->ice = std::make_shared<const host::PhysicMaterial>(m);
    host::PhysicMaterial w;
    w.name = "ballWall";
    w.dynamicFriction = w.staticFriction = 0;
    // With zero friction and the minimum rule a contact gets no grip from the wall, and with the
    // maximum rule below it bounces with at least wallBounce whatever the ball's own bounce is.
    w.frictionCombine = host::PhysicMaterialCombine::Minimum;
    w.bounciness = t.wallBounce;
    w.bounceCombine = host::PhysicMaterialCombine::Maximum;
    kit->wall = std::make_shared<const host::PhysicMaterial>(w);
  }
  // The radius matches the 0.5 of the sphere collider below, so the ball looks as large as it
  // collides.
  kit->sphere = sphereMesh(0.5f, 20, 14);
  kit->shadow = discMesh(0.45f, -0.49f, 20);

  // A builder is registered for every kind, floor or not; none runs until its template is
  // instantiated. `kind` is captured by value because it changes on each pass.
  for (int code = 0; code < kBlockTypeCount; ++code) {
    const BlockType kind = static_cast<BlockType>(code);
    resources.registerTemplate(ballTileTemplateName(kind), [kind](Transform* parent) {
      return buildPrivateTile(kind, parent);
    });
  }

  resources.registerTemplate(kBallWallTemplate, [kit](Transform* parent) {
    GameObject* root = GameObject::create("BallWall", parent);
    // The slab's face is its local z = 0 plane looking along +z (back at the ball), standing a
    // hair in front of the wall it copies; the body lies behind the face.
    GameObject* slab = GameObject::create("Slab", &root->transform());
    slab->setTag("FORCED_TURN");
    auto* box = slab->addComponent<host::BoxCollider>();
    box->setSize(Vec3(1.2f, 1.2f, 0.4f));
    // The box is 0.4 deep and centred at z = -0.18, so it reaches from -0.38 to +0.02.
    box->setCenter(Vec3(0, 0, -0.2f + 0.02f));
    box->setMaterial(kit->wall);
    return root;
  });

  resources.registerTemplate(kBallTemplate, [kit](Transform* parent) {
    host::Resources& resources = host::Engine::current().resources();
    const BallTuning& tune = ballTuning();
    // Done on the first ball and not at registration, so piece templates registered in between are
    // seen. Piece templates added after the first ball do not change the list.
    if (!kit->floorKinds) {
      // The piece kit's own private floors when it has them, else copies made from the pieces.
      std::vector<CBall::TileTemplate> found;
      for (int code = 0; code < kBlockTypeCount; ++code) {
        const auto k = static_cast<BlockType>(code);
        if (resources.hasTemplate(kitPrivateFloorName(k)))
          found.push_back({k, kitPrivateFloorName(k)});
      }
      // One kit floor is enough to skip the copies altogether; the two sources are not mixed.
      if (found.empty())
        for (BlockType k : privateFloorKinds(resources))
          found.push_back({k, ballTileTemplateName(k)});
      // Stored even when nothing was found, so an empty result is not searched for again with each
      // ball.
      kit->floorKinds = std::move(found);
    }

    GameObject* root = GameObject::create("Ball", parent);
    root->setTag("BALL");
    root->setLayer(CBall::kPlayerBallLayer);
    // The children below inherit this scale, so their offsets and sizes are given for a ball of
    // radius 0.5.
    root->transform().setLocalScale(Vec3(CBall::kNormalScale));
    auto* rb = root->addComponent<host::Rigidbody>();
    rb->setMass(tune.mass);
    rb->setDrag(0);
    rb->setAngularDrag(tune.angularDrag);
    rb->setMaxAngularVelocity(tune.maxAngularVelocity);
    // A discrete test could let a fast ball pass through a thin collider between two steps.
    rb->setCollisionDetection(host::CollisionDetection::Continuous);
    auto* sphere = root->addComponent<host::SphereCollider>();
    sphere->setRadius(0.5f);
    sphere->setMaterial(kit->ball);
    root->addComponent<host::MeshFilter>(kit->sphere);
    // The material is created per ball while the mesh is shared, so recolouring one ball leaves
    // others alone.
    root->addComponent<host::MeshRenderer>(host::Material::create("Ball", host::Color(1)));
    auto* trail = root->addComponent<host::TrailRenderer>();
    trail->time = 0.4f;
    trail->startWidth = trail->endWidth = CBall::kTrailNormalWidth;
    trail->startColor = host::Color(1, 1, 1, 0.5f);
    trail->endColor = host::Color(1, 1, 1, 0);
    {
      auto mat = host::Material::create("BallTrail", host::Color(1));
      mat->blendMode = host::BlendMode::Transparent;
      mat->lit = false;
      trail->setSharedMaterial(mat);
    }

    auto* ball = root->addComponent<CBall>();
    // CBall gets both materials, while the collider starts on the normal one.
    ball->ballMaterial = kit->ball;
    ball->iceMaterial = kit->ice;
    ball->_boxModel = kBallWallTemplate;
    ball->_trail = trail;
    ball->tiles = *kit->floorKinds;

    Transform& rt = root->transform();
    GameObject* rig = GameObject::create("RayParent", &rt);
    ball->mRayParent = rig;
    // Two ray origins either side of the centre (0.195 after the ball's scale), level with it.
    GameObject* p1 = GameObject::create("RayPoint1", &rig->transform());
    p1->transform().setLocalPosition(Vec3(-0.3f, 0, 0));
    GameObject* p2 = GameObject::create("RayPoint2", &rig->transform());
    p2->transform().setLocalPosition(Vec3(0.3f, 0, 0));
    ball->mRayPoint1 = p1;
    ball->mRayPoint2 = p2;

    GameObject* shadow = GameObject::create("Shadow", &rt);
    // The disc lies at y = -0.49, just inside the sphere's lowest point at -0.5.
    shadow->addComponent<host::MeshFilter>(kit->shadow);
    {
      auto mat = host::Material::create("BallShadow", host::Color(0, 0, 0, 0.35f));
      mat->blendMode = host::BlendMode::Transparent;
      mat->lit = false;
      auto* r = shadow->addComponent<host::MeshRenderer>(mat);
      // The disc stands in for a shadow and must not cast one of its own.
      r->castShadows = false;
    }
    ball->_shadow = shadow;

    ball->_shootParticle = makeEffect("ShootParticle", &rt, EffectPreset::ShotPuff);
    ball->_bunkerDust = makeEffect("BunkerDust", &rt, EffectPreset::BunkerSand);
    ball->_waterDrop = makeEffect("WaterDrop", &rt, EffectPreset::WaterSplash);
    ball->_sizeDownParticle = makeEffect("SizeDownParticle", &rt, EffectPreset::SizeDownBurst);
    return root;
  });
}

}  // namespace skyputt
