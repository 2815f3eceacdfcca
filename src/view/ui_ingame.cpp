/*
 * Builds the in-game HUD in code and drives it while a course is played. build creates the
 * elements under one root and stores pointers to them in a UIIngame; awake then registers the
 * screen, and start fills the item counters and shows the panel of the current mode. While the
 * player aims, setDrawShootGuideLine turns ball and touch into a pull length and two angles, which
 * updateGuideAnimation reads to animate the guide and work out the power, so it needs the former's
 * results first. Item and camera buttons pass their presses on through actions(), which may be
 * null.
 */
#include "view/ui_ingame.h"

#include <algorithm>
#include <cmath>

#include "core/def.h"
#include "core/game_manager.h"
#include "host/automation.h"
#include "host/camera.h"
#include "host/engine.h"
#include "host/time.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/inspect.h"
#include "host/ui/rect_transform.h"
#include "host/ui/sprite.h"
#include "ui/cnumber.h"
#include "ui/ingame_actions.h"
#include "ui/kit.h"
#include "ui/ui_manager.h"
#include "ui/ui_safearea.h"
#include "ui/xml_localization.h"
#include "view/hud_pictures.h"

namespace skyputt {

namespace {

using host::Vec2;
using host::Vec3;
using host::Vec4;
using host::ui::Image;
using host::ui::RectTransform;

constexpr float kRadToDeg = 57.29578f;
const Vec4 kWhite{1, 1, 1, 1};

// Item buttons: eased positions in and out, and the easing rates.
const Vec2 kSizeDownIn{240, 78}, kSizeDownOut{444, -213};
const Vec2 kUndoIn{-240, 78}, kUndoOut{-444, -213};
constexpr float kUpRate = 5, kDownRate = 30;
// Chevron base heights, k = 0..3; 1 from k = 4 on.
constexpr float kChevronHeights[] = {2, 1.5f, 0.9f, 0.7f};
constexpr int kChevronCount = 5;

// One row supplies both the name that spriteNames lists and the size that picture asks for. A
// picture without a row here gets the 64 x 64 fallback of spriteSize.
struct SpriteSpec {
  const char* name;
  Vec2 size;
};
// The HUD's generated pictures and their native sizes.
const SpriteSpec kSprites[] = {
    {"ui/hud/belt", {720, 96}},          {"ui/hud/stage_label", {120, 40}},
    {"ui/hud/putt_icon", {40, 40}},      {"ui/hud/pause", {80, 80}},
    {"ui/hud/camera", {90, 90}},         {"ui/hud/item_undo", {120, 120}},
    {"ui/hud/item_power", {120, 120}},   {"ui/hud/item_size", {120, 120}},
    {"ui/hud/count_badge", {48, 36}},    {"ui/hud/holeinone_label", {200, 40}},
    {"ui/hud/match_panel", {720, 150}},  {"ui/hud/timer_back", {300, 24}},
    {"ui/hud/timer_fill", {300, 24}},    {"ui/hud/flag_frame", {64, 42}},
    {"ui/hud/ready_ring", {160, 160}},   {"ui/hud/band", {256, 150}},
    {"ui/hud/band_outline", {256, 170}}, {"ui/hud/knob", {96, 96}},
    {"ui/hud/knob_ring", {128, 128}},    {"ui/hud/chevron", {40, 24}},
    {"ui/hud/arrow_body", {64, 128}},    {"ui/hud/arrow_head", {96, 64}},
    {"ui/hud/percent", {21, 30}},        {"ui/hud/tutorial_ring", {200, 200}},
    {"ui/hud/hand", {80, 100}},          {"ui/hud/tutorial_cam", {300, 120}},
};

Vec2 spriteSize(const std::string& name) {
  for (const SpriteSpec& s : kSprites)
    if (name == s.name) return s.size;
  return Vec2(64);
}

using kit::button;
using kit::element;
using kit::label;
using kit::numberRow;
using kit::show;

// A picture on an element at its native size; decorative pictures let touches through to the
// course.
Image* picture(host::GameObject* o, const std::string& sprite, bool raycast = false) {
  Image* img = o->addComponent<Image>();
  // With an empty name the Image is still added, but without a sprite.
  if (!sprite.empty()) img->setSprite(kit::sprite(o->engine(), sprite, spriteSize(sprite)));
  img->setRaycastTarget(raycast);
  return img;
}

RectTransform* rectOfObj(host::GameObject* o) {
  return &host::ui::rectOf(*o);
}

// Gives null for a missing rect as well as for one without an Image, so callers can test the
// result alone.
Image* imageOf(RectTransform* r) {
  return r ? r->gameObject().getComponent<Image>() : nullptr;
}

void setRotationZ(host::Transform& t, float degrees) {
  t.setLocalEulerAngles(Vec3(0, 0, degrees));
}

// Unity-style triangle wave between 0 and `length`.
float pingPong(float t, float length) {
  // A zero length would make the period 0, and fmod would then return NaN.
  if (length <= 0) return 0;
  const float period = 2 * length;
  // Folds t into one period, where the wave climbs and then falls: with length 4 the period is 8,
  // so t = 13 folds to 5 and gives 4 - |5 - 4| = 3. The next line lifts the negative remainder
  // that fmod gives for a negative t.
  float m = std::fmod(t, period);
  if (m < 0) m += period;
  return length - std::fabs(m - length);
}

// Moves the rect by a share of the way still left, so it slows down as it gets near and has to be
// called frame after frame to arrive. At 60 frames a second a rate of 5 covers 1/12 of the rest
// per call and a rate of 30 covers half. The clamp stops a long frame from overshooting the
// target.
void easeTowards(RectTransform* r, Vec2 target, float rate) {
  if (!r) return;
  const float f = std::clamp(host::Time::deltaTime() * rate, 0.0f, 1.0f);
  const Vec2 p = r->anchoredPosition();
  r->setAnchoredPosition(p + (target - p) * f);
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------

UIIngame* UIIngame::build(host::GameObject* parent) {
  host::Engine& engine = host::Engine::current();
  if (!engine.resources().hasTemplate(CNumber::kDigitTemplate))
    CNumber::registerDigitTemplate(engine.resources());
  // Awake and enable wait until every element and reference is in place.
  host::Engine::ActivationBatch batch(engine);

  host::GameObject* root = host::ui::createElement(Def::UI_INGAME, parent);
  host::ui::rectOf(*root).stretchToParent();
  UIIngame* ui = root->addComponent<UIIngame>();
  const Vec2 bottomLeft(0, 0), centre(0.5f, 0.5f), top(0.5f, 1), bottom(0.5f, 0);
  const Vec2 left(0, 0.5f), right(1, 0.5f), topLeft(0, 1);

  // Shot guide (drawn beneath the panels and buttons). Everything is anchored at the canvas's
  // bottom-left corner so anchored positions are canvas positions.
  host::GameObject* line = element("TouchLine", root, Vec2(160), bottomLeft, Vec2(0));
  picture(line, "ui/hud/ready_ring");
  ui->_touchLine = rectOfObj(line);

  // The pivot is on the left edge, so the outline grows and turns about the end placed at the
  // ball. The band below is set up the same way, which lets both share position, pivot and
  // rotation.
  host::GameObject* outline = element("TouchGuide", root, Vec2(0), bottomLeft, Vec2(0), left);
  picture(outline, "ui/hud/band_outline");
  ui->_touchGuide = rectOfObj(outline);

  host::GameObject* band =
      element("TouchPointParent", root, Vec2(0, 150), bottomLeft, Vec2(0), left);
  picture(band, "ui/hud/band");
  ui->_touchPointParent = rectOfObj(band);
  for (int k = 0; k < kChevronCount; ++k) {
    host::GameObject* c =
        element("GuideArrow" + std::to_string(k), band, Vec2(40, 24), left, Vec2(0));
    // Chevrons start with their Image off; updateGuideAnimation turns it on while the pull is at
    // full length.
    picture(c, "ui/hud/chevron")->setEnabled(false);
    ui->_guideArrows.push_back(rectOfObj(c));
  }
  // The knob is a child of the band, so it turns with the band and needs just a distance along the
  // band's x axis. It also disappears when the band's object is hidden.
  host::GameObject* knob = element("TouchPoint", band, Vec2(96), left, Vec2(0));
  picture(knob, "ui/hud/knob");
  ui->_touchPoint = rectOfObj(knob);
  host::GameObject* ring = element("TouchPointDeco", knob, Vec2(128), centre, Vec2(0));
  ui->_touchPointDeco = picture(ring, "ui/hud/knob_ring");

  // This element has no picture of its own. It is the point at the ball about which the arrow
  // turns, and the body hangs from it.
  host::GameObject* arrow = element("ArrowPoint", root, Vec2(10), bottomLeft, Vec2(0));
  ui->_arrowPoint = rectOfObj(arrow);
  host::GameObject* body =
      element("ArrowPointImage", arrow, Vec2(64, 0), centre, Vec2(0), Vec2(0.5f, 0));
  picture(body, "ui/hud/arrow_body");
  ui->_arrowPointImage = rectOfObj(body);
  // The head is anchored to the body's top edge, so it moves outwards by itself when
  // setDrawShootGuideLine lengthens the body.
  host::GameObject* head = element("ArrowHead", body, Vec2(96, 64), top, Vec2(0), Vec2(0.5f, 0));
  picture(head, "ui/hud/arrow_head");

  host::GameObject* numParent = element("NumParent", root, Vec2(80, 40), bottomLeft, Vec2(0));
  ui->_numParent = rectOfObj(numParent);
  ui->_number = numberRow("Number", numParent, centre, Vec2(0));
  // The sign's left edge sits at the position the row gives it, half a digit past the last one.
  host::GameObject* percent =
      element("Percent", &ui->_number->gameObject(), Vec2(21, 30), centre, Vec2(0), Vec2(0, 0.5f));
  ui->_number->_percent = picture(percent, "ui/hud/percent");

  // Tutorials.
  host::GameObject* tut = element("Tutorial", root, Vec2(200), bottomLeft, Vec2(0));
  picture(tut, "ui/hud/tutorial_ring");
  ui->_tutorial = rectOfObj(tut);
  host::GameObject* hand = element("TutorialHand", tut, Vec2(80, 100), centre, Vec2(20, -60));
  picture(hand, "ui/hud/hand");
  ui->_tutorialHand = rectOfObj(hand);
  host::GameObject* tut1 = element("Tutorial1", root, Vec2(300, 120), topLeft, Vec2(200, -260));
  picture(tut1, "ui/hud/tutorial_cam");
  ui->_tutorial1 = rectOfObj(tut1);
  host::GameObject* hand1 = element("TutorialHand1", tut1, Vec2(80, 100), centre, Vec2(0));
  picture(hand1, "ui/hud/hand");
  ui->_tutorialHand1 = rectOfObj(hand1);

  // Stage panel: stage number and putts left, with its pause button.
  host::GameObject* belt = element("StageBelt", root, Vec2(720, 96), top, Vec2(0, -48));
  picture(belt, "ui/hud/belt");
  ui->_stageBeltParent = belt;
  picture(element("StageLabel", belt, Vec2(120, 40), left, Vec2(90, 0)), "ui/hud/stage_label");
  ui->_numStage = numberRow("NumStage", belt, left, Vec2(160, 0));
  picture(element("PuttIcon", belt, Vec2(40), centre, Vec2(40, 0)), "ui/hud/putt_icon");
  ui->_numStageShootCount = numberRow("NumStageShootCount", belt, centre, Vec2(70, 0));
  ui->_objPauseButton = button("PauseButton", belt, Vec2(80), right, Vec2(-60, 0), "ui/hud/pause",
                               [ui] { ui->pause(); });

  // Bonus panel: putts left and the other layout's pause button.
  host::GameObject* bonus = element("HoleinoneParent", root, Vec2(720, 96), top, Vec2(0, -48));
  picture(bonus, "ui/hud/belt");
  ui->_holeinoneParent = bonus;
  picture(element("HoleinoneLabel", bonus, Vec2(200, 40), centre, Vec2(-60, 0)),
          "ui/hud/holeinone_label");
  ui->_holeinonePuttingCount = numberRow("HoleinonePuttingCount", bonus, centre, Vec2(80, 0));
  ui->_objBPauseButton = button("BPauseButton", bonus, Vec2(80), right, Vec2(-60, 0),
                                "ui/hud/pause", [ui] { ui->pause(); });

  // Match panel: flags, names, goal times, clock and putt counts of both players.
  host::GameObject* multi = element("MultiInfo", root, Vec2(720, 150), top, Vec2(0, -75));
  picture(multi, "ui/hud/match_panel");
  ui->_multiInfo = multi;
  // The frame picture is a placeholder: setMyFlag and setEnemyFlag replace the sprite of these
  // same Images.
  ui->_myFlag =
      picture(element("MyFlag", multi, Vec2(64, 42), left, Vec2(50, 30)), "ui/hud/flag_frame");
  ui->_enemyFlag =
      picture(element("EnemyFlag", multi, Vec2(64, 42), right, Vec2(-50, 30)), "ui/hud/flag_frame");
  ui->_myName = label("MyName", multi, Vec2(200, 32), left, Vec2(190, 30), 24,
                      host::ui::TextAnchor::MiddleLeft);
  ui->_enemyName = label("EnemyName", multi, Vec2(200, 32), right, Vec2(-190, 30), 24,
                         host::ui::TextAnchor::MiddleRight);
  ui->_textMyTimer = label("MyTimer", multi, Vec2(120, 28), left, Vec2(150, -30), 22,
                           host::ui::TextAnchor::MiddleLeft);
  ui->_textEnemyTimer = label("EnemyTimer", multi, Vec2(120, 28), right, Vec2(-150, -30), 22,
                              host::ui::TextAnchor::MiddleRight);
  picture(element("TimerBack", multi, Vec2(300, 24), centre, Vec2(0, -40)), "ui/hud/timer_back");
  ui->_Timer =
      picture(element("Timer", multi, Vec2(300, 24), centre, Vec2(0, -40)), "ui/hud/timer_fill");
  // The Filled type makes the fill amount, from 0 to 1, decide how much of the bar's width is
  // drawn.
  ui->_Timer->setType(Image::Type::Filled);
  ui->_Timer->setFillMethod(Image::FillMethod::Horizontal);
  ui->_Timer->setFillAmount(0);
  ui->_numPuttingCount = numberRow("MyPuttingCount", multi, centre, Vec2(-70, 6));
  ui->_numEnemyPuttingCount = numberRow("EnemyPuttingCount", multi, centre, Vec2(70, 6));
  // Whose score is whose, and the seconds left between them.
  kit::localize(label("MyScoreLabel", multi, Vec2(120, 26), centre, Vec2(-70, 40), 20,
                      host::ui::TextAnchor::MiddleCenter),
                kTextYou);
  kit::localize(label("EnemyScoreLabel", multi, Vec2(120, 26), centre, Vec2(70, 40), 20,
                      host::ui::TextAnchor::MiddleCenter),
                kTextRival);
  ui->_textTimeLeft = label("TimeLeft", multi, Vec2(90, 34), centre, Vec2(0, 6), 26,
                            host::ui::TextAnchor::MiddleCenter);

  // Item buttons (they ease in from below while the ball is ready) and the camera button.
  auto itemButton = [&](const char* name, const char* sprite, Vec2 pos, std::function<void()> fn,
                        CNumber** count) {
    host::GameObject* b = button(name, root, Vec2(120), bottom, pos, sprite, std::move(fn));
    picture(element("CountBadge", b, Vec2(48, 36), Vec2(1, 1), Vec2(-12, -12)),
            "ui/hud/count_badge");
    *count = numberRow("Count", b, Vec2(1, 1), Vec2(-12, -12));
    return rectOfObj(b);
  };
  // Undo and size-down start at their lowered positions, so the first calls of upItemButtons slide
  // them into view.
  ui->_buttonUndo = itemButton(
      "UndoButton", "ui/hud/item_undo", kUndoOut, [ui] { ui->undo(); }, &ui->_numUndoCount);
  // Power-up is placed at its final position from the start, because upItemButtons and
  // downItemButtons don't move it.
  ui->_buttonPowerUp = itemButton(
      "PowerUpButton", "ui/hud/item_power", Vec2(0, 78), [ui] { ui->powerUp(); },
      &ui->_numPowerCount);
  ui->_buttonSizeDown = itemButton(
      "SizeDownButton", "ui/hud/item_size", kSizeDownOut, [ui] { ui->ballSizeDown(); },
      &ui->_numSizeCount);
  // Below the tallest top panel (the race's, 150 high), clear of its edge.
  ui->_objCamButton = button("CamButton", root, Vec2(90), topLeft, Vec2(70, -215), "ui/hud/camera",
                             [ui] { ui->camMove(); });

  // The panels and buttons at the top keep below the banner advertisement.
  for (host::GameObject* o : {belt, bonus, multi, tut1, ui->_objCamButton})
    o->addComponent<AdSpace>();

  // Hidden until the game asks for them.
  for (Rect* r : {ui->_touchLine, ui->_touchGuide, ui->_touchPointParent, ui->_arrowPoint,
                  ui->_numParent, ui->_tutorial, ui->_tutorial1})
    show(r, false);
  return ui;
}

std::vector<std::string> UIIngame::spriteNames() {
  std::vector<std::string> out;
  for (const SpriteSpec& s : kSprites) out.emplace_back(s.name);
  return out;
}

// ---- lifecycle -------------------------------------------------------------------------------

void UIIngame::awake() {
  UIManager::Instance()->registScreen(Def::UI_INGAME, this);
  // setItemColor returns early when the state is unchanged. Clearing the flags first makes the
  // three calls below go through and set the colours.
  _isActiveUndo = _isActivePowerUp = _isActiveSizeDown = false;
  setItemUndoActiveColor(true);
  setItemPowerActiveColor(true);
  setItemSizedownActiveColor(true);
}

void UIIngame::onEnable() {
  GameManager* gm = GameManager::Instance();
  if (!gm || gm->gameMode != GameManager::GameModeType::MULTI) return;
  // The country's flag, else the neutral "none" flag the results show too (a blank image
  // would draw as a white box).
  setMyFlag(gm->getContrySprite(gm->myNational()));
  setMyName(gm->myName);
  // The opponent's flag until the match tells it: the neutral one, not an empty frame.
  const int i = gm->enemyFlagIndex;
  // An index outside the flag list means no opponent flag is known yet. With a valid index the
  // Image is left as it is.
  if (i < 0 || i >= static_cast<int>(gm->_sprFlags.size()))
    setEnemyFlag(gm->getContrySprite("none"));
  // Starts the match clock display with an empty bar and 60 seconds left.
  setUpdateTimer(0);
}

void UIIngame::start() {
  if (IngameActions* a = actions()) {
    setUndoCount(a->itemUndo());
    setPowerUpCount(a->itempPowerUp());
    setSizeDownCount(a->itemBallSizeDown());
  }
  init();
}

IngameActions* UIIngame::actions() const {
  // An actions_ set on this object takes precedence over the running game. The result can be null
  // when there is neither, so each caller checks it.
  return actions_ ? actions_ : IngameActions::running();
}

void UIIngame::init() {
  GameManager* gm = GameManager::Instance();
  // Without a GameManager the HUD falls back to the stage layout.
  const auto mode = gm ? gm->gameMode : GameManager::GameModeType::STAGE;
  using M = GameManager::GameModeType;
  show(_stageBeltParent, mode == M::STAGE);
  show(_multiInfo, mode == M::MULTI);
  show(_holeinoneParent, mode == M::BONUS);
  // A match replays the other side's putts at the plain shot scale, so a power-up would land
  // at half strength there: the button is offered in stage mode only.
  show(_buttonPowerUp, mode == M::STAGE);
}

// ---- counters and buttons --------------------------------------------------------------------

void UIIngame::setTextStage(int stage) {
  // Like the other setters here, this does nothing while its element is missing.
  if (_numStage) _numStage->setNumber(stage, Def::SORT_RIGHT);
}
void UIIngame::setTextPuttingCount(int count) {
  if (_numStageShootCount) _numStageShootCount->setNumber(count, Def::SORT_RIGHT);
}
void UIIngame::setHoleinonePuttingCount(int n) {
  if (_holeinonePuttingCount) _holeinonePuttingCount->setNumber(n, Def::SORT_CENTER);
}
void UIIngame::setMyPuttingCount(int n) {
  if (_numPuttingCount) _numPuttingCount->setNumber(n, Def::SORT_CENTER);
}
void UIIngame::setEnemyPuttingCount(int n) {
  if (_numEnemyPuttingCount) _numEnemyPuttingCount->setNumber(n, Def::SORT_CENTER);
}
void UIIngame::setUndoCount(int n) {
  if (_numUndoCount) _numUndoCount->setNumber(n, Def::SORT_CENTER);
}
void UIIngame::setPowerUpCount(int n) {
  if (_numPowerCount) _numPowerCount->setNumber(n, Def::SORT_CENTER);
}
void UIIngame::setSizeDownCount(int n) {
  if (_numSizeCount) _numSizeCount->setNumber(n, Def::SORT_CENTER);
}

// Changes the tint just when the state differs from flag, which is the caller's remembered state
// for that button. The flag is updated even if no Image was found, so a later call with the same
// state is skipped.
void UIIngame::setItemColor(Rect* button, bool& flag, bool on) {
  if (flag == on) return;
  if (Image* img = imageOf(button)) img->setColor(on ? kWhite : _offItemColor);
  flag = on;
}
void UIIngame::setItemUndoActiveColor(bool on) {
  setItemColor(_buttonUndo, _isActiveUndo, on);
}
void UIIngame::setItemPowerActiveColor(bool on) {
  setItemColor(_buttonPowerUp, _isActivePowerUp, on);
}
void UIIngame::setItemSizedownActiveColor(bool on) {
  setItemColor(_buttonSizeDown, _isActiveSizeDown, on);
}

// Copies the current item stocks into the counters. The power-up stock is included on request, and
// upItemButtons, which calls this at each step, leaves it out.
void UIIngame::refreshStocks(bool power) {
  IngameActions* a = actions();
  if (!a) return;
  setUndoCount(a->itemUndo());
  setSizeDownCount(a->itemBallSizeDown());
  if (power) setPowerUpCount(a->itempPowerUp());
}

// Performs one easing step towards the raised positions, so it is meant to be called repeatedly.
// At 60 frames a second the first step takes size-down from x = 444 to 427, a twelfth of the 204
// units to go.
void UIIngame::upItemButtons() {
  easeTowards(_buttonSizeDown, kSizeDownIn, kUpRate);
  easeTowards(_buttonUndo, kUndoIn, kUpRate);
  refreshStocks(false);
}

// The same kind of step downwards but six times the rate, so the buttons leave much faster than
// they arrive.
void UIIngame::downItemButtons() {
  easeTowards(_buttonSizeDown, kSizeDownOut, kDownRate);
  easeTowards(_buttonUndo, kUndoOut, kDownRate);
}

// The power-up button is left out, since init decides its visibility from the game mode.
void UIIngame::setItemButtonActive(bool on) {
  show(_buttonUndo, on);
  show(_buttonSizeDown, on);
}

// Handles the stage and bonus panels' buttons together, so the caller needn't know which panel is
// shown.
void UIIngame::setPauseButton(bool on) {
  for (host::GameObject* o : {_objPauseButton, _objBPauseButton})
    if (o)
      if (auto* b = o->getComponent<host::ui::Button>()) b->setInteractable(on);
}

void UIIngame::setMyFlag(const host::ui::SpritePtr& sprite) {
  if (_myFlag) _myFlag->setSprite(sprite);
}
void UIIngame::setEnemyFlag(const host::ui::SpritePtr& sprite) {
  if (_enemyFlag) _enemyFlag->setSprite(sprite);
}
void UIIngame::setMyName(const std::string& text) {
  if (_myName) _myName->setText(text);
}
void UIIngame::setEnemyName(const std::string& text) {
  if (_enemyName) _enemyName->setText(text);
}
void UIIngame::setMyGoalTime(const std::string& text) {
  if (_textMyTimer) _textMyTimer->setText(text);
}
void UIIngame::setEnemyGoalTime(const std::string& text) {
  if (_textEnemyTimer) _textEnemyTimer->setText(text);
}

void UIIngame::setUpdateTimer(float seconds) {
  // Takes the seconds elapsed, not the seconds left. Values above 60 are ignored, which leaves the
  // last bar and text standing.
  if (seconds > 60 || !_Timer) return;
  _Timer->setFillAmount(seconds / 60);
  if (_textTimeLeft) {
    // Rounds up, so a started second still counts: at 12.5 s elapsed the bar is about 0.21 full
    // and the text shows 48, from 47.5.
    const int left = static_cast<int>(std::ceil(std::max(0.0f, 60 - seconds)));
    _textTimeLeft->setText(std::to_string(left) + " " + XmlLocalization::GetValue(kTextSeconds));
  }
}

// ---- tutorials -------------------------------------------------------------------------------

void UIIngame::setTutorial(bool on) {
  show(_tutorial, on);
}
void UIIngame::setTutorial1(bool on) {
  show(_tutorial1, on);
}

void UIIngame::updateBallTutorial(const Vec3& ballPosition) {
  if (!_tutorial) return;
  const Vec3 p = converterWorldToViewportPoint(ballPosition);
  _tutorial->setAnchoredPosition(Vec2(p));
  // The hand slides down 100 units a second, from y = -60 to about -160, and jumps back to the
  // start once the offset has passed -100. One stroke takes about a second.
  _tutorialMove -= 100 * host::Time::deltaTime();
  if (_tutorialHand) _tutorialHand->transform().setLocalPosition(Vec3(20, _tutorialMove - 60, 0));
  if (_tutorialMove < -100) _tutorialMove = 0;
}

void UIIngame::setTutorialCamPos(const Vec3& position) {
  if (_tutorialHand1) _tutorialHand1->transform().setLocalPosition(position);
}

// ---- ready marker ----------------------------------------------------------------------------

void UIIngame::setReadyUi(bool on) {
  if (!_touchLine) return;
  show(_touchLine, on);
  // Restores full size, undoing any shrinking by updateTouchLineScale or hiding by
  // setBallMarkersHidden.
  _touchLine->setLocalScale(Vec3(1));
}

void UIIngame::setBallMarkersHidden(bool hidden) {
  // Hides by scale instead of by the active state, so what setReadyUi and setTutorial chose is
  // still in force when the markers return. For _touchLine the latest scale wins, as setReadyUi
  // and updateTouchLineScale write it too.
  const Vec3 scale(hidden ? 0.0f : 1.0f);
  for (RectTransform* r : {_touchLine, _tutorial})
    if (r) r->setLocalScale(scale);
}

void UIIngame::updateReadyUiPosition() {
  if (!_touchLine) return;
  Vec3 p;
  // If there is no ball position the ring stays where it was, yet it keeps turning at 30 degrees a
  // second.
  if (ballCanvasPosition(p)) _touchLine->setAnchoredPosition(Vec2(p));
  _touchLine->transform().rotate(Vec3(0, 0, 30 * host::Time::deltaTime()));
}

void UIIngame::updateTouchLineScale() {
  if (!_touchLine) return;
  const float h = UISafearea::scaledResolution().y;
  // The ring shrinks as the pull grows, over a tenth of the canvas height. On a 1280-high canvas
  // that is 128 units: a pull of 64 gives scale 0.5, while a pull of 96 gives 0.25, which the next
  // line turns into 0 because it isn't above 0.3.
  const float a = h > 0 ? 1 - _guideSize / (0.1f * h) : 1;
  _touchLine->setLocalScale(a > 0.3f ? Vec3(a) : Vec3(0));
}

// ---- shot guide ------------------------------------------------------------------------------

void UIIngame::setShootGuide(bool on) {
  // Clears the size left by the last pull, so the outline doesn't show at its old length before
  // setDrawShootGuideLine runs.
  if (_touchGuide) _touchGuide->setSizeDelta(Vec2(0));
  show(_touchGuide, on);
  show(_arrowPoint, on);
}

void UIIngame::setTouchPointImageActive(bool on) {
  show(_touchPoint, on);
}

void UIIngame::onShootGuide() {
  // The band's Image must be switched on separately from its object, because offOutLineShootGuide
  // disables just the Image.
  if (Image* band = imageOf(_touchPointParent)) band->setEnabled(true);
  show(_arrowPoint, true);
  show(_arrowPointImage, true);
  show(_touchGuide, true);
  show(_touchPointParent, true);
  show(_numParent, true);
  for (Rect* c : _guideArrows) show(c, true);
}

// The knob and the chevrons need no calls of their own here, being children of the band's object.
void UIIngame::offShootingGuide() {
  show(_arrowPointImage, false);
  show(_arrowPoint, false);
  show(_touchGuide, false);
  show(_numParent, false);
  show(_touchPointParent, false);
}

void UIIngame::offOutLineShootGuide() {
  // Disables the picture and keeps the object active, since hiding the object would take the knob
  // with it.
  if (Image* band = imageOf(_touchPointParent)) band->setEnabled(false);
  show(_arrowPoint, false);
  for (Rect* c : _guideArrows) show(c, false);
  show(_numParent, false);
}

float UIIngame::guideMaxSize() {
  // The longest pull is a share of the canvas height, so it scales with the layout: 0.23 * 1280 =
  // 294.4 units.
  return 0.23f * UISafearea::scaledResolution().y;
}

// Pull length as a share of the longest one. It runs from 0 to 1 because setDrawShootGuideLine
// caps _guideSize at guideMaxSize, and it is 0 when the canvas has no height.
float UIIngame::guideRatio() const {
  const float g = guideMaxSize();
  return g > 0 ? _guideSize / g : 0;
}

// Turns the pull ratio into a power from 0 to 100 as trunc(125 * r) - 20, clamped. Short pulls
// therefore give 0, r = 0.5 gives 62 - 20 = 42, and from r = 0.96 on the power is 100, a little
// before the pull reaches its full length.
int UIIngame::guidePowerFor(float r) {
  // The tiny bias keeps exact boundaries (r = 0.16, 0.208, 0.96) from landing one below
  // through float rounding.
  const double v = std::trunc(static_cast<double>(r) * 100.0 / 80.0 * 100.0 + 1e-4) - 20.0;
  return static_cast<int>(std::clamp(v, 0.0, 100.0));
}

void UIIngame::setDrawShootGuideLine(const Vec3& ballPosition, const Vec2& touch) {
  // Both points are in canvas units, so the pull length measured below doesn't depend on the
  // screen's pixel count.
  const Vec3 a = converterWorldToViewportPoint(ballPosition);
  const Vec3 b = converterTouchViewportPoint(touch);
  _pointA = a;
  _pointB = b;

  const Vec2 canvas = UISafearea::scaledResolution();
  const Vec2 screen(static_cast<float>(engine().screen().width()),
                    static_cast<float>(engine().screen().height()));
  auto toScreen = [&](const Vec3& p) {
    return Vec3(canvas.x > 0 ? p.x / canvas.x * screen.x : 0,
                canvas.y > 0 ? p.y / canvas.y * screen.y : 0, 0);
  };
  const Vec3 sa = toScreen(a), sb = toScreen(b);
  // Mirrors the touch through the ball, in screen pixels, to get a point on the shot's side. With
  // a 720 x 1280 canvas on a 1440 x 2560 screen, a ball at (360, 400) and a touch at (360, 200)
  // become (720, 800) and (720, 400), and the point is (720, 1200).
  _shootScreenPoint = Vec3(sa.x + (sa.x - sb.x), sa.y + (sa.y - sb.y), 0);

  if (_arrowPoint) _arrowPoint->setAnchoredPosition(Vec2(a));
  const Vec3 e = a - b;
  // The arrow picture points up when unrotated, so its angle is measured from the y axis; the band
  // lies along x and uses the plain atan2. For a touch straight below the ball the arrow gets 0
  // degrees and the band -90, so they point opposite ways.
  _fowardArrowAngle = std::atan2(-e.x, e.y) * kRadToDeg;
  const Vec3 f = b - a;
  _guideAngle = std::atan2(f.y, f.x) * kRadToDeg;
  const float m = std::sqrt(f.x * f.x + f.y * f.y);
  const float g = guideMaxSize();
  float len;
  // A pull at or beyond the limit is drawn at the limit and sets the flag that makes
  // updateGuideAnimation shake the guide and show the chevrons.
  if (m >= g) {
    isGuideAngleShake = true;
    len = g;
  } else {
    isGuideAngleShake = false;
    len = m;
  }
  if (_touchPointParent) {
    // The band ends 50 units short of the knob's position: a pull of 200 gives a band 150 long
    // and, further down, an arrow body 100 long.
    _touchPointParent->setSizeDelta(Vec2(len - 50, _lineWidth));
    _touchPointParent->setPivot(Vec2(0, 0.5f));
    _touchPointParent->setAnchoredPosition(Vec2(a));
  }
  if (_touchPoint) _touchPoint->transform().setLocalPosition(Vec3(len, 0, 0));
  _guideSize = len;
  if (_arrowPointImage) _arrowPointImage->setSizeDelta(Vec2(64, len * 0.5f));
  if (_touchGuide && _touchPointParent) {
    // Copies the band after it has been placed, so this has to come last. With the pivot on the
    // left edge the extra 20 of width lies at the finger's end, and the extra height is split into
    // 10 on each side.
    _touchGuide->setSizeDelta(_touchPointParent->sizeDelta() + Vec2(20, 20));
    _touchGuide->setPivot(_touchPointParent->pivot());
    _touchGuide->setAnchoredPosition(_touchPointParent->anchoredPosition());
  }
}

void UIIngame::updateGuideAnimation() {
  const float dt = host::Time::deltaTime();
  const float r = guideRatio();

  Vec3 ball;
  if (_numParent && ballCanvasPosition(ball))
    _numParent->setAnchoredPosition(Vec2(ball) + Vec2(0, 30));
  // The power comes from the same capped ratio that drives the drawing, so the number shown
  // matches the guide's length.
  _guidePower = guidePowerFor(r);
  if (_number) _number->setNumber(_guidePower, Def::SORT_CENTER);

  float bandAngle = _guideAngle;
  float arrowAngle = _fowardArrowAngle;
  if (isGuideAngleShake) {
    // A triangle wave of 0 to 4 degrees that repeats every 0.08 s. It is added to local copies, so
    // the stored angles don't drift, and both copies get the same value, so band and arrow shake
    // together.
    const float wobble = pingPong(static_cast<float>(host::Time::time()) * 100, 4);
    bandAngle += wobble;
    arrowAngle += wobble;
  }
  _touchPointAngle += 100 * dt;

  if (_arrowPoint) setRotationZ(_arrowPoint->transform(), arrowAngle);
  if (_touchGuide) setRotationZ(_touchGuide->transform(), bandAngle);
  // Takes over the outline's rotation, wobble included, so the two don't come apart.
  if (_touchPointParent && _touchGuide)
    _touchPointParent->transform().setLocalRotation(_touchGuide->transform().localRotation());
  if (_touchPointDeco) {
    setRotationZ(_touchPointDeco->transform(), _touchPointAngle);
    // Keeps the ring between 80 and 128 units: a ratio of 0.5 would give 64 and is raised to 80,
    // while 0.75 gives 96.
    const float c = std::clamp(128 * r, 80.0f, 128.0f);
    _touchPointDeco->rectTransform().setSizeDelta(Vec2(c));
  }

  _arrowSpeed = isGuideAngleShake ? 6 : 3 * r;
  // s is the gap between chevrons and grows with the pull. On a 1280-high canvas a full pull gives
  // 1 + 0.2 * 294.4 = 59.88.
  const float s = r + 0.2f * _guideSize;
  // The step is proportional to the gap, so at speed 6 the chevrons cover one gap in a sixth of a
  // second whatever the pull length.
  _arrowPositionX += s * dt * _arrowSpeed;
  _arrowSizes += 0.5f * dt;
  // After one full gap each chevron stands about where the next one began, so going back to 0
  // looks like an unbroken flow.
  if (_arrowPositionX > s) {
    _arrowPositionX = 0;
    _arrowSizes = 0;
  }
  for (int k = 0; k < static_cast<int>(_guideArrows.size()); ++k) {
    Rect* c = _guideArrows[k];
    if (!c) continue;
    // Spreads the chevrons around the ball's end of the band. With a gap of 60 they start at 120,
    // 60, 0, -60 and -120, and the growing offset carries them away from the finger, through the
    // ball and on in the shot's direction.
    c->setAnchoredPosition(Vec2(static_cast<float>(2 - k) * s - _arrowPositionX, 0));
    const float h = k < 4 ? kChevronHeights[k] : 1;
    // The first three chevrons get flatter as they travel and the others get taller, until the
    // reset clears _arrowSizes.
    const float sy = k <= 2 ? h - _arrowSizes : h + _arrowSizes;
    c->setLocalScale(Vec3(r, sy, 1));
    if (Image* img = imageOf(c)) img->setEnabled(isGuideAngleShake);
  }
}

void UIIngame::setShootGuideColor(const Vec4& colour) {
  if (Image* band = imageOf(_touchPointParent)) band->setColor(colour);
  if (Image* knob = imageOf(_touchPoint)) knob->setColor(colour);
  // The factors here and for the outline scale alpha along with the colour: an alpha of 0.25
  // becomes 1 on the ring and 0.3 on the outline.
  if (_touchPointDeco) _touchPointDeco->setColor(colour * 4.0f);
  if (Image* outline = imageOf(_touchGuide)) outline->setColor(colour * 1.2f);
}

void UIIngame::setGuidePowerZero() {
  // Leaves _guideSize alone, so the next updateGuideAnimation works out the power from that length
  // again.
  _guidePower = 0;
  _pointA = _pointB = Vec3(0);
}

// ---- buttons and back key --------------------------------------------------------------------

void UIIngame::undo() {
  if (IngameActions* a = actions()) a->undo();
}
void UIIngame::ballSizeDown() {
  if (IngameActions* a = actions()) a->ballSizeDown();
}
void UIIngame::powerUp() {
  if (IngameActions* a = actions()) a->powerUp();
}
void UIIngame::camMove() {
  if (IngameActions* a = actions()) a->camMoveButton();
}

void UIIngame::pause() {
  IngameActions* a = actions();
  // Two or more fingers down block the popup, so a press during a multi-finger touch doesn't
  // pause. Without actions the count is 0 and pausing works.
  const int fingers = a ? a->touchCounting() : 0;
  if (fingers < 2) UIManager::Instance()->showPopup(Def::POPUP_PAUSE, 0, true);
}

bool UIIngame::backkey() {
  GameManager* gm = GameManager::Instance();
  // In a match the key doesn't open the pause popup, yet the method still returns true.
  if (!gm || gm->gameMode != GameManager::GameModeType::MULTI) pause();
  return true;
}

// ---- coordinates -----------------------------------------------------------------------------

Vec3 UIIngame::converterWorldToViewportPoint(const Vec3& world) const {
  const host::Camera* cam = host::Camera::main();
  // Without a main camera the point is taken as the viewport's corner, (0, 0), and the result is
  // just the negated shift.
  const Vec3 vp = cam ? cam->worldToViewportPoint(world) : Vec3(0);
  const Vec2 size = UISafearea::getSizedelta();
  const Vec2 shift = UISafearea::shiftValue();
  // Viewport fractions become canvas units, less the safe area's shift: 0.5 across a width of 720
  // with a shift of 0 gives 360. Depth is dropped.
  return Vec3(vp.x * size.x - shift.x, vp.y * size.y - shift.y, 0);
}

// Expects the touch as fractions of the screen, not pixels, because it goes through the same
// scaling as a viewport point. That puts ball and touch in one coordinate system for
// setDrawShootGuideLine.
Vec3 UIIngame::converterTouchViewportPoint(const Vec2& touch) const {
  const Vec2 size = UISafearea::getSizedelta();
  const Vec2 shift = UISafearea::shiftValue();
  return Vec3(touch.x * size.x - shift.x, touch.y * size.y - shift.y, 0);
}

bool UIIngame::ballCanvasPosition(Vec3& out) const {
  IngameActions* a = actions();
  Vec3 ball;
  // On failure out is left untouched, so callers must check the result before using it.
  if (!a || !a->ballPosition(ball)) return false;
  out = converterWorldToViewportPoint(ball);
  return true;
}

// ---- automation ------------------------------------------------------------------------------

nlohmann::ordered_json UIIngame::dumpJson() {
  nlohmann::ordered_json j;
  j["_guideSize"] = _guideSize;
  j["_guidePower"] = _guidePower;
  j["isGuideAngleShake"] = isGuideAngleShake;
  j["_guideAngle"] = _guideAngle;
  j["_shootScreenPoint"] = {_shootScreenPoint.x, _shootScreenPoint.y};
  j["items"] = {
      {"undo", _isActiveUndo}, {"powerUp", _isActivePowerUp}, {"sizeDown", _isActiveSizeDown}};
  nlohmann::ordered_json numbers = nlohmann::ordered_json::object();
  // Keyed by path, not by name, because the three item counters are all named Count.
  for (CNumber* n : gameObject().getComponentsInChildren<CNumber>(false))
    numbers[n->transform().path()] = n->shownDigits();
  j["numbers"] = numbers;
  j["elements"] = host::ui::describeElements(gameObject(), true);
  return j;
}

void UIIngame::registerDumpSection(host::Engine& engine) {
  engine.automation().addDumpSection("hud", [&engine] {
    // Looks the HUD up at each dump instead of keeping a pointer, so the section outlives any
    // single HUD and yields an empty object when there is none. The engine is captured by
    // reference and must outlive the section.
    UIIngame* hud = engine.findObjectOfType<UIIngame>(false);
    return hud ? hud->dumpJson() : nlohmann::ordered_json::object();
  });
}

void registerHudServices(host::Engine& engine) {
  // The same check stands in build, so the digit template is registered once whichever of the two
  // runs first.
  if (!engine.resources().hasTemplate(CNumber::kDigitTemplate))
    CNumber::registerDigitTemplate(engine.resources());
  generateHudPictures(engine);
  UIIngame::registerDumpSection(engine);
}

}  // namespace skyputt
