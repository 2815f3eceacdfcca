/*
 * Keeps at most one unsent score per stage, on disk where possible, and feeds them to the services
 * client one by one. add() stores a score, pump() takes the lowest stage from waiting() and
 * submits it, and answered() either removes it or sets a delay before the next try. Three pieces
 * of state tie these together: inFlight_ blocks a second submission, notBefore_ holds back the
 * whole list, and known_ caches the folder's contents. Whatever changes the stored scores must
 * reset known_, or pump() keeps working from the old list.
 */
#include "platform/server_client_outbox.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "host/files.h"
#include "host/log.h"
#include "wire.h"

namespace skyputt::platform {

namespace fs = std::filesystem;
namespace wire = server::wire;

namespace {

// The closing space belongs to the marker, so the number fields start right after it.
constexpr const char* kHead = "skyputt-stage-score ";

// A whole number of decimal digits without a sign or leading zeros, all of `text`.
template <class T>
bool wholeNumber(std::string_view text, T& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  // from_chars stops at the first character that does not fit, so "5x" fails the end check. It
  // accepts a minus sign, which the last test refuses, and a number too large for T sets ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// Whether a refusal is for good: the server will never store this score as it is.
bool refusedForGood(const ServiceStatus& st) {
  // Failures other than a refusal say nothing about the score itself, so it stays in the list.
  if (st.code != ServiceStatus::Code::Refused) return false;
  using wire::Status;
  const auto s = Status(st.serverStatus);
  return s == Status::BadRequest || s == Status::TooLarge || s == Status::WrongState;
}

}  // namespace

// Stage 7 with 2 putts and 340 frames becomes "skyputt-stage-score 7 2 340", a line break and the
// replay. remove() compares whole files with this text, so the output must stay the same for equal
// scores.
std::string formatPendingScore(const PendingStageScore& s) {
  return kHead + std::to_string(s.stage) + " " + std::to_string(s.putts) + " " +
         std::to_string(s.frames) + "\n" + s.replay;
}

std::optional<PendingStageScore> parsePendingScore(const std::string& text) {
  const std::string head = kHead;
  if (text.compare(0, head.size(), head) != 0) return std::nullopt;
  const auto eol = text.find('\n');
  if (eol == std::string::npos) return std::nullopt;
  // The matched marker holds no line break, so eol cannot lie before its end and the length cannot
  // wrap below zero.
  const std::string_view fields(text.data() + head.size(), eol - head.size());
  const auto a = fields.find(' ');
  const auto b = a == std::string_view::npos ? a : fields.find(' ', a + 1);
  // Exactly two spaces are allowed: a missing field leaves b at npos, and a third space means an
  // extra field.
  if (b == std::string_view::npos || fields.find(' ', b + 1) != std::string_view::npos)
    return std::nullopt;
  PendingStageScore s;
  if (!wholeNumber(fields.substr(0, a), s.stage) ||
      !wholeNumber(fields.substr(a + 1, b - a - 1), s.putts) ||
      !wholeNumber(fields.substr(b + 1), s.frames))
    return std::nullopt;
  s.replay = text.substr(eol + 1);
  if (s.stage < 1 || s.stage > 65535 || s.putts < 1 || s.putts > 255 || s.frames < 1 ||
      s.replay.empty() || s.replay.size() > wire::kMaxReplayBytes)
    return std::nullopt;
  return s;
}

fs::path StageScoreOutbox::folder() const {
  // Without a data folder this is an empty path, so callers test dir_ before touching the disk.
  return dir_.empty() ? fs::path() : dir_ / "stage-scores";
}

fs::path StageScoreOutbox::file(int stage) const {
  char name[32];
  // Stage 7 gives "stage-007.score" and stage 1000 gives "stage-1000.score"; the three digits are
  // a minimum width.
  std::snprintf(name, sizeof name, "stage-%03d.score", stage);
  return folder() / name;
}

std::string StageScoreOutbox::add(const PendingStageScore& score) {
  std::erase_if(memory_, [&](const PendingStageScore& s) { return s.stage == score.stage; });
  known_.reset();
  // A better play than the one waiting goes at once, not after that one's wait.
  notBefore_ = {};
  retry_ = kRetryFirst;
  if (!dir_.empty()) {
    std::error_code ec;
    fs::create_directories(folder(), ec);
    std::string err = ec ? folder().string() + ": " + ec.message()
                         : host::writeFileAtomic(file(score.stage), formatPendingScore(score));
    if (err.empty()) return {};
    // The fallback for a failed write: the score can still be sent in this run, though it does not
    // outlive it.
    memory_.push_back(score);
    return err;
  }
  memory_.push_back(score);
  return {};
}

std::vector<PendingStageScore> StageScoreOutbox::waiting() const {
  if (known_) return *known_;
  // Starting with the scores in memory gives them precedence: a file for the same stage is skipped
  // below, as it may be an older one that could not be replaced.
  std::vector<PendingStageScore> out = memory_;
  std::error_code ec;
  if (!dir_.empty() && fs::is_directory(folder(), ec)) {
    for (const auto& e : fs::directory_iterator(folder(), ec)) {
      if (e.path().extension() != ".score") continue;
      const auto text = host::readWholeFile(e.path());
      auto s = text ? parsePendingScore(*text) : std::nullopt;
      // The name must match the stage inside, because remove() looks only at file(stage). A score
      // under another name would stay after its answer and be sent again.
      if (!s || e.path().filename() != file(s->stage).filename()) {
        // Not a score this game wrote (cut short, or changed by hand): it can never be sent.
        host::log::warn("stage scores: dropping " + e.path().string() + ", which does not read");
        fs::remove(e.path(), ec);
        continue;
      }
      if (std::none_of(out.begin(), out.end(), [&](const auto& m) { return m.stage == s->stage; }))
        out.push_back(std::move(*s));
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.stage < y.stage; });
  known_ = out;
  return out;
}

void StageScoreOutbox::pump(ServicesClient& client, Clock::time_point now) {
  // The delay applies to the whole list, not just to the stage that failed.
  if (inFlight_ || !client.signedIn() || now < notBefore_) return;
  const auto list = waiting();
  if (list.empty()) return;
  const PendingStageScore next = list.front();
  // Set before the submission, so that an answer arriving during the call clears it instead of
  // being overwritten.
  inFlight_ = next.stage;
  sentAt_ = now;
  // The callback holds this outbox's address and its own copy of the score, so the outbox must
  // still exist when the answer arrives, while add() may change the list freely.
  client.submitStageScore(next.stage, next.putts, next.frames, next.replay,
                          [this, next](ServiceStatus st, StageResult r) { answered(next, st, r); });
}

void StageScoreOutbox::answered(const PendingStageScore& sent, const ServiceStatus& st,
                                const StageResult& r) {
  inFlight_.reset();
  // A score refused for good is removed like a stored one; kept, it would stay at the front and
  // hold up every later stage.
  if (st.ok() || refusedForGood(st)) {
    if (!st.ok())
      host::log::warn("stage scores: stage " + std::to_string(sent.stage) +
                      " refused: " + st.describe());
    remove(sent);
    retry_ = kRetryFirst;
  } else {
    // Kept for later: the next try waits, longer each time.
    notBefore_ = sentAt_ + retry_;
    // Waits run 5, 10, 20, 40, 80, 160 and then 300 seconds. They count from the sending, so an
    // answer slower than the wait allows a new try on the next frame.
    retry_ = std::min(retry_ * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kRetryMax));
  }
  // Called last, when the list and the delay are already up to date for the handler.
  if (onAnswer) onAnswer(sent.stage, st, r);
}

void StageScoreOutbox::remove(const PendingStageScore& sent) {
  // Only the score that was sent: a better one may have replaced it meanwhile.
  known_.reset();
  std::erase_if(memory_, [&](const PendingStageScore& s) {
    return s.stage == sent.stage && s.replay == sent.replay;
  });
  if (dir_.empty()) return;
  const auto text = host::readWholeFile(file(sent.stage));
  // The full text is compared, so a newer play saved while this one was on its way stays and is
  // sent next.
  if (text && *text == formatPendingScore(sent)) {
    std::error_code ec;
    fs::remove(file(sent.stage), ec);
  }
}

}  // namespace skyputt::platform
