/*
 * Converts between lists of points and polyline text, both directions resting on one pair of
 * helpers that write and read a single signed number. The encoder rounds each coordinate to whole
 * steps of 1/100000 degree before subtracting, so rounding errors do not add up along the path.
 * The decoder sums the differences in the same order, latitude before longitude, and gives the
 * whole path or nothing.
 */
#include "core/features/tracks/data/encoded_polyline.h"

#include <cstdint>

#include "core/platform/numeric/rounding.h"

namespace quorvane {

namespace {

constexpr double kScale = 100000.0;
constexpr unsigned kCharacterBase = 63;
constexpr unsigned kContinuation = 0x20;

// The sign moves to the lowest bit, so small negative differences stay short: -3 becomes 5 and is
// written as "D". Groups go out lowest first: 100 becomes 200, which gives 8 with the continuation
// bit and then 6, written "gE".
void appendValue(std::string& out, std::int64_t difference) {
  // Unsigned arithmetic keeps the zig-zag step defined for every difference.
  std::uint64_t value = static_cast<std::uint64_t>(difference) << 1;
  if (difference < 0) value = ~value;
  while (value >= kContinuation) {
    out.push_back(static_cast<char>((kContinuation | (value & 0x1f)) + kCharacterBase));
    value >>= 5;
  }
  out.push_back(static_cast<char>(value + kCharacterBase));
}

// Reads one value from `at`; false when the text is malformed or ends inside it.
bool readValue(std::string_view text, std::size_t& at, std::uint64_t& value) {
  std::uint64_t accumulated = 0;
  unsigned shift = 0;
  while (true) {
    if (at >= text.size()) return false;
    const unsigned character = static_cast<unsigned char>(text[at++]);
    // Must come before the subtraction, which is unsigned and would wrap to a huge group.
    if (character < kCharacterBase) return false;
    const unsigned group = character - kCharacterBase;
    // Groups beyond 64 bits of shift carry nothing (and shifting that far is undefined).
    if (shift < 64) accumulated |= static_cast<std::uint64_t>(group & 0x1f) << shift;
    shift += 5;
    if (group < kContinuation) break;
  }
  // Undoes the sign step: 5 is odd, so it becomes ~2, which is -3 once read as signed.
  value = (accumulated & 1) ? ~(accumulated >> 1) : (accumulated >> 1);
  return true;
}

}  // namespace

std::string encodePolyline(const std::vector<gps::GeoPoint>& points) {
  std::string out;
  std::int64_t previousLatitude = 0;
  std::int64_t previousLongitude = 0;
  for (const auto& point : points) {
    // A coordinate that has no rounded value is written as 0.
    const std::int64_t latitude = roundHalfAwayFromZero(point.latitude * kScale).value_or(0);
    const std::int64_t longitude = roundHalfAwayFromZero(point.longitude * kScale).value_or(0);
    appendValue(out, static_cast<std::int64_t>(static_cast<std::uint64_t>(latitude) -
                                               static_cast<std::uint64_t>(previousLatitude)));
    appendValue(out, static_cast<std::int64_t>(static_cast<std::uint64_t>(longitude) -
                                               static_cast<std::uint64_t>(previousLongitude)));
    previousLatitude = latitude;
    previousLongitude = longitude;
  }
  return out;
}

std::optional<std::vector<gps::GeoPoint>> decodePolyline(std::string_view text) {
  std::vector<gps::GeoPoint> points;
  // Running sums wrap instead of overflowing on hostile text.
  std::uint64_t latitude = 0;
  std::uint64_t longitude = 0;
  std::size_t at = 0;
  // Empty text never enters the loop and gives an empty path, not none.
  while (at < text.size()) {
    std::uint64_t dLatitude = 0;
    std::uint64_t dLongitude = 0;
    if (!readValue(text, at, dLatitude) || !readValue(text, at, dLongitude)) return std::nullopt;
    latitude += dLatitude;
    longitude += dLongitude;
    points.push_back({static_cast<double>(static_cast<std::int64_t>(latitude)) / kScale,
                      static_cast<double>(static_cast<std::int64_t>(longitude)) / kScale});
  }
  return points;
}

}  // namespace quorvane
