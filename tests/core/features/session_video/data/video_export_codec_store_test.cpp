/*
 * Saves and reloads the HEVC preference through a fake preferences store that can be told to
 * refuse writes.
 */
#include "core/features/session_video/data/video_export_codec_store.h"

#include <gtest/gtest.h>

#include "tests/support/main_loop.h"
#include "tests/support/refusing_preferences.h"

namespace quorvane::session_video {
namespace {

using testing::await;

TEST(VideoExportCodecStoreTest, PreferenceRoundTripsAndARefusedSaveFails) {
  auto preferences = std::make_shared<testing::RefusingPreferences>();
  SharedPreferencesVideoExportCodecStore store(preferences);
  EXPECT_FALSE(await(store.loadPreferHevc()));
  await(store.savePreferHevc(true));
  EXPECT_EQ(preferences->getBool("videoExport.preferHevc"), true);
  EXPECT_TRUE(await(store.loadPreferHevc()));

  // A refused save has to throw, and the value read afterwards must still be the earlier true, not
  // the false that was never stored.
  preferences->refuse = true;
  EXPECT_THROW(await(store.savePreferHevc(false)), VideoExportCodecSaveError);
  EXPECT_TRUE(await(store.loadPreferHevc()));
}

}  // namespace
}  // namespace quorvane::session_video
