#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/session/data/session_stream_store.h"
#include "core/features/session_export/data/interop_export_encoders.h"
#include "core/features/session_export/data/session_data_archive.h"

// One session's data leaving the system: an interop file (GPX, VBO, RaceRender CSV) handed to a save
// callback, or the session data archive.
namespace quorvane::session_export {

// The streams an interop export reads. Never null; for GPX, and for a session without GPS samples, only the
// GPS samples are loaded and the rest are empty.
struct SessionInteropStreams {
  samples::GpsSampleListPtr gpsSamples;
  samples::TelemetrySampleListPtr obdSamples;
  session::SessionCanBusChannelData canBusChannels;
  samples::HeartRateSampleListPtr heartRateSamples;
};

// Loads the streams an export in `format` needs. The OBD samples come corrected in time and with missing
// gears estimated (on a worker). A heart-rate load that fails is logged and exported without; a failing
// GPS, OBD or CAN-bus load fails the call. `source` must outlive the call.
QCoro::Task<SessionInteropStreams> loadSessionInteropStreams(std::shared_ptr<session::SessionStreamSource> source,
                                                             SessionRecordingSummary summary,
                                                             InteropExportFormat format);

class SessionDataExporter {
 public:
  // Saves an encoded file: the saved file's path, or none when nothing was saved.
  using SaveCallback =
      std::function<QCoro::Task<std::optional<std::string>>(std::string fileName, std::string text)>;

  // Without an archive service the host cannot export archives.
  SessionDataExporter(std::shared_ptr<const FileSessionDataExportService> archiveService, SaveCallback save);

  // "quorvane-" + the storage key with every character other than A–Z, a–z, 0–9, "_" and "-" made "_" +
  // "." + the format's extension; `archiveFileName` the same with ".zip".
  static std::string interopFileName(const SessionRecordingSummary& summary, InteropExportFormat format);
  static std::string archiveFileName(const SessionRecordingSummary& summary);

  // Encodes on a worker and saves: the save callback's answer, or none when there was nothing to encode
  // (no GPS samples), in which case nothing is saved.
  QCoro::Task<std::optional<std::string>> exportInterop(InteropExportFormat format, SessionRecordingSummary summary,
                                                        SessionInteropStreams streams) const;
  static QCoro::Task<std::optional<std::string>> encodeInteropOffThread(InteropExportFormat format,
                                                                        SessionRecordingSummary summary,
                                                                        SessionInteropStreams streams);
  // The file text, or none when there are no GPS samples.
  static std::optional<std::string> encodeInterop(InteropExportFormat format, const SessionRecordingSummary& summary,
                                                  const SessionInteropStreams& streams);

  // The session's data archive; fails with std::logic_error "No session data archive service on this host."
  // when the host has none.
  QCoro::Task<SessionDataExport> exportArchive(SessionRecordingSummary summary) const;

 private:
  std::shared_ptr<const FileSessionDataExportService> archiveService_;
  SaveCallback save_;
};

// Writes `text` to a new file named `fileName` in a private folder (mode 0700) of its own under the
// system's temporary directory, created exclusively; the path written. The folder stays for the caller,
// who moves the file to its destination. A name that is not a plain file name is refused.
QCoro::Task<std::optional<std::string>> writeInteropExportTempFile(std::string fileName, std::string text);

// Writes `text` whole to a new private file (0600) named `fileName` in `folder`, a private folder the caller
// holds; the path written. A name that is not a plain file name is refused.
QCoro::Task<std::optional<std::string>> writeInteropExportFileIn(std::filesystem::path folder, std::string fileName,
                                                                 std::string text);

}  // namespace quorvane::session_export
