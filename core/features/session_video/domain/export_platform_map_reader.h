#pragma once

// Readers of the maps the host's export engine sends back (job snapshots, progress, capabilities, the
// job metadata it stores). Absent keys and nulls read as none; numbers are accepted as integers or
// floating point; a value of a clearly wrong kind (text where a number belongs) throws
// ExportPlatformMapTypeError, which fails the whole read.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/platform/channels/channel_value.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// `code()` is "video-export-map-type".
class ExportPlatformMapTypeError : public std::runtime_error {
 public:
  ExportPlatformMapTypeError(std::string key, std::string_view expected)
      : std::runtime_error("\"" + key + "\" does not hold " + std::string(expected)), key_(std::move(key)) {}

  const std::string& key() const { return key_; }
  static constexpr const char* code() { return "video-export-map-type"; }

 private:
  std::string key_;
};

namespace export_map {

// The value under key, none when absent or null.
const channels::ChannelValue* present(const channels::ChannelMap& map, std::string_view key);

std::optional<std::string> string(const channels::ChannelMap& map, std::string_view key);
// A number as a double, NaN and the infinities included.
std::optional<double> number(const channels::ChannelMap& map, std::string_view key);
// A number truncated toward zero; none as well for NaN, the infinities and values beyond 64 bits.
std::optional<std::int64_t> integer(const channels::ChannelMap& map, std::string_view key);
// Milliseconds since the epoch as a UTC date-time; a number outside the date range throws.
std::optional<DateTime> utcFromMillis(const channels::ChannelMap& map, std::string_view key);
// True only for the value true itself; any other value, of any kind, is false.
bool exactlyTrue(const channels::ChannelMap& map, std::string_view key);

}  // namespace export_map
}  // namespace quorvane::session_video
