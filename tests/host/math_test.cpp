// Rotation conventions (Z, then X, then Y; read back in 0..360), the small numeric helpers the
// game leans on, the seeded generator and local time parsing.
#include "host/math.h"

#include <gtest/gtest.h>

#include <set>

#include "host/clock.h"
#include "host/random.h"

namespace {

using host::Vec3;

// Checks each axis with its own non-fatal expectation, so one failing run shows all three
// components. The default tolerance leaves room for float rounding in the trigonometry.
void expectNear(const Vec3& a, const Vec3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The cases with two angles pin the order. For (90, 0, 90), X first would leave right unchanged
// and Z would then turn it to up, (0, 1, 0), instead of forward.
TEST(RotationTest, EulerTurnsZThenXThenY) {
  struct Case {
    Vec3 euler, in, out;
  } cases[] = {
      {{0, 90, 0}, {0, 0, 1}, {1, 0, 0}},    // yaw right: forward becomes right
      {{90, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // pitch 90: forward points down
      {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},    // roll 90: right points up
      {{90, 0, 90}, {1, 0, 0}, {0, 0, 1}},   // Z first (right -> up), then X (up -> forward)
      {{90, 90, 0}, {0, 0, 1}, {0, -1, 0}},  // X then Y: down stays down
      {{0, 90, 90}, {1, 0, 0}, {0, 1, 0}},   // Z then Y: up stays up
  };
  for (const auto& c : cases) {
    // A failure is reported at a line inside expectNear, which all cases share; the trace tells
    // which angles were being tried.
    SCOPED_TRACE(testing::Message()
                 << "euler " << c.euler.x << "," << c.euler.y << "," << c.euler.z);
    expectNear(host::eulerToQuat(c.euler) * c.in, c.out);
  }
}

TEST(RotationTest, EulerRoundTripReadsBackIn0To360) {
  struct Case {
    Vec3 in, readBack;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},           {{10, 20, 30}, {10, 20, 30}},
      {{-90, 0, 0}, {270, 0, 0}},       {{0, -45, 0}, {0, 315, 0}},
      {{30, 400, -10}, {30, 40, 350}},  {{359, 181, 1}, {359, 181, 1}},
      {{45, 180, 270}, {45, 180, 270}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "euler " << c.in.x << "," << c.in.y << "," << c.in.z);
    const Vec3 back = host::quatToEuler(host::eulerToQuat(c.in));
    expectNear(back, c.readBack, 2e-3f);
    // The range is half open. A tiny negative angle plus 360 can round to exactly 360 in float,
    // and that has to come back as 0.
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(back[i], 0.f);
      EXPECT_LT(back[i], 360.f);
    }
  }
  // Any rotation survives the trip, including beyond the principal range of X.
  for (Vec3 e : {Vec3(120, 30, 40), Vec3(200, 10, 300), Vec3(89, 0, 0)}) {
    const auto q = host::eulerToQuat(e);
    const auto q2 = host::eulerToQuat(host::quatToEuler(q));
    // Compares turned vectors, not angles, because (120, 30, 40) and (60, 210, 220) are the same
    // rotation. The probe lies off every axis, so a wrong turn about any of them shows.
    expectNear(q * Vec3(0.3f, 0.5f, 0.8f), q2 * Vec3(0.3f, 0.5f, 0.8f), 1e-3f);
  }
}

TEST(RotationTest, LookRotationFacesTheTarget) {
  const Vec3 dir = glm::normalize(Vec3(1, -1, 2));
  expectNear(host::lookRotation(dir) * Vec3(0, 0, 1), dir);
  // The up hint keeps the right vector level.
  EXPECT_NEAR((host::lookRotation(dir) * Vec3(1, 0, 0)).y, 0.f, 1e-5f);
}

TEST(NumericTest, PingPongAndWrapAndMoveTowards) {
  struct Case {
    float t, len, want;
  } pp[] = {{0, 1, 0}, {0.5f, 1, 0.5f},   {1, 1, 1},         {1.5f, 1, 0.5f},
            {2, 1, 0}, {3.25f, 1, 0.75f}, {-0.25f, 1, 0.25f}};
  for (const auto& c : pp) EXPECT_NEAR(host::pingPong(c.t, c.len), c.want, 1e-5f) << c.t;
  EXPECT_FLOAT_EQ(host::wrapAngle360(-30), 330);
  EXPECT_FLOAT_EQ(host::wrapAngle360(720), 0);
  EXPECT_FLOAT_EQ(host::moveTowards(0.f, 10.f, 3.f), 3.f);
  EXPECT_FLOAT_EQ(host::moveTowards(9.f, 10.f, 3.f), 10.f);  // never overshoots
  EXPECT_FLOAT_EQ(host::lerp(2.f, 4.f, 1.5f), 4.f);          // clamped
}

TEST(NumericTest, SmoothDampSettlesWithoutOvershoot) {
  float v = 0, x = 0;
  // Ten seconds at 60 steps a second, over thirty times the 0.3 smoothing time. x and v live
  // outside the loop so that each call goes on from the last.
  for (int i = 0; i < 600; ++i) {
    x = host::smoothDamp(x, 10.f, v, 0.3f, 1.f / 60);
    ASSERT_LE(x, 10.f + 1e-4f);
  }
  EXPECT_NEAR(x, 10.f, 1e-3f);
}

TEST(RandomTest, IntegerUpperBoundExcludedFloatBoundsIncluded) {
  host::Random r(7);
  std::set<int> seen;
  for (int i = 0; i < 5000; ++i) {
    int v = r.range(2, 5);
    ASSERT_GE(v, 2);
    ASSERT_LT(v, 5);
    seen.insert(v);
  }
  EXPECT_EQ(seen, (std::set<int>{2, 3, 4}));
  // An empty or reversed integer range yields its first argument.
  EXPECT_EQ(r.range(3, 3), 3);
  EXPECT_EQ(r.range(4, 1), 4);
  for (int i = 0; i < 5000; ++i) {
    float f = r.range(1.f, 2.f);
    ASSERT_GE(f, 1.f);
    ASSERT_LE(f, 2.f);
  }
}

TEST(RandomTest, SameSeedSameSequence) {
  host::Random a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const auto x = a.nextU32();
    EXPECT_EQ(x, b.nextU32());
    // Gathered over 100 draws, since two seeds may agree on a single value by chance.
    differs |= x != c.nextU32();
  }
  EXPECT_TRUE(differs);
  a.setSeed(42);
  b.setSeed(42);
  EXPECT_EQ(a.range(0, 1000), b.range(0, 1000));
}

TEST(ClockTest, ParsesOverrideAndAdvancesWithRunningTime) {
  auto t = host::Clock::parse("2026-02-28T23:59");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->year, 2026);
  EXPECT_EQ(t->dayOfWeek, 6);  // a Saturday
  host::Clock clock;
  clock.setOverride(t);
  // 23:59:00 plus 90.5 seconds crosses midnight and, 2026 being no leap year, the month end too.
  // The text drops the half second; day 60 is 31 + 28 + 1.
  const auto later = clock.now(90.5);
  EXPECT_EQ(later.toString(), "2026-03-01 00:00:30");
  EXPECT_EQ(later.dayOfYear, 60);
  // Parsing has to check the calendar as well as the shape, and has to use up the whole string: a
  // trailing character is refused.
  for (const char* bad : {"", "2026-02-30T10:00", "2026-13-01T00:00", "2026-01-01T24:00",
                          "26-01-01T10:00", "2026-01-01T10:00x"})
    EXPECT_FALSE(host::Clock::parse(bad)) << bad;
}

}  // namespace
