#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane::exportkit {

// An error as a platform layer reports it (errno, FFmpeg, the export engine itself): a domain, a code, a
// text for people and the error that caused it, if any. Chains are immutable once made.
struct PlatformError {
  // errno values of the C library.
  static constexpr const char* kPosixDomain = "POSIX";
  // FFmpeg's return codes (AVERROR values, negated errno where FFmpeg passes a system error on).
  static constexpr const char* kMediaDomain = "FFmpeg";

  std::string domain;
  std::int64_t code = 0;
  std::string description;
  std::shared_ptr<const PlatformError> underlying;

  static PlatformError posix(int errorNumber, std::string description = {});

  // Same domain, code, text and the same chain below.
  bool operator==(const PlatformError& other) const;
};

// The one failure value of the export engine: a code the application acts on ("video-export-failed"), an
// English message and, for failures that pass a platform error on, that error. Thrown as an exception;
// what() is the message.
class TrackVideoExportFailure : public std::runtime_error {
 public:
  // How a failure looks as a platform error: this domain, code 1, the message, the underlying error.
  static constexpr const char* kDomain = "QuorvaneExportKit.TrackVideoExportFailure";
  static constexpr std::int64_t kPlatformCode = 1;

  static constexpr const char* kFailed = "video-export-failed";
  static constexpr const char* kSourceRangeUnavailable = "video-export-source-range-unavailable";
  static constexpr const char* kSourceMissing = "video-export-source-missing";
  static constexpr const char* kStorageFull = "video-export-storage-full";
  static constexpr const char* kInterrupted = "video-export-interrupted";
  static constexpr const char* kPaused = "video-export-paused";
  static constexpr const char* kCancelled = "video-export-cancelled";
  static constexpr const char* kSaveFailed = "video-save-failed";
  static constexpr const char* kPhotosPermission = "photos-permission";

  TrackVideoExportFailure(std::string code, std::string message,
                          std::shared_ptr<const PlatformError> underlying = nullptr);

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  // The error that caused this failure; null when there is none.
  const PlatformError* underlying() const { return underlying_.get(); }
  // The file name of the clip the render was reading when it failed; empty when none is known.
  const std::string& clipName() const { return clipName_; }
  // Why that clip could not be read ("damaged", "unreadable", "range-missing", "missing"); empty when the render
  // failed for another reason.
  const std::string& clipProblem() const { return clipProblem_; }
  // The same failure, naming the clip it came from and, when reading it failed, why.
  TrackVideoExportFailure namingClip(std::string clipName, std::string clipProblem = {}) const;

  PlatformError asPlatformError() const;

  // The failures the engine raises, one factory per message.
  static TrackVideoExportFailure requiredKey(std::string_view key);
  static TrackVideoExportFailure invalidPrimaryVideoSource(std::size_t index);
  static TrackVideoExportFailure emptyRange();
  static TrackVideoExportFailure sourceRangeUnavailable();
  // The source at `path` is not on disk: named by its file name, its problem "missing".
  static TrackVideoExportFailure sourceMissing(const std::string& path);
  static TrackVideoExportFailure primaryPlanMismatch();
  static TrackVideoExportFailure primaryPlanBroken();
  static TrackVideoExportFailure noVideoTrack();
  static TrackVideoExportFailure videoCompositionFailed();
  static TrackVideoExportFailure audioCompositionFailed();
  static TrackVideoExportFailure exportSessionFailed();
  static TrackVideoExportFailure concatenationVideoTrackFailed();
  static TrackVideoExportFailure concatenationAudioTrackFailed();
  static TrackVideoExportFailure concatenationSessionFailed();
  static TrackVideoExportFailure chunkWithoutVideoTrack();
  static TrackVideoExportFailure chunkCodecMismatch(std::string_view chunkFileName);
  static TrackVideoExportFailure chunkSpanCountMismatch(std::size_t spanCount, std::size_t chunkCount);
  static TrackVideoExportFailure compositorFrameFailed();
  // "video-export-failed", "video-export-storage-full" or "video-export-interrupted" carrying a platform
  // error: its description becomes the message.
  static TrackVideoExportFailure fromPlatformError(std::string code, PlatformError error);
  static TrackVideoExportFailure paused();
  static TrackVideoExportFailure cancelled();
  static TrackVideoExportFailure saveRequiredKey(std::string_view key);
  static TrackVideoExportFailure saveFailed();
  static TrackVideoExportFailure photosPermissionMissing();

 private:
  std::string code_;
  std::string message_;
  std::shared_ptr<const PlatformError> underlying_;
  std::string clipName_;
  std::string clipProblem_;
};

// Whether an error, from whichever layer, means the volume is full.
class DeviceStorageError {
 public:
  // Walks the error and its chain of underlying errors to the end; a failure is looked at as its platform
  // error, so its underlying error counts.
  static bool isOutOfSpace(const PlatformError& error);
  static bool isOutOfSpace(const TrackVideoExportFailure& failure);
  // Also reads std::system_error (and filesystem errors) of the generic or system category as errno.
  static bool isOutOfSpace(const std::exception_ptr& error);
};

// A failure stands for itself (only its code says "storage full"); any other error is out of space when
// DeviceStorageError says so.
bool isTrackVideoExportStorageFull(const std::exception_ptr& error);
// A failure with the code "video-export-paused".
bool isTrackVideoExportPause(const std::exception_ptr& error);

}  // namespace quorvane::exportkit
