/*
 * Turns durations, lap deltas and gears into display text. The arithmetic is done on unsigned
 * integer magnitudes, with the sign added separately as text. Where minutes are shown with
 * hundredths, rounding comes before the split into fields, so a carry reaches the seconds and
 * minutes. Seconds given as a double pass through secondsAsMicroseconds first, which may yield no
 * value.
 */
#include "core/features/session/domain/lap_time_format.h"

#include "core/platform/numeric/rounding.h"

namespace quorvane {

namespace {

// Pads but never cuts: 100 or more is returned with all its digits.
std::string twoDigits(std::uint64_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// The magnitude without overflow, even for the most negative count.
std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
}

// "s.hh" of a magnitude in microseconds, hundredths rounded in integers.
std::string secondsText(std::uint64_t micros) {
  const std::uint64_t hundredths = roundedQuotient(micros, 10000);
  return std::to_string(hundredths / 100) + "." + twoDigits(hundredths % 100);
}

}  // namespace

std::string formatLapDurationMs(std::int64_t milliseconds) {
  // Negative input is shown as "0:00.00".
  const std::uint64_t ms = milliseconds < 0 ? 0 : static_cast<std::uint64_t>(milliseconds);
  // 59,999 ms rounds to 6000 hundredths and reads "1:00.00"; rounding the seconds field on its own
  // could give 60.
  const std::uint64_t total = roundedQuotient(ms, 10);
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
  // There is no hours field, so minutes run past 59: 3,725 s gives 372,500 hundredths and reads
  // "62:05.00".
  const std::uint64_t total = roundedQuotient(abs, 10000);
  return std::string(micros < 0 ? "-" : "") + twoDigits(total / 6000) + ":" + twoDigits((total / 100) % 60) + "." +
         twoDigits(total % 100);
}

std::string formatSessionDuration(std::chrono::microseconds duration) {
  const std::int64_t micros = duration.count();
  // Whole seconds are cut, not rounded: 59.9 s reads "00:59".
  const std::uint64_t seconds = magnitude(micros) / 1000000;
  const std::uint64_t hours = seconds / 3600;
  // The sign needs at least one whole second, so -0.4 s reads "00:00" without a minus.
  const std::string sign = micros < 0 && seconds > 0 ? "-" : "";
  const std::string minutesAndSeconds = twoDigits((seconds / 60) % 60) + ":" + twoDigits(seconds % 60);
  if (hours == 0) return sign + minutesAndSeconds;
  return sign + std::to_string(hours) + ":" + minutesAndSeconds;
}

std::string formatLiveShareSectorSeconds(std::chrono::microseconds duration) {
  if (duration.count() <= 0) return "";
  // Zero and negative durations have already left as empty text, but a positive one under a
  // millisecond still reads "0.00".
  const std::int64_t wholeMs = duration.count() / 1000;
  return formatSecondsHundredths(std::chrono::milliseconds(wholeMs));
}

std::string formatSecondsHundredths(std::chrono::microseconds duration) {
  const std::int64_t micros = duration.count();
  return std::string(micros < 0 ? "-" : "") + secondsText(magnitude(micros));
}

std::string formatSignedSeconds(std::chrono::microseconds duration, bool withUnit) {
  const std::string unit = withUnit ? "s" : "";
  const std::int64_t micros = duration.count();
  // Only an exact zero goes unsigned; the sign follows the unrounded value, so 400 microseconds
  // read "+0.00".
  if (micros == 0) return "0.00" + unit;
  return std::string(micros < 0 ? "-" : "+") + secondsText(magnitude(micros)) + unit;
}

std::optional<std::chrono::microseconds> secondsAsMicroseconds(double seconds) {
  const auto micros = roundHalfAwayFromZero(seconds * 1e6);
  // An empty rounding result is passed on instead of a made-up number, and formatLapDeltaSeconds
  // shows it as "--".
  if (!micros) return std::nullopt;
  return std::chrono::microseconds(*micros);
}

std::string formatLapDeltaSeconds(std::optional<double> seconds, bool withUnit) {
  // A missing delta and one that cannot be converted end in the same placeholder.
  const auto micros = seconds ? secondsAsMicroseconds(*seconds) : std::nullopt;
  if (!micros) return "--";
  return formatSignedSeconds(*micros, withUnit);
}

// A present gear is printed as it is, zero and negative numbers included.
std::string formatGear(std::optional<std::int64_t> gear) { return gear ? std::to_string(*gear) : "--"; }

}  // namespace quorvane
