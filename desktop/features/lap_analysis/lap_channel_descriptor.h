#pragma once

// What the lap charts call a channel and how they write its values: a localised name, the unit the
// driver reads it in, and a formatter that follows the display units. Built afresh on each page build,
// so a change of units or the end of gear calibration shows at once.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/obd/domain/display_unit_preferences.h"
#include "core/features/session/domain/telemetry_trace_series.h"

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

struct LapChannelDescriptor {
  std::string id;     // the series id: "speed", "throttle", …, or a custom id such as "gear"
  std::string label;  // localised
  std::string unit;   // possibly empty
  std::shared_ptr<const TelemetryTraceSeries> series;  // the subject lap's
  DisplayUnitPreferences displayUnits;

  // "--" without a value (or for one that is not a finite number).
  std::string formatValue(std::optional<double> value) const;
  // The chart row's title: the label, then " — " and the unit when there is one.
  std::string chartTitle() const;
};

LapChannelDescriptor describeLapChannel(std::shared_ptr<const TelemetryTraceSeries> series,
                                        const DisplayUnitPreferences& displayUnits, bool gearCalibrating,
                                        const l10n::AppLocalizations& l10n);

}  // namespace quorvane::desktop
