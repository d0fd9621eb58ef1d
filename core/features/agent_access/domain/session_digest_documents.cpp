/*
 * Turns a session's summary and analysis results into the JSON documents an agent reads. Each
 * builder works from its arguments alone and returns a new document, and the builders share small
 * helpers that write null for a missing value. The sector and corner builders first ask whether
 * the analysis has data and otherwise answer with `available` false and a reason. sectorsJson and
 * cornerMetricsJson also write the keys that comparisonSections looks up, so renaming those keys
 * changes how laps are divided. dumpAgentDocument turns a finished document into text.
 */
#include "core/features/agent_access/domain/session_digest_documents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/platform/numeric/rounding.h"
#include "core/platform/text/utf8_lower.h"

namespace quorvane::agent_access {
namespace {

// Null keeps the key in the document, so a reader can tell an unknown value from an unknown key.
Json optionalJson(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }
Json optionalJson(const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); }

// The names are part of the document, so renaming an enumerator must not change them. With no
// default case, a compiler can warn about an enumerator that lacks a name; the return after the
// switch serves values outside the enum.
std::string_view phaseName(corners::SessionCornerPhase phase) {
  switch (phase) {
    case corners::SessionCornerPhase::braking: return "braking";
    case corners::SessionCornerPhase::cornerSpeed: return "cornerSpeed";
    case corners::SessionCornerPhase::exit: return "exit";
  }
  return "braking";
}

std::string_view limitName(corners::SessionCornerAnalysisLimit limit) {
  switch (limit) {
    case corners::SessionCornerAnalysisLimit::tooFewLaps: return "tooFewLaps";
    case corners::SessionCornerAnalysisLimit::inaccurateGps: return "inaccurateGps";
    case corners::SessionCornerAnalysisLimit::sparseGps: return "sparseGps";
  }
  return "tooFewLaps";
}

std::string_view reasonName(lap_timing::OptimalLapUnavailableReason reason) {
  switch (reason) {
    case lap_timing::OptimalLapUnavailableReason::insufficientLaps: return "insufficientLaps";
    case lap_timing::OptimalLapUnavailableReason::noCornerModel: return "noCornerModel";
    case lap_timing::OptimalLapUnavailableReason::noGps: return "noGps";
  }
  return "insufficientLaps";
}

// Without the duration test, a timed lap of 0 ms would become the fastest in lapsJson and put the
// other laps off pace. lapTracesDocument applies the same test to decide which laps are available.
bool isTimedWithDuration(const SessionLapSummary& lap) { return lap.type == SessionLapType::timed && lap.durationMs > 0; }

// Strictly above `numerator / denominator` times `reference`, in integers so that a value exactly at the
// threshold never reads as above it.
bool isAboveRatio(std::int64_t value, std::int64_t reference, std::int64_t numerator, std::int64_t denominator) {
  // With 107 / 100 and a reference of 90,000 the threshold is 96,300: that value is not above it,
  // 96,301 is. The 128-bit products cannot overflow for 64-bit inputs.
  return static_cast<__int128>(value) * denominator > static_cast<__int128>(reference) * numerator;
}

// The `reason` key is there even when the analysis gives none; it is then null.
Json unavailable(std::optional<std::string_view> reason) {
  Json document;
  document["available"] = false;
  document["reason"] = reason ? Json(std::string(*reason)) : Json(nullptr);
  return document;
}

// A corner without a name gets no key, unlike the numbers, which are written as null.
void putCornerName(Json& entry, const std::map<int, std::string>& names, int corner) {
  if (auto it = names.find(corner); it != names.end()) entry["corner_name"] = it->second;
}

Json opportunityJson(const corners::SessionCornerOpportunity& opportunity, const std::map<int, std::string>& names) {
  const auto& delta = opportunity.delta;
  Json entry;
  entry["corner"] = opportunity.cornerIndex;
  putCornerName(entry, names, opportunity.cornerIndex);
  entry["phase"] = std::string(phaseName(opportunity.phase));
  entry["estimated_gain_s"] = roundedJson(opportunity.estimatedGainSeconds, 3);
  entry["following_straight_delta_ms"] = optionalJson(delta.followingStraightDeltaMs);
  entry["following_straight_m"] = wholeMetresJson(delta.followingStraightMetres);
  if (delta.followingStraightDeltaMs) {
    // A negative straight delta counts against the corner's gain. With a gain of 0.200 s and -60
    // ms, the net gain is 0.140 s, and since 0.060 is at least a quarter of 0.200 (0.050), the
    // gain counts as given back. At -40 ms it would not.
    const double straightSeconds = static_cast<double>(*delta.followingStraightDeltaMs) / 1000.0;
    entry["net_gain_s"] = roundedJson(opportunity.estimatedGainSeconds + straightSeconds, 3);
    entry["gain_given_back"] = -straightSeconds >= 0.25 * opportunity.estimatedGainSeconds;
  } else {
    // Null, not false: without a figure for the straight, nothing is known about whether the gain
    // lasts.
    entry["net_gain_s"] = nullptr;
    entry["gain_given_back"] = nullptr;
  }
  entry["reference_lap"] = opportunity.referenceLapNumber;
  entry["laps_lost_on"] = opportunity.lapsLostOn;
  entry["min_speed_delta_kph"] = roundedJson(delta.minSpeedDeltaKph, 1);
  entry["exit_speed_delta_kph"] = roundedJson(delta.exitSpeedDeltaKph, 1);
  entry["brake_start_delta_m"] = roundedJson(delta.brakeStartDeltaMetres, 1);
  entry["apex_gear"] = optionalJson(delta.apexGear);
  entry["reference_apex_gear"] = optionalJson(delta.referenceApexGear);
  return entry;
}

Json cornerPassJson(const corners::CoachingLapTrace& trace, const corners::ModelCorner& corner,
                    const corners::CornerLapMetrics& metrics, const corners::CornerAnalysisWindow& window) {
  Json entry;
  entry["lap"] = trace.lapNumber;
  // Timed over the whole analysis window, not from the corner's entry to its exit.
  const auto elapsed = corners::cornerWindowElapsed(trace, window.start, window.end);
  entry["time_ms"] = millisecondsJson(elapsed);
  // brakeStart counts back from the corner's entry, so an entry at 850 m and a brakeStart of 40
  // give 810 m along the lap.
  entry["brake_point_m"] =
      metrics.brakeStart ? wholeMetresJson(corner.entryDistance - *metrics.brakeStart) : Json(nullptr);
  entry["brake_is_estimated"] = metrics.brakeIsEstimated;
  entry["peak_brake_g"] = roundedJson(metrics.brakePeakG, 2);
  entry["apex_speed_kph"] = roundedJson(metrics.minSpeed, 1);
  // apexOffset is added to the model's apex, so a negative one means this lap's slowest point came
  // earlier: 900 m and -5 give 895 m.
  entry["apex_at_m"] = metrics.apexOffset ? wholeMetresJson(corner.apexDistance + *metrics.apexOffset) : Json(nullptr);
  entry["exit_speed_kph"] = roundedJson(metrics.exitSpeed, 1);
  entry["data_quality"] = roundedJson(metrics.dataQuality, 2);
  return entry;
}

}  // namespace

Json roundedJson(std::optional<double> value, int decimals) {
  if (!value || !std::isfinite(*value)) return nullptr;
  // For 1.23456 and 3 decimals: scaled to 1,234.56, rounded to 1,235, written as 1.235.
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(*value * scale);  // halves away from zero
  // A finite but huge value can become infinite when scaled, and JSON has no way to write that.
  if (!std::isfinite(rounded)) return nullptr;
  return rounded / scale;
}

Json wholeMetresJson(std::optional<double> metres) {
  if (!metres) return nullptr;
  // The rounding may itself give no result; that becomes null too.
  const auto rounded = roundHalfAwayFromZero(*metres);
  return rounded ? Json(*rounded) : Json(nullptr);
}

Json millisecondsJson(const std::optional<std::chrono::microseconds>& duration) {
  if (!duration) return nullptr;
  // The cast drops the part below a millisecond: 83,250,999 microseconds become 83,250.
  // sectionMilliseconds in the lap traces rounds instead, so the two can differ by one.
  return std::chrono::duration_cast<std::chrono::milliseconds>(*duration).count();
}

std::string dumpAgentDocument(const Json& document) {
  // An indent of -1 puts the document on one line. The `replace` handler swaps invalid UTF-8 for
  // the replacement character, where the default handler would make dump throw, so an odd byte in
  // a name does not lose the whole answer.
  return document.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string sessionDay(const SessionRecordingSummary& session) {
  const DateTime start = session.startedAtUtc();
  // The recorded offset gives the day as it was where the session took place: a start at 23:30 UTC
  // with an offset of 120 minutes falls on the next day. Without an offset, this computer's time
  // zone decides. The offset is widened first because 120 times 60,000,000 already exceeds a
  // 32-bit int.
  const DateTime local = session.recordedUtcOffsetMinutes
                             ? start.plusMicroseconds(std::int64_t{*session.recordedUtcOffsetMinutes} * 60'000'000)
                             : start.toLocal();
  char monthDay[32];
  // Month and day are padded to two digits, so days of four-digit years sort correctly as text.
  std::snprintf(monthDay, sizeof monthDay, "-%02d-%02d", local.month(), local.day());
  return std::to_string(local.year()) + monthDay;
}

Json sessionListEntry(const SessionRecordingSummary& session) {
  const DateTime start = session.startedAtUtc();
  std::int64_t timedLaps = 0;
  for (const auto& lap : session.laps) timedLaps += isTimedWithDuration(lap) ? 1 : 0;
  Json entry;
  entry["session_id"] = session.storageKey();
  entry["started_at"] = start.toIso8601String();
  entry["day"] = sessionDay(session);
  entry["duration_s"] = session.stoppedAtUtc().microsecondsSince(start) / 1'000'000;
  entry["track"] = session.trackName;
  entry["layout"] = session.layoutName ? Json(*session.layoutName) : Json(nullptr);
  entry["car"] = session.carName;
  entry["vehicle_type"] = std::string(nameOf(session.vehicleType));
  entry["weather"] = lowerCaseUtf8(session.weatherCondition);
  entry["timed_laps"] = timedLaps;
  entry["best_lap_ms"] = optionalJson(session.bestLapMs());
  entry["best_eligible_lap_ms"] = optionalJson(session.bestEligibleLapMs());
  entry["imported_from"] = session.importSource ? Json(*session.importSource) : Json(nullptr);
  // The summary's answer is negated: a session whose cloud telemetry is still to be downloaded
  // gives false here.
  entry["telemetry_on_this_computer"] = !session.hasUndownloadedCloudTelemetry();
  return entry;
}

// Gives two sets of figures side by side: the report's own insights, and the clean ones worked out
// here from laps within 107% of the fastest. The two may leave out different laps.
Json lapsJson(const session::SessionAnalysisReport& report) {
  const auto& insights = report.insights();
  std::optional<std::int64_t> fastest;
  for (const auto& row : report.rows()) {
    // The fastest is found among the rows, with the same test offPace uses, so it is never off
    // pace itself. One timed lap is therefore enough for `clean` not to be empty.
    if (isTimedWithDuration(row.lap) && (!fastest || row.lap.durationMs < *fastest)) fastest = row.lap.durationMs;
  }
  // With a fastest lap of 60,000 ms, one of 64,200 is still on pace and one of 64,201 is not. Laps
  // that are not timed are never marked off pace.
  const auto offPace = [&](const SessionLapSummary& lap) {
    return isTimedWithDuration(lap) && fastest && isAboveRatio(lap.durationMs, *fastest, 107, 100);
  };
  std::vector<double> clean;
  for (const auto& row : report.rows()) {
    if (isTimedWithDuration(row.lap) && !offPace(row.lap)) clean.push_back(static_cast<double>(row.lap.durationMs));
  }
  std::optional<double> cleanMean;
  std::optional<double> cleanSpread;
  if (!clean.empty()) {
    double sum = 0;
    for (double duration : clean) sum += duration;
    cleanMean = sum / static_cast<double>(clean.size());
    // One lap has no spread to speak of, so the consistency is then null and not a flattering 0.
    if (clean.size() >= 2) {
      double squares = 0;
      for (double duration : clean) squares += (duration - *cleanMean) * (duration - *cleanMean);
      // Divides by the number of laps, not by one less: 90,000, 91,000 and 92,000 have a mean of
      // 91,000 and squares summing to 2,000,000, which gives 816.
      cleanSpread = std::sqrt(squares / static_cast<double>(clean.size()));
    }
  }
  const auto wholeNumber = [](std::optional<double> value) -> Json {
    if (!value) return nullptr;
    const auto rounded = roundHalfAwayFromZero(*value);
    return rounded ? Json(*rounded) : Json(nullptr);
  };

  Json rows = Json::array();
  for (const auto& row : report.rows()) {
    Json entry;
    entry["lap"] = row.lap.number;
    // A lap the logger's clock left untimed is written as the session documents write it: an out lap, its
    // reason beside it.
    const SessionLapDocumentType type = documentTypeOf(row.lap.type);
    entry["type"] = std::string(type.type);
    if (type.untimedReason) entry["untimed_reason"] = std::string(*type.untimedReason);
    entry["duration_ms"] = row.lap.durationMs;
    entry["delta_to_best_ms"] = optionalJson(row.deltaToBestMs);
    entry["is_best"] = row.lap.isBest;
    // Comes from the report, while off_pace below is decided here, so a lap can have one flag
    // without the other.
    entry["is_outlier"] = row.isOutlier;
    entry["off_pace"] = offPace(row.lap);
    entry["top_speed_kph"] = roundedJson(row.topSpeedKph, 1);
    entry["max_heart_rate_bpm"] = optionalJson(row.maxHeartRateBpm);
    entry["has_gps_coverage"] = row.hasGpsCoverage;
    entry["sector_eligible"] = !row.lap.hasMissedSectors();
    rows.push_back(std::move(entry));
  }

  Json document;
  document["best_lap"] = insights.bestLap ? Json(insights.bestLap->number) : Json(nullptr);
  document["timed_lap_count"] = insights.timedLapCount;
  document["average_lap_ms"] = optionalJson(insights.averageLapMs);
  document["consistency_ms"] = optionalJson(insights.consistencyMs);
  document["outlier_laps_excluded"] = insights.outlierLapCount;
  // When this is 0, both clean figures below are null.
  document["clean_lap_count"] = clean.size();
  document["clean_average_ms"] = wholeNumber(cleanMean);
  document["clean_consistency_ms"] = wholeNumber(cleanSpread);
  document["rows"] = std::move(rows);
  return document;
}

Json channelsJson(const SessionChannelFacts& facts) {
  Json document;
  document["has_gps"] = facts.hasGps;
  document["has_obd"] = facts.hasObd;
  document["has_heart_rate"] = facts.hasHeartRate;
  document["throttle_is_estimated"] = facts.throttleIsEstimated;
  document["brake_is_estimated"] = facts.brakeIsEstimated;
  document["gear_is_estimated"] = facts.gearIsEstimated;
  document["gear_still_calibrating"] = facts.gearStillCalibrating;
  return document;
}

// Sector boundaries come from the analysis's cuts, while the per-lap times are matched to sectors
// by position in their list.
Json sectorsJson(const lap_timing::SessionOptimalLapAnalysis& analysis, std::optional<double> bestLapLengthMetres) {
  if (!analysis.available) {
    return unavailable(analysis.reason ? std::optional(reasonName(*analysis.reason)) : std::nullopt);
  }
  // A cut marks where the sector it names begins. Sector 1 begins at 0 and is answered without
  // looking for a cut.
  const auto startOf = [&](int sector) -> std::optional<double> {
    if (sector == 1) return 0.0;
    for (const auto& cut : analysis.sectorCuts) {
      if (cut.sectorNumber == sector) return cut.distanceMetres;
    }
    return std::nullopt;
  };

  Json sectors = Json::array();
  for (const auto& section : analysis.sections) {
    // A sector ends where the next begins, and one with no cut after it ends at the best lap's
    // length. Cuts of 1,300 for sector 2 and 2,700 for sector 3 on a 4,000 m lap give 0 to 1,300,
    // 1,300 to 2,700 and 2,700 to 4,000. If that length is missing too, the end is null.
    auto end = startOf(section.sectionNumber + 1);
    if (!end) end = bestLapLengthMetres;
    std::optional<std::int64_t> fastestOnLap = section.fastestLapNumber;
    // A fastest time that names no lap is credited to the best lap. Without a time the lap stays
    // null.
    if (!fastestOnLap && section.fastestTime) fastestOnLap = analysis.bestLapNumber;
    Json entry;
    entry["sector"] = section.sectionNumber;
    entry["start_m"] = wholeMetresJson(startOf(section.sectionNumber));
    entry["end_m"] = wholeMetresJson(end);
    entry["best_lap_time_ms"] = millisecondsJson(section.bestLapTime);
    entry["fastest_time_ms"] = millisecondsJson(section.fastestTime);
    entry["fastest_on_lap"] = optionalJson(fastestOnLap);
    entry["gain_s"] = roundedJson(section.gainSeconds, 3);
    sectors.push_back(std::move(entry));
  }

  // The analysis's own lap order, then any lap it did not list there.
  std::vector<std::int64_t> lapOrder;
  for (auto lap : analysis.usableLapOrder) {
    // Takes in only laps that have section times, each once, so the at() below finds every lap in
    // this order.
    if (analysis.sectionTimesByLap.contains(lap) && std::ranges::find(lapOrder, lap) == lapOrder.end()) {
      lapOrder.push_back(lap);
    }
  }
  for (const auto& [lap, times] : analysis.sectionTimesByLap) {
    if (std::ranges::find(lapOrder, lap) == lapOrder.end()) lapOrder.push_back(lap);
  }
  Json laps = Json::array();
  for (auto lap : lapOrder) {
    const auto& times = analysis.sectionTimesByLap.at(lap);
    Json entry;
    entry["lap"] = lap;
    Json offPace = Json::array();
    for (std::size_t i = 0; i < times.size(); ++i) {
      // Position 0 is sector 1, which gives the keys s1_ms, s2_ms and so on. The sections are read
      // by the same index and must be in the same order.
      const int sector = static_cast<int>(i) + 1;
      entry["s" + std::to_string(sector) + "_ms"] = millisecondsJson(times[i]);
      const auto* section = i < analysis.sections.size() ? &analysis.sections[i] : nullptr;
      // Off pace is strictly above 110% of the sector's fastest: against 30 s, exactly 33 s is
      // still on pace. The raw counts are compared, not the shortened milliseconds written above.
      // A time with no matching section is written but not judged.
      if (times[i] && section && section->fastestTime &&
          isAboveRatio(times[i]->count(), section->fastestTime->count(), 11, 10)) {
        offPace.push_back(sector);
      }
    }
    entry["off_pace_sectors"] = std::move(offPace);
    laps.push_back(std::move(entry));
  }

  Json document;
  document["available"] = true;
  document["sectors_are_estimated"] = analysis.sectorsAreEstimated;
  document["sector_count"] = analysis.sectionCount();
  document["usable_lap_count"] = analysis.usableLapCount;
  document["best_lap"] = optionalJson(analysis.bestLapNumber);
  document["best_lap_ms"] = millisecondsJson(analysis.bestLapDuration);
  document["optimal_lap_ms"] = millisecondsJson(analysis.optimalDuration);
  document["potential_gain_s"] = roundedJson(analysis.potentialGainSeconds, 3);
  document["sectors"] = std::move(sectors);
  document["laps"] = std::move(laps);
  return document;
}

Json cornersJson(const corners::SessionCornerAnalysis& analysis) {
  // This must come first: the model is dereferenced below without a further check.
  if (!analysis.hasCornerData()) {
    return unavailable(analysis.limit ? std::optional(limitName(*analysis.limit)) : std::nullopt);
  }
  Json cornerList = Json::array();
  // Corners keep the model's order here, while cornerMetricsJson sorts them by the start of their
  // windows.
  for (const auto& corner : analysis.model->corners()) {
    Json entry;
    entry["corner"] = corner.index;
    putCornerName(entry, analysis.cornerNames, corner.index);
    entry["direction"] = std::string(corners::cornerDirectionName(corner.direction));
    entry["entry_distance_m"] = wholeMetresJson(corner.entryDistance);
    entry["apex_distance_m"] = wholeMetresJson(corner.apexDistance);
    entry["exit_distance_m"] = wholeMetresJson(corner.exitDistance);
    entry["typical_apex_speed_kph"] = roundedJson(corner.apexSpeedKph, 1);
    cornerList.push_back(std::move(entry));
  }
  Json opportunities = Json::array();
  // The analysis's own order is kept, so any ranking it has carries over to the agent.
  for (const auto& opportunity : analysis.opportunities) {
    opportunities.push_back(opportunityJson(opportunity, analysis.cornerNames));
  }
  Json document;
  document["available"] = true;
  document["usable_lap_count"] = analysis.usableLapCount;
  document["measured_from_lap"] = optionalJson(analysis.measuredFromLap);
  document["corners"] = std::move(cornerList);
  document["opportunities"] = std::move(opportunities);
  return document;
}

Json cornerMetricsJson(const corners::SessionCornerAnalysis& analysis, const corners::RecordedCoachingLapTraces& traces,
                       VehicleType vehicleType) {
  if (!analysis.hasCornerData()) {
    return unavailable(analysis.limit ? std::optional(limitName(*analysis.limit)) : std::nullopt);
  }
  const auto& modelCorners = analysis.model->corners();
  const auto windows = corners::cornerAnalysisWindows(modelCorners);
  // Corners along the lap, each with its window; a corner left without a window has no entry.
  std::vector<std::pair<const corners::ModelCorner*, corners::CornerAnalysisWindow>> ordered;
  for (const auto& corner : modelCorners) {
    // The pointers refer to the model inside `analysis` and are used only during this call.
    if (auto it = windows.find(corner.index); it != windows.end()) ordered.emplace_back(&corner, it->second);
  }
  // comparisonSections sorts again for itself; here the order is for the reader, and corners with
  // equal starts keep the model's order.
  std::ranges::stable_sort(ordered, {}, [](const auto& item) { return item.second.start; });

  const corners::SessionCornerAnalyzer analyzer(vehicleType);
  Json cornerList = Json::array();
  for (const auto& [corner, window] : ordered) {
    Json passes = Json::array();
    for (const auto& trace : traces.traces) {
      // An unusable trace is left out altogether, as is a lap for which the analyzer finds no
      // metrics. A corner's `laps` can therefore be shorter than the session or even empty, while
      // the corner itself stays listed.
      if (!trace.quality.isUsableForMetrics()) continue;
      const auto metrics = analyzer.cornerMetrics(trace, *corner, window.start, window.end);
      if (metrics) passes.push_back(cornerPassJson(trace, *corner, *metrics, window));
    }
    Json entry;
    entry["corner"] = corner->index;
    putCornerName(entry, analysis.cornerNames, corner->index);
    entry["direction"] = std::string(corners::cornerDirectionName(corner->direction));
    entry["window_start_m"] = wholeMetresJson(window.start);
    entry["window_end_m"] = wholeMetresJson(window.end);
    entry["laps"] = std::move(passes);
    cornerList.push_back(std::move(entry));
  }
  Json document;
  document["available"] = true;
  document["corners"] = std::move(cornerList);
  return document;
}

}  // namespace quorvane::agent_access
