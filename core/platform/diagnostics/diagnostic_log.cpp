/*
 * Holds the recent entries in memory and mirrors them in a file. A record that passes the
 * verbosity joins entries_, the oldest are trimmed, and its line then goes out in a batched append
 * or, after enough drops, in a rewrite of the whole file. Both kinds of write queue on writeChain_
 * and share a WriteState held by shared_ptr, so a queued write never needs the log object. Until
 * initializeNow sets file_, entries live in memory only. writeWaitingNow goes past the queue and
 * leaves marks in WriteState that tell the queued writes to do nothing.
 */
#include "core/platform/diagnostics/diagnostic_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/next_turn.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The export gives the event loop a turn after this many lines: 600 entries pause after 250 and
// 500, and the last 100 finish without a pause.
constexpr std::size_t kExportLinesPerSlice = 250;

// Not owned. The destructor resets it when it points at the log being destroyed, so instance()
// never returns a dead one.
DiagnosticLog* instanceOverride = nullptr;

// Reads errno, so call it straight after the failing call, before another call can overwrite it.
[[noreturn]] void throwErrno(const std::string& what, const fs::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Closes the file on every path out, so a failed write leaves no open handle.
struct FileCloser {
  // May be null, because fdopen can fail after the closer has been built from its result.
  std::FILE* file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

// The flush matters: fwrite may only have filled the buffer, and FileCloser ignores what fclose
// returns, so a late write error would otherwise go unnoticed.
void writeAll(std::FILE* file, const std::string& text, const fs::path& path) {
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) throwErrno("cannot write", path);
  if (std::fflush(file) != 0) throwErrno("cannot flush", path);
}

void appendText(const fs::path& file, const std::string& text) {
  createPrivateFolders(file.parent_path());
  // O_APPEND puts each write at the file's current end, the mode counts only when this call
  // creates the file, and O_CLOEXEC keeps the descriptor out of programs started later.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) throwErrno("cannot open", file);
  // On success the stream owns fd and fclose closes it; on failure fd is still ours, so the branch
  // below closes it.
  FileCloser out{::fdopen(fd, "ab")};
  if (out.file == nullptr) {
    // close() may change errno, so the reason fdopen failed is saved and put back for throwErrno.
    const int error = errno;
    ::close(fd);
    errno = error;
    throwErrno("cannot open", file);
  }
  writeAll(out.file, text, file);
}

// Rewrites the log file with exactly these entries (deletes it when there are
// none) through the atomic writer, so a failure leaves the old file whole.
void writeSnapshotFile(fs::path file, std::vector<DiagnosticLogEntry> entries) {
  // An empty log is stored as no file at all, which is how clear() deletes it. A file that is
  // already missing is no failure.
  if (entries.empty()) {
    std::error_code ignored;
    fs::remove(file, ignored);
    return;
  }
  createPrivateFolders(file.parent_path());
  std::string text;
  for (const auto& entry : entries) {
    text += entry.toJsonLine();
    text += '\n';
  }
  writeStringAtomically(file, text);
}

// May run on a worker thread, so it takes its arguments by value and uses nothing of the log. A
// file that can't be opened, as on a first run, gives no entries.
std::vector<DiagnosticLogEntry> readLogFile(fs::path file, DateTime now) {
  std::vector<DiagnosticLogEntry> entries;
  std::ifstream in(file, std::ios::binary);
  if (!in) return entries;
  std::string line;
  while (std::getline(in, line)) {
    if (auto entry = DiagnosticLogEntry::parseStorageLine(line, now)) entries.push_back(std::move(*entry));
  }
  return entries;
}

// Ends normally whatever the write throws, so the next write on the chain still runs. The failure
// shows only in the counter and, for standard exceptions, a warning.
QCoro::Task<void> absorbingFailure(std::shared_ptr<int> failures, QCoro::Task<void> write) {
  try {
    co_await std::move(write);
  } catch (const std::exception& e) {
    ++*failures;
    qWarning().noquote() << "Diagnostic log write failed:" << e.what();
  } catch (...) {
    ++*failures;
  }
}

// The key is taken by value because the coroutine can outlive its caller. remove() is called
// inside the try, so an exception thrown before its task exists is caught too.
QCoro::Task<void> removeQuietly(std::shared_ptr<DiagnosticLogPreferences> preferences, std::string key) {
  try {
    auto removal = preferences->remove(std::move(key));
    co_await std::move(removal);
  } catch (const std::exception& e) {
    qWarning().noquote() << "Diagnostic log preference not removed:" << e.what();
  }
}

// An already finished task, for paths that have nothing to write but must still return something
// to await.
QCoro::Task<void> done() { co_return; }

}  // namespace

DiagnosticLog::DiagnosticLog(Clock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), writeState_(std::make_shared<WriteState>()) {}

DiagnosticLog::~DiagnosticLog() {
  if (instanceOverride == this) instanceOverride = nullptr;
}

DiagnosticLog& DiagnosticLog::instance() {
  if (instanceOverride != nullptr) return *instanceOverride;
  // Lives until the process ends, so late records never meet a destroyed log.
  static DiagnosticLog* const defaultLog = new DiagnosticLog();
  return *defaultLog;
}

void DiagnosticLog::setInstance(DiagnosticLog* log) { instanceOverride = log; }

QCoro::Task<void> DiagnosticLog::initialize(std::filesystem::path folder,
                                            std::shared_ptr<DiagnosticLogPreferences> preferences) {
  return PerformanceMonitor::trace("diagnostic_log_initialize",
                                   [this, folder, preferences] { return initializeNow(folder, preferences); });
}

QCoro::Task<void> DiagnosticLog::initializeNow(std::filesystem::path folder,
                                               std::shared_ptr<DiagnosticLogPreferences> preferences) {
  // initializing_ covers the time the file is being read, when initialized_ is still false. A
  // second call returns at once and does not wait for the first.
  if (initialized_ || initializing_) co_return;
  initializing_ = true;
  preferences_ = std::move(preferences);
  const fs::path file = folder / kFileName;
  // Runs before the first co_await, so records logged while the file is read are already filtered
  // by the stored verbosity.
  loadVerbosityOverride();

  // Start-up goes on while the file is read, so the log may be gone by the time the read comes back.
  const QPointer<DiagnosticLog> alive(this);
  std::vector<DiagnosticLogEntry> loaded;
  try {
    auto reading = WorkerPool::shared().runOrInline(readLogFile, file, now());
    loaded = co_await std::move(reading);
  } catch (const std::exception& e) {
    qWarning().noquote() << "Diagnostic log not readable:" << e.what();
  }
  // After an await the log may be destroyed, so no member may be touched before this check.
  if (!alive) co_return;
  if (preferences_) {
    const DateTime loadedAt = now();
    for (const auto& line : preferences_->getStringList(kLegacyEntriesKey).value_or(std::vector<std::string>{})) {
      loaded.push_back(DiagnosticLogEntry::parseLegacy(line, loadedAt));
    }
  }
  // What this run logged before the file was open (the whole start-up) is
  // kept and merged in time order with what was loaded.
  loaded.insert(loaded.end(), std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()));
  // Stable, so entries with equal times keep the order they were joined in: file, legacy
  // preference, this run. trim() relies on the result being oldest first.
  std::stable_sort(loaded.begin(), loaded.end(), [](const DiagnosticLogEntry& a, const DiagnosticLogEntry& b) {
    return a.timestamp.isBefore(b.timestamp);
  });
  entries_.assign(std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));

  // No co_await stands between the merge and this line, so no record falls between them: earlier
  // ones are in the snapshot below, later ones are appended after it.
  file_ = file;
  trim();
  trimmedSinceSnapshot_ = 0;
  initialized_ = true;
  initializing_ = false;
  // Queued before opened() is emitted, so a whenWritesSettled call woken by that signal finds this
  // write on the chain and waits for it as well.
  auto snapshot = writeSnapshot();
  emit opened();
  co_await std::move(snapshot);
  if (!alive) co_return;
  if (preferences_) {
    auto removal = removeQuietly(preferences_, kLegacyEntriesKey);
    co_await std::move(removal);
  }
}

QCoro::Task<void> DiagnosticLog::whenWritesSettled() const {
  if (initializing_) {
    auto opening = qCoro(const_cast<DiagnosticLog*>(this), &DiagnosticLog::opened);
    co_await std::move(opening);
  }
  auto idle = writeChain_.whenIdle();
  co_await std::move(idle);
}

void DiagnosticLog::addRecord(std::string scope, DiagnosticLogLevel level, const LogMessage& message,
                              std::optional<LogFields> fields) {
  // Must come before the level check, or a lapsed override would still filter this record.
  expireOverrideIfDue();
  if (!passes(level, levelOf(override_.value_or(DiagnosticLogVerbosity::Debug)))) return;
  const DateTime time = now();
  recordEntry(DiagnosticLogEntry::make(time, level, std::move(scope), message.text(), std::move(fields)));
}

bool DiagnosticLog::isEnabled(DiagnosticLogLevel level) { return passes(level, levelOf(verbosity())); }

DiagnosticLogVerbosity DiagnosticLog::verbosity() {
  expireOverrideIfDue();
  return override_.value_or(DiagnosticLogVerbosity::Debug);
}

std::optional<DateTime> DiagnosticLog::verbosityExpiresAt() {
  expireOverrideIfDue();
  return overrideExpiry_;
}

QCoro::Task<void> DiagnosticLog::setVerbosity(DiagnosticLogVerbosity verbosity) {
  // The coroutine holds its own reference, so the preferences stay alive across the awaits below.
  auto preferences = preferences_;
  // Debug is the state without an override, so choosing it clears the value, its expiry and both
  // stored keys. override_ and overrideExpiry_ are set and cleared together everywhere.
  if (verbosity == DiagnosticLogVerbosity::Debug) {
    override_.reset();
    overrideExpiry_.reset();
    if (preferences) {
      auto first = preferences->remove(kVerbosityKey);
      auto second = preferences->remove(kVerbosityExpiresAtKey);
      co_await std::move(first);
      co_await std::move(second);
    }
  } else {
    const DateTime expiry = now().plusMicroseconds(kRetentionMicros);
    override_ = verbosity;
    overrideExpiry_ = expiry;
    if (preferences) {
      auto first = preferences->setString(kVerbosityKey, std::string(storageNameOf(verbosity)));
      auto second = preferences->setInt(kVerbosityExpiresAtKey, expiry.millisecondsSinceEpoch());
      co_await std::move(first);
      co_await std::move(second);
    }
  }
  emit changed();
  if (verbosityCallback_) verbosityCallback_(verbosity);
}

std::vector<DiagnosticLogEntry> DiagnosticLog::visibleEntriesSnapshot(std::optional<int> limit) {
  expireOverrideIfDue();
  // Drops entries that grew too old while nothing was being logged, since otherwise only new
  // records trigger a trim.
  trim();
  if (limit && *limit < 1) return {};
  const DiagnosticLogLevel threshold = levelOf(override_.value_or(DiagnosticLogVerbosity::Debug));
  std::vector<DiagnosticLogEntry> visible;
  for (const auto& entry : entries_) {
    if (passes(entry.level, threshold)) visible.push_back(entry);
  }
  // Cuts from the old end: with 10 visible entries and a limit of 3, the first 7 go.
  if (limit && visible.size() > static_cast<std::size_t>(*limit)) {
    visible.erase(visible.begin(), visible.end() - *limit);
  }
  return visible;
}

QCoro::Task<void> DiagnosticLog::clear() {
  entries_.clear();
  trimmedSinceSnapshot_ = 0;
  emit changed();
  auto removal = preferences_ ? removeQuietly(preferences_, kLegacyEntriesKey) : done();
  // entries_ is already empty, so this rewrite deletes the file. It is queued before the first
  // await, behind appends asked for earlier, so their lines go too, while anything logged later is
  // appended afterwards.
  auto snapshot = writeSnapshot();
  co_await std::move(removal);
  co_await std::move(snapshot);
}

QCoro::Task<std::string> DiagnosticLog::formatEntriesForExportIncrementally(std::function<bool()> isCancelled) {
  // Works on a copy, so entries added, trimmed or cleared during the pauses don't change the text
  // being built.
  const std::vector<DiagnosticLogEntry> entries = visibleEntriesSnapshot();
  if (isCancelled()) throw DiagnosticLogExportCancelled();
  co_await nextTurn();
  if (isCancelled()) throw DiagnosticLogExportCancelled();
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += '\n';
    text += entries[i].formatted();
    const bool last = i + 1 == entries.size();
    // Cancellation is checked on both sides of each pause, because the event loop runs there and
    // may bring the request. The last slice is checked but not followed by a pause.
    if ((i + 1) % kExportLinesPerSlice == 0 || last) {
      if (isCancelled()) throw DiagnosticLogExportCancelled();
      if (!last) {
        co_await nextTurn();
        if (isCancelled()) throw DiagnosticLogExportCancelled();
      }
    }
  }
  co_return text;
}

// No timer ends an override; it lapses at the first call that asks, and exactly at the expiry time
// it counts as lapsed. The members are reset before the callback, so a callback that reads
// verbosity() gets Debug and doesn't come back in here.
void DiagnosticLog::expireOverrideIfDue() {
  if (!override_ || !overrideExpiry_) return;
  if (now().isBefore(*overrideExpiry_)) return;
  override_.reset();
  overrideExpiry_.reset();
  removePreference(kVerbosityKey);
  removePreference(kVerbosityExpiresAtKey);
  if (verbosityCallback_) verbosityCallback_(DiagnosticLogVerbosity::Debug);
}

void DiagnosticLog::loadVerbosityOverride() {
  if (!preferences_) return;
  const auto text = preferences_->getString(kVerbosityKey);
  const auto expiresAtMs = preferences_->getInt(kVerbosityExpiresAtKey);
  // Both keys are needed: a stored verbosity without an expiry would never lapse, so it is
  // ignored.
  if (!text || !expiresAtMs) return;
  const auto verbosity = diagnosticLogVerbosityFromStorageValue(*text);
  if (verbosity == DiagnosticLogVerbosity::Debug) return;
  override_ = verbosity;
  overrideExpiry_ = DateTime::fromEpochMilliseconds(*expiresAtMs, true);
  // Drops an override whose time ran out while the program was not running, along with its stored
  // keys.
  expireOverrideIfDue();
}

void DiagnosticLog::removePreference(const char* key) {
  if (!preferences_) return;
  // A QCoro task starts at once and runs on when its handle is dropped, so nobody has to wait
  // here. removeQuietly deals with the failure itself.
  auto removal = removeQuietly(preferences_, key);
}

void DiagnosticLog::recordEntry(DiagnosticLogEntry entry) {
  entries_.push_back(std::move(entry));
  trimmedSinceSnapshot_ += trim();
  scheduleNotification();
  // At 2,499 counted drops the line is still appended; at 2,500 the file is rewritten instead, and
  // the copy already holds the new entry. Before the file is open neither branch writes, and
  // initializeNow resets the count.
  if (trimmedSinceSnapshot_ < kSnapshotAfterDrops) {
    appendToFile(entries_.back());
  } else {
    auto snapshot = writeSnapshot();
  }
}

int DiagnosticLog::trim() {
  const DateTime cutoff = now().plusMicroseconds(-kRetentionMicros);
  int removed = 0;
  // Stops at the first entry that is young enough, which is right only while entries_ is in time
  // order.
  while (!entries_.empty() && entries_.front().timestamp.isBefore(cutoff)) {
    entries_.pop_front();
    ++removed;
  }
  while (entries_.size() > kMaxEntries) {
    entries_.pop_front();
    ++removed;
  }
  return removed;
}

void DiagnosticLog::scheduleNotification() {
  if (notificationScheduled_) return;
  notificationScheduled_ = true;
  // Passing `this` as context cancels the call if the log is destroyed first. The flag is reset
  // before the signal, so an entry logged by a slot schedules a new notification.
  QTimer::singleShot(0, this, [this] {
    notificationScheduled_ = false;
    emit changed();
  });
}

void DiagnosticLog::appendToFile(const DiagnosticLogEntry& entry) {
  // Nothing is lost before the log is open: initializeNow writes the entries held in memory with
  // its first snapshot.
  if (!file_) return;
  std::string line = entry.toJsonLine() + "\n";
  // Lines logged in one turn go out in one append; the batch stays open until
  // its append runs or a snapshot is asked for.
  if (writeState_->openBatch) {
    *writeState_->openBatch += line;
    return;
  }
  auto batch = std::make_shared<std::string>(std::move(line));
  writeState_->openBatch = batch;
  writeState_->waitingBatches.push_back(batch);
  auto state = writeState_;
  // Points at the counter but shares ownership of the whole WriteState, so the count stays valid
  // while a write is running.
  auto failures = std::shared_ptr<int>(state, &state->failures);
  auto append = writeChain_.run([state, failures, batch, file = *file_]() -> QCoro::Task<void> {
    // Closes the batch as its write starts, so later lines open a new one. The check leaves alone
    // a newer batch opened after a snapshot.
    if (state->openBatch == batch) state->openBatch.reset();
    auto& waiting = state->waitingBatches;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), batch), waiting.end());
    // Already written by writeWaitingNow.
    if (batch->empty()) return done();
    // File and text are passed as parameters, which a coroutine copies into its frame; captures
    // would vanish with this temporary lambda.
    return absorbingFailure(failures, [](fs::path target, std::shared_ptr<std::string> text) -> QCoro::Task<void> {
      appendText(target, *text);
      co_return;
    }(file, batch));
  });
}

void DiagnosticLog::writeWaitingNow() {
  WriteState& state = *writeState_;
  if (!file_ || (state.waitingBatches.empty() && state.snapshotsWaiting == 0)) return;
  std::error_code ignored;
  // appendText and writeSnapshotFile would create the folder again, so a folder that was removed
  // is caught here first.
  if (!fs::is_directory(file_->parent_path(), ignored)) return;
  try {
    if (state.snapshotsWaiting > 0) {
      // A rewrite still to run: the file as it should be now, in its place.
      writeSnapshotFile(*file_, std::vector<DiagnosticLogEntry>(entries_.begin(), entries_.end()));
    } else {
      std::string text;
      for (const auto& batch : state.waitingBatches) text += *batch;
      appendText(*file_, text);
    }
  } catch (const std::exception& e) {
    ++state.failures;
    qWarning().noquote() << "Diagnostic log write failed:" << e.what();
  }
  // The queued appends share these strings, so emptying them makes each one return without writing
  // its lines a second time.
  for (const auto& batch : state.waitingBatches) batch->clear();
  state.waitingBatches.clear();
  state.openBatch.reset();
  // Outdates the queued rewrites: one asked for at count 0 finds 1 when it runs and skips.
  // snapshotsWaiting is left alone because each rewrite lowers it itself.
  ++state.writtenNow;
}

QCoro::Task<void> DiagnosticLog::writeSnapshot() {
  if (!file_) return done();
  trimmedSinceSnapshot_ = 0;
  // Lines logged from now on are not in the copy below, so they need an append queued after the
  // rewrite. Added to the open batch, which runs before it, they would be overwritten.
  writeState_->openBatch.reset();
  // Copied on the main loop, so the worker that writes the file never reads entries_ while it
  // changes.
  std::vector<DiagnosticLogEntry> copy(entries_.begin(), entries_.end());
  auto state = writeState_;
  auto failures = std::shared_ptr<int>(state, &state->failures);
  ++state->snapshotsWaiting;
  return writeChain_.run([state, failures, writtenNow = state->writtenNow, file = *file_,
                          copy = std::move(copy)]() mutable -> QCoro::Task<void> {
    --state->snapshotsWaiting;
    // writeWaitingNow wrote the file with every entry since this copy was taken.
    if (state->writtenNow != writtenNow) return done();
    return absorbingFailure(failures,
                            PerformanceMonitor::trace("diagnostic_log_snapshot_write",
                                                      [file, entries = std::move(copy)]() mutable -> QCoro::Task<void> {
                                                        return WorkerPool::shared().runOrInline(writeSnapshotFile, file,
                                                                                                std::move(entries));
                                                      }));
  });
}

}  // namespace quorvane
