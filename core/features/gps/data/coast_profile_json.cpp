/*
 * Writes a coast profile as nested objects keyed by bin and bucket text, and reads that form or
 * the older list form back. Reading is lenient below the top level: each entry passes validTriple
 * on its own, and a bad one is skipped without losing the rest.
 */
#include "core/features/gps/data/coast_profile_json.h"

#include <cmath>
#include <string>

#include "core/platform/numeric/rounding.h"

namespace quorvane {
namespace {

struct Triple {
  int bin;
  int bucket;
  std::int64_t count;
};

// One (bin, bucket, count) as stored, or none when it is not a valid triple.
std::optional<Triple> validTriple(const Json& binValue, const Json& bucketValue, const Json& countValue) {
  const auto bin = jsonIndex(binValue);
  const auto bucket = jsonIndex(bucketValue);
  if (!bin || !bucket) return std::nullopt;
  // Both ranges are checked before the casts to int below, so an oversized index cannot be
  // narrowed into a valid one.
  if (*bin < 0 || *bin >= CoastProfile::kSpeedBinCount) return std::nullopt;
  if (*bucket < 0 || *bucket >= CoastProfile::kBucketCount) return std::nullopt;
  const auto count = jsonNumber(countValue);
  if (!count || !std::isfinite(*count) || *count <= 0) return std::nullopt;
  const auto rounded = roundHalfAwayFromZero(*count);
  if (!rounded) return std::nullopt;
  return Triple{static_cast<int>(*bin), static_cast<int>(*bucket), *rounded};
}

// Finds or appends the bin by linear search. A later append can move the storage, so the returned
// reference should be used at once.
CoastProfile::BucketCounts& binEntry(CoastProfile::BinCounts& bins, int bin) {
  for (auto& entry : bins) {
    if (entry.first == bin) return entry.second;
  }
  bins.emplace_back(bin, CoastProfile::BucketCounts{});
  return bins.back().second;
}

std::int64_t& bucketEntry(CoastProfile::BucketCounts& buckets, int bucket) {
  for (auto& entry : buckets) {
    if (entry.first == bucket) return entry.second;
  }
  buckets.emplace_back(bucket, 0);
  return buckets.back().second;
}

}  // namespace

Json coastProfileToJson(const CoastProfile& profile) {
  Json bins = Json::object();
  for (const auto& [bin, buckets] : profile.decelBucketCountsBySpeedBin()) {
    Json counts = Json::object();
    for (const auto& [bucket, count] : buckets) counts[std::to_string(bucket)] = count;
    bins[std::to_string(bin)] = std::move(counts);
  }
  Json json = Json::object();
  json["schemaVersion"] = 2;
  json["decelBucketCountsBySpeedBin"] = std::move(bins);
  return json;
}

CoastProfile coastProfileFromJson(const Json& value, bool acceptLegacy) {
  if (!value.is_object()) return CoastProfile::empty();
  if (!acceptLegacy) {
    const auto version = jsonNumber(jsonMemberOrNull(value, "schemaVersion"));
    // Unless legacy input is accepted, a missing version is refused just like a different one.
    if (!version || *version != 2.0) return CoastProfile::empty();
  }

  CoastProfile::BinCounts bins;
  if (const Json* legacy = jsonMember(value, "decelBucketCounts"); legacy != nullptr && legacy->is_array()) {
    for (const Json& item : *legacy) {
      const Json* counts = jsonMember(item, "n");
      if (counts == nullptr || !counts->is_array()) continue;
      const Json& bin = jsonMemberOrNull(item, "b");
      for (std::size_t i = 0; i < counts->size(); ++i) {
        const auto triple = validTriple(bin, Json(static_cast<std::int64_t>(i)), (*counts)[i]);
        // The position in the list is the bucket, so bin 3 with [0, 5] yields 5 in bucket 1 and
        // skips the zero. Counts are added, so a bin listed twice is summed.
        if (triple) bucketEntry(binEntry(bins, triple->bin), triple->bucket) += triple->count;
      }
    }
    return CoastProfile(std::move(bins));
  }

  const Json* bySpeedBin = jsonMember(value, "decelBucketCountsBySpeedBin");
  if (bySpeedBin == nullptr || !bySpeedBin->is_object()) return CoastProfile::empty();
  for (const auto& [binKey, buckets] : bySpeedBin->items()) {
    if (!buckets.is_object()) continue;
    // Set only by a valid triple, so a bin whose buckets are all unreadable creates no entry.
    std::optional<int> bin;
    CoastProfile::BucketCounts collected;
    for (const auto& [bucketKey, count] : buckets.items()) {
      const auto triple = validTriple(Json(binKey), Json(bucketKey), count);
      if (!triple) continue;
      bin = triple->bin;
      // Assigned, not added: if two keys read as the same bucket, the later one wins.
      bucketEntry(collected, triple->bucket) = triple->count;
    }
    if (bin) binEntry(bins, *bin) = std::move(collected);
  }
  return CoastProfile(std::move(bins));
}

}  // namespace quorvane
