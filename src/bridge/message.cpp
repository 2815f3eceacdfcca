/*
 * Maps a message code to its outward channel and its printable name through one constant table
 * indexed by the code itself. Row order therefore has to follow the numbers of MESSAGE, and the
 * unused codes keep placeholder rows so that later ones stay in place. Both lookups test the range
 * first, so they have an answer for every int.
 */
#include "bridge/message.h"

#include <array>

#include "core/def.h"

namespace skyputt {

namespace {

struct Entry {
  // Null marks a code without a message; messageName tests for it, since a std::string must not be
  // built from a null pointer.
  const char* name;
  int channel;
};

constexpr int P = Def::MY_PLUGIN;
constexpr int M = Def::GPGS_MULTI;
constexpr int G = Def::GPGS;

// Indexed by code. Unused codes have no name.
constexpr std::array<Entry, 69> kTable = {{
    {"SYNCHRO", M},
    {"PING", M},
    {"READY_FOR_START", M},
    {"DATA", M},
    {"GIVEUP", M},
    {"REMATCH", M},
    {"GAMECLEAR", M},
    {"GAMEOVER", M},
    {"ENEMY_NATIONAL", M},
    {"SOCIAL_MESSAGE", M},
    {"USE_ITEM", M},
    {"ENEMY_JOIN", M},
    {"CONNECT_CHECK", M},
    {"CONNECT_SUCCESS", M},
    {"AI_MATCHING", M},
    {"WAITING", M},
    {"SHOW_WAIT_DIALOG", P},
    {"MULTIPLAY", M},
    {"TOUCH_RESTORE", P},
    {"REQUEST_MATCHINFO", M},
    {"ENEMY_LEFT", M},
    {"RECEIVED_INVITE", M},
    {"SIGNIN", G},
    {"SIGNIN_ACHI", G},
    {"SIGNIN_LEADER", G},
    {"SIGNIN_MULTI", G},
    {"SIGNIN_INVITE", G},
    {"SIGNIN_INVITATION", P},
    {"SIGNOUT", G},
    {"SAVE_SAVEDGAME", G},
    {"LOAD_SAVEDGAME", G},
    {"NONE", P},
    {"SHOW_ACHIEVEMENTS", G},
    {"SHOW_LEADERBOARDS", G},
    {"SHOW_INVITE", G},
    {"SHOW_INVITATION", G},
    {"MOREGAMES_DEV", P},
    {"MOREGAMES_MORE", P},
    {"MOREGAMES_GAME", P},
    {"SHOW_FACEBOOK", P},
    {"REWARD", P},
    {"SHARE", P},
    {"SHOW_YOUTUBE", P},
    {"ENEMY_MISSING", M},
    {"SEND_MYINFO", M},
    {"ACHI_UNLOCK", G},
    {"ACHI_STEP", G},
    {"LEADER_UPLOAD", G},
    {nullptr, P},
    {nullptr, P},
    {nullptr, P},
    {"LEFT_ROOM", M},
    {"ANALYTICS_SCREEN", P},
    {"ANALYTICS_BTN_EVENT", P},
    {"ENEMY_NAME", M},
    {"MY_NAME", M},
    {"SHOW_ADMOB_BANNER", P},
    {"HIDE_ADMOB_BANNER", P},
    {"SHOW_ADMOB_MIDDLE", P},
    {"HIDE_ADMOB_MIDDLE", P},
    {"SHOW_ADMOB_INTER", P},
    {"SHOW_ADMOB_REWARD", P},
    {"ADMOB_REWARD_RECEIVE", P},
    {"ADMOB_REWARD_READY", P},
    {"TOAST", P},
    {"SIGNIN_SUCCESS_MULTI", P},
    {"REVIEW", P},
    {"HELP", P},
    {"END_OF_ENUM", P},
}};

}  // namespace

int messageChannel(int code) {
  // Codes can be plain integers, so -1 or 69 may arrive here; both give MY_PLUGIN without touching
  // the table.
  if (code < 0 || code >= static_cast<int>(kTable.size())) return Def::MY_PLUGIN;
  return kTable[code].channel;
}

std::string messageName(int code) {
  // The range tests must stay ahead of the name test: || stops at the first true one, so kTable is
  // not read out of bounds. Code 51 gives "LEFT_ROOM", 49 has a null name and gives "49", and 200
  // gives "200".
  if (code < 0 || code >= static_cast<int>(kTable.size()) || !kTable[code].name)
    return std::to_string(code);
  return kTable[code].name;
}

}  // namespace skyputt
