// The stage score table (putt limit and star thresholds per STAGE course) and the reward table
// (prize per step of the stage-clear reward track), read once from two XML texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/singleton.h"

namespace skyputt {

struct PuttingScore {
  int leftShotCount = 0;     // putt limit ("Score1")
  int perfectShotCount = 0;  // at most this many putts: two stars or more ("Score2")
  int niceShotCount = 0;     // at most this many putts: three stars ("Score3")
  PuttingScore() = default;
  PuttingScore(int left, int perfect, int nice)
      : leftShotCount(left), perfectShotCount(perfect), niceShotCount(nice) {}
  bool operator==(const PuttingScore&) const = default;
};

// Resource paths of the two tables as the game scene assigns them.
inline constexpr const char* kStageTableResource = "Table/Stage";
inline constexpr const char* kRewardTableResource = "Table/Reward";

class XmlScore : public host::Singleton<XmlScore> {
 public:
  XmlScore() = default;
  XmlScore(std::optional<std::string> stageText, std::optional<std::string> rewardText)
      : m_StageTextAsset(std::move(stageText)), m_RewardTextAsset(std::move(rewardText)) {}

  // The tables' texts, set before the component wakes (scene data).
  std::optional<std::string> m_StageTextAsset;
  std::optional<std::string> m_RewardTextAsset;

  std::vector<PuttingScore> _arrScore;
  std::vector<int> _arrReward;

  // Defaults past the last row: putt limit 100, thresholds 0, prize 0.
  int leftShotCount(int idx) const;
  int perfectShotCount(int idx) const;
  int niceShotCount(int idx) const;
  int reward(int idx) const;

  // Reads both texts into the lists (appending). A missing stage text stops before the reward
  // text. Broken XML or a malformed row stops that table at that point, keeping the rows before
  // it, with one log line.
  void ParseTextAsset();

  void awake() override { ParseTextAsset(); }

  // Creates the table object from the resources kStageTableResource and kRewardTableResource
  // of the current engine (either may be missing); the existing instance when there is one.
  static XmlScore* createFromResources();
};

// Table parsers on their own, for tools and tests. Each returns the rows read before the first
// fault; `error` gets a one-line description of that fault (empty when none).
std::vector<PuttingScore> parseStageTable(std::string_view xml, std::string* error = nullptr);
std::vector<int> parseRewardTable(std::string_view xml, std::string* error = nullptr);

}  // namespace skyputt
