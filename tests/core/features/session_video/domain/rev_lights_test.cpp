/*
 * Checks the rev light strip from engine speed to what is shown. Speed over maximum becomes a
 * fraction, which decides how many of the 15 lights are lit and whether the shift point is
 * reached; the colour zone depends on a light's index and the flash on elapsed time. The last
 * checks cover names.
 */
#include "core/features/session_video/domain/rev_lights.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

TEST(RevLights, EngineSpeedToLitLights) {
  struct Case {
    double rpm;
    double maxRpm;
    int lit;
    bool shift;
  };
  // A maximum of zero or less lights nothing. At 0.70 the strip is still dark, 0.72 lights the
  // first light, and 0.96 lights all 15, yet the shift point comes only later, at 0.965. Speeds
  // above the maximum stay at 15 lights.
  for (const auto& c : std::vector<Case>{{5000, 0, 0, false},
                                         {5000, -1, 0, false},
                                         {7000, 10000, 0, false},
                                         {7200, 10000, 1, false},
                                         {9600, 10000, 15, false},
                                         {9650, 10000, 15, true},
                                         {12000, 10000, 15, true},
                                         {-300, 10000, 0, false}}) {
    const double fraction = revLightsRpmFraction(c.rpm, c.maxRpm);
    EXPECT_EQ(revLightsLitCount(fraction), c.lit) << c.rpm << "/" << c.maxRpm;
    EXPECT_EQ(revLightsAtShiftPoint(fraction), c.shift) << c.rpm << "/" << c.maxRpm;
  }
  EXPECT_DOUBLE_EQ(revLightsRpmFraction(5000, 0), 0);
  // The active fraction covers just the upper part of the speed range: half speed is still 0, full
  // speed is 1.
  EXPECT_DOUBLE_EQ(revLightsActiveFraction(0.5), 0);
  EXPECT_DOUBLE_EQ(revLightsActiveFraction(1), 1);
}

TEST(RevLights, ZonesAlongTheStrip) {
  std::vector<RevLightsZone> zones;
  for (int i = -3; i <= 20; ++i) zones.push_back(revLightsZoneForLed(i));
  // Lights 0–10 green, 11–12 amber, 13–14 red; indexes beyond the strip take its ends.
  for (int i = -3; i <= 20; ++i) {
    const int led = std::clamp(i, 0, 14);
    const auto expected = led <= 10 ? RevLightsZone::green : led <= 12 ? RevLightsZone::amber : RevLightsZone::red;
    // The loop began at -3, so light i was stored at position i + 3.
    EXPECT_EQ(zones[static_cast<std::size_t>(i + 3)], expected) << i;
  }
  EXPECT_EQ(toString(RevLightsZone::amber), "RevLightsZone.amber");
  EXPECT_EQ(toString(RevLightsLedShape::circle), "RevLightsLedShape.circle");
}

TEST(RevLights, FlashAlternatesEveryNinetyMilliseconds) {
  // The light is on for 90 ms, then off for 90 ms. Before zero, -50 is on and -90 off, as division
  // truncating toward zero gives; rounding down would turn -50 off.
  for (const auto& [ms, on] : std::vector<std::pair<std::int64_t, bool>>{
           {0, true}, {89, true}, {90, false}, {179, false}, {180, true}, {-50, true}, {-90, false}}) {
    EXPECT_EQ(revLightsFlashOn(ms), on) << ms;
  }
  // The wire name is matched with its exact letter case.
  EXPECT_EQ(overlay_layouts::revLightsLedShapeFromWireName("Circle"), std::nullopt);
  EXPECT_EQ(overlay_layouts::revLightsLedShapeFromWireName("circle"), RevLightsLedShape::circle);
}

}  // namespace
}  // namespace quorvane::session_video
