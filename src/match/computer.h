// The recorded-shot computer opponent: loads a shot sequence for a race course and difficulty
// ("AiData/<course>_<difficulty>") and replays it on the opponent's ball with the recorded
// spacing; and the recorder that collects shots in the same three columns.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/math.h"
#include "host/object.h"

namespace skyputt {

class Computer : public host::Component {
 public:
  struct Shoot {
    float time = 0;
    host::Vec3 position{0};
    host::Vec3 velocity{0};
  };

  // What the replay does on the game: the controller installs these.
  struct GameHooks {
    std::function<void(const host::Vec3&)> setEnemyBallPosition;
    std::function<void(const host::Vec3&, const host::Vec3&)> shootEnemyBall;
    std::function<void()> enemyGoal;
  };
  GameHooks hooks;

  bool notFile = true;
  bool isPlaying = false;
  std::vector<Shoot> arrShoots;
  int len = 0;
  int idx = 0;
  float preveTime = 0;

  void loadAiData(int level, int difficulty);
  void init();
  void clear() { arrShoots.clear(); }
  void onAiStart();
  static host::Vec3 Vector3Parsing(std::string_view parseData);

  // The shots of a sequence's text; stops at the first incomplete triple or unreadable number,
  // keeping the complete shots before it (`error` says where).
  static std::vector<Shoot> parseShots(std::string_view text, std::string* error = nullptr);
  // The resource path of a course and difficulty: "AiData/7_1".
  static std::string resourcePath(int level, int difficulty);
  // A sequence's text in the file's form (empty first piece, then the triples).
  static std::string formatShots(const std::vector<Shoot>& shots);

 private:
  host::Sequence replay();
  host::Sequence finish();
  host::SequenceId aiPlay_ = 0;
};

class RecordAI : public host::Component {
 public:
  enum class Difficulty { Easy = 0, Nomal = 1, Master = 2 };

  // The live recorder among the scene objects; none is created.
  static RecordAI* Instance();

  bool isRecord = false;
  Difficulty _difficulty = Difficulty::Easy;
  int level = 0;
  std::vector<float> _shootTimes;
  std::vector<host::Vec3> _shootPositions;
  std::vector<host::Vec3> _shootVelocitys;

  void setShoot(float time, const host::Vec3& position, const host::Vec3& velocity);
  void setShootPosition(float time, const host::Vec3& position);
  void onRecordAi() { isRecord = !isRecord; }
  void setLevel(int l) { level = l; }
  void setDifficulty(Difficulty d) { _difficulty = d; }
  void save();
  void getFilePath(const std::string& filename, std::string& path) const;
  void clear() {}
};

}  // namespace skyputt
