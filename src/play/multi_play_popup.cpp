#include "play/multi_play_popup.h"

#include "bridge/adapter.h"
#include "bridge/message.h"
#include "core/def.h"
#include "core/etc.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "host/time.h"
#include "host/ui/ui.h"
#include "ui/small_popups.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace skyputt {

using host::Vec2;
using host::Vec3;
using Mode = GameManager::GameModeType;

int MultiPlayPopup::flagCount() const {
  return static_cast<int>(GameManager::Instance()->_sprFlags.size());
}

void MultiPlayPopup::showFlag(host::ui::Image* img, int idx) {
  const auto& flags = GameManager::Instance()->_sprFlags;
  if (img && idx >= 0 && idx < static_cast<int>(flags.size())) img->setSprite(flags[idx]);
}

void MultiPlayPopup::onEnable() {
  UIScreen::onEnable();
  init();
  GameManager* g = GameManager::Instance();
  if (g->myName.empty()) g->myName = "Player";
  if (_myName) _myName->setText(g->myName);
}

void MultiPlayPopup::init() {
  GameManager* g = GameManager::Instance();
  g->isComputer = false;
  isComplete = false;
  isTarget = false;
  if (_buttonCancel) _buttonCancel->setActive(true);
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

void MultiPlayPopup::update() {
  if (isComplete) return;
  GameManager* g = GameManager::Instance();
  const int n = flagCount();
  position.y -= 300 * host::Time::deltaTime();
  if (posY - position.y >= 62) {
    position.y = posY;
    if (_flags[1] && _flags[0]) _flags[1]->setSprite(_flags[0]->sprite());
    index = nextIndex;
    nextIndex = n > 0 ? (nextIndex - 1 + n) % n : 0;
    showFlag(_flags[0], nextIndex);
    if (isTarget && targetIdx == index) {
      startSequence(startMultiGame());
      if (_enemyName) _enemyName->setText(g->enemyName);
      isComplete = true;
    }
  }
  if (_reel) _reel->transform().setLocalPosition(Vec3(position.x, position.y - posY, 0));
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
  SoundManager::PlaySound(popupkit::kButtonClip, 1);
  Adapter::Instance()->send(MESSAGE::LEFT_ROOM);
  isTarget = false;
  stopAllSequences();
  close();
}

bool MultiPlayPopup::backkey() {
  closePopup();
  return true;
}

void MultiPlayPopup::onApplicationPause(bool paused) {
  if (!paused) return;
  Adapter::Instance()->send(MESSAGE::LEFT_ROOM);
  close();
}

void MultiPlayPopup::registerTemplate(host::Resources& resources) {
  UIManager::registerTemplate<MultiPlayPopup>(
      resources, Def::POPUP_MultiPlay, true, [](host::GameObject& root, UIScreen& screen) {
        using namespace popupkit;
        auto& p = static_cast<MultiPlayPopup&>(screen);
        backdrop(&root, host::Vec4(0, 0, 0, 0.6f));
        host::GameObject* window = element("Window", &root, Vec2(620, 760));
        image(window, sprite("multi_window", Vec2(620, 760)), true);
        p._myFlag = image(element("MyFlag", window, Vec2(150, 100), Vec2(0.5f), Vec2(-150, 200)),
                          sprite("flag_frame", Vec2(150, 100)));
        p._myName = label("MyName", window, Vec2(260, 50), Vec2(-150, 110), 30);
        host::GameObject* mask = element("Reel", window, Vec2(150, 124), Vec2(0.5f), Vec2(150, 200));
        mask->addComponent<host::ui::RectMask2D>();
        p._reel = element("Strip", mask, Vec2(150, 124));
        for (int i = 0; i < 2; ++i) {
          host::GameObject* f = element(i == 0 ? "Flag0" : "Flag1", p._reel, Vec2(150, 100),
                                        Vec2(0.5f), Vec2(0, i == 0 ? 62.f : 0.f));
          p._flags[i] = image(f, sprite("flag_frame", Vec2(150, 100)));
          p.startPositions[i] = f->transform().localPosition();
        }
        p._enemyName = label("EnemyName", window, Vec2(260, 50), Vec2(150, 110), 30);
        label("Versus", window, Vec2(100, 60), Vec2(0, 200), 40)->setText("VS");
        p._buttonCancel = &button("ButtonCancel", window, Vec2(260, 90), Vec2(0, -250),
                                  sprite("button_cancel", Vec2(260, 90)),
                                  [&p] { p.closePopup(); })
                               ->gameObject();
      });
}

}  // namespace skyputt
