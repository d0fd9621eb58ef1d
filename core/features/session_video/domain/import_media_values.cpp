/*
 * Copies media files with replaced facts, turns a planned placement into the segment linked to the
 * session, and names the import stages and transports. The functions keep no state, and the
 * returned names are string literals, so their views stay valid for the whole run.
 */
#include "core/features/session_video/domain/import_media_values.h"

#include "core/features/session_video/domain/camera_source_id.h"
#include "core/features/session_video/domain/session_video_file_paths.h"

namespace quorvane::session_video {

ImportMediaFile ImportMediaFile::copyWith(const ImportMediaFileUpdate& update) const {
  ImportMediaFile copy = *this;
  // An empty field in the update means "keep the old value", here and in the lines below.
  if (update.cameraClockStartedAt) copy.cameraClockStartedAt = update.cameraClockStartedAt;
  if (update.createdAt) copy.createdAt = update.createdAt;
  if (update.durationMs) copy.durationMs = update.durationMs;
  if (update.modifiedAt) copy.modifiedAt = update.modifiedAt;
  if (update.sizeBytes) copy.sizeBytes = update.sizeBytes;
  if (update.thumbnailBytes) copy.thumbnailBytes = update.thumbnailBytes;
  return copy;
}

bool ImportMediaFile::isOriginalVideo() const { return isSupportedSessionVideoFilePath(name); }

SessionVideoSegment VideoImportSegment::toLinkedSegment(std::int64_t fileSizeBytes,
                                                        const std::string& localPath) const {
  SessionVideoSegment segment;
  segment.localPath = localPath;
  segment.sourceFolder = file.folder;
  segment.sourceFileName = file.name;
  segment.sourceId = std::string(session_video::CameraSourceIds::gopro);
  segment.groupId = groupId;
  segment.chapterIndex = chapterIndex;
  // The planned position is carried over unchanged; only the field name differs between the two
  // types.
  segment.sessionStartMs = placedFromSessionMs;
  segment.sessionEndMs = sessionEndMs;
  segment.captureStartedAt = captureStartedAt;
  segment.captureEndedAt = captureEndedAt;
  segment.durationMs = file.durationMs;
  // The size comes from the caller, not from file.sizeBytes, which is optional and may be absent.
  segment.fileSizeBytes = fileSizeBytes;
  return segment;
}

// The switch has no default, so compilers that check enum switches can point out a stage added
// without a name.
std::string_view nameOf(VideoImportStage stage) {
  switch (stage) {
    case VideoImportStage::idle: return "VideoImportStage.idle";
    case VideoImportStage::detectingCamera: return "VideoImportStage.detectingCamera";
    case VideoImportStage::preparingBluetooth: return "VideoImportStage.preparingBluetooth";
    case VideoImportStage::connectingUsb: return "VideoImportStage.connectingUsb";
    case VideoImportStage::connectingWifi: return "VideoImportStage.connectingWifi";
    case VideoImportStage::loadingMedia: return "VideoImportStage.loadingMedia";
    case VideoImportStage::matching: return "VideoImportStage.matching";
    case VideoImportStage::downloading: return "VideoImportStage.downloading";
    case VideoImportStage::saving: return "VideoImportStage.saving";
    case VideoImportStage::syncing: return "VideoImportStage.syncing";
    case VideoImportStage::complete: return "VideoImportStage.complete";
  }
  // Reached only by a value that has no case above; it reads as idle.
  return "VideoImportStage.idle";
}

// Every value other than wifi is named usb, so a new transport needs its own branch here.
std::string_view nameOf(VideoImportTransport transport) {
  return transport == VideoImportTransport::wifi ? "VideoImportTransport.wifi" : "VideoImportTransport.usb";
}

}  // namespace quorvane::session_video
