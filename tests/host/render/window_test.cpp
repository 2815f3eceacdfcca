// The OpenGL window drawn offscreen (SDL's offscreen driver with a software GL) and read back.
// Skipped where no OpenGL 3.3 context can be made; nothing else depends on it.
#include "host/render/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host/camera.h"
#include "host/engine.h"
#include "host/render/picture.h"
#include "host/render/text.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"

namespace {

using host::GameObject;
using host::Material;
using host::Vec3;
using host::Vec4;

constexpr int kW = 96, kH = 128;

host::MeshPtr quad(float half) {
  auto m = std::make_shared<host::Mesh>();
  m->vertices = {{-half, 0, -half}, {-half, 0, half}, {half, 0, half}, {half, 0, -half}};
  m->submeshes = {{0, 1, 2, 0, 2, 3}};  // faces +Y
  m->uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  return m;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no display, draw offscreen; a real display is used as it is.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
    host::render::WindowConfig c;
    c.width = kW;
    c.height = kH;
    c.hidden = true;
    c.vsync = false;
    c.resizable = false;
    c.preferGles = gles();
    c.shadows = shadows();
    window = host::render::createWindowBackend(engine, c);
    if (!window) GTEST_SKIP() << "no OpenGL 3.3 context here";
    engine.setRenderer(window.get());
    // A camera straight above the origin looking down; blue background.
    auto* camObj = GameObject::create("Main Camera");
    camObj->transform().setPosition(Vec3(0, 10, 0));
    camObj->transform().setEulerAngles(Vec3(90, 0, 0));
    cam = camObj->addComponent<host::Camera>();
    cam->setBackgroundColor(Vec4(0, 0, 1, 1));
  }
  void TearDown() override { engine.setRenderer(nullptr); }
  virtual bool gles() const { return false; }
  virtual host::render::ShadowQuality shadows() const {
    return host::render::ShadowQuality::Automatic;
  }

  // Draws one frame and returns the pixel at (x, y) from the bottom-left.
  Vec4 pixelAfterFrame(int x, int y) {
    window->capture();  // read back every frame from here on
    engine.frame();
    auto t = window->capture();
    EXPECT_NE(t, nullptr);
    if (!t) return Vec4(-1);
    last = t;
    return pixel(x, y);
  }
  Vec4 pixel(int x, int y) const {
    const int row = last->height - 1 - y;
    const auto* p = &last->rgba[(static_cast<std::size_t>(row) * last->width + x) * 4];
    return Vec4(p[0], p[1], p[2], p[3]) / 255.0f;
  }
  GameObject* floor(host::MaterialPtr m, float half = 2) {
    auto* o = GameObject::create("floor");
    o->addComponent<host::MeshFilter>(quad(half));
    o->addComponent<host::MeshRenderer>(std::move(m));
    return o;
  }

  // A plate above the ground shades it where it hides the light; moving the plate moves the
  // shadow (what the light sees is drawn again), and the receive and cast switches turn it off.
  void shadowsFallOnReceivers();

  host::Engine engine;
  std::unique_ptr<host::render::WindowBackend> window;
  host::Camera* cam = nullptr;
  host::TexturePtr last;
};

TEST_F(Window, DrawsMeshesFacingTheCameraOnly) {
  EXPECT_EQ(engine.screen().width(), kW);
  EXPECT_EQ(engine.screen().height(), kH);
  auto red = Material::create("red", Vec4(1, 0, 0, 1));
  red->lit = false;
  GameObject* f = floor(red);
  Vec4 c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_GT(c.r, 0.9f);
  EXPECT_LT(c.b, 0.1f);
  Vec4 corner = pixel(1, 1);
  EXPECT_GT(corner.b, 0.9f) << "background outside the quad";

  // Turned upside down it faces away and is culled.
  f->transform().setEulerAngles(Vec3(180, 0, 0));
  c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_GT(c.b, 0.9f);
  // Unless double-sided.
  red->doubleSided = true;
  c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_GT(c.r, 0.9f);

  // Layers outside the camera's mask are not drawn.
  f->transform().setEulerAngles(Vec3(0, 0, 0));
  f->setLayer(12);
  cam->setCullingMask(~(1u << 12));
  c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_GT(c.b, 0.9f);
}

TEST_F(Window, SharedMeshesDrawnTogetherKeepTheirOwnPlaces) {
  // Five tiles share one mesh and one material (one batched draw); each lands where it stands,
  // a mirrored one included, and the gaps between them show the background.
  auto mesh = quad(0.5f);
  auto red = Material::create("red", Vec4(1, 0, 0, 1));
  red->lit = false;
  const float xs[] = {-4, -2, 0, 2, 4};
  for (float x : xs) {
    auto* o = GameObject::create("tile");
    o->addComponent<host::MeshFilter>(mesh);
    o->addComponent<host::MeshRenderer>(red);
    o->transform().setPosition(Vec3(x, 0, 0));
    if (x == 2) o->transform().setLocalScale(Vec3(-1, 1, 1));
  }
  pixelAfterFrame(0, 0);
  for (float x : xs) {
    const host::Vec3 sp = cam->worldToScreenPoint(Vec3(x, 0, 0));
    EXPECT_GT(pixel(static_cast<int>(sp.x), static_cast<int>(sp.y)).r, 0.9f) << "tile at " << x;
    const host::Vec3 gap = cam->worldToScreenPoint(Vec3(x + 1, 0, 0));
    if (x < 4) {
      EXPECT_GT(pixel(static_cast<int>(gap.x), static_cast<int>(gap.y)).b, 0.9f)
          << "gap after " << x;
    }
  }
}

// The same drawing on an OpenGL ES 3.0 context (the shaders are shared).
class WindowGles : public Window {
 protected:
  bool gles() const override { return true; }
};

TEST_F(WindowGles, DrawsLitTexturedShadowedMeshes) {
  if (window->description().find("OpenGL ES") == std::string::npos)
    GTEST_SKIP() << "no OpenGL ES context here";
  auto* sun = GameObject::create("sun");
  auto* light = sun->addComponent<host::Light>();
  light->ambient = 0.2f;
  light->shadows = true;
  sun->transform().setEulerAngles(Vec3(90, 0, 0));
  floor(Material::create("white"), 4);
  GameObject* roof = floor(Material::create("white"), 1);
  roof->transform().setPosition(Vec3(0, 9.9f, 0));
  pixelAfterFrame(0, 0);
  EXPECT_LT(pixel(kW / 2, kH / 2).g, 0.6f) << "shadowed";
  EXPECT_GT(pixel(kW / 2, kH / 2 - 30).g, 0.95f) << "lit";
  EXPECT_GT(pixel(1, 1).b, 0.9f) << "background";
}

TEST_F(Window, LightingTexturesAndTransparency) {
  // Lit from straight above, a white floor is fully bright; from the side only the ambient part.
  auto* sun = GameObject::create("sun");
  auto* light = sun->addComponent<host::Light>();
  light->ambient = 0.25f;
  sun->transform().setEulerAngles(Vec3(90, 0, 0));
  floor(Material::create("white"));
  Vec4 c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_GT(c.g, 0.95f);
  sun->transform().setEulerAngles(Vec3(0, 0, 0));
  c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_NEAR(c.g, 0.25f, 0.03f);

  // A 2x2 texture: the floor shows its four colours in the matching quarters (uv 0,0 at -x,-z).
  auto tex = std::make_shared<host::Texture>();
  tex->width = tex->height = 2;
  tex->smooth = false;
  tex->rgba = {255, 0, 0,   255, 0,   255, 0, 255,   // top row: red, green
               0,   0, 255, 255, 255, 255, 0, 255};  // bottom row: blue, yellow
  auto textured = Material::create("tex");
  textured->lit = false;
  textured->texture = tex;
  auto* t = floor(textured, 3);
  t->transform().setPosition(Vec3(0, 1, 0));
  // Looking down with screen up = +z: uv (0,0) (bottom-left of the picture) is at the
  // screen's lower left.
  pixelAfterFrame(kW / 2, kH / 2);
  const Vec4 lowerLeft = pixel(kW / 2 - 10, kH / 2 - 10),
             upperRight = pixel(kW / 2 + 10, kH / 2 + 10);
  EXPECT_GT(lowerLeft.b, 0.9f) << "bottom-left of the picture";
  EXPECT_GT(upperRight.g, 0.9f) << "top-right of the picture";
  EXPECT_LT(upperRight.r, 0.1f);

  // Vertex colours multiply the material colour, unless the material ignores them.
  auto painted = quad(3);
  painted->colors.assign(4, Vec4(1, 0, 1, 1));
  auto tinted = Material::create("tinted", Vec4(0.5f, 1, 1, 1));
  tinted->lit = false;
  auto* p = GameObject::create("painted");
  p->addComponent<host::MeshFilter>(painted);
  p->addComponent<host::MeshRenderer>(tinted);
  p->transform().setPosition(Vec3(0, 1.5f, 0));
  c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_NEAR(c.r, 0.5f, 0.03f);
  EXPECT_LT(c.g, 0.05f);
  EXPECT_GT(c.b, 0.95f);
  tinted->useVertexColors = false;
  c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_GT(c.g, 0.95f);
  // An edited mesh is sent to the GPU again once touched.
  tinted->useVertexColors = true;
  painted->colors.assign(4, Vec4(0, 0, 1, 1));
  painted->touch();
  c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_LT(c.r, 0.05f);
  EXPECT_GT(c.b, 0.95f);
  destroyImmediate(p);

  // Half-transparent black above it halves the colour.
  auto glass = Material::create("glass", Vec4(0, 0, 0, 0.5f));
  glass->blendMode = host::BlendMode::Transparent;
  glass->lit = false;
  floor(glass, 3)->transform().setPosition(Vec3(0, 2, 0));
  pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_NEAR(pixel(kW / 2 + 10, kH / 2 + 10).g, 0.5f, 0.05f);
}

TEST_F(Window, SkyBlendsByViewDirection) {
  // Looking at the horizon: the top of the view nearer the sky's top colour, the bottom nearer
  // its bottom colour, the middle the horizon colour.
  cam->transform().setEulerAngles(Vec3(0, 0, 0));
  auto* sky = GameObject::create("sky")->addComponent<host::Sky>();
  sky->top = Vec4(0, 0, 1, 1);
  sky->horizon = Vec4(1, 1, 1, 1);
  sky->bottom = Vec4(0, 1, 0, 1);
  sky->exponent = 1;
  const Vec4 mid = pixelAfterFrame(kW / 2, kH / 2);
  const Vec4 high = pixel(kW / 2, kH - 2), low = pixel(kW / 2, 1);
  EXPECT_GT(mid.r, 0.95f);
  EXPECT_LT(high.r, 0.6f);
  EXPECT_GT(high.b, 0.95f);
  EXPECT_LT(low.r, 0.6f);
  EXPECT_GT(low.g, 0.95f);
  // The pixel colour matches the sky's own formula for that view ray.
  const host::Ray ray = cam->screenPointToRay(Vec3(kW / 2 + 0.5f, kH - 2 + 0.5f, 0));
  const Vec4 expect = sky->colorAt(ray.direction);
  EXPECT_NEAR(high.r, expect.r, 0.02f);
  EXPECT_NEAR(high.g, expect.g, 0.02f);
  sky->setEnabled(false);
  EXPECT_GT(pixelAfterFrame(kW / 2, kH / 2).b, 0.95f) << "background colour again";
  EXPECT_LT(pixel(kW / 2, kH / 2).r, 0.05f);
}

class WindowBlobShadows : public Window {
 protected:
  host::render::ShadowQuality shadows() const override { return host::render::ShadowQuality::Blob; }
};
class WindowShadowMap : public Window {
 protected:
  host::render::ShadowQuality shadows() const override { return host::render::ShadowQuality::Map; }
};

void Window::shadowsFallOnReceivers() {
  auto* sun = GameObject::create("sun");
  auto* light = sun->addComponent<host::Light>();
  light->ambient = 0.2f;
  sun->transform().setEulerAngles(Vec3(90, 0, 0));  // straight down
  auto white = Material::create("white");
  GameObject* ground = floor(white, 4);
  GameObject* roof = floor(white, 1);  // a small plate above the middle of the ground
  roof->transform().setPosition(Vec3(2.5f, 2, 0));
  // Without shadows the ground is evenly lit.
  Vec4 open = pixelAfterFrame(kW / 2 - 20, kH / 2);
  EXPECT_GT(open.g, 0.95f);
  light->shadows = true;
  // The plate hides the ground straight below it; the camera sees the plate itself there,
  // so look at the ground with the plate moved off to the side of the view.
  roof->transform().setPosition(Vec3(0, 9.9f, 0));  // just below the camera, out of its near plane
  pixelAfterFrame(0, 0);
  const Vec4 shaded = pixel(kW / 2, kH / 2), lit = pixel(kW / 2, kH / 2 - 30);
  EXPECT_LT(shaded.g, 0.6f) << "in the plate's shadow";
  EXPECT_GT(lit.g, 0.95f) << "outside it";
  // Frames with nothing moved keep the shadow where it was.
  EXPECT_LT(pixelAfterFrame(kW / 2, kH / 2).g, 0.6f) << "a frame where nothing changed";
  roof->transform().setPosition(Vec3(0, 9.9f, 3.5f));
  EXPECT_GT(pixelAfterFrame(kW / 2, kH / 2).g, 0.95f) << "the plate moved away";
  roof->transform().setPosition(Vec3(0, 9.9f, 0));
  EXPECT_LT(pixelAfterFrame(kW / 2, kH / 2).g, 0.6f) << "and back";
  ground->getComponent<host::MeshRenderer>()->receiveShadows = false;
  EXPECT_GT(pixelAfterFrame(kW / 2, kH / 2).g, 0.95f) << "a surface that receives no shadow";
  ground->getComponent<host::MeshRenderer>()->receiveShadows = true;
  roof->getComponent<host::MeshRenderer>()->castShadows = false;
  EXPECT_GT(pixelAfterFrame(kW / 2, kH / 2).g, 0.95f) << "a plate that casts none";
}

TEST_F(WindowBlobShadows, ShadowsFallOnReceiversWhenTheLightCastsThem) {
  EXPECT_EQ(window->shadowQuality(), host::render::ShadowQuality::Blob);
  shadowsFallOnReceivers();
}

TEST_F(WindowShadowMap, ShadowsFallOnReceiversWhenTheLightCastsThem) {
  EXPECT_EQ(window->shadowQuality(), host::render::ShadowQuality::Map);
  shadowsFallOnReceivers();
}

// The soft shadows only shade surfaces well behind a caster: a piece lying on the ground (a
// plate a little above it) darkens nothing, as the pieces of a course do not darken the floor
// they stand on.
TEST_F(WindowBlobShadows, ACasterDoesNotShadeWhatItRestsOn) {
  auto* sun = GameObject::create("sun");
  auto* light = sun->addComponent<host::Light>();
  light->ambient = 0.2f;
  light->shadows = true;
  sun->transform().setEulerAngles(Vec3(90, 0, 0));
  auto white = Material::create("white");
  floor(white, 4);
  GameObject* plate = floor(white, 1);
  plate->transform().setPosition(
      Vec3(2.5f, 0.2f, 0));  // off the middle of the view, near the ground
  EXPECT_GT(pixelAfterFrame(kW / 2 + 2, kH / 2).g, 0.95f) << "ground next to the plate";
  plate->transform().setPosition(Vec3(0, 0.2f, 0));
  EXPECT_GT(pixelAfterFrame(kW / 2, kH / 2).g, 0.95f)
      << "the plate's own top, just above the ground";
}

TEST(ShadowQuality, AutomaticIsCheapOnSoftwareRenderersAndAChoiceIsKept) {
  using host::render::ShadowQuality;
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa swrast", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
      {"Adreno (TM) 640", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(host::render::softwareRenderer(c.renderer), c.software);
    EXPECT_EQ(host::render::chooseShadowQuality(ShadowQuality::Automatic, c.renderer),
              c.software ? ShadowQuality::Blob : ShadowQuality::Map);
    EXPECT_EQ(host::render::chooseShadowQuality(ShadowQuality::Map, c.renderer),
              ShadowQuality::Map);
    EXPECT_EQ(host::render::chooseShadowQuality(ShadowQuality::Blob, c.renderer),
              ShadowQuality::Blob);
  }
  EXPECT_EQ(host::render::parseShadowQuality("blob"), ShadowQuality::Blob);
  EXPECT_EQ(host::render::parseShadowQuality("map"), ShadowQuality::Map);
  EXPECT_EQ(host::render::parseShadowQuality("auto"), ShadowQuality::Automatic);
  EXPECT_EQ(host::render::parseShadowQuality("fancy"), ShadowQuality::Automatic);
}

// Software renderers draw one sample per pixel; the stored setting picks the shadows when the
// window leaves the choice open.
TEST_F(Window, SoftwareRenderersDrawWithoutMultisamplingAndFollowTheStoredShadowSetting) {
  if (host::render::softwareRenderer(window->description())) {
    EXPECT_EQ(window->samples(), 1);
  }
  EXPECT_GE(window->samples(), 1);
  const auto automatic = window->shadowQuality();
  EXPECT_NE(automatic, host::render::ShadowQuality::Automatic);
  for (const char* stored : {"map", "blob"}) {
    engine.setRenderer(nullptr);
    window.reset();
    engine.store().setString(host::render::kShadowQualityKey, stored);
    host::render::WindowConfig c;
    c.width = kW;
    c.height = kH;
    c.hidden = true;
    window = host::render::createWindowBackend(engine, c);
    ASSERT_NE(window, nullptr);
    engine.setRenderer(window.get());
    EXPECT_EQ(window->shadowQuality(), host::render::parseShadowQuality(stored)) << stored;
  }
}

// Pictures that can be drawn again give their pixels up once they are on the GPU, and are made
// again when the GPU copy is lost; others keep theirs.
TEST_F(Window, UploadedPicturesThatCanBeRemadeLetTheirPixelsGo) {
  auto red = std::make_shared<host::Texture>();
  red->name = "red";
  red->width = red->height = 4;
  int remade = 0;
  red->remake = [&remade](host::Texture& t) {
    ++remade;
    t.rgba.assign(static_cast<std::size_t>(t.width) * t.height * 4, 0);
    for (std::size_t i = 0; i < t.rgba.size(); i += 4) t.rgba[i] = t.rgba[i + 3] = 255;
  };
  red->remake(*red);
  red->touch();
  auto kept = std::make_shared<host::Texture>(*red);
  kept->name = "kept";
  kept->remake = nullptr;
  auto unlit = [](host::TexturePtr t) {
    auto m = Material::create("m");
    m->lit = false;
    m->texture = std::move(t);
    return m;
  };
  GameObject* a = floor(unlit(red), 2);
  a->transform().setPosition(Vec3(-2, 0, 0));
  GameObject* b = floor(unlit(kept), 2);
  b->transform().setPosition(Vec3(2, 0, 0));
  const int leftX = kW / 2 - 20, rightX = kW / 2 + 20;
  EXPECT_GT(pixelAfterFrame(leftX, kH / 2).r, 0.9f);
  EXPECT_LT(pixel(leftX, kH / 2).g, 0.1f);
  EXPECT_GT(pixel(rightX, kH / 2).r, 0.9f);
  EXPECT_TRUE(red->rgba.empty()) << "drawn again on demand, so not kept";
  EXPECT_FALSE(kept->rgba.empty()) << "no way to draw it again";
  EXPECT_EQ(remade, 1);
  window->forgetGpuResources();
  EXPECT_GT(pixelAfterFrame(leftX, kH / 2).r, 0.9f) << "sent again after the GPU copy was lost";
  EXPECT_LT(pixel(leftX, kH / 2).g, 0.1f);
  EXPECT_EQ(remade, 2);
  EXPECT_TRUE(red->rgba.empty());
  // Code that reads the pixels gets them back.
  EXPECT_TRUE(red->ensurePixels());
  EXPECT_EQ(red->rgba[0], 255);
  EXPECT_EQ(remade, 3);
}

TEST_F(Window, ParticlesLinesAndText) {
  auto* fx = GameObject::create("fx");
  auto* ps = fx->addComponent<host::ParticleSystem>();
  ps->stop(true);
  ps->startSpeed = 0;
  ps->startSize = 3;
  ps->startLifetime = 10;
  ps->startColor = ps->endColor = Vec4(1, 1, 0, 1);
  ps->emit(1);
  Vec4 c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_GT(c.r, 0.5f) << "the soft dot is bright at its centre";
  EXPECT_GT(pixel(1, 1).b, 0.9f);
  ps->clear();

  auto* lineObj = GameObject::create("line");
  auto* line = lineObj->addComponent<host::LineRenderer>();
  line->setPositions({Vec3(-10, 0, 0), Vec3(10, 0, 0)});
  line->setWidth(0.5f);
  line->setColor(Vec4(0, 1, 0, 1));
  c = pixelAfterFrame(kW / 2, kH / 2);
  EXPECT_GT(c.g, 0.9f);
  EXPECT_GT(pixel(kW / 2, kH - 4).b, 0.9f) << "only a thin band is drawn";
  destroyImmediate(lineObj);

  // A trail behind an object that moved along x, reaching up to where it is now.
  auto* mover = GameObject::create("mover");
  mover->transform().setPosition(Vec3(-3, 0, 0));
  auto* trail = mover->addComponent<host::TrailRenderer>();
  trail->time = 5;
  trail->startWidth = trail->endWidth = 0.6f;
  trail->startColor = trail->endColor = Vec4(1, 0, 1, 1);
  trail->minVertexDistance = 1.0f;
  engine.frame();
  for (int i = 1; i <= 5; ++i) {
    mover->transform().setPosition(Vec3(-3 + i * 1.1f, 0, 0));
    engine.frame();
  }
  mover->transform().setPosition(Vec3(3, 0, 0));  // less than minVertexDistance past the last point
  pixelAfterFrame(0, 0);
  ASSERT_GE(trail->positionCount(), 5);
  auto at = [&](float x, float z) {
    const host::Vec3 sp = cam->worldToScreenPoint(Vec3(x, 0, z));
    return pixel(static_cast<int>(sp.x), static_cast<int>(sp.y));
  };
  EXPECT_GT(at(0, 0).r, 0.9f);
  EXPECT_GT(at(0, 0).b, 0.9f);
  EXPECT_LT(at(0, 0).g, 0.1f);
  EXPECT_GT(at(2.9f, 0).r, 0.9f) << "the head follows the object";
  EXPECT_LT(at(0, 2).r, 0.1f) << "only along the path";
  destroyImmediate(mover);

  // Text on a canvas, white on the blue background.
  if (window->fonts().empty()) GTEST_SKIP() << "no font for the text part";
  auto* canvasObj = GameObject::create("Canvas");
  host::ui::rectOf(*canvasObj);
  canvasObj->addComponent<host::ui::Canvas>();
  GameObject* label = host::ui::createElement("label", canvasObj, host::Vec2(kW, 40));
  auto* text = label->addComponent<host::ui::Text>();
  text->setText("HH");
  text->setFontSize(30);
  text->setAlignment(host::ui::TextAnchor::MiddleCenter);
  pixelAfterFrame(0, 0);
  int white = 0;
  for (int y = kH / 2 - 20; y < kH / 2 + 20; ++y)
    for (int x = 0; x < kW; ++x) white += pixel(x, y).r > 0.8f;
  EXPECT_GT(white, 60) << "glyph pixels drawn";
  // New glyphs reach the GPU through a partial atlas update.
  text->setText("WM");
  pixelAfterFrame(0, 0);
  white = 0;
  for (int y = kH / 2 - 20; y < kH / 2 + 20; ++y)
    for (int x = 0; x < kW; ++x) white += pixel(x, y).r > 0.8f;
  EXPECT_GT(white, 60) << "glyph pixels drawn after the atlas grew";
  // The measurer the interface uses is the real font's.
  const float w = host::ui::textMeasurer(engine).width("HH", "default", 30);
  EXPECT_NEAR(w, window->fonts().layout("HH", host::TextStyle{30}).width, 0.01f);
}

TEST_F(Window, UiImagesDrawTexturesByHandleOrSpriteName) {
  auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto t = std::make_shared<host::Texture>();
    t->width = t->height = 4;
    for (int i = 0; i < 16; ++i) t->rgba.insert(t->rgba.end(), {r, g, b, 255});
    return t;
  };
  auto& registry = host::MaterialRegistry::of(engine);
  auto& sprites = host::ui::SpriteRegistry::of(engine);
  host::ui::Sprite green;
  green.name = "green";
  green.size = host::Vec2(4);
  green.texture = registry.handleOf(solid(0, 255, 0));
  sprites.add(green);
  // A sprite with no texture handle: the picture resource of the same name is drawn.
  auto png = host::encodePng(*solid(255, 0, 0));
  engine.resources().addMemory("pics/red.png", host::Resources::Bytes(png.begin(), png.end()));
  host::ui::Sprite red;
  red.name = "pics/red";
  red.size = host::Vec2(4);
  sprites.add(red);

  auto* canvasObj = GameObject::create("Canvas");
  host::ui::rectOf(*canvasObj);
  canvasObj->addComponent<host::ui::Canvas>();
  auto place = [&](const char* name, host::Vec2 pos, host::Vec4 colour) {
    GameObject* o = host::ui::createElement(name, canvasObj, host::Vec2(40, 40));
    host::ui::rectOf(*o).setAnchoredPosition(pos);
    auto* img = o->addComponent<host::ui::Image>();
    img->setColor(colour);
    return img;
  };
  place("a", host::Vec2(-24, 30), Vec4(1))->setSpriteByName("green");
  place("b", host::Vec2(24, 30), Vec4(1))->setSpriteByName("pics/red");
  place("c", host::Vec2(0, -30), Vec4(1, 1, 1, 0.5f));  // no sprite: filled with its colour
  pixelAfterFrame(0, 0);
  const Vec4 a = pixel(kW / 2 - 24, kH / 2 + 30), b = pixel(kW / 2 + 24, kH / 2 + 30);
  const Vec4 c = pixel(kW / 2, kH / 2 - 30);
  EXPECT_GT(a.g, 0.9f);
  EXPECT_LT(a.r, 0.1f);
  EXPECT_GT(b.r, 0.9f);
  EXPECT_LT(b.g, 0.1f);
  EXPECT_NEAR(c.r, 0.5f, 0.03f) << "half-transparent white over blue";
  EXPECT_NEAR(c.b, 1.0f, 0.03f);
}

TEST_F(Window, MaskedPanelsClipTheirChildren) {
  // A wide white bar inside a narrow masked panel shows only within the panel.
  auto* canvasObj = GameObject::create("Canvas");
  host::ui::rectOf(*canvasObj);
  canvasObj->addComponent<host::ui::Canvas>();
  GameObject* panel = host::ui::createElement("panel", canvasObj, host::Vec2(40, 40));
  panel->addComponent<host::ui::RectMask2D>();
  GameObject* bar = host::ui::createElement("bar", panel, host::Vec2(kW, 10));
  bar->addComponent<host::ui::Image>();
  pixelAfterFrame(0, 0);
  EXPECT_GT(pixel(kW / 2, kH / 2).r, 0.9f) << "inside the panel";
  EXPECT_GT(pixel(kW / 2 + 15, kH / 2).r, 0.9f);
  EXPECT_LT(pixel(kW / 2 + 30, kH / 2).r, 0.1f) << "clipped outside it";
  EXPECT_LT(pixel(4, kH / 2).r, 0.1f);
}

TEST_F(Window, InputEventsAndScreenshots) {
  // Window coordinates have their origin top-left; the engine's screen bottom-left.
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 10;
  e.button.y = 20;
  SDL_PushEvent(&e);
  SDL_Event k{};
  k.type = SDL_KEYDOWN;
  k.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&k);
  // Three moves in one frame arrive as the last one.
  for (int i = 0; i < 3; ++i) {
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.x = 30 + i;
    m.motion.y = 40;
    SDL_PushEvent(&m);
  }
  engine.frame();  // drawn here: events go to the next frame's input
  engine.frame();
  EXPECT_TRUE(engine.input().mouseButtonDown(0));
  EXPECT_TRUE(engine.input().keyDown(host::Key::Escape));
  EXPECT_EQ(engine.input().mousePosition(), host::Vec2(10, kH - 20));
  engine.frame();
  EXPECT_EQ(engine.input().mousePosition(), host::Vec2(32, kH - 40));
  engine.frame();
  EXPECT_EQ(engine.input().mousePosition(), host::Vec2(32, kH - 40)) << "no queued backlog";

  auto dir = std::filesystem::temp_directory_path() / "skyputt_window_test";
  std::filesystem::create_directories(dir);
  window->requestScreenshot(dir / "shot.png");
  engine.frame();
  EXPECT_EQ(window->screenshotError(), "");
  auto shot = host::decodePictureFile(dir / "shot.png");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->width, kW);
  EXPECT_EQ(shot->height, kH);
  EXPECT_EQ(shot->rgba[2], 255) << "the blue background";
  std::filesystem::remove_all(dir);

  // Closing the window quits the engine.
  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  engine.frame();
  EXPECT_TRUE(engine.quitRequested());
}

// A window that remembers its placement opens at the stored size and full-screen state, and a
// change of size is stored for the next run; implausible stored sizes are ignored.
TEST(WindowPlacement, StoredSizeIsUsedAndChangesAreStored) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  struct Case {
    int storedW, storedH;
    int wantW, wantH;
  } cases[] = {{200, 300, 200, 300}, {5, 5, kW, kH}, {0, 0, kW, kH}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.storedW << "x" << c.storedH);
    host::Engine engine;
    if (c.storedW) {
      engine.store().setInt(host::render::kWindowWidthKey, c.storedW);
      engine.store().setInt(host::render::kWindowHeightKey, c.storedH);
    }
    host::render::WindowConfig wc;
    wc.width = kW;
    wc.height = kH;
    wc.hidden = true;
    wc.vsync = false;
    wc.rememberPlacement = true;
    auto window = host::render::createWindowBackend(engine, wc);
    if (!window) GTEST_SKIP() << "no OpenGL 3.3 context here";
    engine.setRenderer(window.get());
    engine.frame();
    EXPECT_EQ(engine.screen().width(), c.wantW);
    EXPECT_EQ(engine.screen().height(), c.wantH);
    // The window is made larger, as a player dragging its edge would.
    SDL_Window* sdl = SDL_GL_GetCurrentWindow();
    ASSERT_NE(sdl, nullptr);
    SDL_SetWindowSize(sdl, 240, 360);
    engine.frame();
    engine.frame();
    EXPECT_EQ(engine.store().getInt(host::render::kWindowWidthKey), 240);
    EXPECT_EQ(engine.store().getInt(host::render::kWindowHeightKey), 360);
    EXPECT_EQ(engine.store().getInt(host::render::kWindowFullscreenKey, 0), 0);
    // F11 goes full screen, which is stored; the windowed size is kept for going back.
    SDL_Event f11{};
    f11.type = SDL_KEYDOWN;
    f11.key.keysym.sym = SDLK_F11;
    SDL_PushEvent(&f11);
    engine.frame();
    engine.frame();
    ASSERT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(engine.store().getInt(host::render::kWindowFullscreenKey), 1);
    EXPECT_EQ(engine.store().getInt(host::render::kWindowWidthKey), 240);
    engine.setRenderer(nullptr);
  }
}

}  // namespace
