/*
 * Expands a 64-bit seed into four 32-bit state words and steps them for each draw. The integer and
 * float draws are built on nextU32, so they share one sequence and the order of calls decides
 * which value a caller gets.
 */
#include "host/random.h"

#include "host/engine.h"

namespace host {

namespace {
std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
std::uint32_t rotl(std::uint32_t x, int k) {
  return (x << k) | (x >> (32 - k));
}
}  // namespace

void Random::setSeed(std::uint64_t seed) {
  seed_ = seed;
  std::uint64_t x = seed;
  const std::uint64_t a = splitmix64(x), b = splitmix64(x);
  s_[0] = static_cast<std::uint32_t>(a);
  s_[1] = static_cast<std::uint32_t>(a >> 32);
  s_[2] = static_cast<std::uint32_t>(b);
  s_[3] = static_cast<std::uint32_t>(b >> 32);
  // From an all-zero state the xors, shifts and rotation would give zero forever.
  if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
}

std::uint32_t Random::nextU32() {
  const std::uint32_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint32_t t = s_[1] << 9;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 11);
  return result;
}

int Random::range(int min, int max) {
  if (max <= min) return min;
  // Widened first because the difference can pass the int range: the full range gives 4294967295.
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
  // Rejection sampling keeps the draw uniform for any span.
  const std::uint64_t limit = (0x100000000ull / span) * span;
  std::uint64_t r;
  // For a span of 10 the limit is 4294967290, so the top six values are drawn again; one call can
  // therefore use up several steps.
  do {
    r = nextU32();
  } while (r >= limit);
  return static_cast<int>(static_cast<std::int64_t>(min) + static_cast<std::int64_t>(r % span));
}

float Random::value() {
  // 24 random bits over 2^24 - 1 so both 0 and 1 can come out.
  return static_cast<float>(nextU32() >> 8) / 16777215.0f;
}

float Random::range(float min, float max) {
  if (max < min) std::swap(min, max);
  const float v = min + (max - min) * value();
  // Rounding in the sum could land just above max.
  return v > max ? max : v;
}

Random& sharedRandom() {
  return Engine::current().random();
}

}  // namespace host
