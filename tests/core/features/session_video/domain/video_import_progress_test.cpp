/*
 * Checks the download fraction reported during a video import and the helper that stops an import
 * by throwing once its cancellation check answers true.
 */
#include "core/features/session_video/domain/video_import_progress.h"

#include <gtest/gtest.h>

#include "core/platform/database/state_error.h"

namespace quorvane::session_video {
namespace {

TEST(VideoImportProgressTest, FractionNeedsAPositiveTotalAndStaysWithinOne) {
  struct Case {
    std::int64_t transferred;
    std::optional<std::int64_t> total;
    std::optional<double> fraction;
  };
  // An unknown or zero total gives no fraction, which avoids dividing by zero. Otherwise the
  // result is held between 0 and 1: 150 of 100 gives 1.0, and -5 gives 0.0.
  for (const auto& c : {Case{10, std::nullopt, std::nullopt}, Case{10, 0, std::nullopt}, Case{25, 100, 0.25},
                        Case{150, 100, 1.0}, Case{-5, 100, 0.0}}) {
    const VideoImportProgress progress{.stage = VideoImportStage::downloading, .bytesTransferred = c.transferred,
                                       .totalBytes = c.total};
    EXPECT_EQ(progress.fraction(), c.fraction) << c.transferred;
  }
  // Pins the stage's numeric value, so adding or reordering stages before it fails here.
  EXPECT_EQ(static_cast<int>(VideoImportStage::complete), 10);
}

TEST(VideoImportProgressTest, TheCancellationCheckThrowsOnlyOnceCancelled) {
  // An empty callback means the import can't be cancelled, so it must not be called.
  EXPECT_NO_THROW(throwIfVideoImportCancelled({}));
  EXPECT_NO_THROW(throwIfVideoImportCancelled([] { return false; }));
  try {
    throwIfVideoImportCancelled([] { return true; });
    FAIL() << "no throw";
  } catch (const db::StateError& error) {
    EXPECT_EQ(error.message(), "Video import cancelled.");
  }
}

}  // namespace
}  // namespace quorvane::session_video
