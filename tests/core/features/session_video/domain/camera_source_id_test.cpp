/*
 * Pins how wire names become camera sources: the exact lookup and the known-name check both depend
 * on spelling and case, so "GoPro" fails them, while the resolver still turns that same text into
 * gopro.
 */
#include "core/features/session_video/domain/camera_source_id.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

TEST(CameraSourceIdTest, WireNamesMatchExactly) {
  EXPECT_EQ(cameraSourceIdFromWireName("phoneRear"), CameraSourceId::phoneRear);
  EXPECT_FALSE(cameraSourceIdFromWireName("GoPro").has_value());
  EXPECT_EQ(resolveCameraSourceId("GoPro"), CameraSourceId::gopro);
  EXPECT_EQ(resolveCameraSourceId("insta360"), CameraSourceId::insta360);
  EXPECT_FALSE(CameraSourceIds::isKnown("GoPro"));
  EXPECT_TRUE(CameraSourceIds::isKnown("bleSecondary"));
  EXPECT_TRUE(CameraSourceIds::isPhone("phoneFront"));
  EXPECT_FALSE(CameraSourceIds::isPhone("gopro"));
}

}  // namespace
}  // namespace quorvane::session_video
