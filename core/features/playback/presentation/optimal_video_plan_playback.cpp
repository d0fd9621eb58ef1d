/*
 * Follows a video plan section by section and copies the telemetry each one covers onto a single
 * timeline that starts at 0. Each copied time is only shifted, by the section's output start minus
 * its source start, so the data keeps the pace of the footage. The sections are handled in plan
 * order, because PlanStreams drops whatever doesn't land after the last sample of its list. The
 * first section that can't be followed ends the whole build.
 */
#include "core/features/playback/presentation/optimal_video_plan_playback.h"

#include <algorithm>
#include <vector>

#include "core/features/samples/domain/sample_interpolation.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::playback {
namespace optimal_video_plan_playback {

const AppLogger& planLog() { return AppLog::of("desktop_lap_analysis"); }

// The output lists; a sample is kept only when it lands later than the last one of its list.
struct PlanStreams {
  DateTime startTime;
  std::vector<samples::SessionGpsSample> gps;
  std::vector<samples::SessionTelemetrySample> obd;
  std::vector<samples::SessionHeartRateSample> heartRate;

  void addGps(const samples::SessionGpsSample& sample, std::int64_t t) {
    if (!gps.empty() && gps.back().elapsedMs() >= t) return;
    gps.push_back(sample.copyWith(t, startTime.plusMilliseconds(t), true, 0));
  }
  void addObd(const samples::SessionTelemetrySample& sample, std::int64_t t) {
    if (!obd.empty() && obd.back().elapsedMs() >= t) return;
    obd.push_back(sample.copyWith(t, startTime.plusMilliseconds(t)));
  }
  void addHeartRate(const samples::SessionHeartRateSample& sample, std::int64_t t) {
    if (!heartRate.empty() && heartRate.back().elapsedMs() >= t) return;
    heartRate.push_back(sample.copyWith(t, startTime.plusMilliseconds(t)));
  }
};

}  // namespace optimal_video_plan_playback

using namespace optimal_video_plan_playback;

std::optional<OptimalReferencePlayback> buildOptimalVideoPlanPlayback(const OptimalVideoPlanPlaybackInputs& in) {
  const auto& sections = in.plan.sections();
  const std::int64_t durationMs = in.plan.lapDurationMs();
  if (sections.empty() || durationMs <= 0) {
    planLog().warning("An optimal lap's video plan has no footage to follow.",
                      LogFields{{"sections", static_cast<std::int64_t>(sections.size())}, {"duration_ms", durationMs}});
    return std::nullopt;
  }
  PlanStreams out{.startTime = in.startTime};
  std::optional<DisplayUnitPreferences> firstUnits;
  // Output time at which the current section starts, the sum of the lengths before it: after
  // sections of 12,000 and 8,000 ms it is 20,000.
  std::int64_t c0 = 0;
  for (const auto& section : sections) {
    const std::string key = section.sessionKey.value_or(in.defaultSessionKey);
    const auto found = in.playbackByKey.find(key);
    // Logs the reason and hands back nullopt, so `return reject(...)` abandons the build and
    // discards the sections already copied.
    const auto reject = [&](const char* reason) {
      planLog().warning("An optimal lap's video plan cannot be followed.",
                        LogFields{{"reason", std::string(reason)},
                                  {"section", section.sectionIndex},
                                  {"start_ms", section.telemetryStartMs},
                                  {"end_ms", section.telemetryEndMs}});
      return std::nullopt;
    };
    if (found == in.playbackByKey.end() || !found->second) return reject("no_playback");
    const auto& playback = *found->second;
    const std::int64_t s = section.telemetryStartMs;
    const std::int64_t e = section.telemetryEndMs;
    // Equal times pass: such a section adds at most one GPS sample and doesn't move c0.
    if (e < s) return reject("end_before_start");
    const auto& gps = *playback.gpsSamples();
    // Only a section with no overlap at all is refused; one that reaches past the first or last
    // sample is still followed.
    if (gps.empty() || s > gps[gps.size() - 1].elapsedMs() || e < gps[0].elapsedMs()) {
      return reject("outside_samples");
    }
    if (!firstUnits) firstUnits = playback.displayUnits();

    if (auto start = samples::gpsSampleAtElapsed(gps, s)) out.addGps(*start, c0);
    // First row later than s, since the interpolated start sample already stands for s itself.
    // With s = 40,000 and c0 = 12,000, a row at 40,250 lands on 12,250.
    const auto inner = samples::lowerBoundIndex(gps.size(), [&](std::size_t i) { return gps[i].elapsedMs() <= s; });
    for (auto i = inner; i < gps.size() && gps[i].elapsedMs() < e; ++i) out.addGps(gps[i], c0 + gps[i].elapsedMs() - s);
    if (auto end = samples::gpsSampleAtElapsed(gps, e)) out.addGps(*end, c0 + (e - s));

    // s and e are on the GPS receipt clock. The lag is subtracted to search the OBD and heart-rate
    // times and added back to place their rows.
    const std::int64_t lag = playback.phoneClockLagMs();
    const auto obdTimes = playback.obdElapsedMs();
    const auto& obd = *playback.obdSamples();
    for (auto row = static_cast<std::size_t>(std::lower_bound(obdTimes.begin(), obdTimes.end(), s - lag) - obdTimes.begin());
         row < obdTimes.size(); ++row) {
      const std::int64_t receipt = obdTimes[row] + lag;
      // The end is exclusive here, so when the next section continues from the same moment of the
      // same session, a row exactly on the cut is taken once, by that next section.
      if (receipt >= e) break;
      out.addObd(obd[row], c0 + receipt - s);
    }
    const auto& heart = *playback.heartRateSamples();
    // Found by bisection, which needs the heart-rate rows in time order.
    for (auto row = samples::lowerBoundIndex(heart.size(), [&](std::size_t i) { return heart[i].elapsedMs() < s - lag; });
         row < heart.size(); ++row) {
      const std::int64_t receipt = heart[row].elapsedMs() + lag;
      if (receipt >= e) break;
      out.addHeartRate(heart[row], c0 + receipt - s);
    }
    c0 += e - s;
  }

  // The lap's length is the plan's own duration and not the sum reached in c0.
  SessionLapSummary lap;
  lap.number = 0;
  lap.startedAtMs = 0;
  lap.endedAtMs = durationMs;
  lap.durationMs = durationMs;
  lap.type = SessionLapType::timed;
  lap.isBest = false;
  // Temperature and pressure units follow the first section's session, even if later sections come
  // from sessions with other units; the speed unit is the caller's.
  const auto units = firstUnits.value_or(DisplayUnitPreferences{});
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
  return OptimalReferencePlayback{lap, std::move(playback)};
}

}  // namespace quorvane::playback
