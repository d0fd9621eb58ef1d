/*
 * Persists the export queue as one JSON array and reads it back, leniently or strictly. Both save
 * forms build the complete text and pass through saveText, which logs a failure and swallows it;
 * both load forms pass through loadWith, which logs a failure and then either starts empty or
 * rethrows. An empty text stands for an empty queue all the way down to writeQueue, which removes
 * the file. Two free functions pick session ids and audio snapshots out of loaded records without
 * touching the file.
 */
#include "core/features/session_video/data/video_export_queue_store.h"

#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/text/ascii_trim.h"
#include "core/platform/time/clock.h"

namespace quorvane::session_video {

namespace {

const AppLogger& queueLog() { return AppLog::of("video_export_queue"); }

// The queue holds a handful of records; the cap only keeps a planted file from being read whole.
constexpr std::uintmax_t kMaxQueueFileBytes = 64ull * 1024 * 1024;
// Records nest a request descriptor; deeper text is not one of ours.
constexpr int kMaxQueueDepth = 64;

std::filesystem::path queueFile(const std::filesystem::path& directory) {
  return directory / std::string(FileVideoExportQueueStore::kFileName);
}

}  // namespace

QCoro::Task<void> FileVideoExportQueueStore::setAside() {
  auto moving = settleAction([this]() -> QCoro::Task<std::optional<std::string>> {
    const std::filesystem::path file = queueFile(co_await directory_());
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present and is moved aside.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file))) co_return std::nullopt;
    std::filesystem::path aside = file;
    aside += ".unreadable-" + std::to_string(Clock::current().nowMs());
    std::filesystem::rename(file, aside);
    co_return aside.filename().string();
  });
  const auto moved = co_await std::move(moving);
  if (moved.failed()) {
    queueLog().warning("Could not set the unreadable export queue file aside",
                       {{"error", db::errorTypeName(moved.error) + ": " + db::errorMessage(moved.error)}});
  } else if (*moved.value) {
    queueLog().warning("Set an unreadable export queue file aside", {{"file", **moved.value}});
  }
}

std::vector<Json> readVideoExportQueueText(std::string_view text, bool strict) {
  if (trimAsciiWhitespace(text).empty()) {
    if (strict) throw VideoExportQueueFormatError("Persisted export queue file must not be empty.");
    return {};
  }
  const std::optional<Json> root = parseJsonText(text, kMaxQueueDepth);
  // Invalid JSON throws in lenient mode too; it is loadWith that turns this into an empty queue.
  // Leniency here covers only blank text, a root that is not a list, and elements that are not
  // objects: [{"a":1}, 5] yields one record, while strict mode throws naming entry 1.
  if (!root) throw VideoExportQueueFormatError("Persisted export queue file is not valid JSON.");
  if (!root->is_array()) {
    if (strict) throw VideoExportQueueFormatError("Persisted export queue root must be a JSON list.");
    return {};
  }
  // JSON object keys are always strings once parsed, so the "non-string key" case of the format cannot
  // arise from text; elements are checked for being objects only.
  std::vector<Json> records;
  records.reserve(root->size());
  for (std::size_t i = 0; i < root->size(); ++i) {
    const Json& element = (*root)[i];
    if (!element.is_object()) {
      if (strict) {
        throw VideoExportQueueFormatError("Persisted export queue entry " + std::to_string(i) +
                                          " must be a JSON object.");
      }
      continue;
    }
    records.push_back(element);
  }
  return records;
}

// The whole file's text, or "" for an empty queue (no file).
QCoro::Task<void> FileVideoExportQueueStore::writeQueue(std::string text) {
  const std::filesystem::path file = queueFile(co_await directory_());
  if (text.empty()) {
    // Removing a file that does not exist is not an error, so saving an empty queue repeatedly is
    // harmless. Other failures throw and are logged by saveText.
    std::filesystem::remove(file);
    co_return;
  }
  co_await atomicWriteString(file, std::move(text));
}

QCoro::Task<std::vector<Json>> FileVideoExportQueueStore::readQueue(bool strict) {
  const std::filesystem::path file = queueFile(co_await directory_());
  const RegularFileRead read = readRegularFile(file, kMaxQueueFileBytes);
  switch (read.status) {
    case RegularFileStatus::missing:
      // Absence is the normal form of an empty queue, so even a strict read accepts it, whereas a
      // file that exists but is blank is rejected in strict mode.
      co_return std::vector<Json>{};
    case RegularFileStatus::read:
      co_return readVideoExportQueueText(read.bytes, strict);
    case RegularFileStatus::tooLarge:
      throw VideoExportQueueFormatError("Persisted export queue file is too large.");
    case RegularFileStatus::notRegular:
    case RegularFileStatus::unreadable:
      break;
  }
  throw std::system_error(std::make_error_code(std::errc::io_error), "Persisted export queue file is unreadable.");
}

QCoro::Task<void> FileVideoExportQueueStore::save(std::vector<Json> records) {
  return saveText(records.empty() ? std::string() : jsonCompactText(Json(std::move(records))));
}

QCoro::Task<void> FileVideoExportQueueStore::saveTexts(std::vector<std::string> recordTexts) {
  std::string text;
  if (!recordTexts.empty()) {
    // Exact size for n records: n - 1 commas plus two brackets make n + 1 extra bytes, so three
    // records need 4. The record texts are joined without being parsed or checked.
    std::size_t size = recordTexts.size() + 1;
    for (const std::string& record : recordTexts) size += record.size();
    text.reserve(size);
    text += '[';
    for (std::size_t i = 0; i < recordTexts.size(); ++i) {
      if (i > 0) text += ',';
      text += recordTexts[i];
    }
    text += ']';
  }
  return saveText(std::move(text));
}

QCoro::Task<void> FileVideoExportQueueStore::saveText(std::string text) {
  // The lambda refers to this coroutine's own `text`, which stays alive because the action is
  // awaited here before the coroutine ends.
  auto saving = settleAction([this, &text] { return writeQueue(std::move(text)); });
  const auto saved = co_await std::move(saving);
  if (saved.failed()) {
    queueLog().warning("Failed to persist export queue",
                       {{"error", db::errorTypeName(saved.error) + ": " + db::errorMessage(saved.error)}});
  }
}

QCoro::Task<std::vector<Json>> FileVideoExportQueueStore::load() { return loadWith(false); }

std::vector<std::string> queuedExportSessionIds(const std::vector<Json>& records) {
  std::vector<std::string> ids;
  ids.reserve(records.size());
  for (const Json& record : records) {
    const auto descriptor = record.find("descriptor");
    std::string id;
    if (descriptor != record.end() && descriptor->is_object()) {
      const auto sessionId = descriptor->find("sessionId");
      if (sessionId != descriptor->end() && sessionId->is_string()) id = sessionId->get<std::string>();
    }
    // An id is added even when it is empty, so the result has the same length and order as the
    // records and can be matched to them by index.
    ids.push_back(std::move(id));
  }
  return ids;
}

std::vector<Json> queuedExportAudioSnapshots(const std::vector<Json>& records) {
  std::vector<Json> snapshots;
  for (const Json& record : records) {
    const Json& phase = jsonMemberOrNull(record, "phase");
    // Only these three phases count as ended; a record with any other phase value is kept. One
    // record can add several snapshots, and their session keys are dropped.
    if (phase == Json("completed") || phase == Json("failed") || phase == Json("cancelled")) continue;
    const Json& audio = jsonMemberOrNull(jsonMemberOrNull(record, "descriptor"), "audioSnapshots");
    if (!audio.is_object()) continue;
    for (const auto& [sessionKey, snapshot] : audio.items()) snapshots.push_back(snapshot);
  }
  return snapshots;
}

QCoro::Task<std::vector<Json>> FileVideoExportQueueStore::loadStrict() { return loadWith(true); }

QCoro::Task<std::vector<Json>> FileVideoExportQueueStore::loadWith(bool strict) {
  auto loading = settleAction([this, strict] { return readQueue(strict); });
  auto loaded = co_await std::move(loading);
  if (!loaded.failed()) co_return std::move(loaded).get();
  queueLog().warning("Failed to load persisted export queue.",
                     {{"error_type", db::errorTypeName(loaded.error)},
                      {"recovery", strict ? "fail_closed" : "start_empty"}});
  // Rethrowing the original exception lets strict callers tell a malformed file from a failed
  // read.
  if (strict) std::rethrow_exception(loaded.error);
  co_return std::vector<Json>{};
}

}  // namespace quorvane::session_video
