// The home screen: where the stage path starts for the player's progress, the stage button
// pictures, locked and repeated taps, scrolling (spring-back, coasting, recycling), the daily
// attendance, the reward button and the mode buttons' requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "home_fixture.h"
#include "host/ui/event_system.h"
#include "host/ui/graphic.h"
#include "host/ui/rect_transform.h"
#include "ui/cnumber.h"
#include "ui/small_popups.h"
#include "ui/xml_localization.h"

namespace {

using namespace skyputt;
using Mode = GameManager::GameModeType;

class HomeTest : public skyputt::testing::HomeFixture {
 protected:
  ScrollController* scroll(UIStageSelect* s) { return s->_scroll; }
  // How far down the path the view is: whole rows plus the content offset.
  static float pathPos(ScrollController* sc) { return sc->_index * sc->_height + sc->offset(); }
  // Content height minus the window's: the largest offset at the end of the path.
  static float endOffset(ScrollController* sc) {
    return sc->_rectTransform->size().y - sc->_viewPort->size().y;
  }
  // Stage numbers shown by the row objects, top row first.
  std::vector<int> firstStages(UIStageSelect* s) {
    std::vector<int> out;
    for (ButtonIndexManager* r : s->_scroll->_indexManager) out.push_back(r->_buttons[0]->_number);
    return out;
  }
  ButtonManager* buttonOf(UIStageSelect* s, int stage) {
    for (ButtonIndexManager* r : s->_scroll->_indexManager)
      for (ButtonManager* b : r->_buttons)
        if (b->_number == stage) return b;
    return nullptr;
  }
  std::string spriteOf(ButtonManager* b) {
    return b->_buttonImage->sprite() ? b->_buttonImage->sprite()->name : "";
  }
};

TEST_F(HomeTest, PathStartsOneRowAboveTheHighestOpenStage) {
  constexpr int kLast = -1;  // the last pool position / the last row object
  struct Case {
    int clearLevel;
    int index;         // path row of the top row object
    bool atEnd;        // content offset at its end (else 0)
    int rowOfCurrent;  // row object showing the current stage
  } cases[] = {
      {1, 0, false, 0},   // first row, nothing above it
      {3, 0, false, 0},   // 3 / 3 - 1 = 0
      {4, 0, false, 1},   // 4 / 3 - 1 = 0: the current stage in the second row
      {10, 2, false, 1},  // rows 2 (stages 7-9) then 3 (10-12)
      // Beyond the last pool position the content is offset, capped at content - viewport.
      {598, kLast, true, kLast},
      {600, kLast, true, kLast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("clearLevel " + std::to_string(c.clearLevel));
    p->clearLevel(c.clearLevel);
    UIStageSelect* s = openHome();
    ASSERT_NE(s, nullptr);
    ScrollController* sc = scroll(s);
    const int pool = static_cast<int>(sc->_indexManager.size());
    EXPECT_EQ(sc->_maxIndex, 200 - pool);
    const int index = c.index == kLast ? sc->_maxIndex : c.index;
    EXPECT_EQ(sc->_index, index);
    EXPECT_EQ(sc->_applyIndex, index);
    EXPECT_FLOAT_EQ(sc->offset(), c.atEnd ? endOffset(sc) : 0);
    const std::vector<int> first = firstStages(s);
    EXPECT_EQ(first.front(), index * 3 + 1);
    ButtonManager* current = buttonOf(s, c.clearLevel);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(
        &current->gameObject().transform().parent()->gameObject(),
        &sc->_indexManager[c.rowOfCurrent == kLast ? pool - 1 : c.rowOfCurrent]->gameObject());
  }
}

TEST_F(HomeTest, ThePoolOfRowsStaysARowTallerThanTheWindowOnTallScreens) {
  for (auto [w, h] : {std::pair{720, 1280}, {1080, 2340}, {1536, 2048}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    engine->screen().setSize(w, h);
    ScrollController* sc = scroll(openHome());
    engine->frame();
    // The window spans the canvas between the top bar and the mode buttons.
    const float canvasHeight = sc->_viewPort->rootCanvas()->canvasSize().y;
    EXPECT_NEAR(sc->_viewPort->size().y, canvasHeight - 510, 0.01);
    EXPECT_GE(endOffset(sc), sc->_height);
  }
}

TEST_F(HomeTest, ButtonPicturesFollowLockAndGrade) {
  p->clearLevel(5);
  for (auto [stage, grade] : {std::pair{1, 3}, {2, 1}, {3, 0}, {4, 2}, {5, 3}})
    p->setClearGrade(stage - 1, grade);
  UIStageSelect* s = openHome();
  struct Case {
    int stage;
    const char* sprite;
    bool open;
  } cases[] = {
      {1, "ui/home/stage_open_3", true},
      {2, "ui/home/stage_open_1", true},
      {3, "ui/home/stage_open_0", true},
      {4, "ui/home/stage_open_2", true},
      // The stage to play next shows picture 0 even when it was cleared before.
      {5, "ui/home/stage_open_0", true},
      {6, "ui/home/stage_lock", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stage " + std::to_string(c.stage));
    ButtonManager* b = buttonOf(s, c.stage);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(spriteOf(b), c.sprite);
    EXPECT_EQ(b->_stageNumber->enabled(), c.open);
    EXPECT_EQ(b->_stageNumber->text(), std::to_string(c.stage));
    // The number is drawn once: no other text or digit row on the button shows it.
    int drawn = 0;
    for (host::ui::Text* t : b->gameObject().getComponentsInChildren<host::ui::Text>(false))
      if (t->enabled() && t->gameObject().activeInHierarchy()) ++drawn;
    for (CNumber* n : b->gameObject().getComponentsInChildren<CNumber>(false))
      if (n->gameObject().activeInHierarchy() && !n->shownDigits().empty()) ++drawn;
    EXPECT_EQ(drawn, c.open ? 1 : 0);
    // The picture's natural size.
    const auto size = host::ui::rectOf(b->gameObject()).sizeDelta();
    EXPECT_EQ(size, b->_buttonImage->sprite()->size);
  }
  // A grade outside 0..2 (here 3) picks the last picture, a stored negative one too.
  p->setClearGrade(1, -1);
  buttonOf(s, 2)->setButton(2, Def::MAX_STAGE);
  EXPECT_EQ(spriteOf(buttonOf(s, 2)), "ui/home/stage_open_3");
}

TEST_F(HomeTest, LastRowHidesButtonsPastTheLastStage) {
  UIStageSelect* s = openHome();
  ButtonIndexManager* row = s->_scroll->_indexManager[0];
  row->setIndex(199, 599);  // stages 598..600 with only 599 on the path
  EXPECT_TRUE(row->_buttons[0]->gameObject().activeSelf());
  EXPECT_TRUE(row->_buttons[1]->gameObject().activeSelf());
  EXPECT_FALSE(row->_buttons[2]->gameObject().activeSelf());
  // Odd rows run right to left, with the connector on the right.
  EXPECT_GT(host::ui::rectOf(row->_buttons[0]->gameObject()).anchoredPosition().x, 0);
  EXPECT_GT(row->_guideLine->anchoredPosition().x, 0);
  row->setIndex(0, 600);
  EXPECT_LT(host::ui::rectOf(row->_buttons[0]->gameObject()).anchoredPosition().x, 0);
  EXPECT_FALSE(row->_guideLine->gameObject().activeSelf());
}

TEST_F(HomeTest, LockedTapDoesNothingAndOnlyTheFirstOfTwoTapsStarts) {
  p->clearLevel(3);
  UIStageSelect* s = openHome();
  buttonOf(s, 4)->startGame();
  EXPECT_FALSE(gm->goStage);
  EXPECT_EQ(gm->stage, 0);
  EXPECT_FALSE(engine->scenes().loadPending());

  gm->isComputer = true;
  gm->gameMode = Mode::BONUS;
  buttonOf(s, 2)->startGame();
  buttonOf(s, 3)->startGame();
  EXPECT_EQ(gm->stage, 2);
  EXPECT_EQ(gm->gameMode, Mode::STAGE);
  EXPECT_FALSE(gm->isComputer);
  EXPECT_TRUE(engine->scenes().loadPending());
  engine->runFrames(3);
  EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_GAME);
  EXPECT_EQ(gm->stage, 2);
  EXPECT_FALSE(gm->goStage);  // the game scene's start clears it
}

TEST_F(HomeTest, TappingAStageButtonStartsThatStage) {
  p->clearLevel(2);
  p->attendanceDay(UIStageSelect::todayKey());  // no attendance popup over the path
  openHome();
  engine->frame();
  ASSERT_EQ(host::ui::tapElement(*engine, "StageSelectUI/StagePath/Content/Row0/Stage1"), "");
  engine->runFrames(4);
  EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_GAME);
  EXPECT_EQ(gm->stage, 2);
  EXPECT_EQ(gm->gameMode, Mode::STAGE);
}

TEST_F(HomeTest, OverscrollAtTheStartSpringsBackAfterRelease) {
  UIStageSelect* s = openHome();
  ScrollController* sc = scroll(s);
  sc->_isDrag = true;
  sc->setOffset(-120);
  for (int i = 0; i < 3; ++i) {
    sc->step();
    EXPECT_FLOAT_EQ(sc->offset(), -120);  // held by the finger
  }
  EXPECT_TRUE(sc->_isSpringBackZero);
  sc->_isDrag = false;
  std::vector<float> seen;
  for (int i = 0; i < 4; ++i) {
    sc->step();
    seen.push_back(sc->offset());
  }
  // Back by the full spring value each frame, snapping to 0 on the frame it passes 0.
  EXPECT_EQ(seen, (std::vector<float>{-70, -20, 0, 0}));
  EXPECT_FALSE(sc->_isSpringBackZero);
  EXPECT_FLOAT_EQ(sc->_deltaValue, 0);

  // Without springing the content stops hard at the start.
  sc->_isSpring = false;
  sc->setOffset(-30);
  sc->step();
  EXPECT_FLOAT_EQ(sc->offset(), 0);
}

TEST_F(HomeTest, ScrollingRecyclesRowsAndCoasts) {
  UIStageSelect* s = openHome();
  ScrollController* sc = scroll(s);
  sc->setOffset(400);  // two rows and 40 units down the path
  sc->step();
  EXPECT_EQ(sc->_index, 2);
  EXPECT_FLOAT_EQ(sc->offset(), 40);
  EXPECT_EQ(firstStages(s).front(), 7);
  EXPECT_EQ(sc->_applyIndex, 2);

  sc->_deltaValue = 10;
  sc->step();
  EXPECT_FLOAT_EQ(sc->offset(), 50);
  EXPECT_FLOAT_EQ(sc->_deltaValue, 9.8f);
  sc->step();
  EXPECT_FLOAT_EQ(sc->offset(), 59.8f);

  // Back up past the top of row 2: row 1 comes in.
  sc->_deltaValue = 0;
  sc->setOffset(-10);
  sc->step();
  EXPECT_EQ(sc->_index, 1);
  EXPECT_FLOAT_EQ(sc->offset(), 170);
  EXPECT_EQ(firstStages(s).front(), 4);

  // Hiding the path stops the coasting.
  sc->_deltaValue = 25;
  s->_scroll->gameObject().setActive(false);
  EXPECT_FLOAT_EQ(sc->_deltaValue, 0);
}

TEST_F(HomeTest, OverscrollAtTheEndSpringsBackToTheEndOffset) {
  p->clearLevel(600);
  UIStageSelect* s = openHome();
  ScrollController* sc = scroll(s);
  ASSERT_EQ(sc->_index, sc->_maxIndex);
  const float end = endOffset(sc);
  sc->setOffset(end + 70);
  sc->step();
  EXPECT_TRUE(sc->_isSpringBackMax);
  EXPECT_EQ(sc->_index, sc->_maxIndex);
  sc->step();
  EXPECT_FLOAT_EQ(sc->offset(), end + 20);
  sc->step();
  EXPECT_FLOAT_EQ(sc->offset(), end);
  EXPECT_FALSE(sc->_isSpringBackMax);
}

TEST_F(HomeTest, ReversedPathMirrorsEverySign) {
  p->clearLevel(600);
  UIStageSelect* s = openHome();
  ScrollController* sc = scroll(s);
  sc->_isReverse = true;
  sc->setScroll(600, 3);
  EXPECT_FLOAT_EQ(sc->offset(), -endOffset(sc));
  EXPECT_EQ(sc->_index, sc->_maxIndex);

  p->clearLevel(1);
  sc->setScroll(600, 3);
  EXPECT_FLOAT_EQ(sc->offset(), 0);
  sc->setOffset(-400);
  sc->step();
  EXPECT_EQ(sc->_index, 2);
  EXPECT_FLOAT_EQ(sc->offset(), -40);
  // Over the start is a positive offset here; it springs back downwards.
  sc->setOffset(30);
  sc->_index = 0;
  sc->step();
  EXPECT_TRUE(sc->_isSpringBackZero);
  sc->step();
  EXPECT_FLOAT_EQ(sc->offset(), 0);
}

TEST_F(HomeTest, FingerDownAnywhereStopsCoasting) {
  UIStageSelect* s = openHome();
  ScrollController* sc = scroll(s);
  sc->setOffset(60);
  sc->_deltaValue = 20;
  engine->input().push({host::InputEvent::Type::TouchDown, 0, host::Vec2(5, 5)});
  engine->frame();
  EXPECT_TRUE(sc->_isDrag);
  EXPECT_FLOAT_EQ(sc->_deltaValue, 0);
  EXPECT_FLOAT_EQ(sc->offset(), 60);
  engine->input().push({host::InputEvent::Type::TouchUp, 0, host::Vec2(5, 5)});
  engine->frame();
  EXPECT_FALSE(sc->_isDrag);
}

TEST_F(HomeTest, DraggingThePathMovesItAndReleasingCoasts) {
  p->attendanceDay(UIStageSelect::todayKey());
  UIStageSelect* s = openHome();
  ScrollController* sc = scroll(s);
  const float scale = host::ui::rectOf(sc->gameObject()).rootCanvas()->scaleFactor();
  // Between two buttons of the top row, then upwards in steps of 30 pixels.
  host::Vec2 at(engine->screen().width() * 0.5f + 110 * scale,
                engine->screen().height() * 0.5f + 300 * scale);
  engine->input().push({host::InputEvent::Type::TouchDown, 0, at});
  engine->frame();
  EXPECT_TRUE(sc->_isDrag);
  for (int i = 0; i < 5; ++i) {
    at.y += 30;
    engine->input().push({host::InputEvent::Type::TouchMove, 0, at});
    engine->frame();
  }
  // The whole movement, less what went into passing the drag threshold.
  EXPECT_GT(pathPos(sc), 100 / scale);
  EXPECT_LE(pathPos(sc), 150 / scale + 0.01f);
  EXPECT_NEAR(sc->_deltaValue, 30 / scale, 0.01);
  const float held = pathPos(sc);
  engine->input().push({host::InputEvent::Type::TouchUp, 0, at});
  engine->frame();
  EXPECT_FALSE(sc->_isDrag);
  engine->frame();
  const float after = pathPos(sc);
  EXPECT_GT(after, held);  // coasting on at the last drag speed
  engine->frame();
  EXPECT_GT(pathPos(sc), after);
  EXPECT_LT(pathPos(sc) - after, after - held + 0.01f);  // and slowing down
}

TEST_F(HomeTest, AttendanceOncePerLocalDay) {
  const int goldBefore = p->gold();
  openHome();
  EXPECT_TRUE(popupOpen(Def::POPUP_ATTENDANCE));
  EXPECT_EQ(p->attendanceDay(), 2026060);  // 1 March is day 60
  EXPECT_EQ(p->gold(), goldBefore + 30);

  // Later the same day: no popup, no gold.
  setDate("2026-03-01T23:59");
  openHome();
  EXPECT_FALSE(popupOpen(Def::POPUP_ATTENDANCE));
  EXPECT_EQ(p->gold(), goldBefore + 30);

  // The next local day: granted again.
  setDate("2026-03-02T00:01");
  openHome();
  EXPECT_TRUE(popupOpen(Def::POPUP_ATTENDANCE));
  EXPECT_EQ(p->gold(), goldBefore + 60);
}

// The gift across the turn of the year, from a day key stored by this version or by earlier
// versions (day of year + year x 365, where 31 December of a leap year and the next 1 January
// share a key). An old key is read as the earliest day it can stand for.
TEST_F(HomeTest, AttendanceAcrossTheNewYear) {
  constexpr bool kOld = true, kNew = false;
  struct Case {
    const char* visited;  // the day of the last gift
    bool oldKey;          // stored in the earlier form
    const char* today;
    bool due;
  } cases[] = {
      {"2024-12-31T20:00", kNew, "2025-01-01T08:00", true},  // after a leap year
      {"2025-12-31T20:00", kNew, "2026-01-01T08:00", true},  // after a common year
      {"2028-12-31T20:00", kNew, "2029-01-01T00:01", true},
      {"2024-12-31T08:00", kNew, "2024-12-31T20:00", false},  // day 366 itself
      {"2025-01-01T08:00", kNew, "2025-01-01T20:00", false},
      {"2024-12-30T08:00", kNew, "2024-12-31T08:00", true},
      {"2024-12-31T20:00", kOld, "2025-01-01T08:00", true},  // the old keys collided here
      {"2024-12-31T20:00", kOld, "2024-12-31T22:00", false},
      {"2025-12-31T20:00", kOld, "2026-01-01T08:00", true},
      {"2025-12-31T20:00", kOld, "2025-12-31T22:00", false},
      {"2026-02-28T20:00", kOld, "2026-03-01T08:00", true},
      {"2026-03-01T08:00", kOld, "2026-03-01T20:00", false},
      {"2026-03-01T08:00", kOld, "2027-03-01T08:00", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.visited) + (c.oldKey ? " (old key) -> " : " -> ") + c.today);
    const host::LocalDateTime v = *host::Clock::parse(c.visited);
    p->attendanceDay(c.oldKey ? v.dayOfYear + v.year * 365
                              : AttendancePopup::dayKey(v.year, v.dayOfYear));
    const int gold = p->gold();
    setDate(c.today);
    openHome();
    EXPECT_EQ(popupOpen(Def::POPUP_ATTENDANCE), c.due);
    EXPECT_EQ(p->gold(), gold + (c.due ? 30 : 0));
    // Once granted, not again that day.
    openHome();
    EXPECT_FALSE(popupOpen(Def::POPUP_ATTENDANCE));
    EXPECT_EQ(p->gold(), gold + (c.due ? 30 : 0));
  }
}

// The three mode buttons' captions share one size in every language, each inside its button
// (a long one on two lines), no word split.
TEST_F(HomeTest, ModeCaptionsShareOneSizeAndFitInEveryLanguage) {
  for (const char* lang : {"ko", "en", "ja", "zhs", "zht", "de", "it", "es", "fr", "id", "pt", "vi",
                           "tr", "th", "ru", "hi"}) {
    SCOPED_TRACE(lang);
    gm->myLanguage(lang);
    UIStageSelect* s = openHome();
    engine->frame();
    std::vector<host::ui::Text*> captions;
    for (const char* b : {"ButtonHole", "ButtonMulti", "ButtonAi"}) {
      host::Transform* t = s->transform().find(std::string(b) + "/Caption");
      ASSERT_NE(t, nullptr) << b;
      captions.push_back(t->gameObject().getComponent<host::ui::Text>());
    }
    for (host::ui::Text* c : captions) {
      EXPECT_EQ(c->fittedFontSize(), captions[0]->fittedFontSize()) << c->text();
      const host::ui::TextLayout l = c->layout();
      const host::Vec2 box = host::ui::rectOf(c->gameObject()).size();
      EXPECT_LE(l.size.x, box.x + 0.5f) << c->text();
      EXPECT_LE(l.size.y, box.y + 0.5f) << c->text();
      EXPECT_GE(c->fittedFontSize(), 15) << c->text();
    }
  }
}

TEST_F(HomeTest, RewardButtonDisabledWhenPressedUntilShownWithAnAdReady) {
  UIStageSelect* s = openHome();
  EXPECT_FALSE(s->_btnReward->interactable());
  gm->isRewardAdReady = true;
  s = openHome();
  ASSERT_TRUE(s->_btnReward->interactable());
  ad->clearRequests();
  s->_btnReward->press();
  EXPECT_FALSE(s->_btnReward->interactable());
  EXPECT_FALSE(gm->isRewardAdReady);
  EXPECT_EQ(sent(MESSAGE::SHOW_ADMOB_REWARD), 1);
  // Stays off while the screen stays up, even when an ad becomes ready.
  gm->isRewardAdReady = true;
  engine->runFrames(3);
  EXPECT_FALSE(s->_btnReward->interactable());
}

TEST_F(HomeTest, ShowingTheScreenResetsTheGameStateAndTellsTheBridge) {
  gm->isGaming = true;
  gm->isMain = false;
  gm->pingDelayTime = 9;
  p->ballSkin(7);
  p->setHasSkin(7, true);
  ad->clearRequests();
  UIStageSelect* s = openHome();
  EXPECT_FALSE(p->isFirstTime());
  EXPECT_FALSE(gm->isGaming);
  EXPECT_TRUE(gm->isMain);
  EXPECT_EQ(gm->pingDelayTime, 0);
  EXPECT_EQ(gm->myBallSkin, 7);
  EXPECT_EQ(s->_maxStage, 600);
  ASSERT_NE(lastSent(MESSAGE::ANALYTICS_SCREEN), nullptr);
  EXPECT_EQ(lastSent(MESSAGE::ANALYTICS_SCREEN)->strData, "MAIN");
  EXPECT_GE(sent(MESSAGE::HIDE_ADMOB_BANNER), 1);
}

TEST_F(HomeTest, MultiplayerSignsInFirstThenAsksForAMatch) {
  UIStageSelect* s = openHome();
  ad->clearRequests();
  gm->isSignin = false;
  s->startMulti();
  ASSERT_NE(lastSent(MESSAGE::SIGNIN_MULTI), nullptr);
  EXPECT_EQ(lastSent(MESSAGE::SIGNIN_MULTI)->strData, p->json());
  EXPECT_EQ(sent(MESSAGE::MULTIPLAY), 0);

  gm->isSignin = true;
  gm->myBallSkin = 4;
  s->startMulti();
  const Adapter::Request* m = lastSent(MESSAGE::MULTIPLAY);
  ASSERT_NE(m, nullptr);
  const std::string record(m->bytes.begin(), m->bytes.end());
  EXPECT_EQ(record.rfind("4|", 0), 0u) << record;
  EXPECT_EQ(record, "4|" + gm->myNational() + "|" + std::to_string(gm->multiStage));
}

TEST_F(HomeTest, ModeButtonsLoadTheGameSceneInTheirMode) {
  struct Case {
    const char* button;
    Mode mode;
    bool computer;
  } cases[] = {{"ButtonHole", Mode::BONUS, false}, {"ButtonAi", Mode::MULTI, true}};
  p->attendanceDay(UIStageSelect::todayKey());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    openHome();
    gm->isComputer = false;
    gm->enemyName.clear();
    engine->frame();
    ASSERT_EQ(host::ui::tapElement(*engine, std::string("StageSelectUI/") + c.button), "");
    engine->runFrames(4);
    EXPECT_EQ(engine->scenes().activeSceneName(), Def::SCENE_GAME);
    EXPECT_EQ(gm->gameMode, c.mode);
    EXPECT_EQ(gm->isComputer, c.computer);
    // The computer opponent has a name for the race panel.
    EXPECT_EQ(gm->enemyName.empty(), !c.computer);
  }
}

TEST_F(HomeTest, WordPicturesAndCaptionsFollowTheLanguage) {
  struct Case {
    const char* code;
    const char* suffix;
  } cases[] = {{"ko", "_ko"}, {"ja", "_ja"}, {"en", "_en"}, {"pt-BR", "_en"}, {"de", "_en"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    gm->myLanguage(c.code);
    UIStageSelect* s = openHome();
    for (auto [img, base] : {std::pair{s->_imgTitle, "title"},
                             {s->_imgHole, "hole"},
                             {s->_imgMulti, "multi"},
                             {s->_imgShop, "shop"}}) {
      ASSERT_TRUE(img->sprite());
      EXPECT_EQ(img->sprite()->name, std::string("ui/home/") + base + c.suffix);
    }
    // Captions are rows of the text table in the selected column.
    auto* caption = host::ui::findByPath(*engine, "StageSelectUI/ButtonHole/Caption", nullptr);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getComponent<host::ui::Text>()->text(), XmlLocalization::GetValue(101));
  }
  gm->myLanguage("ko");
  EXPECT_EQ(XmlLocalization::GetValue(101), "홀인원");
}

TEST_F(HomeTest, BackKeyOpensTheQuitPopup) {
  p->attendanceDay(UIStageSelect::todayKey());
  openHome();
  ASSERT_FALSE(um->isAlreadyPopup());
  um->OnBackKey();
  EXPECT_TRUE(popupOpen(Def::POPUP_QUIT));
  EXPECT_EQ(um->topScreen()->gameObject().name(), Def::UI_STAGESELECT);
}

TEST_F(HomeTest, MoreGamesFallsBackToTheDeveloperPage) {
  UIStageSelect* s = openHome();
  ad->clearRequests();
  s->showMoregames();
  EXPECT_EQ(sent(MESSAGE::MOREGAMES_DEV), 1);
  EXPECT_FALSE(engine->scenes().loadPending());
  s->share();
  EXPECT_EQ(sent(MESSAGE::SHARE), 1);
}

}  // namespace
