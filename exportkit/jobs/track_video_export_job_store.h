#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/channels/channel_value.h"

class QSettings;

namespace quorvane::exportkit {

// Where the job list lives: the compact JSON text of all jobs under one key. Used from the job manager's
// thread only.
class TrackVideoExportJobListStore {
 public:
  virtual ~TrackVideoExportJobListStore() = default;
  // The stored text; none when nothing is stored.
  virtual std::optional<std::string> read() = 0;
  virtual void write(const std::string& text) = 0;
  virtual void remove() = 0;
  // Puts the last write or removal on disk now.
  virtual void flush() = 0;
};

// The job list under "track_video_export_jobs" in the host's settings file ("host_defaults.ini").
class SettingsTrackVideoExportJobListStore final : public TrackVideoExportJobListStore {
 public:
  static constexpr const char* kKey = "track_video_export_jobs";

  explicit SettingsTrackVideoExportJobListStore(std::filesystem::path settingsFile);
  ~SettingsTrackVideoExportJobListStore() override;

  std::optional<std::string> read() override;
  void write(const std::string& text) override;
  void remove() override;
  void flush() override;

 private:
  QSettings& settings();

  std::filesystem::path file_;
  std::unique_ptr<QSettings> settings_;
};

// One file per job holding its request as compact JSON, written whole and atomically. Every failure is
// absorbed: a request that cannot be written leaves no file, one that cannot be read reads as none.
class TrackVideoExportRequestFiles {
 public:
  // An empty folder keeps no files.
  explicit TrackVideoExportRequestFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // "TrackVideoExportJobs" in the application-support folder.
  static std::filesystem::path defaultFolder();

  void write(const std::string& jobId, const channels::ChannelMap& request) const;
  std::optional<channels::ChannelMap> read(const std::string& jobId) const;
  void remove(const std::string& jobId) const;

 private:
  std::optional<std::filesystem::path> fileFor(const std::string& jobId, bool create) const;

  std::filesystem::path folder_;
};

}  // namespace quorvane::exportkit
