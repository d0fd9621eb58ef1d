/*
 * Checks how a sequence of chase frames is identified, recorded and located on disk. A request's
 * inputs are hashed into a fingerprint of sixteen digits, a manifest stores that fingerprint
 * beside the frame files, and decoding gives the frames back only when the expected fingerprint
 * matches. The same fingerprint names the sequence's folder, so changed inputs lead to another
 * folder.
 */
#include "core/features/session_video/domain/chase_frame_fingerprint.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <set>

namespace quorvane::session_video {
namespace {

using video_overlay::SessionVideoMapboxChaseFrame;

TEST(ChaseFingerprintHash, FnvOfKnownInputsAndSixteenDigits) {
  ChaseFingerprintHash a;
  a.addBytes(reinterpret_cast<const unsigned char*>("a"), 1);
  EXPECT_EQ(a.digest(), "af63dc4c8601ec8c");
  // With nothing added the digest is the 64-bit FNV starting value, so an untouched hash still
  // prints sixteen digits.
  EXPECT_EQ(ChaseFingerprintHash().digest(), "cbf29ce484222325");

  // Integers go in lowest byte first, doubles highest byte first, texts with their byte length.
  ChaseFingerprintHash viaInt, viaBytes;
  // A small value still feeds eight bytes: 02, 01, then six zeros.
  viaInt.addInt(0x0102);
  const unsigned char little[8] = {0x02, 0x01, 0, 0, 0, 0, 0, 0};
  viaBytes.addBytes(little, 8);
  EXPECT_EQ(viaInt.state(), viaBytes.state());
  ChaseFingerprintHash viaDouble, viaBig;
  viaDouble.addDouble(1.0);
  const unsigned char big[8] = {0x3f, 0xf0, 0, 0, 0, 0, 0, 0};
  viaBig.addBytes(big, 8);
  EXPECT_EQ(viaDouble.state(), viaBig.state());
  ChaseFingerprintHash viaString, viaParts;
  viaString.addString("é");
  // The length counts UTF-8 bytes, so this one letter adds 2. Putting the length first keeps
  // neighbouring texts apart: "ab" then "c" hashes differently from "a" then "bc".
  viaParts.addInt(2);
  viaParts.addBytes(reinterpret_cast<const unsigned char*>("\xc3\xa9"), 2);
  EXPECT_EQ(viaString.state(), viaParts.state());
}

// A complete request with defaults, so that a test can alter one input and leave the rest equal.
struct Request {
  std::vector<corners::CornerSpeedMarker> markers = [] {
    corners::CornerSpeedMarker marker;
    marker.latitude = 51.1;
    marker.longitude = -1.2;
    return std::vector{marker};
  }();
  std::vector<std::int64_t> frames{0, 100, 200};
  std::string caption = "MIN";
  std::vector<ChaseRoutePoint> route{{0, 51.0, -1.0}, {100, 51.1, -1.1}};
  ChaseMapSize size{320, 240};
  SpeedUnit unit = SpeedUnit::kph;
  double scale = 3;
  std::string style = "style";
  std::string imagery = "tiles";
  ChaseTextDirection direction = ChaseTextDirection::ltr;
  VehicleType vehicle = VehicleType::car;

  std::string fingerprint() const {
    return chaseFrameRequestFingerprint(markers, frames, caption, route, size, unit, scale, style, imagery, direction,
                                        vehicle);
  }
};

TEST(ChaseFrameRequestFingerprint, EveryInputChangesIt) {
  const Request base;
  EXPECT_EQ(base.fingerprint(), Request().fingerprint());
  EXPECT_EQ(base.fingerprint().size(), 16u);
  const std::vector<std::function<void(Request&)>> changes{
      [](Request& r) { r.size.width = 321; },
      [](Request& r) { r.imagery = "other"; },
      [](Request& r) { r.vehicle = VehicleType::kart; },
      [](Request& r) { r.unit = SpeedUnit::mph; },
      [](Request& r) { r.caption = "MAX"; },
      [](Request& r) { r.direction = ChaseTextDirection::rtl; },
      [](Request& r) { r.scale = 2; },
      [](Request& r) { r.frames.push_back(300); },
      [](Request& r) { r.route[1].latitude.reset(); },
      [](Request& r) { r.markers[0].gear = 3; },
      [](Request& r) { r.markers[0].name = ""; },
      [](Request& r) { r.style = "other"; },
  };
  // Insertion fails on a match with the base or with an earlier change, so the changes must also
  // differ from one another. Setting style and imagery both to "other" therefore shows that a
  // text's place counts as well as its content.
  std::set<std::string> seen{base.fingerprint()};
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Request changed;
    changes[i](changed);
    EXPECT_TRUE(seen.insert(changed.fingerprint()).second) << "change " << i;
  }
  // A missing coordinate hashes as the quiet NaN.
  Request missing, nan;
  missing.route[0].longitude.reset();
  // NaN has many bit patterns and the hash works on bytes, so the test builds the exact pattern
  // instead of relying on whichever NaN the platform supplies.
  nan.route[0].longitude = std::bit_cast<double>(std::uint64_t{0xfff8000000000000ULL});
  EXPECT_EQ(missing.fingerprint(), nan.fingerprint());
}

TEST(ChaseFrameManifest, RoundTripAndWholeOrNothing) {
  const std::vector<SessionVideoMapboxChaseFrame> frames{{0, "/cache/s/f/frame_0.png"}, {100, "/cache/s/f/frame_1.png"}};
  const auto text = encodeChaseFrameManifest("0123456789abcdef", frames);
  // The text is compared literally, which fixes the key order and spacing. Only file names are
  // written; the directory is supplied again when decoding.
  EXPECT_EQ(text, R"({"version":1,"fingerprint":"0123456789abcdef","frames":[{"telemetryMs":0,"file":"frame_0.png"},)"
                  R"({"telemetryMs":100,"file":"frame_1.png"}]})");
  EXPECT_EQ(decodeChaseFrameManifest(text, "0123456789abcdef", "/cache/s/f"), frames);
  EXPECT_FALSE(decodeChaseFrameManifest(text, "fedcba9876543210", "/cache/s/f"));

  // Supplies a valid version and fingerprint, so a rejected manifest built here fails because of
  // its frames alone.
  const auto manifest = [](std::string framesJson) {
    return R"({"version":1,"fingerprint":"0123456789abcdef","frames":)" + framesJson + "}";
  };
  // One bad entry voids the manifest: a name that leaves the folder or is empty, a fractional or
  // missing time. An empty list, an object in place of the list and cut-off JSON are refused too.
  for (const auto& bad : {manifest("[]"), manifest(R"([{"telemetryMs":0,"file":"../x.png"}])"),
                          manifest(R"([{"telemetryMs":0,"file":".."}])"), manifest(R"([{"telemetryMs":0,"file":""}])"),
                          manifest(R"([{"telemetryMs":0.5,"file":"a.png"}])"), manifest(R"([{"file":"a.png"}])"),
                          manifest(R"({"telemetryMs":0,"file":"a.png"})"), std::string("{\"version\":1"),
                          std::string(R"({"version":2,"fingerprint":"0123456789abcdef","frames":[]})")}) {
    EXPECT_FALSE(decodeChaseFrameManifest(bad, "0123456789abcdef", "/cache/s/f")) << bad;
  }
}

TEST(ChaseFrameStorePaths, SessionFolderNameAndSequenceFolder) {
  // Both slash styles separate, and trailing ones are ignored, so "/a/b/" gives "b". A path of
  // nothing but separators comes back unchanged.
  for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
           {"abc", "abc"}, {"/a/b/", "b"}, {"a\\b\\c", "c"}, {"///", "///"}, {"", ""}}) {
    EXPECT_EQ(chaseCacheDirectoryName(path), name) << path;
  }
  EXPECT_EQ(chaseFrameSequenceDirectory("/support/mapbox_chase/s1", "0123456789abcdef"),
            std::filesystem::path("/support/mapbox_chase/s1/0123456789abcdef"));
}

}  // namespace
}  // namespace quorvane::session_video
