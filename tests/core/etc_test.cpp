// Tolerant comparisons, the shuffle and the computer names.
#include "core/etc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "host/engine.h"

namespace {

using skyputt::Etc;

// The differences 0.0009 and 0.0011 lie on either side of the tolerance, and each pair is also
// compared the other way round to show that the order of the arguments does not matter.
TEST(EtcTest, ComparisonsAllowLessThanEpsilon) {
  struct Case {
    float a, b;
    bool same;
  } cases[] = {
      {1.0f, 1.0f, true},      {1.0f, 1.0009f, true}, {1.0f, 1.0011f, false},
      {-2.0f, -2.0005f, true}, {0.0f, 0.002f, false}, {5.0f, -5.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(Etc::SameFloatComparison(c.a, c.b), c.same);
    EXPECT_EQ(Etc::SameFloatComparison(c.b, c.a), c.same);
    // A vector differs as soon as one component does.
    EXPECT_EQ(Etc::SameVector3Comparison({1, c.a, 3}, {1, c.b, 3}), c.same);
    EXPECT_EQ(Etc::SameVector3Comparison({c.a, 0, 0}, {c.b, 0, 0}), c.same);
  }
}

TEST(EtcTest, ShufflePermutesOnlyFromTheStartIndex) {
  host::Engine engine;
  std::vector<int> base(10);
  std::iota(base.begin(), base.end(), 0);
  bool moved = false;
  for (int round = 0; round < 20; ++round) {
    std::vector<int> a = base;
    Etc::ShuffleArray(a, 4);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 4, base.begin()));
    std::vector<int> tail(a.begin() + 4, a.end());
    std::sort(tail.begin(), tail.end());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), base.begin() + 4));
    // A fair shuffle leaves the six tail elements as they were once in 720 rounds, so only one of
    // the twenty rounds has to change something.
    moved = moved || a != base;
  }
  EXPECT_TRUE(moved);
  // A start before the array, just past its last index or further out leaves everything in place.
  for (int start : {-1, 10, 11}) {
    std::vector<int> a = base;
    Etc::ShuffleArray(a, start);
    EXPECT_EQ(a, base) << start;
  }
  std::vector<int> empty;
  Etc::ShuffleArray(empty, 0);
  EXPECT_TRUE(empty.empty());
}

TEST(EtcTest, ComputerNamesAreDrawnFromTheListWithRepeatsWeighted) {
  host::Engine engine;
  const auto& names = Etc::computerNames();
  ASSERT_EQ(names.size(), 60u);
  std::map<std::string, int> count;
  // With 60 entries, a name listed once is expected about 1000 times and one listed twice about
  // 2000 times. The factors 1.6 and 2.4 leave wide room for chance.
  for (int i = 0; i < 60000; ++i) {
    const std::string n = Etc::RandomComputerName();
    ASSERT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    ++count[n];
  }
  // Sixty entries less the two repeats.
  EXPECT_EQ(count.size(), 58u);  // every distinct name shows up
  // "Aiden" and "Caden" stand twice, so they come about twice as often as the others.
  EXPECT_GT(count["Aiden"], 1.6 * count["Sophia"]);
  EXPECT_GT(count["Caden"], 1.6 * count["Gavin"]);
  EXPECT_LT(count["Aiden"], 2.4 * count["Sophia"]);
}

}  // namespace
