#pragma once

// Extra channels on an overlay: the 24 recorded channels (OBD and GPS) and any channel of the session's
// CAN-bus log, read at a moment and formatted as a labelled metric. A recorded channel the session never
// recorded itself is read from a CAN channel of the same name, matched loosely (case and punctuation).
// Each OBD channel becomes two flat arrays once, so a reading is a binary search without allocation.
// Used from one thread at a time.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/domain/recorded_lap_channel.h"
#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "core/platform/values/ordered_map.h"

namespace quorvane::video_overlay {

class SessionOverlayChannelReader {
 public:
  explicit SessionOverlayChannelReader(playback::SessionPlaybackData::Ptr data);

  // Label and value text; none when the channel has no data at all ("--" before its first reading).
  std::optional<std::pair<std::string, std::string>> readAt(std::string_view traceId,
                                                           const std::optional<samples::SessionGpsSample>& gps,
                                                           std::int64_t vehicleMs,
                                                           const OrderedMap<std::string>& channelLabels);
  // Whether the session has any data for the channel.
  bool records(std::string_view traceId);

  // The value formatted in the user's units: "--" unless present and finite.
  std::string format(std::optional<double> value, std::string_view unit, std::string_view name) const;

 private:
  struct Series {
    std::vector<std::int64_t> timesMs;
    std::vector<double> values;
  };
  std::optional<std::pair<std::string, std::string>> readExtra(const std::optional<std::string>& canId,
                                                               std::string label, std::int64_t t) const;
  bool recordsField(RecordedLapChannel channel);
  const Series& obdSeriesOf(RecordedLapChannel channel);
  const std::optional<std::string>& extraIdOf(const std::string& key);
  std::optional<std::string> matchExtraId(const std::string& key) const;

  playback::SessionPlaybackData::Ptr data_;
  std::map<RecordedLapChannel, bool> gpsPresence_;
  std::map<RecordedLapChannel, Series> obdSeries_;
  std::map<RecordedLapChannel, bool> obdPresence_;
  std::map<std::string, std::optional<std::string>> canMatch_;
};

// "recorded." + name for each of the 24 recorded channels, in their fixed order.
std::vector<std::string> recordedOverlayChannelOptions();

// A recorded channel name as words: capitals become a space and the lower-case letter, trimmed.
std::string overlayChannelLabelFromName(std::string_view name);
// Lower-cased, only a–z and 0–9 kept.
std::string overlayChannelLooseKey(std::string_view key);
// A whole number below 1e9 as an integer; else 0 decimals from 100, 1 from 10, else 2.
std::string compactOverlayChannelValue(double value);
// The last index whose time is at or before t; none before the first.
std::optional<std::size_t> lastIndexAtOrBefore(const std::vector<std::int64_t>& times, std::int64_t t);

// The session's CAN-bus channels for an export; a failed load is reported on the log scope
// ("extra_channels_load_failed") and gives no channels, so the export goes on without extra channels.
QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannelsOrEmpty(std::shared_ptr<session::SessionStreamSource> repository,
                                                               SessionRecordingSummary session, std::string scope);

}  // namespace quorvane::video_overlay
