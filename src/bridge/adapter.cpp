/*
 * Carries coded messages between the game and its platform, in both directions. Outgoing calls to
 * send() meet in record(), which numbers the request, picks its route from code and payload form,
 * keeps it for the JSON dump, then loops it back into receive(), hands it to analytics or passes
 * it to _manager. Incoming text such as "7|30" is parsed by the string overloads, which on success
 * call the typed overloads that change GameManager. Gold, popups and saved games go through hooks
 * that must be set first with setGameHooks(), because without them those effects are silently
 * skipped.
 */
#include "bridge/adapter.h"

#include <charconv>
#include <exception>

#include "core/def.h"
#include "core/etc.h"
#include "core/game_manager.h"
#include "core/uuid.h"
#include "host/log.h"
#include "host/random.h"

namespace skyputt {

namespace {
int code(MESSAGE m) {
  return static_cast<int>(m);
}

// A whole decimal integer (optional leading '-'); nothing else may surround it.
bool parseInt(std::string_view t, int& out) {
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars skips no spaces and takes no '+', and it reports an error when the number does not
  // fit an int. The p == e test then refuses trailing text: "12x" parses as 12 but stops before
  // the end, so it fails. In that case out already holds 12, so callers must use out only after a
  // true result.
  auto [p, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && p == e;
}

// Accepts 0 to 255 and writes out only on success, so "256" and "-1" leave it untouched.
bool parseByte(std::string_view t, std::uint8_t& out) {
  int v = 0;
  if (!parseInt(t, v) || v < 0 || v > 255) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

// Keeps empty pieces, so "5||7" gives "5", "" and "7", and an empty text gives one empty piece.
// The result therefore has at least one element, which receiveByteArray() relies on when it reads
// parts[0]. The pieces are views into t and must not outlive its text.
std::vector<std::string_view> splitAll(std::string_view t, char sep) {
  std::vector<std::string_view> out;
  size_t from = 0;
  while (true) {
    const size_t at = t.find(sep, from);
    if (at == std::string_view::npos) {
      out.push_back(t.substr(from));
      return out;
    }
    out.push_back(t.substr(from, at - from));
    from = at + 1;
  }
}

// Unlike splitAll() this can return an empty list, for example for "" or "||", so callers check
// the size before indexing.
std::vector<std::string_view> splitNonEmpty(std::string_view t, char sep) {
  std::vector<std::string_view> out;
  for (std::string_view p : splitAll(t, sep))
    if (!p.empty()) out.push_back(p);
  return out;
}

// The hooks are thread_local: setGameHooks() fills them for the calling thread only, and a message
// handled on another thread finds them empty.
Adapter::GameHooks& gameHooks() {
  thread_local Adapter::GameHooks hooks;
  return hooks;
}

void showPopup(const char* name) {
  if (const auto& f = gameHooks().showPopup) f(name);
}

void addGold(int amount) {
  if (const auto& f = gameHooks().addGold) f(amount);
}
}  // namespace

// Replaces the whole set, so a hook left unset in the new one is switched off even if it was set
// before.
void Adapter::setGameHooks(GameHooks hooks) {
  gameHooks() = std::move(hooks);
}

void Adapter::linkGameManager() {
  PlatformAccess p;
  // The lambdas look up Instance() at each call and capture nothing, so they hold no pointer to an
  // adapter.
  p.languageCode = [] { return Instance()->getLanguageCode(); };
  p.nationalCode = [] { return Instance()->getNationalCode(); };
  p.uploadScore = [](const std::string& slot, int score) {
    Instance()->send(MESSAGE::LEADER_UPLOAD, slot, score);
  };
  p.achievementStep = [](const std::string& id, int value) {
    Instance()->send(MESSAGE::ACHI_STEP, id, value);
  };
  p.unlockAchievement = [](const std::string& id) { Instance()->send(MESSAGE::ACHI_UNLOCK, id); };
  GameManager::setPlatformAccess(std::move(p));
}

const char* Adapter::formName(Form f) {
  switch (f) {
    case Form::None:
      return "none";
    case Form::Int:
      return "int";
    case Form::String:
      return "string";
    case Form::StringInt:
      return "string_int";
    case Form::Bytes:
      return "bytes";
    case Form::IntBytes:
      return "int_bytes";
  }
  return "?";
}

// Decides by payload form first and by the code's channel second. A string on the GPGS channel
// gives "gpgs", while an int on the same channel gives "dropped", because ints are carried on the
// plugin channel alone.
std::string Adapter::routeOf(int c, Form form, bool typed) {
  const int ch = messageChannel(c);
  const char* channelName = ch == Def::GPGS         ? "gpgs"
                            : ch == Def::GPGS_MULTI ? "gpgs_multi"
                                                    : "plugin";
  switch (form) {
    case Form::None:
      // Tested before the channel, so an in-game ad code sent without payload goes back into
      // receive() whatever its channel is.
      if (isInGameAdCode(c)) return "game";
      return channelName;
    case Form::String:
      // Holds only for the enum overload of send(); the same code passed as a plain int follows
      // its channel.
      if (typed && c == code(MESSAGE::ANALYTICS_SCREEN)) return "analytics";
      return ch == Def::GPGS_MULTI ? "dropped" : channelName;
    case Form::Int:
      return ch == Def::MY_PLUGIN ? "plugin" : "dropped";
    case Form::StringInt:
      return ch == Def::GPGS ? "gpgs" : "dropped";
    case Form::Bytes:
      return channelName;
    case Form::IntBytes:
      return "dropped";
  }
  return "dropped";
}

// The common end of the send() overloads. The request is logged and stored before it is acted on,
// so when handling it triggers another send(), the outer request has the lower number and comes
// first in the log and the list.
void Adapter::record(int c, Form form, bool typed, int i, std::string s, Bytes b) {
  Request r;
  r.seq = ++seq_;
  r.code = c;
  r.form = form;
  r.typed = typed;
  r.intData = i;
  r.strData = std::move(s);
  r.bytes = std::move(b);
  r.route = routeOf(c, form, typed);
  host::log::debug("bridge send " + messageName(c) + " (" + formName(form) + ") -> " + r.route);
  // Stores a copy and goes on with the local r, since the receive() call below can lead to a
  // nested send() that adds to and trims requests_.
  requests_.push_back(r);
  while (requests_.size() > kKeep) requests_.pop_front();
  if (r.route == "game") {
    receive(c);
  } else if (r.route == "analytics") {
    if (analytics_)
      analytics_(r.strData);
    else
      host::log::info("analytics screen: " + r.strData);
  } else {
    // Also reached by requests routed "dropped"; the route travels inside r.
    _manager.carry(r);
  }
  // Called for each request whatever its route, after the local handling. For a nested send() this
  // means the inner request reaches the transport before the outer one.
  if (transport_) transport_(r);
}

// The overloads differ in two things: the form, which tells which payload fields count, and typed,
// which is true for a MESSAGE and false for a plain int. Payload fields a form does not use are
// passed as 0 or empty.
void Adapter::send(MESSAGE type) {
  record(code(type), Form::None, true, 0, {}, {});
}
void Adapter::send(int type) {
  record(type, Form::None, false, 0, {}, {});
}
void Adapter::send(MESSAGE type, int data) {
  record(code(type), Form::Int, true, data, {}, {});
}
void Adapter::send(int type, int data) {
  record(type, Form::Int, false, data, {}, {});
}
void Adapter::send(MESSAGE type, const std::string& data) {
  record(code(type), Form::String, true, 0, data, {});
}
void Adapter::send(int type, const std::string& data) {
  record(type, Form::String, false, 0, data, {});
}
void Adapter::send(MESSAGE type, const std::string& strData, int intData) {
  record(code(type), Form::StringInt, true, intData, strData, {});
}
void Adapter::send(int type, const std::string& strData, int intData) {
  record(type, Form::StringInt, false, intData, strData, {});
}
void Adapter::send(MESSAGE type, const Bytes& data) {
  record(code(type), Form::Bytes, true, 0, {}, data);
}
void Adapter::send(int type, const Bytes& data) {
  record(type, Form::Bytes, false, 0, {}, data);
}
void Adapter::send(MESSAGE type, int data, const Bytes& byteArray) {
  record(code(type), Form::IntBytes, true, data, {}, byteArray);
}
void Adapter::send(int type, int data, const Bytes& byteArray) {
  record(type, Form::IntBytes, false, data, {}, byteArray);
}

// Gives the fallback in three cases: no query is set, the answer is empty, or the query throws a
// std::exception. Any other exception type passes through to the caller.
std::string Adapter::ask(const std::function<std::string()>& q, const char* fallback) {
  if (!q) return fallback;
  try {
    std::string answer = q();
    return answer.empty() ? fallback : answer;
  } catch (const std::exception& e) {
    host::log::debug(std::string("platform query failed: ") + e.what());
    return fallback;
  }
}

// Asks _manager first, then the installed query, and settles for the fixed text when both have
// nothing. The two getters below work the same way.
std::string Adapter::getNationalCode() const {
  std::string a = _manager.getNationalCode();
  return a.empty() ? ask(queries_.nationalCode, "none") : a;
}
std::string Adapter::getLanguageCode() const {
  std::string a = _manager.getLanguageCode();
  return a.empty() ? ask(queries_.languageCode, "en") : a;
}
std::string Adapter::getVersionName() const {
  std::string a = _manager.getVersionName();
  return a.empty() ? ask(queries_.versionName, "1.0.0") : a;
}

// ---- receive side ----

bool Adapter::parseFailed(const char* entry, const std::string& text) {
  // Cuts long input to 80 bytes for the log. The result is false in every case, so a caller can
  // log and fail in one return statement.
  std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
  host::log::warn(std::string("bridge ") + entry + ": could not parse \"" + shown + "\"");
  return false;
}

bool Adapter::receive(const std::string& data) {
  int c = 0;
  if (!parseInt(data, c)) return parseFailed("receive", data);
  receive(c);
  return true;
}

// Needs exactly two pieces: "12|30" calls receiveInt(12, 30), while "12|30|" splits into three and
// is refused.
bool Adapter::receiveInt(const std::string& receiveData) {
  const auto parts = splitAll(receiveData, '|');
  int c = 0;
  int v = 0;
  if (parts.size() != 2 || !parseInt(parts[0], c) || !parseInt(parts[1], v))
    return parseFailed("receiveInt", receiveData);
  receiveInt(c, v);
  return true;
}

// Splits at the first bar only, so the text may contain bars itself: "7|a|b" gives code 7 and
// "a|b". "7|" is valid and delivers an empty text.
bool Adapter::receiveString(const std::string& receiveData) {
  const size_t at = receiveData.find('|');
  int c = 0;
  if (at == std::string::npos || !parseInt(std::string_view(receiveData).substr(0, at), c))
    return parseFailed("receiveString", receiveData);
  receiveString(c, receiveData.substr(at + 1));
  return true;
}

// "7|1|255" gives code 7 and the bytes 1 and 255; "7" alone gives no bytes, but "7|" fails because
// its empty second piece is no number. Nothing is delivered unless every piece parses.
bool Adapter::receiveByteArray(const std::string& data) {
  const auto parts = splitAll(data, '|');
  int c = 0;
  if (!parseInt(parts[0], c)) return parseFailed("receiveByteArray", data);
  Bytes bytes;
  bytes.reserve(parts.size() - 1);
  for (size_t k = 1; k < parts.size(); ++k) {
    std::uint8_t b = 0;
    if (!parseByte(parts[k], b)) return parseFailed("receiveByteArray", data);
    bytes.push_back(b);
  }
  receiveByteArray(c, bytes);
  return true;
}

// Turns comma-separated character codes into text and splits that at the bars: "49,124,50" becomes
// "1|2" and then the fields "1" and "2". Empty fields vanish, so later ones move up a position. A
// piece that is no byte gives nullopt, whereas an empty input gives an empty list.
std::optional<std::vector<std::string>> Adapter::gamDataGetString(const std::string& data) {
  std::string text;
  for (std::string_view p : splitNonEmpty(data, ',')) {
    std::uint8_t b = 0;
    if (!parseByte(p, b)) return std::nullopt;
    text.push_back(static_cast<char>(b));
  }
  std::vector<std::string> fields;
  for (std::string_view f : splitNonEmpty(text, '|')) fields.emplace_back(f);
  return fields;
}

// Expects a number, this player's data and the opponent's, separated by bars. With 1 first, own
// fields "3|KR|7" and enemy fields "2|US|9", this side becomes host, the course is 7, the enemy
// skin 2 and the enemy country US.
bool Adapter::gamestart(const std::string& receiveData) {
  const auto pieces = splitNonEmpty(receiveData, '|');
  int first = 0;
  if (pieces.size() < 3 || !parseInt(pieces[0], first))
    return parseFailed("gamestart", receiveData);
  const auto mine = gamDataGetString(std::string(pieces[1]));
  const auto enemy = gamDataGetString(std::string(pieces[2]));
  if (!mine || !enemy) return parseFailed("gamestart", receiveData);
  GameManager* gm = GameManager::Instance();
  // Fields are applied in order; a field that is missing or not a number stops there.
  gm->host = first == 1;
  // The course comes from the host's third field, so both sides settle on the same one. If the
  // first number in the example were 2, the opponent's 9 would be used.
  const std::vector<std::string>& chooser = first == 1 ? *mine : *enemy;
  int course = 0;
  if (chooser.size() < 3 || !parseInt(chooser[2], course))
    return parseFailed("gamestart", receiveData);
  gm->multiStage = course;
  int skin = 0;
  if (enemy->empty() || !parseInt((*enemy)[0], skin)) return parseFailed("gamestart", receiveData);
  gm->enemySkinIndex = skin;
  if (enemy->size() < 2) return parseFailed("gamestart", receiveData);
  gm->enemyCountry = (*enemy)[1];
  gm->isComputer = false;
  gm->gameMode = GameManager::GameModeType::MULTI;
  // Reached only after every needed field was read, so a message that fails earlier does not mark
  // the match as complete.
  gm->multiMatchComplete = true;
  return true;
}

// Serves both incoming codes and requests that record() routes back to the game. Codes without a
// case are ignored.
void Adapter::receive(int type) {
  GameManager* gm = GameManager::Instance();
  switch (static_cast<MESSAGE>(type)) {
    case MESSAGE::PING:
      gm->pingDelayTime = 0;
      break;
    case MESSAGE::READY_FOR_START:
      gm->isReadyForStart = true;
      break;
    case MESSAGE::GAMECLEAR:
      // Goes into the same queue as the packets of MESSAGE::DATA, so it keeps its place in order
      // behind packets that arrived earlier. ENEMY_LEFT and ENEMY_MISSING do likewise.
      gm->multiData.push_back({6});
      break;
    case MESSAGE::AI_MATCHING:
      gm->gameMode = GameManager::GameModeType::MULTI;
      gm->enemyName = Etc::RandomComputerName();
      // Set beside the MULTI mode, this is what tells a computer opponent from the human one that
      // gamestart() sets up.
      gm->isComputer = true;
      gm->multiStage = host::sharedRandom().range(1, 20);
      send(MESSAGE::LEFT_ROOM);
      break;
    case MESSAGE::TOUCH_RESTORE:
      gm->isNeedTouchRestore = true;
      break;
    case MESSAGE::ENEMY_LEFT:
      gm->multiData.push_back({20});
      break;
    case MESSAGE::SIGNIN:
      gm->isSignin = true;
      // Without a displayName_ callback the present name stays.
      if (displayName_) gm->myName = displayName_();
      break;
    case MESSAGE::SIGNOUT:
      gm->isSignin = false;
      break;
    case MESSAGE::ENEMY_MISSING:
      gm->multiData.push_back({43});
      break;
    case MESSAGE::SEND_MYINFO:
      send(MESSAGE::SEND_MYINFO, gm->_myData());
      break;
    case MESSAGE::SHOW_ADMOB_BANNER:
      // The ad callbacks are optional; a request whose callback is unset does nothing.
      if (ads_.bannerOnlyView) ads_.bannerOnlyView(true);
      break;
    case MESSAGE::HIDE_ADMOB_BANNER:
      if (ads_.bannerOnlyView) ads_.bannerOnlyView(false);
      break;
    case MESSAGE::SHOW_ADMOB_MIDDLE:
      if (ads_.middleOnlyView) ads_.middleOnlyView(true);
      break;
    case MESSAGE::HIDE_ADMOB_MIDDLE:
      if (ads_.middleOnlyView) ads_.middleOnlyView(false);
      break;
    case MESSAGE::SHOW_ADMOB_INTER:
      if (ads_.fullOnlyView) ads_.fullOnlyView();
      break;
    case MESSAGE::SHOW_ADMOB_REWARD:
      if (ads_.showRewardAd) ads_.showRewardAd();
      break;
    case MESSAGE::ADMOB_REWARD_RECEIVE:
      addGold(30);
      break;
    case MESSAGE::ADMOB_REWARD_READY:
      gm->isRewardAdReady = true;
      break;
    case MESSAGE::SIGNIN_SUCCESS_MULTI:
      showPopup(Def::POPUP_MultiPlay);
      break;
    default:
      break;
  }
}

void Adapter::receiveInt(int type, int data) {
  if (type != code(MESSAGE::REWARD)) return;
  // A zero or negative reward changes no gold, but it is still stored and the popup still opens.
  // The amount is stored before showPopup(), so it is already in place when the popup opens.
  if (data > 0) addGold(data);
  GameManager::Instance()->_rewardGold = data;
  showPopup(Def::POPUP_REWARD);
}

void Adapter::receiveString(int type, const std::string& data) {
  GameManager* gm = GameManager::Instance();
  switch (static_cast<MESSAGE>(type)) {
    case MESSAGE::LOAD_SAVEDGAME: {
      if (data.empty()) return;
      try {
        // The hook installed at start-up parses the text into a record before it touches
        // PlayerInfo, so an exception from parsing leaves the profile unchanged.
        if (const auto& f = gameHooks().loadSavedGame) f(data);
      } catch (const std::exception& e) {
        // A cloud copy that is no save record must not replace the player's progress.
        host::log::warn(std::string("bridge: cloud save record unreadable, kept the local one: ") +
                        e.what());
      }
      return;
    }
    case MESSAGE::ENEMY_NAME:
      gm->enemyName = data;
      return;
    case MESSAGE::MY_NAME:
      gm->myName = data;
      return;
    case MESSAGE::TOAST:
      // Known words become connection flags and are not passed on; WAIT_RESPONSE has an empty
      // branch for just that, as it would otherwise fall to the last else. Any other text is sent
      // back out as a TOAST request.
      if (data == "USER_CANCEL")
        gm->isMultiConnected = false;
      else if (data == "CONNECTED")
        gm->isMultiConnected = true;
      else if (data == "WAIT_RESPONSE") {
      } else if (data == "DISCONNECTED")
        gm->isMultiConnected = false;
      else if (data == "ENEMY_LEFT_ROOM") {
        gm->isMultiConnected = false;
        gm->enemyGiveUp = true;
      } else if (data == "ROOM_CONNECT_FAIL") {
        gm->isMultiConnected = false;
        gm->serverUnreachable = true;
      } else
        send(MESSAGE::TOAST, data);
      return;
    default:
      return;
  }
}

// Only DATA uses the bytes; for the other two codes the arrival itself is the message.
void Adapter::receiveByteArray(int type, const Bytes& data) {
  GameManager* gm = GameManager::Instance();
  switch (static_cast<MESSAGE>(type)) {
    case MESSAGE::READY_FOR_START:
      gm->isReadyForStart = true;
      break;
    case MESSAGE::DATA:
      gm->multiData.push_back(data);
      break;
    case MESSAGE::REMATCH:
      gm->enemyWantRematch = true;
      break;
    default:
      break;
  }
}
std::string Adapter::getUUID() const {
  return UUID::M_Create_UUID();
}

nlohmann::ordered_json Adapter::dumpJson(size_t last) const {
  nlohmann::ordered_json j;
  j["sent"] = seq_;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // The comparison guards the unsigned subtraction: with 5 requests kept and last 2 the list
  // starts at index 3, and with last 10 it starts at 0 instead of wrapping round.
  const size_t from = requests_.size() > last ? requests_.size() - last : 0;
  for (size_t k = from; k < requests_.size(); ++k) {
    const Request& r = requests_[k];
    nlohmann::ordered_json e;
    e["seq"] = r.seq;
    e["code"] = r.code;
    e["name"] = messageName(r.code);
    e["form"] = formName(r.form);
    e["route"] = r.route;
    // Payload keys appear only for forms that carry them, so a 0 in the dump is a value that was
    // really sent.
    if (r.form == Form::Int || r.form == Form::StringInt || r.form == Form::IntBytes)
      e["int"] = r.intData;
    if (r.form == Form::String || r.form == Form::StringInt) e["str"] = r.strData;
    if (r.form == Form::Bytes || r.form == Form::IntBytes) e["bytes"] = r.bytes;
    list.push_back(std::move(e));
  }
  j["requests"] = std::move(list);
  return j;
}

}  // namespace skyputt
