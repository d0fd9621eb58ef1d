#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_video/data/mp4_atom.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// ASCII with bytes above 127 turned into U+FFFD, then every NUL removed.
std::string asciiDecode(Mp4Bytes bytes);

// One GPMF key-length-value record as read: `type` 0 holds a nested record list; the data lies in
// [start, end) of the payload.
struct GpmfKlv {
  std::string key{};
  std::uint8_t type = 0;
  std::uint8_t size = 0;
  std::uint16_t repeat = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

// A reader over one GPMF payload (one sample of a camera's "gpmd" track). Every walk is bounded by the
// payload and by its level's end; a record that would pass its level's end ends that level.
class GpmfReader {
 public:
  // Deeper nesting than this is not followed: camera payloads nest three or four levels, and a hostile one
  // must not exhaust the stack.
  static constexpr int kMaxDepth = 16;

  explicit GpmfReader(Mp4Bytes bytes) : bytes_(bytes) {}

  std::vector<GpmfKlv> entries(std::size_t start, std::size_t end) const;
  // Every whole element of the record read as a number; NaN for character elements, none for an unknown type.
  std::vector<double> decodeFlatNumbers(const GpmfKlv& record) const;
  // One element of a type at an offset the caller has checked; NaN for an unknown type.
  double readNumber(std::uint8_t type, std::size_t at) const;
  // The UTC time of the first level in [start, end) that holds a GPSU time with a GPSF fix of 2 or more,
  // nested lists searched first-come.
  std::optional<DateTime> fixedUtcIn(std::size_t start, std::size_t end) const;

  // "yymmddhhmmss" with an optional ".f" to ".fff", in UTC; none for an hour, minute, second or date out of
  // range (31 April is refused, not moved into May).
  static std::optional<DateTime> gpsu(std::string_view text);
  // Bytes per element of a type character; 0 for a type without numbers.
  static std::size_t elementSize(std::uint8_t type);

 private:
  std::optional<DateTime> fixedUtcIn(std::size_t start, std::size_t end, int depth) const;

  Mp4Bytes bytes_;
};

}  // namespace quorvane::session_video
