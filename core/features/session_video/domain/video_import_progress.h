#pragma once

// What every footage import (a granted folder or card, a camera, picked files) reports, gives back and stops on.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/features/session_video/domain/import_media_values.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_video {

// What an import reports to its caller.
struct VideoImportProgress {
  VideoImportStage stage = VideoImportStage::idle;
  std::int64_t fileIndex = 0;  // 1-based; 0 before the first file
  std::int64_t fileCount = 0;  // 0 while unknown
  std::int64_t bytesTransferred = 0;
  std::optional<std::int64_t> totalBytes{};
  std::optional<VideoImportTransport> transport{};  // none for folders

  // bytesTransferred / totalBytes within 0…1; none without a positive total.
  std::optional<double> fraction() const {
    if (!totalBytes || *totalBytes <= 0) return std::nullopt;
    return std::clamp(static_cast<double>(bytesTransferred) / static_cast<double>(*totalBytes), 0.0, 1.0);
  }

  bool operator==(const VideoImportProgress&) const = default;
};

using VideoImportProgressCallback = std::function<void(const VideoImportProgress&)>;
// True once the user cancelled.
using VideoImportCancellation = std::function<bool()>;

// The session's whole segment list as the import saved it, earlier segments first when appending.
struct SessionVideoImportResult {
  std::vector<SessionVideoSegment> segments{};
};

// Bytes written to the destination so far in the current file.
struct UsbCopyProgress {
  std::int64_t bytesCopied = 0;
};

enum class DesktopVideoImportMode { useInPlace, copyToQuorvane };

inline constexpr const char* kVideoImportCancelledMessage = "Video import cancelled.";

// Throws the state error "Video import cancelled." when the test is given and answers true.
void throwIfVideoImportCancelled(const VideoImportCancellation& isCancelled);

}  // namespace quorvane::session_video
