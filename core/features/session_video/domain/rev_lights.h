#pragma once

// The rev-lights gauge: a strip of 15 shift lights that fill from 70 % of the maximum engine speed and are
// full at 96.5 %, green, then amber from 90 %, red from 94 %, flashing 90 ms on and 90 ms off at the shift
// point. Pure functions; the overlay painter and the export engine draw the lights from them.

#include <cstdint>
#include <string_view>

#include "core/features/overlay_layouts/domain/rev_lights_overlay_config.h"

namespace quorvane::session_video {

using overlay_layouts::RevLightsLedShape;
using overlay_layouts::RevLightsOverlayConfig;

enum class RevLightsZone { green, amber, red };

inline constexpr int kRevLightsLedCount = 15;
inline constexpr double kRevLightsStartFraction = 0.7;
inline constexpr double kRevLightsSpanFraction = 0.265;
inline constexpr double kRevLightsFullFraction = kRevLightsStartFraction + kRevLightsSpanFraction;
inline constexpr double kRevLightsAmberFraction = 0.9;
inline constexpr double kRevLightsRedFraction = 0.94;
inline constexpr std::int64_t kRevLightsFlashPeriodMs = 90;

// "RevLightsZone.green" and so on.
std::string_view toString(RevLightsZone zone);
// "RevLightsLedShape.rectangle" or "RevLightsLedShape.circle".
std::string_view toString(RevLightsLedShape shape);

// Engine speed over the maximum, within 0…1; 0 without a positive maximum.
double revLightsRpmFraction(double rpm, double maxRpm);
// How far the speed fraction is along the strip, within 0…1.
double revLightsActiveFraction(double rpmFraction);
// Lights lit at the speed fraction, 0…15 (nearest, halves away from zero).
int revLightsLitCount(double rpmFraction);
// The zone of light `index`, taken as 0…14.
RevLightsZone revLightsZoneForLed(int index);
// Whether the shift flash is on at `timeMs`: on in even 90 ms periods (counted toward zero).
bool revLightsFlashOn(std::int64_t timeMs);
// Whether the strip is at the shift point, where it flashes instead of filling.
inline bool revLightsAtShiftPoint(double rpmFraction) { return rpmFraction >= kRevLightsFullFraction; }

}  // namespace quorvane::session_video
