// Game-wide constants: limits, prices, item codes, scene/screen/popup names, tags and layers,
// shop tabs, map types, analytics names, and the achievement and leaderboard slots.
//
// The identifiers issued by outside services (store package name, achievement and leaderboard
// ids) are configuration: they are read once at start-up from resources/config/services.json by
// loadServiceConfig() and stay empty until then.
#pragma once

#include <array>
#include <string>

namespace host {
class Resources;
}

namespace skyputt {

class Def {
 public:
  // Limits, prices and item codes.
  static constexpr int MAX_STAGE = 600;
  static constexpr int MAX_MULTI_STAGE = 20;
  static constexpr int MAX_BONUS_STAGE = 15;
  static constexpr int MAX_SKIN = 33;
  static constexpr int MAX_CONTINUE_GOLD = 1200;
  static constexpr int CONTINUE_ADD_GOLD = 100;
  static constexpr int MAX_REWARD_POINT = 18;
  static constexpr float INTERSTIAL_DELAY = 0.8f;
  static constexpr int ITEM_UNDO = 1001;
  static constexpr int ITEM_BALL_SIZE_DOWN = 1002;
  static constexpr int WIN = 1;
  static constexpr int LOSE = -1;
  static constexpr int DRAW = 0;
  // Bridge channels.
  static constexpr int MY_PLUGIN = 0;
  static constexpr int GPGS_MULTI = 1;
  static constexpr int GPGS = 2;
  // Digit-row alignment.
  static constexpr int SORT_CENTER = 0;
  static constexpr int SORT_LEFT = 1;
  static constexpr int SORT_RIGHT = 2;
  // Shop tabs.
  static constexpr int SHOP_GOLD = 0;
  static constexpr int SHOP_ITEM = 1;
  static constexpr int SHOP_BALL = 2;
  // Course map types.
  static constexpr int MAP_TYPE_BASIC = 0;
  static constexpr int MAP_TYPE_ICE = 1;
  static constexpr int MAP_TYPE_DUST = 2;
  static constexpr bool DEBUG = false;

  enum class ITEM_TYPE { HOLE_SIZE_UP = 0, POWERUP = 1, UNDO = 2 };

  // Layers and tags.
  static constexpr const char* LAYER_CLICK = "Click";
  static constexpr const char* LAYER_BALL = "Ball";
  static constexpr const char* TAG_GROUND = "GROUND";
  static constexpr const char* TAG_BALL = "BALL";
  static constexpr const char* TAG_GOAL = "GOAL";
  static constexpr const char* TAG_FORCED_GOAL = "FORCED_GOAL";
  static constexpr const char* TAG_FORCED_TURN = "FORCED_TURN";
  static constexpr const char* TAG_BUNKER = "BUNKER";
  static constexpr const char* TAG_ICE = "ICE";
  static constexpr const char* TAG_SPEED_UP = "SPEED_UP";
  static constexpr const char* TAG_MOVING = "MOVING";
  static constexpr const char* TAG_HELPER = "HELPER";
  static constexpr const char* TAG_HOLE_ON = "HOLE_ON";
  static constexpr const char* TAG_WATER = "WATER";
  static constexpr const char* TAG_WATER_EFFECT = "WATER_EFFECT";
  static constexpr const char* TAG_HOLE = "HOLE";
  static constexpr const char* TAG_BLOCK = "BLOCK";
  static constexpr const char* TAG_TILE = "TILE";

  // Scene names. SCENE_STAGE and SCENE_BONUS name no scene that is ever loaded; SCENE_STAGE is
  // also the analytics screen name of the game scene in stage mode.
  static constexpr const char* SCENE_MAIN = "MainScene";
  static constexpr const char* SCENE_STAGE = "StageScene";
  static constexpr const char* SCENE_GAME = "GameScene";
  static constexpr const char* SCENE_BONUS = "BonusScene";
  static constexpr const char* SCENE_MORE = "MoreScene";
  static constexpr const char* SCENE_AGREE = "AgreeScene";
  static constexpr const char* SCENE_GDPR = "GdprScene";

  // Screen names.
  static constexpr const char* UI_MAINMENU = "MainMenuUI";
  static constexpr const char* UI_PROFILE = "ProfileUI";
  static constexpr const char* UI_PROFILE_TIZEN = "Profile_Tizen_UI";
  static constexpr const char* UI_STAGESELECT = "StageSelectUI";
  static constexpr const char* UI_INGAME = "IngameUI";
  static constexpr const char* UI_MOREGAMES = "MoreSceneUI";

  // Popup names.
  static constexpr const char* POPUP_GAMEOVER = "GameOverPopup";
  static constexpr const char* POPUP_PAUSE = "PausePopup";
  static constexpr const char* POPUP_SHOP = "ShopPopup";
  static constexpr const char* POPUP_SHOP_DIAMOND = "DiamondPopup";
  static constexpr const char* POPUP_SHOP_GOLD = "GoldPopup";
  static constexpr const char* POPUP_SHOP_BALL = "BallPopup";
  static constexpr const char* POPUP_QUIT = "QuitPopup";
  static constexpr const char* POPUP_SETTING = "SettingPopup";
  static constexpr const char* POPUP_SETTING_TIZEN = "SettingPopup_Tizen";
  static constexpr const char* POPUP_BETTING = "BettingPopup";
  static constexpr const char* POPUP_MULTI_START = "MultiStartPopup";
  static constexpr const char* POPUP_REWARD = "RewardPopup";
  static constexpr const char* POPUP_MULTO_START_KOR = "KorMultiStartPopup";
  static constexpr const char* POPUP_CONTINUE = "ContinuePopup";
  static constexpr const char* POPUP_ALERT = "AlertPopup";
  static constexpr const char* POPUP_CHOICE = "ChoicePopup";
  static constexpr const char* POPUP_SLIDE = "SlidePopup";
  static constexpr const char* POPUP_CROSS = "CrossPopup";
  static constexpr const char* POPUP_SPECIAL = "SpecialPopup";
  static constexpr const char* POPUP_ATTENDANCE = "AttendancePopup";
  static constexpr const char* POPUP_GDPR = "GdprPopup";
  static constexpr const char* POPUP_MultiPlay = "MultiPlayPopup";
  static constexpr const char* POPUP_REVIEW = "ReviewPopup";
  static constexpr const char* POPUP_MESSAGE = "MessagePopup";

  // Analytics: screens.
  static constexpr const char* SCREEN_CI = "INTRO";
  static constexpr const char* SCREEN_MAIN = "MAIN";
  static constexpr const char* SCREEN_STAGE = "STAGE";
  static constexpr const char* SCREEN_MULTI = "MULTI";
  static constexpr const char* SCREEN_OFFLINE = "OFFLINE";
  static constexpr const char* SCREEN_HOLE_IN_ONE = "HOLE_IN_ONE";
  // Analytics: categories.
  static constexpr const char* CATEGORY_MORE = "MOREGAME";
  static constexpr const char* CATEGORY_MAIN = "MAINMENU";
  static constexpr const char* CATEGORY_SIDE = "SIDEBAR";
  static constexpr const char* CATEGORY_DEVPAGE = "GQORVANELINK";
  static constexpr const char* CATEGORY_CROSS_PUSH = "PUSH_CROSS";
  static constexpr const char* CATEGORY_CROSS_NOTI = "NOTI_CROSS";
  // Analytics: actions.
  static constexpr const char* ACTION_SELECT = "SELECT";
  static constexpr const char* ACTION_SHOW = "SHOW";
  static constexpr const char* ACTION_VIEW = "VIEW";
  static constexpr const char* ACTION_CLICK = "CLICK";
  // Analytics: labels.
  static constexpr const char* LABEL_CROSS = "REVIEW";
  static constexpr const char* LABEL_MORE_MOREGAME = "MORE_MOREGAME";
  static constexpr const char* LABEL_MAIN_MULTIPLAY = "MAIN_MULTIPLAY";
  static constexpr const char* LABEL_MAIN_ACHIEVEMENT = "MAIN_ACHIEVEMENTS";
  static constexpr const char* LABEL_MAIN_LEADERBOARD = "MAIN_LEADERBOARDS";
  static constexpr const char* LABEL_MAIN_CROSSBANNER = "CROSSBANNER";
  static constexpr const char* LABEL_MAIN_CALLHOME = "CALLHOME";
  static constexpr const char* LABEL_MAIN_MOREGAME = "CALLHOME";
  static constexpr const char* LABEL_MAIN_SHARE = "SHARED";
  static constexpr const char* LABEL_MAIN_FACEBOOK = "FACEBOOK";
  static constexpr const char* LABEL_MAIN_YOUTUBE = "YOUTUBE";
  static constexpr const char* LABEL_MAIN_REVIEW = "REVIEW";
  static constexpr const char* LABEL_MAIN_GOOGLEGAME = "GOOGLEGAME";
  static constexpr const char* LABEL_MAIN_END_MOREGAME = "CALLHOME";
  static constexpr const char* LABEL_SIDE_MULTIPLAY = "SIDE_MULTIPLAY";
  static constexpr const char* LABEL_SIDE_ACHIEVEMENT = "SIDE_ACHIEVEMENTS";
  static constexpr const char* LABEL_SIDE_LEADERBOARDS = "SIDE_LEADERBOARDS";
  static constexpr const char* LABEL_SIDE_INVITE = "INVITEFRIEND";
  static constexpr const char* LABEL_SIDE_INVITE_ACCEPT = "INVITATION";

  // Outside-service identifiers (configuration, see loadServiceConfig).
  static inline std::string PACKAGE_NAME;
  static inline std::string ACHI_STAGE_CLEAR1;
  static inline std::string ACHI_STAGE_CLEAR10;
  static inline std::string ACHI_STAGE_CLEAR50;
  static inline std::string ACHI_STAGE_CLEAR100;
  static inline std::string ACHI_STAGE_CLEAR200;
  static inline std::string ACHI_STAGE_CLEAR300;
  static inline std::string ACHI_STAGE_CLEAR400;
  static inline std::string ACHI_MULTI_FIRST_PLAY;
  static inline std::string ACHI_MULTI_WIN5;
  static inline std::string ACHI_MULTI_WIN10;
  static inline std::string ACHI_MULTI_WIN50;
  static inline std::string ACHI_MULTI_WIN100;
  static inline std::string ACHI_HOLEINWON_PLAY1;
  static inline std::string ACHI_HOLEINWON_PLAY10;
  static inline std::string ACHI_HOLEINWON_PLAY50;
  static inline std::string ACHI_HOLEINWON_PLAY100;
  static inline std::string ACHI_STAGE_HOLEINWON1;
  static inline std::string ACHI_STAGE_HOLEINWON10;
  static inline std::string ACHI_STAGE_HOLEINWON100;
  static inline std::string LEADER_STAGE;
  static inline std::string LEADER_MULTI;
  static inline std::string LEADER_BONUS;

  // The profile counter an achievement slot watches.
  enum class AchiCounter { clearLevel, multiPlayCount, winCount, bonusPlayCount, oneShotCount };
  // One achievement slot; its position in ACHIEVEMENTS is its index in the profile's unlock flags.
  // Unlock slots unlock when the counter reaches `threshold`; incremental slots report the counter
  // as steps while it is at or below `threshold` (the limit).
  struct AchievementSlot {
    const char* name;  // configuration key, e.g. "ACHI_STAGE_CLEAR1"
    std::string* id;
    AchiCounter counter;
    bool incremental;
    int threshold;
  };
  static constexpr int ACHIEVEMENT_COUNT = 19;
  static const std::array<AchievementSlot, ACHIEVEMENT_COUNT> ACHIEVEMENTS;

  // Reads the outside-service identifiers from the resource "config/services" (JSON). Unknown
  // keys are ignored; missing ones keep their current value. Returns an error text naming what
  // was wrong, empty on success.
  static std::string loadServiceConfig(const host::Resources& resources);
  // Same, from JSON text.
  static std::string loadServiceConfigText(const std::string& text);
};

}  // namespace skyputt
