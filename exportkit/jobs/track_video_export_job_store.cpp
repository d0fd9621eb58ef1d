#include "exportkit/jobs/track_video_export_job_store.h"

#include <QSettings>
#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/json/channel_value_json.h"
#include "core/platform/json/json_text.h"
#include "core/platform/paths/app_paths.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/regular_file.h"
#include "exportkit/jobs/track_video_export_job.h"

namespace quorvane::exportkit {
namespace {

constexpr std::uintmax_t kMaxRequestFileBytes = 1024ull * 1024 * 1024;

}  // namespace

SettingsTrackVideoExportJobListStore::SettingsTrackVideoExportJobListStore(std::filesystem::path settingsFile)
    : file_(std::move(settingsFile)) {}

SettingsTrackVideoExportJobListStore::~SettingsTrackVideoExportJobListStore() = default;

QSettings& SettingsTrackVideoExportJobListStore::settings() {
  // Made on first use, on the thread that uses it.
  if (!settings_) {
    settings_ = std::make_unique<QSettings>(QString::fromStdString(file_.string()), QSettings::IniFormat);
  }
  return *settings_;
}

std::optional<std::string> SettingsTrackVideoExportJobListStore::read() {
  const QVariant value = settings().value(QString::fromLatin1(kKey));
  if (!value.isValid()) return std::nullopt;
  const QByteArray bytes = value.toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void SettingsTrackVideoExportJobListStore::write(const std::string& text) {
  // The host's window frame shares the file: whichever writes first makes it.
  prepareSettingsFileForWrite(file_);
  settings().setValue(QString::fromLatin1(kKey), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

void SettingsTrackVideoExportJobListStore::remove() { settings().remove(QString::fromLatin1(kKey)); }

void SettingsTrackVideoExportJobListStore::flush() { settings().sync(); }

std::filesystem::path TrackVideoExportRequestFiles::defaultFolder() {
  return applicationSupportDirectory() / "TrackVideoExportJobs";
}

std::optional<std::filesystem::path> TrackVideoExportRequestFiles::fileFor(const std::string& jobId,
                                                                          bool create) const {
  if (folder_.empty()) return std::nullopt;
  if (create) {
    std::error_code ignored;
    createPrivateFolders(folder_, ignored);
  }
  return folder_ / jobRequestFileName(jobId);
}

void TrackVideoExportRequestFiles::write(const std::string& jobId, const channels::ChannelMap& request) const {
  const auto file = fileFor(jobId, true);
  const auto json = jsonOfChannelValue(channels::ChannelValue(request));
  if (!file || !json) return;
  try {
    writeStringAtomically(*file, jsonCompactText(*json));
  } catch (const std::exception&) {
    // No request file: a restore then has the job without its request.
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
  }
}

std::optional<channels::ChannelMap> TrackVideoExportRequestFiles::read(const std::string& jobId) const {
  const auto file = fileFor(jobId, false);
  if (!file) return std::nullopt;
  // A request carries the overlay data of every frame: tens of megabytes for a long export.
  const RegularFileRead read = readRegularFile(*file, kMaxRequestFileBytes);
  if (read.status != RegularFileStatus::read) return std::nullopt;
  const auto json = parseJsonText(read.bytes, 256);
  if (!json || !json->is_object()) return std::nullopt;
  return *channelValueOfJson(*json).asMap();
}

void TrackVideoExportRequestFiles::remove(const std::string& jobId) const {
  const auto file = fileFor(jobId, false);
  if (!file) return;
  std::error_code ignored;
  std::filesystem::remove(*file, ignored);
}

}  // namespace quorvane::exportkit
