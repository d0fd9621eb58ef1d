/*
 * Keeps two JSON files current through a one-slot queue each: a new value goes into a pending
 * slot, and a drain coroutine empties that slot until it finds nothing there. Values that arrive
 * during a write overwrite the slot, so if A is being written when B and C arrive, A and C reach
 * the writer and B is skipped. Each file's writing flag keeps a second drain from starting, and
 * whenIdle waits until both flags are down. A failed load raises a damage flag that the next
 * history drain consumes.
 */
#include "desktop/features/background_tasks/background_task_history_store.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/time/clock.h"

namespace quorvane::background_tasks {

namespace fs = std::filesystem;

namespace {

constexpr const char* kScope = "background_tasks";

const AppLogger& storeLog() { return AppLog::of(kScope); }

void recordFailure(std::exception_ptr error, const char* reason) {
  auto reporting = AppObservability::recordNonFatal(std::move(error), StackTrace{}, reason, kScope);
}

// Throws std::system_error when the file cannot be opened or read. An empty file gives an empty
// string, which Json::parse then rejects, so it takes the same path as broken JSON.
std::string readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot open " + file.filename().string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::system_error(errno, std::generic_category(), "cannot read " + file.filename().string());
  return text.str();
}

// Rethrows the error to learn its type. filesystem_error derives from system_error, so it has to
// be caught first or it would be logged under the base name.
std::string errorTypeName(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const fs::filesystem_error&) {
    return "filesystem_error";
  } catch (const std::system_error&) {
    return "system_error";
  } catch (const std::exception&) {
    return "exception";
  } catch (...) {
    return "unknown";
  }
}

fs::path asideName(const fs::path& file) {
  return fs::path(file.string() + ".damaged-" + std::to_string(Clock::current().nowMs()));
}

}  // namespace

// The default writer takes path and text by value, so both live in the coroutine's frame while the
// write is suspended.
BackgroundTaskHistoryStore::BackgroundTaskHistoryStore(fs::path directory, Writer writer)
    : historyFile_(directory / kHistoryFileName),
      markerFile_(directory / kMarkerFileName),
      writer_(writer ? std::move(writer) : Writer([](fs::path file, std::string text) -> QCoro::Task<void> {
        auto writing = atomicWriteString(std::move(file), std::move(text));
        co_await std::move(writing);
      })) {}

QCoro::Task<BackgroundTaskHistorySnapshot> BackgroundTaskHistoryStore::load() {
  std::error_code missing;
  if (!fs::exists(historyFile_, missing)) co_return BackgroundTaskHistorySnapshot{};
  try {
    const Json json = Json::parse(readWhole(historyFile_));
    if (!json.is_object()) {
      storeLog().warning("History file was not an object; starting empty.");
      historyDamaged_ = true;
      co_return BackgroundTaskHistorySnapshot{};
    }
    BackgroundTaskHistorySnapshot snapshot;
    if (const Json* records = jsonMember(json, "records"); records != nullptr && records->is_array()) {
      for (const auto& element : *records) {
        // An element that does not decode to a record is skipped without marking the file as
        // damaged.
        if (auto record = BackgroundTaskHistoryRecord::fromJson(element)) snapshot.records.push_back(std::move(*record));
      }
    }
    snapshot.lastSeenAtMs = jsonInteger(jsonMemberOrNull(json, "lastSeenAtMs"));
    co_return snapshot;
  } catch (...) {
    // A throw while decoding a single element also lands here and drops the records gathered
    // before it.
    historyDamaged_ = true;
    recordFailure(std::current_exception(), "background_task_history_read_failed");
  }
  co_return BackgroundTaskHistorySnapshot{};
}

void BackgroundTaskHistoryStore::save(BackgroundTaskHistorySnapshot snapshot) {
  pendingHistory_ = std::move(snapshot);
  // A running drain checks the slot again after its current write, so it picks up this snapshot
  // without a second one being started.
  if (writingHistory_) return;
  drainHistory();
}

QCoro::Task<void> BackgroundTaskHistoryStore::drainHistory() {
  writingHistory_ = true;
  // The store can be destroyed while a write is suspended. This weak pointer sits in the
  // coroutine's frame, so it can still be asked after the members are gone.
  const std::weak_ptr<bool> alive = alive_;
  while (pendingHistory_) {
    const BackgroundTaskHistorySnapshot snapshot = std::move(*pendingHistory_);
    // The slot is emptied before the wait, so a value found in it afterwards is a newer one.
    pendingHistory_.reset();
    if (historyDamaged_) {
      // The damaged file is kept for a person to look at before the first save replaces it.
      historyDamaged_ = false;
      // A copy made as the data folder's other files are (copy_file would give it the file's old mode), and
      // one kept from before is not replaced.
      bool failed = fs::exists(asideName(historyFile_));
      try {
        if (!failed) copyFileAtomically(historyFile_, asideName(historyFile_));
      } catch (const std::system_error&) {
        failed = true;
      }
      if (failed) storeLog().warning("Could not keep the damaged history file.", {{"type", "filesystem_error"}});
    }
    // A failed write comes back as a result instead of a throw. A throw would leave
    // writingHistory_ set, and later saves would fill the slot with no drain to empty it.
    auto writing = settle(writer_(historyFile_, encodeBackgroundTaskHistory(snapshot)));
    auto written = co_await std::move(writing);
    if (alive.expired()) co_return;
    if (written.failed()) recordFailure(written.error, "background_task_history_write_failed");
  }
  writingHistory_ = false;
  settleIdle();
}

void BackgroundTaskHistoryStore::writeImportMarkers(BackgroundTaskHistoryRecords markers) {
  pendingMarkers_ = std::move(markers);
  if (writingMarkers_) return;
  drainMarkers();
}

QCoro::Task<void> BackgroundTaskHistoryStore::drainMarkers() {
  writingMarkers_ = true;
  const std::weak_ptr<bool> alive = alive_;
  while (pendingMarkers_) {
    const BackgroundTaskHistoryRecords markers = std::move(*pendingMarkers_);
    pendingMarkers_.reset();
    // Removing a file that does not exist is no error for fs::remove, so an empty list is harmless
    // when no markers were written.
    if (markers.empty()) {
      std::error_code failed;
      fs::remove(markerFile_, failed);
      if (failed) storeLog().warning("Could not update the running import note.", {{"type", "filesystem_error"}});
      continue;
    }
    Json list = Json::array();
    for (const auto& marker : markers) list.push_back(marker.toJson());
    // Invalid UTF-8, possible in file names, is replaced here; the default handler would throw and
    // leave writingMarkers_ set.
    auto writing = settle(writer_(markerFile_, list.dump(-1, ' ', false, Json::error_handler_t::replace)));
    auto written = co_await std::move(writing);
    if (alive.expired()) co_return;
    if (written.failed()) {
      storeLog().warning("Could not update the running import note.", {{"type", errorTypeName(written.error)}});
    }
  }
  writingMarkers_ = false;
  settleIdle();
}

QCoro::Task<BackgroundTaskHistoryRecords> BackgroundTaskHistoryStore::takeImportMarkers() {
  std::error_code missing;
  if (!fs::exists(markerFile_, missing)) co_return BackgroundTaskHistoryRecords{};
  Json json;
  try {
    json = Json::parse(readWhole(markerFile_));
  } catch (...) {
    recordFailure(std::current_exception(), "background_task_import_marker_read_failed");
    // Set aside so the same file does not fail at every start.
    std::error_code failed;
    fs::rename(markerFile_, asideName(markerFile_), failed);
    co_return BackgroundTaskHistoryRecords{};
  }
  std::error_code removed;
  // Removed before the elements are decoded, so markers that fail to decode are not met again at
  // the next start.
  fs::remove(markerFile_, removed);
  BackgroundTaskHistoryRecords markers;
  try {
    // A single object at the top level is read as a list of one marker.
    const Json list = json.is_array() ? json : Json::array({json});
    for (const auto& element : list) {
      if (auto marker = BackgroundTaskHistoryRecord::fromJson(element)) markers.push_back(std::move(*marker));
    }
  } catch (...) {
    recordFailure(std::current_exception(), "background_task_import_marker_read_failed");
    co_return BackgroundTaskHistoryRecords{};
  }
  co_return markers;
}

QCoro::Task<void> BackgroundTaskHistoryStore::whenIdle() {
  if (!writingHistory_ && !writingMarkers_) co_return;
  Completer<void> idle;
  idleWaiters_.push_back([idle]() mutable { idle.complete(); });
  co_await idle.future().wait();
}

void BackgroundTaskHistoryStore::settleIdle() {
  if (writingHistory_ || writingMarkers_) return;
  // The list is moved out first because a waiter may resume code that calls whenIdle again, which
  // would grow the vector during the loop.
  auto waiters = std::move(idleWaiters_);
  idleWaiters_.clear();
  for (auto& waiter : waiters) waiter();
}

}  // namespace quorvane::background_tasks
