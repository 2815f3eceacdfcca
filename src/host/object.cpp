/*
 * Implements the scene tree: placements, the components attached to objects, and the requests both
 * pass to the engine. A Transform stores only local values and works out world values by walking
 * up its parents on every call, so nothing cached can go stale. Each placement change takes a new
 * number from a per-thread counter, which lets other systems detect movement by comparing stamps.
 * Activation, sequences and destruction are handed to the engine, with flags here guarding against
 * repeated requests.
 */
#include "host/object.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "host/engine.h"
#include "host/log.h"

namespace host {

namespace {
// Transform change stamps; engines on different threads never compare theirs.
thread_local std::uint64_t g_epoch = 0;
// Value of g_epoch at the last change of a watched transform; it stands still while only unwatched
// ones move.
thread_local std::uint64_t g_watchedEpoch = 0;
}  // namespace

std::string typeShortName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates this buffer with malloc, so it has to be released with free; on
  // failure it is null, which free accepts.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  // Drop template arguments and namespaces: "a::b::Foo<int>" -> "Foo".
  if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  // This must follow the template cut: in "a::Foo<b::C>" the last "::" would otherwise be the one
  // inside the arguments, leaving "C>".
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

// ---- Transform -------------------------------------------------------------------------------

std::uint64_t Transform::currentEpoch() {
  return g_epoch;
}
// Stamps grow strictly within a thread, so a mirror that remembers the last stamp it saw can
// detect a change with one comparison. Code that writes the local fields directly has to call this
// afterwards.
void Transform::touch() {
  stamp_ = ++g_epoch;
  if (watched_) g_watchedEpoch = stamp_;
}

std::uint64_t Transform::watchedEpoch() {
  return g_watchedEpoch;
}

void Transform::watchPlacement() {
  // The walk may stop at the first watched ancestor because everything above it is already marked;
  // setParent keeps that true when the tree changes.
  for (Transform* t = this; t && !t->watched_; t = t->parent_) t->watched_ = true;
}

std::uint64_t Transform::worldStamp() const {
  std::uint64_t s = stamp_;
  for (const Transform* p = parent_; p; p = p->parent_) s = std::max(s, p->stamp_);
  return s;
}

void Transform::setLocalPosition(const Vec3& p) {
  localPosition_ = p;
  touch();
}
void Transform::setLocalRotation(const Quat& q) {
  localRotation_ = glm::normalize(q);
  touch();
}
void Transform::setLocalScale(const Vec3& s) {
  localScale_ = s;
  touch();
}

Mat4 Transform::localMatrix() const {
  Mat4 m = glm::mat4_cast(localRotation_);
  // Scaling the columns of the rotation gives translation * rotation * scale, so a point is scaled
  // first, then turned, then moved.
  m[0] *= localScale_.x;
  m[1] *= localScale_.y;
  m[2] *= localScale_.z;
  m[3] = Vec4(localPosition_, 1);
  return m;
}

Mat4 Transform::localToWorldMatrix() const {
  return parent_ ? parent_->localToWorldMatrix() * localMatrix() : localMatrix();
}
Mat4 Transform::worldToLocalMatrix() const {
  return glm::inverse(localToWorldMatrix());
}

Vec3 Transform::position() const {
  if (!parent_) return localPosition_;
  return Vec3(parent_->localToWorldMatrix() * Vec4(localPosition_, 1));
}

Quat Transform::rotation() const {
  return parent_ ? glm::normalize(parent_->rotation() * localRotation_) : localRotation_;
}

// Multiplies the scales axis by axis and ignores rotation, so it is only approximate when a
// rotated child sits under a non-uniformly scaled parent.
Vec3 Transform::lossyScale() const {
  return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

void Transform::setPosition(const Vec3& p) {
  // Inverting the parent's matrix requires that no ancestor has a zero scale on any axis.
  setLocalPosition(parent_ ? Vec3(parent_->worldToLocalMatrix() * Vec4(p, 1)) : p);
}

void Transform::setRotation(const Quat& q) {
  setLocalRotation(parent_ ? glm::inverse(parent_->rotation()) * q : q);
}

void Transform::setPositionAndRotation(const Vec3& p, const Quat& q) {
  if (parent_) {
    localPosition_ = Vec3(parent_->worldToLocalMatrix() * Vec4(p, 1));
    localRotation_ = glm::normalize(glm::inverse(parent_->rotation()) * q);
  } else {
    localPosition_ = p;
    localRotation_ = glm::normalize(q);
  }
  touch();
}

Vec3 Transform::transformPoint(const Vec3& p) const {
  return Vec3(localToWorldMatrix() * Vec4(p, 1));
}
Vec3 Transform::inverseTransformPoint(const Vec3& p) const {
  return Vec3(worldToLocalMatrix() * Vec4(p, 1));
}
// Applies rotation only, so the length of d is kept; transformVector also applies scale, and its w
// of 0 leaves out the translation.
Vec3 Transform::transformDirection(const Vec3& d) const {
  return rotation() * d;
}
Vec3 Transform::inverseTransformDirection(const Vec3& d) const {
  return glm::inverse(rotation()) * d;
}
Vec3 Transform::transformVector(const Vec3& v) const {
  return Vec3(localToWorldMatrix() * Vec4(v, 0));
}

// In Self space the delta is turned but not scaled: moving by (0, 0, 1) covers one world unit
// whatever the object's scale.
void Transform::translate(const Vec3& delta, Space space) {
  if (space == Space::World)
    setPosition(position() + delta);
  else
    setPosition(position() + transformDirection(delta));
}

void Transform::rotate(const Vec3& eulerDegrees, Space space) {
  const Quat r = eulerToQuat(eulerDegrees);
  // Multiplying on the right turns about the object's own axes; multiplying the world rotation on
  // the left turns about the world axes.
  if (space == Space::Self)
    setLocalRotation(localRotation_ * r);
  else
    setRotation(r * rotation());
}

void Transform::lookAt(const Vec3& target, const Vec3& worldUp) {
  const Vec3 dir = target - position();
  // A target closer than about 1e-6 units gives no usable direction, so the rotation is left as it
  // was.
  if (sqrLength(dir) < 1e-12f) return;
  setRotation(lookRotation(dir, worldUp));
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// Counts the transform as a child of itself, which is how setParent also refuses to parent an
// object to itself.
bool Transform::isChildOf(const Transform* other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == other) return true;
  return false;
}

void Transform::detachFromParent() {
  if (!parent_) return;
  auto& sib = parent_->children_;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  parent_ = nullptr;
}

void Transform::setParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && parent->isChildOf(this)) {
    log::error("cannot parent \"" + owner_.name() + "\" under its own descendant");
    return;
  }
  // World values and the active state must be read before detaching, since both depend on the old
  // ancestors.
  const Vec3 wp = position();
  const Quat wr = rotation();
  const Vec3 ws = lossyScale();
  const bool wasActive = owner_.activeInHierarchy();
  detachFromParent();
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  // The new ancestors now affect a watched placement, so they must be marked as well, or their
  // later moves would not reach watchedEpoch().
  if (watched_ && parent_) parent_->watchPlacement();
  if (worldPositionStays) {
    if (parent_) {
      localPosition_ = Vec3(parent_->worldToLocalMatrix() * Vec4(wp, 1));
      localRotation_ = glm::normalize(glm::inverse(parent_->rotation()) * wr);
      const Vec3 ps = parent_->lossyScale();
      // Dividing by the parent's scale keeps the world scale: 6 under a parent of 2 becomes a
      // local 3. On an axis where the parent's scale is 0, the old world scale is stored instead
      // of dividing by zero.
      localScale_ = Vec3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y,
                         ps.z != 0 ? ws.z / ps.z : ws.z);
    } else {
      localPosition_ = wp;
      localRotation_ = wr;
      localScale_ = ws;
    }
  }
  // Needed even if the local values did not change: a fresh stamp makes worldStamp() rise although
  // the new ancestors may all carry older ones.
  touch();
  if (wasActive != owner_.activeInHierarchy()) owner_.engine().refreshActive(owner_);
}

Transform* Transform::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

// Takes the first live child with a matching name at each level and does not go back: with two
// children "A" of which only the second holds "B", "A/B" yields null. An empty path returns this
// transform, and a trailing slash is ignored.
Transform* Transform::find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* c : cur->children_)
      if (!c->owner_.isDestroyed() && c->owner_.name() == name) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    cur = next;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return const_cast<Transform*>(cur);
}

int Transform::siblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Transform::setSiblingIndex(int index) {
  if (!parent_) return;
  auto& sib = parent_->children_;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  // Clamping after the removal lets large values mean "last": in [A, B, C], moving A to 2 or
  // beyond gives [B, C, A].
  index = std::clamp(index, 0, static_cast<int>(sib.size()));
  sib.insert(sib.begin() + index, this);
  touch();
}

std::string Transform::path() const {
  std::string p = owner_.name();
  for (const Transform* t = parent_; t; t = t->parent_) p = t->owner_.name() + "/" + p;
  return p;
}

// ---- Component -------------------------------------------------------------------------------

Component::~Component() = default;

Transform& Component::transform() const {
  return owner_->transform();
}

std::string Component::className() const {
  return typeShortName(typeid(*this));
}

void Component::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Before the component is attached there is no engine, so only the flag changes; attach() makes
  // the activate() call later.
  if (engine_) engine_->noteStructureChange();
  if (owner_ && !destroyed_) engine_->activate(this);
}

bool Component::isActiveAndEnabled() const {
  return !destroyed_ && enabled_ && owner_ && owner_->activeInHierarchy();
}

SequenceId Component::startSequence(Sequence sequence) {
  return engine_->startSequence(this, std::move(sequence));
}

void Component::stopSequence(SequenceId id) {
  // Only marks the entry and leaves the list intact. The owner test means an id belonging to
  // another component has no effect.
  for (auto& e : engine_->sequences_)
    if (e->id == id && e->owner == this) e->stopped = true;
}

void Component::stopAllSequences() {
  engine_->stopSequencesOf(this);
}

int Component::runningSequenceCount() const {
  int n = 0;
  for (auto& e : engine_->sequences_)
    if (e->owner == this && !e->stopped && !e->finished) ++n;
  return n;
}

// ---- GameObject ------------------------------------------------------------------------------

GameObject::GameObject(Engine& engine, std::string name)
    : engine_(engine), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() {
  // Each Ref shares ownership of the token, so it can still read this flag and return null after
  // the object's memory is gone.
  token_->alive = false;
}

GameObject* GameObject::create(std::string name, Transform* parent) {
  GameObject* o = Engine::current().newObject(std::move(name));
  if (parent) o->transform().setParent(parent, false);
  return o;
}

void GameObject::setLayer(int layer) {
  if (layer < 0 || layer > 31) {
    log::error(strprintf("layer %d of \"%s\" is outside 0..31", layer, name_.c_str()));
    return;
  }
  layer_ = layer;
}

void GameObject::setLayerRecursively(int layer) {
  setLayer(layer);
  for (Transform* c : transform_.children()) c->gameObject().setLayerRecursively(layer);
}

// One inactive ancestor is enough to make the whole subtree inactive, whatever the activeSelf_
// flags below it say.
bool GameObject::activeInHierarchy() const {
  for (const Transform* t = &transform_; t; t = t->parent())
    if (!t->gameObject().activeSelf_) return false;
  return true;
}

void GameObject::setTag(std::string tag) {
  if (tag_ == tag) return;
  tag_ = std::move(tag);
  engine_.noteStructureChange();
}

void GameObject::setActive(bool active) {
  if (activeSelf_ == active || destroyed_) return;
  activeSelf_ = active;
  engine_.refreshActive(*this);
}

bool GameObject::survivesSceneLoad() const {
  const Transform* t = &transform_;
  while (t->parent()) t = t->parent();
  return t->gameObject().dontDestroyOnLoad_;
}

// The owner and engine pointers are set before registration and activation, so code run from there
// can use them; a component's constructor cannot. The component is also in components_ by then, so
// getComponent() finds it.
void GameObject::attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->owner_ = this;
  raw->engine_ = &engine_;
  components_.push_back(std::move(c));
  engine_.registerComponent(raw);
  engine_.activate(raw);
}

GameObject* GameObject::find(std::string_view nameOrPath) {
  Engine& e = Engine::current();
  // The leading slash is merely dropped: "/Menu" has no other slash and so matches an object of
  // that name at any depth, not just a root.
  if (!nameOrPath.empty() && nameOrPath.front() == '/') nameOrPath.remove_prefix(1);
  const size_t slash = nameOrPath.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view rootName = nameOrPath.substr(0, slash);
    // Several roots may share a name; if the rest of the path fails or ends at an inactive object,
    // the next such root is tried.
    for (GameObject* o : e.rootObjects())
      if (o->name() == rootName && o->activeInHierarchy())
        if (Transform* t = o->transform().find(nameOrPath.substr(slash + 1)))
          if (t->gameObject().activeInHierarchy()) return &t->gameObject();
    return nullptr;
  }
  for (GameObject* o : e.allObjects(false))
    if (o->name() == nameOrPath) return o;
  return nullptr;
}

GameObject* GameObject::findWithTag(std::string_view tag) {
  for (GameObject* o : Engine::current().allObjects(false))
    if (o->tag() == tag) return o;
  return nullptr;
}

std::vector<GameObject*> GameObject::findGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> out;
  for (GameObject* o : Engine::current().allObjects(false))
    if (o->tag() == tag) out.push_back(o);
  return out;
}

// ---- destruction -----------------------------------------------------------------------------

void destroy(GameObject* o) {
  // The flags let repeated calls in a frame queue the object only once.
  if (!o || o->destroyed_ || o->destroyQueued_) return;
  o->destroyQueued_ = true;
  o->engine_.destroyQueue_.push_back(o);
}

void destroy(Component* c) {
  if (!c || c->destroyed_ || c->destroyQueued_) return;
  c->destroyQueued_ = true;
  // Relies on engine_, so the component must already be attached to an object.
  c->engine_->componentDestroyQueue_.push_back(c);
}

void destroyImmediate(GameObject* o) {
  if (o) o->engine_.destroyObjectNow(o);
}

void destroyImmediate(Component* c) {
  if (c) c->engine_->destroyComponentNow(c);
}

void dontDestroyOnLoad(GameObject* o) {
  if (!o) return;
  // survivesSceneLoad() reads the flag from the topmost object only, so marking a child itself
  // would have no effect. If the marked root is later parented elsewhere, its new root's flag
  // decides.
  Transform* root = o->transform().root();
  root->gameObject().dontDestroyOnLoad_ = true;
}

}  // namespace host
