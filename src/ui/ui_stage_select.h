// The home screen of the main scene: gold and total stars, the scrolling path of the 600 stage
// buttons and the buttons to the other modes and menus. The path is a fixed pool of row objects
// that are relabelled as the content scrolls, so only a few rows ever exist.
#pragma once

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/math.h"
#include "host/ui/event_system.h"
#include "ui/ui_screen.h"

namespace host::ui {
class Image;
class Text;
class RectTransform;
class Button;
}  // namespace host::ui

namespace skyputt {

class CNumber;

// One stage button of the path.
class ButtonManager : public host::Component {
 public:
  host::ui::Image* _buttonImage = nullptr;
  host::ui::Text* _stageNumber = nullptr;  // enabled only when the stage is open
  CNumber* _numberImage = nullptr;         // the stage number as digits (none: the text shows it)
  std::string _spriteLock;
  std::array<std::string, 4> _spriteOpen;  // 0 the stage to play next; 1, 2 by grade; 3 best
  std::string _soundButton;
  int _number = 0;

  // Shows stage `number`: locked, next to play, or cleared with its grade; hidden outside
  // 1..maxStage.
  void setButton(int number, int maxStage);
  // The button's click: starts the stage unless it is locked or a start is under way.
  void startGame();
  // Whether the stage is locked for the player now.
  bool isLocked() const;
};

// One row object of the path: its buttons, their positions for an unmirrored row and the
// connector to the previous row.
class ButtonIndexManager : public host::Component {
 public:
  int _index = 0;
  bool _isRequireReverse = true;  // odd rows run right to left
  std::vector<ButtonManager*> _buttons;
  std::vector<host::Vec2> _buttonPositions;
  host::ui::RectTransform* _guideLine = nullptr;

  void setIndex(int index, int maxStage);
};

// The scrolling content of the path: drags, coasting, spring-back at both ends and recycling of
// the row objects.
class ScrollController : public host::Component,
                         public host::ui::IPointerDownHandler,
                         public host::ui::IPointerUpHandler,
                         public host::ui::IBeginDragHandler,
                         public host::ui::IDragHandler,
                         public host::ui::IEndDragHandler {
 public:
  bool _isReverse = false;
  bool _isSpring = true;
  float _springValue = 50;
  host::ui::RectTransform* _viewPort = nullptr;
  host::ui::RectTransform* _rectTransform = nullptr;  // the content, found on first use
  float _deltaValue = 0;
  bool _isDrag = false;
  float _height = 0;
  int _index = 0;
  int _applyIndex = 0;
  int _maxIndex = 0;
  int _maxStage = 0;
  bool _isSpringBackZero = false;
  bool _isSpringBackMax = false;
  std::vector<ButtonIndexManager*> _indexManager;

  // Lays out the path for maxStage stages in rows of rowCount, starting near the player's
  // highest open stage.
  void setScroll(int maxStage, int rowCount);
  // Labels row object i with path row _index + i.
  void init();
  // One frame of pointer handling, coasting, spring-back and recycling.
  void step();

  // The content's offset along the scroll axis.
  float offset() const;
  void setOffset(float y);

  void update() override { step(); }
  void onDisable() override { _deltaValue = 0; }

  void onPointerDown(host::ui::PointerEventData& e) override;
  void onPointerUp(host::ui::PointerEventData& e) override;
  void onBeginDrag(host::ui::PointerEventData& e) override;
  void onDrag(host::ui::PointerEventData& e) override;
  void onEndDrag(host::ui::PointerEventData& e) override;

 private:
  void ensureSetUp();
  // Offset at the end of the path (content height minus viewport height, signed by direction).
  float contentHeight() const;
  float viewportHeight() const;
  // Moves the content by a pointer movement in screen pixels.
  void dragBy(float screenDy);
};

class UIStageSelect : public UIScreen {
 public:
  int _maxStage = 0;
  int _rowCount = 3;
  ScrollController* _scroll = nullptr;
  CNumber* _textGold = nullptr;
  CNumber* _textStar = nullptr;
  host::ui::Image* _imgTitle = nullptr;
  host::ui::Image* _imgHole = nullptr;
  host::ui::Image* _imgMulti = nullptr;
  host::ui::Image* _imgShop = nullptr;
  std::string _sprTitle_ko, _sprTitle_en, _sprTitle_ja;
  std::string _sprHole_ko, _sprHole_en, _sprHole_ja;
  std::string _sprMulti_ko, _sprMulti_en, _sprMulti_ja;
  std::string _sprShop_ko, _sprShop_en, _sprShop_ja;
  std::string _clipBg = "bgm_main";
  std::string _clipNo = "no";
  host::ui::Button* _btnReward = nullptr;

  // Whether the more-games catalogue is ready to show; none until that catalogue exists.
  static inline thread_local std::function<bool()> moreViewReady;

  // Button handlers.
  void holeinwon();
  void multiPlay();
  void startMulti();
  // Asks for an online race: opens the matching popup (it shows the connection, the search and
  // a server that cannot be reached) and signs in first when needed.
  static void askForRace();
  void setAi();
  void shopPop();
  void shopGold();
  void optionPop();
  void slidePop();
  void showMoregames();
  void share();
  void showRewardAd();
  void showRewardAd(host::ui::Button* btn);
  void showQuit();
  bool backkey() override;

  // Today's attendance key (the daily gift's day key of the local date).
  static int todayKey();

  // Builds the screen (path, buttons, counters) under `parent` and returns it; it registers
  // itself as "StageSelectUI" when created.
  static UIStageSelect* build(host::GameObject* parent);

  // The "stageSelect" section of the automation dump.
  nlohmann::ordered_json dumpJson() const;

  void awake() override;
  void onEnable() override;
  void start() override;
  void update() override;

 private:
  void playButton() const;
};

}  // namespace skyputt
