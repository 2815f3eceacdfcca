/*
 * Builds the game scene in code and registers what the scene and the automation need. At boot
 * registerPlay fills the engine with templates, sound names, scene builders, a script step and
 * dump sections; the scene's objects are made only when it is loaded. startGame writes the chosen
 * mode and course into GameManager and CGame and then loads the scene, which runs buildGameScene.
 * That function works in dependency order, so that the camera, map, rings and HUD exist before the
 * CGame controller is handed pointers to them. Materials go through a registry by name, so a later
 * load can reuse them.
 */
#include "play/game_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/def.h"
#include "core/game_manager.h"
#include "course/map_tools.h"
#include "course/xml_score.h"
#include "host/audio/synth.h"
#include "host/automation.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/input.h"
#include "host/physics/physics.h"
#include "host/render/components.h"
#include "host/scene.h"
#include "host/ui/event_system.h"
#include "match/computer.h"
#include "physics/ball_templates.h"
#include "physics/cball.h"
#include "physics/effects.h"
#include "physics/hole_control.h"
#include "physics/hole_in_won.h"
#include "physics/piece_kit.h"
#include "play/ball_skins.h"
#include "play/cgame.h"
#include "play/course_art.h"
#include "play/dev_overlay.h"
#include "play/game_over_popup.h"
#include "play/multi_play_popup.h"
#include "play/popup_pictures.h"
#include "play/sim.h"
#include "ui/main_scene.h"
#include "ui/ui_manager.h"
#include "ui/ui_root.h"
#include "ui/ui_screen.h"
#include "view/ccamera_control.h"
#include "view/ui_ingame.h"

namespace skyputt {

using host::GameObject;
using host::Vec3;
using host::Vec4;

namespace {

// Ball skins: one colour per skin index, lit and slightly glossy.
const Vec4 kSkinColors[kBallSkinCount] = {
    {1.00f, 1.00f, 1.00f, 1}, {0.95f, 0.30f, 0.30f, 1}, {0.30f, 0.55f, 0.95f, 1},
    {0.35f, 0.80f, 0.35f, 1}, {0.98f, 0.85f, 0.25f, 1}, {0.70f, 0.40f, 0.90f, 1},
    {1.00f, 0.55f, 0.15f, 1}, {0.25f, 0.85f, 0.85f, 1}, {0.95f, 0.45f, 0.70f, 1},
    {0.20f, 0.20f, 0.22f, 1}, {0.60f, 0.35f, 0.20f, 1}, {0.75f, 0.75f, 0.80f, 1},
    {0.90f, 0.75f, 0.40f, 1}, {0.15f, 0.35f, 0.60f, 1}, {0.55f, 0.90f, 0.25f, 1},
    {0.85f, 0.15f, 0.45f, 1}, {0.45f, 0.25f, 0.55f, 1}, {0.95f, 0.95f, 0.60f, 1},
    {0.30f, 0.65f, 0.50f, 1}, {0.80f, 0.60f, 0.95f, 1}, {0.98f, 0.70f, 0.55f, 1},
    {0.40f, 0.40f, 0.45f, 1}, {0.10f, 0.55f, 0.30f, 1}, {0.65f, 0.10f, 0.10f, 1},
    {0.10f, 0.25f, 0.85f, 1}, {0.85f, 0.85f, 0.10f, 1}, {0.55f, 0.80f, 0.95f, 1},
    {0.95f, 0.60f, 0.85f, 1}, {0.35f, 0.20f, 0.10f, 1}, {0.70f, 0.95f, 0.70f, 1},
    {0.50f, 0.10f, 0.60f, 1}, {1.00f, 0.40f, 0.40f, 1}, {0.20f, 0.75f, 0.95f, 1},
};

// Looks the name up first and makes the material only when it is missing. For a name already
// registered the colour and the transparent flag are ignored, so the first caller decides the look
// and later ones share the same object.
host::MaterialPtr named(const std::string& name, Vec4 color, bool transparent = false) {
  auto& reg = host::MaterialRegistry::current();
  if (auto m = reg.find(name)) return m;
  auto m = host::Material::create(name, color);
  if (transparent) m->blendMode = host::BlendMode::Transparent;
  reg.add(m);
  return m;
}

}  // namespace

std::vector<host::MaterialPtr> ballSkinMaterials() {
  std::vector<host::MaterialPtr> out;
  out.reserve(kBallSkinCount);
  for (int i = 0; i < kBallSkinCount; ++i) {
    host::MaterialPtr m = named("BallSkin/" + std::to_string(i), kSkinColors[i]);
    // A new skin starts with its flat colour; once its pattern is made the colour turns white, so
    // that it does not tint the texture. A later call finds the texture on the registered material
    // and skips the painting.
    if (!m->texture) {  // the skin's pattern carries its colours
      m->texture = makeBallSkinTexture(i);
      m->color = Vec4(1);
    }
    out.push_back(m);
  }
  return out;
}

void buildGameScene(host::Engine& engine) {
  // Main camera: follows the ball, fades pieces in the way, and carries a small trigger volume
  // so that pieces it moves into fade too.
  GameObject* camObj = GameObject::create("Main Camera");
  camObj->setTag("MainCamera");
  auto* cam = camObj->addComponent<host::Camera>();
  cam->setFieldOfView(45);
  cam->setFarClipPlane(2000);
  cam->setBackgroundColor(Vec4(0.53f, 0.78f, 0.96f, 1));
  camObj->transform().setPosition(Vec3(0, 10, -12));
  auto* follow = camObj->addComponent<CCameraControl>();
  follow->_textualMaterial = named(kCourseMaterial, Vec4(1));
  follow->_iceMapMaterial = named(kCourseIceMaterial, Vec4(0.85f, 0.95f, 1, 1));
  follow->_dustMapMaterial = named(kCourseDustMaterial, Vec4(0.95f, 0.85f, 0.65f, 1));
  follow->_alphaMaterial =
      named(kCourseMaterial + std::string("/Alpha"), Vec4(1, 1, 1, 0.35f), true);
  follow->_iceAlphaMaterial =
      named(kCourseIceMaterial + std::string("/Alpha"), Vec4(0.85f, 0.95f, 1, 0.35f), true);
  follow->_dustAlphaMaterial =
      named(kCourseDustMaterial + std::string("/Alpha"), Vec4(0.95f, 0.85f, 0.65f, 0.35f), true);
  registerCourseLooks();
  // Kinematic and free of gravity: the follow places the camera, and the physics step must not
  // push it or let it fall.
  auto* camBody = camObj->addComponent<host::Rigidbody>();
  camBody->setKinematic(true);
  camBody->setUseGravity(false);
  auto* camVolume = camObj->addComponent<host::SphereCollider>();
  camVolume->setRadius(0.6f);
  camVolume->setTrigger(true);

  GameObject* sun = GameObject::create("Directional Light");
  sun->addComponent<host::Light>()->shadows = true;
  sun->transform().setEulerAngles(Vec3(50, -30, 0));

  // The camera pivot turns about the ball; its forward is the camera's look direction.
  GameObject* pivot = GameObject::create("CamAngle");

  // The aiming plane: a wide flat collider on layer 9 that only the aim ray looks at.
  GameObject* ground = GameObject::create("ClickGround");
  ground->setLayer(9);
  auto* plane = ground->addComponent<host::BoxCollider>();
  // The box reaches 2000 units from its centre along x and z, as far as the camera's far clip
  // plane. As a trigger it stops nothing that moves through it.
  plane->setSize(Vec3(4000, 0.01f, 4000));
  plane->setTrigger(true);

  // The stage score and reward tables are read once and kept for the whole run.
  XmlScore::createFromResources();
  GameObject::create("StageParent");
  GameObject* mapObj = GameObject::create("MapTools");
  auto* mapTools = mapObj->addComponent<MapTools>();
  mapTools->iceMaterial = follow->_iceMapMaterial;
  mapTools->dustMaterial = follow->_dustMapMaterial;
  buildCourseGround(*mapTools);

  host::Resources& res = engine.resources();
  HoleInWonLight* rings = nullptr;
  if (GameObject* r = res.instantiate("Prefab/HoleInWon"))
    rings = r->getComponent<HoleInWonLight>();

  UiRoot ui = createUiRoot();
  UIIngame* hud = UIIngame::build(ui.screens);
  DevOverlay::build(ui.canvas);

  GameObject* snow = GameObject::create("Snow");
  auto* flakes = snow->addComponent<host::ParticleSystem>();
  applyEffectPreset(*flakes, EffectPreset::Snow);
  snow->transform().setPosition(Vec3(0, 30, 0));
  snow->setActive(false);

  GameObject* gameObj = GameObject::create("CGame");
  auto* game = gameObj->addComponent<CGame>();
  game->_camAngleObject = pivot;
  game->_clickGround = ground;
  game->_mapTools = mapTools;
  game->_holeInWonLines = rings;
  game->_ballMaterials = ballSkinMaterials();
  game->_maxShootEff = makeEffect("MaxShootEffect", nullptr, EffectPreset::FullStrength);
  game->_powerUpEff = makeEffect("PowerUpEffect", nullptr, EffectPreset::PowerUp);
  game->_undoEff = makeEffect("UndoEffect", nullptr, EffectPreset::Undo);
  game->_snow = snow;
  game->ingameUIRef = hud;
  GameObject* ai = GameObject::create("Computer");
  auto* computer = ai->addComponent<Computer>();
  // The computer player acts on its ball through these three calls into the controller. They hold
  // a bare pointer, so they may run only while this scene's controller is alive.
  computer->hooks.setEnemyBallPosition = [game](const Vec3& p) { game->setEnemyBallPosition(p); };
  computer->hooks.shootEnemyBall = [game](const Vec3& p, const Vec3& v) {
    game->shootEnemyBall(p, v);
  };
  computer->hooks.enemyGoal = [game] { game->enemyGoal(); };
  game->_computer = computer;
  game->_recordAI = ai->addComponent<RecordAI>();
}

void registerGameScene(host::Engine& engine) {
  engine.scenes().registerScene(Def::SCENE_GAME, [](host::Engine& e) { buildGameScene(e); });
}

namespace {
// Stand-in results popup until the full one is registered under the same name: its back key
// and close return to the main scene.
class PlainGameOverPopup : public UIScreen {
 public:
  bool backkey() override {
    UIManager::Instance()->changeScene(Def::SCENE_MAIN);
    return true;
  }
};
// Script step `putt YAW POWER`: waits (at most a minute) until the player's ball rests in a game,
// then putts the way a player does: a touch on the ball, a drag that aims YAW degrees clockwise
// from the ball-to-hole direction at strength POWER (6..100), and the lift.
host::Automation::CustomStep puttStep() {
  using Status = host::Automation::StepStatus;
  // What one putt remembers between calls: phase 0 waits for a resting ball, 1 follows the touch
  // and 2 the drag. down and at are finger positions as fractions of the screen, moves counts the
  // corrected drags and deadline is in unscaled seconds.
  struct State {
    int phase = 0;
    int moves = 0;
    double deadline = 0;
    host::Vec2 down{0}, at{0};
  };
  auto st = std::make_shared<State>();
  host::Automation::CustomStep step;
  step.check = [](const std::vector<std::string>& a) -> std::string {
    char* end = nullptr;
    const char* usage = "usage: putt YAW POWER (degrees, strength 6..100)";
    if (a.size() != 2) return usage;
    const float yaw = std::strtof(a[0].c_str(), &end);
    if (*end || !std::isfinite(yaw)) return usage;
    const float power = std::strtof(a[1].c_str(), &end);
    // Written as a negated range so that nan fails too: every ordered comparison with it is false.
    if (*end || !(power >= 6 && power <= 100)) return usage;
    return {};
  };
  // Each call sends at most one gesture and then returns, so the game can handle that input before
  // the next call looks at the result. Each Failed comes with an error text.
  step.run = [st](const std::vector<std::string>& a, int calls, std::string& error) {
    host::Engine& e = host::Engine::current();
    using T = host::InputEvent::Type;
    // Sends one gesture both as a touch and as a mouse event at the same pixel. n is a fraction of
    // the screen: 0.5 across a screen 800 wide gives pixel 400.
    auto push = [&e](T touch, T mouse, host::Vec2 n) {
      const host::Vec2 px(n.x * static_cast<float>(e.screen().width()),
                          n.y * static_cast<float>(e.screen().height()));
      e.input().push({touch, 0, px, host::Key::Escape});
      e.input().push({mouse, 0, px, host::Key::Escape});
    };
    if (calls == 0) {
      *st = State{};
      st->deadline = e.time().unscaledTime + 60;
    }
    const SimPutt putt{std::strtof(a[0].c_str(), nullptr), std::strtof(a[1].c_str(), nullptr)};
    CGame* g = CGame::Instance();
    switch (st->phase) {
      case 0: {
        // READY alone is not enough: the mode must also have lasted more than 0.3 s.
        const bool resting =
            g && g->ball() && g->gameState == CGame::GameStateType::READY && g->fModeTime > 0.3f;
        if (!resting) {
          if (e.time().unscaledTime < st->deadline) return Status::Running;
          error = "no ball at rest to putt within 60 s";
          return Status::Failed;
        }
        // Only the horizontal direction counts, so the height is dropped. Without a hole, or with
        // the ball within 0.0001 units of it on the ground plane, the vector is too short to
        // normalize and the step fails.
        Vec3 first =
            g->_hole ? g->_hole->transform().position() - g->ball()->getPosition() : Vec3(0);
        first.y = 0;
        if (host::sqrLength(first) < 1e-8f) {
          error = "no hole to aim at";
          return Status::Failed;
        }
        host::Vec2 drag;
        if (!aimFinger(glm::normalize(first), putt, st->down, drag)) {
          error = "the ball is off screen";
          return Status::Failed;
        }
        // The drag is worked out now but sent on the next call, because the touch must first bring
        // the game into AIM.
        st->at = drag;
        push(T::TouchDown, T::MouseDown, st->down);
        st->phase = 1;
        return Status::Running;
      }
      case 1:
        if (!g || g->gameState != CGame::GameStateType::AIM) {
          error = "the touch on the ball did not start an aim";
          return Status::Failed;
        }
        push(T::TouchMove, T::MouseMove, st->at);
        st->phase = 2;
        return Status::Running;
      default: {
        // Drag again until the HUD shows the wanted strength, then lift.
        UIIngame* hud = g ? g->ingameUI() : nullptr;
        const int want = static_cast<int>(putt.power);
        // The HUD's strength is compared with the whole part of POWER, so 42.7 asks for 42. A
        // mismatch allows another drag, three at most; after that, or with no HUD, the finger is
        // lifted with whatever strength was reached.
        if (hud && hud->_guidePower != want && ++st->moves < 4) {
          // Scales the drag about the touch point, which keeps its direction and changes only its
          // length. Wanting 60 while the HUD shows 50 gives 80.5 / 70.5, about 1.14, so the drag
          // grows by 14 percent. A shown strength of 0 counts as 1.
          const int got = std::max(hud->_guidePower, 1);
          st->at = st->down + (st->at - st->down) * ((want + 20.5f) / (got + 20.5f));
          push(T::TouchMove, T::MouseMove, st->at);
          return Status::Running;
        }
        push(T::TouchUp, T::MouseUp, st->at);
        return Status::Done;
      }
    }
  };
  return step;
}

}  // namespace

void registerPlay(host::Engine& engine) {
  registerPopups(engine);
  generatePopupPictures(engine);
  host::Resources& res = engine.resources();
  // The game's sound names, played by generated sounds.
  host::ClipLibrary& clips = host::ClipLibrary::of(engine);
  static const std::pair<const char*, const char*> kSounds[] = {
      {"ball_shoot", "pop"},     {"ball_wall", "thud"},     {"ball_ground", "thud"},
      {"ball_bunker", "whoosh"}, {"holein", "chime"},       {"firework", "pop"},
      {"water", "splash"},       {"undo", "whoosh"},        {"size", "chime"},
      {"cam_mode", "click"},     {"bgm_game", "calm loop"}, {"holeinone", "fanfare"},
      {"timer", "buzz"},         {"button", "click"},       {"coin", "coins"},
  };
  for (const auto& [name, preset] : kSounds) clips.alias(name, preset);
  registerPieceKit(engine);
  registerBallTemplates(res);
  registerHoleInWonTemplate(res);
  setupLayerCollisionMatrix();
  registerGameScene(engine);
  MultiPlayPopup::registerTemplate(res);
  registerMainScene(engine);
  if (!res.hasTemplate(UIManager::templatePath(Def::POPUP_GAMEOVER, true)))
    UIManager::registerTemplate<PlainGameOverPopup>(res, Def::POPUP_GAMEOVER, true);
  registerHudServices(engine);
  UIManager::registerDumpSections(engine);
  host::ui::installTapHandler(engine);
  engine.automation().addStep("putt", puttStep());
  // The sections are called when a dump is taken, whatever scene is running, so they look their
  // objects up afresh and cope with finding none: without a controller this one gives an empty
  // object.
  engine.automation().addDumpSection("controller", [] {
    CGame* g = CGame::Instance();
    return g ? g->dumpJson() : host::Automation::Json::object();
  });
  engine.automation().addDumpSection("camera", [] {
    host::Automation::Json j = host::Automation::Json::object();
    // Without a main camera the section stays empty; a camera that has no follow reports its
    // position alone.
    if (host::Camera* cam = host::Camera::main()) {
      const Vec3 p = cam->transform().position();
      j["position"] = {p.x, p.y, p.z};
      if (auto* c = cam->getComponent<CCameraControl>()) {
        j["_dist"] = c->_dist;
        j["_height"] = c->_height;
        j["_damp"] = c->_damp;
        j["_focusHeight"] = c->_focusHeight;
        j["alphaTime"] = c->alphaTime;
        j["stackAlphaBlock"] = c->getStackAlphaBlockCount();
        j["stackTrigerBlock"] = c->stackTrigerBlock.size();
        j["target"] = c->target() ? c->target()->gameObject().name() : "";
      }
    }
    return j;
  });
  engine.automation().addDumpSection("balls", [] {
    host::Automation::Json arr = host::Automation::Json::array();
    CGame* g = CGame::Instance();
    // A ball that does not exist is left out, not written as null, so an index does not tell whose
    // ball it is: without a current ball, the enemy's is entry 0.
    for (CBall* b : {g ? g->_currentBall.get() : nullptr, g ? g->_enemyBall.get() : nullptr}) {
      if (!b) continue;
      const Vec3 p = b->getPosition(), v = b->getVelocity();
      host::Camera* cam = host::Camera::main();
      const Vec3 vp = cam ? cam->worldToViewportPoint(p) : Vec3(0);
      arr.push_back({{"position", {p.x, p.y, p.z}},
                     {"velocity", {v.x, v.y, v.z}},
                     {"viewport", {vp.x, vp.y}},
                     {"layer", b->_layer},
                     {"isGoal", b->isGoal},
                     {"isWater", b->isWater},
                     {"_isBunker", b->_isBunker}});
    }
    return arr;
  });
}

}  // namespace skyputt

namespace skyputt {

// Checks and settings come before the load, because components of the scene read the mode and
// course from these shared objects as they start. On an error nothing is loaded and the mode and
// stage stay as they were, but once the first range check is passed the bonus override has been
// cleared.
std::string startGame(host::Engine& engine, const std::string& mode, int course) {
  GameManager* gm = GameManager::Instance();
  using Mode = GameManager::GameModeType;
  if (course < 0 || course > Def::MAX_STAGE) return "course must be between 1 and 600";
  // Only a bonus game keeps its course number here; a game started after one plays its own.
  CGame::courseOverride = 0;
  if (mode == "stage") {
    gm->gameMode = Mode::STAGE;
    // Course 0 starts stage 1 here.
    gm->stage = course > 0 ? course : 1;
  } else if (mode == "bonus") {
    if (course > 15) return "bonus courses are 1 to 15";
    gm->gameMode = Mode::BONUS;
    // Course 0 leaves the override at 0, the same as none.
    CGame::courseOverride = course;
  } else if (mode == "multi") {
    if (course > 20) return "race courses are 1 to 20";
    gm->gameMode = Mode::MULTI;
    gm->isComputer = true;
    gm->isMain = true;
    gm->multiStage = course;
    gm->enemyFlagIndex = gm->computerFlagIndex(course);
  } else {
    return "unknown mode \"" + mode + "\" (stage, bonus or multi)";
  }
  engine.scenes().loadNow(Def::SCENE_GAME);
  return {};
}

}  // namespace skyputt
