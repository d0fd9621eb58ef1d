/*
 * Turns a free-text unit, helped by the channel's name, into a quantity with the scale and offset
 * that bring values to °C, kPa or km/h. Parsing yields two forms of the unit, one lower-cased for
 * matching and one in its original case for SI prefixes. The name matters for a bare "c", "f" or
 * "k", which counts as a temperature only with further evidence. Text that stays doubtful yields
 * no resolution.
 */
#include "core/features/obd/domain/channel_unit_resolution.h"

#include <initializer_list>
#include <vector>

#include "core/features/obd/domain/unit_text.h"

namespace quorvane {
namespace {

// Plain ASCII ranges, independent of locale; bytes of other characters match none of these tests
// and therefore separate words.
bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

// Splits camelCase and ACRONYMWord boundaries apart, then cuts at anything that is not a letter or digit.
std::vector<std::string> channelNameWords(std::string_view name) {
  std::string spaced;
  spaced.reserve(name.size() * 2);
  for (size_t i = 0; i < name.size(); ++i) {
    spaced.push_back(name[i]);
    // First pass: "coolantTemp" becomes "coolant Temp", and a digit before a capital splits too.
    if (i + 1 < name.size() && isLowerOrDigit(name[i]) && isUpper(name[i + 1])) spaced.push_back(' ');
  }
  std::string split;
  split.reserve(spaced.size() * 2);
  size_t i = 0;
  while (i < spaced.size()) {
    if (!isUpper(spaced[i])) {
      split.push_back(spaced[i++]);
      continue;
    }
    size_t runEnd = i;
    while (runEnd < spaced.size() && isUpper(spaced[runEnd])) ++runEnd;
    const size_t runLength = runEnd - i;
    // Second pass: when a lower-case letter follows a run of capitals, the last capital starts the
    // next word. In "ECUTemp" the run is "ECUT", so "ECU", a space and "Te" are written, giving
    // "ECU Temp". A single capital, as in "Temp", is copied unchanged.
    if (runLength >= 2 && runEnd < spaced.size() && isLower(spaced[runEnd])) {
      split.append(spaced, i, runLength - 1);
      split.push_back(' ');
      split.append(spaced, runEnd - 1, 2);
      // The lower-case letter after the run was already written with the capital, so it is skipped
      // here.
      i = runEnd + 1;
    } else {
      split.append(spaced, i, runLength);
      i = runEnd;
    }
  }
  const std::string lower = unit_text::toLower(split);
  std::vector<std::string> words;
  std::string current;
  for (char c : lower) {
    if (isLowerOrDigit(c)) {
      current.push_back(c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has unspecified content, so it must be cleared before the next word is
      // collected.
      current.clear();
    }
  }
  // The last word has no separator after it to trigger the push in the loop.
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> options) {
  for (std::string_view option : options) {
    if (value == option) return true;
  }
  return false;
}

}  // namespace

bool channelNameNamesTemperature(std::string_view channelName) {
  for (const std::string& word : channelNameWords(channelName)) {
    // Testing the start of whole words accepts "oilTemp" and "thermocouple" but not "attempt",
    // where the letters sit inside a word.
    if (word.starts_with("temp") || word.starts_with("thermo")) return true;
  }
  return false;
}

ParsedUnit ParsedUnit::parse(std::string_view unit, std::string_view channelName) {
  std::string source(unit_text::trim(unit));
  std::string lower = unit_text::toLower(source);
  std::string prefix;
  // The position found in the lower-cased text also cuts the original, so lower-casing must keep
  // the byte length.
  if (size_t colon = lower.find(':'); colon != std::string::npos) {
    prefix = std::string(unit_text::trim(std::string_view(lower).substr(0, colon)));
    lower = lower.substr(colon + 1);
    source = source.substr(colon + 1);
  }
  std::string display(unit_text::trim(unit_text::removeDegreeSigns(source)));
  const std::string trimmedLower(unit_text::trim(lower));
  // Must be read before the signs are removed below, because the sign itself is proof of a
  // temperature.
  const bool hadDegreeSign = unit_text::containsDegreeSign(trimmedLower);
  std::string normalized(unit_text::trim(unit_text::removeDegreeSigns(trimmedLower)));
  // "C" on a channel called "coolantTemp" passes, as do "°C" and "temp:C"; "C" on "gear" returns
  // an empty unit, which resolveChannelUnit answers with no resolution.
  if (!hadDegreeSign && isOneOf(normalized, {"c", "f", "k"})) {
    const bool temperature =
        prefix == "temperature" || prefix == "temp" || channelNameNamesTemperature(channelName);
    if (!temperature) return {};
  }
  return {std::move(normalized), std::move(display)};
}

std::optional<ChannelUnitResolution> resolveChannelUnit(std::string_view unit, std::string_view channelName) {
  const ParsedUnit parsed = ParsedUnit::parse(unit, channelName);
  const std::string& n = parsed.normalized;
  const std::string& d = parsed.display;
  using Q = VehicleQuantity;
  if (n.empty()) return std::nullopt;
  // SI prefixes are case-sensitive: "MPa" is megapascal, while "mPa" or "PA" are too doubtful to guess.
  if (d == "Pa") return ChannelUnitResolution{Q::pressure, 0.001, 0};
  // The case-sensitive tests must precede the lower-cased one below, which would otherwise reject
  // "MPa" along with the doubtful spellings.
  if (d == "MPa") return ChannelUnitResolution{Q::pressure, 1000, 0};
  if (isOneOf(n, {"pa", "mpa"})) return std::nullopt;
  if (isOneOf(n, {"c", "degc", "deg c", "celsius", "centigrade"})) return ChannelUnitResolution{Q::temperature, 1, 0};
  if (isOneOf(n, {"f", "degf", "deg f", "fahrenheit"})) {
    // The offset applies after scaling, so (f - 32) * 5 / 9 is spread out: 212 * 5 / 9 - 160 / 9 =
    // 100.
    return ChannelUnitResolution{Q::temperature, 5.0 / 9.0, -160.0 / 9.0};
  }
  // Kelvin has the same step size as Celsius, so only the offset acts: 300 becomes 26.85.
  if (isOneOf(n, {"k", "kelvin"})) return ChannelUnitResolution{Q::temperature, 1, -273.15};
  if (n == "kpa") return ChannelUnitResolution{Q::pressure, 1, 0};
  if (isOneOf(n, {"hpa", "mbar"})) return ChannelUnitResolution{Q::pressure, 0.1, 0};
  if (n == "bar") return ChannelUnitResolution{Q::pressure, 100, 0};
  if (isOneOf(n, {"psi", "psig"})) return ChannelUnitResolution{Q::pressure, 6.894757293168361, 0};
  if (isOneOf(n, {"km/h", "kmh", "kph", "kmph"})) return ChannelUnitResolution{Q::speed, 1, 0};
  if (n == "mph") return ChannelUnitResolution{Q::speed, 1.609344, 0};
  if (isOneOf(n, {"m/s", "mps"})) return ChannelUnitResolution{Q::speed, 3.6, 0};
  if (isOneOf(n, {"kt", "kts", "knot", "knots"})) return ChannelUnitResolution{Q::speed, 1.852, 0};
  return std::nullopt;
}

}  // namespace quorvane
