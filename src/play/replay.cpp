/*
 * Writes a replay as text, reads it back strictly, and tells how two runs or two course files
 * differ. format and parse share one fixed order of lines and fields, so a change to either has to
 * be made in both, with a new kFormatVersion. parse drives a Reader, which walks the text once and
 * holds the first error. Floating-point numbers are written in hexadecimal so that they come back
 * bit for bit, which difference relies on because it compares bits and allows no tolerance.
 */
#include "play/replay.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace skyputt::replay {

namespace {

// Doubles as the key of the first line, so it must not contain a space: lines are split at spaces.
constexpr char kMagic[] = "skyputt-replay";

// Without a precision, to_chars writes the shortest text that reads back as the same value, so
// nothing is rounded: 1.5 becomes 1.8p+0. The buffer is far longer than a float or double needs in
// this form.
template <typename F>
std::string floatText(F v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex);
  return std::string(buf, r.ptr);
}

// Fills the digits from the last to the first, four bits at a time, and keeps leading zeros
// because Reader::hash insists on 16 digits: 255 ends in ff after fourteen zeros.
std::string hex64(std::uint64_t v) {
  char buf[17];
  for (int i = 15; i >= 0; --i, v >>= 4) buf[i] = "0123456789abcdef"[v & 15];
  return std::string(buf, 16);
}

std::string vecText(const host::Vec3& v) {
  return floatText(v.x) + "," + floatText(v.y) + "," + floatText(v.z);
}

// Keeps empty pieces, so the result has at least one element even for empty text, and next can
// read out[0] unchecked. A doubled space therefore counts as an extra field. The pieces are views
// into s and last only as long as its characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (;;) {
    const size_t next = s.find(sep, at);
    out.push_back(
        s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

// Parses one line after another; the first fault is kept with its line and field.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Returns false so that a check can report and leave in one statement. The line named is the one
  // next read last, so faults found later in its fields get the right number.
  bool fail(const std::string& why) {
    if (error_.empty()) error_ = "line " + std::to_string(line_) + ": " + why;
    return false;
  }
  const std::string& error() const { return error_; }

  // The next line's fields, its first one required to be `key`.
  bool next(std::string_view key, size_t fields, std::vector<std::string_view>& out) {
    // Counted before any check, so a missing line is reported under the number it would have had.
    ++line_;
    if (at_ >= text_.size())
      return fail("missing '" + std::string(key) + "' (the file is truncated)");
    // A last line without a line end is refused because a cut number can still look valid: "putts
    // 12" cut short reads as "putts 1".
    const size_t nl = text_.find('\n', at_);
    if (nl == std::string_view::npos)
      return fail("'" + std::string(key) + "' line has no line end (the file is truncated)");
    const std::string_view line = text_.substr(at_, nl - at_);
    at_ = nl + 1;
    out = split(line, ' ');
    if (out[0] != key) return fail("expected '" + std::string(key) + "'");
    if (out.size() != fields + 1)
      return fail("'" + std::string(key) + "' takes " + std::to_string(fields) +
                  " field(s), found " + std::to_string(out.size() - 1));
    // With the key gone, the caller's index 0 is the first value; for "end" the list is left
    // empty.
    out.erase(out.begin());
    return true;
  }
  bool atEnd() const { return at_ == text_.size(); }

  // "name=value": the value.
  bool field(std::string_view token, std::string_view name, std::string_view& value) {
    // The length test comes first and keeps the look at the '=' inside the token. An empty value
    // passes here and is refused by the check that reads it.
    if (token.size() <= name.size() || token.substr(0, name.size()) != name ||
        token[name.size()] != '=')
      return fail("expected field '" + std::string(name) + "='");
    value = token.substr(name.size() + 1);
    return true;
  }

  template <typename I>
  bool integer(std::string_view s, std::string_view what, I lo, I hi, I& out) {
    I v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || (s.size() > 1 && s[0] == '0') || r.ec != std::errc() ||
        r.ptr != s.data() + s.size() || v < lo || v > hi)
      return fail(std::string(what) + " '" + std::string(s) + "' is not a whole number in " +
                  std::to_string(lo) + ".." + std::to_string(hi));
    out = v;
    return true;
  }

  template <typename F>
  bool real(std::string_view s, std::string_view what, F& out) {
    F v{};
    // The digits are hexadecimal and the exponent is a power of two: 1.8p+1 is 1.5 times 2, so 3.
    // A 0x prefix is not part of this form; reading stops at the x and the pointer test refuses
    // it.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::hex);
    // The binary exponent is required, so that a decimal number is not read as hexadecimal.
    if (s.find('p') == std::string_view::npos || r.ec != std::errc() ||
        r.ptr != s.data() + s.size() || !std::isfinite(v))
      return fail(std::string(what) + " '" + std::string(s) +
                  "' is not a finite hexadecimal number with a binary exponent (1.8p+1)");
    out = v;
    return true;
  }

  bool vec(std::string_view s, std::string_view what, host::Vec3& out) {
    const auto parts = split(s, ',');
    if (parts.size() != 3) return fail(std::string(what) + " needs three numbers x,y,z");
    // Stops at the first bad number, so out may be partly filled on failure.
    return real(parts[0], what, out.x) && real(parts[1], what, out.y) &&
           real(parts[2], what, out.z);
  }

  bool hash(std::string_view s, std::string_view what, std::uint64_t& out) {
    std::uint64_t v = 0;
    // Exactly 16 digits fill 64 bits, so the shifts below push no digit out.
    if (s.size() != 16) return fail(std::string(what) + " needs 16 lowercase hexadecimal digits");
    for (char c : s) {
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return fail(std::string(what) + " needs 16 lowercase hexadecimal digits");
      v = v << 4 | static_cast<unsigned>(d);
    }
    out = v;
    return true;
  }

  // Uses in order of their frames, the first after `after`, the last no later than `upTo`.
  bool items(std::string_view s, std::int64_t after, std::int64_t upTo, std::vector<ItemUse>& out) {
    // Cleared first, so that "-", which itemsText writes for no items, gives an empty list.
    out.clear();
    if (s == "-") return true;
    const auto uses = split(s, ',');
    if (uses.size() > static_cast<size_t>(kMaxItemUses))
      return fail("more than " + std::to_string(kMaxItemUses) + " items before one putt");
    for (std::string_view use : uses) {
      const size_t at = use.find('@');
      if (at == std::string_view::npos)
        return fail("item '" + std::string(use) + "' has no '@FRAME'");
      const std::string_view name = use.substr(0, at);
      ItemUse u;
      if (name == "power-up")
        u.item = Item::PowerUp;
      else if (name == "size-down")
        u.item = Item::SizeDown;
      else if (name == "undo")
        u.item = Item::Undo;
      else if (name == "continue")
        u.item = Item::Continue;
      else
        return fail("unknown item '" + std::string(name) + "'");
      // Item frames start at 1 although a putt's may be 0, so a putt released in frame 0 can have
      // no items.
      if (!integer<std::int64_t>(use.substr(at + 1), "item frame", 1, std::int64_t{1} << 40,
                                 u.frame))
        return false;
      // After the previous putt's release; items of one frame in the order they were used.
      if (out.empty() ? u.frame <= after : u.frame < after)
        return fail("item '" + std::string(use) + "' is out of order");
      if (u.frame > upTo) return fail("item '" + std::string(use) + "' is after its putt");
      // From here on the limit is this item's frame. After a putt in frame 95, items in 96, 96, 97
      // pass, but 95 fails as the first and 97, 96 fails at the second.
      after = u.frame;
      out.push_back(u);
    }
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
  int line_ = 0;
  std::string error_;
};

// Spaces are not allowed, so a name stays one field of the outcome line. A state given to format
// has to keep to this set too, or parse refuses the text.
bool stateName(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

// Feeding one call's result into the next as hash gives the same value as hashing all the bytes
// joined, so a hash can grow step by step. No bytes leave it unchanged.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t hash) {
  for (std::uint8_t b : bytes) {
    // FNV-1a mixes the byte in before multiplying; swapping the two steps would change the hashes
    // and no longer match stored replays.
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Hashes the three floats from an array of their own, so nothing else in Vec3 can enter. Bits
// count, not values: 0 and -0 give different hashes.
std::uint64_t hashPosition(const host::Vec3& p, std::uint64_t hash) {
  std::uint8_t bytes[12];
  const float v[3] = {p.x, p.y, p.z};
  std::memcpy(bytes, v, sizeof bytes);
  return fnv1a64(bytes, hash);
}

// These spellings have to match the ones Reader::items accepts, or a written replay cannot be read
// back.
const char* itemName(Item item) {
  switch (item) {
    case Item::PowerUp:
      return "power-up";
    case Item::SizeDown:
      return "size-down";
    case Item::Undo:
      return "undo";
    case Item::Continue:
      return "continue";
  }
  return "?";
}

std::string itemsText(const std::vector<ItemUse>& items) {
  std::string out;
  for (const ItemUse& u : items)
    out += (out.empty() ? "" : ",") + std::string(itemName(u.item)) + "@" + std::to_string(u.frame);
  return out.empty() ? "-" : out;
}

// Writes the values as they stand, without range checks, so a replay outside parse's limits gives
// text that parse refuses.
std::string format(const Replay& r) {
  std::string s;
  // The layout version is this build's constant, while the rules version on the next line comes
  // from the replay itself.
  s += std::string(kMagic) + " " + std::to_string(kFormatVersion) + "\n";
  s += "rules " + std::to_string(r.rules) + "\n";
  s += "mode " + r.mode + "\n";
  s += "course " + std::to_string(r.course) + "\n";
  s += "course-bytes " + std::to_string(r.courseSize) + " " + hex64(r.courseHash) + "\n";
  s += "seed " + std::to_string(r.seed) + "\n";
  s += "clock " + floatText(r.clock) + " " + floatText(r.step) + "\n";
  // The count precedes the putts because parse uses it to know how many putt lines to read.
  s += "putts " + std::to_string(r.putts.size()) + "\n";
  for (const Putt& p : r.putts)
    s += "putt yaw=" + floatText(p.yaw) + " power=" + floatText(p.power) +
         " frame=" + std::to_string(p.frame) + " force=" + vecText(p.force) +
         " items=" + itemsText(p.items) + "\n";
  const Outcome& o = r.outcome;
  s += "outcome state=" + o.state + " putts=" + std::to_string(o.putts) +
       " stars=" + std::to_string(o.stars) + " holed=" + (o.holed ? "1" : "0") +
       " frames=" + std::to_string(o.frames) + " rest=" + vecText(o.rest) +
       " path=" + hex64(o.path) + "\n";
  s += "end\n";
  return s;
}

std::optional<Replay> parse(std::string_view text, std::string* error) {
  Reader in(text);
  Replay r;
  // Holds views into text and is refilled by each next, so a line's fields have to be used before
  // the next line is read.
  std::vector<std::string_view> f;
  std::string_view v;
  // The way out for success and failure alike: a failure returns no half-filled replay, and error
  // is written only then.
  auto done = [&](bool ok) -> std::optional<Replay> {
    if (ok && !in.atEnd()) ok = in.fail("text after 'end'");
    if (ok) return r;
    if (error) *error = in.error();
    return std::nullopt;
  };
  int version = 0;
  if (!in.next(kMagic, 1, f)) return done(false);
  if (!in.integer(f[0], "version", 1, 1 << 20, version)) return done(false);
  // Checked before the other lines are read, so a file of another layout is reported by its
  // version and not by some field that moved.
  if (version != kFormatVersion)
    return done(in.fail("replay format version " + std::to_string(version) +
                        " is not supported (this build reads version " +
                        std::to_string(kFormatVersion) + ")"));
  // Only the range is checked; a replay with rules other than kRulesVersion still parses, and
  // refusing it is left to the caller.
  if (!in.next("rules", 1, f) || !in.integer(f[0], "rules version", 1, 1 << 20, r.rules))
    return done(false);
  if (!in.next("mode", 1, f)) return done(false);
  if (f[0] != "stage" && f[0] != "bonus" && f[0] != "race")
    return done(in.fail("mode '" + std::string(f[0]) + "' is not stage, bonus or race"));
  r.mode = f[0];
  if (!in.next("course", 1, f) || !in.integer(f[0], "course", 1, 600, r.course)) return done(false);
  if (!in.next("course-bytes", 2, f) ||
      !in.integer<std::uint64_t>(f[0], "course size", 1, 1ull << 32, r.courseSize) ||
      !in.hash(f[1], "course hash", r.courseHash))
    return done(false);
  if (!in.next("seed", 1, f) || !in.integer<std::uint64_t>(f[0], "seed", 0, ~0ull, r.seed))
    return done(false);
  if (!in.next("clock", 2, f) || !in.real(f[0], "clock", r.clock) ||
      !in.real(f[1], "physics remainder", r.step))
    return done(false);
  if (r.clock < 0) return done(in.fail("clock is negative"));
  // The engine steps while the remainder is within 1e-9 of a step, which can leave it a hair
  // below zero: that is a remainder the game has, and is kept exactly.
  if (r.step < -1e-9 || r.step > 0.021)
    return done(in.fail("physics remainder is outside 0..0.02"));
  int count = 0;
  if (!in.next("putts", 1, f) || !in.integer(f[0], "putt count", 0, kMaxPutts, count))
    return done(false);
  // Starts below zero so that a first putt in frame 0 counts as later.
  std::int64_t lastFrame = -1;
  for (int i = 0; i < count; ++i) {
    Putt p;
    // The order of these checks matters: each field call sets v for the check after it, and the
    // last leaves the items text in v for in.items below.
    if (!in.next("putt", 5, f) || !in.field(f[0], "yaw", v) || !in.real(v, "yaw", p.yaw) ||
        !in.field(f[1], "power", v) || !in.real(v, "power", p.power) ||
        !in.field(f[2], "frame", v) ||
        !in.integer<std::int64_t>(v, "frame", 0, std::int64_t{1} << 40, p.frame) ||
        !in.field(f[3], "force", v) || !in.vec(v, "force", p.force) || !in.field(f[4], "items", v))
      return done(false);
    if (p.power < 6 || p.power > 100) return done(in.fail("power is outside 6..100"));
    if (p.frame <= lastFrame) return done(in.fail("frame is not after the previous putt's"));
    // Waits until the putt's frame is known and runs before lastFrame moves on. With putts in
    // frames 100 and 250, the second may have items in 101 to 250.
    if (!in.items(v, lastFrame, p.frame, p.items)) return done(false);
    lastFrame = p.frame;
    r.putts.push_back(p);
  }
  Outcome& o = r.outcome;
  if (!in.next("outcome", 7, f) || !in.field(f[0], "state", v)) return done(false);
  if (!stateName(v)) return done(in.fail("state '" + std::string(v) + "' is not a state name"));
  o.state = v;
  if (!in.field(f[1], "putts", v) || !in.integer(v, "putts", 0, kMaxPutts, o.putts) ||
      !in.field(f[2], "stars", v) || !in.integer(v, "stars", 0, 3, o.stars) ||
      !in.field(f[3], "holed", v))
    return done(false);
  if (v != "0" && v != "1") return done(in.fail("holed must be 0 or 1"));
  o.holed = v == "1";
  if (!in.field(f[4], "frames", v) ||
      !in.integer<std::int64_t>(v, "frames", 0, std::int64_t{1} << 40, o.frames) ||
      !in.field(f[5], "rest", v) || !in.vec(v, "rest", o.rest) || !in.field(f[6], "path", v) ||
      !in.hash(v, "path hash", o.path))
    return done(false);
  // With no putts lastFrame is still -1, so a run of 0 frames passes.
  if (o.frames < lastFrame) return done(in.fail("frames end before the last putt"));
  if (!in.next("end", 0, f)) return done(false);
  return done(true);
}

// Compares length as well as hash, and leaves error untouched when both match.
bool sameCourse(const Replay& r, std::span<const std::uint8_t> course, std::string* error) {
  const std::uint64_t hash = fnv1a64(course);
  if (course.size() == r.courseSize && hash == r.courseHash) return true;
  if (error)
    *error = "the course's bytes changed since the replay was made: " + r.mode + " course " +
             std::to_string(r.course) + " is " + std::to_string(course.size()) +
             " bytes with hash " + hex64(hash) + ", the replay was made on " +
             std::to_string(r.courseSize) + " bytes with hash " + hex64(r.courseHash);
  return false;
}

// Checks in the order of play, from starting clock to putts to outcome, so the answer names the
// earliest difference and not its later effects. Mode, course, seed, rules, yaw and power are not
// compared; of a putt, the frame, force and items count.
std::string difference(const Replay& want, const Replay& got) {
  auto say = [](const std::string& what, const std::string& now, const std::string& then) {
    return what + " is " + now + ", the replay says " + then;
  };
  // Compares bits, so 0 and -0 differ while two identical NaNs match. Both arguments must have the
  // same type.
  auto sameF = [](auto a, auto b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  auto sameV = [&](const host::Vec3& a, const host::Vec3& b) {
    return sameF(a.x, b.x) && sameF(a.y, b.y) && sameF(a.z, b.z);
  };
  if (!sameF(got.clock, want.clock))
    return say("the game clock at the course's start", floatText(got.clock), floatText(want.clock));
  if (!sameF(got.step, want.step))
    return say("the physics remainder at the course's start", floatText(got.step),
               floatText(want.step));
  // The shared putts come before the count: if the replay has three putts and the run only two, a
  // wrong force in putt 2 is reported first.
  const size_t n = std::min(want.putts.size(), got.putts.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string name = "putt " + std::to_string(i + 1);
    const Putt &w = want.putts[i], &g = got.putts[i];
    if (g.frame != w.frame)
      return say(name + "'s release frame", std::to_string(g.frame), std::to_string(w.frame));
    if (!sameV(g.force, w.force)) return say(name + "'s force", vecText(g.force), vecText(w.force));
    if (g.items != w.items)
      return say("the items used before " + name, itemsText(g.items), itemsText(w.items));
  }
  if (got.putts.size() != want.putts.size())
    return say("the number of putts played", std::to_string(got.putts.size()),
               std::to_string(want.putts.size()));
  const Outcome &w = want.outcome, &g = got.outcome;
  if (g.state != w.state) return say("the final state", g.state, w.state);
  if (g.putts != w.putts)
    return say("the putt count", std::to_string(g.putts), std::to_string(w.putts));
  if (g.stars != w.stars) return say("the stars", std::to_string(g.stars), std::to_string(w.stars));
  if (g.holed != w.holed)
    return say("holed", g.holed ? "true" : "false", w.holed ? "true" : "false");
  if (g.frames != w.frames)
    return say("the run's length in frames", std::to_string(g.frames), std::to_string(w.frames));
  if (!sameV(g.rest, w.rest)) return say("the resting place", vecText(g.rest), vecText(w.rest));
  // Comes last because two hashes tell a reader little, but it catches a ball that reached the
  // same place by another way.
  if (g.path != w.path) return say("the ball's path hash", hex64(g.path), hex64(w.path));
  return {};
}

}  // namespace skyputt::replay
