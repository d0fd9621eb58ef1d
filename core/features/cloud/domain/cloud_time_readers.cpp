/*
 * Decodes a stored value into a UTC instant, trying the timestamp kind first and text second, and
 * yields none when neither fits. The tombstone reader passes each map entry through the same
 * decoder, so an unreadable entry costs only itself.
 */
#include "core/features/cloud/domain/cloud_time_readers.h"

namespace quorvane::cloud {

namespace {
// DateTime keeps instants within about ±273,000 years; a stored timestamp beyond that reads as absent.
constexpr std::int64_t kLargestReadableMicros = 8'640'000'000'000'000'000;
}  // namespace

std::optional<DateTime> readFirestoreTimestamp(const CloudValue& value) {
  if (const CloudTimestamp* timestamp = value.asTimestamp()) {
    // Both limits are inclusive: 8'640'000'000'000'000'000 still converts, one microsecond more
    // reads as absent.
    if (timestamp->micros > kLargestReadableMicros || timestamp->micros < -kLargestReadableMicros) {
      return std::nullopt;
    }
    return DateTime::fromEpochMicroseconds(timestamp->micros, /*isUtc=*/true);
  }
  if (const std::string* text = value.asString()) {
    const auto parsed = DateTime::parse(*text);
    if (!parsed) return std::nullopt;
    return parsed->toUtc();
  }
  return std::nullopt;
}

std::map<std::string, DateTime> readFirestoreTombstones(const CloudValue& value) {
  std::map<std::string, DateTime> tombstones;
  const CloudMap* entries = value.asMap();
  if (entries == nullptr) return tombstones;
  for (const auto& [id, deletedAt] : *entries) {
    if (const auto instant = readFirestoreTimestamp(deletedAt)) tombstones.insert_or_assign(id, *instant);
  }
  return tombstones;
}

}  // namespace quorvane::cloud
