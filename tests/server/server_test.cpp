// End to end: a server on a free loopback port in a thread of the test, real ENet clients.
#include "server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "client.h"
#include "log.h"
#include "server_fixture.h"
#include "sha256.h"
#include "store_sqlite.h"
#include "test_support.h"

using namespace skyputt::server;
using test::secretFor;
using wire::Kind;
using wire::Status;

using test::expectEvent;
using test::quickMatch;
using test::saveRead;
using test::saveWrite;
using test::Seat;
using test::seated;
using test::ServerTest;

// Two sign-ins with one secret but different names must land on the same account id, and a
// different secret on a different one: the secret picks the account, the name does not.
TEST_F(ServerTest, SignInGivesATokenAndTheSameAccountForTheSameSecret) {
  auto c = connect();
  auto first = c->signIn("Ann", secretFor("device-1"));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, Status::Ok);
  EXPECT_EQ(c->token().size(), wire::kTokenSize);
  std::int64_t account = c->accountId();
  auto firstToken = c->token();

  auto again = connect();
  ASSERT_EQ(again->signIn("Ann renamed", secretFor("device-1"))->status, Status::Ok);
  EXPECT_EQ(again->accountId(), account);
  EXPECT_NE(again->token(), firstToken);  // a new session each time
  auto other = connect();
  ASSERT_EQ(other->signIn("Bob", secretFor("device-2"))->status, Status::Ok);
  EXPECT_NE(other->accountId(), account);

  // Both sessions of Ann stay usable.
  EXPECT_EQ(c->call(c->begin(Kind::Ping))->status, Status::Ok);
  EXPECT_EQ(again->call(again->begin(Kind::Ping))->status, Status::Ok);
  // A connection signed in as Ann cannot switch to Bob without signing out.
  auto switched = c->signIn("Bob", secretFor("device-2"));
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->status, Status::WrongState);
  // The first token is set again by hand, so the read below tests the server's session whatever
  // the refused sign-in left in the client.
  c->setToken(firstToken);
  auto w = c->begin(Kind::SaveRead);
  w.str("gamestate");
  EXPECT_EQ(c->call(std::move(w))->status, Status::Ok);
}

// The cases share one connection that never signs in, so each refusal must leave it usable for the
// next. Lengths sit one past a limit where the case names it: 33 bytes of name against 32.
TEST_F(ServerTest, SignInRefusesBadNamesAndSecrets) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::uint8_t> secret;
  } cases[] = {
      {"empty name", "", secretFor("x")},
      {"name over 32 bytes", std::string(33, 'n'), secretFor("x")},
      {"control character", "a\nb", secretFor("x")},
      {"short secret", "ann", std::vector<std::uint8_t>(15, 1)},
      {"long secret", "ann", std::vector<std::uint8_t>(129, 1)},
  };
  auto c = connect();
  for (const auto& k : cases) {
    auto reply = c->signIn(k.name, k.secret);
    ASSERT_TRUE(reply) << k.what;
    EXPECT_EQ(reply->status, Status::BadRequest) << k.what;
    EXPECT_TRUE(c->token().empty()) << k.what;
  }
  // A bad field value in a well-formed frame is answered with BadRequest; closing the connection
  // is kept for frames that cannot be parsed, as the malformed-frame test shows.
  EXPECT_TRUE(c->connected());
}

// Every request kind but sign-in, with a valid body after the token.
struct RequestCase {
  Kind kind;
  // A plain function pointer is enough because the lambdas in the table capture nothing. Each
  // appends just the fields that follow the token.
  void (*body)(wire::Writer&);
};
// A new request kind has to be added here by hand, or the token test below passes without trying
// it. Bodies must stay well formed, since a malformed one closes the connection instead of being
// answered. The SaveWrite row claims 999999 played against the victim's 10, so if it were let
// through it would win the conflict and show up in the final read.
const RequestCase kAllRequests[] = {
    {Kind::SignOut, [](wire::Writer&) {}},
    {Kind::SaveOpen, [](wire::Writer& w) { w.str("gamestate"); }},
    {Kind::SaveRead, [](wire::Writer& w) { w.str("gamestate"); }},
    {Kind::SaveWrite,
     [](wire::Writer& w) { w.str("gamestate").i64(999999).str("intruder").bytes("evil", 4); }},
    {Kind::AchUnlock, [](wire::Writer& w) { w.str("ACH_CLEAR1"); }},
    {Kind::AchSteps, [](wire::Writer& w) { w.str("ACH_CLEAR400").i32(50); }},
    {Kind::AchList, [](wire::Writer&) {}},
    {Kind::ScoreReport, [](wire::Writer& w) { w.str("LEADER_STAGE").i64(1000000); }},
    {Kind::ScoreTop, [](wire::Writer& w) { w.str("LEADER_STAGE").u16(10); }},
    {Kind::ScoreAround, [](wire::Writer& w) { w.str("LEADER_STAGE").u16(2); }},
    {Kind::QuickMatch, [](wire::Writer& w) { w.u32(0).u8(1).u8(1); }},
    {Kind::LeaveRoom, [](wire::Writer&) {}},
    {Kind::RoomSend, [](wire::Writer& w) { w.u8(1).bytes("\x02\x03\x06", 3); }},
    {Kind::Ping, [](wire::Writer&) {}},
};

// Runs the whole request table once for each way of holding a wrong token, then reads the victim's
// data back to prove that the refused requests had no effect.
TEST_F(ServerTest, EveryRequestNeedsTheSendersOwnLiveToken) {
  auto victim = player("victim");
  ASSERT_EQ(saveWrite(*victim, 10, "victim's record")->status, Status::Ok);
  auto attacker = player("attacker");
  auto stranger = connect();  // never signed in
  auto wrong = victim->token();
  // Flipping the bits of one byte keeps the length right, so this token can be refused for its
  // value alone.
  wrong[0] ^= 0xFF;

  struct Who {
    const char* what;
    Client* client;
    std::vector<std::uint8_t> token;
  } attempts[] = {
      {"no token", stranger.get(), {}},
      {"wrong token", stranger.get(), wrong},
      {"short token", attacker.get(),
       std::vector<std::uint8_t>(victim->token().begin(), victim->token().begin() + 16)},
      {"another player's token", attacker.get(), victim->token()},
  };
  for (const auto& who : attempts) {
    // The client's own token is put back after its round, because the last check of the test reads
    // a save through the second player's real session.
    auto saved = who.client->token();
    who.client->setToken(who.token);
    for (const auto& req : kAllRequests) {
      auto w = who.client->begin(req.kind);
      req.body(w);
      auto reply = who.client->call(std::move(w));
      ASSERT_TRUE(reply) << who.what << ", kind " << int(req.kind);
      // None of these senders is in a room, yet RoomSend and LeaveRoom must answer Unauthorized
      // and not WrongState: the token is checked before the room state.
      EXPECT_EQ(reply->status, Status::Unauthorized) << who.what << ", kind " << int(req.kind);
    }
    who.client->setToken(saved);
    // Fourteen refusals in a row must not cost the client its connection.
    EXPECT_TRUE(who.client->connected()) << who.what;
  }

  // Nothing of the victim's changed, and the victim's session still works.
  EXPECT_EQ(saveRead(*victim), "victim's record");
  // A count of 0 shows that neither AchUnlock nor AchSteps from the table reached the victim's
  // account.
  auto list = victim->call(victim->begin(Kind::AchList));
  EXPECT_EQ(list->body().u16(), 0);
  auto w = victim->begin(Kind::ScoreTop);
  w.str("LEADER_STAGE").u16(10);
  EXPECT_EQ(victim->call(std::move(w))->body().u16(), 0);
  // The attacker's own token still serves the attacker's own data only.
  EXPECT_EQ(saveRead(*attacker), "");
}

TEST_F(ServerTest, SignedOutTokenIsRefusedAndAFreshConnectionCanResumeALiveOne) {
  auto ann = player("ann");
  ASSERT_EQ(saveWrite(*ann, 5, "ann's")->status, Status::Ok);
  // A phone that lost its connection comes back with the token it holds.
  auto resumed = connect();
  // This connection never signs in; presenting a live token is enough to use the account. A
  // connection already signed in as someone else is refused for the same thing in the test above.
  resumed->setToken(ann->token());
  EXPECT_EQ(saveRead(*resumed), "ann's");

  // Copied before signing out, so that the ended token can be presented again whatever the client
  // does with its own copy.
  auto token = ann->token();
  EXPECT_EQ(ann->call(ann->begin(Kind::SignOut))->status, Status::Ok);
  // Signing out ends the session and not just one connection's use of it: the connection that
  // resumed with the same token is refused too.
  for (Client* c : {ann.get(), resumed.get()}) {
    c->setToken(token);
    EXPECT_EQ(c->call(c->begin(Kind::Ping))->status, Status::Unauthorized);
  }
  auto late = connect();
  late->setToken(token);
  EXPECT_EQ(late->call(late->begin(Kind::Ping))->status, Status::Unauthorized);
}

// Two connections of one account write in turn, and the played time decides, not the order of
// arrival: 3600000 is stored, 60000 loses to it, 3660000 replaces it. Equal times are not tried
// here.
TEST_F(ServerTest, SavedGameConflictKeepsTheLongestPlayedTime) {
  auto phone = player("ann");
  auto tablet = connect();
  ASSERT_EQ(tablet->signIn("ann", secretFor("ann"))->status, Status::Ok);  // same account

  auto open = phone->begin(Kind::SaveOpen);
  open.str("gamestate");
  auto opened = phone->call(std::move(open));
  ASSERT_EQ(opened->status, Status::Ok);
  EXPECT_EQ(opened->body().u8(), 1);
  EXPECT_EQ(saveRead(*phone), "");  // a new saved game holds no bytes

  auto w1 = saveWrite(*phone, 3600000, "{\"gold\":500}");
  ASSERT_EQ(w1->status, Status::Ok);
  EXPECT_EQ(w1->body().u8(), std::uint8_t(wire::SaveOutcome::Written));
  // The tablet played less: its write loses and it is told what the stored copy holds.
  auto w2 = saveWrite(*tablet, 60000, "{\"gold\":10}");
  ASSERT_EQ(w2->status, Status::Ok);
  // Each read advances the reader, so these checks follow the reply's field order and cannot be
  // swapped. The time that comes back is the stored 3600000, not the 60000 just sent.
  auto r2 = w2->body();
  EXPECT_EQ(r2.u8(), std::uint8_t(wire::SaveOutcome::KeptStored));
  EXPECT_EQ(r2.u8(), 1);
  EXPECT_EQ(r2.i64(), 3600000);
  EXPECT_EQ(saveRead(*tablet), "{\"gold\":500}");
  auto w3 = saveWrite(*tablet, 3660000, "{\"gold\":900}");
  EXPECT_EQ(w3->body().u8(), std::uint8_t(wire::SaveOutcome::Written));
  EXPECT_EQ(saveRead(*phone), "{\"gold\":900}");

  // The same save name under another account is a separate, empty save.
  auto bob = player("bob");
  EXPECT_EQ(saveRead(*bob), "");
}

// Each bad request must be refused by status on a connection that stays open. The last read
// expects an empty string, which differs from the "<refused>" that saveRead returns on failure, so
// it proves that the read worked and that no refused write was stored.
TEST_F(ServerTest, SavedGameRequestsAreValidated) {
  auto ann = player("ann");
  auto bad = ann->begin(Kind::SaveRead);
  bad.str("../../etc/passwd");
  EXPECT_EQ(ann->call(std::move(bad))->status, Status::BadRequest);
  auto negative = saveWrite(*ann, -1, "x");
  EXPECT_EQ(negative->status, Status::BadRequest);
  // These 204800 bytes get a TooLarge reply; the 300 KiB body in the malformed-frame test is past
  // the frame limit and closes the connection instead.
  std::string huge(200 * 1024, 'x');  // over the saved-game limit, under the frame limit
  EXPECT_EQ(saveWrite(*ann, 1, huge)->status, Status::TooLarge);
  EXPECT_EQ(saveRead(*ann), "");
}

TEST_F(ServerTest, AchievementsUnlockAndIncrementAtLeast) {
  auto ann = player("ann");
  auto steps = [&](const char* id, std::int32_t n) {
    auto w = ann->begin(Kind::AchSteps);
    w.str(id).i32(n);
    return ann->call(std::move(w));
  };
  // The rows run in order on one account, and n is a floor for the total, not an amount to add.
  // After 10, a report of 4 leaves 10; 399 gives 399 and not 409; 401 is capped at the 400
  // configured in the fixture, which unlocks it.
  struct Step {
    std::int32_t n;
    std::int32_t expectSteps;
    bool unlocked;
  } table[] = {{10, 10, false}, {4, 10, false}, {399, 399, false}, {401, 400, true}};
  for (const auto& s : table) {
    auto reply = steps("ACH_CLEAR400", s.n);
    ASSERT_EQ(reply->status, Status::Ok) << s.n;
    auto r = reply->body();
    EXPECT_EQ(r.str(200), "ACH_CLEAR400");
    EXPECT_EQ(r.i32(), s.expectSteps) << s.n;
    EXPECT_EQ(r.u8(), s.unlocked ? 1 : 0) << s.n;
  }
  EXPECT_EQ(steps("ACH_CLEAR400", 0)->status, Status::BadRequest);
  EXPECT_EQ(steps("ACH_CLEAR1", 3)->status, Status::BadRequest);  // not incremental
  // Only ids listed in the fixture's configuration exist; a report does not create one.
  EXPECT_EQ(steps("ACH_UNKNOWN", 3)->status, Status::NotFound);

  auto unlock = ann->begin(Kind::AchUnlock);
  unlock.str("ACH_CLEAR1");
  auto u = ann->call(std::move(unlock));
  ASSERT_EQ(u->status, Status::Ok);
  auto ur = u->body();
  // The id and the step count are read only to move the reader on to the unlocked byte.
  ur.str(200);
  ur.i32();
  EXPECT_EQ(ur.u8(), 1);

  auto list = ann->call(ann->begin(Kind::AchList));
  auto r = list->body();
  // Two entries, so the refused ACH_UNKNOWN left nothing behind. ACH_CLEAR400 was unlocked first
  // yet is listed second: the list is not in order of unlocking.
  ASSERT_EQ(r.u16(), 2);
  EXPECT_EQ(r.str(200), "ACH_CLEAR1");
  r.i32();
  EXPECT_EQ(r.u8(), 1);
  EXPECT_EQ(r.str(200), "ACH_CLEAR400");
  EXPECT_EQ(r.i32(), 400);
  // Another player's list is their own.
  auto bob = player("bob");
  EXPECT_EQ(bob->call(bob->begin(Kind::AchList))->body().u16(), 0);
}

TEST_F(ServerTest, LeaderboardOrderTopAndAroundMe) {
  // Reports are sent in this order, which matters twice: p2 and p4 tie at 90 and the earlier one
  // ranks higher, and p1 reports a lower score after its 30.
  struct Entry {
    const char* name;
    std::int64_t score;
  } reports[] = {{"p1", 30}, {"p2", 90}, {"p3", 60}, {"p4", 90}, {"p5", 10}, {"p1", 5}};
  std::map<std::string, std::unique_ptr<Client>> players;
  for (const auto& e : reports) {
    // Indexing the map inserts a null pointer on a name's first use, which the next line fills.
    // The second p1 row finds the existing client and reports through it.
    auto& c = players[e.name];
    if (!c) c = player(e.name);
    auto w = c->begin(Kind::ScoreReport);
    w.str("LEADER_STAGE").i64(e.score);
    ASSERT_EQ(c->call(std::move(w))->status, Status::Ok);
  }
  // Flattens a ranking reply into "rank:name:score" strings, so that order, rank and score are
  // compared in one go. The second number of each entry is read and dropped, as the reader has to
  // pass it.
  auto names = [](const Frame& f) {
    auto r = f.body();
    std::vector<std::string> out;
    int n = r.u16();
    for (int i = 0; i < n; ++i) {
      std::int64_t rank = r.i64();
      r.i64();
      std::string name = r.str(100);
      std::int64_t score = r.i64();
      out.push_back(std::to_string(rank) + ":" + name + ":" + std::to_string(score));
    }
    return out;
  };
  auto& p3 = *players["p3"];
  auto top = p3.begin(Kind::ScoreTop);
  // Five players have scores and four are asked for, so p5 with 10 falls off the end.
  top.str("LEADER_STAGE").u16(4);
  // p2 reached 90 before p4; p1's later 5 did not replace its 30.
  EXPECT_EQ(names(*p3.call(std::move(top))),
            (std::vector<std::string>{"1:p2:90", "2:p4:90", "3:p3:60", "4:p1:30"}));
  auto around = p3.begin(Kind::ScoreAround);
  // One neighbour on each side of the caller: p3 holds rank 3, so ranks 2 to 4 come back.
  around.str("LEADER_STAGE").u16(1);
  EXPECT_EQ(names(*p3.call(std::move(around))),
            (std::vector<std::string>{"2:p4:90", "3:p3:60", "4:p1:30"}));

  // 100 beats the leading 90, so the reply carries the new best score and p3's move from rank 3 to
  // rank 1.
  auto again = p3.begin(Kind::ScoreReport);
  again.str("LEADER_STAGE").i64(100);
  auto improved = p3.call(std::move(again));
  auto r = improved->body();
  EXPECT_EQ(r.u8(), 1);
  EXPECT_EQ(r.i64(), 100);
  EXPECT_EQ(r.i64(), 1);

  auto unknown = p3.begin(Kind::ScoreReport);
  unknown.str("LEADER_NOPE").i64(1);
  EXPECT_EQ(p3.call(std::move(unknown))->status, Status::NotFound);
  // Asking for zero entries is refused, not answered with an empty list.
  auto zero = p3.begin(Kind::ScoreTop);
  zero.str("LEADER_STAGE").u16(0);
  EXPECT_EQ(p3.call(std::move(zero))->status, Status::BadRequest);
}

TEST_F(ServerTest, QuickMatchPairsTwoPlayersAndRelaysInOrder) {
  Pair p = matched("Ann", "Bob");
  EXPECT_EQ(p.sa.roomId, p.sb.roomId);
  EXPECT_FALSE(p.sa.roomId.empty());
  EXPECT_NE(p.sa.myId, p.sb.myId);
  // Each client learns the ids from its own RoomConnected event, so this checks that the two views
  // agree on who is who.
  EXPECT_EQ(p.sa.otherId, p.sb.myId);
  EXPECT_EQ(p.sa.otherName, "Bob");
  EXPECT_EQ(p.sb.otherName, "Ann");

  // A shot (27 bytes) and controls, interleaved both ways; each side gets the other's in order.
  constexpr int kCount = 40;
  // All 80 messages are sent before the first is read, so they pile up on the way and a relay that
  // reordered them would be caught. The index i is the sequence mark: byte 3 of a shot, byte 1 of
  // a controls message.
  for (int i = 0; i < kCount; ++i) {
    std::vector<std::uint8_t> shot(27, std::uint8_t(i));
    shot[0] = 2;
    shot[1] = 3;
    shot[2] = 3;
    roomSend(*p.a, shot);
    roomSend(*p.b, {1, std::uint8_t(i)});
  }
  for (int i = 0; i < kCount; ++i) {
    Frame toB = expectEvent(*p.b, Kind::RoomMessage);
    auto rb = toB.body();
    EXPECT_EQ(rb.str(100), p.sa.myId);  // the sender is named by the server
    EXPECT_EQ(rb.u8(), 1);
    auto data = rb.bytes(100);
    ASSERT_EQ(data.size(), 27u);
    EXPECT_EQ(data[3], i);
    Frame toA = expectEvent(*p.a, Kind::RoomMessage);
    auto ra = toA.body();
    EXPECT_EQ(ra.str(100), p.sb.myId);
    ra.u8();
    EXPECT_EQ(ra.bytes(100), (std::vector<std::uint8_t>{1, std::uint8_t(i)}));
  }
  // No echo to the sender.
  EXPECT_FALSE(p.a->nextEvent(100).has_value());
  // No further wait is needed: the 100 ms spent on the other client gave a stray message time to
  // arrive.
  EXPECT_FALSE(p.b->nextEvent(0).has_value());

  // The largest allowed message passes whole; an unreliable one is marked as such.
  std::vector<std::uint8_t> largest(1024);
  // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so a lost or shifted byte
  // shows in the comparison where a constant fill would hide it. The malformed-frame test covers
  // the next size up, 1025.
  for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = std::uint8_t(i * 7);
  roomSend(*p.a, largest);
  auto big = expectEvent(*p.b, Kind::RoomMessage);
  auto rbig = big.body();
  rbig.str(100);
  rbig.u8();
  EXPECT_EQ(rbig.bytes(2048), largest);
  auto w = p.a->begin(Kind::RoomSend);
  // The leading 0 is the reliable flag; roomSend() always sends 1, so this frame is built by hand.
  w.u8(0).bytes("\x01", 1);
  p.a->sendRaw(w.take());
  auto unreliable = expectEvent(*p.b, Kind::RoomMessage);
  auto ru = unreliable.body();
  ru.str(100);
  EXPECT_EQ(ru.u8(), 0);
}

// Follows the queue step by step. The events are consumed as they come, because expectEvent takes
// the next one whatever its kind, and a leftover would fail a later check.
TEST_F(ServerTest, MatchingRulesAndRoomState) {
  auto ann = player("ann");
  auto annTablet = connect();
  ASSERT_EQ(annTablet->signIn("ann", secretFor("ann"))->status, Status::Ok);
  ASSERT_EQ(quickMatch(*ann), Status::Ok);
  expectEvent(*ann, Kind::RoomSetupProgress);
  // The same account on another device does not match itself.
  ASSERT_EQ(quickMatch(*annTablet), Status::Ok);
  expectEvent(*annTablet, Kind::RoomSetupProgress);
  // Had the two devices been matched, ann would now have a second progress event, as she gets when
  // bob arrives.
  EXPECT_FALSE(ann->nextEvent(150).has_value());
  // Asking twice is refused; only one-opponent rooms exist.
  auto twice = ann->begin(Kind::QuickMatch);
  twice.u32(0).u8(1).u8(1);
  // The refusal must not cost ann her place in the queue: bob is matched with her further down.
  EXPECT_EQ(ann->call(std::move(twice))->status, Status::WrongState);
  auto bob = player("bob");
  auto three = bob->begin(Kind::QuickMatch);
  three.u32(0).u8(1).u8(3);
  EXPECT_EQ(bob->call(std::move(three))->status, Status::BadRequest);
  // Sending outside a room is refused.
  auto w = bob->begin(Kind::RoomSend);
  w.u8(1).bytes("\x01", 1);
  // Sent with call() and not roomSend(), because the refusal has to be read back.
  EXPECT_EQ(bob->call(std::move(w))->status, Status::WrongState);
  // Bob meets the longest waiting one.
  ASSERT_EQ(quickMatch(*bob), Status::Ok);
  Seat s = seated(*bob);
  EXPECT_EQ(s.otherName, "ann");
  // A second progress event: the first came on joining the queue and was read above, this one
  // comes with the match.
  expectEvent(*ann, Kind::RoomSetupProgress);
  expectEvent(*ann, Kind::RoomConnected);
  EXPECT_FALSE(annTablet->nextEvent(100).has_value());
  // Leaving the queue is told as a left room.
  EXPECT_EQ(annTablet->call(annTablet->begin(Kind::LeaveRoom))->status, Status::Ok);
  // Leaving gives both a reply and an event, and the event also comes to a player who was only
  // waiting. The next request finds nothing to leave.
  auto left = expectEvent(*annTablet, Kind::LeftRoom);
  EXPECT_EQ(left.body().u8(), std::uint8_t(wire::LeftReason::Requested));
  EXPECT_EQ(annTablet->call(annTablet->begin(Kind::LeaveRoom))->status, Status::WrongState);
}

TEST_F(ServerTest, LeavingTellsTheOtherAndClosesTheRoomWhenBothHaveLeft) {
  Pair p = matched();
  EXPECT_EQ(p.a->call(p.a->begin(Kind::LeaveRoom))->status, Status::Ok);
  Frame left = expectEvent(*p.a, Kind::LeftRoom);
  EXPECT_EQ(left.body().u8(), std::uint8_t(wire::LeftReason::Requested));
  Frame peerLeft = expectEvent(*p.b, Kind::ParticipantLeft);
  EXPECT_EQ(peerLeft.body().str(100), p.sa.myId);
  // What Bob sends now reaches nobody, and Ann, out of the room, cannot send.
  roomSend(*p.b, {1});
  auto w = p.a->begin(Kind::RoomSend);
  w.u8(1).bytes("\x01", 1);
  EXPECT_EQ(p.a->call(std::move(w))->status, Status::WrongState);
  // The wait gives bob's byte time to arrive, should it still be relayed to ann.
  EXPECT_FALSE(p.a->nextEvent(100).has_value());
  EXPECT_EQ(p.b->call(p.b->begin(Kind::LeaveRoom))->status, Status::Ok);
  expectEvent(*p.b, Kind::LeftRoom);
  // Both may match again, into a new room.
  ASSERT_EQ(quickMatch(*p.a), Status::Ok);
  ASSERT_EQ(quickMatch(*p.b), Status::Ok);
  Seat again = seated(*p.b);
  // The same two players get a fresh room id, so an id from a closed room does not name the new
  // one.
  EXPECT_NE(again.roomId, p.sb.roomId);
}

TEST_F(ServerTest, EachRoomRelaysOnlyWithinItselfWhileOtherRoomsCloseAndForm) {
  Pair first = matched("ann", "bob");
  Pair second = matched("cat", "dan");
  // The first room closes and a third forms; the second's players must still reach each other.
  ASSERT_EQ(first.a->call(first.a->begin(Kind::LeaveRoom))->status, Status::Ok);
  expectEvent(*first.a, Kind::LeftRoom);
  expectEvent(*first.b, Kind::ParticipantLeft);
  ASSERT_EQ(first.b->call(first.b->begin(Kind::LeaveRoom))->status, Status::Ok);
  expectEvent(*first.b, Kind::LeftRoom);
  Pair third = matched("eve", "fay");
  auto exchange = [](Pair& p, std::uint8_t tag) {
    // A long message and then a short one through the same room, so a relay that kept
    // bytes of the last frame would show.
    roomSend(*p.a, std::vector<std::uint8_t>(300, tag));
    roomSend(*p.b, {std::uint8_t(tag + 1)});
    auto expectFrom = [](Client& to, const std::string& from,
                         const std::vector<std::uint8_t>& data) {
      Frame f = expectEvent(to, Kind::RoomMessage);
      // Without this return a missing event would go on to read fields out of an empty frame;
      // expectEvent has already recorded the failure.
      if (f.bytes.empty()) return;
      auto r = f.body();
      EXPECT_EQ(r.str(100), from);
      EXPECT_EQ(r.u8(), 1);
      EXPECT_EQ(r.bytes(1024), data);
    };
    expectFrom(*p.b, p.sa.myId, std::vector<std::uint8_t>(300, tag));
    expectFrom(*p.a, p.sb.myId, {std::uint8_t(tag + 1)});
  };
  // The second room is used before and after the third, and the tags never overlap (10 and 11, 20
  // and 21, 30 and 31), so a message that crossed rooms would be recognised by its bytes.
  exchange(second, 10);
  exchange(third, 20);
  exchange(second, 30);
  for (Client* c :
       {first.a.get(), first.b.get(), second.a.get(), second.b.get(), third.a.get(), third.b.get()})
    EXPECT_FALSE(c->nextEvent(50).has_value());
}

// No LeaveRoom is sent, yet both players get the events of a normal departure: the partner hears
// ParticipantLeft, not PeersDisconnected.
TEST_F(ServerTest, SigningOutInARoomLeavesIt) {
  Pair p = matched();
  EXPECT_EQ(p.a->call(p.a->begin(Kind::SignOut))->status, Status::Ok);
  expectEvent(*p.a, Kind::LeftRoom);
  // The frame is a temporary, but it lives to the end of the full statement, so the body can be
  // read from it here.
  EXPECT_EQ(expectEvent(*p.b, Kind::ParticipantLeft).body().str(100), p.sa.myId);
}

TEST_F(ServerTest, DisconnectedPeerIsReported) {
  Pair p = matched();
  p.a->disconnect();
  Frame gone = expectEvent(*p.b, Kind::PeersDisconnected);
  EXPECT_EQ(gone.body().str(100), p.sa.myId);

  // A phone that vanishes without a goodbye is noticed by the transport timeout.
  Pair q = matched("cy", "dee");
  q.a->abandon();
  // The fixture sets the peer timeout to 1500 ms, which leaves little room under the default wait
  // of 2000, so this wait is longer.
  Frame vanished = expectEvent(*q.b, Kind::PeersDisconnected, 6000);
  EXPECT_EQ(vanished.body().str(100), q.sa.myId);
}

TEST_F(ServerTest, MalformedFrameClosesOnlyThatConnection) {
  // Builds a frame directly with the writer, since the cases need kinds and token lengths that a
  // client would not produce. The generic parameter lets each case pass its own lambda for the
  // fields.
  auto valid = [](Kind kind, std::vector<std::uint8_t> token, auto fill) {
    wire::Writer w(kind, 7);
    w.bytes(token);
    fill(w);
    return w.take();
  };
  // Each case receives the player's live token, so that apart from the fault it is named for the
  // frame is in order where the case uses it. The truncated field, for example, announces 40 bytes
  // and supplies one.
  struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> frame;
  } cases[] = {
      {"empty", [](auto&) { return std::vector<std::uint8_t>{}; }},
      {"short header",
       [](auto&) {
         return std::vector<std::uint8_t>{wire::kVersion, 15, 0};
       }},
      {"unknown version",
       [](auto&) { return std::vector<std::uint8_t>{7, 15, 1, 0, 0, 0, 0, 0, 0, 0}; }},
      {"unknown kind", [&](auto& t) { return valid(Kind(0x55), t, [](auto&) {}); }},
      {"reply kind from a client", [&](auto& t) { return valid(Kind(0x8F), t, [](auto&) {}); }},
      {"trailing byte", [&](auto& t) { return valid(Kind::Ping, t, [](auto& w) { w.u8(0); }); }},
      {"truncated field",
       [&](auto& t) { return valid(Kind::SaveRead, t, [](auto& w) { w.u16(40).u8('g'); }); }},
      {"token field too long",
       [&](auto&) { return valid(Kind::Ping, std::vector<std::uint8_t>(65, 1), [](auto&) {}); }},
      {"invalid UTF-8",
       [&](auto& t) { return valid(Kind::SaveOpen, t, [](auto& w) { w.str("\xC0\xAF"); }); }},
      {"room message over its limit",
       [&](auto& t) {
         // One byte more than the 1024 that the relay test sends through whole.
         return valid(Kind::RoomSend, t,
                      [](auto& w) { w.u8(1).bytes(std::vector<std::uint8_t>(1025, 0)); });
       }},
      {"reliable flag not 0 or 1",
       [&](auto& t) {
         return valid(Kind::RoomSend, t, [](auto& w) { w.u8(2).bytes("\x01", 1); });
       }},
      {"frame over the size limit",
       [&](auto& t) {
         // 307200 bytes of data put the frame itself over the limit, so the connection closes
         // where a smaller oversized save would get a TooLarge reply.
         return valid(Kind::SaveWrite, t, [](auto& w) {
           w.str("gamestate").i64(1).str("").bytes(std::vector<std::uint8_t>(300 * 1024, 0));
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round needs a new pair, because the frame costs the first player its connection.
    Pair p = matched("bad", "good");
    p.a->sendRaw(c.frame(p.a->token()));
    ASSERT_TRUE(p.a->waitClosed(3000));
    EXPECT_EQ(p.a->closeReason(), std::uint32_t(wire::CloseReason::MalformedFrame));
    // The room partner hears of it and its own connection goes on working.
    expectEvent(*p.b, Kind::PeersDisconnected);
    EXPECT_EQ(p.b->call(p.b->begin(Kind::Ping))->status, Status::Ok);
    EXPECT_EQ(p.b->call(p.b->begin(Kind::LeaveRoom))->status, Status::Ok);
  }
  bool logged = false;
  // logs() returns a copy made under the mutex, since the server thread is still running and may
  // add lines during the loop.
  for (const auto& line : logs())
    logged = logged || line.find("malformed frame") != std::string::npos;
  EXPECT_TRUE(logged);
}

// Drives the paths that handle credentials (sign-in, resume, refusal, a malformed frame) with
// logging at Debug level, then searches each line for the values used.
TEST_F(ServerTest, LogsNeverHoldTokensOrSecrets) {
  auto secret = secretFor("quiet-device");
  auto c = connect();
  ASSERT_EQ(c->signIn("quiet", secret)->status, Status::Ok);
  auto token = c->token();
  saveWrite(*c, 1, "x");
  auto other = connect();
  other->setToken(token);  // a resume, logged
  other->call(other->begin(Kind::Ping));
  auto bad = token;
  bad[5] ^= 1;
  other->setToken(bad);  // a refusal, logged
  other->call(other->begin(Kind::Ping));
  c->sendRaw({wire::kVersion, 99, 0, 0, 0, 0});
  c->waitClosed();
  // Joining the server thread first means that no line can still be on its way when the log is
  // copied. TearDown may call this again, as it does nothing once the thread is joined.
  stopServer();
  auto lines = logs();
  // With no lines at all the search below would pass without checking anything.
  ASSERT_FALSE(lines.empty());
  // The raw bytes are searched for as well as the hex, and so is the labelled hash of the session
  // token.
  std::string raw(token.begin(), token.end()), rawSecret(secret.begin(), secret.end());
  for (const auto& line : lines) {
    for (const auto& needle :
         {toHex(token.data(), token.size()), toHex(secret.data(), secret.size()),
          toHex(bad.data(), bad.size()), raw, rawSecret,
          toHex(labelledHash("skyputt-session", token.data(), token.size()))}) {
      EXPECT_EQ(line.find(needle), std::string::npos) << line;
    }
  }
}

TEST_F(ServerTest, ShutdownTellsOpenRoomsAndClosesConnections) {
  Pair p = matched();
  auto waiting = player("cy");
  ASSERT_EQ(quickMatch(*waiting), Status::Ok);
  expectEvent(*waiting, Kind::RoomSetupProgress);
  // The clients keep servicing while the server goes down, as running phones do.
  server->requestStop();
  // Only a stop was requested; the thread is not joined yet, because joining would block this
  // thread, which has to service the clients. The player still waiting in the queue gets the same
  // event and close reason as the two in a room.
  for (Client* c : {p.a.get(), p.b.get(), waiting.get()}) {
    Frame left = expectEvent(*c, Kind::LeftRoom);
    EXPECT_EQ(left.body().u8(), std::uint8_t(wire::LeftReason::ServerClosing));
    ASSERT_TRUE(c->waitClosed());
    EXPECT_EQ(c->closeReason(), std::uint32_t(wire::CloseReason::ServerClosing));
  }
  // Requests the stop again, harmlessly, and joins, so the server thread has finished before the
  // database file is opened a second time.
  stopServer();
  // The database was closed cleanly and opens again with everything in it.
  SqliteStore reopened(dir.file("server.db"));
  EXPECT_EQ(reopened.schemaVersion(), SqliteStore::kSchemaVersion);
  EXPECT_TRUE(reopened.displayName(p.a->accountId()).has_value());
}

namespace {

// The fixture calls configure() after setting its defaults and before building the server, so
// these values win. The short times keep the tests quick but bind each test here: a client that
// sends nothing for 600 ms is dropped, and a token lives 300 ms.
class LimitsTest : public ServerTest {
 protected:
  void configure(ServerConfig& c) override {
    c.ratePerSecond = 2;
    c.rateBurst = 10;
    c.signInTimeoutMs = 300;
    c.idleTimeoutMs = 600;
    c.sessionTtlMs = 300;
  }
};

}  // namespace

TEST_F(LimitsTest, FloodIsRefusedThenDropped) {
  auto c = player("flood");
  // The burst allowance (less the sign-in) is served; the rest is refused until it refills.
  int okCount = 0, limited = 0;
  for (int i = 0; i < 14; ++i) {
    auto reply = c->call(c->begin(Kind::Ping), 500);
    ASSERT_TRUE(reply);
    if (reply->status == Status::Ok)
      ++okCount;
    else if (reply->status == Status::RateLimited)
      ++limited;
  }
  // Sign-in uses one of the burst of 10, so at least 9 pings are served. The refill of 2 a second
  // allows for up to two more while the loop runs, hence 11 at most and at least 14 - 11 = 3
  // refused.
  EXPECT_GE(okCount, 9);
  EXPECT_LE(okCount, 11);
  EXPECT_GE(limited, 3);
  EXPECT_EQ(okCount + limited, 14);
  // Keeping on past the limit closes the connection.
  for (int i = 0; i < 40; ++i) c->sendRaw(c->begin(Kind::Ping).take());
  ASSERT_TRUE(c->waitClosed());
  EXPECT_EQ(c->closeReason(), std::uint32_t(wire::CloseReason::RateLimit));
  // Others are not affected.
  auto d = player("calm");
  // A new connection starts with its own allowance, untouched by the flood.
  EXPECT_EQ(d->call(d->begin(Kind::Ping))->status, Status::Ok);
}

TEST_F(LimitsTest, SilentAndUnsignedConnectionsTimeOut) {
  auto unsigned_ = connect();
  auto idle = player("idle");
  ASSERT_TRUE(unsigned_->waitClosed(2000));
  EXPECT_EQ(unsigned_->closeReason(), std::uint32_t(wire::CloseReason::SignInTimeout));
  // Signing in lifts the 300 ms sign-in limit, so this client lasts until the 600 ms idle limit;
  // the close reason tells the two apart.
  ASSERT_TRUE(idle->waitClosed(2000));
  EXPECT_EQ(idle->closeReason(), std::uint32_t(wire::CloseReason::IdleTimeout));
}

TEST_F(LimitsTest, ExpiredSessionTokenIsRefused) {
  auto ann = player("ann");
  auto token = ann->token();
  auto early = connect();
  early->setToken(token);
  // Shows that the token works from another connection while it is fresh, so the later refusal can
  // be put down to its age.
  EXPECT_EQ(early->call(early->begin(Kind::Ping))->status, Status::Ok);
  // 450 ms is past the 300 ms lifetime even when counted from the ping above.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  // Connected after the sleep, so that the refusal concerns the token and not a connection that
  // ran into a timeout of its own.
  auto late = connect();
  late->setToken(token);
  EXPECT_EQ(late->call(late->begin(Kind::Ping))->status, Status::Unauthorized);
}
