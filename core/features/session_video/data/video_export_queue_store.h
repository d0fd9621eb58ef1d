#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/json/json_value.h"

namespace quorvane::session_video {

// A persisted export queue file that does not have the expected shape.
class VideoExportQueueFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The session ids of the queue's records ("descriptor" / "sessionId"); a record without one gives "", which
// names no session.
std::vector<std::string> queuedExportSessionIds(const std::vector<Json>& records);

// The captured session audio ("descriptor" / "audioSnapshots") of every record whose phase has not ended.
std::vector<Json> queuedExportAudioSnapshots(const std::vector<Json>& records);

// The application's export queue across restarts: "video_export_queue.json" in the folder the provider
// gives, a bare JSON array of the queue's records (objects whose keys the export queue owns; this store
// reads none of them). An empty queue is no file. Saves must not overlap: the queue chains each one behind
// the one before.
class FileVideoExportQueueStore {
 public:
  static constexpr std::string_view kFileName = "video_export_queue.json";
  using DirectoryProvider = std::function<QCoro::Task<std::filesystem::path>()>;

  explicit FileVideoExportQueueStore(DirectoryProvider directory) : directory_(std::move(directory)) {}

  // Replaces the file (through "<file>.tmp" and a rename), or removes it for an empty list. Never fails:
  // a failure is logged on scope "video_export_queue" and leaves the previous file as it was.
  QCoro::Task<void> save(std::vector<Json> records);
  // The same for records already in their compact JSON text (each one object), as the queue keeps them:
  // the file is the same as save() writes for the records they are.
  QCoro::Task<void> saveTexts(std::vector<std::string> recordTexts);
  // The records in file order; a damaged file starts the queue empty (with a warning).
  QCoro::Task<std::vector<Json>> load();
  // Renames the file to "video_export_queue.json.unreadable-<epoch ms>" (with a warning), so that the next save
  // does not overwrite a queue someone may still want. Nothing when there is no file; never fails.
  QCoro::Task<void> setAside();
  // The same, but a damaged file fails with VideoExportQueueFormatError (or the read error), after the
  // same warning: for callers that must not take a damaged queue for an empty one.
  QCoro::Task<std::vector<Json>> loadStrict();

 private:
  QCoro::Task<std::vector<Json>> loadWith(bool strict);
  QCoro::Task<void> writeQueue(std::string text);
  QCoro::Task<void> saveText(std::string text);
  QCoro::Task<std::vector<Json>> readQueue(bool strict);

  DirectoryProvider directory_;
};

// The records of the text of a queue file. Strict: a damaged text throws VideoExportQueueFormatError
// naming what is wrong. Lenient: an empty or non-list text gives no records, and elements that are not
// objects are skipped.
std::vector<Json> readVideoExportQueueText(std::string_view text, bool strict);

}  // namespace quorvane::session_video
