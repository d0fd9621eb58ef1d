/*
 * Resamples a lap's coaching samples onto evenly spaced distance points, writes them as parallel
 * JSON columns, and measures the time spent between two distances from such columns.
 * lapTracesDocument pairs each requested lap number with its timed lap and its trace and passes
 * both to lapTraceJson, which interpolates the channels point by point. comparisonSections cuts a
 * distance range into labelled stretches, and compareLapTraces times each of them on two entries
 * of the shape lapTraceJson writes. The keys distance_m, t_s and duration_ms therefore tie the two
 * halves together. Nothing is kept between calls.
 */
#include "core/features/agent_access/domain/lap_trace_documents.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "core/platform/numeric/rounding.h"

namespace quorvane::agent_access {
namespace {

using corners::CoachingTraceSample;

// The trace counts time in microseconds: 83,250,000 becomes 83.25. None where the trace gives no
// time for that distance.
std::optional<double> secondsAt(const std::vector<CoachingTraceSample>& samples, double distance) {
  const auto elapsed = corners::elapsedAtDistanceInTrace(samples, distance);
  if (!elapsed) return std::nullopt;
  return static_cast<double>(elapsed->count()) / 1e6;
}

// None when either value is missing or not finite.
std::optional<double> blend(const std::optional<double>& a, const std::optional<double>& b, double f) {
  if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return std::nullopt;
  // Linear between the two: a = 100, b = 110 and f = 0.25 give 102.5.
  return *a + (*b - *a) * f;
}

// The samples with a finite distance: the trace's own list unless one must be left out.
const std::vector<CoachingTraceSample>& finiteSamples(const corners::CoachingLapTrace& trace,
                                                      std::vector<CoachingTraceSample>& kept) {
  const auto finite = [](const CoachingTraceSample& s) { return std::isfinite(s.distanceMetres); };
  // The result refers either to the trace's own list or to `kept`, so both must outlive its use.
  if (std::ranges::all_of(trace.samples, finite)) return trace.samples;
  std::ranges::copy_if(trace.samples, std::back_inserter(kept), finite);
  return kept;
}

// Reads the last sample, not the largest distance, so the samples must be in distance order for
// this to be the lap's length.
double lengthOf(const std::vector<CoachingTraceSample>& samples) {
  return samples.empty() ? 0.0 : samples.back().distanceMetres;
}

// Minus twice kStandardGravity gives -2, or 2 with `magnitude`.
std::optional<double> inG(const std::optional<double>& acceleration, bool magnitude) {
  if (!acceleration || !std::isfinite(*acceleration)) return std::nullopt;
  return (magnitude ? std::abs(*acceleration) : *acceleration) / kStandardGravity;
}

// Lets whole-number channels share the columns of doubles. A double holds an int exactly, so the
// cast back in columnJson loses nothing.
std::optional<double> asReal(const std::optional<int>& value) {
  return value ? std::optional<double>(*value) : std::nullopt;
}

// One channel's values at the points; written only when asked for and holding at least one value.
struct ChannelColumn {
  // The name a request uses; `key` is the one written. They can differ: "throttle" may be written
  // as "est_throttle_pct".
  std::string_view channel;
  std::string key;
  int decimals = 1;  // below 0: whole numbers
  std::vector<std::optional<double>> values;
};

// Writes one element per value, with null for a gap, so that index i means the same point in each
// column of a lap entry.
Json columnJson(const std::vector<std::optional<double>>& values, int decimals) {
  Json list = Json::array();
  for (const auto& value : values) {
    if (decimals >= 0) {
      list.push_back(roundedJson(value, decimals));
    } else if (value) {
      list.push_back(static_cast<std::int64_t>(*value));
    } else {
      list.push_back(nullptr);
    }
  }
  return list;
}

// A null in a column and an index past its end both read as none.
std::optional<double> numberAt(const Json& list, std::size_t i) {
  if (i >= list.size() || !list[i].is_number()) return std::nullopt;
  return list[i].get<double>();
}

// Seconds since the lap started at axis distance x of a lap entry, interpolated (not clamped) between the
// points around it; the last time past the end.
std::optional<double> entrySecondsAt(const Json& entry, double x) {
  // at() throws when a key is missing, so an entry marked unavailable, which has neither column,
  // must not get here.
  const Json& distances = entry.at("distance_m");
  const Json& times = entry.at("t_s");
  for (std::size_t i = 1; i < distances.size(); ++i) {
    const double d1 = distances[i].get<double>();
    // Starting at index 1 means there is a point before the one found. An x ahead of the first
    // point is extended back along the first segment: with 100 m at 5.0 s and 110 m at 5.4 s, x =
    // 95 gives g = -0.5 and 4.8 s.
    if (d1 < x) continue;
    const auto t0 = numberAt(times, i - 1);
    const auto t1 = numberAt(times, i);
    // A gap on either side gives none; no farther point is tried.
    if (!t0 || !t1) return std::nullopt;
    const double d0 = distances[i - 1].get<double>();
    // Two points at the same distance would divide by zero; the earlier time is taken.
    const double g = d1 - d0 > 0 ? (x - d0) / (d1 - d0) : 0.0;
    return *t0 + (*t1 - *t0) * g;
  }
  // The loop ends without an answer when x is past the last point or there are fewer than two
  // points. The empty check keeps size() - 1 from wrapping around.
  if (times.empty()) return std::nullopt;
  return numberAt(times, times.size() - 1);
}

// The difference is rounded once, after the subtraction: 12.345 s to 20.001 s gives 7,656.
Json sectionMilliseconds(const std::optional<double>& from, const std::optional<double>& to) {
  if (!from || !to) return nullptr;
  const auto ms = roundHalfAwayFromZero((*to - *from) * 1000.0);
  return ms ? Json(*ms) : Json(nullptr);
}

}  // namespace

// The set sorts the names, which does not affect the output: lapTraceJson writes channels in the
// order of its own columns.
std::set<std::string> LapTraceRequest::allChannels() {
  std::set<std::string> channels;
  for (auto channel : kLapTraceChannels) channels.emplace(channel);
  return channels;
}

// Throttle and brake each have a measured and an estimated key here, while a lap entry carries at
// most one of each pair. Gear has no unit and is not listed.
Json lapTraceUnits() {
  Json units;
  units["distance_m"] = "metres along this lap, or the align_to_lap lap if set";
  units["t_s"] = "seconds since this lap started";
  units["delta_s"] = "seconds behind the align_to_lap lap at this point";
  units["speed_kph"] = "km/h";
  units["throttle_pct"] = "percent of driver demand, measured";
  units["est_throttle_pct"] = "percent of driver demand, estimated";
  units["brake_pct"] = "percent of the brake channel, measured";
  units["est_brake_pct"] = "percent, estimated from GPS deceleration, not a pedal reading";
  units["rpm"] = "rev/min";
  units["long_g"] = "g, negative under braking";
  units["lat_g"] = "g, magnitude only";
  return units;
}

Json lapTraceJson(std::int64_t lap, std::int64_t durationMs, const corners::CoachingLapTrace& trace,
                  const LapTraceRequest& request, const corners::CoachingLapTrace* reference,
                  bool throttleIsEstimated) {
  // These hold the filtered copies that `samples` and `referenceSamples` may refer to, so they
  // must live as long as the function body.
  std::vector<CoachingTraceSample> keptOwn;
  std::vector<CoachingTraceSample> keptReference;
  const auto& samples = finiteSamples(trace, keptOwn);
  const auto* referenceSamples = reference ? &finiteSamples(*reference, keptReference) : nullptr;
  const double ownLength = lengthOf(samples);
  const double axisLength = referenceSamples ? lengthOf(*referenceSamples) : ownLength;
  // Maps an axis distance to this lap's own: 4,020 m driven against a 4,000 m reference gives
  // 1.005, so the point at 1,000 m reads this lap at 1,005 m. Without a reference it is 1.
  const double scale = axisLength > 0 ? ownLength / axisLength : 1.0;

  const double start = std::max(request.fromM.value_or(0.0), 0.0);
  const double end = std::min(request.toM.value_or(axisLength), axisLength);
  // A range given backwards has span 0: from 500 to 300 yields the single point 300.
  const double span = std::max(end - start, 0.0);
  // span / 1,499 keeps a lap at 1,501 points at most (the range's end may add one).
  const double step = std::max(request.stepMetres, span / (kMaxLapTracePoints - 2));

  std::vector<double> points;
  // Interpolation needs two samples. When this fails the points stay empty, and so do the distance
  // and time columns, while the channels are left out.
  if (samples.size() >= 2 && start <= axisLength && std::isfinite(step) && step > 0) {
    // Span 95 at step 10 gives ten points, 0 to 90, and the end is then appended as an eleventh.
    // Multiplying by i, unlike adding the step repeatedly, does not pile up rounding error.
    const auto count = static_cast<std::size_t>(std::floor(span / step)) + 1;
    points.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) points.push_back(std::min(start + static_cast<double>(i) * step, end));
    // A last point short of the end by no more than the arithmetic's error is the end itself.
    if (end - points.back() <= 1e-9 * std::max(end, 1.0)) {
      points.back() = end;
    } else {
      points.push_back(end);
    }
  }

  // One estimated sample is enough to name the whole column estimated, so an estimate is not
  // presented under the measured key.
  const bool brakeEstimated = std::ranges::any_of(samples, [](const auto& s) { return s.brakeEstimated; });
  // The loop below fills these by index, 0 to 6, and they are written in this order. Adding or
  // moving a row means changing those indices too.
  std::vector<ChannelColumn> columns = {
      {"speed", "speed_kph", 1, {}},
      {"throttle", throttleIsEstimated ? "est_throttle_pct" : "throttle_pct", 1, {}},
      {"brake", brakeEstimated ? "est_brake_pct" : "brake_pct", 1, {}},
      {"gear", "gear", -1, {}},
      {"rpm", "rpm", -1, {}},
      {"long_g", "long_g", 3, {}},
      {"lat_g", "lat_g", 3, {}},
  };
  for (auto& column : columns) column.values.reserve(points.size());
  std::vector<std::optional<double>> seconds;
  std::vector<std::optional<double>> deltas;
  seconds.reserve(points.size());

  // The later sample moves forward only: one pass over the samples for all points.
  std::size_t later = 1;
  for (double x : points) {
    // x lies on the axis lap, d on this lap. The points ascend, which is why `later` never has to
    // step back.
    const double d = x * scale;
    while (later + 1 < samples.size() && samples[later].distanceMetres < d) ++later;
    const auto& a = samples[later - 1];
    const auto& b = samples[later];
    const double gap = b.distanceMetres - a.distanceMetres;
    // The clamp holds the first or last sample's value beyond the ends of the trace. Samples at
    // equal distances take the earlier one.
    const double f = gap > 0 ? std::clamp((d - a.distanceMetres) / gap, 0.0, 1.0) : 0.0;
    // Gear and rpm come from the nearer sample, since a blend of gears 3 and 4 would be no gear at
    // all. A tie goes to the later sample.
    const auto& nearest = f >= 0.5 ? b : a;

    const auto t = secondsAt(samples, d);
    seconds.push_back(t);
    if (referenceSamples) {
      const auto referenceT = secondsAt(*referenceSamples, x);
      // At the same axis point, 42.5 s against the reference's 42.1 s gives 0.4 behind. If either
      // time is missing the point is null.
      deltas.push_back(t && referenceT ? std::optional(*t - *referenceT) : std::nullopt);
    }
    columns[0].values.push_back(blend(a.speedKph, b.speedKph, f));
    columns[1].values.push_back(blend(a.throttlePercent, b.throttlePercent, f));
    columns[2].values.push_back(blend(a.brakePercent, b.brakePercent, f));
    columns[3].values.push_back(asReal(nearest.gear));
    columns[4].values.push_back(asReal(nearest.rpm));
    columns[5].values.push_back(blend(inG(a.longitudinalAccelerationMetresPerSecondSquared, false),
                                      inG(b.longitudinalAccelerationMetresPerSecondSquared, false), f));
    // The sign is dropped before blending: halfway between -0.4 g and 0.6 g this gives 0.5, where
    // blending signed values would give 0.1.
    columns[6].values.push_back(blend(inG(a.lateralAccelerationMetresPerSecondSquared, true),
                                      inG(b.lateralAccelerationMetresPerSecondSquared, true), f));
  }

  Json entry;
  entry["lap"] = lap;
  entry["duration_ms"] = durationMs;
  // This lap's own length, even when distance_m runs along the reference lap.
  entry["length_m"] = wholeMetresJson(ownLength);
  // The step in use, which may be wider than the one asked for.
  entry["step_m"] = roundedJson(step, 2);
  entry["usable_for_metrics"] = trace.quality.isUsableForMetrics();
  entry["distance_m"] = columnJson(std::vector<std::optional<double>>(points.begin(), points.end()), 1);
  entry["t_s"] = columnJson(seconds, 3);
  if (referenceSamples) entry["delta_s"] = columnJson(deltas, 3);
  for (const auto& column : columns) {
    if (!request.channels.contains(std::string(column.channel))) continue;
    // A requested channel without a single value has no key at all; one with some values keeps its
    // gaps as nulls.
    if (std::ranges::none_of(column.values, [](const auto& v) { return v.has_value(); })) continue;
    entry[column.key] = columnJson(column.values, column.decimals);
  }
  return entry;
}

Json lapTracesDocument(const corners::RecordedCoachingLapTraces& traces, const std::vector<SessionLapSummary>& laps,
                       const LapTraceRequest& request, Json channels, bool throttleIsEstimated) {
  std::map<std::int64_t, const corners::CoachingLapTrace*> traceByLap;
  // The maps hold pointers into the arguments and serve this call only. emplace keeps the first
  // trace or lap when a number occurs twice.
  for (const auto& trace : traces.traces) traceByLap.emplace(trace.lapNumber, &trace);
  std::map<std::int64_t, const SessionLapSummary*> timedByLap;
  for (const auto& lap : laps) {
    if (lap.type == SessionLapType::timed && lap.durationMs > 0) timedByLap.emplace(lap.number, &lap);
  }
  const corners::CoachingLapTrace* reference = nullptr;
  if (request.alignToLap) {
    // Looked up among the traces alone, so the lap to align to need not be a timed one. Without a
    // trace for it, each lap stays on its own axis.
    if (auto it = traceByLap.find(*request.alignToLap); it != traceByLap.end()) reference = it->second;
  }

  Json lapEntries = Json::array();
  for (auto number : request.laps) {
    const auto timed = timedByLap.find(number);
    const auto trace = traceByLap.find(number);
    if (timed == timedByLap.end() || trace == traceByLap.end()) {
      // An unavailable lap still takes its place, so the entries match the requested laps one for
      // one and in order.
      Json entry;
      entry["lap"] = number;
      entry["unavailable"] = true;
      lapEntries.push_back(std::move(entry));
      continue;
    }
    lapEntries.push_back(
        lapTraceJson(number, timed->second->durationMs, *trace->second, request, reference, throttleIsEstimated));
  }

  Json document;
  document["units"] = lapTraceUnits();
  document["channels"] = std::move(channels);
  // Absent when no alignment was asked for, null when the lap asked for has no trace.
  if (request.alignToLap) document["aligned_to_lap"] = reference ? Json(*request.alignToLap) : Json(nullptr);
  document["laps"] = std::move(lapEntries);
  return document;
}

double traceEndMetres(const Json& lapEntry) {
  const auto it = lapEntry.find("distance_m");
  if (it == lapEntry.end() || !it->is_array() || it->empty() || !it->back().is_number()) return 0.0;
  return it->back().get<double>();
}

std::vector<ComparisonSection> comparisonSections(const Json& cornerMetrics, const Json& sectors, double endMetres) {
  std::vector<ComparisonSection> sections;
  double cursor = 0;
  // Each section starts where the previous one ended, which is what rules out gaps, so the cursor
  // moves only after the push.
  const auto add = [&](double to, std::string label) {
    sections.push_back({cursor, std::move(label), to});
    cursor = to;
  };
  const auto number = [](const Json& value) -> std::optional<double> {
    return value.is_number() ? std::optional(value.get<double>()) : std::nullopt;
  };

  const auto corners = cornerMetrics.find("corners");
  // A non-empty corner list settles the choice: the sectors are not consulted, even if no corner
  // has both window ends.
  if (corners != cornerMetrics.end() && corners->is_array() && !corners->empty()) {
    std::vector<const Json*> ordered;
    for (const auto& corner : *corners) {
      if (number(corner.value("window_start_m", Json())) && number(corner.value("window_end_m", Json()))) {
        ordered.push_back(&corner);
      }
    }
    // Sections are laid down by a cursor that moves forward, so the windows must come in order
    // along the lap.
    std::ranges::stable_sort(ordered, {}, [](const Json* c) { return c->at("window_start_m").get<double>(); });
    for (const Json* corner : ordered) {
      const double start = corner->at("window_start_m").get<double>();
      const double stop = std::min(corner->at("window_end_m").get<double>(), endMetres);
      // Windows 100 to 220 and 200 to 300 give a straight to 100, a corner to 220 and the next
      // corner from 220 to 300. A window that ends inside an earlier one adds nothing.
      if (cursor < start) add(start, "straight");
      std::string label = "corner " + std::to_string(corner->value("corner", 0));
      if (auto name = corner->find("corner_name"); name != corner->end() && name->is_string()) {
        label += " (" + name->get<std::string>() + ")";
      }
      if (stop > cursor) add(stop, std::move(label));
    }
  } else if (auto list = sectors.find("sectors"); list != sectors.end() && list->is_array()) {
    for (const auto& sector : *list) {
      const auto sectorEnd = number(sector.value("end_m", Json()));
      // A sector without an end is skipped and its stretch joins the next: ends of 1,200, null and
      // 4,000 give sector 1 to 1,200 and sector 3 from there on.
      if (!sectorEnd) continue;
      const double stop = std::min(*sectorEnd, endMetres);
      if (stop > cursor) add(stop, "sector " + std::to_string(sector.value("sector", 0)));
    }
  }
  // The rest of the lap after the last section. With an end of 0 and no sections the list stays
  // empty.
  if (endMetres > cursor) add(endMetres, sections.empty() ? "lap" : "straight");
  return sections;
}

Json compareLapTraces(const Json& first, const Json& other, const std::vector<ComparisonSection>& sections) {
  const double firstEnd = traceEndMetres(first);
  const double otherEnd = traceEndMetres(other);
  // Sections are on the first lap's distances. If that lap ends at 4,000 m and the other at 4,040
  // m, the section 1,000 to 1,200 is read on the other at 1,010 to 1,212.
  const double scale = firstEnd > 0 ? otherEnd / firstEnd : 1.0;

  Json list = Json::array();
  for (const auto& section : sections) {
    Json time = sectionMilliseconds(entrySecondsAt(first, section.fromMetres), entrySecondsAt(first, section.toMetres));
    Json otherTime = sectionMilliseconds(entrySecondsAt(other, section.fromMetres * scale),
                                         entrySecondsAt(other, section.toMetres * scale));
    Json delta = time.is_null() || otherTime.is_null()
                     ? Json(nullptr)
                     : Json(otherTime.get<std::int64_t>() - time.get<std::int64_t>());
    Json entry;
    entry["section"] = section.label;
    entry["from_m"] = wholeMetresJson(section.fromMetres);
    entry["to_m"] = wholeMetresJson(section.toMetres);
    entry["time_ms"] = std::move(time);
    entry["other_time_ms"] = std::move(otherTime);
    entry["delta_ms"] = std::move(delta);
    list.push_back(std::move(entry));
  }
  Json document;
  // Taken from the laps' durations, not by adding up the sections, whose times are each rounded,
  // so the section deltas may not sum to exactly this.
  document["total_delta_ms"] = other.at("duration_ms").get<std::int64_t>() - first.at("duration_ms").get<std::int64_t>();
  document["sections"] = std::move(list);
  return document;
}

}  // namespace quorvane::agent_access
