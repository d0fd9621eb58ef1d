/*
 * Turns a channel's source value and free-text unit into text and a label in the user's chosen
 * unit. Methods that take a source unit resolve it through resolutionOf first; the resulting
 * quantity, scale and offset bring the value to the canonical unit, and the quantity then selects
 * conversion, digits and label from the preferences. An unrecognised unit keeps its own text as
 * the label. Nothing is cached, so changed preferences take effect on the next call.
 */
#include "core/features/obd/domain/display_unit_preferences.h"

#include "core/features/obd/domain/channel_unit_resolution.h"
#include "core/platform/text/number_text.h"

namespace quorvane {
namespace {

// A missing unit and an empty one both count as unrecognised, so callers need only one check.
std::optional<ChannelUnitResolution> resolutionOf(std::optional<std::string_view> unit, std::string_view channel) {
  if (!unit || unit->empty()) return std::nullopt;
  return resolveChannelUnit(*unit, channel);
}

}  // namespace

std::string ChannelDisplayValue::textWithUnit() const {
  if (unitLabel.empty()) return text;
  // Compares the two UTF-8 bytes of the degree sign, so a label holding it in another encoding
  // would get the space.
  if (unitLabel.starts_with("\xC2\xB0")) return text + unitLabel;
  return text + " " + unitLabel;
}

ChannelDisplayValue DisplayUnitPreferences::formatChannelValue(std::optional<std::string_view> sourceUnit,
                                                               std::string_view channelName,
                                                               const std::function<std::string(double)>& fallback,
                                                               double value) const {
  const auto resolution = resolutionOf(sourceUnit, channelName);
  // The fallback runs only on this path and gets the raw value, so it must be callable whenever a
  // unit may go unrecognised.
  if (!resolution) return {std::string(sourceUnit.value_or("")), fallback(value)};
  // For a source in bar, a scale of 100 and offset 0 turn 1.5 into 150 kPa; a bar preference then
  // brings it back to 1.5, shown with two digits.
  const double canonical = value * resolution->scale + resolution->offset;
  const double shown = fromCanonical(resolution->quantity, canonical);
  return {labelFor(resolution->quantity), fixedDecimalText(shown, fractionDigitsFor(resolution->quantity))};
}

std::string DisplayUnitPreferences::labelForSourceUnit(std::optional<std::string_view> sourceUnit,
                                                       std::string_view channelName) const {
  // Uses the same resolution as formatChannelValue, so a label fetched on its own matches the one
  // beside the values.
  if (const auto resolution = resolutionOf(sourceUnit, channelName)) return labelFor(resolution->quantity);
  return std::string(sourceUnit.value_or(""));
}

std::optional<VehicleQuantity> DisplayUnitPreferences::quantityOf(std::optional<std::string_view> sourceUnit,
                                                                  std::string_view channelName) const {
  if (const auto resolution = resolutionOf(sourceUnit, channelName)) return resolution->quantity;
  return std::nullopt;
}

std::string DisplayUnitPreferences::labelFor(VehicleQuantity quantity) const {
  switch (quantity) {
    case VehicleQuantity::speed:
      return std::string(speedUnitLabel(speedUnit));
    case VehicleQuantity::temperature:
      // The literals are split because F and C are hex digits: written together, they would be
      // read as part of the \xB0 escape.
      return temperatureUnit == TemperatureUnit::fahrenheit ? "\xC2\xB0"
                                                              "F"
                                                            : "\xC2\xB0"
                                                              "C";
    case VehicleQuantity::pressure:
      switch (pressureUnit) {
        case PressureUnit::kpa:
          return "kPa";
        case PressureUnit::bar:
          return "bar";
        case PressureUnit::psi:
          return "psi";
      }
      break;
  }
  // Reached only for an enum value outside the named ones; the empty label makes textWithUnit show
  // the bare number.
  return {};
}

int DisplayUnitPreferences::fractionDigitsFor(VehicleQuantity quantity) const {
  if (quantity != VehicleQuantity::pressure) return 0;
  switch (pressureUnit) {
    case PressureUnit::bar:
      return 2;
    case PressureUnit::psi:
      return 1;
    case PressureUnit::kpa:
      break;
  }
  return 0;
}

double DisplayUnitPreferences::fromCanonical(VehicleQuantity quantity, double canonicalValue) const {
  switch (quantity) {
    case VehicleQuantity::speed:
      return fromKph(speedUnit, canonicalValue);
    case VehicleQuantity::pressure:
      return fromKpa(pressureUnit, canonicalValue);
    case VehicleQuantity::temperature:
      return fromCelsius(temperatureUnit, canonicalValue);
  }
  return canonicalValue;
}

}  // namespace quorvane
