/*
 * Holds the behaviour behind drawable components: material and texture lookup, renderer materials,
 * trails, particles, sky colours and mesh combining. Textures are found by pointer, handle or
 * name, and names go through a loader whose results and failures are remembered. Trails and
 * particles advance with the engine's clock and keep their own lists of live points. Combining
 * copies transformed geometry into one mesh, whose sub-meshes and materials share the same
 * indices, and combineChildren then switches the source renderers off.
 */
#include "host/render/components.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

#include "host/log.h"

namespace host {

namespace {
// Atomic because pictures may be made on several threads at once.
std::atomic<std::uint64_t> madePictures{0};
}  // namespace

std::uint64_t picturesMade() {
  return madePictures.load();
}
void countPictureMade() {
  madePictures.fetch_add(1);
}

// ---- MaterialRegistry ------------------------------------------------------------------------

void MaterialRegistry::add(const MaterialPtr& material) {
  if (!material) return;
  // Names are unique here: a second material with the same name takes the first one's place.
  materials_[material->name] = material;
}

MaterialPtr MaterialRegistry::find(std::string_view name) const {
  auto it = materials_.find(name);
  return it == materials_.end() ? nullptr : it->second;
}

MaterialPtr MaterialRegistry::getOrCreate(std::string_view name) {
  if (auto m = find(name)) return m;
  auto m = Material::create(std::string(name));
  materials_[m->name] = m;
  return m;
}

bool MaterialRegistry::remove(std::string_view name) {
  auto it = materials_.find(name);
  if (it == materials_.end()) return false;
  materials_.erase(it);
  return true;
}

std::vector<std::string> MaterialRegistry::materialNames() const {
  std::vector<std::string> out;
  for (auto& [k, v] : materials_) out.push_back(k);
  return out;
}

void MaterialRegistry::addTexture(const TexturePtr& texture) {
  if (!texture) return;
  textures_[texture->name] = texture;
  missing_.erase(texture->name);
}

// Looks in the kept textures first, then asks the loader. An empty name gives null without a
// lookup.
TexturePtr MaterialRegistry::texture(std::string_view name) {
  if (name.empty()) return nullptr;
  if (auto it = textures_.find(name); it != textures_.end()) return it->second;
  if (missing_.count(name) || !loader_) return nullptr;
  TexturePtr t = loader_(name);
  if (!t || !t->valid()) {
    // Remembers the failure, so a name that is looked up often does not call the loader again and
    // again.
    missing_[std::string(name)] = true;
    return nullptr;
  }
  if (t->name.empty()) t->name = std::string(name);
  // A loaded picture can be read again, so a renderer need not keep its pixels.
  if (!t->remake)
    t->remake = [loader = loader_, n = std::string(name)](Texture& tex) {
      // Pixels are taken only when the size still matches; otherwise the texture is left as it is.
      // The lambda has its own copies of the loader and name, so it does not refer back to the
      // registry.
      if (TexturePtr again = loader(n);
          again && again->width == tex.width && again->height == tex.height)
        tex.rgba = std::move(again->rgba);
    };
  // Filed under the name asked for, even if the loader gave the texture another, so the next
  // lookup with this name finds it.
  textures_[std::string(name)] = t;
  return t;
}

// A texture set directly wins over a handle, and a handle over a name. A handle that has been
// released falls through to the name.
TexturePtr MaterialRegistry::textureOf(Material& material) {
  if (material.texture) return material.texture;
  if (material.textureHandle)
    if (auto t = textureByHandle(material.textureHandle)) return t;
  return texture(material.textureName);
}

// One texture keeps one handle until it is released, and 0 stands for none. byHandle_ holds the
// texture alive, so its address, the key in handles_, cannot pass to another texture meanwhile.
unsigned MaterialRegistry::handleOf(const TexturePtr& texture) {
  if (!texture) return 0;
  if (auto it = handles_.find(texture.get()); it != handles_.end()) return it->second;
  const unsigned h = nextHandle_++;
  handles_[texture.get()] = h;
  byHandle_[h] = texture;
  return h;
}

TexturePtr MaterialRegistry::textureByHandle(unsigned handle) const {
  auto it = byHandle_.find(handle);
  return it == byHandle_.end() ? nullptr : it->second;
}

void MaterialRegistry::releaseHandle(unsigned handle) {
  auto it = byHandle_.find(handle);
  if (it == byHandle_.end()) return;
  // The reverse entry goes first, since its key is read from the entry erased next.
  handles_.erase(it->second.get());
  byHandle_.erase(it);
}

// nextHandle_ is not reset, so a handle kept from before the clear does not come to mean a newer
// texture.
void MaterialRegistry::clear() {
  materials_.clear();
  textures_.clear();
  missing_.clear();
  byHandle_.clear();
  handles_.clear();
}

// ---- Renderer --------------------------------------------------------------------------------

void Renderer::setSharedMaterial(MaterialPtr m) {
  // Changes slot 0 only. instanced_ runs parallel to materials_, and a false flag makes the next
  // material() call copy again rather than alter the shared material.
  if (materials_.empty()) {
    materials_.push_back(std::move(m));
    instanced_.push_back(false);
  } else {
    materials_[0] = std::move(m);
    instanced_[0] = false;
  }
}

// Copies the shared material on first access and returns that same copy afterwards, so changes
// made through it stay with this renderer. A bad index or empty slot gives null.
MaterialPtr Renderer::material(int index) {
  if (index < 0 || index >= static_cast<int>(materials_.size()) || !materials_[index])
    return nullptr;
  if (!instanced_[index]) {
    auto own = materials_[index]->copy();
    own->name += " (Instance)";
    materials_[index] = own;
    instanced_[index] = true;
  }
  return materials_[index];
}

std::vector<MaterialPtr> Renderer::materials() {
  // Asking for the whole list therefore gives each filled slot its own copy, even if the caller
  // only reads it.
  for (int i = 0; i < static_cast<int>(materials_.size()); ++i) material(i);
  return materials_;
}

// ---- MeshRenderer ----------------------------------------------------------------------------

MeshPtr MeshRenderer::mesh() const {
  auto* f = getComponent<MeshFilter>();
  return f ? f->mesh() : nullptr;
}

MaterialPtr MeshRenderer::materialFor(int subMesh) const {
  if (materials_.empty() || subMesh < 0) return nullptr;
  // Sub-meshes past the end of the list use the last material: with two materials, sub-mesh 5
  // takes index 1.
  return materials_[std::min<std::size_t>(subMesh, materials_.size() - 1)];
}

// Transforms the eight corners of the local box and encloses them, so for a rotated object the
// result can be larger than the mesh itself. On false, min and max are left untouched.
bool MeshRenderer::worldBounds(Vec3& min, Vec3& max) const {
  MeshPtr m = mesh();
  if (!m || m->vertices.empty()) return false;
  Vec3 lo, hi;
  m->bounds(lo, hi);
  const Mat4 w = transform().localToWorldMatrix();
  bool first = true;
  for (int i = 0; i < 8; ++i) {
    // Each bit of i picks a side on one axis: 5 is binary 101, which gives high x, low y and high
    // z.
    Vec3 c((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    Vec3 p = Vec3(w * Vec4(c, 1));
    if (first) {
      min = max = p;
      first = false;
    } else {
      min = glm::min(min, p);
      max = glm::max(max, p);
    }
  }
  return true;
}

// ---- LineRenderer ----------------------------------------------------------------------------

std::vector<Vec3> LineRenderer::worldPoints() const {
  if (useWorldSpace) return points;
  std::vector<Vec3> out;
  out.reserve(points.size());
  const Mat4 w = transform().localToWorldMatrix();
  for (const auto& p : points) out.push_back(Vec3(w * Vec4(p, 1)));
  return out;
}

// ---- TrailRenderer ---------------------------------------------------------------------------

float TrailRenderer::ageFraction(const Point& p, double now) const {
  // A trail without duration counts as fully aged, which also avoids dividing by zero.
  if (time <= 0) return 1;
  return std::clamp(static_cast<float>((now - p.birth) / time), 0.0f, 1.0f);
}

// Points are added in order of birth, so the first live one marks the end of the expired run. With
// time 1, a point born at 4 is dropped when now reaches 5.
void TrailRenderer::advance(double now) {
  // Drop expired points from the old end.
  auto firstLive = std::find_if(points_.begin(), points_.end(),
                                [&](const Point& p) { return now - p.birth < time - 1e-6; });
  points_.erase(points_.begin(), firstLive);
  // A trail that no longer emits still loses its old points above, so it fades out instead of
  // freezing.
  if (!emitting) return;
  const Vec3 here = transform().position();
  if (points_.empty() || distance(points_.back().position, here) >= minVertexDistance)
    points_.push_back({here, now});
}

// Without this, a trail enabled again elsewhere could be joined to points from its old place.
void TrailRenderer::onEnable() {
  points_.clear();
}

void TrailRenderer::lateUpdate() {
  advance(engine().time().time);
}

// ---- ParticleSystem --------------------------------------------------------------------------

float ParticleSystem::rand01() {
  // xorshift32: cheap, deterministic per system, and independent of the game's generator.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  // Uses the top 24 bits, which a float holds exactly, so the result can be 0 but stays below 1.
  return static_cast<float>(rng_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleSystem::awake() {
  if (playOnAwake) play();
}

// Cycle time starts negative and counts up through the delay: a delay of 0.5 begins at -0.5.
// Particles already alive are kept.
void ParticleSystem::play() {
  playing_ = true;
  cycleTime_ = -startDelay;
  emitAccumulator_ = 0;
  burstDone_ = false;
}

// Unless cleared, living particles go on moving and ageing in simulate until their lifetime ends.
void ParticleSystem::stop(bool clearParticles) {
  playing_ = false;
  if (clearParticles) particles_.clear();
}

void ParticleSystem::emit(int count) {
  for (int i = 0; i < count; ++i) spawn();
}

// Picks a direction, then an offset, then the random variations. The draws come from one sequence,
// so adding or removing one changes the particles that follow.
void ParticleSystem::spawn() {
  // Particles over the limit are dropped, not put off until there is room.
  if (static_cast<int>(particles_.size()) >= maxParticles) return;
  Particle p;
  Vec3 dir(0, 1, 0);
  switch (shape) {
    case Shape::Point:
    case Shape::Sphere: {
      // Uniform direction on the sphere.
      float z = rand01() * 2 - 1;
      float a = rand01() * 6.2831853f;
      // Radius of the circle at height z; the max keeps rounding from passing a negative number to
      // the root.
      float r = std::sqrt(std::max(0.0f, 1 - z * z));
      dir = Vec3(r * std::cos(a), z, r * std::sin(a));
      break;
    }
    case Shape::Cone: {
      float maxA = coneAngle * kDeg2Rad;
      // Drawing the cosine evenly spreads directions evenly over the cap. For a cone angle of 60
      // and a draw of 0.5 this is acos(0.75), about 41 degrees and not 30.
      float t = std::acos(1 - rand01() * (1 - std::cos(maxA)));
      float a = rand01() * 6.2831853f;
      dir = Vec3(std::sin(t) * std::cos(a), std::cos(t), std::sin(t) * std::sin(a));
      break;
    }
    case Shape::Box:
      dir = Vec3(0, -1, 0);
      break;
    case Shape::Ring: {
      float a = rand01() * 6.2831853f;
      dir = Vec3(std::cos(a), 0, std::sin(a));
      break;
    }
  }
  Vec3 offset(0);
  switch (shape) {
    case Shape::Point:
      break;
    case Shape::Sphere:
    case Shape::Cone:
      // The distance is drawn evenly along the radius, so particles lie denser towards the centre.
      offset = dir * (shapeRadius * rand01());
      break;
    case Shape::Ring:
      offset = dir * shapeRadius;
      break;
    case Shape::Box:
      offset = Vec3(rand01() - 0.5f, rand01() - 0.5f, rand01() - 0.5f) * boxSize;
      break;
  }
  // World-space particles are placed once and do not follow the object later; the others keep
  // positions relative to it.
  if (worldSpace) {
    const Transform& t = transform();
    p.position = t.transformPoint(offset);
    p.velocity = t.transformDirection(dir) * startSpeed;
  } else {
    p.position = offset;
    p.velocity = dir * startSpeed;
  }
  // With speedRandom 0.2 the factor runs from 0.8 to 1.2; lifetime and size vary in the same way.
  p.velocity *= 1 + speedRandom * (rand01() * 2 - 1);
  p.lifetime = std::max(0.0f, startLifetime * (1 + lifetimeRandom * (rand01() * 2 - 1)));
  p.size = 1 + sizeRandom * (rand01() * 2 - 1);  // scale of startSize..endSize
  // A draw of 0.8 with four colours gives 3.2, which is cut to index 3, the last one.
  if (!palette.empty())
    p.tint =
        palette[std::min(palette.size() - 1,
                         static_cast<std::size_t>(rand01() * static_cast<float>(palette.size())))];
  p.seed = rng_;
  particles_.push_back(p);
  ++emittedTotal_;
}

// Moves and removes old particles even when stopped, then handles delay, burst, steady emission
// and the end of the cycle, in that order. A negative step counts as zero.
void ParticleSystem::simulate(float dt) {
  if (dt < 0) dt = 0;
  // Age and move existing particles first, so ones emitted this step start fresh.
  const Vec3 g(0, -9.81f * gravity, 0);
  // With drag 2 and a step of 0.1 the particles keep 0.8 of their speed. The floor at zero stops a
  // long step from turning them round.
  const float keep = std::max(0.0f, 1 - drag * dt);
  for (auto& p : particles_) {
    p.age += dt;
    p.velocity = (p.velocity + g * dt) * keep;
    p.position += p.velocity * dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });

  if (!playing_) return;
  cycleTime_ += dt;
  if (cycleTime_ < 0) return;  // start delay
  if (!burstDone_) {
    emit(burstCount);
    burstDone_ = true;
  }
  // The part of this step that lies between 0 and duration. With duration 1, a step of 0.25 that
  // ends at 1.1 has 0.15 active.
  const double active =
      std::min(cycleTime_, static_cast<double>(duration)) - std::max(0.0, cycleTime_ - dt);
  if (rateOverTime > 0 && active > 0) {
    emitAccumulator_ += static_cast<double>(rateOverTime) * active;
    // The small margin keeps n steps of 1/n s from falling one particle short by rounding.
    int n = static_cast<int>(emitAccumulator_ + 1e-6);
    // Carries the fraction over: 2.5 due emits 2 and keeps 0.5. The max covers the case where the
    // margin rounded the count up.
    emitAccumulator_ = std::max(0.0, emitAccumulator_ - n);
    emit(n);
  }
  if (cycleTime_ >= duration - 1e-6) {
    if (looping && duration > 0) {
      // Keeps the time past the end, so with duration 1 a cycle ending at 1.1 starts again at 0.1
      // and loops do not drift. The burst becomes due again.
      cycleTime_ = std::max(0.0, std::fmod(cycleTime_ - duration, static_cast<double>(duration)));
      burstDone_ = false;
    } else {
      // A single run, or one without duration, ends here; its particles still live out their time.
      playing_ = false;
    }
  }
}

Color ParticleSystem::colorOf(const Particle& p) const {
  float t = std::clamp(p.ageFraction(), 0.0f, 1.0f);
  return (startColor + (endColor - startColor) * t) * p.tint;
}

// Going from size 2 to 0, a particle halfway through its life has 1; with its own scale of 1.2 it
// is drawn at 1.2.
float ParticleSystem::sizeOf(const Particle& p) const {
  float t = std::clamp(p.ageFraction(), 0.0f, 1.0f);
  return (startSize + (endSize - startSize) * t) * p.size;
}

void ParticleSystem::update() {
  simulate(engine().time().deltaTime);
}

// ---- Light -----------------------------------------------------------------------------------

Light* Light::main() {
  // Uses the variant that may return null, so asking without an engine gives no light instead of
  // needing one.
  Engine* e = Engine::currentOrNull();
  if (!e) return nullptr;
  for (Light* l : e->findObjectsOfType<Light>())
    if (l->isActiveAndEnabled()) return l;
  return nullptr;
}

// ---- Sky -------------------------------------------------------------------------------------

Color Sky::colorAt(const Vec3& direction) const {
  const float y = std::clamp(normalizeOrZero(direction).y, -1.0f, 1.0f);
  // Blends away from the horizon by height: y 0.25 with exponent 0.5 gives 0.5. The lower limit
  // keeps the exponent above zero, where even the horizon would get the full top colour.
  const float t = std::pow(std::fabs(y), std::max(0.01f, exponent));
  return y >= 0 ? horizon + (top - horizon) * t : horizon + (bottom - horizon) * t;
}

Sky* Sky::main() {
  Engine* e = Engine::currentOrNull();
  if (!e) return nullptr;
  for (Sky* s : e->findObjectsOfType<Sky>())
    if (s->isActiveAndEnabled()) return s;
  return nullptr;
}

// ---- mesh combining --------------------------------------------------------------------------

namespace {

struct Part {
  const CombineInput* input;
  int subMesh;
  MaterialPtr material;
};

}  // namespace

CombinedMesh combineMeshes(const std::vector<CombineInput>& inputs, std::string name,
                           CombineMode mode) {
  CombinedMesh out;
  out.mesh = std::make_shared<Mesh>();
  out.mesh->name = std::move(name);
  Mesh& dst = *out.mesh;

  // If one input has normals, UVs or colours, the result needs them for all its vertices, as these
  // arrays run parallel to the positions.
  bool anyNormals = false, anyUvs = false, anyColors = false;
  for (const auto& in : inputs) {
    if (!in.mesh) continue;
    anyNormals |= !in.mesh->normals.empty();
    anyUvs |= !in.mesh->uvs.empty();
    anyColors |= !in.mesh->colors.empty();
  }

  std::unordered_map<const Material*, int> slotOf;
  // Returns the sub-mesh index for a material, making it when needed. Materials and sub-meshes are
  // added in pairs so their indices agree. Inputs without a material share one slot in the
  // per-material case, since null is a key like any other.
  auto slotFor = [&](const MaterialPtr& m) {
    if (mode == CombineMode::SubMeshPerInput ||
        (mode == CombineMode::SingleSubMesh && out.materials.empty())) {
      out.materials.push_back(m);
      dst.submeshes.emplace_back();
      return static_cast<int>(out.materials.size()) - 1;
    }
    if (mode == CombineMode::SingleSubMesh) return 0;
    auto it = slotOf.find(m.get());
    if (it != slotOf.end()) return it->second;
    int slot = static_cast<int>(out.materials.size());
    out.materials.push_back(m);
    dst.submeshes.emplace_back();
    slotOf.emplace(m.get(), slot);
    return slot;
  };

  for (const auto& in : inputs) {
    if (!in.mesh) continue;
    const Mesh& src = *in.mesh;
    // A negative subMesh takes the whole mesh; an index past the end leaves the input out.
    if (in.subMesh >= src.subMeshCount()) continue;
    // Indices are shifted by the vertices already there: after a mesh of 24, index 3 becomes 27.
    const std::uint32_t base = static_cast<std::uint32_t>(dst.vertices.size());
    const Mat4& m = in.transform;
    // The inverse transpose keeps normals perpendicular to their surfaces under uneven scaling,
    // where the plain matrix would tilt them.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(m)));
    // A mirroring transform reverses the winding, so triangles 0, 1, 2 are written as 0, 2, 1 to
    // keep facing outwards.
    const bool flip = glm::determinant(glm::mat3(m)) < 0;

    // Normals: the mesh's own, else computed from its triangles.
    std::vector<Vec3> srcNormals;
    if (anyNormals) {
      if (src.normals.size() == src.vertices.size()) {
        srcNormals = src.normals;
      } else {
        Mesh tmp;
        tmp.vertices = src.vertices;
        tmp.submeshes = src.submeshes;
        tmp.recalculateNormals();
        srcNormals = std::move(tmp.normals);
      }
    }
    for (std::size_t i = 0; i < src.vertices.size(); ++i) {
      dst.vertices.push_back(Vec3(m * Vec4(src.vertices[i], 1)));
      if (anyNormals) dst.normals.push_back(normalizeOrZero(normalMatrix * srcNormals[i]));
      // Vertices lacking a UV get zero and those lacking a colour get white, so the arrays stay in
      // step.
      if (anyUvs) dst.uvs.push_back(i < src.uvs.size() ? src.uvs[i] : Vec2(0));
      if (anyColors) dst.colors.push_back(i < src.colors.size() ? src.colors[i] : Vec4(1));
    }
    for (int s = 0; s < src.subMeshCount(); ++s) {
      if (in.subMesh >= 0 && s != in.subMesh) continue;
      MaterialPtr mat;
      if (!in.materials.empty())
        mat = in.materials[std::min<std::size_t>(s, in.materials.size() - 1)];
      // Fetched anew for each sub-mesh, because slotFor may grow the list and move its elements.
      auto& idx = dst.submeshes[slotFor(mat)];
      const auto& si = src.submeshes[s];
      // One or two indices left over at the end do not form a triangle and are ignored.
      for (std::size_t k = 0; k + 2 < si.size(); k += 3) {
        if (si[k] >= src.vertices.size() || si[k + 1] >= src.vertices.size() ||
            si[k + 2] >= src.vertices.size())
          continue;  // a broken triangle is left out rather than read out of bounds
        idx.push_back(base + si[k]);
        if (flip) {
          idx.push_back(base + si[k + 2]);
          idx.push_back(base + si[k + 1]);
        } else {
          idx.push_back(base + si[k + 1]);
          idx.push_back(base + si[k + 2]);
        }
      }
    }
  }
  dst.touch();
  return out;
}

std::vector<MaterialMesh> combineMeshesPerMaterial(const std::vector<CombineInput>& inputs,
                                                   const std::string& name) {
  CombinedMesh all = combineMeshes(inputs, name);
  std::vector<MaterialMesh> out;
  const Mesh& src = *all.mesh;
  for (std::size_t s = 0; s < all.materials.size(); ++s) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = name + " " + std::to_string(s);
    // Keep only the vertices this sub-mesh uses, renumbered in order of first use.
    std::unordered_map<std::uint32_t, std::uint32_t> remap;
    mesh->submeshes.emplace_back();
    for (std::uint32_t v : src.submeshes[s]) {
      // The new number is the vertex count before the push below, so indices 7, 9, 7 become 0, 1,
      // 0. A vertex already seen keeps its number and is not copied again.
      auto [it, fresh] = remap.emplace(v, static_cast<std::uint32_t>(mesh->vertices.size()));
      if (fresh) {
        mesh->vertices.push_back(src.vertices[v]);
        if (!src.normals.empty()) mesh->normals.push_back(src.normals[v]);
        if (!src.uvs.empty()) mesh->uvs.push_back(src.uvs[v]);
        if (!src.colors.empty()) mesh->colors.push_back(src.colors[v]);
      }
      mesh->submeshes[0].push_back(it->second);
    }
    mesh->touch();
    out.push_back({all.materials[s], mesh});
  }
  return out;
}

GameObject* combineChildren(GameObject& root) {
  std::vector<CombineInput> inputs;
  std::vector<MeshRenderer*> sources;
  // The result hangs under root, so source geometry is brought into root's local space and moves
  // with root afterwards.
  const Mat4 toRoot = root.transform().worldToLocalMatrix();
  for (MeshRenderer* r : root.getComponentsInChildren<MeshRenderer>()) {
    // Sources switched off by an earlier call are passed over, so their geometry is not added
    // twice.
    if (!r->isActiveAndEnabled()) continue;
    MeshPtr mesh = r->mesh();
    if (!mesh || mesh->vertices.empty()) continue;
    inputs.push_back(
        {mesh, toRoot * r->transform().localToWorldMatrix(), r->sharedMaterials(), -1});
    sources.push_back(r);
  }
  // With nothing to combine, no object is made and no renderer is changed.
  if (inputs.empty()) return nullptr;
  CombinedMesh c = combineMeshes(inputs, root.name() + " Combined");
  GameObject* obj = GameObject::create("Combined Mesh", &root.transform());
  obj->setLayer(root.layer());
  obj->addComponent<MeshFilter>(c.mesh);
  auto* r = obj->addComponent<MeshRenderer>();
  r->setSharedMaterials(c.materials);
  // One renderer has one pair of shadow settings, so those of the first source apply to the whole
  // combined mesh.
  r->castShadows = sources.front()->castShadows;
  r->receiveShadows = sources.front()->receiveShadows;
  // The sources stay in the scene, only hidden. The combined mesh is a copy, so moving a child
  // later does not change it.
  for (MeshRenderer* s : sources) s->setEnabled(false);
  return obj;
}

}  // namespace host
