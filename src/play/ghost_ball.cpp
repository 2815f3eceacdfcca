/*
 * Works out the path of the stage's best kept play and shows it as a see-through ball. When a
 * stage starts, GhostRacer hands the replay to a worker thread, which plays it on an engine of its
 * own and collects the ball's positions through that engine's recorder. update looks for the
 * result each frame, and once the path is there makes the ghost, which then follows the running
 * game's frame count.
 */
#include "play/ghost_ball.h"

#include <algorithm>
#include <chrono>

#include "core/game_manager.h"
#include "host/engine.h"
#include "host/log.h"
#include "host/render/components.h"
#include "physics/cball.h"
#include "play/cgame.h"
#include "play/replay_play.h"
#include "play/replay_recorder.h"
#include "play/sim.h"

namespace skyputt {

// A path of 3 positions starting at frame 1 gives index 0 for frame 0, index 1 for frame 2 and
// index 2 for frame 9.
host::Vec3 GhostPath::at(std::int64_t frame) const {
  if (positions.empty()) return host::Vec3(0);
  const std::int64_t i = std::clamp<std::int64_t>(frame - firstFrame, 0,
                                                  static_cast<std::int64_t>(positions.size()) - 1);
  return positions[static_cast<std::size_t>(i)];
}

std::optional<GhostPath> ghostPath(SimContext& context, const replay::Replay& best,
                                   const std::optional<std::vector<std::uint8_t>>& course) {
  // The run's recorder keeps the positions (set on the engine the check will play on).
  host::Engine& engine = context.forRun();
  engine.module<ReplayRecorder>().setKeepPositions(true);
  const replay::Verdict v = replay::verify(context, best, course);
  if (!v.ok) {
    host::log::info("ghost ball: the best play does not play as recorded: " + v.error);
    return std::nullopt;
  }
  const ReplayRecorder& rec = engine.module<ReplayRecorder>();
  GhostPath path;
  path.firstFrame = rec.firstFrame();
  path.positions = rec.positions();
  return path;
}

void GhostBall::lateUpdate() {
  transform().setPosition(path.at(engine().module<ReplayRecorder>().frame()));
}

GhostBall* makeGhostBall(const CBall& ball, GhostPath path) {
  host::GameObject* o = host::GameObject::create("GhostBall");
  o->transform().setLocalScale(host::Vec3(CBall::kNormalScale));
  const host::GameObject& b = ball.gameObject();
  if (const auto* mf = b.getComponent<host::MeshFilter>())
    o->addComponent<host::MeshFilter>(mf->mesh());
  host::MaterialPtr m = host::Material::create("GhostBall", host::Color(0.75f, 0.9f, 1, 0.35f));
  if (const auto* r = b.getComponent<host::MeshRenderer>(); r && r->sharedMaterial()) {
    // Works on a copy, since fading the ball's own shared material would fade the ball too.
    m = r->sharedMaterial()->copy();
    m->name = "GhostBall";
    m->color = host::Color(m->color.r, m->color.g, m->color.b, 0.35f);
  }
  m->blendMode = host::BlendMode::Transparent;
  o->addComponent<host::MeshRenderer>(m);
  auto* g = o->addComponent<GhostBall>();
  g->path = std::move(path);
  o->transform().setPosition(g->path.at(0));
  return g;
}

GhostRacer::~GhostRacer() {
  // Waits for the worker, so that it does not run on after its owner is gone.
  if (pending_.valid()) pending_.wait();
}

void GhostRacer::start() {
  host::Engine& e = engine();
  const ReplayRecorder& rec = e.module<ReplayRecorder>();
  if (!bootGame || !rec.saving() || e.config().dataDir.empty()) return;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // A page without threads has none to play the path on beside the game.
  return;
#endif
  GameManager* gm = GameManager::Instance();
  if (!gm || gm->gameMode != GameManager::GameModeType::STAGE) return;
  auto best = bestReplay(e.config().dataDir, gm->stage);
  if (!best) return;
  host::EngineConfig config;
  config.resourcesDir = e.config().resourcesDir;
  config.seed = best->seed;
  // The worker gets copies of the config and the replay, as this method returns while it runs.
  pending_ = std::async(std::launch::async, [config, r = *best]() -> std::optional<GhostPath> {
    SimContext context(config, bootGame);
    return ghostPath(context, r);
  });
}

void GhostRacer::update() {
  // Asks without waiting, so the game does not stall. get() empties the future, so valid() is
  // false from then on and one ghost at most is made.
  if (!pending_.valid() || pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return;
  std::optional<GhostPath> path = pending_.get();
  CGame* g = CGame::Instance();
  if (path && g && g->ball()) makeGhostBall(*g->ball(), std::move(*path));
}

}  // namespace skyputt
