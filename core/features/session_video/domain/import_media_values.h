#pragma once

// The small values the media import paths (card and volume scans, camera downloads, picked files) offer
// and plan with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

struct ImportMediaFileUpdate;

// A media file offered for import. Identified across matches by its key, folder + "/" + name.
struct ImportMediaFile {
  std::string folder{};  // relative folder on the card or volume, such as a camera's media folder
  std::string name{};
  std::optional<std::int64_t> sizeBytes{};
  std::optional<DateTime> createdAt{};  // the recorded-at time the source reports
  std::optional<DateTime> modifiedAt{};
  std::optional<std::int64_t> durationMs{};
  std::optional<std::vector<std::uint8_t>> thumbnailBytes{};
  std::optional<DateTime> cameraClockStartedAt{};  // the start read from the camera's own clock

  // A copy with the given values; the folder and the name always stay, and nothing can be cleared.
  ImportMediaFile copyWith(const ImportMediaFileUpdate& update) const;
  // The name is a supported video file name.
  bool isOriginalVideo() const;
  std::string key() const { return folder + "/" + name; }

  bool operator==(const ImportMediaFile&) const = default;
};

// Named replacements for ImportMediaFile::copyWith.
struct ImportMediaFileUpdate {
  std::optional<DateTime> cameraClockStartedAt{};
  std::optional<DateTime> createdAt{};
  std::optional<std::int64_t> durationMs{};
  std::optional<DateTime> modifiedAt{};
  std::optional<std::int64_t> sizeBytes{};
  std::optional<std::vector<std::uint8_t>> thumbnailBytes{};
};

// A listed clip that ends before footage its index lists (a copy cut short): a scan leaves it out.
struct CutShortMediaFile {
  ImportMediaFile file{};
  std::int64_t presentMs = 0;  // the footage the file holds
  std::int64_t listedMs = 0;   // the length its index gives

  bool operator==(const CutShortMediaFile&) const = default;
};

// The planned placement of one imported camera file on the session timeline.
struct VideoImportSegment {
  ImportMediaFile file{};
  std::string groupId{};
  std::int64_t chapterIndex = 1;
  std::int64_t placedFromSessionMs = 0;  // planned start, ms from the session's start
  std::int64_t sessionEndMs = 0;
  std::optional<DateTime> captureStartedAt{};
  std::optional<DateTime> captureEndedAt{};

  // The segment linked once the file was copied to `localPath`: a "gopro" clip with the planned place,
  // the file's folder, name and duration, framing at its defaults and nothing else set.
  SessionVideoSegment toLinkedSegment(std::int64_t fileSizeBytes, const std::string& localPath) const;

  bool operator==(const VideoImportSegment&) const = default;
};

// An audio recording made ready for import: a staged copy in a temporary folder, or the file used in place.
struct StagedAudioFile {
  std::string path{};
  std::optional<DateTime> recordingStartedAt{};
  bool isStagedCopy = false;

  bool operator==(const StagedAudioFile&) const = default;
};

// In this order: screens label a stage by its position. `preparingBluetooth` and `connectingWifi` are never
// produced on this host.
enum class VideoImportStage {
  idle,
  detectingCamera,
  preparingBluetooth,
  connectingUsb,
  connectingWifi,
  loadingMedia,
  matching,
  downloading,
  saving,
  syncing,
  complete,
};
enum class VideoImportTransport { usb, wifi };

// "VideoImportStage.saving", "VideoImportTransport.usb".
std::string_view nameOf(VideoImportStage stage);
std::string_view nameOf(VideoImportTransport transport);

}  // namespace quorvane::session_video
