/*
 * Builds and runs the home screen, whose long path of stage buttons is shown by a small pool of
 * recycled rows. ScrollController holds the first row's index and a pixel-like offset; when the
 * offset leaves the current row it changes the index and has each pooled row renumber its buttons,
 * which then choose their look from the player's progress. Pressing an open stage writes the mode
 * and stage into GameManager before the scene changes. The menu handlers follow the same pattern
 * of setting shared state first, then opening a popup, loading a scene or messaging the adapter.
 */
#include "ui/ui_stage_select.h"

#include <algorithm>
#include <cmath>

#include "bridge/adapter.h"
#include "core/def.h"
#include "core/etc.h"
#include "core/game_manager.h"
#include "host/engine.h"
#include "host/input.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "profile/player_info.h"
#include "ui/cnumber.h"
#include "ui/input_manager.h"
#include "ui/kit.h"
#include "ui/main_scene.h"
#include "ui/small_popups.h"
#include "ui/sound_manager.h"
#include "ui/ui_manager.h"

namespace skyputt {

namespace {

using host::Vec2;

constexpr const char* kButtonSound = "button";

// Path layout: rows of three buttons, a pool of eight row objects 180 units apart: enough that
// the pool stays at least a row taller than the path's window on tall screens.
constexpr int kRowButtons = 3;
constexpr int kRowObjects = 8;
constexpr float kRowHeight = 180;
constexpr float kPathWidth = 720;
// The path's window fills the height between the top bar and the mode buttons.
constexpr float kViewportTop = 250, kViewportBottom = 260;
// Offsets from the row's centre for an unmirrored row; setIndex negates x for a mirrored one.
const Vec2 kButtonPositions[kRowButtons] = {{-220, -10}, {0, 20}, {220, -10}};
// Captions of the title and the mode buttons (rows of the text table).
constexpr int kTextTitle = 100, kTextHole = 101, kTextMulti = 102, kTextAi = 103, kTextShop = 104;

}  // namespace

// ---- ButtonManager -------------------------------------------------------------------------

bool ButtonManager::isLocked() const {
  // The stage equal to clearLevel is still playable, so with a clearLevel of 5 the first locked
  // stage is 6. Without a profile every stage counts as locked.
  PlayerInfo* p = PlayerInfo::Instance();
  return !p || p->clearLevel() < _number;
}

// Gives a pooled button a new stage, so each visible property is set again on both paths and
// nothing stays from the stage it showed before. With a clearLevel of 5, stage 6 gets the lock
// sprite, stage 5 gets _spriteOpen[0], and stage 4 is chosen by its grade.
void ButtonManager::setButton(int number, int maxStage) {
  _number = number;
  if (_numberImage) _numberImage->setNumber(number, Def::SORT_CENTER);
  PlayerInfo* p = PlayerInfo::Instance();
  const int clearLevel = p ? p->clearLevel() : 1;
  std::string sprite;
  if (clearLevel < number) {
    sprite = _spriteLock;
    if (_stageNumber) _stageNumber->setEnabled(false);
    if (_numberImage) _numberImage->gameObject().setActive(false);
  } else {
    if (number == clearLevel) {
      sprite = _spriteOpen[0];
    } else {
      // Grades are indexed from 0, so stage 4 reads entry 3. Grades 0 to 2 pick the sprite of the
      // same index; any other value, negative ones included, picks sprite 3 and keeps the array
      // access in range.
      const int g = p ? p->clearGrade(number - 1) : 0;
      sprite = _spriteOpen[(g >= 0 && g <= 2) ? g : 3];
    }
    if (_numberImage) _numberImage->gameObject().setActive(true);
    if (_stageNumber) _stageNumber->setEnabled(true);
  }
  if (_stageNumber) _stageNumber->setText(std::to_string(number));
  // Numbers past the last stage are hidden, which lets the final row be partly filled: with 100
  // stages and three per row, row 33 shows only stage 100.
  gameObject().setActive(number >= 1 && number <= maxStage);
  if (_buttonImage) {
    _buttonImage->setSpriteByName(sprite);
    // The size is taken from the sprite, so this has to follow the sprite change.
    _buttonImage->setNativeSize();
  }
}

void ButtonManager::startGame() {
  GameManager* gm = GameManager::Instance();
  // goStage is raised below and blocks further presses while it stays set, so a double tap starts
  // one stage only.
  if (!gm || isLocked() || gm->goStage) return;
  SoundManager::PlaySound(_soundButton, 1);
  // Cleared here because setAi leaves it true, and a stage must not start with the computer
  // opponent still chosen.
  gm->isComputer = false;
  gm->gameMode = GameManager::GameModeType::STAGE;
  gm->stage = _number;
  gm->goStage = true;
  UIManager::Instance()->changeScene(Def::SCENE_GAME);
}

// ---- ButtonIndexManager --------------------------------------------------------------------

void ButtonIndexManager::setIndex(int index, int maxStage) {
  // Odd rows are mirrored when _isRequireReverse is set, which makes the path wind from side to
  // side.
  const bool mirrored = _isRequireReverse && (index % 2 != 0);
  _index = index;
  if (_guideLine) {
    Vec2 p = _guideLine->anchoredPosition();
    // The sign is set from the absolute value rather than flipped, since the same row object is
    // reused for odd and even indexes and would otherwise depend on its previous use.
    p.x = mirrored ? std::fabs(p.x) : -std::fabs(p.x);
    _guideLine->setAnchoredPosition(p);
    // Row 0 has no earlier row to be joined to.
    _guideLine->gameObject().setActive(index != 0);
  }
  const int count = static_cast<int>(_buttons.size());
  for (int k = 0; k < count; ++k) {
    ButtonManager* b = _buttons[k];
    if (!b) continue;
    // Rows count from 0 and stages from 1: row 2 with three buttons holds stages 7, 8 and 9.
    b->setButton(index * count + k + 1, maxStage);
    if (k < static_cast<int>(_buttonPositions.size())) {
      Vec2 pos = _buttonPositions[k];
      if (mirrored) pos.x = -pos.x;
      host::ui::rectOf(b->gameObject()).setAnchoredPosition(pos);
    }
  }
}

// ---- ScrollController ----------------------------------------------------------------------

void ScrollController::ensureSetUp() {
  // Fills in only what is still unset, so values assigned by build are kept and repeated calls
  // cost little.
  if (!_rectTransform) _rectTransform = &host::ui::rectOf(gameObject());
  if (_height <= 0 && !_indexManager.empty() && _indexManager.front())
    _height = host::ui::rectOf(_indexManager.front()->gameObject()).size().y;
}

float ScrollController::contentHeight() const {
  return _rectTransform ? _rectTransform->size().y : 0;
}

float ScrollController::viewportHeight() const {
  return _viewPort ? _viewPort->size().y : 0;
}

float ScrollController::offset() const {
  return _rectTransform ? _rectTransform->anchoredPosition().y : 0;
}

void ScrollController::setOffset(float y) {
  if (_rectTransform) _rectTransform->setAnchoredPosition(Vec2(0, y));
}

void ScrollController::init() {
  // The row objects never move within the content; only their numbers change. Pool entry i shows
  // path row _index + i.
  for (size_t i = 0; i < _indexManager.size(); ++i)
    if (_indexManager[i]) _indexManager[i]->setIndex(_index + static_cast<int>(i), _maxStage);
  // Remembered so that step can tell when the rows no longer match _index.
  _applyIndex = _index;
}

// Opens the path near the player's current stage. rowCount must not be zero, and the row pool must
// already be filled because its size limits the index.
void ScrollController::setScroll(int maxStage, int rowCount) {
  ensureSetUp();
  _maxStage = maxStage;
  // Adding 0.999 before truncating rounds up: 100 stages in threes give 34.33 and so 34 rows,
  // while 99 give 33.999 and so 33.
  const int rows = static_cast<int>(std::trunc(static_cast<double>(maxStage) / rowCount + 0.999));
  // The highest index at which the whole pool still shows path rows: 34 rows and a pool of 8 give
  // 26. A path shorter than the pool gives 0.
  _maxIndex = std::max(0, rows - static_cast<int>(_indexManager.size()));
  const int perRow = (!_indexManager.empty() && _indexManager.front())
                         ? static_cast<int>(_indexManager.front()->_buttons.size())
                         : rowCount;
  PlayerInfo* p = PlayerInfo::Instance();
  const int clearLevel = p ? p->clearLevel() : 1;
  // Starts one row early so that the way leading to the current stage is visible: clearLevel 20
  // gives 20 / 3 - 1 = 5, which puts stages 16 to 18 on top and 20 in the next row.
  const int startRow = std::max(0, (perRow > 0 ? clearLevel / perRow : 0) - 1);
  _isSpringBackZero = _isSpringBackMax = false;
  _deltaValue = 0;
  if (startRow > _maxIndex) {
    // The pool cannot advance past _maxIndex, so the remaining rows become an offset inside it.
    // Start row 30 with a _maxIndex of 26 asks for 4 * 180 = 720, but a window 770 high over
    // content 1440 high limits it to 670.
    float y = (startRow - _maxIndex) * _height;
    y = std::min(y, std::max(0.0f, contentHeight() - viewportHeight()));
    setOffset(_isReverse ? -y : y);
    _index = _maxIndex;
  } else {
    setOffset(0);
    _index = startRow;
  }
  init();
}

// One scrolling step. The order matters: the glide moves the offset first, a finished spring is
// then settled, whole rows are exchanged for index changes, and only what is left over is tested
// against the two ends.
void ScrollController::step() {
  ensureSetUp();
  const host::Input& input = engine().input();
  bool pressed = input.mouseButtonDown(0), released = input.mouseButtonUp(0);
  // Touches are read beside the mouse button, and a cancelled touch counts as a release so that a
  // drag cannot remain stuck.
  for (const host::Touch& t : input.touches()) {
    if (t.phase == host::TouchPhase::Began) pressed = true;
    if (t.phase == host::TouchPhase::Ended || t.phase == host::TouchPhase::Canceled)
      released = true;
  }
  const float dir = _isReverse ? -1.0f : 1.0f;
  // Everything below works on the offset seen in the normal direction.
  float y = offset() * dir;
  // A press stops the glide, and it wins when a press and a release arrive in the same step.
  if (pressed) {
    _isDrag = true;
    _deltaValue = 0;
  } else if (released) {
    _isDrag = false;
  }
  if (!_isDrag && !pressed) {
    // The last drag movement carries on as a glide that loses 2 percent per call: 10 units, then
    // 9.8, then 9.604. The loss is per call, not per second.
    y += _deltaValue;
    _deltaValue *= 0.98f;
  }

  const float endOffset = contentHeight() - viewportHeight();
  // The spring pushes the offset back over several steps. Once it reaches the edge it is placed
  // exactly there and the speed is cleared, or it would run on into the path.
  if (_isSpringBackZero && y >= 0) {
    _isSpringBackZero = false;
    _deltaValue = 0;
    y = 0;
  }
  if (_isSpringBackMax && y <= endOffset) {
    _isSpringBackMax = false;
    _deltaValue = 0;
    y = endOffset;
  }

  // Exchanges whole row heights for index changes, which looks seamless because the rows are
  // renumbered by the same amount. At index 4 an offset of -10 becomes 170 at index 3; at index 3
  // an offset of 370 becomes 10 at index 5. A zero height would make these loops endless or jump
  // to an end, hence the guard.
  if (_height > 0) {
    while (y < 0 && _index > 0) {
      y += _height;
      --_index;
    }
    while (_index < _maxIndex && y > _height) {
      y -= _height;
      ++_index;
    }
  }
  _index = std::clamp(_index, 0, std::max(0, _maxIndex));

  // With a valid row height, a negative offset is left over only at index 0, the start of the
  // path.
  if (y < 0) {
    if (_isSpring) {
      _isSpringBackZero = true;
      // The speed points back towards the edge, and the flag lets a later step recognise the
      // arrival.
      _deltaValue = _springValue;
    } else {
      y = 0;
    }
  }
  if (endOffset > 0) {
    if (y > endOffset) {
      if (_isSpring) {
        _isSpringBackMax = true;
        _deltaValue = -_springValue;
      } else {
        y = endOffset;
      }
    }
  } else if (y > 0) {
    // The content is no taller than its window, so there is nothing to scroll towards.
    y = 0;
  }

  setOffset(y * dir);
  // Renumbering touches every button in the pool, so it is done only when the index has changed.
  if (_index != _applyIndex) init();
}

void ScrollController::dragBy(float screenDy) {
  ensureSetUp();
  float scale = 1;
  if (_rectTransform)
    if (host::ui::Canvas* c = _rectTransform->rootCanvas()) scale = c->scaleFactor();
  // Screen pixels become canvas units: 30 pixels at a scale factor of 1.5 move the path by 20.
  const float dy = scale > 0 ? screenDy / scale : screenDy;
  setOffset(offset() + dy);
  // Kept in the normal direction because step adds it after undoing the reversal, whereas the
  // offset above is the raw one. Its last value becomes the glide speed on release.
  _deltaValue = _isReverse ? -dy : dy;
}

void ScrollController::onPointerDown(host::ui::PointerEventData&) {
  _isDrag = true;
  // Drops any remaining glide so that the path holds still under the finger.
  _deltaValue = 0;
}

void ScrollController::onPointerUp(host::ui::PointerEventData&) {
  _isDrag = false;
}

// The movement of the event that begins a drag arrives with the drag event that follows.
void ScrollController::onBeginDrag(host::ui::PointerEventData&) {
  _isDrag = true;
}

void ScrollController::onDrag(host::ui::PointerEventData& e) {
  dragBy(e.delta.y);
}

void ScrollController::onEndDrag(host::ui::PointerEventData&) {
  _isDrag = false;
}

// ---- UIStageSelect -------------------------------------------------------------------------

int UIStageSelect::todayKey() {
  host::Engine* e = host::Engine::currentOrNull();
  // Without an engine the key is built from a default-constructed date.
  const host::LocalDateTime now = e ? e->localNow() : host::LocalDateTime{};
  return AttendancePopup::dayKey(now.year, now.dayOfYear);
}

void UIStageSelect::playButton() const {
  SoundManager::PlaySound(kButtonSound, 1);
}

void UIStageSelect::awake() {
  UIManager::Instance()->registScreen(Def::UI_STAGESELECT, this);
}

// Brings shared state back to the home screen's needs whenever the screen is enabled. The managers
// are used without null checks, so they must exist before this runs.
void UIStageSelect::onEnable() {
  GameManager* gm = GameManager::Instance();
  PlayerInfo* p = PlayerInfo::Instance();
  Adapter* ad = Adapter::Instance();
  p->isFirstTime(false);
  gm->isGaming = false;
  ad->send(MESSAGE::ANALYTICS_SCREEN, Def::SCREEN_MAIN);
  InputManager::Instance()->clearTouchEvent();
  // Drops what an earlier race left behind before another mode is chosen.
  gm->initMulti();
  SoundManager::stopSound();
  SoundManager::SetPlay();
  SoundManager::PlayBGM(_clipBg);
  ad->send(MESSAGE::HIDE_ADMOB_BANNER);

  const std::string& lang = gm->myLanguage();
  auto apply = [&](host::ui::Image* img, const std::string& ko, const std::string& en,
                   const std::string& ja) {
    // The lambda takes Korean, English, Japanese, but kit::byLanguage takes English first; keep
    // the swap when adding a picture.
    if (img) img->setSpriteByName(kit::byLanguage(lang, en, ko, ja));
  };
  apply(_imgHole, _sprHole_ko, _sprHole_en, _sprHole_ja);
  apply(_imgMulti, _sprMulti_ko, _sprMulti_en, _sprMulti_ja);
  apply(_imgShop, _sprShop_ko, _sprShop_en, _sprShop_ja);
  apply(_imgTitle, _sprTitle_ko, _sprTitle_en, _sprTitle_ja);

  // The stored attendance day is compared with today's key, so both must come from the same dayKey
  // format.
  if (AttendancePopup::giftDue(p->attendanceDay(), todayKey())) {
    playButton();
    UIManager::Instance()->showPopup(Def::POPUP_ATTENDANCE, 0, true);
  }
  // Readiness is sampled here and not in update, so the button keeps this state until the screen
  // is enabled again or the button is pressed.
  if (_btnReward) _btnReward->setInteractable(gm->isRewardAdReady);
}

void UIStageSelect::start() {
  GameManager* gm = GameManager::Instance();
  PlayerInfo* p = PlayerInfo::Instance();
  gm->myBallSkin = p->ballSkin();
  gm->isMain = true;
  _maxStage = Def::MAX_STAGE;
  if (_textStar) _textStar->setNumber(p->getTotalStar(), Def::SORT_CENTER);
  // The pool is complete by now and _maxStage has just been set; setScroll needs both.
  if (_scroll) _scroll->setScroll(_maxStage, _rowCount);
}

void UIStageSelect::update() {
  PlayerInfo* p = PlayerInfo::Instance();
  // Both totals are read again on each update, so a purchase or reward made in a popup shows
  // without any notification.
  if (_textGold) _textGold->setNumber(p->gold(), Def::SORT_CENTER);
  if (_textStar) _textStar->setNumber(p->getTotalStar(), Def::SORT_CENTER);
}

void UIStageSelect::holeinwon() {
  playButton();
  GameManager::Instance()->gameMode = GameManager::GameModeType::BONUS;
  // The manager's screens are cleared before the scene is loaded directly, unlike startGame, which
  // leaves the change to the manager.
  UIManager::Instance()->clear();
  engine().scenes().load(Def::SCENE_GAME);
}

// Opens the race popup without asking for an opponent; askForRace does both.
void UIStageSelect::multiPlay() {
  playButton();
  GameManager::Instance()->initMulti();
  Adapter::Instance()->send(MESSAGE::HIDE_ADMOB_BANNER);
  UIManager::Instance()->showPopup(Def::POPUP_MultiPlay, 0, true);
}

void UIStageSelect::startMulti() {
  playButton();
  askForRace();
}

void UIStageSelect::askForRace() {
  GameManager* gm = GameManager::Instance();
  gm->initMulti();
  // A failure from an earlier attempt must not carry over into the popup opened next.
  gm->serverUnreachable = false;
  UIManager::Instance()->showPopup(Def::POPUP_MultiPlay, 0, true);
  // A signed-in player asks for a race at once with the race data; otherwise the sign-in message
  // goes out with the profile as its payload.
  if (gm->isSignin)
    Adapter::Instance()->send(MESSAGE::MULTIPLAY, gm->_myData());
  else
    Adapter::Instance()->send(MESSAGE::SIGNIN_MULTI, PlayerInfo::Instance()->json());
}

void UIStageSelect::setAi() {
  GameManager* gm = GameManager::Instance();
  // A computer race uses the same MULTI mode as a real one; isComputer is what tells them apart.
  gm->gameMode = GameManager::GameModeType::MULTI;
  gm->isComputer = true;
  // The computer opponent gets a name, as a matched computer opponent does, so the race panel
  // does not show a blank.
  gm->enemyName = Etc::RandomComputerName();
  // The flag is derived from the length of the name, so the name has to be chosen first.
  gm->enemyFlagIndex = gm->computerFlagIndex(static_cast<int>(gm->enemyName.size()));
  UIManager::Instance()->clear();
  engine().scenes().load(Def::SCENE_GAME);
}

void UIStageSelect::shopPop() {
  playButton();
  UIManager::Instance()->showPopup(Def::POPUP_SHOP, 0, true);
}

void UIStageSelect::shopGold() {
  playButton();
  // Set before the popup opens, so that the choice is already in place when the shop is shown.
  GameManager::Instance()->_shopType = Def::SHOP_GOLD;
  UIManager::Instance()->showPopup(Def::POPUP_SHOP, 0, true);
}

void UIStageSelect::optionPop() {
  playButton();
  UIManager::Instance()->showPopup(Def::POPUP_SETTING, 0, true);
}

void UIStageSelect::slidePop() {
  playButton();
  UIManager::Instance()->showPopup(Def::POPUP_SLIDE, 0, true);
}

void UIStageSelect::showMoregames() {
  playButton();
  Adapter::Instance()->send(MESSAGE::HIDE_ADMOB_BANNER);
  // The callback may be unset, so it is tested before being called; when it is unset or reports
  // false, the adapter is asked instead.
  if (moreViewReady && moreViewReady()) {
    UIManager::Instance()->clear();
    engine().scenes().load(Def::SCENE_MORE);
  } else {
    Adapter::Instance()->send(MESSAGE::MOREGAMES_DEV);
  }
}

void UIStageSelect::share() {
  playButton();
  Adapter::Instance()->send(MESSAGE::SHARE);
}

void UIStageSelect::showRewardAd() {
  playButton();
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_REWARD);
}

void UIStageSelect::showRewardAd(host::ui::Button* btn) {
  // The flag and the button are both turned off before the request goes out, so a second press
  // cannot ask for the same advertisement again.
  GameManager::Instance()->isRewardAdReady = false;
  if (btn) btn->setInteractable(false);
  Adapter::Instance()->send(MESSAGE::SHOW_ADMOB_REWARD);
}

void UIStageSelect::showQuit() {
  playButton();
  UIManager::Instance()->showPopup(Def::POPUP_QUIT, 0, true);
}

// The home screen has nothing beneath it to return to, so the back key asks about quitting instead
// of closing as the base class does.
bool UIStageSelect::backkey() {
  SoundManager::PlaySound(_clipNo, 1);
  showQuit();
  return true;
}

nlohmann::ordered_json UIStageSelect::dumpJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["_maxStage"] = _maxStage;
  if (_scroll) {
    j["_index"] = _scroll->_index;
    j["_maxIndex"] = _scroll->_maxIndex;
    // This is the raw offset, which is negative for a scrolled path when _isReverse is set.
    j["offset"] = _scroll->offset();
    j["viewport"] = _scroll->_viewPort ? _scroll->_viewPort->size().y : 0;
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (ButtonIndexManager* r : _scroll->_indexManager) {
      if (!r) continue;
      nlohmann::ordered_json row = nlohmann::ordered_json::array();
      for (ButtonManager* b : r->_buttons)
        if (b && b->gameObject().activeSelf())
          row.push_back({{"stage", b->_number},
                         {"sprite", b->_buttonImage && b->_buttonImage->sprite()
                                        ? b->_buttonImage->sprite()->name
                                        : ""}});
      rows.push_back(row);
    }
    j["rows"] = rows;
  }
  return j;
}

// ---- construction --------------------------------------------------------------------------

UIStageSelect* UIStageSelect::build(host::GameObject* parent) {
  using kit::button;
  using kit::element;
  using kit::picture;
  host::GameObject* root = host::ui::createElement(Def::UI_STAGESELECT, parent);
  host::ui::rectOf(*root).stretchToParent();
  // Built inactive so that the screen's own start-up sees every part in place.
  root->setActive(false);
  UIStageSelect* s = root->addComponent<UIStageSelect>();
  s->_isPopup = false;
  s->_soundButton = kButtonSound;
  s->_rowCount = kRowButtons;
  const std::string base = "ui/home/";
  // Fills the three language paths from one stem: "hole" gives "ui/home/hole_ko",
  // "ui/home/hole_en" and "ui/home/hole_ja".
  auto langSet = [&](const std::string& n, std::string& ko, std::string& en, std::string& ja) {
    ko = base + n + "_ko";
    en = base + n + "_en";
    ja = base + n + "_ja";
  };
  langSet("title", s->_sprTitle_ko, s->_sprTitle_en, s->_sprTitle_ja);
  langSet("hole", s->_sprHole_ko, s->_sprHole_en, s->_sprHole_ja);
  langSet("multi", s->_sprMulti_ko, s->_sprMulti_en, s->_sprMulti_ja);
  langSet("shop", s->_sprShop_ko, s->_sprShop_en, s->_sprShop_ja);

  host::GameObject* background = element("Background", root, Vec2(720, 1280), Vec2(0.5f), Vec2(0));
  host::ui::rectOf(*background).stretchToParent();
  picture(background, base + "background");

  // Top bar: title, gold (opens the shop's gold tab) and total stars.
  host::GameObject* title = element("Title", root, Vec2(480, 120), Vec2(0.5f, 1), Vec2(0, -100));
  s->_imgTitle = picture(title, s->_sprTitle_en);
  kit::caption(title, kTextTitle, 64);
  // The handlers here and below capture s as a raw pointer; the component sits on the root that
  // these buttons are children of.
  host::GameObject* gold = button("ButtonGold", root, Vec2(220, 70), Vec2(0, 1), Vec2(130, -200),
                                  base + "gold_box", [s] { s->shopGold(); });
  picture(element("Coin", gold, Vec2(44), Vec2(0, 0.5f), Vec2(35, 0)), base + "coin");
  s->_textGold = kit::numberRow("TextGold", gold, Vec2(0.5f), Vec2(20, 0));
  host::GameObject* star = element("StarBox", root, Vec2(220, 70), Vec2(1, 1), Vec2(-130, -200));
  picture(star, base + "star_box");
  picture(element("Star", star, Vec2(44), Vec2(0, 0.5f), Vec2(35, 0)), base + "star");
  s->_textStar = kit::numberRow("TextStar", star, Vec2(0.5f), Vec2(20, 0));

  // The path: a clipped viewport and the scrolled content with the pool of rows.
  host::GameObject* viewport =
      element("StagePath", root, Vec2(kPathWidth, 760), Vec2(0.5f), Vec2(0, 0));
  {
    host::ui::RectTransform& vr = host::ui::rectOf(*viewport);
    // Anchoring to both the bottom and top edges makes the height follow the parent: 1280 - 250 -
    // 260 = 770, or 1050 on a parent 1560 high. The 760 given above is replaced by these offsets.
    vr.setAnchors(Vec2(0.5f, 0), Vec2(0.5f, 1));
    vr.setOffsetMin(Vec2(-kPathWidth * 0.5f, kViewportBottom));
    vr.setOffsetMax(Vec2(kPathWidth * 0.5f, -kViewportTop));
  }
  host::ui::Image* vpImage = picture(viewport, base + "path_back", true);
  // The alpha is almost zero, so the picture cannot be seen over the background.
  vpImage->setColor(host::Vec4(1, 1, 1, 0.001f));
  viewport->addComponent<host::ui::RectMask2D>();
  // Hung from the top edge, so offset 0 shows the first pooled row and a positive offset moves the
  // content up. Eight rows of 180 make it 1440 high.
  host::GameObject* content =
      element("Content", viewport, Vec2(kPathWidth, kRowHeight * kRowObjects), Vec2(0.5f, 1),
              Vec2(0), Vec2(0.5f, 1));
  // The content takes presses between the buttons too, so a drag anywhere on the path scrolls.
  picture(content, base + "path_content", true)->setColor(host::Vec4(1, 1, 1, 0.001f));
  ScrollController* scroll = content->addComponent<ScrollController>();
  scroll->_viewPort = &host::ui::rectOf(*viewport);
  scroll->_rectTransform = &host::ui::rectOf(*content);
  // Given outright, so ensureSetUp does not measure a row.
  scroll->_height = kRowHeight;
  s->_scroll = scroll;
  for (int r = 0; r < kRowObjects; ++r) {
    host::GameObject* row =
        element("Row" + std::to_string(r), content, Vec2(kPathWidth, kRowHeight), Vec2(0.5f, 1),
                Vec2(0, -kRowHeight * r), Vec2(0.5f, 1));
    ButtonIndexManager* rm = row->addComponent<ButtonIndexManager>();
    // Centred on the row's top edge, 90 above its middle, and 50 high, so it bridges the gap to
    // the row above. The x of -220 fixes the distance from the centre; setIndex chooses the side.
    host::GameObject* guide = element("Guide", row, Vec2(16, kRowHeight - 130), Vec2(0.5f),
                                      Vec2(-220, kRowHeight * 0.5f));
    picture(guide, base + "path_guide");
    rm->_guideLine = &host::ui::rectOf(*guide);
    for (int k = 0; k < kRowButtons; ++k) {
      host::GameObject* bo =
          element("Stage" + std::to_string(k), row, Vec2(140), Vec2(0.5f), kButtonPositions[k]);
      ButtonManager* bm = bo->addComponent<ButtonManager>();
      bm->_buttonImage = picture(bo, base + "stage_lock", true);
      auto* b = bo->addComponent<host::ui::Button>();
      b->onClick.addListener([bm] { bm->startGame(); });
      bm->_spriteLock = base + "stage_lock";
      // Four sprites, one for each index setButton can choose.
      for (int i = 0; i < 4; ++i) bm->_spriteOpen[i] = base + "stage_open_" + std::to_string(i);
      bm->_soundButton = kButtonSound;
      // The number is drawn once, in the middle of the button.
      bm->_stageNumber = kit::panelLabel("StageNumber", bo, Vec2(120, 60), Vec2(0.5f), Vec2(0, 4),
                                         44, host::ui::TextAnchor::MiddleCenter);
      // The two lists run in parallel: setIndex pairs button k with position k, so add to both
      // together.
      rm->_buttons.push_back(bm);
      rm->_buttonPositions.push_back(kButtonPositions[k]);
    }
    // Rows are added from top to bottom, because init numbers them by their place in this list.
    scroll->_indexManager.push_back(rm);
  }

  // Mode and menu buttons.
  host::GameObject* hole = button("ButtonHole", root, Vec2(200, 150), Vec2(0.5f, 0),
                                  Vec2(-230, 180), s->_sprHole_en, [s] { s->holeinwon(); });
  // Kept so that onEnable can replace the English sprite with the one for the player's language.
  s->_imgHole = hole->getComponent<host::ui::Image>();
  auto* modes = root->addComponent<kit::CaptionRow>();  // one caption size for the row
  modes->texts.push_back(kit::caption(hole, kTextHole, 30));
  host::GameObject* multi = button("ButtonMulti", root, Vec2(200, 150), Vec2(0.5f, 0), Vec2(0, 180),
                                   s->_sprMulti_en, [s] { s->startMulti(); });
  s->_imgMulti = multi->getComponent<host::ui::Image>();
  modes->texts.push_back(kit::caption(multi, kTextMulti, 30));
  modes->texts.push_back(kit::caption(button("ButtonAi", root, Vec2(200, 150), Vec2(0.5f, 0),
                                             Vec2(230, 180), base + "ai", [s] { s->setAi(); }),
                                      kTextAi, 30));
  host::GameObject* shop = button("ButtonShop", root, Vec2(160, 90), Vec2(0.5f, 0), Vec2(-250, 50),
                                  s->_sprShop_en, [s] { s->shopPop(); });
  s->_imgShop = shop->getComponent<host::ui::Image>();
  kit::caption(shop, kTextShop, 30);
  button("ButtonOption", root, Vec2(90), Vec2(0.5f, 0), Vec2(-90, 50), base + "option",
         [s] { s->optionPop(); });
  button("ButtonSlide", root, Vec2(90), Vec2(0.5f, 0), Vec2(10, 50), base + "slide",
         [s] { s->slidePop(); });
  button("ButtonMore", root, Vec2(90), Vec2(0.5f, 0), Vec2(110, 50), base + "more",
         [s] { s->showMoregames(); });
  button("ButtonShare", root, Vec2(90), Vec2(0.5f, 0), Vec2(210, 50), base + "share",
         [s] { s->share(); });
  host::GameObject* reward = element("ButtonReward", root, Vec2(100), Vec2(1, 1), Vec2(-70, -100));
  picture(reward, base + "reward", true);
  s->_btnReward = reward->addComponent<host::ui::Button>();
  // The button is passed along so that the handler can disable it.
  s->_btnReward->onClick.addListener([s, b = s->_btnReward] { s->showRewardAd(b); });

  // Has to come after the last assignment, since the screen's callbacks use the pool, pictures and
  // number rows set above.
  root->setActive(true);
  return s;
}

}  // namespace skyputt
