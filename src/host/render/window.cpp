/*
 * Opens an SDL window with an OpenGL context and draws the engine's cameras, meshes, ribbons,
 * particles and user interface into it. createWindowBackend builds an Impl that holds the window,
 * the context, the GPU copies and the drawing state, and render runs one frame of it. A frame goes
 * in a fixed order: input, shadow pass, cameras, user interface, multisample resolve, read-back,
 * swap, clean-up. GPU copies of meshes and textures are made when first drawn, sent again when
 * their revision changes, and dropped once the source object is gone. GL state carries over
 * between steps, so a step that changes depth, blend or scissor state either restores it or relies
 * on the next step to set its own.
 */
#include "host/render/window.h"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#include <emscripten/html5.h>
#else
#include <epoxy/gl.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "host/camera.h"
#include "host/engine.h"
#include "host/input.h"
#include "host/log.h"
#include "host/render/picture.h"
#include "host/render/text.h"
#include "host/ui/draw_list.h"
#include "host/ui/graphic.h"
#include "host/ui/sprite.h"

namespace host::render {

namespace {

// The context's kind and version: desktop OpenGL (major*10+minor) or OpenGL ES. The browser
// build always has WebGL 2, which is OpenGL ES 3.0.
#ifdef __EMSCRIPTEN__
bool desktopGl() {
  return false;
}
// Version as major times ten plus minor, so 3.0 is 30. createWindowBackend compares it with 33 on
// desktop GL and with 30 on OpenGL ES.
int glVersion() {
  return 30;
}
#else
bool desktopGl() {
  return epoxy_is_desktop_gl();
}
int glVersion() {
  return epoxy_gl_version();
}
#endif

}  // namespace

namespace {

// One vertex layout for everything drawn: position, normal, uv, colour.
struct Vertex {
  // Sent to the GPU byte for byte, with sizeof(Vertex) as the stride. A field added or moved here
  // needs a matching attribute in setupVertexLayout and a matching location in the shaders. Flat
  // drawing leaves the normal at zero, as its shader has no input for it.
  Vec3 pos;
  Vec3 normal;
  Vec2 uv;
  Vec4 color;
};

// A matrix attribute takes one location per column: aModel fills 4 to 7 and aNormalMat 8 to 10, as
// setupInstanceLayout lays them out. The uniforms are looked up by name in createWindowBackend, so
// renaming one here means renaming it there too.
const char* const kMeshVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in mat4 aModel;      // per instance
layout(location = 8) in mat3 aNormalMat;  // per instance
uniform mat4 uViewProj;
uniform vec2 uUvScale;
uniform vec2 uUvOffset;
uniform mat4 uShadowMat;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec4 vShadow;
void main() {
  vec4 world = aModel * vec4(aPos, 1.0);
  vNormal = aNormalMat * aNormal;
  vUv = aUv * uUvScale + uUvOffset;
  vColor = aColor;
  vShadow = uShadowMat * world;
  gl_Position = uViewProj * world;
}
)";

// Light is ambient plus the rest scaled by d, and a shadow lowers d instead of removing it. With
// ambient 0.4, white light and a surface facing it, d is 1 and the factor is 0.4 + 0.6 = 1. In
// full shadow d drops to 0.35 and the factor to 0.4 + 0.6 * 0.35 = 0.61. Back faces turn their
// normal round, so double-sided materials are lit on both sides. Emission is added after the light
// and does not depend on it.
const char* const kMeshFs = R"(in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec4 vShadow;
uniform vec4 uColor;
uniform sampler2D uTex;
uniform sampler2DShadow uShadowMap;
uniform sampler2D uShadowMask;
uniform float uMaskMargin;
uniform int uUseShadow;  // 0: none, 1: shadow map, 2: soft shadow mask
uniform int uUseTex;
uniform int uUseVertexColor;
uniform int uLit;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform float uAmbient;
uniform vec3 uEmission;
uniform float uCutoff;
out vec4 fragColor;
void main() {
  vec4 c = uColor;
  if (uUseVertexColor == 1) c *= vColor;
  if (uUseTex == 1) c *= texture(uTex, vUv);
  if (uCutoff > 0.0 && c.a < uCutoff) discard;
  if (uLit == 1) {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    float d = max(dot(n, -uLightDir), 0.0);
    if (uUseShadow == 1 && d > 0.0) {
      // One lookup: the sampler compares depths and blends the four nearest results. Biased
      // more on surfaces the light grazes.
      vec3 p = vShadow.xyz / vShadow.w;
      if (p.x > 0.0 && p.x < 1.0 && p.y > 0.0 && p.y < 1.0 && p.z < 1.0) {
        float bias = mix(0.0015, 0.0004, d);
        d *= mix(0.35, 1.0, texture(uShadowMap, vec3(p.xy, p.z - bias)));
      }
    } else if (uUseShadow == 2 && d > 0.0) {
      // The mask holds the nearest caster's depth and how much of the texel's surroundings
      // casters cover; only surfaces well behind a caster are shaded, so pieces do not shade
      // themselves.
      vec3 p = vShadow.xyz / vShadow.w;
      if (p.x > 0.0 && p.x < 1.0 && p.y > 0.0 && p.y < 1.0) {
        vec4 m = texture(uShadowMask, p.xy);
        if (p.z > m.r + uMaskMargin) d *= mix(1.0, 0.35, m.b);
      }
    }
    c.rgb *= vec3(uAmbient) + (1.0 - uAmbient) * d * uLightColor;
  }
  c.rgb += uEmission;
  fragColor = c;
}
)";

// Lines, trails, particles and the user interface: colour times texture, no light.
const char* const kFlatVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// The coverage mode leaves the colour as it is and scales just the alpha, since a one-channel
// glyph atlas carries no colour. Sampling it as in mode 1 would tint the text, because a red-only
// texture reads as zero in green and blue.
const char* const kFlatFs = R"(in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
uniform int uUseTex;  // 0: none, 1: colour, 2: coverage only (in red), of white
uniform vec4 uTint;
out vec4 fragColor;
void main() {
  vec4 c = vColor * uTint;
  if (uUseTex == 1) c *= texture(uTex, vUv);
  else if (uUseTex == 2) c.a *= texture(uTex, vUv).r;
  fragColor = c;
}
)";

// The sky: a triangle covering the viewport, coloured by the direction of each pixel's view ray
// (the same blend as Sky::colorAt).
const char* const kSkyVs = R"(out vec2 vNdc;
void main() {
  vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";
// Each pixel is taken back to world space on the near and the far plane, and the difference gives
// the view ray, which works for perspective and orthographic cameras alike. The exponent is held
// at 0.01 or more because pow(0, 0) is undefined in GLSL, and dir.y is 0 at the horizon.
const char* const kSkyFs = R"(in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec4 uTop;
uniform vec4 uHorizon;
uniform vec4 uBottom;
uniform float uExponent;
out vec4 fragColor;
void main() {
  vec4 a = uInvViewProj * vec4(vNdc, -1.0, 1.0);
  vec4 b = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
  float t = pow(abs(dir.y), max(0.01, uExponent));
  fragColor = dir.y >= 0.0 ? mix(uHorizon, uTop, t) : mix(uHorizon, uBottom, t);
}
)";

// Depth only, from the light, for shadows.
const char* const kDepthVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 4) in mat4 aModel;  // per instance
uniform mat4 uLightVp;
void main() { gl_Position = uLightVp * (aModel * vec4(aPos, 1.0)); }
)";
// No colour output is needed: the depth of the fragment is written by the fixed pipeline, and the
// target this runs on has no colour buffer.
const char* const kDepthFs = R"(void main() {}
)";

// The soft shadow mask: casters seen from the light write their depth and full cover; the blur
// then spreads the cover over 5 x 5 texels and keeps the nearest depth there. The depth is a
// coarse byte (it only tells surfaces well behind a caster), so it blends smoothly.
const char* const kMaskVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 4) in mat4 aModel;  // per instance
uniform mat4 uLightVp;
out float vDepth;
void main() {
  gl_Position = uLightVp * (aModel * vec4(aPos, 1.0));
  vDepth = gl_Position.z * 0.5 + 0.5;
}
)";
// Red holds the depth from the light and blue the cover, the channels that the blur and the mesh
// shader read back. The clear colour in shadowPass uses the same layout, so the three must change
// together.
const char* const kMaskFs = R"(in float vDepth;
out vec4 fragColor;
void main() { fragColor = vec4(clamp(vDepth, 0.0, 1.0), 0.0, 1.0, 1.0); }
)";
// Beside a long straight edge the cover falls off in steps. The last covered texel sees 3 of 5
// columns covered, 15 / 25 = 0.6, and the first bare one sees 2, 10 / 25 = 0.4. The depth is the
// minimum over covered texels, so bare texels near an edge also get a caster's depth to compare
// with. Reads are clamped to the picture, which repeats its border texels.
const char* const kBlurFs = R"(uniform sampler2D uSource;
out vec4 fragColor;
void main() {
  ivec2 size = textureSize(uSource, 0);
  ivec2 at = ivec2(gl_FragCoord.xy);
  float cover = 0.0, nearest = 1.0;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j) {
      vec4 s = texelFetch(uSource, clamp(at + ivec2(i, j), ivec2(0), size - 1), 0);
      cover += s.b;
      if (s.b > 0.5) nearest = min(nearest, s.r);
    }
  fragColor = vec4(nearest, 0.0, cover / 25.0, 1.0);
}
)";

// Side in texels of both the mask and its blurred copy. The blur reaches two texels, so a smaller
// size gives wider and softer shadow edges in world units.
constexpr int kMaskSize = 64;
// How far (world units) a surface must lie behind the nearest caster to be shaded by the mask.
constexpr float kMaskMargin = 1.5f;

// Side in texels of the depth map. The texture and the viewport in shadowPass both take it from
// here and have to agree.
constexpr int kShadowSize = 2048;

// The shaders are written once for desktop GL 3.3 core and OpenGL ES 3.0; only the header differs.
GLuint compile(GLenum type, const char* src) {
  // A version directive has to come before the rest of a shader, so the sources above carry none
  // and this header is put in front. OpenGL ES has no default precision for floats in fragment
  // shaders or for shadow samplers, hence the precision lines.
  const char* header = desktopGl()
                           ? "#version 330 core\n"
                           : "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                             "precision highp sampler2D;\nprecision highp sampler2DShadow;\n";
  const char* parts[2] = {header, src};
  GLuint s = glCreateShader(type);
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  // A failed shader is logged but still returned. Linking a program with it then fails too, and
  // link turns that into the 0 its callers test for.
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    log::error(std::string("shader compile failed: ") + log);
  }
  return s;
}

// Builds a program from a vertex and a fragment source and returns 0 on failure, with the reason
// logged. The GL context has to be current, since even the choice of the shader header asks it for
// its kind.
GLuint link(const char* vs, const char* fs) {
  GLuint p = glCreateProgram();
  GLuint a = compile(GL_VERTEX_SHADER, vs), b = compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(p, a);
  glAttachShader(p, b);
  glLinkProgram(p);
  // Deleting an attached shader just marks it: GL keeps it until the program itself goes, so
  // neither path below has shaders left to free.
  glDeleteShader(a);
  glDeleteShader(b);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    log::error(std::string("shader link failed: ") + log);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// Records attributes 0 to 3 in the bound vertex array, reading from the buffer bound to
// GL_ARRAY_BUFFER at this moment. Both must be bound before the call. The locations match the
// layout numbers in the shader sources.
void setupVertexLayout() {
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, uv)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, color)));
}

// Per-instance data of a mesh draw: placement and the matrix for normals.
struct Instance {
  // The shader reads these as seven vectors, one per matrix column, so the order and packing here
  // are part of the attribute setup below.
  Mat4 model;
  glm::mat3 normal;
};

// Normals need the inverse transpose to stay at right angles to a stretched surface. Scaling x by
// 2 turns the tangent (1, -1, 0) into (2, -1, 0) and, with this matrix, the normal (1, 1, 0) into
// (0.5, 1, 0): their dot product is 1 - 1 = 0. The length changes, so the shader normalizes it
// again.
Instance instanceOf(const Mat4& model) {
  return {model, glm::transpose(glm::inverse(glm::mat3(model)))};
}

// Points attributes 4..10 of the bound vertex array at the instance buffer, one step per instance.
void setupInstanceLayout(GLuint instanceVbo) {
  // Each attribute remembers the buffer bound here, not its contents. drawInstanced can therefore
  // refill the one shared instance buffer before a draw without touching the vertex arrays again.
  // The buffer name must exist before the first mesh is set up.
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
  for (int c = 0; c < 4; ++c) {
    glEnableVertexAttribArray(4 + c);
    glVertexAttribPointer(4 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(offsetof(Instance, model) + sizeof(Vec4) * c));
    // A divisor of 1 moves on once per instance instead of once per vertex, so the vertices of one
    // copy share the same matrix.
    glVertexAttribDivisor(4 + c, 1);
  }
  for (int c = 0; c < 3; ++c) {
    glEnableVertexAttribArray(8 + c);
    glVertexAttribPointer(8 + c, 3, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(offsetof(Instance, normal) + sizeof(Vec3) * c));
    glVertexAttribDivisor(8 + c, 1);
  }
}

// The GPU side of one mesh. The map that holds it is keyed by the mesh's bare address, which a
// later mesh may be given again, so the weak pointer tells whether the original is still alive.
// The starting revision of all ones stands for nothing sent yet.
struct GpuMesh {
  std::weak_ptr<Mesh> source;
  std::uint64_t revision = ~0ull;
  GLuint vao = 0, vbo = 0, ebo = 0;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // per sub-mesh: first index, count
  // Deletes the GL objects and zeroes their names, so a second call does nothing and gpuMesh would
  // create new ones. The context they belong to has to be current.
  void release() {
    if (ebo) glDeleteBuffers(1, &ebo);
    if (vbo) glDeleteBuffers(1, &vbo);
    if (vao) glDeleteVertexArrays(1, &vao);
    vao = vbo = ebo = 0;
  }
};

// The GPU side of one texture, tied to its source in the same way as GpuMesh. The size is kept
// because a changed picture of the same size can be updated in place, while another size needs new
// storage.
struct GpuTexture {
  std::weak_ptr<Texture> source;
  std::uint64_t revision = ~0ull;
  GLuint id = 0;
  int width = 0, height = 0;
  bool mipmapped = false;  // smaller copies made (only once the picture is drawn minified)
};

// Frustum test of a world-space box: false when every corner is outside one clip plane.
bool boxVisible(const Mat4& viewProj, const Vec3& lo, const Vec3& hi) {
  // Tests the corners in clip space, where a point is inside when x, y and z lie between -w and w.
  // The bits of i pick the corner: i = 5 is hi.x, lo.y, hi.z. The box is dropped when the same
  // plane rejects all eight corners. A box that passes beside a frustum corner can still count as
  // visible, which costs a draw but loses nothing on screen.
  int outside[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    Vec4 c =
        viewProj * Vec4((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 1);
    outside[0] += c.x < -c.w;
    outside[1] += c.x > c.w;
    outside[2] += c.y < -c.w;
    outside[3] += c.y > c.w;
    outside[4] += c.z < -c.w;
    outside[5] += c.z > c.w;
  }
  for (int k : outside)
    if (k == 8) return false;
  return true;
}

// Keys outside the list set known to false, and the Escape returned with it is a filler that
// callers must not use. The back key of a phone acts as Escape. F11 is absent because pollEvents
// handles it before asking here.
Key mapKey(SDL_Keycode k, bool& known) {
  known = true;
  switch (k) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return Key::Escape;
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Enter;
    case SDLK_LEFT:
      return Key::Left;
    case SDLK_RIGHT:
      return Key::Right;
    case SDLK_UP:
      return Key::Up;
    case SDLK_DOWN:
      return Key::Down;
    case SDLK_F1:
      return Key::F1;
    case SDLK_F2:
      return Key::F2;
    case SDLK_F3:
      return Key::F3;
    default:
      known = false;
      return Key::Escape;
  }
}

// The user interface measures text with the same fonts the window draws it with.
class FontMeasurer : public ui::TextMeasurer {
 public:
  explicit FontMeasurer(std::shared_ptr<FontSet> fonts) : fonts_(std::move(fonts)) {}
  // The layout runs with no maximum width, so the result is that of unwrapped text.
  float width(std::string_view utf8, const std::string& font, int fontSize) override {
    return fonts_->layout(utf8, style(font, static_cast<float>(fontSize))).width;
  }
  float lineHeight(const std::string& font, int fontSize) override {
    // The empty string is enough here, because the line height comes from the font and the size
    // and not from the characters.
    return fonts_->layout("", style(font, static_cast<float>(fontSize))).lineHeight;
  }
  // Shared by the measuring above and by buildText, so text is drawn with the same weight it was
  // measured with. Of the font's name just the word "bold" counts, in upper or lower case; the
  // rest of the name does not choose a face.
  static TextStyle style(const std::string& font, float size) {
    TextStyle s;
    s.size = size;
    std::string lower = font;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    s.bold = lower.find("bold") != std::string::npos;  // "Bold", "NanumBold", "bold"
    return s;
  }

 private:
  std::shared_ptr<FontSet> fonts_;  // shared, so the measurer outlives the window safely
};

}  // namespace

// Everything behind WindowBackend: the window and context, the GPU copies, the input state and the
// drawing steps. The GL names it stores belong to its one context, so methods that use them expect
// that context to be current. frame makes it current before it draws.
struct WindowBackend::Impl {
  // Borrowed, not owned. render sets it again before each frame, and the methods below rely on it
  // being set.
  Engine* engine = nullptr;
  WindowConfig config;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  int width = 0, height = 0;  // drawable pixels
  // Set by the quit event and not cleared afterwards: frame returns false from then on, before it
  // draws anything.
  bool closed = false;
  // The atlas is drawn only here: its coverage alone is a quarter of the memory, here and in the
  // driver.
  std::shared_ptr<FontSet> fontsPtr = std::make_shared<FontSet>(FontSet::AtlasPixels::Coverage);
  // A shorthand for the object held by fontsPtr. It must stay declared after it, since members are
  // initialized in order of declaration.
  FontSet& fonts = *fontsPtr;

  // The mesh and flat programs are linked when the window is created, and creation fails without
  // them. The depth and sky programs are linked when first needed.
  GLuint meshProgram = 0, flatProgram = 0, depthProgram = 0, skyProgram = 0;
  GLuint shadowFbo = 0, shadowTex = 0;
  GLuint maskProgram = 0, blurProgram = 0;
  GLuint maskFbo = 0, maskTex = 0, maskDepth = 0, blurFbo = 0, blurTex = 0;
  GLint maskLightVp = -1, blurSource = -1;
  ShadowQuality shadowQuality = ShadowQuality::Blob;
  // What the current shadow map or mask was drawn from; drawn again only when it changes.
  std::uint64_t shadowSignature = 0;
  // Set once a shadow pass has finished. Empty means the map or mask holds nothing usable, which
  // forces the next pass to draw.
  std::optional<Mat4> lastShadowMatrix;
  float maskMargin = 0;  // kMaskMargin in the mask's depth units
  // Multisampled drawing target, resolved into the window at the end of each frame; none
  // (samples 0) draws into the window directly.
  int msaaSamples = 0;
  GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
  int msaaWidth = 0, msaaHeight = 0;
  // The shadow pass switches framebuffers in the middle of a frame and uses this to get back to
  // the right one.
  GLuint mainFbo = 0;  // where the frame is drawn: msaaFbo or the window (0)
  GLint depthLightVp = -1;
  // dynVao and dynVbo carry vertices rebuilt for every draw: ribbons, particles and the user
  // interface. dynVao is also bound for the full-viewport triangles, which take their positions
  // from gl_VertexID but still need a vertex array bound in a core profile. instanceVbo is shared
  // by the vertex arrays of all meshes.
  GLuint dynVao = 0, dynVbo = 0, instanceVbo = 0;
  // unordered_map keeps its elements in place when it grows, so the GpuMesh pointers collected
  // during a frame stay valid while more meshes are added.
  std::unordered_map<const Mesh*, GpuMesh> meshes;
  std::unordered_map<const Texture*, GpuTexture> textures;
  TexturePtr particleDot;
  bool glErrorLogged = false;
  // New pictures sent to the GPU leave freed pixel buffers behind in the heap (the CPU copies
  // and their flipped upload rows); once a burst of them is over, those pages go back.
  bool uploadedThisFrame = false, trimPending = false;
  int quietFrames = 0;
  std::map<std::int64_t, int> fingerIds;  // SDL finger -> small finger number

  // Not empty while a screenshot is waiting to be taken; the next finished frame writes it and
  // clears the path.
  std::filesystem::path screenshotPath;
  std::string screenshotError;
  TexturePtr lastCapture;
  bool captureWanted = false;

  // Uniform locations.
  struct {
    GLint viewProj, uvScale, uvOffset, color, tex, useTex, useVc, lit, lightDir, lightColor,
        ambient, emission, cutoff, shadowMat, shadowMap, shadowMask, maskMargin, useShadow;
  } mu{};
  struct {
    GLint viewProj, tex, useTex, tint;
  } fu{};

  // GL objects go first, while their context still exists, then the context, the window and the
  // video subsystem. The test of gl matters because creation can fail before there is a context,
  // and then no GL call may be made. The last call pairs with the SDL_InitSubSystem in
  // createWindowBackend that comes before an Impl is made.
  ~Impl() {
    if (gl) {
      for (auto& [k, m] : meshes) m.release();
      for (auto& [k, t] : textures) glDeleteTextures(1, &t.id);
      if (dynVbo) glDeleteBuffers(1, &dynVbo);
      if (instanceVbo) glDeleteBuffers(1, &instanceVbo);
      if (dynVao) glDeleteVertexArrays(1, &dynVao);
      if (meshProgram) glDeleteProgram(meshProgram);
      if (depthProgram) glDeleteProgram(depthProgram);
      if (skyProgram) glDeleteProgram(skyProgram);
      if (shadowTex) glDeleteTextures(1, &shadowTex);
      if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
      for (GLuint t : {maskTex, blurTex})
        if (t) glDeleteTextures(1, &t);
      for (GLuint f : {maskFbo, blurFbo})
        if (f) glDeleteFramebuffers(1, &f);
      if (maskDepth) glDeleteRenderbuffers(1, &maskDepth);
      for (GLuint p : {maskProgram, blurProgram})
        if (p) glDeleteProgram(p);
      releaseMsaaTarget();
      if (flatProgram) glDeleteProgram(flatProgram);
      SDL_GL_DeleteContext(gl);
    }
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void updateSize() {
    SDL_GL_GetDrawableSize(window, &width, &height);
    // A window without area leaves the engine's screen size as it was, so the size passed on is
    // above zero.
    if (width > 0 && height > 0) engine->screen().setSize(width, height);
    // Pixels per inch of the drawable (high-DPI windows have more pixels than window points).
    float ddpi = 0;
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    // The display's figure counts window points, so it is scaled by the drawable's pixels per
    // point. At 96 per inch, a window 800 points wide with a drawable of 1600 pixels gives 96 *
    // 1600 / 800 = 192. SDL returns a negative index when it cannot name the display, and the
    // first display is used then.
    if (SDL_GetDisplayDPI(std::max(0, SDL_GetWindowDisplayIndex(window)), &ddpi, nullptr,
                          nullptr) == 0 &&
        ddpi > 0)
      engine->screen().setDpi(ddpi * static_cast<float>(width) /
                              static_cast<float>(std::max(1, ww)));
  }

  // Records the window's size (in window points, outside full screen) and full-screen state for
  // the next run.
  void rememberPlacement() {
    if (!config.rememberPlacement) return;
    SettingsStore& store = engine->store();
    const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Values are written when they differ from what is stored, so events that change nothing do
    // not touch the settings. With a default of 0, a first run that stays windowed stores no
    // full-screen entry.
    if (store.getInt(kWindowFullscreenKey, 0) != (full ? 1 : 0))
      store.setInt(kWindowFullscreenKey, full ? 1 : 0);
    // The full-screen size is that of the display. Recording it would overwrite the windowed size
    // the next run should open with.
    if (full) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    if (ww <= 0 || wh <= 0) return;
    if (store.getInt(kWindowWidthKey, 0) != ww) store.setInt(kWindowWidthKey, ww);
    if (store.getInt(kWindowHeightKey, 0) != wh) store.setInt(kWindowHeightKey, wh);
  }

  // The screen-sleep setting: -1 keeps the display awake while the game runs.
  void applySleepSetting() {
    const bool keepAwake = engine->screen().sleepTimeout() == -1;
    // SDL is called when the wanted state changes, not every frame. screenSaverOff starts as true
    // to match SDL, so a game that keeps the display awake makes no call at all, while another
    // setting gives the screen saver back on the first frame.
    if (keepAwake == screenSaverOff) return;
    screenSaverOff = keepAwake;
    if (keepAwake)
      SDL_DisableScreenSaver();
    else
      SDL_EnableScreenSaver();
  }
  bool screenSaverOff = true;  // SDL starts with the screen saver held off

  // ---- input ---------------------------------------------------------------------------------

  Vec2 toScreen(float windowX, float windowY) const {
    // Turns window points with y downwards into drawable pixels with y upwards, the engine's
    // screen space. In a window of 800 x 600 points with a drawable of 1600 x 1200, the point
    // (100, 50) becomes (200, 1200 - 100) = (200, 1100). The lower bound of 1 avoids a division by
    // zero.
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    const float sx = static_cast<float>(width) / static_cast<float>(std::max(1, ww));
    const float sy = static_cast<float>(height) / static_cast<float>(std::max(1, wh));
    return Vec2(windowX * sx, static_cast<float>(height) - windowY * sy);
  }

  // Gives a finger the lowest number not in use, so numbers stay small and a finger keeps its own
  // while it is down. With fingers 0 and 1 down and 0 lifted, the next touch becomes 0 while the
  // other stays 1. Without create, an unknown finger gives -1 and its event is dropped.
  int fingerOf(SDL_FingerID id, bool create) {
    auto it = fingerIds.find(static_cast<std::int64_t>(id));
    if (it != fingerIds.end()) return it->second;
    if (!create) return -1;
    int n = 0;
    for (;; ++n) {
      bool used = false;
      for (auto& [k, v] : fingerIds) used |= v == n;
      if (!used) break;
    }
    fingerIds[static_cast<std::int64_t>(id)] = n;
    return n;
  }

  void pollEvents() {
    using T = InputEvent::Type;
    // Events are collected first and passed to the engine after the queue is empty, so that later
    // moves can still replace earlier ones.
    std::vector<InputEvent> events;
    // Several moves of one pointer within a frame become the last of them, since the input
    // applies one event per pointer per frame.
    auto add = [&](const InputEvent& e) {
      const bool move = e.type == T::MouseMove || e.type == T::TouchMove;
      if (move && !events.empty()) {
        InputEvent& last = events.back();
        // The comparison is with the event directly before. A press or release between two moves
        // therefore keeps its place, and both moves stay.
        if (last.type == e.type && last.finger == e.finger) {
          last.position = e.position;
          return;
        }
      }
      events.push_back(e);
    };
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT:
          // The rest of the queue is still handled, and frame looks at the flag once this method
          // returns.
          closed = true;
          break;
        case SDL_WINDOWEVENT:
          // SDL sends this event for changes by the user and by the program alike, so one place
          // keeps the drawable size and the stored placement up to date.
          if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            updateSize();
            rememberPlacement();
          }
          if (ev.window.event == SDL_WINDOWEVENT_MINIMIZED) engine->setApplicationPaused(true);
          if (ev.window.event == SDL_WINDOWEVENT_RESTORED) engine->setApplicationPaused(false);

          break;
        case SDL_APP_WILLENTERBACKGROUND:
          engine->setApplicationPaused(true);
          break;
        case SDL_APP_DIDENTERFOREGROUND:
          engine->setApplicationPaused(false);
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          // SDL can turn touches into mouse events under this id. They are skipped because the
          // same touch arrives as a finger event, and it would count twice.
          if (ev.button.which == SDL_TOUCH_MOUSEID) break;
          const int b = ev.button.button == SDL_BUTTON_LEFT     ? 0
                        : ev.button.button == SDL_BUTTON_RIGHT  ? 1
                        : ev.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                : -1;
          // Buttons other than left, right and middle have no number in the engine and are
          // ignored.
          if (b < 0) break;
          const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
          const Vec2 p = toScreen(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y));
          add({down ? T::MouseDown : T::MouseUp, b, p, Key::Escape});
          // With mouseAsTouch the left button also acts as finger 0, after the mouse event itself.
          // The other buttons send no touch.
          if (config.mouseAsTouch && b == 0)
            add({down ? T::TouchDown : T::TouchUp, 0, p, Key::Escape});
          break;
        }
        case SDL_MOUSEMOTION: {
          if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
          const Vec2 p = toScreen(static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y));
          add({T::MouseMove, 0, p, Key::Escape});
          // A touch exists just while the button is held, so moving the mouse without it must not
          // send a touch move.
          if (config.mouseAsTouch && (ev.motion.state & SDL_BUTTON_LMASK))
            add({T::TouchMove, 0, p, Key::Escape});
          break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
          // A touch that was first seen by its press has a number; a motion or lift without one
          // gives -1 and is left out, so the engine gets no lift for a finger it never saw
          // pressed.
          const int f = fingerOf(ev.tfinger.fingerId, ev.type == SDL_FINGERDOWN);
          if (f < 0) break;
          // SDL gives finger positions as fractions of the window with y downwards, so the
          // drawable size alone is enough here. At a height of 1000, y = 0.25 becomes 0.75 * 1000
          // = 750 from the bottom.
          const Vec2 p(ev.tfinger.x * static_cast<float>(width),
                       (1 - ev.tfinger.y) * static_cast<float>(height));
          const T t = ev.type == SDL_FINGERDOWN ? T::TouchDown
                      : ev.type == SDL_FINGERUP ? T::TouchUp
                                                : T::TouchMove;
          add({t, f, p, Key::Escape});
          // The number is freed after the lift has been queued with it, and the next press may
          // take it over.
          if (ev.type == SDL_FINGERUP)
            fingerIds.erase(static_cast<std::int64_t>(ev.tfinger.fingerId));
          break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          // Auto-repeat is dropped, so holding a key gives one KeyDown and later one KeyUp.
          if (ev.key.repeat) break;
          // F11 belongs to the window: it switches full screen on the press, and neither the press
          // nor the release reaches the engine. Size and placement are brought up to date at once
          // instead of waiting for the resize event.
          if (ev.key.keysym.sym == SDLK_F11) {
            if (ev.type == SDL_KEYDOWN) {
              const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
              SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
              updateSize();
              rememberPlacement();
            }
            break;
          }
          bool known = false;
          const Key k = mapKey(ev.key.keysym.sym, known);
          if (known) add({ev.type == SDL_KEYDOWN ? T::KeyDown : T::KeyUp, 0, Vec2(0), k});
          break;
        }
        default:
          break;
      }
    }
    for (const auto& e : events) engine->input().push(e);
  }

  // ---- GPU resources -------------------------------------------------------------------------

  // The GPU copy of a texture, sent (again) when new or changed. `minified`: it is drawn smaller
  // than its pixels somewhere, so smaller copies are made for it (when it wants them).
  GLuint textureId(const TexturePtr& t, bool minified = true) {
    // A result of 0 means there is nothing to show, and callers then switch texturing off in the
    // shader. The method does not promise to leave the texture bound, so callers bind the returned
    // id themselves.
    if (!t || t->width <= 0 || t->height <= 0) return 0;
    // This adds an entry even if the pixels turn out to be unavailable below. Such an entry has an
    // empty source, which counts as expired, so sweep removes it at the end of the frame.
    GpuTexture& g = textures[t.get()];
    // Fresh means the storage has to be made anew: no GL name yet, another texture at a reused
    // address, or a new size. Otherwise the storage stays and rows are replaced in it.
    const bool fresh = !g.id || g.source.expired() || g.width != t->width || g.height != t->height;
    if (!fresh && g.revision == t->revision) {
      // First drawn minified now: the smaller copies are made from the pixels, brought back.
      if (minified && !g.mipmapped && t->smooth && t->mipmaps && t->ensurePixels()) {
        glBindTexture(GL_TEXTURE_2D, g.id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        makeMipmaps(g, *t, flippedRows(*t, 0, t->height - 1));
        t->releasePixels();
      }
      return g.id;
    }
    // The pixels may have been released after an earlier upload, so they are brought back before
    // they are read. Where that fails, this draw goes without the texture.
    if (!t->ensurePixels()) return 0;
    if (!g.id) glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    // GL assumes rows padded to four bytes unless told otherwise. A coverage row 33 pixels wide is
    // 33 bytes, and GL would step 36 and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = t->coverageOnly ? GL_RED : GL_RGBA;
    int top = 0, bottom = t->height - 1;
    // A marked range of changed rows limits the upload to those rows. Without a mark (dirtyTop
    // below 0), or with fresh storage, the whole picture is sent.
    if (!fresh && t->dirtyTop >= 0) {
      top = std::clamp(t->dirtyTop, 0, t->height - 1);
      bottom = std::clamp(t->dirtyBottom, top, t->height - 1);
    }
    const int rows = bottom - top + 1;
    std::vector<std::uint8_t> flipped = flippedRows(*t, top, bottom);
    if (fresh) {
      uploadedThisFrame = true;
      glTexImage2D(GL_TEXTURE_2D, 0, t->coverageOnly ? GL_R8 : GL_RGBA8, t->width, t->height, 0,
                   format, GL_UNSIGNED_BYTE, flipped.data());
    } else {
      // The row offset counts from the bottom because the GPU copy is upside down. With a height
      // of 100 and rows 10 to 19 changed, the update starts at 100 - 1 - 19 = 80 and covers 80 to
      // 89, the same rows seen from below.
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, t->height - 1 - bottom, t->width, rows, format,
                      GL_UNSIGNED_BYTE, flipped.data());
    }
    // The mark is cleared once the rows are sent; otherwise a later change that sets no range
    // would send just these rows again.
    t->dirtyTop = t->dirtyBottom = -1;
    g.source = t;
    g.revision = t->revision;
    g.width = t->width;
    g.height = t->height;
    const GLint wrap = t->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->smooth ? GL_LINEAR : GL_NEAREST);
    // GL's default filter expects smaller copies, and a texture without them would count as
    // incomplete. This sets a filter that needs none, and makeMipmaps changes it again once they
    // exist.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t->smooth ? GL_LINEAR : GL_NEAREST);
    // A changed picture keeps the smaller copies it had.
    const bool wantMips = (minified || (!fresh && g.mipmapped)) && t->smooth && t->mipmaps;
    g.mipmapped = false;
    // Smaller copies need the whole picture. The rows just sent are reused when they were all of
    // it; after a partial update the full picture is flipped again and the whole chain is rebuilt.
    if (wantMips)
      makeMipmaps(g, *t,
                  rows == t->height ? std::move(flipped) : flippedRows(*t, 0, t->height - 1));
    // The driver holds the picture now; code that can draw it again need not keep a copy.
    t->releasePixels();
    return g.id;
  }

  // Rows `top` to `bottom` of a texture's pixels, bottom first (texture coordinate v = 0 is the
  // bottom row; the rows are stored from the top).
  static std::vector<std::uint8_t> flippedRows(const Texture& t, int top, int bottom) {
    // Output row 0 is the row `bottom`. For rows 10 to 12, row 12 is copied to place 0, 11 to 1
    // and 10 to 2. The range includes both ends and has to lie inside the picture.
    const std::size_t row = static_cast<std::size_t>(t.width) * t.bytesPerPixel();
    std::vector<std::uint8_t> out(row * static_cast<std::size_t>(bottom - top + 1));
    for (int y = top; y <= bottom; ++y)
      std::copy_n(t.rgba.data() + static_cast<std::size_t>(y) * row, row,
                  out.data() + static_cast<std::size_t>(bottom - y) * row);
    return out;
  }

  // Smaller copies of the bound texture, for drawing it minified, made from its whole picture
  // (`level`, bottom row first) on the CPU, each half the one before, down to one pixel. The
  // driver's glGenerateMipmap draws them with shaders of its own, which a software driver
  // compiles and keeps: that cost about 3 MB and a tenth of a second of start-up here.
  static void makeMipmaps(GpuTexture& g, const Texture& t, std::vector<std::uint8_t> level) {
    const GLenum internal = t.coverageOnly ? GL_R8 : GL_RGBA8;
    const GLenum format = t.coverageOnly ? GL_RED : GL_RGBA;
    int w = t.width, h = t.height;
    // Level 0 is already on the GPU, so counting starts at 1. halfSize also updates w and h to the
    // new size: a picture of 8 x 4 gives 4 x 2, 2 x 1 and 1 x 1. The chain has to reach one pixel,
    // or the filter set below would find the texture incomplete.
    for (GLint n = 1; w > 1 || h > 1; ++n) {
      level = halfSize(level, w, h, t.bytesPerPixel());
      glTexImage2D(GL_TEXTURE_2D, n, internal, w, h, 0, format, GL_UNSIGNED_BYTE, level.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    g.mipmapped = true;
  }

  // Returns the GPU copy of a mesh, building or rebuilding it when needed, or null for a mesh
  // without vertices. The pointer leads into the meshes map and holds until sweep or
  // forgetGpuResources removes the entry, so it must not be kept beyond the frame.
  GpuMesh* gpuMesh(const MeshPtr& m) {
    if (!m || m->vertices.empty()) return nullptr;
    GpuMesh& g = meshes[m.get()];
    // An expired source with a matching key means a new mesh took over the address of a dead one.
    // Its revision could match by chance, so that alone is not enough to reuse the buffers.
    if (g.vao && g.revision == m->revision && !g.source.expired()) return &g;
    if (!g.vao) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
      glGenBuffers(1, &g.ebo);
    }
    g.source = m;
    g.revision = m->revision;
    std::vector<Vertex> verts(m->vertices.size());
    // Normals, uvs and colours are used when there is exactly one per vertex. Otherwise the
    // normals are computed, the uvs become 0 and the colours white.
    const bool hasN = m->normals.size() == m->vertices.size();
    const bool hasUv = m->uvs.size() == m->vertices.size();
    const bool hasC = m->colors.size() == m->vertices.size();
    std::vector<Vec3> computed;
    // The normals are worked out on a temporary mesh, which leaves the source mesh and its
    // revision as they were.
    if (!hasN) {
      Mesh tmp;
      tmp.vertices = m->vertices;
      tmp.submeshes = m->submeshes;
      tmp.recalculateNormals();
      computed = std::move(tmp.normals);
    }
    for (std::size_t i = 0; i < verts.size(); ++i) {
      verts[i].pos = m->vertices[i];
      verts[i].normal = hasN ? m->normals[i] : computed[i];
      verts[i].uv = hasUv ? m->uvs[i] : Vec2(0);
      verts[i].color = hasC ? m->colors[i] : Vec4(1);
    }
    std::vector<std::uint32_t> idx;
    g.ranges.clear();
    for (const auto& s : m->submeshes) {
      const std::size_t first = idx.size();
      for (std::uint32_t i : s)
        if (i < verts.size()) idx.push_back(i);
      // Cuts an unfinished triangle off the end of the sub-mesh: 8 indices leave 8 / 3 * 3 = 6.
      // The indices left out just above are those past the last vertex, which would make the GPU
      // read outside the buffer.
      idx.resize(first + (idx.size() - first) / 3 * 3);
      // An empty sub-mesh still gets its range, so that positions in this list equal sub-mesh
      // numbers. Callers skip ranges with a count of 0.
      g.ranges.emplace_back(first, idx.size() - first);
    }
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(Vertex)),
                 verts.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(idx.size() * sizeof(std::uint32_t)), idx.data(),
                 GL_STATIC_DRAW);
    // The attributes must be set while the mesh's vertex array and vertex buffer are bound. The
    // index buffer is part of the vertex array's state as well, so it stays bound until the array
    // itself is unbound.
    setupVertexLayout();
    setupInstanceLayout(instanceVbo);
    glBindVertexArray(0);
    return &g;
  }

  // Forgets every GPU copy (the context that held them is gone): each is sent again when drawn.
  void forgetGpuResources() {
    for (auto& [k, m] : meshes) m.release();
    meshes.clear();
    for (auto& [k, t] : textures) glDeleteTextures(1, &t.id);
    textures.clear();
    lastShadowMatrix.reset();  // the shadow map or mask is drawn again too
  }

  // Drops GPU copies of meshes and textures nobody holds any more.
  void sweep() {
    // Runs after the swap, when nothing from the frame points at a GpuMesh any more. It is also
    // what clears out entries whose address may soon be given to another object.
    for (auto it = meshes.begin(); it != meshes.end();) {
      if (it->second.source.expired()) {
        it->second.release();
        it = meshes.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = textures.begin(); it != textures.end();) {
      if (it->second.source.expired()) {
        glDeleteTextures(1, &it->second.id);
        it = textures.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Draws a list of triangles with the program, texture and blending the caller has set. The
  // buffer gets new contents on every call, and GL keeps what earlier draws still need, so one
  // buffer serves the whole frame.
  void drawDynamic(const std::vector<Vertex>& tris) {
    if (tris.empty()) return;
    glBindVertexArray(dynVao);
    glBindBuffer(GL_ARRAY_BUFFER, dynVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(tris.size() * sizeof(Vertex)),
                 tris.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(tris.size()));
    glBindVertexArray(0);
  }

  // See-through modes stop writing depth, so that surfaces behind them which are drawn later are
  // not hidden. The depth mask also applies to glClear, which is why drawScene and frame switch it
  // on before they clear.
  void setBlend(BlendMode mode) {
    switch (mode) {
      case BlendMode::Opaque:
      case BlendMode::Cutout:
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        break;
      case BlendMode::Transparent:
        glEnable(GL_BLEND);
        // Alpha has factors of its own, so the target stays opaque. Alpha 0.5 over an opaque pixel
        // gives 0.5 + 1 * 0.5 = 1; with the colour factors it would be 0.25 + 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        break;
      case BlendMode::Additive:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDepthMask(GL_FALSE);
        break;
    }
  }

  // ---- the scene -----------------------------------------------------------------------------

  struct Item {
    // One sub-mesh of one renderer as the current camera sees it. The pointers are borrowed for
    // the length of drawScene. The distance is measured along the camera's forward direction to
    // the middle of the bounds, and mirrored tells that the model matrix turns the triangle
    // winding round.
    MeshRenderer* renderer;
    GpuMesh* gpu;
    int subMesh;
    Material* material;
    int queue;
    float distance;
    Mat4 model;
    bool mirrored;
  };

  bool ensureShadowTarget() {
    // The framebuffer's name doubles as the sign that the target is ready.
    if (shadowFbo) return true;
    if (!depthProgram) depthProgram = link(kDepthVs, kDepthFs);
    if (!depthProgram) return false;
    depthLightVp = glGetUniformLocation(depthProgram, "uLightVp");
    glGenTextures(1, &shadowTex);
    glBindTexture(GL_TEXTURE_2D, shadowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With comparison on, a lookup returns the result of the depth test instead of the depth, as
    // sampler2DShadow requires. Linear filtering then blends the four results, which softens the
    // edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
    const GLenum none = GL_NONE;
    // The framebuffer has no colour attachment, so colour drawing and reading are both switched
    // off for it.
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) {
      log::warn("shadow target not supported: shadows off");
      glDeleteFramebuffers(1, &shadowFbo);
      shadowFbo = 0;
    }
    return ok;
  }

  bool ensureMaskTarget() {
    // blurFbo is made last, so a name in it means that the programs and both targets exist.
    if (blurFbo) return true;
    if (!maskProgram) maskProgram = link(kMaskVs, kMaskFs);
    // The blur covers its target with the same three-vertex triangle as the sky and needs no
    // vertex data.
    if (!blurProgram) blurProgram = link(kSkyVs, kBlurFs);
    if (!maskProgram || !blurProgram) return false;
    maskLightVp = glGetUniformLocation(maskProgram, "uLightVp");
    blurSource = glGetUniformLocation(blurProgram, "uSource");
    // Leaves the new framebuffer bound, which the code after each call relies on to attach the
    // depth buffer and to check for completeness.
    auto colourTarget = [](GLuint& tex, GLuint& fbo) {
      glGenTextures(1, &tex);
      glBindTexture(GL_TEXTURE_2D, tex);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kMaskSize, kMaskSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    };
    colourTarget(maskTex, maskFbo);
    // Just the mask pass has a depth buffer, so that the caster nearest to the light decides the
    // stored depth. The blur writes each texel once and needs none.
    glGenRenderbuffers(1, &maskDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, maskDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kMaskSize, kMaskSize);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, maskDepth);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    colourTarget(blurTex, blurFbo);
    ok = ok && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, mainFbo);
    if (!ok) {
      log::warn("shadow mask target not supported: shadows off");
      glDeleteFramebuffers(1, &blurFbo);
      blurFbo = 0;
    }
    return ok;
  }

  // Draws what the light sees of the shadow casters, over the box holding every drawn mesh: a
  // depth map (Map) or the soft mask (Blob). Nothing is drawn again while the casters, their
  // places and the light stay as they were. Returns the matrix from world space to the map's
  // texture space, or nullopt when there is nothing to shade.
  std::optional<Mat4> shadowPass(const Light& light) {
    std::vector<MeshRenderer*> all;
    // Two boxes are gathered: lo and hi around all drawn meshes, casterLo and casterHi around the
    // casters. The casters set the width of the light's view, and the full box sets how deep it
    // reaches.
    Vec3 lo(0), hi(0), casterLo(0), casterHi(0);
    bool any = false;
    // A hash of the casters, their placements and meshes, and the light, four bytes a step
    // (every value hashed is a whole number of them).
    std::uint64_t sig = 1469598103934665603ull;
    auto mix = [&sig](const void* data, std::size_t n) {
      const auto* b = static_cast<const std::uint8_t*>(data);
      for (std::size_t i = 0; i + 4 <= n; i += 4) {
        std::uint32_t w;
        std::memcpy(&w, b + i, 4);
        sig = (sig ^ w) * 0x9E3779B97F4A7C15ull;
        sig ^= sig >> 29;
      }
    };
    for (MeshRenderer* r : engine->findObjectsOfType<MeshRenderer>()) {
      Vec3 a, b;
      if (!r->isActiveAndEnabled() || !r->worldBounds(a, b)) continue;
      lo = any ? glm::min(lo, a) : a;
      hi = any ? glm::max(hi, b) : b;
      any = true;
      if (!r->castShadows) continue;
      casterLo = all.empty() ? a : glm::min(casterLo, a);
      casterHi = all.empty() ? b : glm::max(casterHi, b);
      all.push_back(r);
      const Mat4 m = r->transform().localToWorldMatrix();
      const MeshPtr mesh = r->mesh();
      const Mesh* mp = mesh.get();
      const std::uint64_t rev = mesh ? mesh->revision : 0;
      // The renderer's and the mesh's addresses go in along with the revision and the matrix, so
      // swapping a mesh, editing it or moving its renderer each changes the hash.
      mix(&r, sizeof r);
      mix(&mp, sizeof mp);
      mix(&rev, sizeof rev);
      mix(glm::value_ptr(m), sizeof m);
    }
    const bool map = shadowQuality == ShadowQuality::Map;
    if (!any || all.empty() || !(map ? ensureShadowTarget() : ensureMaskTarget()))
      return std::nullopt;
    const Vec3 lightDir = light.direction();
    // The box of all meshes is hashed too, since the depth range below depends on receivers that
    // cast nothing themselves.
    mix(&lo, sizeof lo);
    mix(&hi, sizeof hi);
    mix(&lightDir, sizeof lightDir);
    // The texture still holds the earlier drawing, so its matrix can be handed out again.
    // maskMargin keeps its value from that pass as well.
    if (lastShadowMatrix && sig == shadowSignature) return lastShadowMatrix;
    // The light's view spans the casters across and reaches back to the farthest drawn mesh,
    // so wide receivers (the ground) waste no texels but still lie within its depth.
    const Vec3 centre = (casterLo + casterHi) * 0.5f;
    // Half the diagonal gives a sphere round the casters, so they fit whichever way the light
    // points. A caster box of 6 x 2 x 3 has a diagonal of 7 and a radius of 3.5. The lower bound
    // keeps the view from collapsing for tiny casters.
    const float radius = std::max(0.5f, glm::length(casterHi - casterLo) * 0.5f);
    const Vec3 dir = normalizeOrZero(light.direction());
    if (dir == Vec3(0)) return std::nullopt;
    // lookAt needs an up vector that is not parallel to the view, so a light shining almost
    // straight down or up uses the z axis instead.
    const Vec3 up = std::fabs(dir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    // The eye stands two radii back and the near plane lies at half a radius, so the casters'
    // sphere, one to three radii away, is wholly inside. With a radius of 3.5 the eye is 7 from
    // the centre and the depth starts at 1.75.
    const Vec3 eye = centre - dir * (radius * 2);
    float farthest = radius * 3.5f;
    for (int i = 0; i < 8; ++i) {
      const Vec3 corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
      // Measures how far each corner of the full box lies along the light's direction and moves
      // the far plane back to take it in, with a small margin.
      farthest = std::max(farthest, glm::dot(corner - eye, dir) + 0.01f);
    }
    // The mask's byte of depth needs a short range; what lies beyond counts as behind.
    if (!map) farthest = std::min(farthest, radius * 6.0f);
    const Mat4 view = glm::lookAt(eye, centre, up);
    const Mat4 proj = glm::ortho(-radius, radius, -radius, radius, radius * 0.5f, farthest);
    const Mat4 lightVp = proj * view;
    // Turns the margin from world units into the 0 to 1 depth of this view. With a radius of 3.5
    // and a far plane at 12.25, the range is 12.25 - 1.75 = 10.5 and the margin 1.5 / 10.5, about
    // 0.143.
    maskMargin = kMaskMargin / (farthest - radius * 0.5f);

    glBindFramebuffer(GL_FRAMEBUFFER, map ? shadowFbo : maskFbo);
    glViewport(0, 0, map ? kShadowSize : kMaskSize, map ? kShadowSize : kMaskSize);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClearColor(1, 1, 0, 0);  // the mask's "nothing here": farthest depth, no cover
    glClear(map ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Both sides of the casters are drawn, so open shapes and mirrored ones cast a shadow
    // whichever way their triangles wind.
    glDisable(GL_CULL_FACE);
    if (map) {
      // Pushes the stored depths a little away from the light, so that a lit surface does not
      // shadow itself through rounding. The mask does without this because its margin has the same
      // purpose.
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(1.5f, 3.0f);
    }
    glUseProgram(map ? depthProgram : maskProgram);
    glUniformMatrix4fv(map ? depthLightVp : maskLightVp, 1, GL_FALSE, glm::value_ptr(lightVp));
    // Every part of the same mesh in one instanced draw.
    std::map<std::pair<GpuMesh*, int>, std::vector<Instance>> parts;
    for (MeshRenderer* r : all) {
      GpuMesh* g = gpuMesh(r->mesh());
      // A renderer without usable geometry is passed over here, although it has already counted in
      // the bounds and the hash.
      if (!g) continue;
      const Instance inst = instanceOf(r->transform().localToWorldMatrix());
      for (std::size_t sm = 0; sm < g->ranges.size(); ++sm) {
        // See-through parts cast no shadow.
        MaterialPtr m = r->materialFor(static_cast<int>(sm));
        if ((m && m->transparent()) || g->ranges[sm].second == 0) continue;
        parts[{g, static_cast<int>(sm)}].push_back(inst);
      }
    }
    for (auto& [key, instances] : parts) drawInstanced(*key.first, key.second, instances);
    glBindVertexArray(0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (!map) {
      // Spread the cover: the blur reads the mask and writes the texture the scene samples.
      glBindFramebuffer(GL_FRAMEBUFFER, blurFbo);
      glDisable(GL_DEPTH_TEST);
      glDepthMask(GL_FALSE);
      glUseProgram(blurProgram);
      glUniform1i(blurSource, 0);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, maskTex);
      // The blur's vertex shader ignores the attributes of this array, but a core profile does not
      // draw without one bound.
      glBindVertexArray(dynVao);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      glBindVertexArray(0);
      glBindTexture(GL_TEXTURE_2D, 0);
      glDepthMask(GL_TRUE);
    }
    // The scene is drawn with less-or-equal, while the shadow pass used plain less.
    glDepthFunc(GL_LEQUAL);
    glBindFramebuffer(GL_FRAMEBUFFER, mainFbo);
    // Clip space runs from -1 to 1 and texture space from 0 to 1, so each axis is halved and then
    // moved by 0.5: -1 becomes 0, 0 becomes 0.5 and 1 becomes 1. Depth is mapped the same way, to
    // match the stored values.
    const Mat4 toTexture = glm::translate(Mat4(1), Vec3(0.5f)) * glm::scale(Mat4(1), Vec3(0.5f));
    // Stored after the drawing is done, so a pass that returned early does not pass for a finished
    // one.
    shadowSignature = sig;
    lastShadowMatrix = toTexture * lightVp;
    return lastShadowMatrix;
  }

  // The shadow matrix of the current frame. frame clears it and fills it once, and each camera
  // then reads it; empty means that surfaces are lit without shadows.
  std::optional<Mat4> shadowMatrix;

  // Draws one sub-mesh once per instance. It replaces the contents of the shared instance buffer
  // and leaves the mesh's vertex array bound, so callers unbind it after their last draw.
  void drawInstanced(const GpuMesh& g, int subMesh, const std::vector<Instance>& instances) {
    if (instances.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(Instance)),
                 instances.data(), GL_STREAM_DRAW);
    glBindVertexArray(g.vao);
    // GL wants the start as a byte offset into the index buffer: a first index of 36 becomes 36 *
    // 4 = 144.
    const auto [first, count] = g.ranges[subMesh];
    glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                            reinterpret_cast<void*>(first * sizeof(std::uint32_t)),
                            static_cast<GLsizei>(instances.size()));
  }

  void drawSky(const Sky& sky, const Mat4& viewProj) {
    if (!skyProgram) skyProgram = link(kSkyVs, kSkyFs);
    if (!skyProgram) return;
    glUseProgram(skyProgram);
    const Mat4 inv = glm::inverse(viewProj);
    glUniformMatrix4fv(glGetUniformLocation(skyProgram, "uInvViewProj"), 1, GL_FALSE,
                       glm::value_ptr(inv));
    glUniform4fv(glGetUniformLocation(skyProgram, "uTop"), 1, glm::value_ptr(sky.top));
    glUniform4fv(glGetUniformLocation(skyProgram, "uHorizon"), 1, glm::value_ptr(sky.horizon));
    glUniform4fv(glGetUniformLocation(skyProgram, "uBottom"), 1, glm::value_ptr(sky.bottom));
    glUniform1f(glGetUniformLocation(skyProgram, "uExponent"), sky.exponent);
    // The sky neither tests nor writes depth, so whatever the camera draws next lies over it. It
    // has to come after the colour clear and before the meshes, and drawScene switches the depth
    // test back on afterwards.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(dynVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
  }

  void drawScene(Camera& cam, MaterialRegistry& registry) {
    const Rect px = cam.pixelRect();
    const GLint x = static_cast<GLint>(px.x), y = static_cast<GLint>(px.y);
    const GLsizei w = static_cast<GLsizei>(px.width), h = static_cast<GLsizei>(px.height);
    // A camera whose rectangle is less than a pixel wide or high draws nothing and clears nothing.
    if (w <= 0 || h <= 0) return;
    glViewport(x, y, w, h);
    // glClear ignores the viewport, so the scissor keeps a camera that covers part of the window
    // from wiping the rest.
    glScissor(x, y, w, h);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    switch (cam.clearFlags()) {
      case Camera::ClearFlags::Color: {
        const Vec4 c = cam.backgroundColor();
        glClearColor(c.r, c.g, c.b, c.a);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (Sky* sky = Sky::main())
          drawSky(*sky, cam.projectionMatrix() * cam.worldToCameraMatrix());
        break;
      }
      // Clearing just the depth keeps the picture of the cameras before, and this camera's objects
      // appear in front of it.
      case Camera::ClearFlags::Depth:
        glClear(GL_DEPTH_BUFFER_BIT);
        break;
      case Camera::ClearFlags::Nothing:
        break;
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);

    const Mat4 view = cam.worldToCameraMatrix();
    const Mat4 viewProj = cam.projectionMatrix() * view;
    const Vec3 camPos = cam.transform().position();
    const Vec3 camFwd = cam.transform().forward();
    const Vec3 camRight = cam.transform().right();
    const Vec3 camUp = cam.transform().up();

    Light* light = Light::main();
    // A scene without a light gets a fixed slanting white one with an ambient of 0.4, so that lit
    // materials do not turn black.
    Vec3 lightDir =
        light ? normalizeOrZero(light->direction()) : glm::normalize(Vec3(-0.3f, -1.0f, 0.4f));
    Vec3 lightColor = light ? Vec3(light->color) * light->intensity : Vec3(1);
    float ambient = light ? std::clamp(light->ambient, 0.0f, 1.0f) : 0.4f;

    // Collect and sort the mesh parts.
    static Material fallback("default");
    std::vector<Item> opaque, transparent;
    for (MeshRenderer* r : engine->findObjectsOfType<MeshRenderer>()) {
      if (!r->isActiveAndEnabled() || !cam.drawsLayer(r->gameObject().layer())) continue;
      MeshPtr mesh = r->mesh();
      Vec3 lo, hi;
      // The visibility test comes before gpuMesh, so a mesh outside the view is not sent to the
      // GPU on this camera's account.
      if (!mesh || !r->worldBounds(lo, hi) || !boxVisible(viewProj, lo, hi)) continue;
      GpuMesh* g = gpuMesh(mesh);
      if (!g) continue;
      const float dist = glm::dot((lo + hi) * 0.5f - camPos, camFwd);
      const Mat4 model = r->transform().localToWorldMatrix();
      // A negative determinant means that the transform mirrors: a scale of (-1, 1, 1) gives -1
      // and turns counter-clockwise triangles clockwise.
      const bool mirrored = glm::determinant(glm::mat3(model)) < 0;
      for (int s = 0; s < static_cast<int>(g->ranges.size()); ++s) {
        if (g->ranges[s].second == 0) continue;
        MaterialPtr m = r->materialFor(s);
        Material* mat = m ? m.get() : &fallback;
        // The queue can send an opaque material to the second list: above 2500 it is sorted back
        // to front with the see-through parts, though it keeps its own blend mode.
        Item it{r, g, s, mat, mat->effectiveRenderQueue(), dist, model, mirrored};
        (it.queue > 2500 || mat->transparent() ? transparent : opaque).push_back(it);
      }
    }
    // Opaque parts in batches: equal queue and order, then the same material, mesh part and
    // state drawn together with one instanced call.
    auto batchKey = [](const Item& i) {
      // Queue and sorting order come first because they decide what is drawn before what. The rest
      // just brings equal items together, and the order of the pointers has no meaning. State that
      // drawBatch takes from its first item has to be part of this key.
      return std::make_tuple(i.queue, i.renderer->sortingOrder, i.material, i.gpu, i.subMesh,
                             i.mirrored, i.renderer->receiveShadows);
    };
    std::stable_sort(opaque.begin(), opaque.end(),
                     [&](const Item& a, const Item& b) { return batchKey(a) < batchKey(b); });
    std::stable_sort(transparent.begin(), transparent.end(), [](const Item& a, const Item& b) {
      if (a.queue != b.queue) return a.queue < b.queue;
      if (a.renderer->sortingOrder != b.renderer->sortingOrder)
        return a.renderer->sortingOrder < b.renderer->sortingOrder;
      return a.distance > b.distance;  // back to front
    });

    glUseProgram(meshProgram);
    glUniformMatrix4fv(mu.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(mu.lightDir, 1, glm::value_ptr(lightDir));
    glUniform3fv(mu.lightColor, 1, glm::value_ptr(lightColor));
    glUniform1f(mu.ambient, ambient);
    // Each sampler gets a unit of its own, also when it is not used: GL refuses to draw when
    // samplers of different kinds point to the same unit.
    glUniform1i(mu.tex, 0);
    glUniform1i(mu.shadowMap, 1);
    glUniform1i(mu.shadowMask, 2);
    glUniform1f(mu.maskMargin, maskMargin);
    const Mat4 shadowMat = shadowMatrix ? *shadowMatrix : Mat4(1);
    glUniformMatrix4fv(mu.shadowMat, 1, GL_FALSE, glm::value_ptr(shadowMat));
    const bool map = shadowQuality == ShadowQuality::Map;
    // Each sampler keeps a texture of its own kind bound: the depth map, the mask.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadowMatrix && map ? shadowTex : 0);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, shadowMatrix && !map ? blurTex : 0);
    glActiveTexture(GL_TEXTURE0);
    const int shadowMode = !shadowMatrix ? 0 : map ? 1 : 2;
    std::vector<Instance> instances;
    // Draws items [begin, end), which share material, mesh part and state.
    auto drawBatch = [&](const Item* begin, const Item* end) {
      const Item& it = *begin;
      const Material& m = *it.material;
      setBlend(m.blendMode);
      if (m.doubleSided)
        glDisable(GL_CULL_FACE);
      else
        glEnable(GL_CULL_FACE);
      // A front face (counter-clockwise about its normal) shows clockwise in this left-handed
      // view; mirroring transforms turn that round.
      glFrontFace(it.mirrored ? GL_CCW : GL_CW);
      glUniform2fv(mu.uvScale, 1, glm::value_ptr(m.textureScale));
      glUniform2fv(mu.uvOffset, 1, glm::value_ptr(m.textureOffset));
      glUniform4fv(mu.color, 1, glm::value_ptr(m.color));
      glUniform3fv(mu.emission, 1, glm::value_ptr(m.emission));
      glUniform1i(mu.useVc, m.useVertexColors ? 1 : 0);
      glUniform1i(mu.lit, m.lit ? 1 : 0);
      glUniform1i(mu.useShadow, it.renderer->receiveShadows ? shadowMode : 0);
      // A cutoff of 0 turns the test in the shader off, so a cutout material gets at least 0.001.
      // Its fully transparent pixels are then discarded even when its own cutoff is 0.
      glUniform1f(mu.cutoff,
                  m.blendMode == BlendMode::Cutout ? std::max(0.001f, m.alphaCutoff) : 0.0f);
      GLuint tex = 0;
      // The fallback material is not looked up in the registry and is drawn without a texture.
      if (it.material != &fallback) tex = textureId(registry.textureOf(*it.material));
      glUniform1i(mu.useTex, tex ? 1 : 0);
      glBindTexture(GL_TEXTURE_2D, tex);
      instances.clear();
      for (const Item* i = begin; i != end; ++i) instances.push_back(instanceOf(i->model));
      drawInstanced(*it.gpu, it.subMesh, instances);
    };
    for (std::size_t i = 0; i < opaque.size();) {
      std::size_t j = i + 1;
      while (j < opaque.size() && batchKey(opaque[j]) == batchKey(opaque[i])) ++j;
      drawBatch(&opaque[i], &opaque[i] + (j - i));
      i = j;
    }
    // See-through parts are drawn one at a time, since joining equal ones would break the
    // back-to-front order.
    for (const Item& it : transparent) drawBatch(&it, &it + 1);
    glBindVertexArray(0);
    glFrontFace(GL_CCW);

    // Lines, trails and particles: camera-facing ribbons and quads, blended, no depth writes.
    glUseProgram(flatProgram);
    glUniformMatrix4fv(fu.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform1i(fu.tex, 0);
    glDisable(GL_CULL_FACE);
    // Sets texture, tint and blending for ribbons and particles. Without a texture the vertex
    // colour alone is used. Materials other than additive ones are blended as transparent,
    // whatever mode they ask for.
    auto useMaterial = [&](const MaterialPtr& m, const TexturePtr& defaultTex) {
      TexturePtr t = m ? registry.textureOf(*m) : nullptr;
      if (!t) t = defaultTex;
      const GLuint id = textureId(t);
      glBindTexture(GL_TEXTURE_2D, id);
      glUniform1i(fu.useTex, id ? 1 : 0);
      const Vec4 tint = m ? m->color : Vec4(1);
      glUniform4fv(fu.tint, 1, glm::value_ptr(tint));
      setBlend(m && m->blendMode == BlendMode::Additive ? BlendMode::Additive
                                                        : BlendMode::Transparent);
    };
    const bool ortho = cam.orthographic();
    // Builds a flat band along the points, turned towards the camera at each of them, with two
    // triangles per segment. Width and colour come from callbacks that take a point's index. Fewer
    // than two points give nothing.
    auto ribbon = [&](const std::vector<Vec3>& pts, auto widthAt, auto colorAt,
                      std::vector<Vertex>& out) {
      const std::size_t n = pts.size();
      if (n < 2) return;
      std::vector<Vec3> left(n), right(n);
      for (std::size_t i = 0; i < n; ++i) {
        // The direction at a point runs from its neighbour before to its neighbour after, so the
        // band bends evenly at corners. At the ends the point itself stands in for the missing
        // neighbour.
        const Vec3 a = pts[i == 0 ? 0 : i - 1], b = pts[i + 1 < n ? i + 1 : n - 1];
        Vec3 t = normalizeOrZero(b - a);
        const Vec3 toCam = ortho ? -camFwd : normalizeOrZero(camPos - pts[i]);
        Vec3 side = normalizeOrZero(glm::cross(t, toCam));
        // The cross product vanishes when the band points straight at the camera or when
        // neighbouring points coincide. The camera's right side then gives the band a width
        // direction.
        if (side == Vec3(0)) side = camRight;
        const float hw = widthAt(i) * 0.5f;
        left[i] = pts[i] - side * hw;
        right[i] = pts[i] + side * hw;
      }
      for (std::size_t i = 0; i + 1 < n; ++i) {
        // The texture runs once along the whole band, counted in points and not in length: of five
        // points, the second lies at 1 / 4 = 0.25.
        const float v0 = static_cast<float>(i) / static_cast<float>(n - 1);
        const float v1 = static_cast<float>(i + 1) / static_cast<float>(n - 1);
        const Vertex a{left[i], Vec3(0), Vec2(v0, 0), colorAt(i)},
            b{right[i], Vec3(0), Vec2(v0, 1), colorAt(i)};
        const Vertex c{left[i + 1], Vec3(0), Vec2(v1, 0), colorAt(i + 1)},
            d{right[i + 1], Vec3(0), Vec2(v1, 1), colorAt(i + 1)};
        out.insert(out.end(), {a, b, d, a, d, c});
      }
    };
    for (LineRenderer* l : engine->findObjectsOfType<LineRenderer>()) {
      if (!l->isActiveAndEnabled() || !cam.drawsLayer(l->gameObject().layer())) continue;
      std::vector<Vec3> pts = l->worldPoints();
      // Repeating the first point closes the loop. Two points make no loop, so they stay a plain
      // line.
      if (l->loop && pts.size() > 2) pts.push_back(pts.front());
      if (pts.size() < 2) continue;
      const float last = static_cast<float>(pts.size() - 1);
      std::vector<Vertex> tris;
      ribbon(
          pts,
          [&](std::size_t i) {
            return lerp(l->startWidth, l->endWidth, static_cast<float>(i) / last);
          },
          [&](std::size_t i) {
            return l->startColor + (l->endColor - l->startColor) * (static_cast<float>(i) / last);
          },
          tris);
      useMaterial(l->sharedMaterial(), nullptr);
      drawDynamic(tris);
    }
    const double now = engine->time().time;
    for (TrailRenderer* t : engine->findObjectsOfType<TrailRenderer>()) {
      if (!t->isActiveAndEnabled() || !cam.drawsLayer(t->gameObject().layer())) continue;
      const auto& points = t->points();
      if (points.empty()) continue;
      // Newest first: the head has the start width and colour, and reaches the object itself
      // even between recorded points.
      std::vector<Vec3> pts;
      std::vector<float> age;
      const Vec3 head = t->transform().position();
      // The object's position is added when it has moved away from the last recorded point; a copy
      // of the same point would make a segment without length. A trail that has stopped emitting
      // stays where it was recorded.
      if (t->emitting && distance(head, points.back().position) > 1e-4f) {
        pts.push_back(head);
        age.push_back(0);
      }
      for (auto it = points.rbegin(); it != points.rend(); ++it) {
        pts.push_back(it->position);
        age.push_back(t->ageFraction(*it, now));
      }
      if (pts.size() < 2) continue;
      std::vector<Vertex> tris;
      ribbon(
          pts, [&](std::size_t i) { return lerp(t->startWidth, t->endWidth, age[i]); },
          [&](std::size_t i) { return t->startColor + (t->endColor - t->startColor) * age[i]; },
          tris);
      useMaterial(t->sharedMaterial(), nullptr);
      drawDynamic(tris);
    }
    for (ParticleSystem* ps : engine->findObjectsOfType<ParticleSystem>()) {
      if (!ps->isActiveAndEnabled() || !cam.drawsLayer(ps->gameObject().layer())) continue;
      if (ps->particles().empty()) continue;
      // Particles kept in the object's own space move along with it, and those kept in world space
      // need no matrix.
      const Mat4 local = ps->worldSpace ? Mat4(1) : ps->transform().localToWorldMatrix();
      std::vector<std::pair<float, const ParticleSystem::Particle*>> order;
      for (const auto& p : ps->particles()) {
        const Vec3 wp = Vec3(local * Vec4(p.position, 1));
        order.emplace_back(glm::dot(wp - camPos, camFwd), &p);
      }
      // Farthest first: the quads write no depth, so the order of drawing alone decides what
      // covers what.
      std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
      std::vector<Vertex> tris;
      for (auto& [d, p] : order) {
        const Vec3 c = Vec3(local * Vec4(p->position, 1));
        const float hs = ps->sizeOf(*p) * 0.5f;
        const Vec4 col = ps->colorOf(*p);
        const Vec3 r = camRight * hs, u = camUp * hs;
        // The quad is spanned by the camera's right and up vectors, so it faces the viewer. With a
        // size of 2 its half size is 1 and its corners lie one unit to each side of the centre.
        const Vertex a{c - r - u, Vec3(0), Vec2(0, 0), col}, b{c + r - u, Vec3(0), Vec2(1, 0), col};
        const Vertex e{c + r + u, Vec3(0), Vec2(1, 1), col}, f{c - r + u, Vec3(0), Vec2(0, 1), col};
        tris.insert(tris.end(), {a, b, e, a, e, f});
      }
      useMaterial(ps->material, particleDot);
      drawDynamic(tris);
    }
    // Puts back the state that the clears of the next camera and the drawing of the user interface
    // start from.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
  }

  // ---- the user interface --------------------------------------------------------------------

  void drawUi(MaterialRegistry& registry) {
    // The commands are drawn in the order of the list without a depth test, so later ones cover
    // earlier ones.
    const auto commands = ui::buildDrawList(*engine);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(flatProgram);
    // One unit is one drawable pixel, with the origin at the bottom left, the same space in which
    // toScreen reports pointer positions.
    const Mat4 proj =
        glm::ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -1.0f, 1.0f);
    glUniformMatrix4fv(fu.viewProj, 1, GL_FALSE, glm::value_ptr(proj));
    glUniform1i(fu.tex, 0);
    const Vec4 one(1);
    glUniform4fv(fu.tint, 1, glm::value_ptr(one));
    auto& sprites = ui::SpriteRegistry::of(*engine);
    for (const auto& cmd : commands) {
      if (cmd.clip) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(std::floor(cmd.clip->x)),
                  static_cast<GLint>(std::floor(cmd.clip->y)),
                  static_cast<GLsizei>(std::ceil(cmd.clip->width)),
                  static_cast<GLsizei>(std::ceil(cmd.clip->height)));
      } else {
        glDisable(GL_SCISSOR_TEST);
      }
      std::vector<Vertex> tris;
      if (cmd.kind == ui::DrawCommand::Kind::Text) {
        // Both values are read before the layout, since buildText may rasterize new glyphs, and
        // that can clear the atlas or let it grow.
        const int resets = fonts.atlasResets(), atlasHeight = fonts.atlas()->height;
        buildText(cmd, tris);
        // The atlas filled up and was cleared, or grew, while this text was laid out: the glyphs
        // placed before that moved, so lay it out again.
        if (fonts.atlasResets() != resets || fonts.atlas()->height != atlasHeight) {
          tris.clear();
          buildText(cmd, tris);
        }
        // The atlas is sent after buildText, so glyphs rasterized just now are in it. Glyphs are
        // rasterized at the size they are drawn, so no smaller copies are asked for.
        glBindTexture(GL_TEXTURE_2D, textureId(fonts.atlas(), false));
        glUniform1i(fu.useTex, fonts.atlas()->coverageOnly ? 2 : 1);
      } else {
        // The command's own texture handle comes first, then the texture of the registered sprite,
        // and last a picture with the sprite's name.
        unsigned handle = cmd.texture;
        if (!handle && !cmd.sprite.empty())
          if (auto s = sprites.find(cmd.sprite)) handle = s->texture;
        // A sprite without a texture of its own shows the picture resource of its name.
        const TexturePtr t = handle               ? registry.textureByHandle(handle)
                             : cmd.sprite.empty() ? nullptr
                                                  : registry.texture(cmd.sprite);
        const GLuint tex = textureId(t, t && drawnMinified(cmd, *t));
        glBindTexture(GL_TEXTURE_2D, tex);
        glUniform1i(fu.useTex, tex ? 1 : 0);
        tris.reserve(cmd.vertices.size());
        for (const auto& v : cmd.vertices)
          tris.push_back({Vec3(v.position, 0), Vec3(0), v.uv, cmd.color});
      }
      drawDynamic(tris);
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
  }

  // Whether a user-interface quad shows its texture at under half a pixel per texel along either
  // axis (then it needs the smaller copies to stay smooth). Down to half a pixel per texel, the
  // linear filter's two-texel reach still takes in every texel.
  static bool drawnMinified(const ui::DrawCommand& cmd, const Texture& t) {
    // The vertices come in threes, one triangle each. A texture of 100 x 100 texels shown 40
    // pixels wide gives 0.4 pixels per texel, which is under 0.5 and asks for smaller copies; at
    // 60 pixels it is 0.6 and does not.
    for (std::size_t i = 0; i + 2 < cmd.vertices.size(); i += 3) {
      const auto& a = cmd.vertices[i];
      const auto& b = cmd.vertices[i + 1];
      const auto& c = cmd.vertices[i + 2];
      // Screen pixels per texel along u and v, from the triangle's screen and texture spans.
      const Vec2 e1 = b.position - a.position, e2 = c.position - a.position;
      const Vec2 t1 = (b.uv - a.uv) * Vec2(t.width, t.height),
                 t2 = (c.uv - a.uv) * Vec2(t.width, t.height);
      const float det = t1.x * t2.y - t1.y * t2.x;
      // A triangle that takes its colour from a single texel or a line of texels has no texture
      // area. It says nothing about scale and would lead to a division by zero.
      if (std::fabs(det) < 1e-6f) continue;
      // Screen offset of one texel step in u and in v.
      const Vec2 du = (e1 * t2.y - e2 * t1.y) / det, dv = (e2 * t1.x - e1 * t2.x) / det;
      if (glm::length(du) < 0.5f || glm::length(dv) < 0.5f) return true;
    }
    return false;
  }

  void buildText(const ui::DrawCommand& cmd, std::vector<Vertex>& tris) {
    // The scale goes into the glyph size itself, so that glyphs are rasterized at their size on
    // screen instead of being stretched.
    const float size = static_cast<float>(cmd.fontSize) * cmd.pixelScale;
    if (size <= 0.5f) return;
    const TextStyle style = FontMeasurer::style(cmd.font, size);
    // The glyph offsets are already in screen pixels, so just the directions of the axes are used
    // for them. The line's top-left corner is in the command's own units and goes through the full
    // axes.
    const Vec2 ux = normalizeOrZero(Vec3(cmd.axisX, 0));
    const Vec2 uy = normalizeOrZero(Vec3(cmd.axisY, 0));
    for (const auto& line : cmd.lines) {
      const TextLayout l = fonts.layout(line.text, style);
      const Vec2 topLeft = cmd.origin + cmd.axisX * line.topLeft.x + cmd.axisY * line.topLeft.y;
      // Down-right pixel offsets from the line's top-left corner to the screen.
      auto at = [&](float dx, float dy) { return topLeft + ux * dx - uy * dy; };
      for (const auto& g : l.glyphs) {
        // Rasterizes the glyph into the atlas if it is not there yet. Clearing or growing the
        // atlas spoils the texture coordinates of glyphs placed before, which drawUi detects and
        // answers with a second run.
        const GlyphImage* img = fonts.glyph(g.face, g.glyph, size);
        if (!img) continue;
        // Offsets from the top left of the line, with y downwards: a baseline at 30 and a bitmap
        // reaching 22 above it put the top edge at 8.
        const float x0 = g.x + img->left, y0 = g.y - img->top;
        const float x1 = x0 + static_cast<float>(img->width),
                    y1 = y0 + static_cast<float>(img->height);
        // Atlas rows run from the top; the uploaded texture is flipped (v = 0 at the bottom).
        const float u0 = img->uv.x, u1 = img->uv.z, v0 = 1 - img->uv.y, v1 = 1 - img->uv.w;
        const Vertex a{Vec3(at(x0, y0), 0), Vec3(0), Vec2(u0, v0), cmd.color};
        const Vertex b{Vec3(at(x1, y0), 0), Vec3(0), Vec2(u1, v0), cmd.color};
        const Vertex c{Vec3(at(x1, y1), 0), Vec3(0), Vec2(u1, v1), cmd.color};
        const Vertex d{Vec3(at(x0, y1), 0), Vec3(0), Vec2(u0, v1), cmd.color};
        tris.insert(tris.end(), {a, d, c, a, c, b});
      }
    }
  }

  // Copies the window's back buffer into a new texture. GL delivers the bottom row first while
  // textures store the top row first, so the rows are turned round. It has to run after
  // resolveMsaa and before the swap, when the finished frame is in the back buffer.
  TexturePtr readPixels() {
    auto t = std::make_shared<Texture>();
    t->name = "capture";
    t->width = width;
    t->height = height;
    t->rgba.resize(static_cast<std::size_t>(width) * height * 4);
    std::vector<std::uint8_t> raw(t->rgba.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
      std::copy_n(raw.data() + static_cast<std::size_t>(height - 1 - y) * row, row,
                  t->rgba.data() + static_cast<std::size_t>(y) * row);
    for (std::size_t i = 3; i < t->rgba.size(); i += 4) t->rgba[i] = 255;  // pictures are opaque
    t->touch();
    return t;
  }

  // Draws one frame and returns false once the window was closed. The order matters: the shadow
  // pass comes before the cameras that read it, and the user interface goes over them.
  bool frame() {
    pollEvents();
    if (closed) return false;
    applySleepSetting();
    SDL_GL_MakeCurrent(window, gl);
    auto& registry = MaterialRegistry::of(*engine);
    // The target follows the drawable's size, so it is checked every frame. When it cannot be
    // made, the frame goes straight into the window.
    mainFbo = msaaSamples > 0 && ensureMsaaTarget() ? msaaFbo : 0;
    glBindFramebuffer(GL_FRAMEBUFFER, mainFbo);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    shadowMatrix.reset();
    if (Light* sun = Light::main(); sun && sun->shadows) shadowMatrix = shadowPass(*sun);
    // The shadow map is drawn once per frame, from all casters in the scene, and shared by the
    // cameras.
    for (Camera* cam : Camera::allCameras()) drawScene(*cam, registry);
    drawUi(registry);
    if (mainFbo) resolveMsaa();
    // Reading has to happen before the swap, since the contents of the back buffer are undefined
    // after it.
    if (captureWanted || !screenshotPath.empty()) {
      lastCapture = readPixels();
      if (!screenshotPath.empty()) {
        screenshotError = writePng(screenshotPath, *lastCapture);
        if (!screenshotError.empty())
          log::warn("screenshot not saved: " + screenshotError);
        else
          log::info("screenshot saved: " + screenshotPath.string());
        // Cleared whether or not the file was written, so a failed screenshot is not tried again
        // each frame. The reason stays in screenshotError.
        screenshotPath.clear();
      }
    }
    if (GLenum e = glGetError(); e != GL_NO_ERROR && !glErrorLogged) {
      log::warn(strprintf("OpenGL error 0x%x while drawing a frame (logged once)", e));
      glErrorLogged = true;
    }
    SDL_GL_SwapWindow(window);
    if (config.waitForGpu) glFinish();
    sweep();
    returnFreedMemory();
    return true;
  }

  // Hands the heap's free pages back to the system two frames after the last upload of a burst.
  void returnFreedMemory() {
    // An upload in frame 10 starts the wait, frame 11 counts 1 and frame 12 counts 2 and trims.
    // Another upload in between starts the count again, so a long burst is followed by one trim.
    // Just uploads that make new storage count, not updates in place.
    if (uploadedThisFrame) {
      uploadedThisFrame = false;
      trimPending = true;
      quietFrames = 0;
      return;
    }
    if (!trimPending || ++quietFrames < 2) return;
    trimPending = false;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }

  // ---- multisampling -------------------------------------------------------------------------

  void releaseMsaaTarget() {
    if (msaaFbo) glDeleteFramebuffers(1, &msaaFbo);
    if (msaaColor) glDeleteRenderbuffers(1, &msaaColor);
    if (msaaDepth) glDeleteRenderbuffers(1, &msaaDepth);
    msaaFbo = msaaColor = msaaDepth = 0;
    msaaWidth = msaaHeight = 0;
  }

  // The multisampled target at the drawable's size; false (and multisampling off) when the
  // driver refuses it.
  bool ensureMsaaTarget() {
    // The target is reused as long as the size stays the same. A new size means new storage, so
    // the old one is released first.
    if (msaaFbo && msaaWidth == width && msaaHeight == height) return true;
    releaseMsaaTarget();
    if (width <= 0 || height <= 0) return false;
    glGenRenderbuffers(1, &msaaColor);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, msaaSamples, GL_RGBA8, width, height);
    glGenRenderbuffers(1, &msaaDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
    // Colour and depth need the same number of samples, or the framebuffer would not be complete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, msaaSamples, GL_DEPTH_COMPONENT24, width,
                                     height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &msaaFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) {
      log::warn("multisampled target not supported: drawing without multisampling");
      releaseMsaaTarget();
      // Zero samples keep later frames from asking again, and samples() then reports 1.
      msaaSamples = 0;
      return false;
    }
    msaaWidth = width;
    msaaHeight = height;
    return true;
  }

  // Resolves the multisampled frame into the window's back buffer.
  void resolveMsaa() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor also limits a blit, so it has to be off for the whole frame to be copied. Source
    // and target rectangles are equal because a multisampled blit may not scale.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    mainFbo = 0;
  }
};

WindowBackend::WindowBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WindowBackend::~WindowBackend() = default;

bool WindowBackend::render(Engine& engine) {
  impl_->engine = &engine;
  return impl_->frame();
}

// The file is written by the next frame that is drawn. A second request before that replaces the
// first.
void WindowBackend::requestScreenshot(std::filesystem::path file) {
  impl_->screenshotPath = std::move(file);
}

// The first call just asks for read-back and returns null unless a screenshot was taken earlier.
// After that it returns the last drawn frame.
TexturePtr WindowBackend::capture() {
  impl_->captureWanted = true;  // from now on every frame is read back
  return impl_->lastCapture;
}

const std::string& WindowBackend::screenshotError() const {
  return impl_->screenshotError;
}
int WindowBackend::drawableWidth() const {
  return impl_->width;
}
int WindowBackend::drawableHeight() const {
  return impl_->height;
}
FontSet& WindowBackend::fonts() {
  return impl_->fonts;
}

ShadowQuality WindowBackend::shadowQuality() const {
  return impl_->shadowQuality;
}
int WindowBackend::samples() const {
  // Multisampling off is stored as 0 and reported as one sample per pixel.
  return std::max(1, impl_->msaaSamples);
}
void WindowBackend::forgetGpuResources() {
  SDL_GL_MakeCurrent(impl_->window, impl_->gl);
  impl_->forgetGpuResources();
}

// Looks for the names of known software renderers anywhere in the driver's text, without regard to
// case. createWindowBackend uses the answer to leave out multisampling as well as to choose the
// shadows.
bool softwareRenderer(std::string_view glRenderer) {
  std::string r(glRenderer);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (r.find(name) != std::string::npos) return true;
  return false;
}

// An explicit choice wins. Automatic takes the 64-texel mask on a software renderer and the full
// depth map elsewhere.
ShadowQuality chooseShadowQuality(ShadowQuality wanted, std::string_view glRenderer) {
  if (wanted != ShadowQuality::Automatic) return wanted;
  return softwareRenderer(glRenderer) ? ShadowQuality::Blob : ShadowQuality::Map;
}

// Text other than the two names, the stored default "auto" included, means Automatic.
ShadowQuality parseShadowQuality(std::string_view text) {
  if (text == "blob") return ShadowQuality::Blob;
  if (text == "map") return ShadowQuality::Map;
  return ShadowQuality::Automatic;
}

std::string WindowBackend::description() const {
  SDL_GL_MakeCurrent(impl_->window, impl_->gl);
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::string version = v ? v : "?";
  // Searching with rfind from position 0 tests just the start of the string, so the name is not
  // put in front twice.
  if (version.rfind("OpenGL", 0) != 0) version = "OpenGL " + version;  // ES strings name themselves
  return version + " on " + (r ? r : "?") + " (" + SDL_GetCurrentVideoDriver() + ")";
}

bool displayAvailable() {
#ifdef __EMSCRIPTEN__
  return true;  // the page's canvas
#endif
  // Without an X or Wayland display (and no driver chosen by hand) there is nothing to probe.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
    return false;
  // SDL counts the users of a subsystem. The quit below takes back this one probe and leaves video
  // running if something else had started it.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char* d = SDL_GetCurrentVideoDriver();
  const std::string driver = d ? d : "";
  // SDL can start with a driver that shows nothing on a screen, so a successful start alone does
  // not prove that there is a display.
  const bool ok = driver != "offscreen" && driver != "dummy" && SDL_GetNumVideoDisplays() > 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return ok;
}

// Returns null with a logged reason when there is no display or no suitable OpenGL; callers have
// to be ready for that. The steps build on each other: video, window and context, version check,
// programs, buffers, and last the parts handed to the engine.
std::unique_ptr<WindowBackend> createWindowBackend(Engine& engine, const WindowConfig& config) {
  // Set before video starts. The first two stop SDL from making touches out of mouse events and
  // the reverse, as pollEvents does its own translation. The third lets the back button of Android
  // arrive as a key, which mapKey turns into Escape.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    log::info(std::string("no display: ") + SDL_GetError());
    return nullptr;
  }
  // Without a display SDL falls back to drawing nowhere; a visible window was asked for, so
  // that counts as no display. Hidden windows (captures, tests) may use it.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!config.hidden && (driver == "offscreen" || driver == "dummy")) {
    log::info("no display (video driver " + driver + ")");
    // There is no Impl yet whose destructor would do this. From the next step on, an early return
    // cleans up through it.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  auto impl = std::make_unique<WindowBackend::Impl>();
  impl->engine = &engine;
  impl->config = config;

  // The size the window had when the game last ran, when it is sensible.
  int w = std::max(1, config.width), h = std::max(1, config.height);
  bool startFullscreen = false;
  if (config.rememberPlacement) {
    const SettingsStore& store = engine.store();
    const int sw = store.getInt(kWindowWidthKey, 0), sh = store.getInt(kWindowHeightKey, 0);
    // Sizes outside 160 to 16384, including the 0 of a missing entry, are ignored as a pair and
    // the configured size is used.
    if (sw >= 160 && sh >= 160 && sw <= 16384 && sh <= 16384) {
      w = sw;
      h = sh;
    }
    startFullscreen = store.getInt(kWindowFullscreenKey, 0) == 1;
  }
#ifdef __EMSCRIPTEN__
  // The page lays the canvas out (the whole viewport inside the safe area); the window takes the
  // canvas's size in CSS pixels and follows it, with the device pixel ratio on top.
  double cssW = 0, cssH = 0;
  if (emscripten_get_element_css_size("#canvas", &cssW, &cssH) == EMSCRIPTEN_RESULT_SUCCESS &&
      cssW >= 1 && cssH >= 1) {
    w = static_cast<int>(cssW);
    h = static_cast<int>(cssH);
  }
  startFullscreen = false;
#else
  // Fit the wanted size on the display, keeping its shape.
  SDL_Rect usable;
  if (!config.hidden && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 &&
      usable.h > 0) {
    // One factor for both sides keeps the shape, and the limit of 1 means that the window is not
    // enlarged. A wish for 1920 x 1080 on a usable area of 1280 x 720 gives 0.95 * 1280 / 1920 =
    // 0.63 and 0.9 * 720 / 1080 = 0.6, so the window becomes about 1152 x 648.
    const float k = std::min({1.0f, 0.95f * static_cast<float>(usable.w) / static_cast<float>(w),
                              0.9f * static_cast<float>(usable.h) / static_cast<float>(h)});
    w = std::max(1, static_cast<int>(static_cast<float>(w) * k));
    h = std::max(1, static_cast<int>(static_cast<float>(h) * k));
  }
#endif
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (config.hidden) flags |= SDL_WINDOW_HIDDEN;
  if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
#ifdef __EMSCRIPTEN__
  flags |= SDL_WINDOW_RESIZABLE;
#endif
  // Desktop OpenGL 3.3 core, else OpenGL ES 3.0. The window itself is not multisampled: that is
  // decided once the renderer is known (an offscreen target on hardware that does it cheaply).
  struct Profile {
    int mask, major, minor;
  };
  // Tried in this order until one gives a context; preferGles swaps the two.
  std::vector<Profile> profiles = {{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3},
                                   {SDL_GL_CONTEXT_PROFILE_ES, 3, 0}};
  if (config.preferGles) std::swap(profiles[0], profiles[1]);
  for (const Profile& profile : profiles) {
    // SDL reads these attributes when it creates the window and the context. Each attempt
    // therefore sets them first and makes a new window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile.mask);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, profile.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, profile.minor);
#ifdef __EMSCRIPTEN__
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, config.antialias ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, config.antialias ? 4 : 0);
#else
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
#endif
    impl->window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (impl->window) impl->gl = SDL_GL_CreateContext(impl->window);
    if (impl->gl) break;
    // A window made for the failed profile is not used for the next one. Clearing the pointer
    // keeps the destructor from destroying it a second time.
    if (impl->window) SDL_DestroyWindow(impl->window);
    impl->window = nullptr;
  }
  if (!impl->gl) {
    log::info(std::string("no OpenGL 3.3 or OpenGL ES 3.0 context: ") + SDL_GetError());
    return nullptr;
  }
  SDL_GL_MakeCurrent(impl->window, impl->gl);
  // The context must be current for this question. Desktop GL needs 3.3 and OpenGL ES needs 3.0,
  // the versions named in the shader headers.
  if (glVersion() < (desktopGl() ? 33 : 30)) {
    log::info("OpenGL 3.3 / OpenGL ES 3.0 is not available");
    return nullptr;
  }
  SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);
  {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string renderer = r ? r : "";
    ShadowQuality wanted = config.shadows;
    // The configuration comes first, then the stored setting, and the renderer decides when both
    // leave it open.
    if (wanted == ShadowQuality::Automatic)
      wanted = parseShadowQuality(engine.store().getString(kShadowQualityKey, "auto"));
    impl->shadowQuality = chooseShadowQuality(wanted, renderer);
    // A page's canvas is antialiased by the browser (asked for above): an offscreen target
    // cannot be blitted into it.
#ifndef __EMSCRIPTEN__
    if (config.antialias && !softwareRenderer(renderer)) {
      GLint most = 0;
      glGetIntegerv(GL_MAX_SAMPLES, &most);
      // Four samples at most. A driver that offers fewer than two gets none, because one sample
      // would cost an extra copy and smooth nothing.
      impl->msaaSamples = std::min(4, static_cast<int>(most));
      if (impl->msaaSamples < 2) impl->msaaSamples = 0;
    }
#endif
  }
  if (startFullscreen) SDL_SetWindowFullscreen(impl->window, SDL_WINDOW_FULLSCREEN_DESKTOP);

  impl->meshProgram = link(kMeshVs, kMeshFs);
  impl->flatProgram = link(kFlatVs, kFlatFs);
  if (!impl->meshProgram || !impl->flatProgram) return nullptr;
  auto& mu = impl->mu;
  const GLuint mp = impl->meshProgram;
  // Locations are fixed once a program is linked, so they are asked for once. A name that is not
  // found gives -1, and GL ignores values set there.
  mu.viewProj = glGetUniformLocation(mp, "uViewProj");
  mu.uvScale = glGetUniformLocation(mp, "uUvScale");
  mu.uvOffset = glGetUniformLocation(mp, "uUvOffset");
  mu.color = glGetUniformLocation(mp, "uColor");
  mu.tex = glGetUniformLocation(mp, "uTex");
  mu.useTex = glGetUniformLocation(mp, "uUseTex");
  mu.useVc = glGetUniformLocation(mp, "uUseVertexColor");
  mu.lit = glGetUniformLocation(mp, "uLit");
  mu.lightDir = glGetUniformLocation(mp, "uLightDir");
  mu.lightColor = glGetUniformLocation(mp, "uLightColor");
  mu.ambient = glGetUniformLocation(mp, "uAmbient");
  mu.emission = glGetUniformLocation(mp, "uEmission");
  mu.cutoff = glGetUniformLocation(mp, "uCutoff");
  mu.shadowMat = glGetUniformLocation(mp, "uShadowMat");
  mu.shadowMap = glGetUniformLocation(mp, "uShadowMap");
  mu.useShadow = glGetUniformLocation(mp, "uUseShadow");
  mu.shadowMask = glGetUniformLocation(mp, "uShadowMask");
  mu.maskMargin = glGetUniformLocation(mp, "uMaskMargin");
  const GLuint fp = impl->flatProgram;
  impl->fu.viewProj = glGetUniformLocation(fp, "uViewProj");
  impl->fu.tex = glGetUniformLocation(fp, "uTex");
  impl->fu.useTex = glGetUniformLocation(fp, "uUseTex");
  impl->fu.tint = glGetUniformLocation(fp, "uTint");
  // This buffer must exist before the first mesh is drawn, since gpuMesh ties each vertex array to
  // it.
  glGenBuffers(1, &impl->instanceVbo);
  glGenVertexArrays(1, &impl->dynVao);
  glGenBuffers(1, &impl->dynVbo);
  // The dynamic vertex array gets just the four vertex attributes and none per instance, since its
  // vertices are already in world or screen space.
  glBindVertexArray(impl->dynVao);
  glBindBuffer(GL_ARRAY_BUFFER, impl->dynVbo);
  setupVertexLayout();
  glBindVertexArray(0);

  // A soft round dot for particles without a texture of their own.
  auto dot = makeSoftDot(32, 0, "particle dot");
  impl->particleDot = dot;

  // Comes after the switch to full screen, so that the engine knows a size before the first frame.
  impl->updateSize();
  impl->fonts.loadSystemFonts();
  // Taken before impl is moved into the backend, after which it can no longer be used here.
  std::shared_ptr<FontSet> fonts = impl->fontsPtr;
  auto backend = std::make_unique<WindowBackend>(std::move(impl));
  // Without a loaded font the engine keeps the text measurer it has, since this one would have no
  // faces to measure with.
  if (!fonts->empty()) ui::setTextMeasurer(engine, std::make_shared<FontMeasurer>(fonts));
  installPictureLoader(engine);
  log::info("window: " + backend->description() +
            (backend->shadowQuality() == ShadowQuality::Map ? ", shadow map" : ", blob shadows") +
            ", " + std::to_string(backend->samples()) + " sample(s) per pixel");
  return backend;
}

}  // namespace host::render
