#pragma once

// The background task history on disk: "background_task_history.json" (the records and when the user last
// looked at them) and "video_import_in_flight.json" (one marker per import that is queued or running, so an
// import cut off by a quit or crash shows as interrupted at the next start). Each file has one writer that
// writes the latest value handed to it, one write at a time; callers never wait. Main loop only.

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/features/background_tasks/background_task_history_record.h"

namespace quorvane::background_tasks {

class BackgroundTaskHistoryStore {
 public:
  static constexpr const char* kHistoryFileName = "background_task_history.json";
  static constexpr const char* kMarkerFileName = "video_import_in_flight.json";

  // Replaces a file whole; by default the atomic writer.
  using Writer = std::function<QCoro::Task<void>(std::filesystem::path, std::string)>;

  explicit BackgroundTaskHistoryStore(std::filesystem::path directory, Writer writer = {});
  virtual ~BackgroundTaskHistoryStore() = default;

  const std::filesystem::path& historyFile() const { return historyFile_; }
  const std::filesystem::path& markerFile() const { return markerFile_; }

  // Never fails: a missing file gives the empty snapshot; a damaged one too, and its content is copied aside
  // ("<file>.damaged-<ms>") before the next save writes over it.
  virtual QCoro::Task<BackgroundTaskHistorySnapshot> load();
  // The latest snapshot wins; a failed write is recorded and the next save tries again.
  virtual void save(BackgroundTaskHistorySnapshot snapshot);
  // Writes the in-flight import markers; an empty list removes the file.
  virtual void writeImportMarkers(BackgroundTaskHistoryRecords markers);
  // Reads and removes the marker file. A file that cannot be read or decoded is renamed aside once.
  virtual QCoro::Task<BackgroundTaskHistoryRecords> takeImportMarkers();

  // Completes once every value handed over so far is on disk (or failed).
  QCoro::Task<void> whenIdle();

 private:
  QCoro::Task<void> drainHistory();
  QCoro::Task<void> drainMarkers();
  void settleIdle();

  std::filesystem::path historyFile_;
  std::filesystem::path markerFile_;
  Writer writer_;
  std::optional<BackgroundTaskHistorySnapshot> pendingHistory_;
  std::optional<BackgroundTaskHistoryRecords> pendingMarkers_;
  bool writingHistory_ = false;
  bool writingMarkers_ = false;
  bool historyDamaged_ = false;
  std::vector<std::function<void()>> idleWaiters_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::background_tasks
