/*
 * Builds the results popup, fills in the face for the current game mode when it is enabled, and
 * carries out its buttons. onEnable() picks the match, bonus or stage face; a stage that was not
 * cleared starts with a continue offer, which leads to the fail view when it runs out or is
 * declined. Movement is done by sequences that advance frame by frame and are ended with
 * stopSequences(), so code that stops them must do so before it starts the next one. GameManager
 * holds the mode, stage and reward values that these steps share.
 */
#include "play/game_over_popup.h"

#include <algorithm>
#include <cmath>

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/game_manager.h"
#include "course/xml_score.h"
#include "host/automation.h"
#include "host/engine.h"
#include "host/resources.h"
#include "host/time.h"
#include "play/cgame.h"
#include "play/replay_driver.h"
#include "play/replay_recorder.h"
#include "play/stage_board_popup.h"
#include "profile/player_info.h"
#include "ui/cnumber.h"
#include "ui/input_manager.h"
#include "ui/kit.h"
#include "ui/main_scene.h"
#include "ui/pause_popup.h"
#include "ui/setting_popup.h"
#include "ui/slide_popup.h"
#include "ui/small_popups.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"
#include "ui/xml_localization.h"

namespace skyputt {

using host::GameObject;
using host::Vec2;
using host::Vec3;
using host::Vec4;
using Mode = GameManager::GameModeType;

namespace {

// Clamping `t` matters to the sequences, which pass a rate times the frame time: at 4 * dt a frame
// of 0.5 s gives 2, and the result stops at `b` instead of passing it.
float lerpf(float a, float b, float t) {
  return a + (b - a) * std::clamp(t, 0.f, 1.f);
}
Vec2 lerp2(Vec2 a, Vec2 b, float t) {
  return {lerpf(a.x, b.x, t), lerpf(a.y, b.y, t)};
}
Vec4 lerp4(Vec4 a, Vec4 b, float t) {
  return {lerpf(a.x, b.x, t), lerpf(a.y, b.y, t), lerpf(a.z, b.z, t), lerpf(a.w, b.w, t)};
}

// The game controller of the scene (also one that has not started, as in tests).
CGame* controller() {
  if (CGame* g = CGame::Instance()) return g;
  host::Engine* e = host::Engine::currentOrNull();
  return e ? e->findObjectOfType<CGame>(true) : nullptr;
}

void clearTouches() {
  InputManager::Instance()->clearTouchEvent();
}

CNumber* numberRow(const std::string& name, GameObject* parent, Vec2 pos) {
  GameObject* o = kit::element(name, parent, Vec2(CNumber::kFontWidth, 30), Vec2(0.5f), pos);
  return o->addComponent<CNumber>();
}

// A number that stands on the white window itself: dark ink, drawn `scale` times the HUD size.
CNumber* inkedRow(const std::string& name, GameObject* parent, Vec2 pos, float scale) {
  CNumber* n = numberRow(name, parent, pos);
  n->transform().setLocalScale(Vec3(scale, scale, 1));
  n->setColor(kit::kInk, false);
  return n;
}

void setNumber(CNumber* n, int v) {
  if (n) n->setNumber(v, Def::SORT_CENTER);
}

bool interactable(const host::ui::Button* b) {
  return b && b->isInteractable();
}

}  // namespace

// ---- StarAnimation -----------------------------------------------------------------------------

void StarAnimation::Play(const std::string&) {
  // The clip name is ignored: the one animation here is a growth from 0.3 to full scale. Setting
  // t_ back to 0 lets update() run it again, even in the middle of an earlier run.
  ++playCount;
  t_ = 0;
  transform().setLocalScale(Vec3(0.3f));
}

void StarAnimation::update() {
  if (t_ >= kDuration) return;
  t_ += host::Time::deltaTime();
  // t_ may pass kDuration on the last step; lerpf() clamps, so the star ends at scale 1 and the
  // test above then stops further work.
  const float s = lerpf(0.3f, 1.f, t_ / kDuration);
  transform().setLocalScale(Vec3(s, s, 1));
}

// ---- Building ----------------------------------------------------------------------------------

void GameOverPopup::build(GameObject& root) {
  _soundButton = kit::kButtonClip;
  kit::backdrop(&root, Vec4(0, 0, 0, 0.6f));
  auto spr = [](const std::string& n, Vec2 s) { return kit::sprite("ui/result/" + n, s); };
  auto btn = [&](const char* name, GameObject* parent, Vec2 size, Vec2 pos, const char* picture,
                 std::function<void()> fn) {
    return kit::button(name, parent, size, pos, spr(picture, size), std::move(fn));
  };
  _sprUndo = spr("reward_undo", Vec2(70));
  _sprSize = spr("reward_size", Vec2(70));
  _sprGold = spr("reward_gold", Vec2(70));
  _sprWin = {spr("win", Vec2(160, 70)), spr("lose", Vec2(160, 70))};

  // Stage face.
  _stage = kit::element("Stage", &root, Vec2(620, 900));
  kit::image(_stage, spr("window", Vec2(620, 900)), true);
  // Words on the results: the titles, the buttons' meanings below them, the putts taken.
  auto title = [&](GameObject* parent, const char* picture, int textId) {
    GameObject* t = kit::element("Title", parent, Vec2(360, 80), Vec2(0.5f), Vec2(0, 100));
    kit::image(t, spr(picture, Vec2(360, 80)));
    host::ui::Text* text = kit::label("Caption", t, Vec2(260, 70), Vec2(40, 0), 38);
    text->setBestFit(true, 16);
    kit::localize(text, textId);
  };
  // Returns the button so that it can wrap a btn() call. The word hangs from the button's lower
  // edge, so the size must be set already: for a height of 90 its centre is at -45 - 24 = -69.
  auto word = [&](host::ui::Button* b, int textId) {
    const Vec2 size = host::ui::rectOf(b->gameObject()).sizeDelta();
    host::ui::Text* text = kit::label("Word", &b->gameObject(), Vec2(size.x + 10, 40),
                                      Vec2(0, -size.y * 0.5f - 24), 24);
    text->setColor(kit::kInk);
    text->setBestFit(true, 12);
    kit::localize(text, textId);
    return b;
  };
  _stageClear = kit::element("Clear", _stage, Vec2(600, 300), Vec2(0.5f), Vec2(0, 250));
  title(_stageClear, "clear_title", kTextClear);
  _numStageClear = inkedRow("StageNumber", _stageClear, Vec2(0, 30), 1.8f);
  for (int i = 0; i < 3; ++i) {
    GameObject* s = kit::element("Star" + std::to_string(i), _stageClear, Vec2(100), Vec2(0.5f),
                                 Vec2(-120.f + 120.f * i, -60));
    kit::image(s, spr("star", Vec2(100)));
    s->addComponent<StarAnimation>();
    _stars[i] = s;
  }
  _textPutts = kit::label("Putts", _stageClear, Vec2(400, 44), Vec2(0, -140), 30);
  _textPutts->setColor(kit::kInk);
  _stageFail = kit::element("Fail", _stage, Vec2(600, 300), Vec2(0.5f), Vec2(0, 250));
  title(_stageFail, "fail_title", kTextFailed);
  _numStageFail = inkedRow("StageNumber", _stageFail, Vec2(0, 30), 1.8f);

  // The reward gauge: the marker runs from x -230 to the reward icon at x 210.
  _objAnimation = kit::element("Gauge", _stage, Vec2(520, 200), Vec2(0.5f), Vec2(0, 0));
  kit::image(kit::element("Bar", _objAnimation, Vec2(440, 24), Vec2(0.5f), Vec2(-10, -80)),
             spr("gauge_bar", Vec2(440, 24)));
  GameObject* gold =
      kit::element("RewardIcon", _objAnimation, Vec2(70), Vec2(0.5f), Vec2(kGaugeEndX, 0));
  _ImageClearGold = kit::image(gold, _sprGold);
  _numClearGold = numberRow("RewardAmount", gold, Vec2(0, -45));
  GameObject* ball =
      kit::element("Ball", _objAnimation, Vec2(40), Vec2(0.5f), Vec2(kGaugeStartX, kGaugeY));
  kit::image(ball, spr("gauge_ball", Vec2(40)));
  _clearBallImage = &host::ui::rectOf(*ball);

  // Continue offer with its countdown ring.
  _stageContine = kit::element("Continue", _stage, Vec2(600, 600), Vec2(0.5f), Vec2(0, 60));
  GameObject* ring = kit::element("TimerGauge", _stageContine, Vec2(240), Vec2(0.5f), Vec2(0, 120));
  _contineTimerGauge = kit::image(ring, spr("continue_ring", Vec2(240)));
  _contineTimerGauge->setType(host::ui::Image::Type::Filled);
  _contineTimerGauge->setFillMethod(host::ui::Image::FillMethod::Radial360);
  _numContinueStage = inkedRow("StageNumber", _stageContine, Vec2(0, 270), 1.8f);
  host::ui::Text* offer = kit::label("Offer", _stageContine, Vec2(560, 50), Vec2(0, -5), 30);
  offer->setColor(kit::kInk);
  offer->setBestFit(true, 16);
  kit::localize(offer, kTextOffer);
  word(btn("ContinueButton", _stageContine, Vec2(300, 100), Vec2(0, -80), "continue",
           [this] { gameContinue(); }),
       kTextContinue);
  // The price with its coin, right of the button's play mark.
  kit::image(kit::element("PriceCoin", _stageContine, Vec2(52), Vec2(0.5f), Vec2(-25, -80)),
             _sprGold);
  _numContinueGold = numberRow("Price", _stageContine, Vec2(55, -80));
  _numContinueGold->transform().setLocalScale(Vec3(1.5f, 1.5f, 1));
  kit::caption(btn("NoThanksButton", _stageContine, Vec2(220, 70), Vec2(0, -210), "no_thanks",
                   [this] { closeContine(); }),
               Vec2(220, 70), kTextNoThanks, 26);

  _btnNext = word(
      btn("NextButton", _stage, Vec2(180, 90), Vec2(190, -350), "next", [this] { nextstage(); }),
      kTextNext);
  // Greyed but opaque while the next stage is locked.
  _btnNext->colors.disabled = Vec4(0.55f, 0.55f, 0.55f, 1);
  word(btn("RetryButton", _stage, Vec2(180, 90), Vec2(0, -350), "retry", [this] { retry(); }),
       kTextRetry);
  word(
      btn("CloseButton", _stage, Vec2(180, 90), Vec2(-190, -350), "home", [this] { closeStage(); }),
      kTextMenu);
  // The best kept play of the stage, watched in the game.
  _btnWatchBest = btn("WatchBestButton", _stage, Vec2(234, 81), Vec2(0, 40), "reward_video",
                      [this] { watchBest(); });
  kit::caption(_btnWatchBest, Vec2(234, 81), kTextWatchBest, 22);
  _btnBoard = kit::button("BoardButton", _stage, Vec2(220, 56), Vec2(0, kBoardY),
                          kit::sprite("ui/button/plain", Vec2(220, 56)), [this] { showBoard(); });
  host::ui::Text* boardWord = kit::caption(&_btnBoard->gameObject(), kTextBoard, 24);
  boardWord->setBestFit(true, 12);

  // Rewarded video, with its glow behind it, placed on the window by face (see onEnable).
  GameObject* glow =
      kit::element("RewardCoinLight", &root, Vec2(160), Vec2(0.5f), Vec2(0, kRewardStageY));
  // The glow and the button are children of the root, not of a face, because the stage and bonus
  // faces share them.
  _imgRewardCoinLight = kit::image(glow, spr("coin_light", Vec2(220)));
  _btnReward =
      btn("RewardVideoButton", &root, Vec2(260, 90), Vec2(0, kRewardStageY), "reward_video", {});
  _btnReward->onClick.addListener([this] { showRewardAd(_btnReward); });
  // Greyed but opaque while no video is ready, so the game's buttons beneath do not show through.
  _btnReward->colors.disabled = Vec4(0.55f, 0.55f, 0.55f, 1);
  // The caption sits on the button beside its icon.
  _textRewardVideo = kit::caption(_btnReward, Vec2(260, 90), 40, 28);

  // Bonus face: the marker passes five gold boxes.
  _bonus = kit::element("Bonus", &root, Vec2(620, 700));
  kit::image(_bonus, spr("window", Vec2(620, 700)), true);
  // These centres go with the thresholds in holeInwonClearAnimation(): the first four boxes are
  // taken 10 before the marker reaches their centre and the last one 30 before, at 210. Moving a
  // box means changing both tables.
  static constexpr float kBoxX[5] = {-80, 0, 80, 160, 240};
  for (int i = 0; i < 5; ++i) {
    GameObject* box = kit::element("GoldBox" + std::to_string(i + 1), _bonus, Vec2(70), Vec2(0.5f),
                                   Vec2(kBoxX[i], -50));
    kit::image(box, spr("gold_box", Vec2(70)));
    _holeinwonGoldBoxs[i] = box;
  }
  GameObject* hball = kit::element("Ball", _bonus, Vec2(40), Vec2(0.5f), Vec2(-230, -50));
  kit::image(hball, spr("gauge_ball", Vec2(40)));
  _holeinwonBall = &host::ui::rectOf(*hball);
  // The bonus face's title and the gold won, with its coin.
  title(kit::element("Head", _bonus, Vec2(600, 300), Vec2(0.5f), Vec2(0, 150)), "clear_title",
        kTextBonusTitle);
  kit::image(kit::element("GoldCoin", _bonus, Vec2(60), Vec2(0.5f), Vec2(-95, 120)), _sprGold);
  _numHoleinwonGold = inkedRow("Gold", _bonus, Vec2(30, 120), 1.8f);
  word(
      btn("RetryButton", _bonus, Vec2(180, 90), Vec2(100, -250), "retry", [this] { bonusRetry(); }),
      kTextRetry);
  word(
      btn("CloseButton", _bonus, Vec2(180, 90), Vec2(-100, -250), "home", [this] { closeBonus(); }),
      kTextMenu);

  // Match face.
  _multi = kit::element("Multi", &root, Vec2(620, 700));
  kit::image(_multi, spr("window", Vec2(620, 700)), true);
  auto side = [&](const char* name, float x, host::ui::Image*& flag, host::ui::Text*& text,
                  CNumber*& putts, host::ui::Image*& badge, host::ui::Text*& badgeWord) {
    GameObject* col = kit::element(name, _multi, Vec2(280, 500), Vec2(0.5f), Vec2(x, 40));
    flag = kit::image(kit::element("Flag", col, Vec2(90, 60), Vec2(0.5f), Vec2(0, 180)), nullptr);
    text = kit::label("Name", col, Vec2(260, 40), Vec2(0, 110), 28);
    text->setColor(kit::kInk);
    putts = inkedRow("Putts", col, Vec2(0, 30), 1.8f);
    badge =
        kit::image(kit::element("Badge", col, Vec2(160, 70), Vec2(0.5f), Vec2(0, -60)), _sprWin[0]);
    badgeWord = kit::label("Word", col, Vec2(260, 34), Vec2(0, -115), 26);
    badgeWord->setColor(kit::kInk);
    badgeWord->setBestFit(true, 12);
  };
  side("Me", -150, _multiMyFlag, _textMultiMyName, _numMultiMyPuttingCount, _multiWin,
       _multiWinWord);
  side("Enemy", 150, _multiEnemyFlag, _textMultiEnemyName, _numMultiEnemyPuttingCount,
       _multiEnemyWin, _multiEnemyWinWord);
  _multiReward = kit::element("Reward", _multi, Vec2(200, 60), Vec2(0.5f), Vec2(-150, -140));
  kit::image(_multiReward, spr("multi_reward", Vec2(200, 60)));
  _btnRematch = word(btn("RematchButton", _multi, Vec2(200, 90), Vec2(110, -250), "rematch",
                         [this] { multiRetry(); }),
                     kTextRetry);
  word(
      btn("CloseButton", _multi, Vec2(200, 90), Vec2(-110, -250), "home", [this] { multiClose(); }),
      kTextMenu);

  // Scene changes that go through an ad start their sequence on this component. It does not belong
  // to the popup, which calls stopSequences() on itself in several places.
  GameObject* r = GameObject::create("SceneChange", &root.transform());
  runner_ = r->addComponent<SceneChangeRunner>();
}

SceneChangeRunner* GameOverPopup::runner() {
  // Looked up among the children when the pointer is not set, and kept after that. The result can
  // still be null, so the callers test it.
  if (!runner_) runner_ = gameObject().getComponentInChildren<SceneChangeRunner>(true);
  return runner_;
}

void GameOverPopup::playButton() {
  SoundManager::PlaySound(_soundButton, 1);
}

// Both are tested because the offer can stay switched on inside a stage face that is itself
// hidden.
bool GameOverPopup::continueShown() const {
  return kit::shown(_stage) && kit::shown(_stageContine);
}

// ---- Showing -----------------------------------------------------------------------------------

void GameOverPopup::onEnable() {
  // The shared parts come first, then one branch per face. MULTI and BONUS return early; another
  // mode falls through to the stage face, which divides again into the continue offer and the
  // cleared results. A branch switches the other two faces off as well as its own on, whatever was
  // shown before.
  GameManager* gm = GameManager::Instance();
  CGame* game = controller();
  if (_btnReward) _btnReward->setInteractable(gm->isRewardAdReady);
  kit::show(_imgRewardCoinLight, gm->isRewardAdReady);
  if (_textRewardVideo) _textRewardVideo->setText(XmlLocalization::GetValue(40));
  const Vec2 rewardAt(0, gm->gameMode == Mode::BONUS ? kRewardBonusY : kRewardStageY);
  if (_btnReward) host::ui::rectOf(_btnReward->gameObject()).setAnchoredPosition(rewardAt);
  if (_imgRewardCoinLight)
    host::ui::rectOf(_imgRewardCoinLight->gameObject()).setAnchoredPosition(rewardAt);

  if (gm->gameMode == Mode::MULTI) {
    kit::show(_btnReward, false);
    kit::show(_stage, false);
    kit::show(_bonus, false);
    kit::show(_multi, true);
    SoundManager::PlaySound(_clipShowGameOver, 1);
    // Set here for the first frame; update() repeats it, as the connection can change while the
    // popup is open.
    if (_btnRematch) _btnRematch->setInteractable(gm->isMultiConnected);
    if (_multiMyFlag) _multiMyFlag->setSprite(gm->getContrySprite(gm->myNational()));
    if (_multiEnemyFlag) {
      const int i = gm->enemyFlagIndex;
      const bool known = i >= 0 && i < static_cast<int>(gm->_sprFlags.size());
      // Outside the list (a computer opponent): the neutral flag rather than a blank white box.
      _multiEnemyFlag->setSprite(known ? gm->_sprFlags[i] : gm->getContrySprite("none"));
    }
    // Without names (not signed in, a computer opponent started directly): "You" and "Rival".
    if (_textMultiMyName)
      _textMultiMyName->setText(gm->myName.empty() ? XmlLocalization::GetValue(kTextYou)
                                                   : gm->myName);
    if (_textMultiEnemyName)
      _textMultiEnemyName->setText(gm->enemyName.empty() ? XmlLocalization::GetValue(kTextRival)
                                                         : gm->enemyName);
    setNumber(_numMultiMyPuttingCount, game ? game->_multiPuttingCount : 0);
    setNumber(_numMultiEnemyPuttingCount, game ? game->_multiEnemyPuttingCount : 0);
    // The two results are read separately, and only a value of 1 counts as won. Without a
    // controller both sides show the lost badge.
    const bool iWon = game && game->_multiWiner == 1;
    if (_multiWin) _multiWin->setSprite(_sprWin[iWon ? 0 : 1]);
    if (_multiWinWord)
      _multiWinWord->setText(XmlLocalization::GetValue(iWon ? kTextWon : kTextLost));
    kit::show(_multiReward, iWon);
    const bool enemyWon = game && game->_multiEnemyWiner == 1;
    if (_multiEnemyWin) _multiEnemyWin->setSprite(_sprWin[enemyWon ? 0 : 1]);
    if (_multiEnemyWinWord)
      _multiEnemyWinWord->setText(XmlLocalization::GetValue(enemyWon ? kTextWon : kTextLost));
    return;
  }
  if (gm->gameMode == Mode::BONUS) {
    kit::show(_btnReward, true);
    kit::show(_bonus, true);
    kit::show(_stage, false);
    kit::show(_multi, false);
    startSequence(holeInwonClearAnimation(game ? game->_holeinwonScore : 0));
    SoundManager::PlaySound(_clipShowGameOver, 1);
    setNumber(_numHoleinwonGold, 0);
    return;
  }
  kit::show(_stage, true);
  kit::show(_bonus, false);
  kit::show(_multi, false);
  if (_btnNext) _btnNext->setInteractable(nextStageOpen());
  // A missing controller is treated like a stage that was not cleared. The fail view stays hidden
  // for now; showContineTime() or closeContine() opens it later.
  if (!game || !game->isStageClear()) {
    kit::show(_btnReward, false);
    kit::show(_btnWatchBest, false);
    kit::show(_btnBoard, false);
    setNumber(_numContinueGold, _priceContinue);
    kit::show(_objAnimation, false);
    kit::show(_stageClear, false);
    kit::show(_stageFail, false);
    kit::show(_stageContine, true);
    setNumber(_numContinueStage, gm->stage);
    startSequence(showContineTime());
    return;
  }
  kit::show(_btnReward, true);
  // Shown once the play is kept (at the end of the frame the results open in).
  kit::show(_btnWatchBest, false);
  kit::show(_btnBoard, true);
  // Makes update() look once more for a kept play to offer.
  _watchChecked = false;
  SoundManager::PlaySound(_clipShowGameOver, 1);
  // stageClearTakeGold() leaves the icon, its amount and the marker faded towards alpha 0, so they
  // are made opaque again before the next run.
  if (_ImageClearGold) {
    host::ui::rectOf(_ImageClearGold->gameObject()).setAnchoredPosition(Vec2(kGaugeEndX, 0));
    _ImageClearGold->setColor(Vec4(1));
  }
  if (_numClearGold) _numClearGold->setColor(Vec4(1), false);
  if (_clearBallImage)
    if (auto* img = _clearBallImage->gameObject().getComponent<host::ui::Image>())
      img->setColor(Vec4(1));
  kit::show(_stageClear, true);
  setNumber(_numStageClear, gm->stage);
  if (_textPutts)
    _textPutts->setText(XmlLocalization::GetValue(kTextPuttsLabel) + ": " +
                        std::to_string(game->_puttingCount));
  kit::show(_stageFail, false);
  kit::show(_stageContine, false);
  // stageClearAnimation(), started through showStageAnimation(), stops the popup's sequences when
  // the marker reaches the end of the gauge. The stars are done by then: they take 0.6 s, while
  // the marker needs about 2 s for the 440 units.
  startSequence(stageRewardCoinLight());
  showStageAnimation();
  startSequence(starAnimation());
}

void GameOverPopup::update() {
  GameManager* gm = GameManager::Instance();
  if (gm->gameMode == Mode::MULTI && _btnRematch)
    _btnRematch->setInteractable(gm->isMultiConnected);
  if (gm->gameMode == Mode::STAGE && _btnNext) _btnNext->setInteractable(nextStageOpen());
  // The search for a kept play waits until the recorder has finished and then happens once,
  // guarded by _watchChecked, instead of in every frame.
  if (!_watchChecked && gm->gameMode == Mode::STAGE &&
      engine().module<ReplayRecorder>().finished()) {
    _watchChecked = true;
    const CGame* game = controller();
    kit::show(_btnWatchBest, game && game->isStageClear() && !engine().config().dataDir.empty() &&
                                 bestReplay(engine().config().dataDir, gm->stage).has_value());
  }
  // The glow follows the button, so it goes out at the next update after showRewardAd() has
  // disabled the button.
  kit::show(_imgRewardCoinLight, interactable(_btnReward));
}

void GameOverPopup::showStageAnimation() {
  GameManager* gm = GameManager::Instance();
  XmlScore* table = XmlScore::Instance();
  // One number stands for two kinds of reward: the two item constants pick an icon without an
  // amount, and other values are taken as gold and printed. A gold amount equal to one of these
  // constants would therefore appear as the item. Without a table the value is 0.
  const int v = table ? table->reward(gm->rewardCount) : 0;
  if (v == Def::ITEM_BALL_SIZE_DOWN) {
    if (_ImageClearGold) _ImageClearGold->setSprite(_sprSize);
    kit::show(_numClearGold, false);
  } else if (v == Def::ITEM_UNDO) {
    if (_ImageClearGold) _ImageClearGold->setSprite(_sprUndo);
    kit::show(_numClearGold, false);
  } else {
    if (_ImageClearGold) _ImageClearGold->setSprite(_sprGold);
    kit::show(_numClearGold, true);
    setNumber(_numClearGold, v);
  }
  startSequence(stageClearAnimation(gm->rewardGauge));
}

void GameOverPopup::showFailureView() {
  // Reached from the end of the countdown and from closeContine(), which both stop the running
  // sequences first; the gauge started below would otherwise be stopped with them.
  GameManager* gm = GameManager::Instance();
  PlayerInfo* p = PlayerInfo::Instance();
  kit::show(_stageClear, false);
  kit::show(_stageContine, false);
  kit::show(_stageFail, true);
  setNumber(_numStageFail, gm->stage);
  // The cleared path uses the reward values already in GameManager. Here they are first copied
  // from PlayerInfo, because showStageAnimation() reads them from GameManager.
  gm->rewardCount = p->stageRewardCount();
  gm->rewardGauge = p->stageRewardGauge();
  showStageAnimation();
}

// ---- Timed sequences ---------------------------------------------------------------------------

host::Sequence GameOverPopup::showContineTime() {
  // Runs the ring from full to empty over kContinueSeconds of frame time; at half of that the fill
  // is 0.5. The fill is set before the test, so the last frame still empties the ring before the
  // loop ends.
  float t = 0;
  for (;;) {
    t += host::Time::deltaTime();
    if (_contineTimerGauge) _contineTimerGauge->setFillAmount(1 - t / kContinueSeconds);
    if (t >= kContinueSeconds) break;
    co_await host::nextFrame();
  }
  SoundManager::PlaySound(_clipShowGameOver, 1);
  // The code after this still runs, although the call is made from inside one of the sequences it
  // stops.
  stopSequences();
  kit::show(_btnReward, true);
  showFailureView();
}

host::Sequence GameOverPopup::starAnimation() {
  CGame* game = controller();
  // `n` is the number of stars after the first. A score of 3 gives 2 and so three stars, and 1
  // gives 0. A score of 0 is raised from -1 to 0, so the first star is shown whatever the score.
  const int n = std::max((game ? game->_clearStarScore : 0) - 1, 0);
  // Hidden first, as an earlier run leaves them visible; they then appear at 0, 0.3 and 0.6 s.
  for (GameObject* s : _stars) kit::show(s, false);
  auto pop = [this](int i) {
    kit::show(_stars[i], true);
    if (_stars[i])
      if (auto* a = _stars[i]->getComponent<StarAnimation>()) a->Play("star");
  };
  pop(0);
  co_await host::seconds(0.3);
  if (n >= 1) pop(1);
  co_await host::seconds(0.3);
  if (n >= 2) pop(2);
}

host::Sequence GameOverPopup::stageClearAnimation(int g) {
  kit::show(_objAnimation, true);
  if (!_clearBallImage) co_return;
  _clearBallImage->setAnchoredPosition(Vec2(kGaugeStartX, kGaugeY));
  const float goal = gaugeGoalX(g);
  clearTouches();
  float sinceSound = 0;
  for (;;) {
    const float dt = host::Time::deltaTime();
    // Moves a share of the remaining way, so the marker slows down as it nears the goal. With dt
    // 0.05 the share is 0.2: from -230 to a goal of 210 the first step covers 88 units and the
    // next 70.4.
    const Vec2 m = lerp2(_clearBallImage->anchoredPosition(), Vec2(goal, kGaugeY), 4 * dt);
    _clearBallImage->setAnchoredPosition(m);
    sinceSound += dt;
    // Sounds at intervals of a little over 0.05 s and falls silent within 1 unit of the goal,
    // where the marker hardly moves.
    if (goal - m.x > 1 && sinceSound > 0.05f) {
      SoundManager::PlaySound(_clipBallSound, 1);
      sinceSound = 0;
    }
    // Compares with the end of the gauge, not with the goal. A marker whose goal lies well short
    // of the end does not pass this test, so the sequence keeps running until it is stopped from
    // elsewhere, and the reward is not taken.
    if (std::fabs(m.x - kGaugeEndX) < 0.1f) {
      // Stop first, then start: in the other order the new sequence would be stopped too. The
      // marker is set exactly on the end, since the test lets it be up to 0.1 off.
      stopSequences();
      _clearBallImage->setAnchoredPosition(Vec2(kGaugeEndX, kGaugeY));
      if (g >= 100) startSequence(stageClearTakeGold());
      co_return;
    }
    co_await host::nextFrame();
  }
}

host::Sequence GameOverPopup::stageClearTakeGold() {
  SoundManager::PlaySound(_clipGold, 1);
  host::ui::Image* ball =
      _clearBallImage ? _clearBallImage->gameObject().getComponent<host::ui::Image>() : nullptr;
  // Has no exit of its own and runs until the sequences are stopped. The colour is read back from
  // the icon, so the fade slows down: with dt 0.1 the alpha goes 1, 0.7, 0.49. The amount and the
  // marker take the same colour, to fade in step with it.
  for (;;) {
    const float dt = host::Time::deltaTime();
    if (_ImageClearGold) {
      const Vec4 c = lerp4(_ImageClearGold->color(), Vec4(1, 1, 1, 0), 3 * dt);
      _ImageClearGold->setColor(c);
      if (_numClearGold) _numClearGold->setColor(c, false);
      if (ball) ball->setColor(c);
      host::ui::RectTransform& icon = host::ui::rectOf(_ImageClearGold->gameObject());
      const Vec2 p = icon.anchoredPosition();
      icon.setAnchoredPosition(Vec2(p.x, lerpf(p.y, 0, 2 * dt)));
    }
    if (_clearBallImage) {
      const Vec2 p = _clearBallImage->anchoredPosition();
      _clearBallImage->setAnchoredPosition(Vec2(p.x, lerpf(p.y, -120, 5 * dt)));
    }
    co_await host::nextFrame();
  }
}

host::Sequence GameOverPopup::stageRewardCoinLight() {
  for (;;) {
    if (_imgRewardCoinLight) {
      host::Transform& t = _imgRewardCoinLight->transform();
      // 30 degrees a second, a full turn in 12 s, whatever the frame rate.
      t.setLocalEulerAngles(t.localEulerAngles() + Vec3(0, 0, 30 * host::Time::deltaTime()));
    }
    co_await host::nextFrame();
  }
}

host::Sequence GameOverPopup::holeInwonClearAnimation(int s) {
  if (!_holeinwonBall) co_return;
  kit::show(&_holeinwonBall->gameObject(), true);
  _holeinwonBall->setAnchoredPosition(Vec2(-230, -50));
  setNumber(_numHoleinwonGold, 0);
  const Vec2 goal(bonusGoalX(s), -50);
  float sinceSound = 0;
  // Box thresholds (marker x beyond), from the last box down, with the gold shown.
  static constexpr struct {
    float x;
    int gold;
  } kBoxes[5] = {{-90, 1}, {-10, 3}, {70, 7}, {150, 12}, {210, 20}};
  for (;;) {
    const float dt = host::Time::deltaTime();
    // The same slowing approach as in stageClearAnimation(), at a rate of 1.5 instead of 4, so it
    // takes longer.
    const Vec2 m = lerp2(_holeinwonBall->anchoredPosition(), goal, 1.5f * dt);
    _holeinwonBall->setAnchoredPosition(m);
    const float d = glm::length(goal - m);
    sinceSound += dt;
    bool last = false;
    // On arrival the boxes below are still handled in this step, so the gold shown matches the
    // final position.
    if (d < 0.1f) {
      if (sinceSound > 0.05f) {
        SoundManager::PlaySound(_clipBallSound, 1);
        sinceSound = 0;
      }
      stopSequences();
      last = true;  // this step still finishes
    }
    // Searching from the last box down finds the furthest one passed, and `break` ends there. At x
    // 80 the thresholds 210 and 150 fail and 70 passes: the third box goes and 7 is shown. The
    // amounts are totals, not to be added up over the boxes passed.
    for (int i = 4; i >= 0; --i) {
      if (m.x <= kBoxes[i].x) continue;
      GameObject* box = _holeinwonGoldBoxs[i];
      // Hiding the box also limits its sound to one time, while the number is set again in every
      // frame.
      if (kit::shown(box)) {
        SoundManager::PlaySound(_clipGold, 1);
        box->setActive(false);
      }
      setNumber(_numHoleinwonGold, kBoxes[i].gold);
      // Only for the last box, and only when the goal is less than 5 away; a marker that stops
      // earlier stays visible.
      if (i == 4 && d < 5 && kit::shown(&_holeinwonBall->gameObject())) {
        SoundManager::PlaySound(_clipGold, 1);
        _holeinwonBall->gameObject().setActive(false);  // the ball drops in
      }
      break;
    }
    if (last) co_return;
    co_await host::nextFrame();
  }
}

// ---- Buttons -----------------------------------------------------------------------------------

void GameOverPopup::gotoNextWithAdmob() {
  if (SceneChangeRunner* r = runner()) r->startSequence(kit::adThenChangeScene(Def::SCENE_GAME));
}

void GameOverPopup::gotoMainWithAdmob() {
  if (SceneChangeRunner* r = runner()) r->startSequence(kit::adThenChangeScene(Def::SCENE_MAIN));
}

bool GameOverPopup::nextStageOpen() const {
  CGame* game = controller();
  // Clearing the stage now is enough, without a look at the saved level. Otherwise the level must
  // reach the next stage: on stage 7 it has to be 8 or more.
  if (game && game->isStageClear()) return true;
  return GameManager::Instance()->stage + 1 <= PlayerInfo::Instance()->clearLevel();
}

void GameOverPopup::nextstage() {
  playButton();
  // _isExitGame lets a single press through; a second one during an ad or scene change would
  // advance the stage again.
  if (_isExitGame || !nextStageOpen()) return;
  _isExitGame = true;
  GameManager* gm = GameManager::Instance();
  CGame* game = controller();
  auto next = [&] {
    if (game)
      game->nextStage();
    else {
      gm->stage += 1;
      changeScene(gm->stage <= Def::MAX_STAGE ? Def::SCENE_GAME : Def::SCENE_MAIN);
    }
  };
  const int s = gm->stage;
  // Stages below 15 go straight on, 15 goes through an ad in any case, and 16 to 29 do so when the
  // counter reaches 2. From 30 on it is used until MAX_STAGE is passed. With a counter of 0,
  // leaving stage 15 makes it 1, leaving 16 takes the ad and sets it to 0, and leaving 17 goes
  // straight on.
  if (s < 15) {
    next();
  } else if (s == 15) {
    gm->stage = 16;
    gm->_adCounting += 1;
    if (gm->_adCounting >= 2) gm->_adCounting = 0;
    gotoNextWithAdmob();
  } else if (s < 30) {
    gm->_adCounting += 1;
    if (gm->_adCounting < 2) {
      next();
    } else {
      gm->_adCounting = 0;
      // gotoNextWithAdmob() only changes the scene, so the stage is advanced here; next() leaves
      // that to the controller when there is one.
      gm->stage = s + 1;
      gotoNextWithAdmob();
    }
  } else {
    gm->stage = s + 1;
    if (gm->stage > Def::MAX_STAGE) {
      changeScene(Def::SCENE_MAIN);
    } else {
      gm->_adCounting += 1;
      gotoNextWithAdmob();
    }
  }
}

void GameOverPopup::retry() {
  playButton();
  // Does not touch the stage number. The controller restarts the play if there is one; without it
  // the game scene is loaded.
  if (PlayerInfo::Instance()->isReview()) {
    gotoNextWithAdmob();
  } else if (CGame* g = controller()) {
    g->retry();
  } else {
    changeScene(Def::SCENE_GAME);
  }
}

void GameOverPopup::watchBest() {
  playButton();
  if (_isExitGame || engine().config().dataDir.empty()) return;
  // Looked up again on the press, since update() keeps only the button's visibility. _isExitGame
  // is set after the result is known, so a search without a result leaves the other buttons
  // working.
  const auto best = bestReplay(engine().config().dataDir, GameManager::Instance()->stage);
  if (!best) return;
  _isExitGame = true;
  UIManager::Instance()->clear();
  watchReplay(engine(), *best);
}

void GameOverPopup::showBoard() {
  if (_isExitGame) return;
  UIManager::Instance()->showPopup(StageBoardPopup::kName, 0, false);
}

void GameOverPopup::gameContinue() {
  playButton();
  PlayerInfo* p = PlayerInfo::Instance();
  // Gold equal to the price is enough. With less, nothing is charged and the gold shop is opened
  // instead.
  if (p->gold() < _priceContinue) {
    GameManager::Instance()->_shopType = Def::SHOP_GOLD;
    UIManager::Instance()->showPopup(Def::POPUP_SHOP, 0, true);
    return;
  }
  // The current price is paid first and raised afterwards, so the increase counts for the next
  // offer. Once the price has reached MAX_CONTINUE_GOLD it stays as it is.
  p->gold(p->gold() - _priceContinue);
  if (_priceContinue < Def::MAX_CONTINUE_GOLD) _priceContinue += Def::CONTINUE_ADD_GOLD;
  replayContinue();
}

void GameOverPopup::replayContinue() {
  // Charges nothing itself; gameContinue() has paid before calling it. The countdown is stopped
  // first, or it could still end in the fail view after play has gone on.
  stopSequences();
  if (CGame* g = controller()) g->gameContinue();
  close();
}

void GameOverPopup::closeContine() {
  clearTouches();
  Adapter::Instance()->send(MESSAGE::HIDE_ADMOB_BANNER);
  kit::show(_btnReward, true);
  // The same way out as when the countdown ends: stop the sequences, then open the fail view,
  // which starts the gauge. A countdown left running would open that view a second time.
  stopSequences();
  SoundManager::PlaySound(_clipShowGameOver, 1);
  showFailureView();
}

void GameOverPopup::closeStage() {
  Adapter::Instance()->send(MESSAGE::HIDE_ADMOB_MIDDLE);
  clearTouches();
  playButton();
  // Stage 15 still opens the main scene directly; from 16 on gotoMain() goes through an ad.
  if (GameManager::Instance()->stage < 16)
    changeScene(Def::SCENE_MAIN);
  else
    gotoMain();
}

void GameOverPopup::closeBonus() {
  clearTouches();
  Adapter::Instance()->send(MESSAGE::HIDE_ADMOB_MIDDLE);
  playButton();
  PlayerInfo* p = PlayerInfo::Instance();
  // A count of 5 still changes the scene directly, while 6 goes through an ad. bonusRetry() uses
  // the same limit.
  if (p->isReview() || p->bonusPlayCount() > 5)
    gotoMain();
  else
    changeScene(Def::SCENE_MAIN);
}

void GameOverPopup::bonusRetry() {
  playButton();
  GameManager::Instance()->gameMode = Mode::BONUS;
  PlayerInfo* p = PlayerInfo::Instance();
  if (p->isReview() || p->bonusPlayCount() > 5)
    gotoNextWithAdmob();
  else
    changeScene(Def::SCENE_GAME);
}

void GameOverPopup::multiRetry() {
  playButton();
  // The wish is recorded before it is sent. A sendRematch callback, when set, replaces the
  // controller's own method. The popup is not closed here and the scene does not change.
  GameManager::Instance()->iWantRematch = true;
  if (sendRematch)
    sendRematch();
  else if (CGame* g = CGame::Instance())
    g->sendRematch();
}

void GameOverPopup::multiClose() {
  // Leaving the room is announced first, and the scene change comes last, after the progress has
  // been saved.
  if (CGame* g = controller()) g->sendLeftRoom();
  clearTouches();
  playButton();
  GameManager* gm = GameManager::Instance();
  gm->checkUnlockAchievement();
  PlayerInfo* p = PlayerInfo::Instance();
  p->SaveProgress();
  if (p->isReview() || p->multiPlayCount() > 10) {
    gotoMain();
  } else {
    clearTouches();
    changeScene(Def::SCENE_MAIN);
  }
}

void GameOverPopup::gotoMain() {
  playButton();
  gotoMainWithAdmob();
}

void GameOverPopup::buttonRewardVideo() {
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_REWARD);
}

void GameOverPopup::showRewardAd(host::ui::Button* button) {
  // The flag and the button are switched off before the request goes out, so a second press cannot
  // send another. Nothing in this method turns them on again; onEnable() sets the button from the
  // flag.
  GameManager::Instance()->isRewardAdReady = false;
  if (button) button->setInteractable(false);
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_REWARD);
}

bool GameOverPopup::backkey() {
  // On the offer the back key declines it, like the No thanks button; otherwise it leaves for the
  // main scene.
  if (continueShown())
    closeContine();
  else
    gotoMain();
  return true;
}

nlohmann::ordered_json GameOverPopup::dumpJson() const {
  nlohmann::ordered_json j;
  // The faces are tested in a fixed order, and `stage` is also the answer when none is visible.
  // `gaugeX` and `bonusGold` are left out when their parts are not set, so a reader has to allow
  // for missing keys.
  j["shown"] = gameObject().activeInHierarchy();
  j["face"] = kit::shown(_multi) ? "multi" : kit::shown(_bonus) ? "bonus" : "stage";
  j["view"] = continueShown()           ? "continue"
              : kit::shown(_stageFail)  ? "fail"
              : kit::shown(_stageClear) ? "clear"
                                        : "";
  j["_priceContinue"] = _priceContinue;
  int stars = 0;
  for (GameObject* s : _stars) stars += kit::shown(s) ? 1 : 0;
  j["stars"] = stars;
  if (_clearBallImage) j["gaugeX"] = _clearBallImage->anchoredPosition().x;
  if (_numHoleinwonGold) j["bonusGold"] = _numHoleinwonGold->_prevNum;
  j["_isExitGame"] = _isExitGame;
  j["nextStageOpen"] = interactable(_btnNext);
  return j;
}

// ---- Registration ------------------------------------------------------------------------------

void registerPopups(host::Engine& engine) {
  host::Resources& res = engine.resources();
  // The digit template may be registered already and is then left alone.
  if (!res.hasTemplate(CNumber::kDigitTemplate)) CNumber::registerDigitTemplate(res);
  registerPausePopup(res);
  registerSettingPopup(res);
  registerSlidePopup(res);
  registerSmallPopups(res);
  kit::registerBuilt<GameOverPopup>(res, Def::POPUP_GAMEOVER);
  registerStageBoardPopup(engine);
  engine.automation().addDumpSection("results", [] {
    // Looked up on every dump, since the popup may not exist at that time. InstanceIfExists() can
    // return null, and a missing manager or popup gives an empty object.
    UIManager* m = UIManager::InstanceIfExists();
    auto* pop = m ? dynamic_cast<GameOverPopup*>(m->find(Def::POPUP_GAMEOVER)) : nullptr;
    return pop ? pop->dumpJson() : host::Automation::Json::object();
  });
}

}  // namespace skyputt
