/*
 * Turns a chase-frame request into a fingerprint, and writes and reads the manifest that ties a
 * list of frames to it. The hash class keeps one 64-bit state that every add call mixes into, so
 * the result depends on the order of the calls as well as on the values. The request function
 * feeds its inputs in a fixed order and returns the digest. That text can then name the sequence's
 * folder and goes into the manifest, where decoding compares it with the one the caller expects.
 */
#include "core/features/session_video/domain/chase_frame_fingerprint.h"

#include <bit>
#include <cstdio>

#include "core/platform/json/json_value.h"

namespace quorvane::session_video {
namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// Hashed ahead of a marker's name, and only when the marker has one.
constexpr std::int64_t kLabelTag = -19521;
// The first value hashed, so raising it alters the input of every fingerprint and manifests stored
// under the old ones no longer match.
constexpr std::int64_t kRecipeVersion = 3;

// The bit pattern is spelled out because the hash reads bits, not values: NaNs with different
// payloads would give different fingerprints.
double orQuietNaN(const std::optional<double>& value) {
  return value ? *value : std::bit_cast<double>(std::uint64_t{0xfff8000000000000ULL});
}

}  // namespace

void ChaseFingerprintHash::addBytes(const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // FNV-1a mixes the byte in before multiplying; swapping the two steps would give another hash.
    // The unsigned product wraps modulo 2^64, as the algorithm expects.
    state_ ^= bytes[i];
    state_ *= kFnvPrime;
  }
}

void ChaseFingerprintHash::addInt(std::int64_t value) {
  // Unsigned, so that the shifts bring in zeros and negatives are well defined: 1 becomes 01 00 00
  // 00 00 00 00 00 and -1 becomes eight ff bytes.
  auto bits = static_cast<std::uint64_t>(value);
  unsigned char bytes[8];
  for (auto& byte : bytes) {
    byte = static_cast<unsigned char>(bits & 0xff);
    bits >>= 8;
  }
  addBytes(bytes, 8);
}

void ChaseFingerprintHash::addDouble(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  unsigned char bytes[8];
  // The shift runs from 56 down to 0, top byte first, so 1.0 feeds 3f f0 and six zero bytes. As
  // bits are compared, 0.0 and -0.0 hash differently.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  addBytes(bytes, 8);
}

void ChaseFingerprintHash::addString(std::string_view utf8) {
  // The length keeps neighbouring texts apart: without it "ab" then "c" would feed the same bytes
  // as "a" then "bc".
  addInt(static_cast<std::int64_t>(utf8.size()));
  addBytes(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

std::string ChaseFingerprintHash::digest() const {
  // Sixteen digits and the terminating zero. Each half is padded to eight digits, so leading zeros
  // survive and the length never varies.
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(state_ >> 32),
                static_cast<unsigned>(state_ & 0xffffffffULL));
  return text;
}

std::string chaseFrameRequestFingerprint(const std::vector<corners::CornerSpeedMarker>& markers,
                                         const std::vector<std::int64_t>& frameTimesMs, std::string_view caption,
                                         const std::vector<ChaseRoutePoint>& route, ChaseMapSize mapSize,
                                         SpeedUnit speedUnit, double labelScale, std::string_view styleSignature,
                                         std::string_view imagerySource, ChaseTextDirection direction,
                                         VehicleType vehicleType) {
  ChaseFingerprintHash hash;
  hash.addInt(kRecipeVersion);
  hash.addString(styleSignature);
  hash.addDouble(mapSize.width);
  hash.addDouble(mapSize.height);
  // This value and the next are the same for every request but still part of the byte stream;
  // removing either would change all fingerprints.
  hash.addDouble(1.0);
  hash.addInt(1);
  hash.addString(imagerySource);
  hash.addString(nameOf(vehicleType));
  hash.addString(nameOf(speedUnit));
  hash.addString(caption);
  hash.addString(direction == ChaseTextDirection::rtl ? "rtl" : "ltr");
  hash.addDouble(labelScale);
  // Each list is preceded by its count, so an entry cannot pass from one list to the next without
  // changing the hash.
  hash.addInt(static_cast<std::int64_t>(frameTimesMs.size()));
  for (const auto t : frameTimesMs) hash.addInt(t);
  hash.addInt(static_cast<std::int64_t>(route.size()));
  for (const auto& point : route) {
    hash.addInt(point.elapsedMs);
    hash.addDouble(orQuietNaN(point.latitude));
    hash.addDouble(orQuietNaN(point.longitude));
  }
  hash.addInt(static_cast<std::int64_t>(markers.size()));
  for (const auto& marker : markers) {
    hash.addDouble(marker.latitude);
    hash.addDouble(marker.longitude);
    hash.addDouble(marker.speedKph);
    hash.addInt(marker.elapsedMs);
    hash.addDouble(marker.bearingDegrees);
    hash.addDouble(marker.turnSign);
    // A marker without a gear hashes as -1, which keeps it distinct from gear 0.
    hash.addInt(marker.gear ? *marker.gear : -1);
    // A braking point counts only with both coordinates. With one missing, both hash as NaN and
    // the bearing as 0, so a leftover half or bearing leaves the fingerprint unchanged. The power
    // point below follows the same rule.
    const bool braking = marker.brakingLatitude && marker.brakingLongitude;
    hash.addDouble(orQuietNaN(braking ? marker.brakingLatitude : std::nullopt));
    hash.addDouble(orQuietNaN(braking ? marker.brakingLongitude : std::nullopt));
    hash.addDouble(braking ? marker.brakingBearingDegrees : 0);
    const bool power = marker.powerLatitude && marker.powerLongitude;
    hash.addDouble(orQuietNaN(power ? marker.powerLatitude : std::nullopt));
    hash.addDouble(orQuietNaN(power ? marker.powerLongitude : std::nullopt));
    hash.addDouble(power ? marker.powerBearingDegrees : 0);
    // An unnamed marker adds nothing here, while an empty name still adds the tag and a zero
    // length, so the two differ.
    if (marker.name) {
      hash.addInt(kLabelTag);
      hash.addString(*marker.name);
    }
  }
  return hash.digest();
}

std::filesystem::path chaseFrameSequenceDirectory(const std::filesystem::path& sessionFolder,
                                                  std::string_view fingerprint) {
  return sessionFolder / std::string(fingerprint);
}

std::string encodeChaseFrameManifest(std::string_view fingerprint,
                                     const std::vector<video_overlay::SessionVideoMapboxChaseFrame>& frames) {
  Json list = Json::array();
  for (const auto& frame : frames) {
    // Only the part after the last "/" is stored, "a/b/7.png" giving "7.png"; decoding puts the
    // folder back in front.
    const auto slash = frame.imagePath.rfind('/');
    list.push_back(Json{{"telemetryMs", frame.telemetryMs},
                        {"file", slash == std::string::npos ? frame.imagePath : frame.imagePath.substr(slash + 1)}});
  }
  Json manifest = Json::object();
  manifest["version"] = 1;
  manifest["fingerprint"] = std::string(fingerprint);
  manifest["frames"] = std::move(list);
  return manifest.dump();
}

std::optional<std::vector<video_overlay::SessionVideoMapboxChaseFrame>> decodeChaseFrameManifest(
    std::string_view text, std::string_view fingerprint, const std::string& folder) {
  // Exceptions are switched off, so malformed text yields a discarded value and ends as none.
  const auto json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  if (jsonInteger(jsonMemberOrNull(json, "version")) != 1) return std::nullopt;
  const auto* print = jsonText(jsonMemberOrNull(json, "fingerprint"));
  if (!print || *print != fingerprint) return std::nullopt;
  const auto* frames = jsonMember(json, "frames");
  // The encoder will write an empty list, but it is refused here, so a sequence without frames
  // never counts as reusable.
  if (!frames || !frames->is_array() || frames->empty()) return std::nullopt;
  std::vector<video_overlay::SessionVideoMapboxChaseFrame> out;
  for (const auto& entry : *frames) {
    // One bad entry rejects the whole manifest; the caller never gets a partial sequence.
    if (!entry.is_object()) return std::nullopt;
    const auto& time = jsonMemberOrNull(entry, "telemetryMs");
    const auto* file = jsonText(jsonMemberOrNull(entry, "file"));
    // A plain file name only: nothing may lead out of the folder.
    if (!time.is_number_integer() || !jsonInteger(time) || !file || file->empty() || *file == "." ||
        *file == ".." || file->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      return std::nullopt;
    }
    out.push_back({*jsonInteger(time), folder + "/" + *file});
  }
  return out;
}

std::string chaseCacheDirectoryName(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is closed too. For "/a/b/" the final
  // slash sets "b", and the extra step finds nothing between start and end.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) last = path.substr(start, i - start);
      start = i + 1;
    }
  }
  return std::string(last.empty() ? path : last);
}

}  // namespace quorvane::session_video
