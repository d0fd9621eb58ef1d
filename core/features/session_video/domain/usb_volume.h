#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/features/session_video/domain/gopro_header_clock.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// A granted folder or drive that footage is imported from.
struct UsbVolume {
  std::string path;                  // absolute
  std::optional<std::string> label;  // the last non-empty segment of the path
  std::optional<std::string> uuid;   // none for a plain folder
  bool removable = false;

  std::string toString() const;
  bool operator==(const UsbVolume&) const = default;
};

// The volume of a plain folder: labelled by its last non-empty path segment, no identifier, not removable.
UsbVolume folderVolume(std::string path);

// One file listed on a volume.
struct UsbDocumentEntry {
  std::string path;          // absolute
  std::string name;          // the last path segment
  std::string relativePath;  // from the volume's folder, segments joined by "/"
  std::int64_t sizeBytes = 0;
  DateTime modifiedAt;

  // The name of the folder holding the file ("100GOPRO" for DCIM/100GOPRO/GX010001.MP4); empty at the root.
  std::string parentFolder() const;
  std::string toString() const;
  bool operator==(const UsbDocumentEntry&) const = default;
};

// What a clip's header tells; every fact is optional.
struct UsbEntryMedia {
  std::optional<std::int64_t> durationMs;  // at least 1 when present
  std::optional<DateTime> createdAt;
  std::optional<DateTime> cameraClockStartedAt;
  std::optional<GoProHeaderClockCheck> goProCheck;
  // Set when the file ends before footage its index lists (a copy cut short): how much of it the file holds.
  std::optional<std::int64_t> presentMs;

  bool operator==(const UsbEntryMedia&) const = default;
};

class UsbVolumeUnavailableException : public std::runtime_error {
 public:
  explicit UsbVolumeUnavailableException(const std::string& message)
      : std::runtime_error("UsbVolumeUnavailableException: no readable USB volume available (" + message + ")") {}
};

// The text of a failure carried as a cause: its message ("unknown error" for a value that is no exception).
std::string causeText(const std::exception_ptr& cause);

// The volume went away mid-operation; the cause tells what failed, as a text or as the failure itself
// (a file-system failure keeps its errno for the out-of-space mapping).
class UsbVolumeDisconnectedException : public std::runtime_error {
 public:
  explicit UsbVolumeDisconnectedException(const std::string& cause)
      : std::runtime_error("UsbVolumeDisconnectedException: USB volume was lost mid-operation (" + cause + ")") {}
  explicit UsbVolumeDisconnectedException(std::exception_ptr cause)
      : UsbVolumeDisconnectedException(causeText(cause)) {
    causeError_ = std::move(cause);
  }
  // The failure behind it; none when the cause is a text.
  const std::exception_ptr& causeError() const { return causeError_; }

 private:
  std::exception_ptr causeError_;
};

class UsbCameraDisconnectedException : public std::runtime_error {
 public:
  explicit UsbCameraDisconnectedException(const std::string& cause)
      : std::runtime_error("UsbCameraDisconnectedException: USB connection to the camera was lost (" + cause + ")") {}
  explicit UsbCameraDisconnectedException(std::exception_ptr cause)
      : UsbCameraDisconnectedException(causeText(cause)) {
    causeError_ = std::move(cause);
  }
  const std::exception_ptr& causeError() const { return causeError_; }

 private:
  std::exception_ptr causeError_;
};

}  // namespace quorvane::session_video
