/*
 * Checks that the options of an export job can be read back from its source assignment key alone,
 * together with the target type. The key is a run of optional pieces in a fixed order: audio,
 * framing and picture pieces ending in a colon, then markers ending in a bar, then the cameras.
 * The readers walk it from the front, so a piece counts only in its place. A short last test
 * covers the names and device types of camera clock brands.
 */
#include "core/features/session_video/domain/session_video_export_job_metadata.h"

#include <gtest/gtest.h>

#include "core/features/session_video/domain/camera_clock_brand.h"

namespace quorvane::session_video {
namespace {

using Target = SessionVideoExportTargetType;

// The audio and picture pieces carry a digest of 64 lowercase hex digits; the picture one is 63
// zeros and an f. A different length or a capital letter would make the piece unreadable.
const std::string kAudio = "audio-" + std::string(64, 'a') + ":";
const std::string kPicture = "picture-" + std::string(63, '0') + "f:";
const std::string kCameras = "bg:gopro|cam:";

SessionVideoExportJobMetadata metadata(Target target, std::optional<std::string> key,
                                       std::optional<std::int64_t> lap = std::nullopt) {
  SessionVideoExportJobMetadata result;
  result.sessionId = "s1";
  result.targetType = target;
  result.lapNumber = lap;
  result.sourceAssignmentKey = std::move(key);
  return result;
}

TEST(SessionVideoExportJobMetadataTest, ReadsTheKeyMarkersBack) {
  struct Case {
    const char* name;
    Target target;
    std::optional<std::string> key;
    bool dayOptimal;
    bool intro;
    bool timedLaps;
    std::optional<SessionVideoExportLapRange> range;
  };
  const SessionVideoExportLapRange laps3to5{3, 5, 1000, 9000};
  // The target type decides which markers count: on a lap job the lap range and timed-laps are not
  // reported, yet an intro behind the range is still found. Ranges need first below last and start
  // below end, so 5-5 and 9000-9000 both give none. A lap number too large for 64 bits also gives
  // none instead of throwing.
  const Case cases[] = {
      {"no key", Target::wholeVideo, std::nullopt, false, false, false, std::nullopt},
      {"cameras only", Target::wholeVideo, kCameras, false, false, false, std::nullopt},
      {"range then intro", Target::wholeVideo, "laps-3-5@1000-9000|intro|" + kCameras, false, true, false, laps3to5},
      {"range on a lap job", Target::lap, "laps-3-5@1000-9000|intro|" + kCameras, false, true, false, std::nullopt},
      {"range after render pieces", Target::wholeVideo, kAudio + "framing-1.5,0.2,0.1:" + kPicture +
           "laps-3-5@1000-9000|" + kCameras, false, false, false, laps3to5},
      {"first lap not below last", Target::wholeVideo, "laps-5-5@1000-9000|" + kCameras, false, false, false,
       std::nullopt},
      {"start not before end", Target::wholeVideo, "laps-3-5@9000-9000|" + kCameras, false, false, false,
       std::nullopt},
      {"number past 64 bits", Target::wholeVideo, "laps-3-99999999999999999999@1-2|" + kCameras, false, false, false,
       std::nullopt},
      {"day optimal then intro", Target::optimalLap, "day-optimal|intro|" + kCameras, true, true, false, std::nullopt},
      {"timed laps", Target::wholeVideo, kAudio + "timed-laps|" + kCameras, false, false, true, std::nullopt},
      {"timed laps then intro", Target::wholeVideo, "timed-laps|intro|" + kCameras, false, true, true, std::nullopt},
      {"timed laps on a lap job", Target::lap, "timed-laps|" + kCameras, false, false, false, std::nullopt},
      // A digest with a capital letter is not an audio piece, so nothing after it is read.
      {"malformed audio piece", Target::wholeVideo, "audio-" + std::string(64, 'A') + ":timed-laps|intro|", false,
       false, false, std::nullopt},
      {"intro later in the key", Target::wholeVideo, kCameras + "intro|", false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Puts the row name into the message of whichever check below fails.
    SCOPED_TRACE(c.name);
    const auto m = metadata(c.target, c.key);
    EXPECT_EQ(m.isDayOptimal(), c.dayOptimal);
    EXPECT_EQ(m.startsWithIntroTitle(), c.intro);
    EXPECT_EQ(m.isTimedLapsOnly(), c.timedLaps);
    EXPECT_EQ(m.lapRange(), c.range);
  }
}

TEST(SessionVideoExportJobMetadataTest, LapRangeMarkerRoundTrips) {
  const auto range = SessionVideoExportLapRange::of(3, 5, 1000, 9000);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->sourceAssignmentKeyMarker(), "laps-3-5@1000-9000|");
  // The written marker must parse back to an equal range, since the key is where the readers look
  // for it.
  EXPECT_EQ(metadata(Target::wholeVideo, range->sourceAssignmentKeyMarker() + kCameras).lapRange(), range);
  // The factory refuses reversed laps by returning nothing, so callers have to test the result
  // before using it.
  EXPECT_FALSE(SessionVideoExportLapRange::of(5, 3, 1000, 9000));
}

TEST(CameraClockBrandTest, NamesAndDeviceTypes) {
  for (auto brand : {CameraClockBrand::goPro, CameraClockBrand::dji, CameraClockBrand::insta360,
                     CameraClockBrand::other}) {
    EXPECT_EQ(cameraClockBrandFromName(nameOf(brand)), brand);
  }
  // Brand names match by exact case; the stored names are the ones nameOf gives.
  EXPECT_FALSE(cameraClockBrandFromName("GoPro"));
  EXPECT_EQ(deviceTypeOf(CameraClockBrand::dji), session_video::CameraDeviceType::djiOsmoAction);
  // A brand without a known device type yields an empty result, not a default device.
  EXPECT_FALSE(deviceTypeOf(CameraClockBrand::other));
}

}  // namespace
}  // namespace quorvane::session_video
