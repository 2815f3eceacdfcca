// Scene components for drawing: meshes with materials, lines, trails, particles and the light.
// All of them work without a window: trails keep their points and particle systems simulate,
// so game code and tests can inspect their state. A window backend only reads them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/engine.h"
#include "host/math.h"
#include "host/mesh.h"
#include "host/object.h"

namespace host {

using Color = Vec4;  // linear RGBA, 0..1

// Decoded picture: RGBA8 rows from the top. `revision` bumps when the pixels change.
struct Texture {
  std::string name;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * bytesPerPixel() bytes
  // One byte per pixel: the coverage (alpha) of white, for pictures that are only a shape (the
  // glyph atlas); else four, red, green, blue and alpha.
  bool coverageOnly = false;
  bool repeat = true;   // wrap (true) or clamp at the edges
  bool smooth = true;   // linear (true) or nearest filtering
  bool mipmaps = true;  // smaller copies for minified drawing (with smooth)
  std::uint64_t revision = 0;
  // Rows changed since the GPU copy was last refreshed (-1: the whole picture), so a renderer
  // can send only those; writers that touch() after a partial change widen this range.
  int dirtyTop = -1, dirtyBottom = -1;
  void markRows(int top, int bottom) {
    dirtyTop = dirtyTop < 0 ? top : std::min(dirtyTop, top);
    dirtyBottom = std::max(dirtyBottom, bottom);
  }
  // Draws the pixels again into `rgba`. A texture that has it lets a renderer drop `rgba` once
  // the picture is on the GPU; the pixels are made again when they are needed (the GPU copy was
  // lost, or code reads them through ensurePixels()).
  std::function<void(Texture&)> remake;
  int bytesPerPixel() const { return coverageOnly ? 1 : 4; }
  bool valid() const {
    return width > 0 && height > 0 &&
           rgba.size() == static_cast<std::size_t>(width) * height * bytesPerPixel();
  }
  // The pixels are here, made again by `remake` when they were let go; false when there are none.
  bool ensurePixels() {
    if (!valid() && remake && width > 0 && height > 0) remake(*this);
    return valid();
  }
  // Lets the pixels go when `remake` can bring them back; true when they went.
  bool releasePixels() {
    if (!remake || rgba.empty()) return false;
    std::vector<std::uint8_t>().swap(rgba);
    return true;
  }
  void touch() { ++revision; }
};
using TexturePtr = std::shared_ptr<Texture>;

// Pictures whose pixels this process has made (drawn by code or decoded from a file), so tests
// and tools can check that nothing is made that nothing shows.
std::uint64_t picturesMade();
void countPictureMade();

// How a material's alpha is used.
enum class BlendMode {
  Opaque,       // alpha ignored
  Cutout,       // pixels below alphaCutoff dropped, the rest opaque
  Transparent,  // alpha blended, drawn after opaque geometry, back to front
  Additive,     // added onto what is behind, drawn with the transparent ones
};

// Draw order groups: lower first. Transparent and additive materials default to kTransparent.
namespace RenderQueue {
constexpr int kBackground = 1000;
constexpr int kGeometry = 2000;
constexpr int kAlphaTest = 2450;
constexpr int kTransparent = 3000;
constexpr int kOverlay = 4000;
}  // namespace RenderQueue

struct Material;
using MaterialPtr = std::shared_ptr<Material>;

// Shared by every renderer that holds the same pointer; copy() gives an independent one.
struct Material {
  std::string name;
  Color color{1, 1, 1, 1};
  std::string textureName;  // resolved through the registry when `texture` is empty
  TexturePtr texture;
  unsigned textureHandle = 0;  // registry handle, used when `texture` is empty
  Vec2 textureScale{1, 1};
  Vec2 textureOffset{0, 0};
  BlendMode blendMode = BlendMode::Opaque;
  float alphaCutoff = 0.5f;
  Vec3 emission{0, 0, 0};  // added after lighting
  bool lit = true;         // false: colour only, no light
  bool doubleSided = false;
  bool useVertexColors = true;
  int renderQueue = -1;  // -1: from the blend mode

  Material() = default;
  explicit Material(std::string n, Color c = Color(1)) : name(std::move(n)), color(c) {}

  static MaterialPtr create(std::string name, Color color = Color(1)) {
    return std::make_shared<Material>(std::move(name), color);
  }
  MaterialPtr copy() const { return std::make_shared<Material>(*this); }

  float alpha() const { return color.a; }
  void setAlpha(float a) { color.a = a; }
  bool transparent() const {
    return blendMode == BlendMode::Transparent || blendMode == BlendMode::Additive;
  }
  int effectiveRenderQueue() const {
    if (renderQueue >= 0) return renderQueue;
    if (transparent()) return RenderQueue::kTransparent;
    if (blendMode == BlendMode::Cutout) return RenderQueue::kAlphaTest;
    return RenderQueue::kGeometry;
  }
};

// Materials and textures by name, one registry per engine. Textures not registered are asked of
// the loader (the picture decoder reading resources), and the result is kept.
class MaterialRegistry : public EngineModule {
 public:
  using TextureLoader = std::function<TexturePtr(std::string_view name)>;

  explicit MaterialRegistry(Engine& engine) : engine_(&engine) {}
  static MaterialRegistry& of(Engine& engine) { return engine.module<MaterialRegistry>(); }
  static MaterialRegistry& current() { return of(Engine::current()); }

  // Replaces any material of the same name.
  void add(const MaterialPtr& material);
  MaterialPtr find(std::string_view name) const;
  // The named material, created white and opaque when missing.
  MaterialPtr getOrCreate(std::string_view name);
  bool remove(std::string_view name);
  std::vector<std::string> materialNames() const;

  void addTexture(const TexturePtr& texture);  // by texture->name
  // The named texture: registered, else loaded (and kept), else null. Failed loads are
  // remembered so a missing picture is looked for only once.
  TexturePtr texture(std::string_view name);
  void setTextureLoader(TextureLoader loader) {
    loader_ = std::move(loader);
    missing_.clear();
  }
  // The material's own texture, else its handle's, else its textureName through texture().
  TexturePtr textureOf(Material& material);

  // Small integer handles for textures, for code that holds a number rather than a pointer
  // (sprites and raw images of the user interface). The same texture always gets the same
  // handle; 0 means none. The registry keeps a texture alive while it has a handle.
  unsigned handleOf(const TexturePtr& texture);
  TexturePtr textureByHandle(unsigned handle) const;
  void releaseHandle(unsigned handle);

  void clear();

 private:
  Engine* engine_;
  std::map<std::string, MaterialPtr, std::less<>> materials_;
  std::map<std::string, TexturePtr, std::less<>> textures_;
  std::map<std::string, bool, std::less<>> missing_;
  TextureLoader loader_;
  std::map<unsigned, TexturePtr> byHandle_;
  std::map<const Texture*, unsigned> handles_;
  unsigned nextHandle_ = 1;
};

// The mesh an object draws (and that mesh colliders may share).
class MeshFilter : public Component {
 public:
  MeshFilter() = default;
  explicit MeshFilter(MeshPtr mesh) : mesh_(std::move(mesh)) {}
  const MeshPtr& mesh() const { return mesh_; }
  void setMesh(MeshPtr mesh) { mesh_ = std::move(mesh); }

 private:
  MeshPtr mesh_;
};

// Common part of everything drawn in the 3D scene.
class Renderer : public Component {
 public:
  // The materials as shared with other renderers.
  const std::vector<MaterialPtr>& sharedMaterials() const { return materials_; }
  void setSharedMaterials(std::vector<MaterialPtr> m) {
    materials_ = std::move(m);
    instanced_.assign(materials_.size(), false);
  }
  MaterialPtr sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
  void setSharedMaterial(MaterialPtr m);
  // This renderer's own copy of slot `index`, made on first use so changes (fading, tint) touch
  // no other renderer. Null when the slot is empty.
  MaterialPtr material(int index = 0);
  // Own copies of every slot.
  std::vector<MaterialPtr> materials();

  bool castShadows = true;
  bool receiveShadows = true;
  int sortingOrder = 0;  // among equal render queues, lower first

  // Active, enabled and with something to draw.
  bool visible() const { return isActiveAndEnabled(); }

 protected:
  std::vector<MaterialPtr> materials_;
  std::vector<bool> instanced_;
};

// Draws the MeshFilter's mesh of the same object: sub-mesh i with material i (the last material
// repeats for extra sub-meshes).
class MeshRenderer : public Renderer {
 public:
  MeshRenderer() = default;
  explicit MeshRenderer(MaterialPtr m) { setSharedMaterial(std::move(m)); }
  MeshPtr mesh() const;
  // Material used for a sub-mesh, or null.
  MaterialPtr materialFor(int subMesh) const;
  // World-space axis-aligned bounds of the mesh; false when there is none.
  bool worldBounds(Vec3& min, Vec3& max) const;
};

// A polyline of constant or tapering width, facing the camera.
class LineRenderer : public Renderer {
 public:
  std::vector<Vec3> points;
  bool useWorldSpace = true;  // false: points are in this object's local space
  bool loop = false;
  float startWidth = 0.1f, endWidth = 0.1f;
  Color startColor{1}, endColor{1};

  void setPositions(std::vector<Vec3> p) { points = std::move(p); }
  int positionCount() const { return static_cast<int>(points.size()); }
  // Points in world space.
  std::vector<Vec3> worldPoints() const;
  void setWidth(float w) { startWidth = endWidth = w; }
  void setColor(Color c) { startColor = endColor = c; }
};

// A ribbon left behind a moving object. Each frame (lateUpdate) it adds the object's position
// once it moved minVertexDistance from the last point, and drops points older than `time`.
class TrailRenderer : public Renderer {
 public:
  TrailRenderer() { setDisplayOnly(); }
  struct Point {
    Vec3 position;
    double birth;  // scaled time when added
  };
  float time = 1.0f;  // lifetime of a point in seconds
  float startWidth = 0.1f, endWidth = 0.0f;
  Color startColor{1}, endColor{1, 1, 1, 0};
  float minVertexDistance = 0.05f;
  bool emitting = true;

  const std::vector<Point>& points() const { return points_; }
  int positionCount() const { return static_cast<int>(points_.size()); }
  void clear() { points_.clear(); }
  // Ages points and adds the current position, at scaled time `now`.
  void advance(double now);
  // 0 for a new point, 1 for one about to vanish.
  float ageFraction(const Point& p, double now) const;

  void onEnable() override;
  void lateUpdate() override;

 private:
  std::vector<Point> points_;
};

// A simple particle emitter simulated every frame (update) on scaled time.
class ParticleSystem : public Component {
 public:
  struct Particle {
    Vec3 position;
    Vec3 velocity;
    float age = 0;
    float lifetime = 1;
    float size = 1;  // scale of the system's size over life
    std::uint32_t seed = 0;
    Color tint{1};  // from the palette, multiplies the colour over life
    float ageFraction() const { return lifetime > 0 ? age / lifetime : 1; }
  };
  // Sphere: out in every direction from within shapeRadius. Cone: up the object's Y axis within
  // coneAngle. Point: every direction from the centre. Box: from anywhere in boxSize, moving
  // along -Y (falling snow, star rain). Ring: from a circle of shapeRadius in the XZ plane,
  // moving outwards (a ground ring).
  enum class Shape { Sphere, Cone, Point, Box, Ring };

  // Settings.
  float duration = 1.0f;  // length of one emission cycle in seconds
  bool looping = false;
  bool playOnAwake = true;
  float startDelay = 0;
  float startLifetime = 1.0f;  // seconds
  float lifetimeRandom = 0;    // lifetime varies by up to this fraction either way
  float startSpeed = 1.0f;
  float speedRandom = 0;  // speed varies by up to this fraction either way
  float startSize = 0.1f;
  float endSize = 0.1f;
  float sizeRandom = 0;        // start and end size vary by up to this fraction either way
  std::vector<Color> palette;  // non-empty: each particle takes one of these as its tint
  Color startColor{1}, endColor{1, 1, 1, 0};
  float gravity = 0;       // multiplies (0, -9.81, 0)
  float drag = 0;          // velocity loss per second (fraction)
  float rateOverTime = 0;  // particles per second while playing
  int burstCount = 0;      // emitted at the start of each cycle
  int maxParticles = 1000;
  Shape shape = Shape::Sphere;
  float shapeRadius = 0;  // spawn radius
  float coneAngle = 25;   // degrees, around the object's up axis
  Vec3 boxSize{1, 1, 1};
  bool worldSpace = true;  // particles stay where emitted when the object moves
  MaterialPtr material;    // null: untextured, additive-looking white quads

  void play();
  // Stops emitting; live particles finish unless `clearParticles`.
  void stop(bool clearParticles = false);
  void clear() { particles_.clear(); }
  // Emits `count` particles now, playing or not.
  void emit(int count);
  bool isPlaying() const { return playing_; }
  // Playing or still holding live particles.
  bool isAlive() const { return playing_ || !particles_.empty(); }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  const std::vector<Particle>& particles() const { return particles_; }
  // Total particles emitted since creation.
  std::int64_t emittedTotal() const { return emittedTotal_; }
  void setSeed(std::uint32_t seed) { rng_ = seed ? seed : 1; }
  // Advances the simulation by dt seconds (the engine calls it every frame with deltaTime).
  void simulate(float dt);
  Color colorOf(const Particle& p) const;
  float sizeOf(const Particle& p) const;

  void awake() override;
  void update() override;

 private:
  float rand01();
  void spawn();
  std::vector<Particle> particles_;
  bool playing_ = false;
  double cycleTime_ = 0;
  double emitAccumulator_ = 0;
  bool burstDone_ = false;
  std::int64_t emittedTotal_ = 0;
  std::uint32_t rng_ = 0x9e3779b9u;
};

// The sun: shines along the object's forward axis.
class Light : public Component {
 public:
  enum class Type { Directional };
  Type type = Type::Directional;
  Color color{1, 1, 1, 1};
  float intensity = 1.0f;
  float ambient = 0.35f;  // fraction of light every surface gets
  bool shadows = false;
  Vec3 direction() const { return transform().forward(); }
  // The first active light of the current scene, or null.
  static Light* main();
};

// A sky behind everything: colours blended by how far up or down a view ray points. Drawn by
// cameras that clear to their background colour, in place of that colour.
class Sky : public Component {
 public:
  Color top{0.25f, 0.5f, 0.9f, 1};
  Color horizon{0.75f, 0.88f, 1.0f, 1};
  Color bottom{0.85f, 0.92f, 1.0f, 1};
  float exponent = 0.6f;  // < 1 widens the top and bottom colours, > 1 the horizon
  // Colour seen along a world direction.
  Color colorAt(const Vec3& direction) const;
  // The first active sky of the current scene, or null.
  static Sky* main();
};

// ---- static mesh combining ------------------------------------------------------------------

struct CombineInput {
  MeshPtr mesh;
  Mat4 transform{1.0f};
  // Material per sub-mesh (the last repeats); empty puts every sub-mesh under a null material.
  std::vector<MaterialPtr> materials;
  int subMesh = -1;  // -1: every sub-mesh, else only this one
};

struct CombinedMesh {
  MeshPtr mesh;  // one sub-mesh per entry of `materials`
  std::vector<MaterialPtr> materials;
};

// How the combined triangles are split into sub-meshes.
enum class CombineMode {
  ByMaterial,       // one sub-mesh per distinct material (by pointer, in order of first use)
  SingleSubMesh,    // everything in one sub-mesh, under the first input's first material
  SubMeshPerInput,  // one sub-mesh per input sub-mesh, in input order, each with its material
};

// Merges the inputs into one mesh. Positions, normals (inverse-transpose) and winding (flipped
// for mirroring transforms) are transformed; attributes absent in some inputs get defaults
// (normals computed, uv 0, colour white). Inputs without a mesh are skipped.
CombinedMesh combineMeshes(const std::vector<CombineInput>& inputs, std::string name = "Combined",
                           CombineMode mode = CombineMode::ByMaterial);

// Same, as one separate mesh per material.
struct MaterialMesh {
  MaterialPtr material;
  MeshPtr mesh;
};
std::vector<MaterialMesh> combineMeshesPerMaterial(const std::vector<CombineInput>& inputs,
                                                   const std::string& name = "Combined");

// Combines every active, enabled MeshRenderer under `root` (root included) into one new child of
// root named "Combined Mesh", in root's local space, and disables the source renderers (their
// objects and colliders stay). Returns the new object, or null when nothing was combined.
GameObject* combineChildren(GameObject& root);

}  // namespace host
