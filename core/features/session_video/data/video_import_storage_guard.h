#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_video/domain/import_media_values.h"
#include "core/platform/channels/binary_messenger.h"

namespace quorvane::session_video {

// The free space of the volume holding the application's data, as the host measured it.
struct PhoneStorageUsage {
  std::int64_t freeBytes = 0;
};

// Asks for the free space; none when it cannot be measured.
class PhoneStorageUsageProvider {
 public:
  virtual ~PhoneStorageUsageProvider() = default;
  virtual QCoro::Task<std::optional<PhoneStorageUsage>> loadPhoneStorageUsage() = 0;
};

// "storageInfo" on the host's quorvane/runtime channel.
class MethodChannelPhoneStorageUsageProvider final : public PhoneStorageUsageProvider {
 public:
  explicit MethodChannelPhoneStorageUsageProvider(channels::BinaryMessenger& messenger) : messenger_(&messenger) {}
  QCoro::Task<std::optional<PhoneStorageUsage>> loadPhoneStorageUsage() override;

 private:
  channels::BinaryMessenger* messenger_;
};

// The one out-of-space failure of every footage copy. `requiredFreeBytes` is none when the caller lacked
// the full size of what it copies, `availableBytes` none when the host gave no measurement.
class InsufficientVideoImportStorageException : public std::runtime_error {
 public:
  InsufficientVideoImportStorageException(std::optional<std::int64_t> requiredFreeBytes,
                                          std::optional<std::int64_t> availableBytes);

  const std::optional<std::int64_t>& requiredFreeBytes() const { return requiredFreeBytes_; }
  const std::optional<std::int64_t>& availableBytes() const { return availableBytes_; }
  // required − available within 0…required; none when either is unknown.
  std::optional<std::int64_t> shortfallBytes() const;

 private:
  std::optional<std::int64_t> requiredFreeBytes_;
  std::optional<std::int64_t> availableBytes_;
};

// Whether a failure means the disk or the quota ran out: this exception, a file-system failure with errno
// 28, 69 or 122, or a host error coded or worded so. Other errors with such words are not.
bool isInsufficientVideoImportStorageFailure(std::exception_ptr error);

// Whether every planned file has a known positive size, and the sum of those sizes.
std::pair<bool, std::int64_t> videoImportSegmentBytes(const std::vector<VideoImportSegment>& segments);

// The error a failed copy rethrows (a task cannot carry a bare exception_ptr).
struct MappedVideoImportFailure {
  std::exception_ptr error;
  [[noreturn]] void rethrow() const { std::rethrow_exception(error); }
};

// The free-space preflight of every copy into managed storage: what it writes plus a 256 MiB reserve must
// be free. An unmeasurable volume never blocks an import. Holds no state: every check asks the host again.
class VideoImportStorageGuard {
 public:
  static constexpr std::int64_t kReserveBytes = 268'435'456;

  explicit VideoImportStorageGuard(std::shared_ptr<PhoneStorageUsageProvider> usage,
                                   std::int64_t reserveBytes = kReserveBytes)
      : usage_(std::move(usage)), reserveBytes_(reserveBytes) {}

  // Throws InsufficientVideoImportStorageException when too little is free; std::invalid_argument for a
  // negative `requiredBytes`. `sizesComplete` false: `requiredBytes` is a lower bound.
  QCoro::Task<void> ensureAvailable(std::int64_t requiredBytes, bool sizesComplete = true) const;
  // The error to rethrow for a failed copy: an out-of-space failure becomes
  // InsufficientVideoImportStorageException (with `requiredBytes` < 0 meaning unknown), others come back as
  // they are.
  QCoro::Task<MappedVideoImportFailure> mapFailure(std::exception_ptr error, std::int64_t requiredBytes) const;

  std::int64_t reserveBytes() const { return reserveBytes_; }

 private:
  QCoro::Task<std::optional<PhoneStorageUsage>> loadUsage() const;

  std::shared_ptr<PhoneStorageUsageProvider> usage_;
  std::int64_t reserveBytes_;
};

}  // namespace quorvane::session_video
