/*
 * Guards footage copies against a full volume, before and after the copying. The preflight
 * compares the bytes to write plus a reserve with the free space the host reports; the failure
 * mapping recognises out-of-space errors of several kinds and turns them into one exception type.
 * Both measure through the same helper, which yields none instead of throwing, so a failed
 * measurement neither blocks a copy nor hides the error that ended it.
 */
#include "core/features/session_video/data/video_import_storage_guard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/platform/channels/method_channel.h"
#include "core/platform/channels/method_channel_error.h"
#include "core/platform/storage/random_access_file.h"
#include "core/platform/text/ascii_case.h"

namespace quorvane::session_video {

namespace {

std::string optionalText(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : "null";
}

// An integer as it stands, any other number truncated toward zero; anything else none.
std::optional<std::int64_t> readInt(const channels::ChannelValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* integer = value->getIf<std::int64_t>()) return *integer;
  if (const auto* real = value->getIf<double>()) {
    // Converting a double outside the int64 range is undefined. The limit lies just below 2^63,
    // about 9.223e18, and NaN and the infinities are turned away first. 1536.9 becomes 1536.
    if (!std::isfinite(*real) || std::fabs(*real) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*real));
  }
  return std::nullopt;
}

bool mentionsOutOfSpace(std::string_view text) {
  // Phrases must be in lower case, because they are searched for in the lowered text.
  static constexpr std::array<std::string_view, 7> kPhrases = {
      "enospc", "no space left on device", "not enough storage", "insufficient storage", "disk full", "out of space",
      "nscocoaerrordomain code=640"};
  const std::string lower = asciiLowerCopy(text);
  return std::any_of(kPhrases.begin(), kPhrases.end(),
                     [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

}  // namespace

InsufficientVideoImportStorageException::InsufficientVideoImportStorageException(
    std::optional<std::int64_t> requiredFreeBytes, std::optional<std::int64_t> availableBytes)
    : std::runtime_error("InsufficientVideoImportStorageException(requiredFreeBytes: " + optionalText(requiredFreeBytes) +
                         ", availableBytes: " + optionalText(availableBytes) + ")"),
      requiredFreeBytes_(requiredFreeBytes),
      availableBytes_(availableBytes) {}

std::optional<std::int64_t> InsufficientVideoImportStorageException::shortfallBytes() const {
  if (!requiredFreeBytes_ || !availableBytes_) return std::nullopt;
  // Required 300 and available 100 give 200; available 500 gives -200, raised to 0. The inner max
  // keeps the upper bound from falling below 0, which std::clamp does not allow.
  return std::clamp<std::int64_t>(*requiredFreeBytes_ - *availableBytes_, 0, std::max<std::int64_t>(*requiredFreeBytes_, 0));
}

bool isInsufficientVideoImportStorageFailure(std::exception_ptr error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const InsufficientVideoImportStorageException&) {
    return true;
  } catch (const FileSystemException& failure) {
    const int code = failure.osErrorCode();
    return code == 28 || code == 69 || code == 122 || mentionsOutOfSpace(failure.what());
  } catch (const channels::MethodChannelError& failure) {
    std::string code = asciiLowerCopy(failure.code());
    // Spelling variants are folded together: "INSUFFICIENT_STORAGE" compares as
    // "insufficient-storage".
    std::replace(code.begin(), code.end(), '_', '-');
    if (code == "insufficient-storage" || code == "enospc" || code == "disk-full" || code == "file-write-out-of-space") {
      return true;
    }
    return mentionsOutOfSpace(failure.what());
  } catch (...) {
    return false;
  }
}

std::pair<bool, std::int64_t> videoImportSegmentBytes(const std::vector<VideoImportSegment>& segments) {
  bool complete = true;
  std::int64_t total = 0;
  for (const auto& segment : segments) {
    const auto& size = segment.file.sizeBytes;
    // A file without a usable size is left out of the sum, which then is a lower bound: sizes 100,
    // unknown and 50 give {false, 150}. An empty list gives {true, 0}.
    if (!size || *size <= 0) {
      complete = false;
      continue;
    }
    total += *size;
  }
  return {complete, total};
}

QCoro::Task<std::optional<PhoneStorageUsage>> MethodChannelPhoneStorageUsageProvider::loadPhoneStorageUsage() {
  channels::MethodChannel channel(*messenger_, "quorvane/runtime");
  auto reply = co_await channel.call("storageInfo");
  // A host error or a host without the method gives no measurement.
  if (!reply.isSuccess()) co_return std::nullopt;
  const auto* map = reply.value.asMap();
  if (map == nullptr) co_return std::nullopt;
  const auto total = readInt(map->find("totalBytes"));
  const auto free = readInt(map->find("freeBytes"));
  // The total serves only as the upper bound for the free bytes: 120 free of 100 becomes 100, and
  // -5 becomes 0. A total below 1 makes the whole reply unusable.
  if (!total || !free || *total < 1) co_return std::nullopt;
  co_return PhoneStorageUsage{std::clamp<std::int64_t>(*free, 0, *total)};
}

QCoro::Task<std::optional<PhoneStorageUsage>> VideoImportStorageGuard::loadUsage() const {
  if (!usage_) co_return std::nullopt;
  try {
    // Awaited inside the try block, so that an exception from the provider's task is caught here
    // and not passed on to the caller.
    co_return co_await usage_->loadPhoneStorageUsage();
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<void> VideoImportStorageGuard::ensureAvailable(std::int64_t requiredBytes, bool sizesComplete) const {
  // Checked before the host is asked, so a negative size throws even when no measurement can be
  // had.
  if (requiredBytes < 0) {
    throw std::invalid_argument("requiredBytes must not be negative: " + std::to_string(requiredBytes));
  }
  const auto usage = co_await loadUsage();
  if (!usage) co_return;
  // With the default reserve, a copy of 104857600 bytes needs 373293056 free; exactly that many is
  // enough.
  const std::int64_t needed = requiredBytes + reserveBytes_;
  if (usage->freeBytes >= needed) co_return;
  // With incomplete sizes the needed amount is only a lower bound, so the exception carries none
  // rather than too small a figure.
  throw InsufficientVideoImportStorageException(sizesComplete ? std::optional(needed) : std::nullopt, usage->freeBytes);
}

QCoro::Task<MappedVideoImportFailure> VideoImportStorageGuard::mapFailure(std::exception_ptr error,
                                                                   std::int64_t requiredBytes) const {
  if (!isInsufficientVideoImportStorageFailure(error)) co_return MappedVideoImportFailure{error};
  bool alreadyMapped = false;
  try {
    std::rethrow_exception(error);
  } catch (const InsufficientVideoImportStorageException&) {
    alreadyMapped = true;
  } catch (...) {
  }
  // An error that already has the target type keeps the figures it was thrown with; a new
  // measurement could give others.
  if (alreadyMapped) co_return MappedVideoImportFailure{error};
  const auto usage = co_await loadUsage();
  // The free bytes are those measured now, after the copy failed. A `requiredBytes` of -1 leaves
  // the requirement none instead of reporting the reserve minus one.
  co_return MappedVideoImportFailure{std::make_exception_ptr(InsufficientVideoImportStorageException(
      requiredBytes >= 0 ? std::optional(requiredBytes + reserveBytes_) : std::nullopt,
      usage ? std::optional(usage->freeBytes) : std::nullopt))};
}

}  // namespace quorvane::session_video
