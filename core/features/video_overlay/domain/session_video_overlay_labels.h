#pragma once

// The texts an overlay needs, gathered once from the catalogue. Overlays are drawn by the
// application and burned into exported videos by the host program, and an export may run after
// the language changed; neither looks texts up, they carry this set.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/platform/values/ordered_map.h"

namespace quorvane::video_overlay {

enum class OverlayTextDirection { leftToRight, rightToLeft };

// A value: built once and never changed; the overlay view model, the export request and the
// export queue each keep their own copy.
struct SessionVideoOverlayLabels {
  static constexpr std::string_view kSectorPlaceholder = "{section}";

  std::string speed;
  std::string revs;
  std::string gear;
  std::string heartRate;
  std::string heartRateShort;
  std::string peakHeartRate;
  std::string pedal;
  std::string throttle;
  std::string throttleEstimated;
  std::string brake;
  std::string brakeEstimated;
  std::string gForce;
  std::string lap;
  std::string outLap;
  std::string inLap;
  std::string clockFaultLap;  // a lap the logger's clock left untimed
  std::string optimalLapShort;
  std::string lapTime;
  std::string delta;
  OrderedMap<std::string> deltaByReferenceKind;  // by reference kind name ("sessionBest", …)
  std::string sessionBest;
  std::string allTimeBest;
  std::string lapTimeLog;
  std::string sectorVsSessionBest;
  std::string sectorVsAllTimeBest;
  std::string sectorVsOptimal;
  std::string sectorLabelPattern;                  // holds kSectorPlaceholder where the number goes
  OrderedMap<std::string> recordedChannelLabels;  // by recorded channel name ("coolantTemperature", …)
  std::string telemetry;
  std::string minSpeed;
  OverlayTextDirection textDirection = OverlayTextDirection::leftToRight;
  std::string dateLocaleName;
  bool alwaysUse24HourFormat = false;
  std::string corner;

  // The sector text for a sector counted from 1: every "{section}" of the pattern replaced.
  std::string sectorLabel(std::int64_t section) const;

  bool operator==(const SessionVideoOverlayLabels&) const = default;
};

}  // namespace quorvane::video_overlay
