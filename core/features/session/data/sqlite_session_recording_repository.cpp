#include "core/features/session/data/sqlite_session_recording_repository.h"

#include <algorithm>
#include <map>

#include "core/features/session/data/db/session_row_mapper.h"
#include "core/features/session/domain/session_notes.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/session_folder.h"

namespace quorvane::session {
namespace {

// The save itself, run whole on the database worker inside one transaction.
void writeSessionRowSet(SessionDatabaseConnection& c, const SessionRowSet& rows, const std::string& key) {
  const auto existing = c.select<std::int64_t>("SELECT 1 FROM sessions WHERE local_key = ?", {key},
                                               [](const db::Statement&) { return std::int64_t{1}; });
  if (existing.empty()) {
    c.insert(rows.session);
  } else {
    // An existing row keeps the notes the user wrote through writeSessionNotes.
    SessionsCompanion update = rows.session;
    update.unset(&SessionRow::notes);
    update.unset(&SessionRow::notesPendingPublish);
    update.unset(&SessionRow::localKey);
    c.update(update, "local_key = ?", {key});
  }
  c.deleteWhere<SessionLapRow>("local_key = ?", {key});
  c.deleteWhere<TelemetryStreamRow>("local_key = ?", {key});
  for (const auto& lap : rows.laps) c.insert(lap);
  for (const auto& stream : rows.streams) c.insert(stream);
}

}  // namespace

SqliteSessionRecordingRepository::SqliteSessionRecordingRepository(std::shared_ptr<SessionDatabase> database,
                                                                   std::shared_ptr<FileSessionRecordingRepository> files)
    : database_(std::move(database)), files_(std::move(files)) {}

QCoro::Task<std::vector<SessionRecordingSummary>> SqliteSessionRecordingRepository::loadSessions() {
  auto sessionsTask = database_->selectRows<SessionRow>();
  const std::vector<SessionRow> rows = co_await std::move(sessionsTask);
  std::vector<SessionRecordingSummary> summaries;
  if (rows.empty()) co_return summaries;
  auto lapsTask = database_->selectRows<SessionLapRow>("ORDER BY ordinal ASC");
  const std::vector<SessionLapRow> laps = co_await std::move(lapsTask);
  auto streamsTask = database_->selectRows<TelemetryStreamRow>("ORDER BY local_key ASC, ordinal ASC, stream_id ASC");
  const std::vector<TelemetryStreamRow> streams = co_await std::move(streamsTask);

  std::map<std::string, std::vector<SessionLapRow>> lapsByKey;
  for (const auto& lap : laps) lapsByKey[lap.localKey].push_back(lap);
  std::map<std::string, std::vector<TelemetryStreamRow>> streamsByKey;
  for (const auto& stream : streams) streamsByKey[stream.localKey].push_back(stream);
  static const std::vector<SessionLapRow> noLaps;
  static const std::vector<TelemetryStreamRow> noStreams;

  summaries.reserve(rows.size());
  for (const auto& row : rows) {
    const auto l = lapsByKey.find(row.localKey);
    const auto s = streamsByKey.find(row.localKey);
    try {
      summaries.push_back(SessionRowMapper::toSummary(row, l == lapsByKey.end() ? noLaps : l->second,
                                                      s == streamsByKey.end() ? noStreams : s->second));
    } catch (const SessionRowOutOfRange& error) {
      AppLog::of("session_db").warning("Skipped a session row with a stored time outside the date range.",
                                       {{"localKey", row.localKey}, {"column", error.column()}});
    }
  }
  // Sessions recorded in other time zones order by when they happened, not by their clock readings.
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  order.reserve(summaries.size());
  for (std::size_t i = 0; i < summaries.size(); ++i)
    order.emplace_back(summaries[i].startedAtUtc().microsecondsSinceEpoch(), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SessionRecordingSummary> sorted;
  sorted.reserve(summaries.size());
  for (const auto& entry : order) sorted.push_back(std::move(summaries[entry.second]));
  co_return sorted;
}

QCoro::Task<std::optional<SessionRecordingSummary>> SqliteSessionRecordingRepository::loadSessionByStorageKey(
    std::string storageKey) {
  auto rowTask = database_->selectRows<SessionRow>("WHERE local_key = ? LIMIT 1", {storageKey});
  const std::vector<SessionRow> rows = co_await std::move(rowTask);
  if (rows.empty()) co_return std::nullopt;
  auto lapsTask = database_->selectRows<SessionLapRow>("WHERE local_key = ? ORDER BY ordinal ASC", {storageKey});
  const std::vector<SessionLapRow> laps = co_await std::move(lapsTask);
  auto streamsTask = database_->selectRows<TelemetryStreamRow>(
      "WHERE local_key = ? ORDER BY ordinal ASC, stream_id ASC", {storageKey});
  const std::vector<TelemetryStreamRow> streams = co_await std::move(streamsTask);
  co_return SessionRowMapper::toSummary(rows.front(), laps, streams);
}

QCoro::Task<void> SqliteSessionRecordingRepository::saveSession(SessionRecordingSummary summary) {
  auto task = saveWithPendingDownload(std::move(summary), std::nullopt);
  co_await std::move(task);
}

QCoro::Task<void> SqliteSessionRecordingRepository::saveSessionAuthoringTelemetryPresence(
    SessionRecordingSummary summary) {
  const bool pending = summary.cloudTelemetryPendingDownload;
  auto task = saveWithPendingDownload(std::move(summary), pending);
  co_await std::move(task);
}

QCoro::Task<void> SqliteSessionRecordingRepository::saveWithPendingDownload(SessionRecordingSummary summary,
                                                                            std::optional<bool> pendingDownload) {
  const std::string key = summary.storageKey();
  auto rows = std::make_shared<const SessionRowSet>(SessionRowMapper::toRowSet(summary, pendingDownload, key));
  std::function<void(SessionDatabaseConnection&)> body = [rows, key](SessionDatabaseConnection& c) {
    writeSessionRowSet(c, *rows, key);
  };
  auto task = database_->transaction<void>(std::move(body));
  co_await std::move(task);
}

QCoro::Task<void> SqliteSessionRecordingRepository::deleteSession(SessionRecordingSummary summary) {
  const std::string key = summary.storageKey();
  // The row goes first: a row without its folder would list a session whose samples are gone,
  // while a folder left behind by a failed removal costs only disk space.
  auto rowTask = database_->deleteWhere<SessionRow>("local_key = ?", {key});
  co_await std::move(rowTask);
  if (!isValidSessionStorageKey(key)) {
    AppLog::of("session_db").warning("Deleted a session row whose key names no session folder; no files touched.",
                                     {{"localKey", key}});
    co_return;
  }
  auto folderTask = files_->deleteSession(std::move(summary));
  co_await std::move(folderTask);
}

QCoro::Task<void> SqliteSessionRecordingRepository::writeSessionNotes(std::string storageKey,
                                                                      std::optional<std::string> notes,
                                                                      std::optional<bool> pendingPublish) {
  SessionsCompanion values;
  values.set(&SessionRow::notes, normalizeSessionNotes(notes));
  values.set(&SessionRow::notesPendingPublish, pendingPublish);
  auto task = database_->update<SessionRow>(std::move(values), "local_key = ?", {storageKey});
  co_await std::move(task);
}

QCoro::Task<std::vector<std::string>> SqliteSessionRecordingRepository::loadStorageKeysOwingSessionNotes() {
  std::function<std::string(const db::Statement&)> read = [](const db::Statement& s) { return s.text(0); };
  auto task = database_->select<std::string>("SELECT local_key FROM sessions WHERE notes_pending_publish = 1", {},
                                              std::move(read));
  co_return co_await std::move(task);
}

QCoro::Task<samples::GpsSampleListPtr> SqliteSessionRecordingRepository::loadGpsSamples(
    SessionRecordingSummary summary) {
  return files_->loadGpsSamples(std::move(summary));
}

QCoro::Task<samples::TelemetrySampleListPtr> SqliteSessionRecordingRepository::loadObdSamples(
    SessionRecordingSummary summary) {
  return files_->loadObdSamples(std::move(summary));
}

QCoro::Task<samples::HeartRateSampleListPtr> SqliteSessionRecordingRepository::loadHeartRateSamples(
    SessionRecordingSummary summary) {
  return files_->loadHeartRateSamples(std::move(summary));
}

QCoro::Task<SessionCanBusChannelData> SqliteSessionRecordingRepository::loadCanBusChannels(
    SessionRecordingSummary summary) {
  return files_->loadCanBusChannels(std::move(summary));
}

QCoro::Task<GpsSampleWriter::Ptr> SqliteSessionRecordingRepository::openGpsSampleWriter(std::string storageKey) {
  return files_->openGpsSampleWriter(std::move(storageKey));
}

QCoro::Task<ObdSampleWriter::Ptr> SqliteSessionRecordingRepository::openObdSampleWriter(std::string storageKey) {
  return files_->openObdSampleWriter(std::move(storageKey));
}

QCoro::Task<HeartRateSampleWriter::Ptr> SqliteSessionRecordingRepository::openHeartRateSampleWriter(
    std::string storageKey) {
  return files_->openHeartRateSampleWriter(std::move(storageKey));
}

QCoro::Task<CanBusSampleWriter::Ptr> SqliteSessionRecordingRepository::openCanBusSampleWriter(
    std::string storageKey, std::vector<std::string> columnNames) {
  return files_->openCanBusSampleWriter(std::move(storageKey), std::move(columnNames));
}

QCoro::Task<std::any> SqliteSessionRecordingRepository::computeOverLoadedSession(SessionRecordingSummary summary,
                                                                                 SessionComputation computation,
                                                                                 bool includeCanBus) {
  return files_->computeOverLoadedSession(std::move(summary), std::move(computation), includeCanBus);
}

}  // namespace quorvane::session
