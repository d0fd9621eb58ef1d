/*
 * Turns a telemetry series into the name, unit and value text shown for it. describeLapChannel
 * chooses label and unit by the series' kind and keeps the series and the display units in the
 * descriptor. formatValue later switches on that same kind with those kept units, so a title and
 * its values follow the same preferences. A change of preferences therefore reaches only
 * descriptors built after it.
 */
#include "desktop/features/lap_analysis/lap_channel_descriptor.h"

#include <cmath>

#include "core/features/session/domain/lap_time_format.h"
#include "core/platform/text/number_text.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"

namespace quorvane::desktop {
namespace lap_channel_descriptor {
namespace {

// Halves round away from zero, so 72.5 reads "73". The value must be finite, which formatValue
// checks before calling.
std::string whole(double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

// Decimals for the fallback formatter of custom channels, chosen by exact id: none for a gear, two
// for the g channels, one for the rest.
int customPrecision(const std::string& id) {
  if (id == "gear") return 0;
  if (id == "lateral_g" || id == "longitudinal_g") return 2;
  return 1;
}

// The unlocalised name handed to the display units. Both the unit label and the value text take it
// from here, so the two lookups get the same name whatever the language.
std::string nameForUnits(const TelemetryTraceSeries& series) { return series.customLabel().value_or(series.id()); }

}  // namespace
}  // namespace lap_channel_descriptor

using namespace lap_channel_descriptor;

std::string LapChannelDescriptor::formatValue(std::optional<double> value) const {
  if (!value || !std::isfinite(*value)) return "--";
  // A descriptor without a series is written as a custom channel, with its id standing in for the
  // name.
  const TelemetryTraceKind kind = series ? series->kind() : TelemetryTraceKind::custom;
  switch (kind) {
    case TelemetryTraceKind::speed:
      // The unit label is the language's, set when the channel was described.
      return unit.empty() ? formatSpeedWithUnit(displayUnits.speedUnit, *value)
                          : formatSpeed(displayUnits.speedUnit, *value) + " " + unit;
    case TelemetryTraceKind::throttle:
    case TelemetryTraceKind::brake:
      // The value is taken as a percentage already and not scaled: 45.6 reads "46 %".
      return whole(*value) + " %";
    case TelemetryTraceKind::rpm:
      return whole(*value);
    case TelemetryTraceKind::heartRate:
      return whole(*value) + " bpm";
    case TelemetryTraceKind::delta: {
      // The delta arrives in seconds; when it has no microsecond form the text is "--", as for a
      // missing value.
      const auto micros = secondsAsMicroseconds(*value);
      return micros ? formatSecondsHundredths(*micros) : "--";
    }
    case TelemetryTraceKind::custom:
      break;
  }
  const int digits = customPrecision(id);
  const auto fallback = [digits](double v) {
    return digits == 0 ? std::to_string(static_cast<long long>(std::llround(v))) : fixedDecimalText(v, digits);
  };
  // A local copy, because the string view passed below points into it and it has to live through
  // the call.
  const std::optional<std::string> sourceUnit = series ? series->customUnit() : std::nullopt;
  const std::string name = series ? nameForUnits(*series) : id;
  const ChannelDisplayValue shown = displayUnits.formatChannelValue(
      sourceUnit ? std::optional<std::string_view>(*sourceUnit) : std::nullopt, name, fallback, *value);
  return shown.textWithUnit();
}

std::string LapChannelDescriptor::chartTitle() const { return unit.empty() ? label : label + " \u2014 " + unit; }

LapChannelDescriptor describeLapChannel(std::shared_ptr<const TelemetryTraceSeries> series,
                                        const DisplayUnitPreferences& displayUnits, bool gearCalibrating,
                                        const l10n::AppLocalizations& l10n) {
  LapChannelDescriptor descriptor;
  descriptor.displayUnits = displayUnits;
  // Without a series the id, label and unit stay empty, but the display units are already set, so
  // formatValue still works.
  if (!series) return descriptor;
  descriptor.id = series->id();
  switch (series->kind()) {
    case TelemetryTraceKind::speed:
      descriptor.label = l10n.speed();
      descriptor.unit = l10n::localizedSpeedUnitLabel(l10n, displayUnits.speedUnit);
      break;
    case TelemetryTraceKind::throttle:
      descriptor.label = series->estimated() ? l10n.throttleEstimated() : l10n.throttle();
      descriptor.unit = "%";
      break;
    case TelemetryTraceKind::brake:
      descriptor.label = series->estimated() ? l10n.brakeEstimated() : l10n.brake();
      descriptor.unit = "%";
      break;
    case TelemetryTraceKind::rpm:
      // The unit stays empty, so chartTitle gives the label alone and formatValue writes a bare
      // number.
      descriptor.label = l10n.rpm();
      break;
    case TelemetryTraceKind::heartRate:
      descriptor.label = l10n.heartRate();
      descriptor.unit = "bpm";
      break;
    case TelemetryTraceKind::delta:
      descriptor.label = l10n.delta();
      // Used by the title; formatValue does not read it for a delta.
      descriptor.unit = "s";
      break;
    case TelemetryTraceKind::custom: {
      // The order decides the name: the calibration label for a gear still being learnt, then the
      // localised name known for the id, then the series' own label, and last the bare id.
      if (series->id() == "gear" && gearCalibrating) {
        descriptor.label = l10n.gearCalibrating();
      } else if (auto canonical = l10n::canonicalTraceChannelLabel(l10n, series->id())) {
        descriptor.label = std::move(*canonical);
      } else {
        descriptor.label = series->customLabel().value_or(series->id());
      }
      const auto& unit = series->customUnit();
      descriptor.unit = displayUnits.labelForSourceUnit(
          unit ? std::optional<std::string_view>(*unit) : std::nullopt, nameForUnits(*series));
      break;
    }
  }
  // Moved only after the switch, which reads the series throughout and holds a reference to its
  // unit.
  descriptor.series = std::move(series);
  return descriptor;
}

}  // namespace quorvane::desktop
