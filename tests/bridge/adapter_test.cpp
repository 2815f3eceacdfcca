// The bridge facade: message channels, the route each send form takes, the request record and
// the platform query fallbacks.
#include "bridge/adapter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/def.h"
#include "host/engine.h"

namespace {

using skyputt::Adapter;
using skyputt::Def;
using skyputt::MESSAGE;

// The rows sit on both sides of the places where the channel changes, such as 16, 17 and 18. Codes
// without a name, whether gaps like 48 and 50 or values outside the table like 69 and -1, go to
// the plugin and are named by their own number.
TEST(MessageTest, ChannelsFollowTheTableAndDefaultToThePlugin) {
  struct Case {
    int code;
    int channel;
    const char* name;
  } cases[] = {
      {0, Def::GPGS_MULTI, "SYNCHRO"},
      {16, Def::MY_PLUGIN, "SHOW_WAIT_DIALOG"},
      {17, Def::GPGS_MULTI, "MULTIPLAY"},
      {18, Def::MY_PLUGIN, "TOUCH_RESTORE"},
      {22, Def::GPGS, "SIGNIN"},
      {27, Def::MY_PLUGIN, "SIGNIN_INVITATION"},
      {29, Def::GPGS, "SAVE_SAVEDGAME"},
      {31, Def::MY_PLUGIN, "NONE"},
      {35, Def::GPGS, "SHOW_INVITATION"},
      {36, Def::MY_PLUGIN, "MOREGAMES_DEV"},
      {43, Def::GPGS_MULTI, "ENEMY_MISSING"},
      {47, Def::GPGS, "LEADER_UPLOAD"},
      {48, Def::MY_PLUGIN, "48"},
      {50, Def::MY_PLUGIN, "50"},
      {51, Def::GPGS_MULTI, "LEFT_ROOM"},
      {52, Def::MY_PLUGIN, "ANALYTICS_SCREEN"},
      {55, Def::GPGS_MULTI, "MY_NAME"},
      {56, Def::MY_PLUGIN, "SHOW_ADMOB_BANNER"},
      {64, Def::MY_PLUGIN, "TOAST"},
      {68, Def::MY_PLUGIN, "END_OF_ENUM"},
      {69, Def::MY_PLUGIN, "69"},
      {1000, Def::MY_PLUGIN, "1000"},
      {-1, Def::MY_PLUGIN, "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(skyputt::messageChannel(c.code), c.channel);
    EXPECT_EQ(skyputt::messageName(c.code), c.name);
  }
}

class AdapterTest : public ::testing::Test {
 protected:
  // The engine must stay declared before the adapter pointer: members are initialized in
  // declaration order, so it already exists when Instance() runs.
  host::Engine engine;
  Adapter* a = Adapter::Instance();
  // Needs at least one recorded request, since back() on an empty container is undefined.
  const Adapter::Request& last() const { return a->requests().back(); }
};

// The route depends on the code, the payload form and whether the typed overload was used. Code 3
// shows the form at work: bytes go to gpgs_multi, while an integer, a text or an integer with
// bytes is dropped.
TEST_F(AdapterTest, EachSendFormIsRecordedWithItsPayloadAndRoute) {
  const Adapter::Bytes bytes = {2, 19, 255};
  struct Case {
    std::function<void()> send;
    int code;
    Adapter::Form form;
    bool typed;
    const char* route;
  } cases[] = {
      // Advertising codes stay in the game only without a payload.
      {[&] { a->send(MESSAGE::SHOW_ADMOB_BANNER); }, 56, Adapter::Form::None, true, "game"},
      {[&] { a->send(61); }, 61, Adapter::Form::None, false, "game"},
      {[&] { a->send(MESSAGE::SHOW_ADMOB_BANNER, "x"); }, 56, Adapter::Form::String, true,
       "plugin"},
      // The screen name goes to analytics only through the typed form.
      {[&] { a->send(MESSAGE::ANALYTICS_SCREEN, "MAIN"); }, 52, Adapter::Form::String, true,
       "analytics"},
      {[&] { a->send(52, "MAIN"); }, 52, Adapter::Form::String, false, "plugin"},
      {[&] { a->send(MESSAGE::GAMECLEAR); }, 6, Adapter::Form::None, true, "gpgs_multi"},
      {[&] { a->send(MESSAGE::SIGNOUT); }, 28, Adapter::Form::None, true, "gpgs"},
      {[&] { a->send(69); }, 69, Adapter::Form::None, false, "plugin"},
      {[&] { a->send(-1); }, -1, Adapter::Form::None, false, "plugin"},
      // Integers reach only the plugin; text-and-integer only the account manager.
      {[&] { a->send(MESSAGE::REWARD, 5); }, 40, Adapter::Form::Int, true, "plugin"},
      {[&] { a->send(MESSAGE::SIGNIN, 5); }, 22, Adapter::Form::Int, true, "dropped"},
      {[&] { a->send(MESSAGE::DATA, 5); }, 3, Adapter::Form::Int, true, "dropped"},
      {[&] { a->send(MESSAGE::ACHI_STEP, "id", 3); }, 46, Adapter::Form::StringInt, true, "gpgs"},
      {[&] { a->send(MESSAGE::TOAST, "t", 3); }, 64, Adapter::Form::StringInt, true, "dropped"},
      {[&] { a->send(MESSAGE::DATA, "t"); }, 3, Adapter::Form::String, true, "dropped"},
      {[&] { a->send(MESSAGE::SIGNIN, "{}"); }, 22, Adapter::Form::String, true, "gpgs"},
      {[&] { a->send(MESSAGE::DATA, bytes); }, 3, Adapter::Form::Bytes, true, "gpgs_multi"},
      {[&] { a->send(MESSAGE::LOAD_SAVEDGAME, bytes); }, 30, Adapter::Form::Bytes, true, "gpgs"},
      {[&] { a->send(60, bytes); }, 60, Adapter::Form::Bytes, false, "plugin"},
      {[&] { a->send(MESSAGE::DATA, 1, bytes); }, 3, Adapter::Form::IntBytes, true, "dropped"},
  };
  // Counts the sends made so far. It is raised before the checks, so it equals both the total and
  // the sequence number of the newest request, which starts at 1.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    c.send();
    ++n;
    // A dropped request is counted and recorded like the others; only its route tells that it went
    // nowhere. Stopping here on a wrong count keeps last() from describing an earlier send.
    ASSERT_EQ(a->sentCount(), n);
    const auto& r = last();
    EXPECT_EQ(r.seq, n);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.form, c.form);
    EXPECT_EQ(r.typed, c.typed);
    EXPECT_EQ(r.route, c.route);
  }
  // These indexes are positions in the table above, counted from 0: 6 is the SIGNOUT row, 12 is
  // ACHI_STEP and 16 is DATA with bytes. A row inserted earlier shifts them, and the table must
  // not outgrow kKeep, or the oldest entries are gone.
  EXPECT_EQ(a->requests()[6].strData, "");
  EXPECT_EQ(a->requests()[12].strData, "id");
  EXPECT_EQ(a->requests()[12].intData, 3);
  EXPECT_EQ(a->requests()[16].bytes, bytes);
}

TEST_F(AdapterTest, TransportSeesEachRequestOnce) {
  std::vector<int> carried;
  // Only the codes are collected, so the comparison below checks both the order and that each
  // send, with or without a payload, arrives exactly once.
  a->setTransport([&](const Adapter::Request& r) { carried.push_back(r.code); });
  a->send(MESSAGE::SHARE);
  a->send(MESSAGE::REVIEW, "io.pkg");
  EXPECT_EQ(carried, (std::vector<int>{41, 66}));
}

TEST_F(AdapterTest, RecordKeepsTheNewestRequestsAndCountsAll) {
  // Each payload is its own send index, 0 to 299, so the values left in the record tell which
  // sends were kept. kKeep has to stay at or below 300 for the size check to hold.
  for (int i = 0; i < 300; ++i) a->send(MESSAGE::PING, i);
  EXPECT_EQ(a->sentCount(), 300);
  ASSERT_EQ(a->requests().size(), Adapter::kKeep);
  // The oldest entries are discarded first. If kKeep were 100, sends 0 to 199 would be gone and
  // the front would hold 200.
  EXPECT_EQ(a->requests().front().intData, 300 - static_cast<int>(Adapter::kKeep));
  EXPECT_EQ(a->requests().back().intData, 299);
  // The argument limits the listed requests to the newest two, oldest first, so index 1 is the
  // last send. The total still counts all 300.
  const auto j = a->dumpJson(2);
  EXPECT_EQ(j["sent"], 300);
  ASSERT_EQ(j["requests"].size(), 2u);
  EXPECT_EQ(j["requests"][1]["int"], 299);
  EXPECT_EQ(j["requests"][1]["name"], "PING");
  // An integer request has no text, and the dump leaves the key out instead of writing an empty
  // string.
  EXPECT_FALSE(j["requests"][1].contains("str"));
}

TEST_F(AdapterTest, PlatformQueriesFallBackWhenMissingEmptyOrFailing) {
  EXPECT_EQ(a->getNationalCode(), "none");
  EXPECT_EQ(a->getLanguageCode(), "en");
  EXPECT_EQ(a->getVersionName(), "1.0.0");
  // The queries are given in the order country, language, version. The first answers with an empty
  // string, the second throws and the third succeeds, so one call covers both kinds of failure and
  // shows that they do not disturb the working query.
  a->setPlatformQueries({[] { return std::string(); },
                         []() -> std::string { throw std::runtime_error("no plugin"); },
                         [] { return std::string("2.3.4"); }});
  // The exception must not leave the adapter; a throwing query gives the same default as one that
  // was never set.
  EXPECT_EQ(a->getNationalCode(), "none");
  EXPECT_EQ(a->getLanguageCode(), "en");
  EXPECT_EQ(a->getVersionName(), "2.3.4");
}

TEST_F(AdapterTest, IdentifierIsAFreshTimeBasedOne) {
  const std::string a1 = a->getUUID();
  const std::string a2 = a->getUUID();
  // The text form has 32 hexadecimal digits and 4 hyphens. Index 14 follows groups of 8 and 4
  // digits with their hyphens (8 + 1 + 4 + 1), so it is the version digit, and 1 marks a
  // time-based identifier.
  EXPECT_EQ(a1.size(), 36u);
  EXPECT_EQ(a1[14], '1');
  EXPECT_NE(a1, a2);  // a new random node each time
}

}  // namespace
