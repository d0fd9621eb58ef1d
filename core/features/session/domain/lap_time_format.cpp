#include "core/features/session/domain/lap_time_format.h"

#include <cmath>
#include <cstdio>

#include "core/platform/numeric/rounding.h"
#include "core/platform/text/number_text.h"

namespace quorvane {

namespace {

std::string twoDigits(std::uint64_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// The magnitude without overflow, even for the most negative count.
std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
}

}  // namespace

std::string formatLapDurationMs(std::int64_t milliseconds) {
  const std::uint64_t ms = milliseconds < 0 ? 0 : static_cast<std::uint64_t>(milliseconds);
  const std::uint64_t total = ms / 10 + (ms % 10 >= 5 ? 1 : 0);
  const std::uint64_t hundredths = total % 100;
  const std::uint64_t seconds = (total / 100) % 60;
  const std::uint64_t totalMinutes = total / 6000;
  const std::uint64_t hours = total / 360000;
  if (hours == 0) return std::to_string(totalMinutes) + ":" + twoDigits(seconds) + "." + twoDigits(hundredths);
  return std::to_string(hours) + ":" + twoDigits(totalMinutes % 60) + ":" + twoDigits(seconds) + "." +
         twoDigits(hundredths);
}

std::string formatLapDurationHundredths(std::chrono::microseconds duration) {
  const std::int64_t micros = duration.count();
  const std::uint64_t abs = magnitude(micros);
  const std::uint64_t total = abs / 10000 + (abs % 10000 >= 5000 ? 1 : 0);
  return std::string(micros < 0 ? "-" : "") + twoDigits(total / 6000) + ":" + twoDigits((total / 100) % 60) + "." +
         twoDigits(total % 100);
}

std::string formatSessionDuration(std::chrono::microseconds duration) {
  const std::int64_t micros = duration.count();
  const std::uint64_t seconds = magnitude(micros) / 1000000;
  const std::uint64_t hours = seconds / 3600;
  const std::string sign = micros < 0 && seconds > 0 ? "-" : "";
  const std::string minutesAndSeconds = twoDigits((seconds / 60) % 60) + ":" + twoDigits(seconds % 60);
  if (hours == 0) return sign + minutesAndSeconds;
  return sign + std::to_string(hours) + ":" + minutesAndSeconds;
}

std::string formatLiveShareSectorSeconds(std::chrono::microseconds duration) {
  if (duration.count() <= 0) return "";
  const std::int64_t wholeMs = duration.count() / 1000;
  return fixedDecimalText(static_cast<double>(wholeMs) / 1000.0, 2);
}

std::string formatSignedSeconds(std::chrono::microseconds duration, bool withUnit) {
  const std::string unit = withUnit ? "s" : "";
  const std::int64_t micros = duration.count();
  if (micros == 0) return "0.00" + unit;
  return std::string(micros < 0 ? "-" : "+") + fixedDecimalText(static_cast<double>(magnitude(micros)) / 1e6, 2) +
         unit;
}

std::string formatLapDeltaSeconds(std::optional<double> seconds, bool withUnit) {
  if (!seconds || !std::isfinite(*seconds)) return "--";
  const auto micros = roundHalfAwayFromZero(*seconds * 1e6);
  if (!micros) return "--";
  return formatSignedSeconds(std::chrono::microseconds(*micros), withUnit);
}

std::string formatGear(std::optional<std::int64_t> gear) { return gear ? std::to_string(*gear) : "--"; }

}  // namespace quorvane
