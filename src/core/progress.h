// What the game state needs of the player profile for the achievement check: the counters, the
// 19 unlock flags and a save. The profile implements it; tests may pass their own.
#pragma once

namespace skyputt {

class ProgressAccess {
 public:
  virtual ~ProgressAccess() = default;
  virtual int clearLevel() const = 0;
  virtual int multiPlayCount() const = 0;
  virtual int winCount() const = 0;
  virtual int bonusPlayCount() const = 0;
  virtual int oneShotCount() const = 0;
  // Flag `index` of the unlock flags; false past the stored flags' end.
  virtual bool unlockFlag(int index) const = 0;
  // Sets flag `index`, extending the stored flags when they are shorter.
  virtual void setUnlockFlag(int index, bool value) = 0;
  virtual void SaveProgress() = 0;
};

}  // namespace skyputt
