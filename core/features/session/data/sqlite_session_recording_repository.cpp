/*
 * Keeps session summaries as database rows and turns them back into summaries on load. Saves are
 * mapped to a row set on the calling side and then written in one transaction; loads read the rows
 * in one read transaction and do the grouping, sorting and mapping afterwards, outside the
 * database job. Deleting spans both stores, the database row first and the session folder second.
 * The storage key ties everything together: it selects the session row, its laps and streams, and
 * the folder.
 */
#include "core/features/session/data/sqlite_session_recording_repository.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "core/features/session/data/db/session_row_mapper.h"
#include "core/features/session/data/session_data_layer_importer.h"
#include "core/features/session/domain/session_notes.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/session_folder.h"

namespace quorvane::session {
namespace {

// One session's rows, or every session's, as read at one moment.
struct SessionRowsMoment {
  // From loadSessions the laps and streams are a mix of every session's rows in no promised order;
  // from loadSessionByStorageKey they belong to one session and are already sorted.
  std::vector<SessionRow> sessions;
  std::vector<SessionLapRow> laps;
  std::vector<TelemetryStreamRow> streams;
};

// The save itself, run whole on the database worker inside one transaction.
void writeSessionRowSet(SessionDatabaseConnection& c, const SessionRowSet& rows, const std::string& key) {
  // Only the presence of a row matters, so the query yields a constant. The check shares the
  // transaction with the writes below, so its answer still holds when they run.
  const auto existing = c.select<std::int64_t>("SELECT 1 FROM sessions WHERE local_key = ?", {key},
                                               [](const db::Statement&) { return std::int64_t{1}; });
  if (existing.empty()) {
    c.insert(rows.session);
  } else {
    // An existing row keeps the notes the user wrote through writeSessionNotes.
    SessionsCompanion update = rows.session;
    // An unset column is left out of the UPDATE and keeps its stored value. The key is unset as
    // well, since it is what the WHERE clause selects by.
    update.unset(&SessionRow::notes);
    update.unset(&SessionRow::notesPendingPublish);
    update.unset(&SessionRow::localKey);
    c.update(update, "local_key = ?", {key});
  }
  // The old children are removed before the new ones go in; otherwise a session saved with five
  // laps and then with three would still show the last two old ones.
  c.deleteWhere<SessionLapRow>("local_key = ?", {key});
  c.deleteWhere<TelemetryStreamRow>("local_key = ?", {key});
  for (const auto& lap : rows.laps) c.insert(lap);
  for (const auto& stream : rows.streams) c.insert(stream);
}

}  // namespace

SqliteSessionRecordingRepository::SqliteSessionRecordingRepository(std::shared_ptr<SessionDatabase> database,
                                                                   std::shared_ptr<FileSessionRecordingRepository> files)
    : database_(std::move(database)), files_(std::move(files)) {}

QCoro::Task<std::shared_ptr<SqliteSessionRecordingRepository>> SqliteSessionRecordingRepository::open(
    std::shared_ptr<SessionDatabase> database, std::shared_ptr<FileSessionRecordingRepository> files,
    std::shared_ptr<PreferencesStore> preferences) {
  SessionDataLayerImporter importer(database, files, std::move(preferences));
  // The import has to finish before the repository is made, so no caller can load a half-imported
  // library. If it throws, open fails and no repository is returned.
  auto importing = importer.runIfNeeded();
  co_await std::move(importing);
  co_return std::make_shared<SqliteSessionRecordingRepository>(std::move(database), std::move(files));
}

QCoro::Task<std::vector<SessionRecordingSummary>> SqliteSessionRecordingRepository::loadSessions() {
  // The three reads run as one job inside one read transaction, so a save or delete can never land
  // between them and mix a session row with the laps or streams of another version. Laps and streams
  // come in table order: they are put in order per session below, which spares the database a sort of
  // every lap of the library.
  std::function<SessionRowsMoment(SessionDatabaseConnection&)> read = [](SessionDatabaseConnection& c) {
    SessionRowsMoment moment;
    moment.sessions = c.selectRows<SessionRow>();
    // Without sessions there is nothing for laps or streams to belong to, so the other two reads
    // are skipped.
    if (moment.sessions.empty()) return moment;
    moment.laps = c.selectRows<SessionLapRow>();
    moment.streams = c.selectRows<TelemetryStreamRow>();
    return moment;
  };
  auto reading = database_->readTransaction<SessionRowsMoment>(std::move(read));
  SessionRowsMoment moment = co_await std::move(reading);
  const std::vector<SessionRow>& rows = moment.sessions;
  std::vector<SessionRecordingSummary> summaries;
  if (rows.empty()) co_return summaries;

  // The map's keys are views into the localKey strings of `rows`, so that vector must stay
  // unchanged for as long as the map is used.
  std::unordered_map<std::string_view, std::size_t> rowOfKey;
  rowOfKey.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) rowOfKey.emplace(rows[i].localKey, i);
  // Each child row goes to its session's list, sized before it fills.
  const auto groupBySession = [&rowOfKey, sessionCount = rows.size()](auto& children) {
    using Child = typename std::decay_t<decltype(children)>::value_type;
    // The value sessionCount, one past the last index, marks a child whose session is not in the
    // list. With three sessions, children of the first, third, first and an unknown one give owner
    // {0, 2, 0, 3} and counts {2, 0, 1}.
    std::vector<std::size_t> owner(children.size(), sessionCount);
    std::vector<std::size_t> counts(sessionCount, 0);
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (const auto found = rowOfKey.find(children[i].localKey); found != rowOfKey.end()) {
        owner[i] = found->second;
        ++counts[found->second];
      }
    }
    std::vector<std::vector<Child>> groups(sessionCount);
    for (std::size_t g = 0; g < sessionCount; ++g) groups[g].reserve(counts[g]);
    for (std::size_t i = 0; i < children.size(); ++i) {
      // Children without a session are dropped here. The others are moved out, so a child vector
      // can be grouped only once.
      if (owner[i] < sessionCount) groups[owner[i]].push_back(std::move(children[i]));
    }
    return groups;
  };
  std::vector<std::vector<SessionLapRow>> lapsOfRow = groupBySession(moment.laps);
  std::vector<std::vector<TelemetryStreamRow>> streamsOfRow = groupBySession(moment.streams);

  SessionRowJsonReader json;
  // Sessions recorded in other time zones order by when they happened, not by their clock readings: the
  // stored start is that instant.
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  // Each entry pairs a start with an index into `summaries`, not into `rows`. The two differ once
  // a row is skipped: if row 1 is left out, row 2 becomes summary 1.
  order.reserve(rows.size());
  summaries.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    auto& laps = lapsOfRow[i];
    std::sort(laps.begin(), laps.end(), [](const auto& a, const auto& b) { return a.ordinal < b.ordinal; });
    auto& streams = streamsOfRow[i];
    std::sort(streams.begin(), streams.end(), [](const auto& a, const auto& b) {
      // The stream id settles equal ordinals, the same two keys as the ORDER BY in
      // loadSessionByStorageKey.
      return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : a.streamId < b.streamId;
    });
    try {
      summaries.push_back(SessionRowMapper::toSummary(row, laps, streams, json));
      // Reached only when the mapping succeeded, so a skipped row leaves an entry in neither
      // vector. Exceptions other than SessionRowOutOfRange are not caught and fail the whole load.
      order.emplace_back(row.startedAtMs, summaries.size() - 1);
    } catch (const SessionRowOutOfRange& error) {
      AppLog::of("session_db").warning("Skipped a session row with a stored time outside the date range.",
                                       {{"localKey", row.localKey}, {"column", error.column()}});
    }
  }
  // Sorting the small pairs avoids moving whole summaries around. Sessions with the same start
  // keep the order in which they were read.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SessionRecordingSummary> sorted;
  sorted.reserve(summaries.size());
  for (const auto& entry : order) sorted.push_back(std::move(summaries[entry.second]));
  co_return sorted;
}

QCoro::Task<std::optional<SessionRecordingSummary>> SqliteSessionRecordingRepository::loadSessionByStorageKey(
    std::string storageKey) {
  // The key is captured by value because the job runs on the database's side and must not depend
  // on this coroutine's parameter.
  std::function<SessionRowsMoment(SessionDatabaseConnection&)> read = [storageKey](SessionDatabaseConnection& c) {
    SessionRowsMoment moment;
    moment.sessions = c.selectRows<SessionRow>("WHERE local_key = ? LIMIT 1", {storageKey});
    if (moment.sessions.empty()) return moment;
    // With one session to read, the database does the sorting, so the rows go to the mapper as
    // they come.
    moment.laps = c.selectRows<SessionLapRow>("WHERE local_key = ? ORDER BY ordinal ASC", {storageKey});
    moment.streams =
        c.selectRows<TelemetryStreamRow>("WHERE local_key = ? ORDER BY ordinal ASC, stream_id ASC", {storageKey});
    return moment;
  };
  auto reading = database_->readTransaction<SessionRowsMoment>(std::move(read));
  const SessionRowsMoment moment = co_await std::move(reading);
  if (moment.sessions.empty()) co_return std::nullopt;
  // SessionRowOutOfRange is not caught here: where loadSessions would skip the row, this load
  // fails.
  co_return SessionRowMapper::toSummary(moment.sessions.front(), moment.laps, moment.streams);
}

QCoro::Task<void> SqliteSessionRecordingRepository::saveSession(SessionRecordingSummary summary) {
  // An empty flag means the save has nothing to say about the pending download, so an existing row
  // keeps its own.
  auto task = saveWithPendingDownload(std::move(summary), std::nullopt);
  co_await std::move(task);
}

QCoro::Task<void> SqliteSessionRecordingRepository::saveSessionAuthoringTelemetryPresence(
    SessionRecordingSummary summary) {
  // Read before the summary is moved into the save below.
  const bool pending = summary.cloudTelemetryPendingDownload;
  auto task = saveWithPendingDownload(std::move(summary), pending);
  co_await std::move(task);
}

QCoro::Task<void> SqliteSessionRecordingRepository::saveWithPendingDownload(SessionRecordingSummary summary,
                                                                            std::optional<bool> pendingDownload) {
  const std::string key = summary.storageKey();
  // The mapping is done before the transaction starts, so the database job only writes. The row
  // set is shared because std::function copies its target, and a copy then costs a pointer and not
  // all the rows.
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
  // If this throws, the folder is left alone and the session remains complete.
  co_await std::move(rowTask);
  if (!isValidSessionStorageKey(key)) {
    AppLog::of("session_db").warning("Deleted a session row whose key names no session folder; no files touched.",
                                     {{"localKey", key}});
    co_return;
  }
  // The summary can be moved now, since the key was copied out of it at the start.
  auto folderTask = files_->deleteSession(std::move(summary));
  co_await std::move(folderTask);
}

QCoro::Task<void> SqliteSessionRecordingRepository::writeSessionNotes(std::string storageKey,
                                                                      std::optional<std::string> notes,
                                                                      std::optional<bool> pendingPublish) {
  // Only the two columns set here are written, so the update cannot disturb the rest of the row or
  // its laps and streams.
  SessionsCompanion values;
  values.set(&SessionRow::notes, normalizeSessionNotes(notes));
  values.set(&SessionRow::notesPendingPublish, pendingPublish);
  auto task = database_->update<SessionRow>(std::move(values), "local_key = ?", {storageKey});
  co_await std::move(task);
}

QCoro::Task<std::vector<std::string>> SqliteSessionRecordingRepository::loadStorageKeysOwingSessionNotes() {
  std::function<std::string(const db::Statement&)> read = [](const db::Statement& s) { return s.text(0); };
  // Only a flag of exactly 1 matches; rows with 0 or NULL are not returned.
  auto task = database_->select<std::string>("SELECT local_key FROM sessions WHERE notes_pending_publish = 1", {},
                                              std::move(read));
  co_return co_await std::move(task);
}

}  // namespace quorvane::session
