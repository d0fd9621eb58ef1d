#pragma once

// One finished background task as the history keeps it (a video export, a footage import, an automatic
// sync of imported footage, or a data export the last run did not finish), and the stored form of the history. Plain values; the JSON keys and their
// order are the files' format.

#include <cstdint>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_export_job_metadata.h"
#include "core/platform/json/json_value.h"
#include "core/platform/time/date_time.h"

namespace quorvane::background_tasks {

enum class BackgroundTaskKind { videoExport, videoImport, videoAutoSync, dataExport };
enum class BackgroundTaskOutcome { completed, failed, cancelled, interrupted };
// Whether a finished export reached the file the user chose.
enum class BackgroundTaskDelivery { none, pending, delivered, failed };

// The error codes of a data export the last run did not finish: the quit went ahead without it, or the
// program ended while it ran (a kill, a crash).
inline constexpr const char* kDataExportDroppedAtQuit = "data-export-dropped-at-quit";
inline constexpr const char* kDataExportCutOff = "data-export-cut-off";

const char* nameOf(BackgroundTaskKind kind);
const char* nameOf(BackgroundTaskOutcome outcome);
const char* nameOf(BackgroundTaskDelivery delivery);

// A history file holds a value of the wrong type where a record field is read.
struct BackgroundTaskHistoryTypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct BackgroundTaskHistoryRecord {
  std::string id;  // the export queue entry id, the import activity id or the sync task id
  std::optional<std::string> nativeJobId;  // the host's job id of an export when it differs from `id`
  BackgroundTaskKind kind = BackgroundTaskKind::videoExport;
  BackgroundTaskOutcome outcome = BackgroundTaskOutcome::completed;
  std::int64_t finishedAtMs = 0;  // UTC
  std::optional<session_video::SessionVideoExportJobMetadata> exportMetadata;
  std::optional<std::string> errorCode;
  std::optional<std::string> errorClip;  // the clip a failed export could not render, when known
  std::optional<std::string> errorClipProblem;  // why that clip could not be read, when reading it failed
  std::optional<std::string> renderedPath;
  std::optional<std::string> fileName;
  std::optional<std::string> destinationPath;
  BackgroundTaskDelivery delivery = BackgroundTaskDelivery::none;
  std::optional<Json> retryDescriptor;  // an object, stored as given
  bool retried = false;
  std::optional<std::string> sessionId;
  std::optional<std::string> trackName;
  std::optional<DateTime> sessionStartedAt;
  int sessionCount = 1;
  std::optional<std::string> importKind;
  std::optional<std::string> importError;
  int importedCount = 0;
  int failedCount = 0;
  std::optional<std::string> syncResult;  // "notRun", "notFound", "estimated" or "found"
  // The file names of the clips an import brought in or a sync aligned (the first file of each), so tasks of
  // one session tell apart; empty when not known.
  std::vector<std::string> clipNames;
  bool fastExport = false;
  // A data export's scope: "session", "day" or "library".
  std::optional<std::string> dataExportScope;

  // The ids under which the export queue may still know the task: `id`, then `nativeJobId`.
  std::vector<std::string> queueIds() const;
  // Failed or interrupted, or not delivered, and not retried.
  bool needsAttention() const;

  Json toJson() const;
  // None for a value that is not an object or lacks a usable id, kind, outcome or integer finish time.
  // Throws BackgroundTaskHistoryTypeError for an optional field of the wrong JSON type.
  static std::optional<BackgroundTaskHistoryRecord> fromJson(const Json& value);

  bool operator==(const BackgroundTaskHistoryRecord&) const = default;
};

using BackgroundTaskHistoryRecords = std::vector<BackgroundTaskHistoryRecord>;

struct BackgroundTaskHistorySnapshot {
  BackgroundTaskHistoryRecords records;  // newest first
  std::optional<std::int64_t> lastSeenAtMs;
  bool operator==(const BackgroundTaskHistorySnapshot&) const = default;
};

// The compact text of the history file.
std::string encodeBackgroundTaskHistory(const BackgroundTaskHistorySnapshot& snapshot);

}  // namespace quorvane::background_tasks
