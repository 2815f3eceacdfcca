/*
 * Finds an opponent for a race and then starts it. While it searches, a strip of two flag pictures
 * slides down like a reel; update moves it and watches GameManager for a match or for the order to
 * play the computer. Either one leads to setTargetFlag, which lets the reel run on to the
 * opponent's flag, and startMultiGame then loads the game scene. When the server cannot be
 * reached, a second panel replaces the reel, and its retry button goes back through init.
 */
#include "play/multi_play_popup.h"

#include "bridge/adapter.h"
#include "bridge/message.h"
#include "core/def.h"
#include "core/etc.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "host/time.h"
#include "host/ui/ui.h"
#include "ui/kit.h"
#include "ui/main_scene.h"
#include "ui/small_popups.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "ui/ui_stage_select.h"
#include "ui/xml_localization.h"

namespace skyputt {

using host::Vec2;
using host::Vec3;
using Mode = GameManager::GameModeType;

namespace {
constexpr int kTextClose = 210, kTextCancel = 217, kTextServerUnreachable = 240,
              kTextLookingForOpponent = 260, kTextConnecting = 261, kTextCannotConnect = 262,
              kTextTryAgain = 263, kTextYou = 241;
}  // namespace

int MultiPlayPopup::flagCount() const {
  return static_cast<int>(GameManager::Instance()->_sprFlags.size());
}

// With a null image or an index outside the loaded flags the picture is left as it was.
void MultiPlayPopup::showFlag(host::ui::Image* img, int idx) {
  const auto& flags = GameManager::Instance()->_sprFlags;
  if (img && idx >= 0 && idx < static_cast<int>(flags.size())) img->setSprite(flags[idx]);
}

void MultiPlayPopup::onEnable() {
  UIScreen::onEnable();
  init();
  GameManager* g = GameManager::Instance();
  // Not signed in yet: the player is "You" in the player's language.
  if (g->myName.empty()) g->myName = XmlLocalization::GetValue(kTextYou);
  if (_myName) _myName->setText(g->myName);
}

void MultiPlayPopup::init() {
  GameManager* g = GameManager::Instance();
  // Cleared first, or a computer race left over from before could end the new search in the next
  // update.
  g->isComputer = false;
  isComplete = false;
  isTarget = false;
  if (_buttonCancel) _buttonCancel->setActive(true);
  // 0 matches neither status text, so showStatus sets the caption again even if it is the same as
  // last time.
  statusId_ = 0;
  showOffline(g->serverUnreachable);
  showStatus();
  // nextIndex names the flag waiting above the window and index the one in view, in step with the
  // pictures set at the end of this method.
  nextIndex = 0;
  index = 1;
  position = Vec2(0, posY);
  targetIdx = -1;
  if (_enemyName) _enemyName->setText("");
  for (int i = 0; i < 2; ++i)
    if (_flags[i]) _flags[i]->transform().setLocalPosition(startPositions[i]);
  if (_myName) _myName->setText(g->myName);
  flagNames = g->_countryNames;
  if (_myFlag) _myFlag->setSprite(g->getContrySprite(g->myNational()));
  showFlag(_flags[0], 0);
  showFlag(_flags[1], 1);
}

void MultiPlayPopup::showOffline(bool on) {
  offline_ = on;
  kit::show(_matching, !on);
  kit::show(_offline, on);
}

// Signed in, the room is looking for an opponent; before that the game is still connecting.
void MultiPlayPopup::showStatus() {
  GameManager* g = GameManager::Instance();
  const int id = g->isSignin ? kTextLookingForOpponent : kTextConnecting;
  // update calls this each frame while searching, so the caption is touched only when the text
  // changes.
  if (id == statusId_ || !_status) return;
  statusId_ = id;
  kit::setCaption(_status, id);
}

void MultiPlayPopup::update() {
  GameManager* g = GameManager::Instance();
  // Once an opponent is set, losing the server no longer brings up the offline panel.
  if (g->serverUnreachable != offline_ && !isTarget) showOffline(g->serverUnreachable);
  if (offline_ || isComplete) return;
  showStatus();
  const int n = flagCount();
  position.y -= kReelSpeed * host::Time::deltaTime();
  // After one full step the lower picture takes over the upper one's flag and the strip jumps back
  // to the top. Both happen together, so the eye sees one unbroken slide.
  if (posY - position.y >= kFlagStep) {
    position.y = posY;
    if (_flags[1] && _flags[0]) _flags[1]->setSprite(_flags[0]->sprite());
    index = nextIndex;
    // The reel counts down; adding n keeps the remainder from going negative, so with 20 flags 0
    // is followed by 19.
    nextIndex = n > 0 ? (nextIndex - 1 + n) % n : 0;
    showFlag(_flags[0], nextIndex);
    if (isTarget && targetIdx == index) {
      startSequence(startMultiGame());
      if (_enemyName) _enemyName->setText(g->enemyName);
      isComplete = true;
    }
  }
  // The offset starts at 0 and falls towards minus one flag step.
  if (_reel) _reel->transform().setLocalPosition(Vec3(position.x, position.y - posY, 0));
  // A real match is looked at before the computer, and wins when both are set.
  if (!isTarget && g->multiMatchComplete) setTargetFlag(g->enemyCountry);
  if (g->isComputer && !isTarget && !g->multiMatchComplete) {
    g->gameMode = Mode::MULTI;
    std::vector<int> flags(kComputerFlags.begin(), kComputerFlags.end());
    Etc::ShuffleArray(flags, 0);
    setTargetFlag(flags[0]);
  }
}

void MultiPlayPopup::setTargetFlag(const std::string& flag) {
  GameManager* g = GameManager::Instance();
  const std::string key = GameManager::countryKey(flag);
  for (size_t i = 0; i < flagNames.size(); ++i)
    if (flagNames[i] == key) {
      g->enemyFlagIndex = static_cast<int>(i);
      g->enemyCountry = flagNames[i];
      setTargetFlag(static_cast<int>(i));
      return;
    }
  // A country with no flag must not keep the reel spinning for ever: stop on the current one.
  setTargetFlag(nextIndex);
}

void MultiPlayPopup::setTargetFlag(int flagidx) {
  const int n = flagCount();
  GameManager* g = GameManager::Instance();
  targetIdx = flagidx;
  g->enemyFlagIndex = flagidx;
  // The reel restarts five flags past the target, so it still runs a little before stopping. With
  // 20 flags and target 3, index goes 8, 7, 6, 5, 4, 3 and the sixth step ends the search; target
  // 18 starts at 23 - 20 = 3.
  nextIndex = flagidx + 5;
  if (n > 0 && nextIndex >= n) nextIndex -= n;
  // Without enough flags the reel can never show the target: stop on the next step.
  if (n <= 0 || flagidx < 0 || flagidx >= n) {
    targetIdx = nextIndex;
    index = nextIndex;
  }
  isTarget = true;
  if (_buttonCancel) _buttonCancel->setActive(false);
}

host::Sequence MultiPlayPopup::startMultiGame() {
  co_await host::seconds(2);
  UIManager::Instance()->changeScene(Def::SCENE_GAME);
}

void MultiPlayPopup::closePopup() {
  SoundManager::PlaySound(kit::kButtonClip, 1);
  Adapter::Instance()->send(MESSAGE::LEFT_ROOM);
  isTarget = false;
  // The back key still gets here after the cancel button is hidden, so the scene change waiting in
  // startMultiGame must be stopped too.
  stopAllSequences();
  close();
}

void MultiPlayPopup::retry() {
  SoundManager::PlaySound(kit::kButtonClip, 1);
  UIStageSelect::askForRace();
  init();
}

bool MultiPlayPopup::backkey() {
  closePopup();
  return true;
}

// Going to the background gives up the room; coming back does nothing.
void MultiPlayPopup::onApplicationPause(bool paused) {
  if (!paused) return;
  Adapter::Instance()->send(MESSAGE::LEFT_ROOM);
  close();
}

void MultiPlayPopup::registerTemplate(host::Resources& resources) {
  UIManager::registerTemplate<MultiPlayPopup>(
      resources, Def::POPUP_MultiPlay, true, [](host::GameObject& root, UIScreen& screen) {
        using namespace kit;
        auto& p = static_cast<MultiPlayPopup&>(screen);
        backdrop(&root, host::Vec4(0, 0, 0, 0.6f));
        host::GameObject* window = element("Window", &root, Vec2(600, 640));
        image(window, sprite("ui/popup/window", Vec2(600, 640)), true);
        auto ink = [](host::ui::Text* t) {
          t->setColor(kInk);
          return t;
        };
        const Vec2 wide(360, 80);
        // Hands back the button's object so that it can be hidden later, as setTargetFlag does
        // with the cancel button.
        auto wideButton = [&](const char* name, host::GameObject* parent, float y,
                              const char* picture, int textId, std::function<void()> fn) {
          host::ui::Button* b =
              button(name, parent, wide, Vec2(0, y), sprite(picture, wide), std::move(fn));
          caption(b, wide, textId);
          return &b->gameObject();
        };

        // The match being made: the two flags, the names, what is going on, and a way out.
        p._matching = element("Matching", window, Vec2(600, 640));
        host::GameObject* m = p._matching;
        p._myFlag = image(element("MyFlag", m, Vec2(150, 100), Vec2(0.5f), Vec2(-150, 160)),
                          sprite("flag/none", Vec2(150, 100)));
        p._myName = ink(label("MyName", m, Vec2(240, 50), Vec2(-150, 70), 30));
        p._myName->setBestFit(true, 16);
        // The reel shows one whole flag at a time; the next one slides in from above.
        host::GameObject* mask =
            element("Reel", m, Vec2(150, kFlagStep), Vec2(0.5f), Vec2(150, 160));
        mask->addComponent<host::ui::RectMask2D>();
        p._reel = element("Strip", mask, Vec2(150, kFlagStep));
        for (int i = 0; i < 2; ++i) {
          // The second picture sits in the window and the first one step above it. init puts both
          // back to the places recorded here.
          host::GameObject* f = element(i == 0 ? "Flag0" : "Flag1", p._reel, Vec2(150, 100),
                                        Vec2(0.5f), Vec2(0, i == 0 ? kFlagStep : 0.f));
          p._flags[i] = image(f, sprite("flag/none", Vec2(150, 100)));
          p.startPositions[i] = f->transform().localPosition();
        }
        p._enemyName = ink(label("EnemyName", m, Vec2(240, 50), Vec2(150, 70), 30));
        p._enemyName->setBestFit(true, 16);
        ink(label("Versus", m, Vec2(100, 60), Vec2(0, 160), 40))->setText("VS");
        // Long texts wrap (and only shrink when they do not fit the rectangle).
        p._status = ink(label("Status", m, Vec2(520, 110), Vec2(0, -50), 30));
        p._buttonCancel = wideButton("ButtonCancel", m, -210, "ui/popup/cancel", kTextCancel,
                                     [&p] { p.closePopup(); });

        // The game server cannot be reached: say so, try again or leave.
        p._offline = element("Offline", window, Vec2(600, 640));
        host::GameObject* o = p._offline;
        host::ui::Text* title = ink(label("Title", o, Vec2(520, 70), Vec2(0, 220), 40));
        title->setBestFit(true, 20);
        kit::localize(title, kTextCannotConnect);
        host::ui::Text* message = ink(label("Message", o, Vec2(520, 170), Vec2(0, 80), 30));
        kit::localize(message, kTextServerUnreachable);
        wideButton("ButtonRetry", o, -105, "ui/popup/retry", kTextTryAgain, [&p] { p.retry(); });
        wideButton("ButtonClose", o, -210, "ui/popup/cancel", kTextClose, [&p] { p.closePopup(); });
        // Hidden until init or update calls showOffline.
        o->setActive(false);
      });
}

}  // namespace skyputt
