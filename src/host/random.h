// Seedable pseudo-random generator with the same sequence on every platform (xoshiro128**).
#pragma once

#include <cstdint>

namespace host {

class Random {
 public:
  explicit Random(std::uint64_t seed = 1) { setSeed(seed); }
  void setSeed(std::uint64_t seed);
  std::uint64_t seed() const { return seed_; }

  std::uint32_t nextU32();
  // Integer in [min, max): the upper bound is excluded; max <= min gives min.
  int range(int min, int max);
  // Float in [min, max]: both bounds included; arguments in either order.
  float range(float min, float max);
  // Float in [0, 1].
  float value();

 private:
  std::uint64_t seed_ = 1;
  std::uint32_t s_[4] = {};
};

// The process's shared generator (the current engine's).
Random& sharedRandom();

}  // namespace host
