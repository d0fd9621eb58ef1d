#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/features/gps/domain/gps_speed_alignment_report.h"

namespace quorvane::session {

// What identifies one version of a GPS file.
struct GpsFileStatus {
  std::uintmax_t sizeBytes = 0;
  std::filesystem::file_time_type modifiedAt{};

  static GpsFileStatus of(const std::filesystem::path& file);
  bool operator==(const GpsFileStatus&) const = default;
};

// The speed lag last measured on each GPS file, so that a file unchanged since its last load (same path,
// size and modification time) is not measured again. Keeps the 64 most recently used files. One per process.
class GpsSpeedLagCache {
 public:
  static constexpr std::size_t kCapacity = 64;

  static GpsSpeedLagCache& shared();

  // The measurement kept for that version of the file; a stale entry is dropped.
  std::optional<gps::GpsSpeedLagMeasurement> lookup(const std::filesystem::path& file, const GpsFileStatus& status);
  void remember(const std::filesystem::path& file, const GpsFileStatus& status,
                gps::GpsSpeedLagMeasurement measurement);

  bool contains(const std::filesystem::path& file) const;
  std::size_t size() const;
  void clear();

 private:
  struct Entry {
    std::string path;
    gps::GpsSpeedLagMeasurement measurement;
    GpsFileStatus status;
  };

  mutable std::mutex mutex_;
  std::list<Entry> order_;  // oldest first
  std::unordered_map<std::string, std::list<Entry>::iterator> byPath_;
};

}  // namespace quorvane::session
