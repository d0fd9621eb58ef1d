/*
 * Turns a channel id and a moment into a label and a formatted value, drawing on the session's OBD
 * rows, GPS rows and CAN-bus log. readAt tries the id as a recorded channel first; when the
 * session holds no finite reading of it, the lookup falls to a CAN channel matched by key or
 * label. What a scan finds (whether a channel has readings, its flat series, its CAN match) stays
 * in the reader's maps, so later frames skip the scan. Nothing here clears those maps, so the
 * session data must not change once a channel has been read.
 */
#include "core/features/video_overlay/presentation/session_overlay_channel_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_overlay {

std::vector<std::string> recordedOverlayChannelOptions() {
  std::vector<std::string> ids;
  for (const auto channel : kRecordedLapChannels) ids.push_back(recordedTraceSeriesId(channel));
  return ids;
}

// Capitals in a row split letter by letter: "mapKPa" gives "map k pa". An empty name or one of
// spaces alone gives "".
std::string overlayChannelLabelFromName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(' ');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string overlayChannelLooseKey(std::string_view key) {
  std::string out;
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

std::string compactOverlayChannelValue(double value) {
  char buffer[64];
  // The bound also keeps the cast to long long in range. NaN fails both tests and infinity fails
  // the second, so neither is cast.
  if (value == std::trunc(value) && std::fabs(value) < 1e9) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    return buffer;
  }
  const double magnitude = std::fabs(value);
  // The decimals are chosen before rounding: 99.96 still gets one and prints as "100.0", while
  // 100.4 prints as "100".
  const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::optional<std::size_t> lastIndexAtOrBefore(const std::vector<std::int64_t>& times, std::int64_t t) {
  if (times.empty() || t < times.front()) return std::nullopt;
  // upper_bound finds the first time after t, so the entry before it is the last of equal times:
  // in {100, 200, 200, 300}, t = 200 gives 3 - 1 = 2. The times must ascend, and the check above
  // keeps the subtraction from going below zero.
  return static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
}

SessionOverlayChannelReader::SessionOverlayChannelReader(playback::SessionPlaybackData::Ptr data) : data_(std::move(data)) {}

std::string SessionOverlayChannelReader::format(std::optional<double> value, std::string_view unit,
                                                std::string_view name) const {
  if (!value || !std::isfinite(*value)) return std::string(kMissingOverlayValue);
  const auto shown = data_->displayUnits().formatChannelValue(
      unit.empty() ? std::nullopt : std::optional<std::string_view>(unit), name, compactOverlayChannelValue, *value);
  return shown.textWithUnit();
}

std::optional<std::pair<std::string, std::string>> SessionOverlayChannelReader::readAt(
    std::string_view traceId, const std::optional<samples::SessionGpsSample>& gps, std::int64_t vehicleMs,
    const OrderedMap<std::string>& channelLabels) {
  const auto channel = recordedChannelForTraceId(traceId);
  if (!channel) return readExtra(extraIdOf(std::string(traceId)), overlayExtraChannelLabel(traceId), vehicleMs);
  const auto name = std::string(nameOf(*channel));
  const auto* localised = channelLabels.find(name);
  std::string label = localised && !localised->empty() ? *localised : overlayChannelLabelFromName(name);
  // The CAN lookup uses the bare channel name, not the trace id, but keeps the label already
  // resolved, so a localised name survives the switch of source.
  if (!recordsField(*channel)) return readExtra(extraIdOf(name), std::move(label), vehicleMs);
  std::optional<double> value;
  if (channel == RecordedLapChannel::altitude || channel == RecordedLapChannel::heading ||
      channel == RecordedLapChannel::yawRate) {
    // The caller's GPS sample is used as it is. Without one the channel still gives its label,
    // with the missing text as value, because the session does record it.
    if (gps) value = readGps(*channel, *gps);
  } else {
    const auto& series = obdSeriesOf(*channel);
    if (const auto index = lastIndexAtOrBefore(series.timesMs, vehicleMs)) value = series.values[*index];
  }
  return std::make_pair(std::move(label), format(value, unitOf(*channel), name));
}

bool SessionOverlayChannelReader::records(std::string_view traceId) {
  if (const auto channel = recordedChannelForTraceId(traceId)) {
    if (recordsField(*channel)) return true;
    const auto& id = extraIdOf(std::string(nameOf(*channel)));
    return id && data_->canBusChannels().valuesByKey.count(*id) && !data_->canBusChannels().valuesByKey.at(*id).empty();
  }
  const auto& id = extraIdOf(std::string(traceId));
  return id && data_->canBusChannels().valuesByKey.count(*id) && !data_->canBusChannels().valuesByKey.at(*id).empty();
}

std::optional<std::pair<std::string, std::string>> SessionOverlayChannelReader::readExtra(
    const std::optional<std::string>& canId, std::string label, std::int64_t t) const {
  if (!canId) return std::nullopt;
  const auto& can = data_->canBusChannels();
  const auto times = can.elapsedMsByKey.find(*canId);
  const auto values = can.valuesByKey.find(*canId);
  if (times == can.elapsedMsByKey.end() || values == can.valuesByKey.end() || values->second.empty()) {
    return std::nullopt;
  }
  std::optional<double> value;
  // Times and values sit in separate maps, so an index found among the times is checked against
  // the number of values. Past their end the value counts as missing.
  if (const auto index = lastIndexAtOrBefore(times->second, t); index && *index < values->second.size()) {
    value = values->second[*index];
  }
  const auto unit = can.unitsByKey.find(*canId);
  return std::make_pair(std::move(label),
                        format(value, unit == can.unitsByKey.end() ? std::string_view() : unit->second, *canId));
}

bool SessionOverlayChannelReader::recordsField(RecordedLapChannel channel) {
  if (channel == RecordedLapChannel::altitude || channel == RecordedLapChannel::heading ||
      channel == RecordedLapChannel::yawRate) {
    const auto found = gpsPresence_.find(channel);
    if (found != gpsPresence_.end()) return found->second;
    bool any = false;
    if (const auto& rows = data_->gpsSamples()) {
      for (std::size_t i = 0; i < rows->size() && !any; ++i) {
        const auto value = readGps(channel, (*rows)[i]);
        any = value && std::isfinite(*value);
      }
    }
    return gpsPresence_[channel] = any;
  }
  // A series already built holds finite readings only, so an empty one means the channel has none
  // and no further scan is needed.
  if (const auto built = obdSeries_.find(channel); built != obdSeries_.end()) return !built->second.timesMs.empty();
  // Whether the channel has a reading at all needs only its first one: the series is made when it is read.
  const auto found = obdPresence_.find(channel);
  if (found != obdPresence_.end()) return found->second;
  bool any = false;
  if (const auto& rows = data_->obdSamples()) {
    for (std::size_t i = 0; i < rows->size() && !any; ++i) {
      const auto value = read(channel, (*rows)[i]);
      any = value && std::isfinite(*value);
    }
  }
  return obdPresence_[channel] = any;
}

const SessionOverlayChannelReader::Series& SessionOverlayChannelReader::obdSeriesOf(RecordedLapChannel channel) {
  const auto found = obdSeries_.find(channel);
  if (found != obdSeries_.end()) return found->second;
  Series series;
  if (const auto& rows = data_->obdSamples()) {
    // The first pass only counts, so each array is allocated once at its final size. Its test must
    // stay the same as that of the second pass.
    std::size_t count = 0;
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const auto value = read(channel, (*rows)[i]);
      if (value && std::isfinite(*value)) ++count;
    }
    series.timesMs.reserve(count);
    series.values.reserve(count);
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const auto row = (*rows)[i];
      const auto value = read(channel, row);
      // A row without the channel adds nothing, so a lookup there steps back to the last real
      // reading. The search over timesMs relies on the rows being in time order.
      if (!value || !std::isfinite(*value)) continue;
      series.timesMs.push_back(row.elapsedMs());
      series.values.push_back(*value);
    }
  }
  return obdSeries_.emplace(channel, std::move(series)).first->second;
}

const std::optional<std::string>& SessionOverlayChannelReader::extraIdOf(const std::string& key) {
  const auto found = canMatch_.find(key);
  if (found != canMatch_.end()) return found->second;
  // A failed match is remembered as well. The returned reference stays valid while more keys are
  // added, since std::map does not move its entries.
  return canMatch_.emplace(key, matchExtraId(key)).first->second;
}

// Goes from strict to loose: the exact key, then the first id with the same loose key
// ("brake_temp" finds "BrakeTemp", both being "braketemp"), then the label. A looser step runs
// only when the stricter ones found nothing.
std::optional<std::string> SessionOverlayChannelReader::matchExtraId(const std::string& key) const {
  const auto& ids = data_->canBusChannels().channelKeys;
  if (std::find(ids.begin(), ids.end(), key) != ids.end()) return key;
  const auto loose = overlayChannelLooseKey(key);
  // A key without a plain letter or digit has an empty loose key, which would equal that of any
  // other such id.
  if (loose.empty()) return std::nullopt;
  for (const auto& id : ids) {
    if (overlayChannelLooseKey(id) == loose) return id;
  }
  // Labels are less distinct than ids, so this step accepts a single match only; two channels with
  // the same label give none instead of an arbitrary one.
  std::optional<std::string> byLabel;
  int matches = 0;
  for (const auto& id : ids) {
    if (overlayChannelLooseKey(overlayExtraChannelLabel(id)) == loose && byLabel != id) {
      byLabel = id;
      ++matches;
    }
  }
  return matches == 1 ? byLabel : std::nullopt;
}

// The parameters are taken by value so that the coroutine owns them while it is suspended; the
// lambda refers to those copies.
QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannelsOrEmpty(std::shared_ptr<session::SessionStreamSource> repository,
                                                               SessionRecordingSummary session, std::string scope) {
  auto loaded = co_await settleAction([&] { return repository->loadCanBusChannels(session); });
  if (!loaded.failed()) co_return std::move(*loaded.value);
  AppLog::of(scope).reportable(loaded.error, StackTrace{"loadCanBusChannelsOrEmpty"}, "extra_channels_load_failed",
                               std::nullopt, {{"session", session.id}});
  co_return session::SessionCanBusChannelData{};
}

}  // namespace quorvane::video_overlay
