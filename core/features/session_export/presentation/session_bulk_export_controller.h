#pragma once

// Many sessions' data into one zip: an interop file (VBO, RaceRender CSV, GPX) or a data archive per session,
// written one session after another. A session that cannot be written is counted as skipped; a cancelled run
// or one that wrote nothing leaves no archive behind.

#include <QObject>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_export/data/interop_export_encoders.h"
#include "core/features/session_export/data/session_data_archive.h"

namespace quorvane::session_export {

enum class SessionBulkExportPhase { idle, exporting, complete, failed };
enum class SessionBulkExportErrorKind { noSessions, unavailable, failed };

class SessionBulkExportController : public QObject {
  Q_OBJECT

 public:
  // Opens the sink the archive is written into, given the suggested archive name.
  using OpenSink = std::function<QCoro::Task<std::shared_ptr<InteropArchiveSink>>(std::string archiveName)>;

  SessionBulkExportController(std::shared_ptr<session::SessionStreamSource> repository,
                              std::shared_ptr<const FileSessionDataExportService> archiveService, OpenSink openSink,
                              QObject* parent = nullptr);

  // One interop file per exportable session: the finished archive's path, or none (see phase and errorKind).
  QCoro::Task<std::optional<std::string>> exportAll(InteropExportFormat format,
                                                    std::vector<SessionRecordingSummary> sessions);
  // One data archive per archivable session.
  QCoro::Task<std::optional<std::string>> exportAllArchives(std::vector<SessionRecordingSummary> sessions);
  // Ends a running export before its next session; the archive is dropped.
  void cancel();

  SessionBulkExportPhase phase() const { return phase_; }
  std::optional<SessionBulkExportErrorKind> errorKind() const { return errorKind_; }
  // What ended the last export when its error kind is `failed`; null otherwise.
  std::exception_ptr error() const { return error_; }
  int total() const { return total_; }
  int completed() const { return completed_; }
  int exported() const { return exported_; }
  int skipped() const { return skipped_; }
  int withHeartRate() const { return withHeartRate_; }

  // Account-visible, completely recorded sessions, in order.
  static std::vector<SessionRecordingSummary> archivableSessions(const std::vector<SessionRecordingSummary>& sessions);
  // The archivable ones that name a GPS data file.
  static std::vector<SessionRecordingSummary> exportableSessions(const std::vector<SessionRecordingSummary>& sessions);
  // "quorvane-sessions-<extension>.zip".
  static std::string archiveNameFor(InteropExportFormat format);
  static constexpr const char* kDataArchivesName = "quorvane-sessions.zip";
  // The entry name of a session: its track name with runs of characters other than A-Z, a-z, 0-9 made one
  // "-", then "-YYYYMMDD-HHMM" of its start time as recorded; "-2", "-3", … before the extension once taken.
  static std::string entryNameFor(const SessionRecordingSummary& session, const std::string& extension,
                                  std::set<std::string>& used);

 signals:
  void changed();

 private:
  using Writer = std::function<QCoro::Task<bool>(SessionRecordingSummary, std::shared_ptr<InteropArchiveSink>,
                                                 std::shared_ptr<std::set<std::string>>)>;

  QCoro::Task<std::optional<std::string>> runExport(Writer writer, std::string archiveName, std::string label,
                                                    std::vector<SessionRecordingSummary> selected);
  QCoro::Task<std::optional<std::string>> run(std::string archiveName, std::vector<SessionRecordingSummary> sessions,
                                              Writer writer, std::shared_ptr<bool> cancelled);
  QCoro::Task<bool> addInterop(InteropExportFormat format, SessionRecordingSummary session,
                               std::shared_ptr<InteropArchiveSink> sink, std::shared_ptr<std::set<std::string>> used);
  QCoro::Task<bool> addArchive(SessionRecordingSummary session, std::shared_ptr<InteropArchiveSink> sink,
                               std::shared_ptr<std::set<std::string>> used);
  void clear();
  void removeWorkFiles();

  std::shared_ptr<session::SessionStreamSource> repository_;
  std::shared_ptr<const FileSessionDataExportService> archiveService_;
  OpenSink openSink_;
  SessionBulkExportPhase phase_ = SessionBulkExportPhase::idle;
  std::optional<SessionBulkExportErrorKind> errorKind_;
  std::exception_ptr error_;
  int total_ = 0;
  int completed_ = 0;
  int exported_ = 0;
  int skipped_ = 0;
  int withHeartRate_ = 0;
  std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
  std::vector<std::pair<std::string, std::string>> workFiles_;  // data archives waiting for the sink to close
};

// A byte count as a short text in the locale (a language tag such as "en-US"): "0 B" below one byte, else
// B, KB, MB, GB or TB by powers of 1024 with one decimal below 10 of a unit above bytes.
std::string formatStorageBytes(std::int64_t bytes, const std::string& localeName);

}  // namespace quorvane::session_export
