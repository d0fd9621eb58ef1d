/*
 * Settles which data is a session's heart rate. An existing series with readings is only filtered;
 * otherwise a single recognised extra channel is filtered, tested on how much of it survived, and
 * moved over. The session is passed by value and handed back, so each early return gives it back
 * as it stands at that point.
 */
#include "core/features/session_import/domain/heart_rate_binding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/features/session_import/domain/import_channel_target.h"
#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

namespace {

constexpr std::string_view kHeartRateId = "heart_rate";

// Ids are compared with these as they stand, without lower-casing, so new entries must match the
// form channel ids have.
constexpr std::array<std::string_view, 10> kHeartRateNames{
    "heart_rate", "heartrate", "heart", "hr", "bpm", "pulse", "hrm", "heart_rate_monitor", "driver_heart_rate", "driver_hr",
};

// Heart rate when nearly every non-zero reading is plausible: a strap that loses contact writes zeros,
// which say nothing either way.
bool readsLikeHeartRate(const std::vector<double>& values, size_t plausibleCount) {
  // Covers an empty channel and one with nothing plausible, where 0 >= 0 would otherwise pass.
  if (plausibleCount == 0) return false;
  const auto nonZero = static_cast<size_t>(std::count_if(values.begin(), values.end(), [](double v) { return v != 0; }));
  // Of 1000 readings with 200 zeros, 800 are non-zero, so at least 720 must be plausible.
  return static_cast<double>(plausibleCount) >= 0.9 * static_cast<double>(nonZero);
}

ParsedImportSession withPlausibleHeartRate(ParsedImportSession session, size_t seriesIndex) {
  ParsedImportExtraChannel& series = session.canonicalSeries[seriesIndex];
  PlausibleRangeFilterResult filtered =
      filterToPlausibleRange(ImportChannelTarget::heartRate, series.elapsedMs, series.values);
  if (filtered.outOfRange == 0) return session;
  if (filtered.values.empty()) {
    session.canonicalSeries.erase(session.canonicalSeries.begin() + static_cast<std::ptrdiff_t>(seriesIndex));
  } else {
    series.elapsedMs = std::move(filtered.elapsedMs);
    series.values = std::move(filtered.values);
  }
  // The count comes from filtered, because the series reference no longer names the same element
  // after an erase.
  session.warnings.push_back({ImportWarningKind::mappedValuesOutOfRange, filtered.outOfRange, std::nullopt});
  return session;
}

}  // namespace

bool isRecognisedHeartRateChannel(const ParsedImportExtraChannel& channel) {
  const std::string unit = lowerCaseText(trimText(channel.unit));
  if (unit == "bpm" || unit == "beats/min") return true;
  std::string_view id = channel.id;
  // Both suffixes are four characters long, so one removal serves either: "driver_hr_bpm" is
  // looked up as "driver_hr".
  if (id.ends_with("_bpm") || id.ends_with("_hrm")) id.remove_suffix(4);
  return std::find(kHeartRateNames.begin(), kHeartRateNames.end(), id) != kHeartRateNames.end();
}

ParsedImportSession bindRecognisedHeartRate(ParsedImportSession session) {
  for (size_t i = 0; i < session.canonicalSeries.size(); ++i) {
    const auto& series = session.canonicalSeries[i];
    // A series with readings settles the matter, so the extra channels are not considered. An
    // empty one does not count.
    if (series.id == kHeartRateId && !series.values.empty()) return withPlausibleHeartRate(std::move(session), i);
  }

  std::optional<size_t> candidate;
  for (size_t i = 0; i < session.extraChannels.size(); ++i) {
    const auto& extra = session.extraChannels[i];
    if (extra.values.empty() || !isRecognisedHeartRateChannel(extra)) continue;
    if (candidate) return session;  // two heart-rate channels: which one is meant is the user's call
    candidate = i;
  }
  if (!candidate) return session;

  const ParsedImportExtraChannel& extra = session.extraChannels[*candidate];
  PlausibleRangeFilterResult filtered = filterToPlausibleRange(ImportChannelTarget::heartRate, extra.elapsedMs, extra.values);
  // The test runs on the filtered copy before the session is changed, so a channel that fails
  // stays an extra with all its readings.
  if (!readsLikeHeartRate(extra.values, filtered.values.size())) return session;

  // Copied first, since erasing the channel invalidates the reference extra.
  const std::string sourceId = extra.id;
  session.extraChannels.erase(session.extraChannels.begin() + static_cast<std::ptrdiff_t>(*candidate));
  session.canonicalSeries.push_back(ParsedImportExtraChannel::timeOrdered(
      std::string(kHeartRateId), std::move(filtered.elapsedMs), "bpm", std::move(filtered.values)));
  if (filtered.outOfRange > 0) {
    session.warnings.push_back({ImportWarningKind::mappedValuesOutOfRange, filtered.outOfRange, std::nullopt});
  }
  // Keeps the id the data had in the file, now that the series carries the canonical one.
  session.canonicalSourceNames[std::string(kHeartRateId)] = sourceId;
  return session;
}

}  // namespace quorvane::session_import
