#pragma once

// The files of one cached chase-map frame sequence: its "manifest.json" beside the frame images, written
// once a sequence rendered whole and read back before a render to reuse the folder instead.

#include <QCoro/QCoroTask>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/features/video_overlay/domain/session_video_overlay_points.h"

namespace quorvane::session_video {

inline constexpr const char* kChaseFrameManifestFileName = "manifest.json";

// Writes the sequence's manifest into `folder`, replacing any earlier one. Never fails: a failure is logged
// and the sequence is simply rendered again next time.
QCoro::Task<void> writeChaseFrameManifest(std::filesystem::path folder, std::string fingerprint,
                                          std::vector<video_overlay::SessionVideoMapboxChaseFrame> frames);

// The frames of the sequence in `folder` when its manifest matches `fingerprint` and every image it names
// is there; none otherwise (no manifest, a damaged or foreign one, a missing image, an unreadable file).
// Only the manifest is read: the images are checked to exist, 64 at a time. Never fails.
QCoro::Task<std::optional<std::vector<video_overlay::SessionVideoMapboxChaseFrame>>> loadCachedChaseFrames(
    std::filesystem::path folder, std::string fingerprint);

}  // namespace quorvane::session_video
