#include "exportkit/models/track_video_export_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quorvane::exportkit {
namespace {

using Failure = TrackVideoExportFailure;

std::shared_ptr<const PlatformError> wrapped(std::string domain, std::int64_t code,
                                             std::shared_ptr<const PlatformError> underlying = nullptr) {
  return std::make_shared<const PlatformError>(PlatformError{std::move(domain), code, "wrapped", std::move(underlying)});
}

TEST(TrackVideoExportFailure, EveryRaisedFailureHasItsCodeAndMessage) {
  struct Row {
    Failure failure;
    const char* code;
    const char* message;
  };
  const Row rows[] = {
      {Failure::requiredKey("outputPath"), "video-export-failed", "outputPath is required."},
      {Failure::invalidPrimaryVideoSource(2), "video-export-failed", "primaryVideoSources[2] is invalid."},
      {Failure::emptyRange(), "video-export-failed", "Video export range is empty."},
      {Failure::sourceRangeUnavailable(), "video-export-source-range-unavailable", "Video export source range is unavailable."},
      {Failure::sourceMissing("/media/card/GX010001.MP4"), "video-export-source-missing",
       "Video export source video no longer exists."},
      {Failure::primaryPlanMismatch(), "video-export-failed", "Primary video source plan does not match the export range."},
      {Failure::primaryPlanBroken(), "video-export-failed",
       "Primary video source plan contains a gap, overlap, or invalid range."},
      {Failure::noVideoTrack(), "video-export-failed", "Source video does not contain a video track."},
      {Failure::videoCompositionFailed(), "video-export-failed", "Could not configure video composition."},
      {Failure::audioCompositionFailed(), "video-export-failed", "Could not configure audio composition."},
      {Failure::exportSessionFailed(), "video-export-failed", "Could not configure video export session."},
      {Failure::concatenationVideoTrackFailed(), "video-export-failed", "Could not configure concatenation video track."},
      {Failure::concatenationAudioTrackFailed(), "video-export-failed", "Could not configure concatenation audio track."},
      {Failure::concatenationSessionFailed(), "video-export-failed", "Could not configure concatenation export session."},
      {Failure::chunkWithoutVideoTrack(), "video-export-failed", "Video chunk is missing its video track."},
      {Failure::chunkCodecMismatch("chunk-003.mp4"), "video-export-failed",
       "Video chunk codec mismatch in chunk-003.mp4: refusing to join a mixed-codec chunk set."},
      {Failure::chunkSpanCountMismatch(2, 3), "video-export-failed",
       "chunkNominalSpansMs (2) must be empty or match video chunk count (3)."},
      {Failure::compositorFrameFailed(), "video-export-failed", "Overlay compositor could not render a frame."},
      {Failure::paused(), "video-export-paused", "Video export paused."},
      {Failure::cancelled(), "video-export-cancelled", "Video export cancelled."},
      {Failure::saveRequiredKey("fileName"), "video-save-failed", "fileName is required."},
      {Failure::saveFailed(), "video-save-failed", "Video could not be saved to Photos."},
      {Failure::photosPermissionMissing(), "photos-permission", "Photos permission is required to save video exports."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.failure.code(), row.code) << row.message;
    EXPECT_EQ(row.failure.message(), row.message);
    EXPECT_STREQ(row.failure.what(), row.message);
    EXPECT_EQ(row.failure.underlying(), nullptr) << row.message;
  }
}

TEST(TrackVideoExportFailure, BridgesToItsOwnDomainWithCodeOneWhateverItsCode) {
  for (const Failure& failure : {Failure::cancelled(), Failure::emptyRange()}) {
    const PlatformError bridged = failure.asPlatformError();
    EXPECT_EQ(bridged.domain, "QuorvaneExportKit.TrackVideoExportFailure");
    EXPECT_EQ(bridged.code, 1);
    EXPECT_EQ(bridged.description, failure.message());
    EXPECT_EQ(bridged.underlying, nullptr) << "no underlying error, nothing under it";
  }
  const auto storage = Failure::fromPlatformError(Failure::kStorageFull, PlatformError::posix(ENOSPC, "No space left"));
  EXPECT_EQ(storage.message(), "No space left");
  ASSERT_NE(storage.asPlatformError().underlying, nullptr);
  EXPECT_EQ(storage.asPlatformError().underlying->code, ENOSPC);
}

TEST(DeviceStorageError, FollowsTheUnderlyingChainToAFullVolume) {
  struct Case {
    const char* what;
    PlatformError error;
    bool outOfSpace;
  };
  const Case cases[] = {
      {"ENOSPC", PlatformError::posix(ENOSPC), true},
      {"EDQUOT", PlatformError::posix(EDQUOT), true},
      {"EIO", PlatformError::posix(EIO), false},
      {"FFmpeg ENOSPC", PlatformError{PlatformError::kMediaDomain, -ENOSPC, "", nullptr}, true},
      {"FFmpeg 28 is no errno", PlatformError{PlatformError::kMediaDomain, ENOSPC, "", nullptr}, false},
      {"the media layer's disk full", PlatformError{PlatformError::kMediaDomain, -11807, "", nullptr}, true},
      {"-11807 elsewhere", PlatformError{PlatformError::kPosixDomain, -11807, "", nullptr}, false},
      {"a domain is compared whole", PlatformError{"POSIX2", ENOSPC, "", nullptr}, false},
      {"ENOSPC three levels down",
       PlatformError{"FFmpeg", -5, "", wrapped("Other", 3, wrapped("Other", 4, wrapped(PlatformError::kPosixDomain, ENOSPC)))},
       true},
      {"EIO three levels down", PlatformError{"FFmpeg", -5, "", wrapped("Other", 3, wrapped("Other", 4, wrapped("POSIX", EIO)))},
       false},
      {"a match on top needs nothing below", PlatformError{PlatformError::kPosixDomain, ENOSPC, "", wrapped("POSIX", EIO)}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceStorageError::isOutOfSpace(c.error), c.outOfSpace) << c.what;
}

TEST(DeviceStorageError, AFailureIsFullOnlyByItsCodeButItsChainIsStillOutOfSpace) {
  const auto interrupted = Failure::fromPlatformError(Failure::kInterrupted, PlatformError::posix(ENOSPC));
  const auto asError = std::make_exception_ptr(interrupted);
  EXPECT_FALSE(isTrackVideoExportStorageFull(asError));
  EXPECT_TRUE(DeviceStorageError::isOutOfSpace(asError));
  EXPECT_TRUE(isTrackVideoExportStorageFull(std::make_exception_ptr(Failure(Failure::kStorageFull, "full"))));

  // Plain errors from the standard library read as errno.
  const auto filesystemFull = std::make_exception_ptr(
      std::filesystem::filesystem_error("write", std::make_error_code(std::errc::no_space_on_device)));
  EXPECT_TRUE(isTrackVideoExportStorageFull(filesystemFull));
  EXPECT_FALSE(isTrackVideoExportStorageFull(std::make_exception_ptr(std::system_error(EIO, std::generic_category()))));
  EXPECT_FALSE(isTrackVideoExportStorageFull(std::make_exception_ptr(std::runtime_error("No space left on device"))));
  EXPECT_FALSE(isTrackVideoExportStorageFull(nullptr));
}

TEST(DeviceStorageError, OnlyThePausedCodeIsAPause) {
  EXPECT_TRUE(isTrackVideoExportPause(std::make_exception_ptr(Failure::paused())));
  EXPECT_FALSE(isTrackVideoExportPause(std::make_exception_ptr(Failure::cancelled())));
  EXPECT_FALSE(isTrackVideoExportPause(std::make_exception_ptr(std::runtime_error("video-export-paused"))));
}

}  // namespace
}  // namespace quorvane::exportkit
