/*
 * Turns engine speed into the state of the shift-light strip: speed becomes a fraction of the
 * maximum, the fraction a count of lit lights, while zone and flash are worked out separately from
 * the light's index and the time.
 */
#include "core/features/session_video/domain/rev_lights.h"

#include <algorithm>
#include <cmath>

namespace quorvane::session_video {

std::string_view toString(RevLightsZone zone) {
  switch (zone) {
    case RevLightsZone::green: return "RevLightsZone.green";
    case RevLightsZone::amber: return "RevLightsZone.amber";
    case RevLightsZone::red: return "RevLightsZone.red";
  }
  return "RevLightsZone.green";
}

std::string_view toString(RevLightsLedShape shape) {
  return shape == RevLightsLedShape::circle ? "RevLightsLedShape.circle" : "RevLightsLedShape.rectangle";
}

double revLightsRpmFraction(double rpm, double maxRpm) {
  // The negated test also catches a NaN maximum, which `maxRpm <= 0` would let through.
  if (!(maxRpm > 0) || std::isnan(rpm)) return 0;
  return std::clamp(rpm / maxRpm, 0.0, 1.0);
}

double revLightsActiveFraction(double rpmFraction) {
  if (std::isnan(rpmFraction)) return 0;
  return std::clamp((rpmFraction - kRevLightsStartFraction) / kRevLightsSpanFraction, 0.0, 1.0);
}

int revLightsLitCount(double rpmFraction) {
  // At 0.85 the strip is 0.15 / 0.265 = 0.566 full, times 15 is 8.49, so 8 lights are lit.
  return std::clamp(static_cast<int>(std::round(revLightsActiveFraction(rpmFraction) * kRevLightsLedCount)), 0,
                    kRevLightsLedCount);
}

RevLightsZone revLightsZoneForLed(int index) {
  const int led = std::clamp(index, 0, kRevLightsLedCount - 1);
  // A light is judged by its upper edge: index 10 ends at 0.894 (green), 11 at 0.912 (amber), 13
  // at 0.947 (red).
  const double position = kRevLightsStartFraction + kRevLightsSpanFraction * (led + 1) / kRevLightsLedCount;
  if (position >= kRevLightsRedFraction) return RevLightsZone::red;
  if (position >= kRevLightsAmberFraction) return RevLightsZone::amber;
  return RevLightsZone::green;
}

bool revLightsFlashOn(std::int64_t timeMs) { return (timeMs / kRevLightsFlashPeriodMs) % 2 == 0; }

}  // namespace quorvane::session_video
