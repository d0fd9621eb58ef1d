/*
 * Builds the export engine's exceptions and sorts caught errors into storage-full, paused or
 * neither. The factories pair a code with fixed or composed text, and most go through one helper
 * that sets the general failure code. A platform error travels along as a shared chain of causes,
 * and the storage checks reduce a caught exception to such a chain and walk it from the outside
 * in. The checks on exception pointers rethrow the held exception to learn its type, so they catch
 * everything they raise themselves.
 */
#include "exportkit/models/track_video_export_failure.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace quorvane::exportkit {
namespace {

// The media layer's own code for a full disk.
constexpr std::int64_t kMediaDiskFullCode = -11807;

// errno values, their FFmpeg forms and the media layer's code that mean a full volume: no space left,
// quota exceeded.
bool meansFullVolume(const PlatformError& error) {
  // The domain is tested before the code because the same number means different things in each:
  // ENOSPC counts here as a positive value, while FFmpeg's form is its negative. A positive ENOSPC
  // under the FFmpeg domain therefore does not match.
  if (error.domain == PlatformError::kPosixDomain) return error.code == ENOSPC || error.code == EDQUOT;
  if (error.domain == PlatformError::kMediaDomain) {
    return error.code == -ENOSPC || error.code == -EDQUOT || error.code == kMediaDiskFullCode;
  }
  // A failure turned into a platform error carries its own domain and so ends up here, which
  // leaves the decision to the errors beneath it.
  return false;
}

// Shared by the factories whose failures have no more specific code; callers can tell these apart
// only by the message.
TrackVideoExportFailure failed(std::string message) {
  return TrackVideoExportFailure(TrackVideoExportFailure::kFailed, std::move(message));
}

}  // namespace

PlatformError PlatformError::posix(int errorNumber, std::string description) {
  // An empty description is replaced by the C library's text for the number, so the error normally
  // has something to show to people.
  if (description.empty()) description = std::generic_category().message(errorNumber);
  return PlatformError{kPosixDomain, errorNumber, std::move(description), nullptr};
}

bool PlatformError::operator==(const PlatformError& other) const {
  if (domain != other.domain || code != other.code || description != other.description) return false;
  // Equal pointers settle both the shared chain and the case where neither error has a cause.
  // Otherwise both must have one, and the comparison recurses down the two chains until a link
  // differs or they end.
  if (underlying == other.underlying) return true;
  return underlying && other.underlying && *underlying == *other.underlying;
}

// The base class is initialised first and takes its own copy of the message; only then is the
// parameter moved into message_. That order is what lets what() and message() return the same
// text.
TrackVideoExportFailure::TrackVideoExportFailure(std::string code, std::string message,
                                                 std::shared_ptr<const PlatformError> underlying)
    : std::runtime_error(message), code_(std::move(code)), message_(std::move(message)), underlying_(std::move(underlying)) {}

TrackVideoExportFailure TrackVideoExportFailure::namingClip(std::string clipName, std::string clipProblem) const {
  // Works on a copy, so the code, message and cause carry over and the original stays unnamed.
  // Both clip fields are overwritten: leaving out the problem clears one that was set earlier.
  TrackVideoExportFailure named(*this);
  named.clipName_ = std::move(clipName);
  named.clipProblem_ = std::move(clipProblem);
  return named;
}

PlatformError TrackVideoExportFailure::asPlatformError() const {
  // The cause is shared, not copied, and becomes the next link of the chain. The failure's own
  // code string and clip details are not part of the result.
  return PlatformError{kDomain, kPlatformCode, message_, underlying_};
}

TrackVideoExportFailure TrackVideoExportFailure::requiredKey(std::string_view key) {
  return failed(std::string(key) + " is required.");
}
TrackVideoExportFailure TrackVideoExportFailure::invalidPrimaryVideoSource(std::size_t index) {
  return failed("primaryVideoSources[" + std::to_string(index) + "] is invalid.");
}
TrackVideoExportFailure TrackVideoExportFailure::emptyRange() { return failed("Video export range is empty."); }
TrackVideoExportFailure TrackVideoExportFailure::sourceRangeUnavailable() {
  return TrackVideoExportFailure(kSourceRangeUnavailable, "Video export source range is unavailable.");
}
TrackVideoExportFailure TrackVideoExportFailure::sourceMissing(const std::string& path) {
  // Only the last path component is kept: "/videos/day1/lap.mp4" is named "lap.mp4", so the
  // directory does not reach the clip name.
  return TrackVideoExportFailure(kSourceMissing, "Video export source video no longer exists.")
      .namingClip(std::filesystem::path(path).filename().string(), "missing");
}
TrackVideoExportFailure TrackVideoExportFailure::primaryPlanMismatch() {
  return failed("Primary video source plan does not match the export range.");
}
TrackVideoExportFailure TrackVideoExportFailure::primaryPlanBroken() {
  return failed("Primary video source plan contains a gap, overlap, or invalid range.");
}
TrackVideoExportFailure TrackVideoExportFailure::noVideoTrack() {
  return failed("Source video does not contain a video track.");
}
TrackVideoExportFailure TrackVideoExportFailure::videoCompositionFailed() {
  return failed("Could not configure video composition.");
}
TrackVideoExportFailure TrackVideoExportFailure::audioCompositionFailed() {
  return failed("Could not configure audio composition.");
}
TrackVideoExportFailure TrackVideoExportFailure::exportSessionFailed() {
  return failed("Could not configure video export session.");
}
TrackVideoExportFailure TrackVideoExportFailure::concatenationVideoTrackFailed() {
  return failed("Could not configure concatenation video track.");
}
TrackVideoExportFailure TrackVideoExportFailure::concatenationAudioTrackFailed() {
  return failed("Could not configure concatenation audio track.");
}
TrackVideoExportFailure TrackVideoExportFailure::concatenationSessionFailed() {
  return failed("Could not configure concatenation export session.");
}
TrackVideoExportFailure TrackVideoExportFailure::chunkWithoutVideoTrack() {
  return failed("Video chunk is missing its video track.");
}
TrackVideoExportFailure TrackVideoExportFailure::chunkCodecMismatch(std::string_view chunkFileName) {
  return failed("Video chunk codec mismatch in " + std::string(chunkFileName) +
                ": refusing to join a mixed-codec chunk set.");
}
TrackVideoExportFailure TrackVideoExportFailure::chunkSpanCountMismatch(std::size_t spanCount, std::size_t chunkCount) {
  // Both counts go into the text: 3 spans for 4 chunks reads "chunkNominalSpansMs (3) must be
  // empty or match video chunk count (4)."
  return failed("chunkNominalSpansMs (" + std::to_string(spanCount) + ") must be empty or match video chunk count (" +
                std::to_string(chunkCount) + ").");
}
TrackVideoExportFailure TrackVideoExportFailure::compositorFrameFailed() {
  return failed("Overlay compositor could not render a frame.");
}
TrackVideoExportFailure TrackVideoExportFailure::fromPlatformError(std::string code, PlatformError error) {
  // The description is copied before the error is moved into shared ownership. Reading it inside
  // the call below would depend on the order in which the arguments are evaluated.
  std::string message = error.description;
  return TrackVideoExportFailure(std::move(code), std::move(message), std::make_shared<const PlatformError>(std::move(error)));
}
TrackVideoExportFailure TrackVideoExportFailure::paused() {
  return TrackVideoExportFailure(kPaused, "Video export paused.");
}
TrackVideoExportFailure TrackVideoExportFailure::cancelled() {
  return TrackVideoExportFailure(kCancelled, "Video export cancelled.");
}
TrackVideoExportFailure TrackVideoExportFailure::saveRequiredKey(std::string_view key) {
  // Same wording as requiredKey but under the save code, so a caller acting on codes can tell a
  // bad save request from a bad export request.
  return TrackVideoExportFailure(kSaveFailed, std::string(key) + " is required.");
}
TrackVideoExportFailure TrackVideoExportFailure::saveFailed() {
  return TrackVideoExportFailure(kSaveFailed, "Video could not be saved to Photos.");
}
TrackVideoExportFailure TrackVideoExportFailure::photosPermissionMissing() {
  return TrackVideoExportFailure(kPhotosPermission, "Photos permission is required to save video exports.");
}

bool DeviceStorageError::isOutOfSpace(const PlatformError& error) {
  // Chains are immutable and so cannot loop; the examined set still ends the walk should one ever do.
  std::unordered_set<const PlatformError*> examined;
  // The raw pointers stay valid during the walk because each link is owned by the one before it,
  // and the first by the caller.
  for (const PlatformError* current = &error; current != nullptr; current = current->underlying.get()) {
    // A link met for the second time means the remaining chain has already been examined without a
    // match.
    if (!examined.insert(current).second) return false;
    if (meansFullVolume(*current)) return true;
  }
  return false;
}

bool DeviceStorageError::isOutOfSpace(const TrackVideoExportFailure& failure) {
  // The temporary platform error lives until the call returns, which is long enough for the walk
  // over its address.
  return isOutOfSpace(failure.asPlatformError());
}

bool DeviceStorageError::isOutOfSpace(const std::exception_ptr& error) {
  // Rethrowing a null exception pointer is undefined, so "no error" has to be answered before the
  // try block.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const TrackVideoExportFailure& failure) {
    return isOutOfSpace(failure);
  } catch (const std::system_error& system) {
    const std::error_code code = system.code();
    // Only these two categories are taken to hold errno numbers. Another category could use the
    // same number for something unrelated, so its codes are not compared.
    if (code.category() != std::generic_category() && code.category() != std::system_category()) return false;
    return isOutOfSpace(PlatformError::posix(code.value(), code.message()));
  } catch (...) {
    return false;
  }
}

bool isTrackVideoExportStorageFull(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const TrackVideoExportFailure& failure) {
    // The cause is deliberately not consulted: a failure coded "video-export-failed" over an
    // ENOSPC error gives false here, while DeviceStorageError gives true for the same exception.
    return failure.code() == TrackVideoExportFailure::kStorageFull;
  } catch (...) {
    return DeviceStorageError::isOutOfSpace(error);
  }
}

bool isTrackVideoExportPause(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const TrackVideoExportFailure& failure) {
    // Cancelling has its own code and is not a pause, so it gives false.
    return failure.code() == TrackVideoExportFailure::kPaused;
  } catch (...) {
    return false;
  }
}

}  // namespace quorvane::exportkit
