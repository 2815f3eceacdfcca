/*
 * Turns a text of time, position and velocity triples into timed shots on the opponent's ball.
 * loadAiData() fills arrShoots, onAiStart() rewinds and starts the replay() sequence, and that
 * hands over to finish() after the last shot; effects on the game go through the hooks, and an
 * empty hook is skipped. init() empties the list, so loading has to come after it.
 */
#include "match/computer.h"

#include <charconv>

#include "course/course_format.h"
#include "host/engine.h"
#include "host/log.h"

namespace skyputt {

using host::Vec3;

std::string Computer::resourcePath(int level, int difficulty) {
  return "AiData/" + std::to_string(level) + "_" + std::to_string(difficulty);
}

Vec3 Computer::Vector3Parsing(std::string_view parseData) {
  return coursefile::parseVector(parseData).value_or(Vec3(0));
}

std::vector<Computer::Shoot> Computer::parseShots(std::string_view text, std::string* error) {
  std::vector<Shoot> out;
  const auto pieces = coursefile::splitFields(text);
  // Piece 0 is the empty text before the leading "|". With 5 pieces, the shot at 1 to 3 is read
  // and the one at 4 is reported as incomplete.
  for (size_t i = 1; i < pieces.size(); i += 3) {
    if (i + 2 >= pieces.size()) {
      if (error) *error = "incomplete shot at piece " + std::to_string(i);
      break;
    }
    auto t = coursefile::parseNumber(pieces[i]);
    auto p = coursefile::parseVector(pieces[i + 1]);
    auto v = coursefile::parseVector(pieces[i + 2]);
    if (!t || !p || !v) {
      if (error) *error = "unreadable shot at piece " + std::to_string(i);
      break;
    }
    out.push_back({*t, *p, *v});
  }
  return out;
}

std::string Computer::formatShots(const std::vector<Shoot>& shots) {
  std::string text;
  for (const Shoot& s : shots) {
    text += "|" + coursefile::formatNumber(s.time);
    text += "|" + coursefile::formatVector(s.position);
    text += "|" + coursefile::formatVector(s.velocity);
  }
  return text;
}

void Computer::loadAiData(int level, int difficulty) {
  arrShoots.clear();
  const std::string path = resourcePath(level, difficulty);
  auto bytes = engine().resources().bytes(path);
  if (!bytes) {
    notFile = true;
    return;
  }
  // Set before decoding, so a file that exists but can't be decoded leaves notFile false with an
  // empty shot list.
  notFile = false;
  auto text = coursefile::readContainer(*bytes);
  if (!text.ok()) {
    host::log::warn("shot file " + path + ": " + text.error);
    return;
  }
  if (text.text.empty()) return;
  std::string error;
  arrShoots = parseShots(text.text, &error);
  if (!error.empty())
    host::log::warn("shot file " + path + ": " + error + "; " + std::to_string(arrShoots.size()) +
                    " shots kept");
}

void Computer::init() {
  arrShoots.clear();
  preveTime = 0;
  len = 0;
  idx = 0;
  isPlaying = false;
  aiPlay_ = 0;
  stopAllSequences();
}

void Computer::onAiStart() {
  if (notFile) return;
  if (aiPlay_) stopSequence(aiPlay_);
  len = static_cast<int>(arrShoots.size());
  idx = 0;
  preveTime = 0;
  if (!arrShoots.empty() && hooks.setEnemyBallPosition)
    hooks.setEnemyBallPosition(arrShoots.front().position);
  aiPlay_ = startSequence(replay());
  isPlaying = aiPlay_ != 0;
}

host::Sequence Computer::replay() {
  // One loop stands for the chain of runs: each shot waits its recorded spacing.
  for (;;) {
    if (arrShoots.empty() || idx >= static_cast<int>(arrShoots.size())) {
      isPlaying = false;
      co_return;
    }
    // Copied because the list may be cleared or reloaded during the wait below.
    const Shoot shot = arrShoots[static_cast<size_t>(idx)];
    // Times are counted from the start, so the wait is the difference: shots at 2, 5 and 5 wait 2
    // s, 3 s and one frame.
    const float wait = shot.time - preveTime;
    if (wait > 0)
      co_await host::seconds(wait);
    else
      co_await host::nextFrame();
    if (hooks.shootEnemyBall) hooks.shootEnemyBall(shot.position, shot.velocity);
    preveTime = shot.time;
    ++idx;
    if (idx >= len) {
      // Runs as a sequence of its own, so aiPlay_ doesn't refer to it; stopAllSequences() in
      // init() does reach it.
      startSequence(finish());
      isPlaying = false;
      co_return;
    }
  }
}

host::Sequence Computer::finish() {
  co_await host::seconds(2);
  if (hooks.enemyGoal) hooks.enemyGoal();
}

RecordAI* RecordAI::Instance() {
  host::Engine* e = host::Engine::currentOrNull();
  return e ? e->findObjectOfType<RecordAI>(false) : nullptr;
}

void RecordAI::setShoot(float time, const Vec3& position, const Vec3& velocity) {
  if (!isRecord) return;
  _shootTimes.push_back(time);
  _shootPositions.push_back(position);
  _shootVelocitys.push_back(velocity);
}

void RecordAI::setShootPosition(float time, const Vec3& position) {
  if (!isRecord) return;
  // Once two rows exist, a position less than a second after the last row of either kind is
  // skipped: after 10.0, 10.4 is dropped and 11.0 is kept.
  if (_shootTimes.size() > 1 && time - _shootTimes.back() < 1) return;
  _shootTimes.push_back(time);
  _shootPositions.push_back(position);
  _shootVelocitys.push_back(Vec3(0));
}

void RecordAI::save() {
  if (isRecord) host::log::info("AI SAVE");
}

void RecordAI::getFilePath(const std::string& filename, std::string& path) const {
  path = engine().config().dataDir.string() + "/Resources/" + filename;
}

}  // namespace skyputt
