// Random sessions and mappings through the import channel model and the shared conversions: sample
// finalisation, the accelerometer check, the channel inventory, applying a mapping, heart-rate binding and
// the time base. None of them may fail on data, and their results must keep their promises.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/features/session_import/domain/apply_import_channel_mapping.h"
#include "core/features/session_import/domain/heart_rate_binding.h"
#include "core/features/session_import/domain/import_channel_inventory.h"
#include "core/features/session_import/domain/import_clock.h"
#include "core/features/session_import/domain/import_conversions.h"

using namespace quorvane;
using namespace quorvane::session_import;

namespace {

// Half of the six choices give a value from -500 to 9000, so that readings often get past range
// checks; the others give NaN, an infinity or a double from the whole finite range.
double anyDouble(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return std::nan("");
    case 1: return in.ConsumeBool() ? INFINITY : -INFINITY;
    case 2: return in.ConsumeFloatingPoint<double>();
    default: return in.ConsumeFloatingPointInRange<double>(-500, 9000);
  }
}

// The value is drawn by the caller before this decides, so its input bytes are used up even when
// the result is empty.
template <typename T>
std::optional<T> maybe(FuzzedDataProvider& in, T value) {
  return in.ConsumeBool() ? std::optional<T>(value) : std::nullopt;
}

// The range includes zero and negatives, so gears below 1 reach the mapping and the gear check at
// the end has something to catch.
std::optional<int> anyInt(FuzzedDataProvider& in) {
  return maybe(in, in.ConsumeIntegralInRange<int>(-5, 9000));
}

std::string anyId(FuzzedDataProvider& in) {
  static const char* const kIds[] = {"heart_rate", "hr_bpm", "pulse", "oil_temperature", "Oil Temp (F)", "boost",
                                     "rpm", "gear", "fuel_level", "x", "", "__"};
  // The upper index must stay in step with the twelve entries of kIds; a larger one would read
  // past the array.
  if (in.ConsumeBool()) return kIds[in.ConsumeIntegralInRange<size_t>(0, 11)];
  return in.ConsumeRandomLengthString(16);
}

ParsedImportExtraChannel anyChannel(FuzzedDataProvider& in) {
  std::vector<std::int64_t> times;
  std::vector<double> values;
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, 40);
  for (size_t i = 0; i < n; ++i) times.push_back(in.ConsumeIntegralInRange<std::int64_t>(-1000, 100000));
  // The number of values is drawn apart from the number of times, so the two lists may differ in
  // length. The times are also unsorted and may repeat or be negative, all of which timeOrdered
  // has to accept.
  const size_t m = in.ConsumeIntegralInRange<size_t>(0, 40);
  for (size_t i = 0; i < m; ++i) values.push_back(anyDouble(in));
  // The F stands in a literal of its own because it is a hex digit and would otherwise be read as
  // part of the escape before it.
  static const char* const kUnits[] = {"", "bpm", "psi", "\xC2\xB0" "F", "K", "bar", "ratio", "deg F", "mbar"};
  std::string unit = kUnits[in.ConsumeIntegralInRange<size_t>(0, 8)];
  return ParsedImportExtraChannel::timeOrdered(anyId(in), std::move(times), std::move(unit), std::move(values));
}

// Times must be non-negative and strictly increasing: 0, 40, 80 passes, while 0, 40, 40 traps on
// the repeat. An empty list passes.
void checkSamples(const ParsedImportSamples& samples) {
  const auto times = samples.elapsedMs();
  for (size_t i = 0; i < times.size(); ++i) {
    if (times[i] < 0) __builtin_trap();
    if (i > 0 && times[i] <= times[i - 1]) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ParsedImportSession session;
  const size_t sampleCount = in.ConsumeIntegralInRange<size_t>(0, 60);
  std::int64_t t = 0;
  for (size_t i = 0; i < sampleCount; ++i) {
    // A step may be negative or zero, so times run backwards, repeat or fall below zero: 200
    // followed by a step of -300 gives -100. Finalising has to put this right before checkSamples
    // looks.
    t += in.ConsumeIntegralInRange<std::int64_t>(-300, 1500);
    ParsedImportSample s;
    s.elapsedMs = t;
    s.speedKph = maybe(in, anyDouble(in));
    // The heading is normalised from raw input, so normalizeHeading meets NaN and infinities as
    // well.
    s.heading = maybe(in, normalizeHeading(anyDouble(in)));
    s.accelX = maybe(in, anyDouble(in));
    s.accelY = maybe(in, anyDouble(in));
    s.latitude = maybe(in, anyDouble(in));
    s.longitude = maybe(in, anyDouble(in));
    s.rpm = anyInt(in);
    s.throttlePlate = maybe(in, anyDouble(in));
    s.gear = anyInt(in);
    s.coolant = anyInt(in);
    session.samples.push_back(s);
  }
  session.samples = finalizeSampleColumns(std::move(session.samples), &session.warnings);
  checkSamples(session.samples);
  session.samples = calibrateImportedAccelAxes(std::move(session.samples), session.warnings, in.ConsumeBool(),
                                               maybe(in, in.ConsumeFloatingPointInRange<double>(0, 1)));

  // The count is drawn once in the loop's initialiser and then counts down, so the bytes read by
  // anyChannel do not alter it.
  for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 4); i > 0; --i) session.canonicalSeries.push_back(anyChannel(in));
  for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 6); i > 0; --i) session.extraChannels.push_back(anyChannel(in));

  const ImportChannelInventory inventory = describeImportChannels(session);
  ImportChannelMapping mapping;
  // Up to six assignments build on one another, and a target may be drawn more than once, so later
  // steps can replace earlier ones.
  for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 6); i > 0; --i) {
    const auto target = kImportChannelTargets[in.ConsumeIntegralInRange<size_t>(0, kImportChannelTargetCount - 1)];
    // Left empty in case 0, which assigns no source to the target.
    std::optional<ImportChannelSourceRef> source;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: break;
      case 1:
        source = ImportCanonicalChannelRef{
            kImportChannelTargets[in.ConsumeIntegralInRange<size_t>(0, kImportChannelTargetCount - 1)]};
        break;
      // The slug comes from a random id, so the mapping may name a channel that the session does
      // not have.
      default: source = ImportExtraChannelRef{ParsedImportExtraChannel::slugify(anyId(in))}; break;
    }
    mapping = in.ConsumeBool() ? mapping.withExclusiveAssignment(target, source) : mapping.withAssignment(target, source);
  }
  // The results are thrown away; these calls are made to show that they do not crash on any
  // target, mapped or not.
  for (auto target : kImportChannelTargets) (void)inventory.effectiveSourceFor(target, mapping);
  const auto counts = mappedReadingsOutOfRange(session, inventory, mapping);
  (void)previewImportChannelMappingWarnings(inventory, mapping, counts);
  (void)mapping.debugDescription();

  // The session is passed without a move, because its extra channels are counted again below.
  const ParsedImportSession mapped = applyImportChannelMapping(session, mapping);
  checkSamples(mapped.samples);
  // At most six extra channels were generated above, so the limit in force here is 64.
  if (mapped.extraChannels.size() > std::max<size_t>(64, session.extraChannels.size())) __builtin_trap();
  for (const auto& sample : mapped.samples) {
    // With an empty mapping, a gear such as -5 from anyInt may remain; once something is mapped, a
    // gear below 1 is a failure.
    if (sample.gear && *sample.gear < 1 && !mapping.isEmpty()) __builtin_trap();
  }
  const ParsedImportSession bound = bindRecognisedHeartRate(mapped);
  // Only the first heart-rate series is checked; parsers and mappings never make two.
  const auto heartRateSeries = std::count_if(mapped.canonicalSeries.begin(), mapped.canonicalSeries.end(),
                                             [](const auto& c) { return c.id == "heart_rate"; });
  if (const auto* hr = bound.canonicalSeriesFor("heart_rate"); hr && heartRateSeries <= 1) {
    for (double v : hr->values) {
      // The negated form traps on NaN too, which a test for below 20 or above 250 would miss.
      if (!(v >= 20 && v <= 250)) __builtin_trap();
    }
  }

  // The range of 4e12 ms reaches about 126 years either side of 1970, so readings before the epoch
  // are covered. The calls below are checked for crashes alone.
  const DateTime reading = DateTime::fromEpochMilliseconds(in.ConsumeIntegralInRange<std::int64_t>(-4e12, 4e12), true);
  (void)resolveClockReadingUtc(reading, anyDouble(in));
  (void)clockReadingUtcOffsetMinutes(reading, DateTime::fromEpochMilliseconds(
                                                  in.ConsumeIntegralInRange<std::int64_t>(-4e12, 4e12), true));
  (void)localTimeOnDay(reading, in.ConsumeIntegral<std::int64_t>());
  (void)clockReadingOf(reading, in.ConsumeIntegralInRange<int>(-900, 900));
  (void)importedSessionClock(in.ConsumeIntegralInRange<std::int64_t>(0, 86'400'000LL * 30), anyInt(in), reading);
  return 0;
}
