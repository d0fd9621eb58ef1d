#include "core/features/session_import/domain/import_conversions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane::session_import {

namespace {

template <typename Field>
void takeIfPresent(Field& kept, const Field& later) {
  if (later) kept = later;
}

void mergeInto(ParsedImportSample& kept, const ParsedImportSample& later) {
  takeIfPresent(kept.latitude, later.latitude);
  takeIfPresent(kept.longitude, later.longitude);
  takeIfPresent(kept.speedKph, later.speedKph);
  takeIfPresent(kept.altitude, later.altitude);
  takeIfPresent(kept.heading, later.heading);
  takeIfPresent(kept.accuracy, later.accuracy);
  takeIfPresent(kept.satellites, later.satellites);
  takeIfPresent(kept.fixType, later.fixType);
  takeIfPresent(kept.dilutionOfPrecision, later.dilutionOfPrecision);
  takeIfPresent(kept.differential, later.differential);
  takeIfPresent(kept.accelX, later.accelX);
  takeIfPresent(kept.accelY, later.accelY);
  takeIfPresent(kept.accelZ, later.accelZ);
  takeIfPresent(kept.rpm, later.rpm);
  takeIfPresent(kept.throttlePlate, later.throttlePlate);
  takeIfPresent(kept.acceleratorPedal, later.acceleratorPedal);
  takeIfPresent(kept.brake, later.brake);
  takeIfPresent(kept.engineLoad, later.engineLoad);
  takeIfPresent(kept.gear, later.gear);
  takeIfPresent(kept.coolant, later.coolant);
}

// Further than this past both neighbours no logger's pause explains a sample's time.
constexpr std::int64_t kFarPastNeighboursMs = 86'400'000;

bool isFarPast(std::int64_t time, std::int64_t neighbour) {
  // The difference of two 64-bit times always fits an unsigned 64-bit value once the later is known.
  return time > neighbour &&
         static_cast<std::uint64_t>(time) - static_cast<std::uint64_t>(neighbour) > static_cast<std::uint64_t>(kFarPastNeighboursMs);
}

constexpr double kMinimumGpsAcceleration = 1.0;  // m/s²; weaker windows say nothing about the axis sign
constexpr double kCorrelationThreshold = 0.35;
constexpr size_t kMinimumPairs = 10;
constexpr std::int64_t kWindowMs = 1000;

struct Pairs {
  std::vector<double> gps;
  std::vector<double> file;
};

std::optional<double> pearson(const Pairs& pairs) {
  const size_t n = pairs.gps.size();
  if (n < kMinimumPairs) return std::nullopt;
  double meanG = 0;
  double meanA = 0;
  for (size_t i = 0; i < n; ++i) {
    meanG += pairs.gps[i];
    meanA += pairs.file[i];
  }
  meanG /= static_cast<double>(n);
  meanA /= static_cast<double>(n);
  double sumGA = 0;
  double sumGG = 0;
  double sumAA = 0;
  for (size_t i = 0; i < n; ++i) {
    const double dg = pairs.gps[i] - meanG;
    const double da = pairs.file[i] - meanA;
    sumGA += dg * da;
    sumGG += dg * dg;
    sumAA += da * da;
  }
  if (sumGG == 0 || sumAA == 0) return std::nullopt;
  return sumGA / (std::sqrt(sumGG) * std::sqrt(sumAA));
}

enum class AxisVerdict { keep, invert, drop };

AxisVerdict verdictFor(std::optional<double> correlation, double invertBelow, bool dropUncorrelated) {
  if (!correlation || *correlation >= kCorrelationThreshold) return AxisVerdict::keep;
  if (*correlation <= invertBelow) return AxisVerdict::invert;
  return dropUncorrelated ? AxisVerdict::drop : AxisVerdict::keep;
}

void applyVerdict(ImportReading& axis, AxisVerdict verdict) {
  if (!axis) return;
  if (verdict == AxisVerdict::invert) axis = -*axis;
  if (verdict == AxisVerdict::drop) axis.reset();
}

}  // namespace

double normalizeHeading(double degrees) {
  if (std::isnan(degrees)) return degrees;
  double result = std::fmod(degrees, 360.0);
  if (result < 0) result += 360.0;
  // fmod of a tiny negative value plus 360 can round up to 360 itself.
  if (result >= 360.0) result = 0.0;
  return result;
}

std::vector<ParsedImportSample> finalizeSamples(std::vector<ParsedImportSample> samples,
                                                std::vector<ImportWarning>* warningsSink) {
  if (samples.empty()) return samples;
  // A sample stamped far past the one before it and the one after it (or with none after it) carries a
  // damaged time stamp (a year 2100 in a drive of today): kept, it would stretch the session to its time.
  // It is left out and counted, as samples before the start are.
  std::vector<bool> farPast;
  std::int64_t farPastCount = 0;
  bool increasing = true;  // noted in the same walk: a long log's rows are walked once when all is in order
  for (size_t i = 1; i < samples.size(); ++i) {
    increasing = increasing && samples[i].elapsedMs > samples[i - 1].elapsedMs;
    const bool isolated = isFarPast(samples[i].elapsedMs, samples[i - 1].elapsedMs) &&
                          (i + 1 == samples.size() || isFarPast(samples[i].elapsedMs, samples[i + 1].elapsedMs));
    if (!isolated) continue;
    if (farPast.empty()) farPast.resize(samples.size());
    farPast[i] = true;
    ++farPastCount;
  }
  if (farPastCount > 0) {
    size_t index = 0;
    std::erase_if(samples, [&](const ParsedImportSample&) { return farPast[index++]; });
  }
  // Most logs are already in order with distinct, non-negative times: nothing to clamp, sort or merge.
  bool alreadyFinal = samples.front().elapsedMs >= 0 && (farPastCount > 0 || increasing);
  for (size_t i = 1; alreadyFinal && farPastCount > 0 && i < samples.size(); ++i) {
    alreadyFinal = samples[i].elapsedMs > samples[i - 1].elapsedMs;
  }
  if (alreadyFinal) {
    if (warningsSink != nullptr && farPastCount > 0) {
      warningsSink->push_back({ImportWarningKind::farFutureSamplesDropped, farPastCount, std::nullopt});
    }
    return samples;
  }
  // A sample timed before the start (a logger restart, two recordings joined, a clock glitch) is left out and
  // counted: moved to the start, it would overwrite the sample that really has that time with values from
  // another instant.
  const auto beforeStart = std::erase_if(samples, [](const ParsedImportSample& sample) { return sample.elapsedMs < 0; });
  const auto clamped = static_cast<std::int64_t>(beforeStart);
  std::stable_sort(samples.begin(), samples.end(),
                   [](const ParsedImportSample& a, const ParsedImportSample& b) { return a.elapsedMs < b.elapsedMs; });
  std::vector<ParsedImportSample> kept;
  kept.reserve(samples.size());
  std::int64_t merged = 0;
  for (auto& sample : samples) {
    if (!kept.empty() && kept.back().elapsedMs == sample.elapsedMs) {
      mergeInto(kept.back(), sample);
      ++merged;
    } else {
      kept.push_back(std::move(sample));
    }
  }
  if (warningsSink != nullptr) {
    if (clamped > 0) warningsSink->push_back({ImportWarningKind::negativeTimestampsClamped, clamped, std::nullopt});
    if (farPastCount > 0) {
      warningsSink->push_back({ImportWarningKind::farFutureSamplesDropped, farPastCount, std::nullopt});
    }
    if (merged > 0) warningsSink->push_back({ImportWarningKind::overlappingSamplesMerged, merged, std::nullopt});
  }
  return kept;
}

std::vector<ParsedImportSample> calibrateImportedAccelAxes(std::vector<ParsedImportSample> samples,
                                                           std::vector<ImportWarning>& warnings,
                                                           bool dropUncorrelated,
                                                           std::optional<double> lateralFlipCorrelation) {
  Pairs longitudinal;
  Pairs lateral;
  size_t start = 0;
  while (start < samples.size()) {
    size_t end = start + 1;
    while (end < samples.size() && samples[end].elapsedMs - samples[start].elapsedMs < kWindowMs) ++end;
    if (end >= samples.size()) break;  // the last window never completed
    const ParsedImportSample& s = samples[start];
    const ParsedImportSample& e = samples[end];
    const double dt = static_cast<double>(e.elapsedMs - s.elapsedMs) / 1000.0;
    double sumX = 0;
    double sumY = 0;
    size_t countX = 0;
    size_t countY = 0;
    for (size_t i = start; i <= end; ++i) {
      if (samples[i].accelX) {
        sumX += *samples[i].accelX;
        ++countX;
      }
      if (samples[i].accelY) {
        sumY += *samples[i].accelY;
        ++countY;
      }
    }
    if (s.speedKph && e.speedKph && countX > 0) {
      const double gpsAccel = (*e.speedKph - *s.speedKph) / 3.6 / dt;
      if (std::fabs(gpsAccel) >= kMinimumGpsAcceleration) {
        longitudinal.gps.push_back(gpsAccel);
        longitudinal.file.push_back(sumX / static_cast<double>(countX));
      }
    }
    if (s.heading && e.heading && s.speedKph && e.speedKph && countY > 0) {
      double dh = *e.heading - *s.heading;
      if (dh > 180) dh -= 360;
      if (dh < -180) dh += 360;
      const double speed = (*s.speedKph + *e.speedKph) / 2.0 / 3.6;
      const double gpsLateral = speed * (dh * std::numbers::pi / 180.0 / dt);
      if (std::fabs(gpsLateral) >= kMinimumGpsAcceleration) {
        lateral.gps.push_back(gpsLateral);
        lateral.file.push_back(sumY / static_cast<double>(countY));
      }
    }
    start = end;
  }

  const AxisVerdict longitudinalVerdict = verdictFor(pearson(longitudinal), -kCorrelationThreshold, dropUncorrelated);
  const AxisVerdict lateralVerdict =
      verdictFor(pearson(lateral), -lateralFlipCorrelation.value_or(kCorrelationThreshold), dropUncorrelated);
  if (longitudinalVerdict == AxisVerdict::keep && lateralVerdict == AxisVerdict::keep) return samples;

  if (longitudinalVerdict == AxisVerdict::invert || lateralVerdict == AxisVerdict::invert) {
    warnings.push_back({ImportWarningKind::accelAxesInverted, std::nullopt, std::nullopt});
  }
  if (longitudinalVerdict == AxisVerdict::drop || lateralVerdict == AxisVerdict::drop) {
    warnings.push_back({ImportWarningKind::accelChannelsDropped, std::nullopt, std::nullopt});
  }
  for (auto& sample : samples) {
    applyVerdict(sample.accelX, longitudinalVerdict);
    applyVerdict(sample.accelY, lateralVerdict);
  }
  return samples;
}

}  // namespace quorvane::session_import
