/*
 * Runs a text script of input, wait and check steps between engine frames, and builds JSON
 * snapshots of the engine's state. loadScript checks each line's arguments and stores it as a
 * Step, so the code that runs the steps can convert them without reporting errors again.
 * runUntilWait first settles what the previous call left pending (a resume, a frame count, a
 * polled step or a time wait), then executes further steps until one needs a frame to pass. The
 * first failure lands in error_, which ends the run and also tells a failed poll from one that is
 * merely unfinished.
 */
#include "host/automation.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "host/engine.h"
#include "host/log.h"

namespace host {

namespace {
// Splits on runs of whitespace, so leading, trailing and repeated blanks never give empty words,
// and a blank line gives an empty list.
std::vector<std::string> splitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The whole text must be a number: "1.5x" stops before the end and is refused. from_chars also
// reads "inf" and "nan", which the isfinite test rejects.
bool parseNumber(const std::string& s, double& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

// Accepts whole numbers from 0 up; a value too large for 64 bits fails through r.ec.
bool parseCount(const std::string& s, std::int64_t& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 0;
}

// Validates one step's arguments; returns an error text, empty when fine.
std::string validate(const std::string& op, const std::vector<std::string>& a) {
  double x, y;
  std::int64_t n;
  // Reads a[i] without a bounds check, so each condition below tests the argument count first and
  // relies on short-circuiting.
  auto unit = [&](size_t i, double& v) { return parseNumber(a[i], v) && v >= 0 && v <= 1; };
  if (op == "wait") {
    if (a.size() != 1 || !parseCount(a[0], n)) return "usage: wait FRAMES (a whole number >= 0)";
  } else if (op == "waitsec") {
    if (a.size() != 1 || !parseNumber(a[0], x) || x < 0)
      return "usage: waitsec SECONDS (a number >= 0)";
  } else if (op == "touch") {
    if (a.size() < 3 || a.size() > 4 || (a[0] != "down" && a[0] != "move" && a[0] != "up") ||
        !unit(1, x) || !unit(2, y) || (a.size() == 4 && (!parseCount(a[3], n) || n > 9)))
      return "usage: touch down|move|up X Y [FINGER] (X, Y in 0..1, FINGER 0..9)";
  } else if (op == "mouse") {
    if (a.size() != 3 || (a[0] != "down" && a[0] != "move" && a[0] != "up") || !unit(1, x) ||
        !unit(2, y))
      return "usage: mouse down|move|up X Y (X, Y in 0..1)";
  } else if (op == "key") {
    if (a.size() != 1 || a[0] != "back") return "usage: key back";
  } else if (op == "app") {
    if (a.size() != 1 || a[0] != "pause") return "usage: app pause";
  } else if (op == "tap") {
    if (a.size() != 1) return "usage: tap NAME (a path of object names)";
  } else if (op == "dump") {
    if (!a.empty()) return "usage: dump";
  } else if (op == "until") {
    const char* usage =
        "usage: until POINTER VALUE [SECONDS] (a JSON pointer such as /game/isSignin, "
        "a JSON value, seconds > 0)";
    // The pointer needs a slash and at least one more character, because its first part names the
    // dump key to look up.
    if (a.size() < 2 || a.size() > 3 || a[0].size() < 2 || a[0][0] != '/') return usage;
    try {
      // Built only for its check: the constructor throws on a bad escape such as "~2". Catching
      // that here lets poll build the same pointer without a try block.
      Automation::Json::json_pointer p(a[0]);
    } catch (const std::exception&) {
      return usage;
    }
    // With exceptions turned off, parse reports bad JSON as a discarded value.
    if (Automation::Json::parse(a[1], nullptr, false).is_discarded()) return usage;
    if (a.size() == 3 && (!parseNumber(a[2], x) || x <= 0)) return usage;
  } else {
    return "unknown step \"" + op + "\"";
  }
  return {};
}
}  // namespace

void Automation::addDumpSection(const std::string& key, Section section) {
  for (auto& [k, s] : sections_)
    if (k == key) {
      // Replacing in place keeps the key's position in the dump.
      s = std::move(section);
      return;
    }
  sections_.emplace_back(key, std::move(section));
}

void Automation::removeDumpSection(const std::string& key) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (it->first == key) {
      sections_.erase(it);
      return;
    }
}

bool Automation::addStep(const std::string& op, CustomStep step) {
  static const char* const kBuiltIn[] = {"wait", "waitsec", "touch", "mouse", "key",
                                         "app",  "tap",     "dump",  "until"};
  // Custom steps are looked up before built-in ones, both on loading and on running, so accepting
  // one of these names would hide the built-in step.
  for (const char* b : kBuiltIn)
    if (op == b) return false;
  // A name starting with '#' could never run, since loadScript skips such lines as comments. An
  // empty `run` would throw when poll called it.
  if (op.empty() || op[0] == '#' || !step.run) return false;
  custom_[op] = std::move(step);
  return true;
}

// Calls just the one section asked for, so an `until` polled each frame doesn't pay for building
// the whole dump.
Automation::Json Automation::dumpValue(const std::string& key) const {
  if (key == "scene") return engine_.scenes().activeSceneName();
  if (key == "frame") return engine_.time().frameCount;
  if (key == "time") return engine_.time().time;
  for (const auto& [k, s] : sections_)
    if (k == key) return s();
  return nullptr;
}

Automation::Json Automation::dump() const {
  Json j;
  j["scene"] = engine_.scenes().activeSceneName();
  j["frame"] = engine_.time().frameCount;
  j["time"] = engine_.time().time;
  for (const auto& [k, s] : sections_) j[k] = s();
  return j;
}

void Automation::printDump() const {
  // Indent -1 keeps the object on one line. The replace handler substitutes invalid UTF-8 in names
  // or values, where the default handler would throw.
  const std::string line = dump().dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool Automation::loadScript(const std::string& text, const std::string& sourceName,
                            std::string* error) {
  steps_.clear();
  next_ = 0;
  source_ = sourceName;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so error messages give the line's real
    // place in the script.
    ++number;
    // getline leaves the '\r' of a CRLF line ending in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto words = splitWords(line);
    if (words.empty() || words[0][0] == '#') continue;
    Step s{words[0], {words.begin() + 1, words.end()}, number};
    if (s.op == "tap" && s.args.size() > 1) {
      // An element name may contain spaces: the rest of the line is the path.
      std::string joined = s.args[0];
      // Words are rejoined with single spaces, so a run of blanks inside a name becomes one. This
      // has to happen before validation, which accepts exactly one argument for `tap`.
      for (size_t i = 1; i < s.args.size(); ++i) joined += " " + s.args[i];
      s.args = {joined};
    }
    std::string why;
    if (auto c = custom_.find(s.op); c != custom_.end())
      why = c->second.check ? c->second.check(s.args) : std::string();
    else
      why = validate(s.op, s.args);
    if (!why.empty()) {
      if (error) *error = strprintf("%s:%d: %s", sourceName.c_str(), number, why.c_str());
      // A script with one bad line is dropped whole, so none of its earlier steps can run.
      steps_.clear();
      return false;
    }
    steps_.push_back(std::move(s));
  }
  // Lets a script holding only comments or blank lines still count as loaded in hasScript.
  loaded_ = true;
  return true;
}

void Automation::fail(const Step& s, const std::string& why) {
  error_ = strprintf("%s:%d: %s", source_.c_str(), s.line, why.c_str());
}

// True means "run a frame and call again"; false means the script has ended or failed.
bool Automation::runUntilWait() {
  if (!error_.empty()) return false;
  if (resumePending_) {
    engine_.setApplicationPaused(false);
    resumePending_ = false;
  }
  if (waitFrames_ > 0) {
    // `wait 3` sets 3 and is counted down to 2 in the call that executes it; the next two calls
    // take it to 0, each returning true. Three frames pass, and the fourth call goes on with the
    // script.
    --waitFrames_;
    return true;
  }
  if (polling_ >= 0) {
    const Step& s = steps_[static_cast<size_t>(polling_)];
    // poll returns false both for "not yet" and for failure, so error_ decides whether to ask for
    // another frame.
    if (!poll(s)) return error_.empty();
    polling_ = -1;
  }
  if (waitUntil_ >= 0) {
    const double now = engine_.time().time;
    // The small tolerance keeps rounding in the summed frame times from costing an extra frame.
    if (now + 1e-9 < waitUntil_) {
      // Game time frozen (time scale 0) for a minute of frames: the wait can never end.
      frozenFrames_ = (now == waitLastTime_) ? frozenFrames_ + 1 : 0;
      waitLastTime_ = now;
      if (frozenFrames_ > 3600) {
        // next_ has already moved past the waiting step, hence the - 1.
        fail(steps_[next_ - 1], "waitsec cannot finish: game time is frozen (time scale 0)");
        return false;
      }
      return true;
    }
    waitUntil_ = -1;
  }
  while (next_ < steps_.size()) {
    const Step& s = steps_[next_++];
    if (s.op == "until" || custom_.count(s.op)) {
      // Remembered by index so that the next call can resume this step, as next_ already points to
      // the one after it.
      polling_ = static_cast<std::int64_t>(next_ - 1);
      pollCalls_ = 0;
      double sec = 60;
      if (s.op == "until" && s.args.size() == 3) parseNumber(s.args[2], sec);
      // Unscaled time keeps running at time scale 0, so an `until` can time out even when the game
      // is frozen. Only `until` reads this deadline; custom steps decide for themselves when to
      // fail.
      pollDeadline_ = engine_.time().unscaledTime + sec;
      // The first poll happens at once, so a condition that already holds costs no frame.
      if (!poll(s)) return error_.empty();
      polling_ = -1;
      continue;
    }
    if (!execute(s)) return false;
    if (waitFrames_ > 0) {
      --waitFrames_;
      return true;
    }
    if (waitUntil_ >= 0) {
      // `waitsec 0` is met immediately and the script continues in the same call.
      if (engine_.time().time + 1e-9 >= waitUntil_) {
        waitUntil_ = -1;
        continue;
      }
      waitLastTime_ = engine_.time().time;
      frozenFrames_ = 0;
      return true;
    }
    if (resumePending_) return true;  // let the pause notice reach the game in its own frame
  }
  return false;
}

bool Automation::poll(const Step& s) {
  // The step sees the count before this call, so its first run gets 0.
  const int calls = pollCalls_++;
  if (s.op != "until") {
    auto c = custom_.find(s.op);
    if (c == custom_.end()) {
      fail(s, "step \"" + s.op + "\" was removed");
      return false;
    }
    std::string why;
    switch (c->second.run(s.args, calls, why)) {
      case StepStatus::Done:
        return true;
      case StepStatus::Running:
        return false;
      case StepStatus::Failed:
        fail(s, s.op + ": " + (why.empty() ? std::string("failed") : why));
        return false;
    }
    return false;
  }
  const Json::json_pointer pointer(s.args[0]);
  const Json want = Json::parse(s.args[1], nullptr, false);
  // Only the section the pointer starts in is made.
  const std::string first = Json::json_pointer(s.args[0].substr(0, s.args[0].find('/', 1))).back();
  // Wrapped under its own key so that the full pointer resolves: for /game/isSignin, `first` is
  // "game" and `top` is {"game": ...}.
  Json top = Json::object();
  top[first] = dumpValue(first);
  // A path that doesn't exist reads as null, so `until /game/x null` also succeeds while x is
  // absent.
  const Json got = top.contains(pointer) ? top.at(pointer) : Json();
  if (got == want) return true;
  // Tested after the comparison, so a value that arrives right at the deadline still counts.
  if (engine_.time().unscaledTime + 1e-9 >= pollDeadline_) {
    fail(s, strprintf("until %s %s: not reached in time (last value: %s)", s.args[0].c_str(),
                      s.args[1].c_str(), got.dump().c_str()));
  }
  return false;
}

bool Automation::execute(const Step& s) {
  const auto& a = s.args;
  const float w = static_cast<float>(engine_.screen().width());
  const float h = static_cast<float>(engine_.screen().height());
  // Turns the normalised pair at a[i], a[i + 1] into pixels: 0.5 0.25 on an 800x600 screen gives
  // (400, 150).
  auto pos = [&](size_t i) {
    double x = 0, y = 0;
    parseNumber(a[i], x);
    parseNumber(a[i + 1], y);
    return Vec2(static_cast<float>(x) * w, static_cast<float>(y) * h);
  };
  using T = InputEvent::Type;
  if (s.op == "wait") {
    std::int64_t n = 0;
    parseCount(a[0], n);
    waitFrames_ = n;
  } else if (s.op == "waitsec") {
    double sec = 0;
    parseNumber(a[0], sec);
    waitUntil_ = engine_.time().time + sec;
  } else if (s.op == "touch") {
    std::int64_t finger = 0;
    if (a.size() == 4) parseCount(a[3], finger);
    const Vec2 p = pos(1);
    const T tt = a[0] == "down" ? T::TouchDown : a[0] == "move" ? T::TouchMove : T::TouchUp;
    engine_.input().push({tt, static_cast<int>(finger), p, Key::Escape});
    // The first finger also acts as the mouse, with its touch event queued before the mouse event.
    if (finger == 0) {
      const T mt = a[0] == "down" ? T::MouseDown : a[0] == "move" ? T::MouseMove : T::MouseUp;
      engine_.input().push({mt, 0, p, Key::Escape});
    }
  } else if (s.op == "mouse") {
    const T mt = a[0] == "down" ? T::MouseDown : a[0] == "move" ? T::MouseMove : T::MouseUp;
    engine_.input().push({mt, 0, pos(1), Key::Escape});
  } else if (s.op == "key") {
    // Both events are queued in the same call, with no frame between press and release.
    engine_.input().push({T::KeyDown, 0, Vec2(0), Key::Escape});
    engine_.input().push({T::KeyUp, 0, Vec2(0), Key::Escape});
  } else if (s.op == "app") {
    engine_.setApplicationPaused(true);
    // The next runUntilWait call resumes the application before doing anything else, so the pause
    // lasts one frame.
    resumePending_ = true;
  } else if (s.op == "tap") {
    if (!tap_) {
      fail(s, "cannot tap \"" + a[0] + "\": no user interface is running");
      return false;
    }
    if (std::string why = tap_(a[0]); !why.empty()) {
      fail(s, why);
      return false;
    }
  } else if (s.op == "dump") {
    printDump();
  }
  return true;
}

}  // namespace host
