/*
 * Converts a gear profile to JSON and back through three parallel maps keyed by gear: ratios,
 * sample counts and session counts. Reading checks the schema version first, then fills the maps
 * from whichever of the two layouts is present, dropping unusable entries one by one instead of
 * rejecting the whole value. The maps are then built into a profile and passed through normalized,
 * so callers get the normalised form and not the raw maps.
 */
#include "core/features/gps/data/synthetic_gear_profile_json.h"

#include <cmath>
#include <string>

#include "core/platform/numeric/rounding.h"
#include "core/platform/text/number_text.h"

namespace quorvane {
namespace {

// Overwrites the value in place if the gear is already there, so a gear appears once and the last
// value read wins while its first position is kept.
template <typename V>
void put(SyntheticGearProfile::GearMap<V>& map, int gear, V value) {
  for (auto& entry : map) {
    if (entry.first == gear) {
      entry.second = value;
      return;
    }
  }
  map.emplace_back(gear, value);
}

std::optional<double> positiveFinite(const Json& value) {
  const auto number = jsonNumber(value);
  if (!number || !std::isfinite(*number) || *number <= 0) return std::nullopt;
  return number;
}

std::optional<std::int64_t> positiveCount(const Json& value) {
  const auto number = positiveFinite(value);
  return number ? roundHalfAwayFromZero(*number) : std::nullopt;
}

std::optional<int> gearKey(const std::string& key, int gearCount) {
  const auto gear = parseDecimalInteger(key);
  // The range test runs on the wide integer, so the cast to int below cannot cut off a large key.
  if (!gear || *gear < 1 || *gear > gearCount) return std::nullopt;
  return static_cast<int>(*gear);
}

template <typename V, typename Read>
SyntheticGearProfile::GearMap<V> readGearMap(const Json& object, int gearCount, Read read) {
  SyntheticGearProfile::GearMap<V> map;
  if (!object.is_object()) return map;
  for (const auto& [key, value] : object.items()) {
    const auto gear = gearKey(key, gearCount);
    if (!gear) continue;
    if (const auto read_ = read(value)) put(map, *gear, static_cast<V>(*read_));
  }
  return map;
}

// A profile with no entries is written as an empty object, not as null.
template <typename V>
Json gearMapToJson(const SyntheticGearProfile::GearMap<V>& map) {
  Json object = Json::object();
  for (const auto& [gear, value] : map) object[std::to_string(gear)] = value;
  return object;
}

}  // namespace

Json syntheticGearProfileToJson(const SyntheticGearProfile& profile) {
  Json json = Json::object();
  // The reader accepts this number and no other, so the two must change together.
  json["schemaVersion"] = 2;
  json["rpmPerKphByGear"] = gearMapToJson(profile.rpmPerKphByGear());
  json["sampleCountsByGear"] = gearMapToJson(profile.sampleCountsByGear());
  json["sessionCountsByGear"] = gearMapToJson(profile.sessionCountsByGear());
  return json;
}

SyntheticGearProfile syntheticGearProfileFromJson(const Json& value, int gearCount) {
  const auto version = jsonNumber(jsonMemberOrNull(value, "schemaVersion"));
  if (!value.is_object() || !version || *version != 2.0) return SyntheticGearProfile::empty();

  SyntheticGearProfile::GearMap<double> ratios;
  SyntheticGearProfile::GearMap<std::int64_t> samples;
  SyntheticGearProfile::GearMap<std::int64_t> sessions;
  // An array under "gears" takes precedence even when it is empty, and the three maps are then not
  // read. If "gears" is missing or is not an array, the map form is used.
  if (const Json* gears = jsonMember(value, "gears"); gears != nullptr && gears->is_array()) {
    for (const Json& item : *gears) {
      if (!item.is_object()) continue;
      const auto gear = jsonIndex(jsonMemberOrNull(item, "g"));
      if (!gear || *gear < 1 || *gear > gearCount) continue;
      const int g = static_cast<int>(*gear);
      // The three values are judged separately: {"g": 2, "r": -1, "s": 40} adds a sample count for
      // gear 2 but no ratio.
      if (const auto r = positiveFinite(jsonMemberOrNull(item, "r"))) put(ratios, g, *r);
      if (const auto s = positiveCount(jsonMemberOrNull(item, "s"))) put(samples, g, *s);
      if (const auto n = positiveCount(jsonMemberOrNull(item, "n"))) put(sessions, g, *n);
    }
  } else {
    ratios = readGearMap<double>(jsonMemberOrNull(value, "rpmPerKphByGear"), gearCount, positiveFinite);
    samples = readGearMap<std::int64_t>(jsonMemberOrNull(value, "sampleCountsByGear"), gearCount,
                                        positiveCount);
    sessions = readGearMap<std::int64_t>(jsonMemberOrNull(value, "sessionCountsByGear"), gearCount,
                                         positiveCount);
  }
  return SyntheticGearProfile(std::move(ratios), std::move(samples), std::move(sessions))
      .normalized(gearCount);
}

}  // namespace quorvane
