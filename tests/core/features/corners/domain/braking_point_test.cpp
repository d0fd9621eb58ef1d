/*
 * Checks, over a table of distance and speed pairs, that the braking point is the last point in
 * the window whose speed is still close to the highest one there.
 */
#include "core/features/corners/domain/braking_point.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::corners {
namespace {

TEST(BrakingPoint, LastPointAtNearlyTopSpeedInTheWindow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using Profile = std::vector<std::pair<double, double>>;
  struct Case {
    const char* what;
    Profile profile;
    std::optional<double> expected;
  };
  // The window is 10 to 40 m, so {5, 300} does not raise the top speed. In the last case 2 % below
  // 120 is 117.6, so 119 at 40 m still counts.
  const std::vector<Case> cases = {
      {"two points", {{10, 100}, {20, 120}}, std::nullopt},
      {"three points", {{10, 100}, {20, 120}, {30, 80}}, 20.0},
      {"only accelerating", {{10, 100}, {20, 120}, {30, 140}}, 30.0},
      {"flat within 2 %", {{10, 100}, {20, 99}, {30, 98.5}}, 30.0},
      {"standing", {{10, 0}, {20, 0}, {30, 0}}, std::nullopt},
      {"unordered, outside points ignored", {{30, 80}, {5, 300}, {10, 100}, {20, 120}}, 20.0},
      {"a NaN first reading", {{10, nan}, {20, 120}, {30, 80}, {40, 119}}, 40.0},
  };
  for (const auto& c : cases) EXPECT_EQ(brakingPointMetres(c.profile, 10, 40), c.expected) << c.what;
}

}  // namespace
}  // namespace quorvane::corners
