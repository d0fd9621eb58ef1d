#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::session {

// A downloaded telemetry object turned back into the stream's file and checked against the session record:
// a body beginning 1F 8B is inflated as gzip (one that does not inflate is taken as the plain stream), the
// SHA-256 of the decoded bytes is compared with the recorded checksum, and without one the decoded length
// must match the gzip trailer (or, for a plain body, one of the recorded sizes). Decoded data never exceeds
// 256 MiB. The four entry points run on a worker; their inputs are copied there and only the result returns.

inline constexpr std::int64_t kTelemetryDecodeCeilingBytes = 268'435'456;

// Decoding would pass the ceiling.
class TelemetryTooLargeException : public std::runtime_error {
 public:
  explicit TelemetryTooLargeException(std::int64_t limitBytes)
      : std::runtime_error("TelemetryTooLargeException: decodes past " + std::to_string(limitBytes) + " bytes"),
        limitBytes(limitBytes) {}
  std::int64_t limitBytes;
};

struct TelemetryBytesDecoding {
  std::vector<std::uint8_t> bytes;
  bool filledBuffer = false;  // the body was as long as the download's maximum: it may have been cut there
  bool verified = false;
};
struct TelemetryFileDecoding {
  std::vector<std::uint8_t> bytes;
  bool verified = false;
};
struct TelemetryFileToFileDecoding {
  std::int64_t length = 0;
  bool verified = false;
};
struct TelemetryBytesToFileDecoding {
  bool filledBuffer = false;
  std::int64_t length = 0;
  bool verified = false;
};

// The worker-side forms, run where they are called.
TelemetryBytesDecoding decodeTelemetryStorageBytesNow(std::optional<std::string> checksum, std::int64_t maxBytes,
                                                      std::vector<std::uint8_t> bytes,
                                                      std::vector<std::int64_t> recordedSizes);
TelemetryFileDecoding decodeTelemetryStorageFileNow(std::optional<std::string> checksum, std::filesystem::path path,
                                                    std::vector<std::int64_t> recordedSizes);
// The target is written (emptied first) even when the result ends unverified; the caller decides whether it
// stays.
TelemetryFileToFileDecoding decodeTelemetryStorageFileToNow(std::filesystem::path target,
                                                            std::optional<std::string> checksum,
                                                            std::filesystem::path source,
                                                            std::vector<std::int64_t> recordedSizes);
TelemetryBytesToFileDecoding decodeTelemetryStorageBytesToFileNow(std::filesystem::path target,
                                                                  std::optional<std::string> checksum,
                                                                  std::int64_t maxBytes,
                                                                  std::vector<std::uint8_t> bytes,
                                                                  std::vector<std::int64_t> recordedSizes);

// The same on a worker of the shared pool.
QCoro::Task<TelemetryBytesDecoding> decodeAndVerifyTelemetryStorageBytes(std::optional<std::string> checksum,
                                                                         std::int64_t maxBytes,
                                                                         std::vector<std::uint8_t> bytes,
                                                                         std::vector<std::int64_t> recordedSizes);
QCoro::Task<TelemetryFileDecoding> decodeAndVerifyTelemetryStorageFile(std::optional<std::string> checksum,
                                                                       std::filesystem::path path,
                                                                       std::vector<std::int64_t> recordedSizes);
QCoro::Task<TelemetryFileToFileDecoding> decodeAndVerifyTelemetryStorageFileTo(
    std::filesystem::path target, std::optional<std::string> checksum, std::filesystem::path source,
    std::vector<std::int64_t> recordedSizes);
QCoro::Task<TelemetryBytesToFileDecoding> decodeAndVerifyTelemetryStorageBytesToFile(
    std::filesystem::path target, std::optional<std::string> checksum, std::int64_t maxBytes,
    std::vector<std::uint8_t> bytes, std::vector<std::int64_t> recordedSizes);

// An upper estimate of what an object file decodes to: for gzip the trailer's length bounded by the largest
// ratio deflate reaches (1,032 to 1), else the file's length; never above the ceiling. Reads 6 bytes.
std::int64_t telemetryFileDecodedSizeHint(const std::filesystem::path& path);

}  // namespace quorvane::session
