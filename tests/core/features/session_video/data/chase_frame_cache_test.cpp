/*
 * Tests the manifest through which a rendered sequence of chase frames is reused.
 * writeChaseFrameManifest lists the frames in the sequence folder under a fingerprint, and
 * loadCachedChaseFrames hands them back only if the fingerprint matches and the listed images are
 * there. Any doubt gives nullopt, which tells the caller to render again. File errors are logged,
 * not thrown, because the cache is only a shortcut.
 */
#include "core/features/session_video/data/chase_frame_cache.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;
using video_overlay::SessionVideoMapboxChaseFrame;
using testing::await;

constexpr const char* kPrint = "00000000deadbeef";

class ChaseFrameCacheTest : public ::testing::Test {
 protected:
  fs::path folder() const { return fs::path(temp_.path().toStdString()) / "session" / kPrint; }

  // Creates the sequence folder, which writeManifest relies on, and spaces the frames 100 ms
  // apart, so frame 2 is at 200 ms. The images hold only the text "png", so a load that succeeds
  // has not decoded them.
  std::vector<SessionVideoMapboxChaseFrame> renderFrames(int count) {
    fs::create_directories(folder());
    std::vector<SessionVideoMapboxChaseFrame> frames;
    for (int i = 0; i < count; ++i) {
      const fs::path image = folder() / ("frame_" + std::to_string(i) + ".png");
      std::ofstream(image) << "png";
      frames.push_back({i * 100, image.string()});
    }
    return frames;
  }

  void writeManifest(const std::string& text) { std::ofstream(folder() / kChaseFrameManifestFileName) << text; }

  QTemporaryDir temp_;
  testing::ScopedAppLogging logging_;
};

TEST_F(ChaseFrameCacheTest, AWrittenSequenceIsReusedWholeAndOneMissingImageRendersAgain) {
  const auto frames = renderFrames(200);
  await(writeChaseFrameManifest(folder(), kPrint, frames));
  EXPECT_EQ(await(loadCachedChaseFrames(folder(), kPrint)), frames);
  EXPECT_EQ(await(loadCachedChaseFrames(folder(), "ffffffffffffffff")), std::nullopt);

  // One missing image out of 200 discards the whole sequence instead of returning 199 frames. It
  // is an ordinary miss, so nothing is logged.
  fs::remove(frames[137].imagePath);
  EXPECT_EQ(await(loadCachedChaseFrames(folder(), kPrint)), std::nullopt);
  EXPECT_TRUE(logging_.recordsOf("desktop.chase_map", "chase frame cache probe failed; re-rendering").empty());
}

TEST_F(ChaseFrameCacheTest, AManifestThatCannotBeTrustedMeansRenderAgain) {
  renderFrames(1);
  // Version and fingerprint are valid here, so the texts built on this prefix fail because of
  // their frames: an empty list, a path out of the folder, an absolute path, a fractional time, a
  // missing file name.
  const std::string prefix = std::string(R"({"version":1,"fingerprint":")") + kPrint + R"(","frames":)";
  for (const std::string& text : {std::string("{not json"), std::string("[]"), prefix + "[]}",
                                  prefix + R"([{"telemetryMs":0,"file":"../../outside.png"}]})",
                                  prefix + R"([{"telemetryMs":0,"file":"/etc/passwd"}]})",
                                  prefix + R"([{"telemetryMs":0.5,"file":"frame_0.png"}]})",
                                  prefix + R"([{"telemetryMs":0}]})"}) {
    writeManifest(text);
    EXPECT_EQ(await(loadCachedChaseFrames(folder(), kPrint)), std::nullopt) << text;
  }
  fs::remove(folder() / kChaseFrameManifestFileName);
  EXPECT_EQ(await(loadCachedChaseFrames(folder(), kPrint)), std::nullopt);

  // A manifest that is a folder cannot be read: logged, and rendered again.
  fs::create_directory(folder() / kChaseFrameManifestFileName);
  EXPECT_EQ(await(loadCachedChaseFrames(folder(), kPrint)), std::nullopt);
  // The single record belongs to the unreadable folder; the malformed texts and the absent
  // manifest before it added none.
  EXPECT_EQ(logging_.recordsOf("desktop.chase_map", "chase frame cache probe failed; re-rendering").size(), 1u);
}

TEST_F(ChaseFrameCacheTest, AFailedManifestWriteIsLoggedNotThrown) {
  // The parent folder does not exist, so the manifest cannot be opened. The frames themselves
  // remain usable, and the await returns normally.
  await(writeChaseFrameManifest(folder() / "missing", kPrint, {{0, "/x/frame_0.png"}}));
  EXPECT_EQ(logging_.recordsOf("desktop.chase_map", "chase frame cache manifest write failed").size(), 1u);
}

}  // namespace
}  // namespace quorvane::session_video
