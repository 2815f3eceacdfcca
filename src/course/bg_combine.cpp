/*
 * Merges many scenery meshes into few objects and fits a collider around them. combineTile moves
 * the meshes below it into a fresh holder and has meshCombine merge as many as fit; what is left
 * over stays active under that holder and is moved on to the next one. Merged sources are switched
 * off, which is how later gathering passes them by, and the holders' tag keeps their own merged
 * meshes from being gathered again. WallsCombine merges in a single step, without a vertex limit.
 */
#include "course/bg_combine.h"

#include <cmath>
#include <functional>
#include <string>

#include "core/game_manager.h"
#include "host/physics/physics.h"

namespace skyputt {

using host::GameObject;
using host::Transform;
using host::Vec3;

void markStatic(GameObject& object) {
  if (!object.getComponent<StaticMark>()) object.addComponent<StaticMark>();
}

bool isMarkedStatic(const GameObject& object) {
  return object.getComponent<StaticMark>() != nullptr;
}

namespace {

bool carriesMesh(const GameObject& o) {
  auto* f = o.getComponent<host::MeshFilter>();
  return f && f->mesh();
}

// Active objects strictly below `root` that carry a mesh, parent before children, in hierarchy
// order; `skip` leaves an object out (its children are still visited).
std::vector<GameObject*> meshObjectsBelow(GameObject& root,
                                          const std::function<bool(const GameObject&)>& skip) {
  std::vector<GameObject*> out;
  std::function<void(GameObject&)> walk = [&](GameObject& o) {
    for (Transform* t : o.transform().children()) {
      GameObject& c = t->gameObject();
      // An inactive object hides everything below it too, so its children are not visited.
      if (c.isDestroyed() || !c.activeInHierarchy()) continue;
      if (carriesMesh(c) && !(skip && skip(c))) out.push_back(&c);
      walk(c);
    }
  };
  walk(root);
  return out;
}

// A holder child with a mesh holder and a renderer, tagged as a merge holder.
GameObject* makeHolder(const std::string& name, Transform& parent) {
  GameObject* o = GameObject::create(name, &parent);
  o->addComponent<host::MeshRenderer>();
  o->addComponent<host::MeshFilter>();
  o->setTag(kTagParent);
  return o;
}

template <class T>
T* ensure(GameObject& o) {
  if (T* c = o.getComponent<T>()) return c;
  return o.addComponent<T>();
}

}  // namespace

void BGCombineMeshes::combineTile() {
  GameObject& self = gameObject();
  // The old children go at the end of the frame, so the meshes below them can still be moved
  // into the new holders first.
  const std::vector<Transform*> old = transform().children();
  for (Transform* c : old) host::destroy(&c->gameObject());

  GameObject* shadow = makeHolder("shadowObj", transform());
  shadowObj = shadow;

  // Ends with the first holder that takes all it was given: of 25 tiles with 500 vertices each,
  // BGtile0 takes 19 (9500) and BGtile1 the other 6.
  for (int n = 0; n < kMaxHolders; ++n) {
    GameObject* holder = makeHolder("BGtile" + std::to_string(n), transform());
    const auto sources =
        meshObjectsBelow(self, [](const GameObject& o) { return o.compareTag(kTagParent); });
    for (GameObject* o : sources)
      o->transform().setParent(
          o->compareTag(kTagShadow) ? &shadow->transform() : &holder->transform(), true);
    if (meshCombine(*holder)) break;
  }
  if (GameObject* s = shadowObj.get()) {
    meshCombine(*s);
    // meshCombine gives its object the tile materials, so the shadow materials have to be set
    // after it.
    ensure<host::MeshRenderer>(*s)->setSharedMaterials(shadowMat);
  }
}

bool BGCombineMeshes::meshCombine(GameObject& obj) {
  const auto sources = meshObjectsBelow(obj, nullptr);
  // Placements relative to `obj`, so the merged mesh lands where its sources stood wherever
  // `obj` itself stands.
  const host::Mat4 toLocal = obj.transform().worldToLocalMatrix();
  std::vector<host::CombineInput> inputs;
  std::size_t vertices = 0, taken = 0;
  for (GameObject* o : sources) {
    const host::MeshPtr& mesh = o->getComponent<host::MeshFilter>()->mesh();
    const std::size_t n = mesh->vertices.size();
    // The first mesh is taken whatever its size; otherwise an oversized one would be passed from
    // holder to holder until the holder limit.
    if (taken > 0 && vertices + n > kMaxVertices) break;
    inputs.push_back({mesh, toLocal * o->transform().localToWorldMatrix(), {}, -1});
    vertices += n;
    ++taken;
    o->setActive(false);
    o->transform().setParent(&obj.transform(), true);
  }
  const host::CombinedMesh merged =
      host::combineMeshes(inputs, obj.name(), host::CombineMode::SingleSubMesh);
  ensure<host::MeshFilter>(obj)->setMesh(merged.mesh);
  obj.setActive(true);
  const GameManager* gm = GameManager::InstanceIfExists();
  ensure<host::MeshRenderer>(obj)->setSharedMaterials(gm && gm->_MapType == 1 ? icemat : mat);
  markStatic(obj);
  return taken == sources.size();
}

void BGCombineMeshes::boxCenter() {
  const host::Quat saved = transform().localRotation();
  // Without its own rotation the object's world bounds line up with the collider's axes, as long
  // as no parent is rotated. The rotation is put back at the end.
  transform().setLocalRotation(host::Quat(1, 0, 0, 0));
  bool any = false;
  Vec3 centreSum(0), lo(0), hi(0);
  std::vector<std::pair<Vec3, Vec3>> bounds;
  for (host::MeshRenderer* r : gameObject().getComponentsInChildren<host::MeshRenderer>(false)) {
    Vec3 a, b;
    if (!r->worldBounds(a, b)) continue;
    bounds.emplace_back(a, b);
    centreSum += (a + b) * 0.5f;
  }
  if (!bounds.empty()) {
    // The mean of the centres lies inside the overall bounds, so growing from it gives the exact
    // extent: x ranges 0 to 2 and 4 to 6 start at 3 and end as 0 to 6.
    lo = hi = centreSum / static_cast<float>(bounds.size());
    for (const auto& [a, b] : bounds) {
      lo = glm::min(lo, a);
      hi = glm::max(hi, b);
    }
    any = true;
  }
  if (any) {
    // The collider's centre and size are in the object's own space: undo its scale.
    Vec3 scale = transform().lossyScale();
    for (int i = 0; i < 3; ++i)
      if (std::abs(scale[i]) < 1e-6f) scale[i] = 1;
    auto* box = ensure<host::BoxCollider>(gameObject());
    // For that 0 to 6 extent, position 1 and scale 2 give centre (3 - 1) / 2 = 1 and size 6 / 2 =
    // 3. The absolute scale keeps the size positive on a mirrored object.
    box->setCenter(((lo + hi) * 0.5f - transform().position()) / scale);
    box->setSize((hi - lo) / glm::abs(scale));
  }
  transform().setLocalRotation(saved);
}

void BGCombineMeshes::boxSize(float, float) {
  boxCenter();
  if (auto* box = getComponent<host::BoxCollider>()) {
    Vec3 c = box->center();
    c.y = -3.7f;
    box->setCenter(c);
  }
}

void WallsCombine::combineMesh() {
  GameObject& self = gameObject();
  std::vector<GameObject*> sources;
  if (carriesMesh(self) && self.activeInHierarchy()) sources.push_back(&self);
  // Gathered in full before anything is switched off: once this object is off, nothing below it
  // counts as active.
  for (GameObject* o : meshObjectsBelow(self, nullptr)) sources.push_back(o);
  const host::Mat4 toLocal = transform().worldToLocalMatrix();
  std::vector<host::CombineInput> inputs;
  for (GameObject* o : sources) {
    inputs.push_back({o->getComponent<host::MeshFilter>()->mesh(),
                      toLocal * o->transform().localToWorldMatrix(),
                      {},
                      -1});
    o->setActive(false);
  }
  const host::CombinedMesh merged =
      host::combineMeshes(inputs, self.name(), host::CombineMode::SingleSubMesh);
  ensure<host::MeshFilter>(self)->setMesh(merged.mesh);
  // This object may have been among the sources switched off above. The others stay off, so a
  // second call finds only the merged mesh.
  self.setActive(true);
}

}  // namespace skyputt
