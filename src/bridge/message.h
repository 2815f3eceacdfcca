// The bridge's message codes: every request to the outside and every event from it is one of
// these 32-bit codes with an optional payload. Codes 48 to 50 are unused.
#pragma once

#include <cstdint>
#include <string>

namespace skyputt {

enum class MESSAGE : std::int32_t {
  SYNCHRO = 0,
  PING = 1,
  READY_FOR_START = 2,
  DATA = 3,
  GIVEUP = 4,
  REMATCH = 5,
  GAMECLEAR = 6,
  GAMEOVER = 7,
  ENEMY_NATIONAL = 8,
  SOCIAL_MESSAGE = 9,
  USE_ITEM = 10,
  ENEMY_JOIN = 11,
  CONNECT_CHECK = 12,
  CONNECT_SUCCESS = 13,
  AI_MATCHING = 14,
  WAITING = 15,
  SHOW_WAIT_DIALOG = 16,
  MULTIPLAY = 17,
  TOUCH_RESTORE = 18,
  REQUEST_MATCHINFO = 19,
  ENEMY_LEFT = 20,
  RECEIVED_INVITE = 21,
  SIGNIN = 22,
  SIGNIN_ACHI = 23,
  SIGNIN_LEADER = 24,
  SIGNIN_MULTI = 25,
  SIGNIN_INVITE = 26,
  SIGNIN_INVITATION = 27,
  SIGNOUT = 28,
  SAVE_SAVEDGAME = 29,
  LOAD_SAVEDGAME = 30,
  NONE = 31,
  SHOW_ACHIEVEMENTS = 32,
  SHOW_LEADERBOARDS = 33,
  SHOW_INVITE = 34,
  SHOW_INVITATION = 35,
  MOREGAMES_DEV = 36,
  MOREGAMES_MORE = 37,
  MOREGAMES_GAME = 38,
  SHOW_FACEBOOK = 39,
  REWARD = 40,
  SHARE = 41,
  SHOW_YOUTUBE = 42,
  ENEMY_MISSING = 43,
  SEND_MYINFO = 44,
  ACHI_UNLOCK = 45,
  ACHI_STEP = 46,
  LEADER_UPLOAD = 47,
  LEFT_ROOM = 51,
  ANALYTICS_SCREEN = 52,
  ANALYTICS_BTN_EVENT = 53,
  ENEMY_NAME = 54,
  MY_NAME = 55,
  SHOW_ADMOB_BANNER = 56,
  HIDE_ADMOB_BANNER = 57,
  SHOW_ADMOB_MIDDLE = 58,
  HIDE_ADMOB_MIDDLE = 59,
  SHOW_ADMOB_INTER = 60,
  SHOW_ADMOB_REWARD = 61,
  ADMOB_REWARD_RECEIVE = 62,
  ADMOB_REWARD_READY = 63,
  TOAST = 64,
  SIGNIN_SUCCESS_MULTI = 65,
  REVIEW = 66,
  HELP = 67,
  END_OF_ENUM = 68,
};

// The outward channel of a code (Def::MY_PLUGIN, Def::GPGS_MULTI or Def::GPGS). Codes outside
// 0 to 68, and the unused 48 to 50, take MY_PLUGIN.
int messageChannel(int code);
// The code's name, or its decimal text when no code has that number.
std::string messageName(int code);
// Codes 56 to 61: advertising requests that never leave the game when sent without payload.
inline bool isInGameAdCode(int code) {
  return code >= 56 && code <= 61;
}

}  // namespace skyputt
