#pragma once

// The fixed text shapes of lap times, session lengths, sector times, time
// differences and gears. Every view formats through these, so a value reads
// the same everywhere. No locale: digits, colon and point are always the same.
// Hundredths are rounded in whole numbers, never through a double, so an exact
// half always goes away from zero (+1.005 s reads "+1.01").

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

// m:ss.hh, or h:mm:ss.hh from one hour; negative counts as 0, hundredths round halves up.
std::string formatLapDurationMs(std::int64_t milliseconds);

// mm:ss.hh, minutes never split into hours; hundredths round halves away from zero.
// A negative duration is written with a leading "-".
std::string formatLapDurationHundredths(std::chrono::microseconds duration);

// mm:ss, or h:mm:ss from one hour; fractions are dropped. A negative duration
// is written with a leading "-".
std::string formatSessionDuration(std::chrono::microseconds duration);

// Whole milliseconds as seconds with two decimals ("31.46"); "" for zero or less.
std::string formatLiveShareSectorSeconds(std::chrono::microseconds duration);

// Seconds with two decimals, "-" before a negative duration and no sign otherwise
// ("31.46" for 31.455 s, "-0.02" for -0.015 s, "-0.00" for -0.004 s).
std::string formatSecondsHundredths(std::chrono::microseconds duration);

// "+1.25", "-0.25", "0.00" for exactly zero; a non-zero duration keeps its sign
// even when it rounds to zero. With `withUnit` an "s" follows.
std::string formatSignedSeconds(std::chrono::microseconds duration, bool withUnit = false);

// Seconds as whole microseconds, halves away from zero; none for a non-finite
// value or one beyond the microsecond range. Views holding seconds as a double
// go through this before formatting.
std::optional<std::chrono::microseconds> secondsAsMicroseconds(double seconds);

// formatSignedSeconds of the seconds in whole microseconds; "--" for none, a
// non-finite value, or one beyond the microsecond range.
std::string formatLapDeltaSeconds(std::optional<double> seconds, bool withUnit = false);

// The gear's digits, "--" for none.
std::string formatGear(std::optional<std::int64_t> gear);

}  // namespace quorvane
