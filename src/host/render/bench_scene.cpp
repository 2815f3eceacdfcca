/*
 * Builds the same scene in up to three fresh engines and times frames in each: without a renderer,
 * with a hidden window, and with the course combined. runCase gives the median frame of one round,
 * and measure takes the median of those over the rounds, so a few slow frames hardly move the
 * figures. Each engine runs ten untimed frames before its first round. When no window can be made,
 * the figures gathered so far are returned.
 */
#include "host/render/bench_scene.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/camera.h"
#include "host/engine.h"
#include "host/render/components.h"
#include "host/render/window.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"

namespace host::render_bench {

namespace {

// Counts only time this thread spends on a processor, so sleeping, waiting and work on other
// threads are left out.
double threadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// A box of the given size centred on the origin, faces pointing out.
MeshPtr box(Vec3 size) {
  auto m = std::make_shared<Mesh>();
  m->submeshes.emplace_back();
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vec3& n : normals) {
    // u must not be parallel to n, or the cross product would be zero and the face would collapse.
    const Vec3 u = std::abs(n.y) > 0.5f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    const Vec3 v = glm::cross(n, u);
    const auto base = static_cast<std::uint32_t>(m->vertices.size());
    const Vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const Vec2& c : corners) {
      // For the top face of a 0.98 by 0.2 by 0.98 tile, n is (0,1,0), u is (1,0,0) and v is
      // (0,0,-1), so the first corner lands at (-0.49, 0.1, 0.49).
      m->vertices.push_back((n + u * c.x + v * c.y) * size * 0.5f);
      m->normals.push_back(n);
      // Maps corner values from -1..1 to 0..1. Corners are not shared between faces, which gives
      // the box 24 vertices and flat normals.
      m->uvs.push_back((c + Vec2(1)) * 0.5f);
    }
    // Wind so each triangle faces along n.
    const Vec3 a = m->vertices[base], b = m->vertices[base + 1], c = m->vertices[base + 2];
    const bool forward = glm::dot(glm::cross(b - a, c - a), n) > 0;
    const std::uint32_t order[6] = {0, 1, 2, 0, 2, 3}, flipped[6] = {0, 2, 1, 0, 3, 2};
    for (std::uint32_t k : forward ? order : flipped) m->submeshes[0].push_back(base + k);
  }
  m->touch();
  return m;
}

struct Scene {
  GameObject* course = nullptr;
  GameObject* ball = nullptr;
};

Scene build(Engine& engine) {
  (void)engine;
  Scene s;
  auto* camObj = GameObject::create("Main Camera");
  camObj->setTag("MainCamera");
  camObj->transform().setPosition(Vec3(0, 14, -16));
  camObj->transform().lookAt(Vec3(0, 0, 2));
  camObj->addComponent<Camera>();
  auto* sun = GameObject::create("Sun");
  sun->transform().setEulerAngles(Vec3(50, 30, 0));
  auto* light = sun->addComponent<Light>();
  light->shadows = true;
  GameObject::create("Sky")->addComponent<Sky>();

  std::vector<MaterialPtr> mats = {Material::create("grass", Color(0.3f, 0.8f, 0.3f, 1)),
                                   Material::create("wall", Color(0.9f, 0.6f, 0.3f, 1)),
                                   Material::create("ice", Color(0.8f, 0.9f, 1, 1)),
                                   Material::create("glass", Color(0.3f, 0.4f, 1, 0.4f))};
  // Only the glass has an alpha below 1, so it alone is drawn see-through.
  mats[3]->blendMode = BlendMode::Transparent;
  MeshPtr tile = box(Vec3(0.98f, 0.2f, 0.98f)), wall = box(Vec3(1, 0.5f, 0.1f));
  s.course = GameObject::create("Course");
  for (int i = 0; i < 200; ++i) {
    auto* piece = GameObject::create("piece", &s.course->transform());
    // Lays out 10 columns by 20 rows, x from -5 to 4 and z from -10 to 9; piece 37 stands at x 2,
    // z -7.
    const int x = i % 10 - 5, z = i / 10 - 10;
    const bool isWall = i % 7 == 0;
    piece->transform().setLocalPosition(
        Vec3(static_cast<float>(x), isWall ? 0.3f : 0.0f, static_cast<float>(z)));
    piece->addComponent<MeshFilter>(isWall ? wall : tile);
    // Walls are glass when i divides by 3, floor tiles are ice when it divides by 5: piece 21 is a
    // glass wall and piece 10 an ice tile.
    piece->addComponent<MeshRenderer>(mats[isWall ? (i % 3 == 0 ? 3 : 1) : (i % 5 == 0 ? 2 : 0)]);
  }
  s.ball = GameObject::create("Ball");
  s.ball->addComponent<MeshFilter>(box(Vec3(0.3f)));
  s.ball->addComponent<MeshRenderer>(Material::create("ball"));
  s.ball->addComponent<TrailRenderer>()->time = 1;
  auto* fx = GameObject::create("Effect");
  auto* ps = fx->addComponent<ParticleSystem>();
  ps->looping = true;
  ps->rateOverTime = 100;
  ps->startLifetime = 1;
  ps->startSpeed = 2;

  auto* canvas = GameObject::create("Canvas");
  ui::rectOf(*canvas);
  canvas->addComponent<ui::Canvas>();
  GameObject* label = ui::createElement("Score", canvas, Vec2(600, 80));
  auto* text = label->addComponent<ui::Text>();
  text->setText("Stage 200  Putts 3/5");
  text->setFontSize(40);
  return s;
}

double runCase(Engine& engine, Scene& s, int frames) {
  std::vector<double> per;
  for (int f = 0; f < frames; ++f) {
    // Taken from the engine's frame count and not from f, so the ball goes on along its path from
    // round to round.
    const float t = static_cast<float>(engine.time().frameCount) * 0.05f;
    s.ball->transform().setPosition(Vec3(std::sin(t) * 4, 0.3f, std::cos(t) * 6));
    // The clock starts after the ball is moved, so only the engine's frame is measured.
    const double start = threadCpuUs();
    engine.frame();
    per.push_back(threadCpuUs() - start);
  }
  std::sort(per.begin(), per.end());
  // With an even count this is the upper of the two middle values: the third of four.
  return per.empty() ? 0 : per[per.size() / 2];
}

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

Figures measure(int rounds, int frames) {
  Figures out;
  rounds = std::max(1, rounds);
  frames = std::max(1, frames);
  {
    Engine engine;
    Scene s = build(engine);
    engine.runFrames(10);
    std::vector<double> r;
    for (int i = 0; i < rounds; ++i) r.push_back(runCase(engine, s, frames));
    out.headlessFrameUs = medianOf(r);
    // The ball has a MeshRenderer too, so it is counted along with the pieces.
    out.drawnPieces = static_cast<int>(engine.findObjectsOfType<MeshRenderer>().size());
  }
  // With neither display variable set, SDL is told to use its offscreen driver, replacing any
  // driver already chosen in the environment. This must come before the window is made.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The first pass draws the pieces separately, the second combines them.
  for (int combined = 0; combined < 2; ++combined) {
    Engine engine;
    render::WindowConfig c;
    c.width = 720;
    c.height = 1280;
    c.hidden = true;
    c.vsync = false;
    auto window = render::createWindowBackend(engine, c);
    // Figures not measured yet stay at 0.
    if (!window) return out;
    out.gl = true;
    engine.setRenderer(window.get());
    Scene s = build(engine);
    if (combined) combineChildren(*s.course);
    engine.runFrames(10);
    std::vector<double> r;
    for (int i = 0; i < rounds; ++i) r.push_back(runCase(engine, s, frames));
    (combined ? out.combinedFrameUs : out.windowedFrameUs) = medianOf(r);
    // The window is declared after the engine and so is destroyed first; without this the engine
    // would still point at it during its own destruction.
    engine.setRenderer(nullptr);
  }
  return out;
}

}  // namespace host::render_bench
