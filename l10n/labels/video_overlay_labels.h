#pragma once

// The texts an overlay needs, gathered once from the catalogue. Overlays are drawn by the
// application and burned into exported videos by the host program, and an export may run after
// the language changed; neither looks texts up, they carry this set.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/platform/values/ordered_map.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_tag.h"

namespace quorvane::l10n {

enum class OverlayTextDirection { leftToRight, rightToLeft };

// A value: built once and never changed; the overlay view model, the export request and the
// export queue each keep their own copy.
struct SessionVideoOverlayLabels {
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
  std::string sectorLabelPattern;                  // holds "{section}" where the number goes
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

// What the set reads of the system it is built on.
struct VideoOverlayLabelContext {
  LocaleTag systemLocale;              // the operating system's primary locale
  bool alwaysUse24HourFormat = false;  // the system's short time format has no AM/PM field

  // The running system's, read through Qt.
  static VideoOverlayLabelContext ofSystem();
};

SessionVideoOverlayLabels buildVideoOverlayLabels(const AppLocalizations& l10n, const VideoOverlayLabelContext& context);

// The sector label pattern from the catalogue's text for a sample number: the first place the
// sample's digits appear becomes "{section}"; a translation that writes the number twice keeps
// the second as it is.
std::string sectorLabelPatternFrom(std::string_view sampleText, std::string_view sampleDigits);

// The locale overlay dates are written in: the system's own locale (its region decides date order
// and month names) when it speaks the application's language, else the application's language.
// Written with underscores, a region of up to three letters upper-cased ("en_gb" → "en_GB").
std::string overlayDateLocaleName(const LocaleTag& appLocale, const LocaleTag& systemLocale);

// True when a Qt time format has no AM/PM field (quoted text does not count).
bool timeFormatIs24Hour(std::string_view qtTimeFormat);

}  // namespace quorvane::l10n
