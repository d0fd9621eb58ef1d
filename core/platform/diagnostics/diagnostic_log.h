#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/async/serial_queue.h"
#include "core/platform/diagnostics/diagnostic_log_entry.h"
#include "core/platform/logging/diagnostic_log_level.h"
#include "core/platform/diagnostics/diagnostic_log_preferences.h"
#include "core/platform/logging/log_message.h"

namespace quorvane {

// Thrown by the export text when the user cancelled it.
class DiagnosticLogExportCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "DiagnosticLogExportCancelled"; }
};

// The application's record of the last day: entries in memory, newest last,
// mirrored in diagnostics/diagnostic_log.ndjson (one JSON object a line).
// Keeps at most 24 h and 50,000 entries. New entries are appended to the file;
// once 2,500 entries have been dropped from memory the file is rewritten whole
// through a temporary file and a rename. All writes run one after another on
// one chain, and a failed write never stops the next. A raised verbosity lapses
// after 24 h, across restarts too. Main loop only.
class DiagnosticLog : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<DateTime()>;
  using VerbosityCallback = std::function<void(DiagnosticLogVerbosity)>;

  static constexpr std::int64_t kRetentionMicros = 86'400'000'000;
  static constexpr std::size_t kMaxEntries = 50'000;
  static constexpr int kSnapshotAfterDrops = 2'500;
  static constexpr const char* kFileName = "diagnostic_log.ndjson";
  static constexpr const char* kVerbosityKey = "diagnostic_log.verbosity";
  static constexpr const char* kVerbosityExpiresAtKey = "diagnostic_log.verbosityExpiresAt";
  static constexpr const char* kLegacyEntriesKey = "diagnostic_log_entries";

  explicit DiagnosticLog(Clock clock = &DateTime::nowUtc, QObject* parent = nullptr);
  ~DiagnosticLog() override;

  // The process's log: the one set with setInstance, else a default one.
  static DiagnosticLog& instance();
  // Makes `log` the process's log (null restores the default); the caller
  // keeps ownership. For the composition root and tests.
  static void setInstance(DiagnosticLog* log);

  // Opens the log in `folder` (diagnostics/ under the application-support
  // directory): loads the file and the legacy preference, keeps what this run
  // logged before, and rewrites the file with what is retained. Runs once.
  QCoro::Task<void> initialize(std::filesystem::path folder, std::shared_ptr<DiagnosticLogPreferences> preferences);
  bool isInitialized() const { return initialized_; }

  // Records an entry unless the level does not pass the verbosity; the
  // message is only built when it does.
  void addRecord(std::string scope, DiagnosticLogLevel level, const LogMessage& message,
                 std::optional<LogFields> fields);

  bool isEnabled(DiagnosticLogLevel level);
  DiagnosticLogVerbosity verbosity();
  std::optional<DateTime> verbosityExpiresAt();
  QCoro::Task<void> setVerbosity(DiagnosticLogVerbosity verbosity);
  // Called with the new verbosity when it changes or lapses; installAppLogging sets it.
  void setVerbosityChangeCallback(VerbosityCallback callback) { verbosityCallback_ = std::move(callback); }

  // The entries the current verbosity shows, oldest first; with a limit the
  // newest `limit` of them (none for a limit below 1).
  std::vector<DiagnosticLogEntry> visibleEntriesSnapshot(std::optional<int> limit = std::nullopt);
  // Forgets every entry and deletes the file.
  QCoro::Task<void> clear();
  // The visible entries as text, one `formatted` line each, built in slices
  // that let the event loop run; fails with DiagnosticLogExportCancelled.
  QCoro::Task<std::string> formatEntriesForExportIncrementally(std::function<bool()> isCancelled);

  // Completes once the log is open (when it is opening) and every write asked for so far has run.
  QCoro::Task<void> whenWritesSettled() const;
  // Writes now, on this thread, what the file still waits for (the lines of appends and the rewrite that would run
  // on a later turn of the event loop), and drops those writes: for the lines logged as the program ends, after
  // its loop, which no later turn would write. Nothing when the log is not open, or its folder is gone.
  void writeWaitingNow();
  std::optional<std::filesystem::path> logFile() const { return file_; }
  std::size_t entryCount() const { return entries_.size(); }
  int trimmedSinceSnapshot() const { return trimmedSinceSnapshot_; }
  // Writes that failed since start (the chain absorbs them).
  int writeFailureCount() const { return writeState_->failures; }

 signals:
  // Entries were added (at most once a turn of the event loop), the verbosity
  // was set, or the log was cleared.
  void changed();
  // The file was read and what this run logged before was merged in.
  void opened();

 private:
  struct WriteState {
    std::shared_ptr<std::string> openBatch;  // lines waiting for an append that has not run yet
    std::deque<std::shared_ptr<std::string>> waitingBatches;  // every append asked for that has not run, oldest first
    int snapshotsWaiting = 0;  // rewrites asked for that have not run
    int writtenNow = 0;  // times writeWaitingNow wrote: a rewrite asked for before it is out of date
    int failures = 0;
  };

  DateTime now() const { return clock_().toUtc(); }
  void expireOverrideIfDue();
  void loadVerbosityOverride();
  void recordEntry(DiagnosticLogEntry entry);
  int trim();
  void scheduleNotification();
  void appendToFile(const DiagnosticLogEntry& entry);
  QCoro::Task<void> writeSnapshot();
  void removePreference(const char* key);
  QCoro::Task<void> initializeNow(std::filesystem::path folder, std::shared_ptr<DiagnosticLogPreferences> preferences);

  Clock clock_;
  std::deque<DiagnosticLogEntry> entries_;
  std::shared_ptr<DiagnosticLogPreferences> preferences_;
  std::optional<std::filesystem::path> file_;
  std::optional<DiagnosticLogVerbosity> override_;
  std::optional<DateTime> overrideExpiry_;
  SerialQueue writeChain_;
  std::shared_ptr<WriteState> writeState_;
  bool initialized_ = false;
  bool initializing_ = false;
  bool notificationScheduled_ = false;
  int trimmedSinceSnapshot_ = 0;
  VerbosityCallback verbosityCallback_;
};

}  // namespace quorvane
