/*
 * Builds a lap that can be played from the best sections of several laps. The two public builders,
 * for one session and for a day, only fill StitchedOptimalInputs and supply two callbacks: which
 * lap a section comes from, and which time window it covers there. buildStitchedOptimalPlayback
 * then walks the sections in order, cuts each one's samples from its source lap and rescales their
 * times to the section's length. A running cursor holds the output time at which the current
 * section begins. LapRouteGeometry gives the lap's path by distance, used to place a section that
 * has no usable window.
 */
#include "core/features/playback/presentation/optimal_reference_playback.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/samples/domain/gps_sample_rows.h"
#include "core/features/samples/domain/sample_interpolation.h"

namespace quorvane::playback {

namespace optimal_reference_playback {
namespace {

// Rounds to the nearest millisecond, halves away from zero: 61,234,500 µs becomes 61,235 ms.
std::int64_t roundedMs(std::chrono::microseconds duration) {
  return static_cast<std::int64_t>(std::llround(static_cast<double>(duration.count()) / 1000.0));
}

// The three output streams; a sample landing on the time of the list's last sample is dropped, so the
// end of one section and the start of the next give one sample.
struct StitchedStreams {
  // Date of output time 0. Sample times start at the lap's startedAtMs, so a sample at t is dated
  // startTime + t, not startTime plus its offset into the lap.
  DateTime startTime;
  std::vector<samples::SessionGpsSample> gps;
  std::vector<samples::SessionTelemetrySample> obd;
  std::vector<samples::SessionHeartRateSample> heartRate;

  // The first sample to arrive at a time wins. Only the last entry is compared, so callers must
  // add samples in output order.
  void addGps(const samples::SessionGpsSample& sample, std::int64_t t) {
    if (!gps.empty() && gps.back().elapsedMs() == t) return;
    // The copy plays at its stitched time, so it carries no delivery lag of its source: the OBD
    // samples were already moved onto the receipt clock.
    gps.push_back(sample.copyWith(t, startTime.plusMilliseconds(t), true, 0));
  }
  void addObd(const samples::SessionTelemetrySample& sample, std::int64_t t) {
    if (!obd.empty() && obd.back().elapsedMs() == t) return;
    obd.push_back(sample.copyWith(t, startTime.plusMilliseconds(t)));
  }
  void addHeartRate(const samples::SessionHeartRateSample& sample, std::int64_t t) {
    if (!heartRate.empty() && heartRate.back().elapsedMs() == t) return;
    heartRate.push_back(sample.copyWith(t, startTime.plusMilliseconds(t)));
  }
};

}  // namespace
}  // namespace optimal_reference_playback

using namespace optimal_reference_playback;

// The path runs from an interpolated sample at the lap's start, through the rows strictly inside
// the lap, to an interpolated sample at its end. Distances therefore begin at the lap start itself
// and not at the nearest GPS row.
std::optional<LapRouteGeometry> LapRouteGeometry::forLap(const SessionLapSummary& lap,
                                                         const samples::GpsSampleListPtr& rows) {
  if (!rows || rows->empty()) return std::nullopt;
  // Positions are dereferenced unchecked in the distance loop, so rows without one have to be gone
  // by here.
  const auto around = samples::positionedGpsRows(samples::gpsRowsAroundSpan(rows, lap.startedAtMs, lap.endedAtMs));
  const auto ordered = gps::gpsSamplesInPlaybackOrder(*around);
  std::vector<samples::SessionGpsSample> route;
  if (auto first = samples::gpsSampleAtElapsed(*ordered, lap.startedAtMs)) route.push_back(*first);
  for (const auto& row : *ordered) {
    // Both comparisons are strict because a row exactly on the start or end is already represented
    // by the edge sample; including it would put the same moment in the route twice.
    if (row.elapsedMs() > lap.startedAtMs && row.elapsedMs() < lap.endedAtMs) route.push_back(row);
  }
  if (auto last = samples::gpsSampleAtElapsed(*ordered, lap.endedAtMs)) route.push_back(*last);
  if (route.size() < 2) return std::nullopt;
  std::vector<LapRoutePoint> points;
  points.reserve(route.size());
  double distance = 0;
  // Running sum of the great-circle steps: the first point is at 0 and a step never subtracts,
  // which keeps the distances sorted for the bisection in sampleAtDistance.
  for (std::size_t i = 0; i < route.size(); ++i) {
    if (i > 0) {
      distance += gps::haversineMetres(*route[i - 1].latitude(), *route[i - 1].longitude(), *route[i].latitude(),
                                       *route[i].longitude());
    }
    points.push_back({route[i], distance});
  }
  return LapRouteGeometry(std::move(points));
}

// Finds the first point at or beyond the distance and interpolates back towards the one before it.
// With points at 0, 10 and 25 m, asking for 16 m finds the 25 m point and interpolates (16 - 10) /
// 15 = 0.4 of the way from the 10 m point. Where several points share a distance, as for a car
// standing still, the first of them is returned.
std::optional<samples::SessionGpsSample> LapRouteGeometry::sampleAtDistance(double metres) const {
  if (points_.empty() || metres < points_.front().distanceMetres || metres > points_.back().distanceMetres) {
    return std::nullopt;
  }
  // The range check above guarantees a point at or beyond the distance, so the iterator can be
  // dereferenced without a test for the end.
  const auto at = std::lower_bound(points_.begin(), points_.end(), metres,
                                   [](const LapRoutePoint& p, double d) { return p.distanceMetres < d; });
  if (at != points_.begin() && at->distanceMetres > metres) {
    const auto& previous = *std::prev(at);
    const double span = at->distanceMetres - previous.distanceMetres;
    if (span <= 0) return previous.sample;
    return samples::interpolateGpsSample(previous.sample, at->sample, (metres - previous.distanceMetres) / span);
  }
  return at->sample;
}

// Section i lies between boundaries i - 1 and i, with the lap's start and end as outer limits.
// Boundaries 400 and 900 on a 1300 m route with three sections give 0-400, 400-900 and 900-1300.
std::pair<double, double> optimalSectionBounds(const LapRouteGeometry& route, const std::vector<double>& boundaries,
                                               std::size_t index, std::size_t count) {
  const double length = route.lapLengthMetres();
  // A section whose start boundary is missing begins at the route's end and so has no width, which
  // the caller rejects.
  double start = length;
  if (index == 0) {
    start = 0;
  } else if (index - 1 < boundaries.size()) {
    start = boundaries[index - 1];
  }
  // Only the end is limited to the route's length. On a route shorter than the section's start
  // boundary the start exceeds the end, so callers must check the order.
  const double end = index + 1 == count || index >= boundaries.size() ? length : std::min(length, boundaries[index]);
  return {start, end};
}

// Sections that cannot be filled don't fail the build; they leave a stretch without samples. Only
// an empty section list or a missing optimal lap time gives none, and that time is tested for
// presence only: the timeline's length comes from the section times.
std::optional<OptimalReferencePlayback> buildStitchedOptimalPlayback(const StitchedOptimalInputs& in) {
  if (in.sections.empty() || !in.optimalLapTime) return std::nullopt;
  StitchedStreams out{.startTime = in.startTime};
  // One route per session and lap, since a lap may supply several sections. Failures are cached
  // too, as an empty optional, so a lap without a usable route isn't tried again.
  std::map<std::string, std::optional<LapRouteGeometry>> routes;
  std::optional<DisplayUnitPreferences> firstSourceUnits;
  std::int64_t cursor = in.lap.startedAtMs;

  for (std::size_t i = 0; i < in.sections.size(); ++i) {
    const auto& section = in.sections[i];
    const auto time = section.fastestTime ? section.fastestTime : section.bestLapTime;
    const auto source = in.sourceOf ? in.sourceOf(i) : std::nullopt;
    // Read before the checks below, so even a section that is then skipped can supply the units.
    // Only temperature and pressure units are used from it; the speed unit comes from the inputs.
    if (source && source->playback && !firstSourceUnits) firstSourceUnits = source->playback->displayUnits();
    if (!time) continue;
    const std::int64_t ms = roundedMs(*time);
    // A section without a time, or one that rounds to 0 ms, takes no room on the timeline, so the
    // cursor stays where it is.
    if (ms < 1) continue;
    // Points into source->laps, which lives until the end of this iteration.
    const SessionLapSummary* lap = nullptr;
    if (source && source->playback) {
      const auto found = std::find_if(source->laps.begin(), source->laps.end(),
                                      [&](const SessionLapSummary& l) { return l.number == source->lapNumber; });
      if (found != source->laps.end()) lap = &*found;
    }
    if (!lap) {
      // The section's time still passes although it has no samples, so later ones keep their
      // place. With sections of 20,000, 30,000 and 25,000 ms from 0 and no lap for the second, the
      // third still starts at 50,000.
      cursor += ms;
      continue;
    }
    const auto key = source->sessionKey + "#" + std::to_string(lap->number);
    auto cached = routes.find(key);
    if (cached == routes.end()) {
      cached = routes.emplace(key, LapRouteGeometry::forLap(*lap, source->playback->gpsSamples())).first;
    }
    if (!cached->second || cached->second->points().size() < 2) {
      cursor += ms;
      continue;
    }
    const auto& route = *cached->second;

    // g and e are the section's start and end on the source's GPS receipt clock. Both branches
    // below leave e greater than g, or skip the section.
    std::int64_t g = 0;
    std::int64_t e = 0;
    std::optional<samples::SessionGpsSample> startSample;
    std::optional<samples::SessionGpsSample> endSample;
    std::vector<samples::SessionGpsSample> inner;
    const auto window = in.sectionTimesOf ? in.sectionTimesOf(i, *source, *lap) : std::nullopt;
    // A window that is empty or reversed is treated like a missing one, and the section is placed
    // by distance instead.
    if (window && window->endMs > window->startMs) {
      g = window->startMs;
      e = window->endMs;
      std::vector<samples::SessionGpsSample> routeSamples;
      routeSamples.reserve(route.points().size());
      for (const auto& point : route.points()) routeSamples.push_back(point.sample);
      const samples::StoredSampleList<samples::SessionGpsSample> list(std::move(routeSamples));
      startSample = samples::gpsSampleAtElapsed(list, g);
      endSample = samples::gpsSampleAtElapsed(list, e);
      for (const auto& point : route.points()) {
        if (point.sample.elapsedMs() > g && point.sample.elapsedMs() < e) inner.push_back(point.sample);
      }
    } else {
      // The boundaries are measured along this source lap's own route, so its section may begin
      // and end at slightly different places than the same section of another lap.
      const auto [s, f] = optimalSectionBounds(route, in.boundaryDistancesMetres, i, in.sections.size());
      startSample = route.sampleAtDistance(s);
      endSample = route.sampleAtDistance(f);
      // Besides distances off the route, this refuses a section that covers no time or no ground,
      // which couldn't be spread over ms.
      if (!startSample || !endSample || startSample->elapsedMs() >= endSample->elapsedMs() || f <= s) {
        cursor += ms;
        continue;
      }
      g = startSample->elapsedMs();
      e = endSample->elapsedMs();
      for (const auto& point : route.points()) {
        if (point.distanceMetres > s && point.distanceMetres < f) inner.push_back(point.sample);
      }
    }
    // Maps a source time linearly onto the section's place in the output. With g = 10,000, e =
    // 30,000, ms = 18,000 and the cursor at 50,000, source time 15,000 is a quarter of the way and
    // lands on 54,500. The clamp keeps the result inside the section.
    const auto mapped = [&](std::int64_t x) {
      if (e - g <= 0) return cursor;
      const double fraction = std::clamp(static_cast<double>(x - g) / static_cast<double>(e - g), 0.0, 1.0);
      return cursor + static_cast<std::int64_t>(std::llround(fraction * static_cast<double>(ms)));
    };
    // Start, inner and end samples must go in this order, as the streams compare with their last
    // entry only. The end lands exactly on the next section's start, where the later sample is
    // dropped.
    if (startSample) out.addGps(*startSample, cursor);
    for (const auto& sample : inner) out.addGps(sample, mapped(sample.elapsedMs()));
    if (endSample) out.addGps(*endSample, cursor + ms);

    // OBD and heart-rate times run on another clock than g and e; adding the lag brings them onto
    // the receipt clock. With a lag of 300 and g = 10,000, the first OBD row wanted is the one at
    // 9,700.
    const std::int64_t lag = source->playback->phoneClockLagMs();
    // Only the OBD rows inside the source window are visited (found by bisection); they are in time order.
    const auto obdTimes = source->playback->obdElapsedMs();
    const auto& obdRows = *source->playback->obdSamples();
    const auto first = std::lower_bound(obdTimes.begin(), obdTimes.end(), g - lag) - obdTimes.begin();
    for (auto row = static_cast<std::size_t>(first); row < obdTimes.size(); ++row) {
      const std::int64_t receipt = obdTimes[row] + lag;
      if (receipt > e) break;
      if (receipt >= g) out.addObd(obdRows[row], mapped(receipt));
    }
    // Unlike the OBD rows, every heart-rate row is tested, so this loop doesn't depend on their
    // order for finding the window.
    for (const auto& sample : *source->playback->heartRateSamples()) {
      const std::int64_t receipt = sample.elapsedMs() + lag;
      if (receipt >= g && receipt <= e) out.addHeartRate(sample, mapped(receipt));
    }
    cursor += ms;
  }

  const auto units = firstSourceUnits.value_or(DisplayUnitPreferences{});
  auto playback = SessionPlaybackData::make(
      {.gpsSamples = samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(out.gps)),
       .obdSamples = samples::StoredSampleList<samples::SessionTelemetrySample>::of(std::move(out.obd)),
       .heartRateSamples = samples::StoredSampleList<samples::SessionHeartRateSample>::of(std::move(out.heartRate)),
       .speedUnit = in.speedUnit,
       .displayUnits = DisplayUnitPreferences{.speedUnit = in.speedUnit,
                                              .temperatureUnit = units.temperatureUnit,
                                              .pressureUnit = units.pressureUnit},
       .coastProfile = in.coastProfile,
       .vehicleType = in.vehicleType,
       .isSyntheticGearCalibrating = in.isSyntheticGearCalibrating});
  // The lap summary goes back as given; it isn't adjusted to where the last section ended.
  return OptimalReferencePlayback{in.lap, std::move(playback)};
}

std::optional<OptimalReferencePlayback> buildOptimalReferencePlayback(
    const lap_timing::SessionOptimalLapAnalysis& analysis, const SessionPlaybackData::Ptr& playback,
    const SessionLapSummary& optimalLap, const std::vector<SessionLapSummary>& laps, const std::string& sessionKey,
    DateTime startTime) {
  if (!playback) return std::nullopt;
  StitchedOptimalInputs in{.coastProfile = playback->coastProfile(),
                           .boundaryDistancesMetres = analysis.cutDistancesMetres,
                           .isSyntheticGearCalibrating = playback->isSyntheticGearCalibrating(),
                           .lap = optimalLap,
                           .optimalLapTime = analysis.optimalDuration,
                           .sections = analysis.sections,
                           .startTime = startTime,
                           .speedUnit = playback->speedUnit(),
                           .vehicleType = playback->vehicleType()};
  // Both callbacks capture locals and parameters by reference. That holds because
  // buildStitchedOptimalPlayback calls them only before it returns.
  in.sourceOf = [&](std::size_t i) -> std::optional<OptimalSectionSource> {
    const auto& section = analysis.sections[i];
    // Same order of preference as for the section's time: the fastest lap first, then the best
    // lap.
    const auto lapNumber = section.fastestLapNumber ? section.fastestLapNumber : analysis.bestLapNumber;
    if (!lapNumber) return std::nullopt;
    return OptimalSectionSource{playback, *lapNumber, laps, sessionKey};
  };
  // Entries i and i + 1 are the section's start and end, counted from the lap's start, so n
  // sections need n + 1 entries. For a lap started at 120,000 ms, entries of 20.5 s and 41.25 s
  // give the window 140,500 to 161,250. When either is absent the section is placed by distance.
  in.sectionTimesOf = [&](std::size_t i, const OptimalSectionSource&,
                          const SessionLapSummary& lap) -> std::optional<OptimalSectionWindow> {
    const auto boundaries = analysis.sectionBoundariesByLap.find(lap.number);
    if (boundaries == analysis.sectionBoundariesByLap.end() || i + 1 >= boundaries->second.size()) return std::nullopt;
    const auto& entry = boundaries->second[i];
    const auto& next = boundaries->second[i + 1];
    if (!entry || !next) return std::nullopt;
    return OptimalSectionWindow{lap.startedAtMs + roundedMs(*entry), lap.startedAtMs + roundedMs(*next)};
  };
  return buildStitchedOptimalPlayback(in);
}

std::optional<OptimalReferencePlayback> buildDayOptimalReferencePlayback(
    const CoastProfile& coastProfile, const lap_timing::DayOptimalLapAnalysis& day, bool isSyntheticGearCalibrating,
    const SessionLapSummary& optimalLap, const std::map<std::string, std::vector<SessionLapSummary>>& lapsByKey,
    const std::map<std::string, SessionPlaybackData::Ptr>& playbackByKey, DateTime startTime, SpeedUnit speedUnit,
    VehicleType vehicleType) {
  const auto& analysis = day.analysis;
  StitchedOptimalInputs in{.coastProfile = coastProfile,
                           .boundaryDistancesMetres = analysis.cutDistancesMetres,
                           .isSyntheticGearCalibrating = isSyntheticGearCalibrating,
                           .lap = optimalLap,
                           .optimalLapTime = analysis.optimalDuration,
                           .sections = analysis.sections,
                           .startTime = startTime,
                           .speedUnit = speedUnit,
                           .vehicleType = vehicleType};
  in.sourceOf = [&](std::size_t i) -> std::optional<OptimalSectionSource> {
    const auto source = day.sourceForSection(i);
    if (!source) return std::nullopt;
    const auto& [lapNumber, sessionKey] = *source;
    auto playback = playbackByKey.find(dayOptimalLapPlaybackKey(sessionKey, lapNumber));
    // Tried only when the lap's key is absent. A null entry under the lap's key counts as found
    // and leaves the section without a source.
    if (playback == playbackByKey.end()) playback = playbackByKey.find(sessionKey);
    const auto laps = lapsByKey.find(sessionKey);
    if (playback == playbackByKey.end() || !playback->second || laps == lapsByKey.end()) return std::nullopt;
    return OptimalSectionSource{playback->second, lapNumber, laps->second, sessionKey};
  };
  in.sectionTimesOf = [&](std::size_t i, const OptimalSectionSource& source,
                          const SessionLapSummary& lap) -> std::optional<OptimalSectionWindow> {
    if (i >= day.sectionSourceWindows.size() || !day.sectionSourceWindows[i]) return std::nullopt;
    const auto& window = *day.sectionSourceWindows[i];
    if (window.sessionKey != source.sessionKey || window.lapNumber != lap.number) return std::nullopt;
    // These times are already on the session's clock, so the lap's start isn't added as it is for
    // a single session.
    return OptimalSectionWindow{window.startMs, window.endMs};
  };
  return buildStitchedOptimalPlayback(in);
}

// Whoever fills playbackByKey for single laps must build the key the same way, or the lookup falls
// through to the session's data.
std::string dayOptimalLapPlaybackKey(const std::string& sessionKey, std::int64_t lapNumber) {
  return sessionKey + "#lap" + std::to_string(lapNumber);
}

}  // namespace quorvane::playback
