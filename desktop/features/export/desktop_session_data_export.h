#pragma once

// A session's, a day's or the library's data as files other tools read: one interop file (VBO, RaceRender
// CSV, GPX) or the session data archive for one session; one zip of interop files or of archives for a day
// or the library. The view model runs one export at a time with progress, cancellation and failure texts.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_export/data/interop_export_encoders.h"
#include "core/features/session_export/data/session_data_archive.h"
#include "core/platform/logging/log_value.h"
#include "core/platform/storage/file_name_limits.h"
#include "core/platform/storage/private_temporary_folder.h"
#include "desktop/features/export/desktop_data_export_markers.h"
#include "desktop/features/export/desktop_export_destinations.h"

namespace quorvane::session_export {
class SessionBulkExportController;
}  // namespace quorvane::session_export
namespace quorvane::session {
class SessionStreamSource;
}  // namespace quorvane::session

namespace quorvane::desktop {

// What the data exports work with; start-up builds one when the library has its playback data.
// The name of the private temporary folders session data archives are staged in, "<prefix>-XXXXXX".
inline constexpr const char* kDataExportStagingPrefix = "quorvane-data-exports";

struct DesktopSessionDataExport {
  std::shared_ptr<session::SessionStreamSource> streams;
  std::shared_ptr<const session_export::FileSessionDataExportService> archiveService;
  std::function<QCoro::Task<std::shared_ptr<session_export::InteropArchiveSink>>(std::filesystem::path)> openZipAt;
  std::function<QCoro::Task<bool>(std::string path)> reveal;  // may be empty
  // The private folder archives are staged in, while the export can use it; none when the caller's folder is used.
  std::shared_ptr<const PrivateTemporaryFolder> staging;
  // The exports under way, noted on disk so that one a quit or a kill cut off shows at the next start; may
  // be empty.
  std::shared_ptr<DesktopDataExportMarkers> markers;

  struct Inputs {
    std::shared_ptr<session::SessionStreamSource> streams;
    std::filesystem::path storageRoot;      // the session folders
    std::filesystem::path exportDirectory;  // where archives are staged; empty: a private temporary folder
    session_export::FileSessionDataExportService::ManifestProvider manifest;
    std::function<QCoro::Task<bool>(std::string path)> reveal;
  };
  // None without the playback data.
  static std::shared_ptr<DesktopSessionDataExport> resolve(Inputs inputs);

  // Loads the session's four streams, which brings telemetry kept only in the cloud onto this computer.
  QCoro::Task<void> ensureTelemetryOnDisk(SessionRecordingSummary session) const;
};

enum class DesktopSessionDataExportScopeKind { session, day, library };
enum class DesktopSessionDataExportPhase { idle, exporting, complete, failed };
// nameTooLong: the chosen name was refused before the work, as the file system could not hold it (nameTooLong()).
enum class DesktopSessionDataExportFailure { noGps, noSessions, unavailable, failed, nameTooLong };

struct DesktopSessionDataExportScope {
  DesktopSessionDataExportScopeKind kind = DesktopSessionDataExportScopeKind::session;
  std::vector<SessionRecordingSummary> sessions;  // exactly one for `session`
};

class DesktopSessionDataExportViewModel : public QObject {
  Q_OBJECT

 public:
  DesktopSessionDataExportViewModel(std::shared_ptr<DesktopSessionDataExport> dataExport,
                                    DesktopSessionDataExportScope scope, QObject* parent = nullptr);
  ~DesktopSessionDataExportViewModel() override;

  const DesktopSessionDataExportScope& scope() const { return scope_; }
  bool canExportInterop() const { return canInterop_; }
  bool canExportArchive() const { return canArchive_; }
  DesktopSessionDataExportPhase phase() const { return phase_; }
  bool isChoosing() const { return choosing_; }
  bool isArchiving() const { return archiving_; }
  const std::optional<session_export::InteropExportFormat>& format() const { return format_; }
  const std::optional<std::string>& outputPath() const { return outputPath_; }
  const std::optional<DesktopSessionDataExportFailure>& failure() const { return failure_; }
  // The chosen name the file system could not hold, while the failure says so.
  const std::optional<FileNameTooLong>& nameTooLong() const { return nameTooLong_; }
  bool isBusy() const { return choosing_ || phase_ == DesktopSessionDataExportPhase::exporting; }
  bool canCancel() const;
  int completedCount() const;
  int totalCount() const;
  int skippedCount() const;
  // None: indeterminate.
  std::optional<double> progress() const;

  QCoro::Task<void> exportInterop(session_export::InteropExportFormat format, DesktopSaveChooser chooser);
  QCoro::Task<void> exportArchive(DesktopSaveChooser chooser);
  void cancel();
  QCoro::Task<void> reveal();
  void dispose();

 signals:
  void changed();

 private:
  struct Outcome;
  void notify();
  LogFields fields(const std::string& label) const;
  QCoro::Task<std::optional<DesktopSaveChoice>> choose(DesktopSaveChooser chooser, std::string name, std::string label);
  void begin(bool archive, std::optional<session_export::InteropExportFormat> format);
  // Runs `work`, which writes the file at `staged`, in the export's own folder beside the chosen name
  // (dataExportPartialFor), then puts it under the chosen name.
  QCoro::Task<void> run(DesktopSaveChoice chosen, std::function<QCoro::Task<void>(std::filesystem::path staged)> work,
                        std::string label);
  QCoro::Task<void> exportBulk(DesktopSaveChooser chooser, std::string label, std::string suggestedName,
                               std::optional<session_export::InteropExportFormat> format);

  std::shared_ptr<DesktopSessionDataExport> export_;
  DesktopSessionDataExportScope scope_;
  bool canInterop_ = false;
  bool canArchive_ = false;
  DesktopSessionDataExportPhase phase_ = DesktopSessionDataExportPhase::idle;
  bool choosing_ = false;
  bool archiving_ = false;
  std::optional<session_export::InteropExportFormat> format_;
  std::optional<std::string> outputPath_;
  std::optional<DesktopSessionDataExportFailure> failure_;
  std::optional<FileNameTooLong> nameTooLong_;
  std::shared_ptr<session_export::SessionBulkExportController> controller_;
  std::shared_ptr<bool> disposed_ = std::make_shared<bool>(false);
};

}  // namespace quorvane::desktop
