/*
 * Turns the channel targets, sources and warnings of a session import into display text, taking
 * nearly all wording from the AppLocalizations passed in. Label lookups are plain switches, and
 * the summary and detail builders combine them with column names, units and numbers. Nothing is
 * kept between calls, so passing another catalogue is enough to change language. The number format
 * does not follow that catalogue: importChannelDetail takes the locale separately and hands it to
 * formatLocaleDecimal, so the caller has to keep the two in step.
 */
#include "l10n/import_channel_labels.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace quorvane::l10n {

using session_import::ImportChannelTarget;
using session_import::ImportChannelTargetGroup;
using session_import::ImportWarningKind;

namespace {

constexpr std::string_view kChannelDetailSeparator = " \u00B7 ";

// The separator goes in only once some text is there, so an empty first part leaves no dangling
// dot: {"", "bar"} gives "bar".
std::string joinChannelDetailParts(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += kChannelDetailSeparator;
    joined += part;
  }
  return joined;
}

// Case-insensitive comparison for the unit/column test; ASCII folding is enough for unit names.
bool unitEqualsColumnName(std::string_view a, std::string_view b) {
  // Equal lengths are settled first, which lets the loop index b with a's positions. Bytes outside
  // A to Z are compared unchanged, so "RPM" equals "rpm" while accented letters have to match byte
  // for byte.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Hands on the catalogue's view without copying it. Several targets borrow the texts of recorded
// channels or CAN bus targets, so rewording one of those changes this label too; boostPressure,
// for instance, shows the manifold relative pressure text.
std::string_view importChannelTargetLabel(ImportChannelTarget target, const AppLocalizations& texts) {
  using T = ImportChannelTarget;
  switch (target) {
    case T::rpm: return texts.sessionImportChannelTargetRpm();
    case T::throttlePlate: return texts.sessionImportChannelTargetThrottlePlate();
    case T::acceleratorPedal: return texts.sessionImportChannelTargetAcceleratorPedal();
    case T::brake: return texts.sessionImportChannelTargetBrake();
    case T::engineLoad: return texts.sessionImportChannelTargetEngineLoad();
    case T::gear: return texts.sessionImportChannelTargetGear();
    case T::coolant: return texts.sessionImportChannelTargetCoolant();
    case T::massAirFlow: return texts.recordedChannelMassAirFlow();
    case T::timingAdvance: return texts.recordedChannelTimingAdvance();
    case T::heartRate: return texts.sessionImportChannelTargetHeartRate();
    case T::oilTemperature: return texts.canBusTargetOilTemperature();
    case T::intakeAirTemperature: return texts.canBusTargetIntakeTemperature();
    case T::ambientAirTemperature: return texts.canBusTargetAmbientTemperature();
    case T::manifoldPressure: return texts.canBusTargetManifoldPressure();
    case T::boostPressure: return texts.canBusTargetManifoldRelativePressure();
    case T::barometricPressure: return texts.canBusTargetBarometricPressure();
    case T::fuelLevel: return texts.canBusTargetFuelLevel();
    case T::fuelRate: return texts.recordedChannelFuelRate();
    case T::batteryVoltage: return texts.batteryVoltage();
    case T::tyrePressureFl: return texts.canBusTargetTyrePressureFl();
    case T::tyrePressureFr: return texts.canBusTargetTyrePressureFr();
    case T::tyrePressureRl: return texts.canBusTargetTyrePressureRl();
    case T::tyrePressureRr: return texts.canBusTargetTyrePressureRr();
    case T::tyreTemperatureFl: return texts.canBusTargetTyreTemperatureFl();
    case T::tyreTemperatureFr: return texts.canBusTargetTyreTemperatureFr();
    case T::tyreTemperatureRl: return texts.canBusTargetTyreTemperatureRl();
    case T::tyreTemperatureRr: return texts.canBusTargetTyreTemperatureRr();
  }
  // Reached only by a value outside the listed enumerators, which gets an empty label. With no
  // default case, compilers can warn when a new target lacks a text.
  return {};
}

std::string_view importChannelGroupLabel(ImportChannelTargetGroup group, const AppLocalizations& texts) {
  using G = ImportChannelTargetGroup;
  switch (group) {
    case G::engine: return texts.sessionImportChannelGroupEngine();
    case G::driver: return texts.sessionImportChannelGroupDriver();
    case G::temperatures: return texts.sessionImportChannelGroupTemperatures();
    case G::pressures: return texts.sessionImportChannelGroupPressures();
    case G::fuelAndElectrical: return texts.sessionImportChannelGroupFuelAndElectrical();
    case G::tyres: return texts.sessionImportChannelGroupTyres();
  }
  return {};
}

std::string importChannelSourceLabel(const session_import::ImportChannelSourceRef& source,
                                     const AppLocalizations& texts) {
  if (const auto* canonical = std::get_if<session_import::ImportCanonicalChannelRef>(&source)) {
    return std::string(importChannelTargetLabel(canonical->target, texts));
  }
  return std::get<session_import::ImportExtraChannelRef>(source).id;
}

std::string importChannelSourceSummary(ImportChannelTarget target,
                                       const session_import::ImportChannelInventory& inventory,
                                       const session_import::ImportChannelMapping& mapping,
                                       const AppLocalizations& texts) {
  // The effective source is looked up first because a target without one reads as not mapped even
  // if the mapping holds a decision for it.
  const auto source = inventory.effectiveSourceFor(target, mapping);
  if (!source) return std::string(texts.sessionImportChannelNotMapped());
  if (mapping.hasDecisionFor(target)) return importChannelSourceLabel(*source, texts);
  std::string summary(texts.sessionImportChannelAutoLabel());
  const auto* channel = inventory.channelFor(*source);
  if (channel != nullptr && channel->sourceName) {
    summary += kChannelDetailSeparator;
    summary += *channel->sourceName;
  }
  return summary;
}

std::string formatLocaleDecimal(double value, int fractionDigits, std::string_view locale) {
  // ICU calls do nothing once the status holds a failure, so it has to start at U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  // The view need not end in a null byte, so a temporary std::string supplies the C string that
  // icu::Locale expects.
  const icu::Locale icuLocale(std::string(locale).c_str());
  const auto formatted = icu::number::NumberFormatter::withLocale(icuLocale)
                             .precision(icu::number::Precision::fixedFraction(fractionDigits))
                             .formatDouble(value, status);
  std::string text;
  if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(text);
  // The status is tested again because toString can fail too. The fallback keeps the digit count
  // but not the locale's format: 3.5 with two digits becomes "3.50" in the C locale.
  if (U_FAILURE(status) || text.empty()) {
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "%.*f", fractionDigits, value);
    return fallback;
  }
  return text;
}

std::string importChannelDetail(const session_import::ImportBindableChannel& channel, const AppLocalizations& texts,
                                std::string_view locale) {
  std::vector<std::string> parts;
  if (channel.sourceName) parts.push_back(*channel.sourceName);
  // A unit that only repeats the column name is left out: column "RPM" with unit "rpm" yields one
  // part, whereas a channel without a column name keeps its unit.
  if (!channel.unit.empty() && (!channel.sourceName || !unitEqualsColumnName(channel.unit, *channel.sourceName))) {
    parts.push_back(channel.unit);
  }
  // A wide range reads better without decimals; a narrow one (or an unknown span) needs two to say anything.
  const double span = std::fabs(channel.maxValue - channel.minValue);
  // 0 to 10 has a span of 10 and prints whole numbers; 0 to 9.5 prints "0.00" and "9.50" in
  // English. Both ends share the digit count, and a NaN span fails the comparison and gets two
  // decimals.
  const int decimals = span >= 10 ? 0 : 2;
  parts.push_back(texts.sessionImportChannelRange(formatLocaleDecimal(channel.minValue, decimals, locale),
                                                  formatLocaleDecimal(channel.maxValue, decimals, locale)));
  parts.push_back(texts.sessionImportChannelSampleCount(channel.sampleCount));
  return joinChannelDetailParts(parts);
}

std::string importWarningText(const session_import::ImportWarning& warning, const AppLocalizations& texts) {
  // A missing count reads as 0 and a missing detail as an empty text. The view points into the
  // warning's own string, so it is valid only while the warning lives.
  const std::int64_t count = warning.count.value_or(0);
  const std::string_view detail = warning.detail ? std::string_view(*warning.detail) : std::string_view();
  using K = ImportWarningKind;
  switch (warning.kind) {
    case K::unrecognisedFile: return texts.sessionImportUnrecognisedFile(detail);
    case K::noGpsData: return texts.sessionImportNoGpsData(detail);
    case K::negativeTimestampsClamped: return std::string(texts.sessionImportWarningClampedTimestamps());
    case K::overlappingSamplesMerged: return std::string(texts.sessionImportWarningMergedSamples());
    case K::gpxTimingApproximate: return std::string(texts.sessionImportWarningGpxTiming());
    case K::lapCountFromSummary: return texts.sessionImportWarningLapCount(count, detail);
    case K::extraFilesIgnored: return texts.sessionImportWarningExtraFiles(detail);
    case K::accelAxesInverted: return std::string(texts.sessionImportWarningAccelInverted());
    case K::accelChannelsDropped: return std::string(texts.sessionImportWarningAccelDropped());
    case K::extraChannelsDropped: return texts.sessionImportWarningExtraChannelsDropped(count);
    case K::mappedValuesOutOfRange: return texts.sessionImportWarningMappedValuesOutOfRange(count);
    case K::trackPointsSkipped: return session_import::englishTextOf(warning);
  }
  return session_import::englishTextOf(warning);
}

}  // namespace quorvane::l10n
