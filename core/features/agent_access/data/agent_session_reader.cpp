/*
 * Answers agent reads as coroutines that note the signed-in account first and, after loading,
 * refuse if it has changed. A digest or lap trace read waits its turn in the queue, runs inside
 * reading() so that failures become refusals, looks the session up, spends restore budget if
 * needed and hands the computation to the playback data source. Digests also pass through a cache
 * that libraryChanged empties. compareLaps takes no turn of its own but chains a digest and two
 * trace reads that each do.
 */
#include "core/features/agent_access/data/agent_session_reader.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/lap_timing/domain/sector_split_lines.h"
#include "core/features/tracks/data/shared_track_catalog.h"
#include "core/features/tracks/domain/find_catalog_track.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::agent_access {
namespace {

const AppLogger& log() { return AppLog::of("desktop.agent_access"); }

// Digests leave the cache only through a library change or by being the least recently used.
constexpr std::chrono::hours kDigestLifetime{24 * 365 * 100};

constexpr const char* kNobodySignedIn =
    "Nobody is signed in to Quorvane on this computer. Ask the member to sign in, then try again.";
constexpr const char* kAccountChanged = "The account signed in to Quorvane changed. Try again.";
constexpr const char* kQuitting = "Quorvane is quitting.";
constexpr const char* kCloudUnreachable =
    "Quorvane could not reach the cloud, and this needs it. Try again when this computer is online, or use "
    "sessions marked telemetry_on_this_computer.";
constexpr const char* kRestoreBudgetSpent =
    "This session's telemetry is still in the cloud, and the hourly limit on downloading sessions has been "
    "reached. Try again later, or use sessions marked telemetry_on_this_computer.";
constexpr const char* kDifferentLayouts =
    "Those laps are on different tracks or layouts, so they cannot be compared section by section.";

// The timer sits behind a shared pointer, so copies of the returned function count from the same
// start. The division drops the remainder: 2,500 ns reads as 2 microseconds.
std::function<std::int64_t()> elapsedTimerMicros() {
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  return [timer] { return timer->nsecsElapsed() / 1000; };
}

// Counts the corners that received a name, for the log line in buildDigest. A corners part without
// a list counts as zero.
std::size_t namedCornerCount(const Json& digest) {
  const auto& corners = digest.at("corners");
  const auto list = corners.find("corners");
  if (list == corners.end()) return 0;
  return static_cast<std::size_t>(
      std::ranges::count_if(*list, [](const Json& corner) { return corner.contains("corner_name"); }));
}

Json lapHeader(const std::string& sessionId, const Json& entry) {
  Json header;
  header["session_id"] = sessionId;
  header["lap"] = entry.at("lap");
  header["duration_ms"] = entry.at("duration_ms");
  header["length_m"] = entry.at("length_m");
  return header;
}

}  // namespace

// Fills in the two optional callbacks. A missing currentMember reads as nobody signed in and a
// missing isClosedForQuit skips that test, but the session loaders and the playback data source
// are used unchecked and have to be set.
AgentSessionReader::AgentSessionReader(Config config)
    : config_(std::move(config)), digests_(kDigestLifetime, kDigestCacheEntries) {
  if (!config_.loadTrackCatalog) config_.loadTrackCatalog = [] { return loadSharedTrackCatalog(); };
  if (!config_.monotonicMicros) config_.monotonicMicros = elapsedTimerMicros();
}

void AgentSessionReader::libraryChanged() { digests_.clear(); }

std::string AgentSessionReader::requireAccount() const {
  auto uid = config_.currentMember ? config_.currentMember() : std::nullopt;
  if (!uid) throw McpToolFailure(kNobodySignedIn);
  return *uid;
}

// Called after an await, during which the member may have signed out or switched. Signing out is
// caught too, because an empty optional never equals a user id.
void AgentSessionReader::requireSameAccount(const std::string& uid) const {
  const auto now = config_.currentMember ? config_.currentMember() : std::nullopt;
  if (now != uid) throw McpToolFailure(kAccountChanged);
}

QCoro::Task<SessionRecordingSummary> AgentSessionReader::session(std::string sessionId) {
  auto lookup = config_.loadSessionByStorageKey(sessionId);
  auto record = co_await std::move(lookup);
  if (!record) throw McpToolFailure("There is no session \"" + sessionId + "\". Use list_sessions to find one.");
  co_return std::move(*record);
}

// The action's exception is held in the outcome rather than thrown at the await, then mapped by
// translated() and rethrown. An error that translated() does not recognise reaches the caller
// unchanged.
template <typename Action>
QCoro::Task<quorvane::detail::ActionResult<Action>> AgentSessionReader::reading(Action action) {
  auto running = settleAction(std::move(action));
  auto outcome = co_await std::move(running);
  if (outcome.failed()) std::rethrow_exception(translated(outcome.error));
  co_return std::move(outcome).get();
}

// The order matters: quitting is tested first, a refusal already worded for the agent passes
// through as it is, and only then is the error tested as a cloud failure.
std::exception_ptr AgentSessionReader::translated(std::exception_ptr error) const {
  if (config_.isClosedForQuit && config_.isClosedForQuit(error)) {
    return std::make_exception_ptr(McpToolFailure(kQuitting));
  }
  // Rethrowing is how the type inside an exception_ptr is found. The empty catch-all lets other
  // types go on to the cloud test below.
  try {
    std::rethrow_exception(error);
  } catch (const McpToolFailure&) {
    return error;
  } catch (...) {
  }
  if (cloud::isExpectedTransientCloudFailure(error)) {
    log().debug("Agent read needs the cloud and could not reach it.",
                {{"code", cloud::cloudFailureCode(error).value_or("none")}});
    return std::make_exception_ptr(McpToolFailure(kCloudUnreachable));
  }
  return error;
}

// Keeps a sliding window of restore times. Times are added in clock order, so the oldest is at the
// front and only that end needs trimming. With 20 restores at time 0, a request at 3,599,999,999
// microseconds is refused, while one at 3,600,000,000 drops them and goes ahead. A session without
// telemetry left in the cloud returns early and costs nothing.
void AgentSessionReader::spendRestoreFor(const SessionRecordingSummary& session) {
  if (!session.hasUndownloadedCloudTelemetry()) return;
  const std::int64_t now = config_.monotonicMicros();
  while (!restoreTimes_.empty() && now - restoreTimes_.front() >= kRestoreWindowMicros) restoreTimes_.pop_front();
  if (restoreTimes_.size() >= kCloudRestoresPerHour) {
    log().warning("Agent cloud restore budget spent.", {{"perHour", static_cast<std::int64_t>(kCloudRestoresPerHour)}});
    throw McpToolFailure(kRestoreBudgetSpent);
  }
  // Spent before the download starts: a download that then fails still counts.
  restoreTimes_.push_back(now);
}

QCoro::Task<std::vector<SessionRecordingSummary>> AgentSessionReader::sessions() {
  const std::string uid = requireAccount();
  auto loading = reading([this] { return config_.loadSessions(); });
  auto list = co_await std::move(loading);
  requireSameAccount(uid);
  // The sort is stable, so sessions with the same start time keep the order the library gave them.
  std::ranges::stable_sort(list, [](const SessionRecordingSummary& a, const SessionRecordingSummary& b) {
    return a.startedAtUtc().isAfter(b.startedAtUtc());
  });
  co_return list;
}

// The account is read when the call is made, not when its turn in the queue comes, so a wait
// behind other reads cannot move the request to another member.
QCoro::Task<AgentSessionReader::DigestPtr> AgentSessionReader::digest(std::string sessionId) {
  const std::string uid = requireAccount();
  auto queued = queue_.run([this, uid, sessionId] {
    return reading([this, uid, sessionId] { return queuedDigest(uid, sessionId); });
  });
  co_return co_await std::move(queued);
}

// The cache key joins the user id and the session id, so two members reading the same session id
// get separate entries.
QCoro::Task<AgentSessionReader::DigestPtr> AgentSessionReader::queuedDigest(std::string uid, std::string sessionId) {
  // Looked up first, so that a session deleted since its digest was cached is refused.
  auto lookup = session(sessionId);
  SessionRecordingSummary record = co_await std::move(lookup);
  // A digest is stored only when no library change came while it was built (the cache's epochs).
  auto cached = digests_.read(uid + "|" + sessionId, [this, uid, record] { return buildDigest(uid, record); });
  co_return co_await std::move(cached);
}

QCoro::Task<AgentSessionReader::DigestPtr> AgentSessionReader::buildDigest(std::string uid,
                                                                          SessionRecordingSummary record) {
  auto catalogueLoad = config_.loadTrackCatalog();
  const std::vector<TestTrackPtr> tracks = co_await std::move(catalogueLoad);
  DigestCatalogueInputs catalogue;
  // An empty list of curated lines is treated like none and leaves curatedLines unset.
  if (auto curated = lap_timing::curatedSectorSplitLinesFromTracks(tracks, record); curated && !curated->empty()) {
    catalogue.curatedLines = std::move(curated);
  }
  if (const auto track = findCatalogTrack(tracks, record.trackId, record.layoutId)) {
    catalogue.namedCorners = track->namedCorners;
    catalogue.cornerReference = track->cornerReference;
  }
  // Taken now because the catalogue is moved into the computation below.
  const std::size_t curatedNames = catalogue.namedCorners.size();
  // Spent after the catalogue has loaded, so a failed catalogue load uses up no restore.
  spendRestoreFor(record);
  auto computing = config_.playbackDataSource->computeOver<Json>(
      record, sessionDigestOver(std::move(catalogue), record), agentSessionStreams());
  Json digest = co_await std::move(computing);
  requireSameAccount(uid);
  if (curatedNames > 0) {
    log().debug("Agent digest matched corner names.",
                {{"curated", static_cast<std::int64_t>(curatedNames)},
                 {"named", static_cast<std::int64_t>(namedCornerCount(digest))}});
  }
  co_return std::make_shared<const Json>(std::move(digest));
}

QCoro::Task<Json> AgentSessionReader::lapTraces(std::string sessionId, LapTraceRequest request) {
  const std::string uid = requireAccount();
  auto queued = queue_.run([this, uid, sessionId, request] {
    return reading([this, uid, sessionId, request] { return queuedLapTraces(uid, sessionId, request); });
  });
  Json document = co_await std::move(queued);
  // The queued work received a copy of the request, so it is still intact here. A document without
  // the alignment that was asked for is refused, since its laps would not share a distance axis.
  if (request.alignToLap) {
    const auto aligned = document.find("aligned_to_lap");
    if (aligned == document.end() || aligned->is_null()) {
      throw McpToolFailure("Lap " + std::to_string(*request.alignToLap) +
                           " has no trace to align to. Use a timed lap.");
    }
  }
  co_return document;
}

// The record is looked up when the turn comes, so the restore budget is judged on where the
// telemetry is then, not when the call was queued.
QCoro::Task<Json> AgentSessionReader::queuedLapTraces(std::string uid, std::string sessionId, LapTraceRequest request) {
  auto lookup = session(sessionId);
  SessionRecordingSummary record = co_await std::move(lookup);
  spendRestoreFor(record);
  auto computing =
      config_.playbackDataSource->computeOver<Json>(record, lapTracesOver(std::move(request), record), agentSessionStreams());
  Json document = co_await std::move(computing);
  requireSameAccount(uid);
  co_return document;
}

// One lap is requested, so the first entry is the answer. An entry without the unavailable flag
// counts as available.
QCoro::Task<Json> AgentSessionReader::traceOf(std::string sessionId, std::int64_t lap) {
  LapTraceRequest request;
  request.laps = {lap};
  request.stepMetres = 5.0;
  auto reading = lapTraces(sessionId, std::move(request));
  Json document = co_await std::move(reading);
  Json entry = document.at("laps").at(0);
  if (entry.value("unavailable", false)) {
    throw McpToolFailure("Lap " + std::to_string(lap) + " of \"" + sessionId + "\" has no trace.");
  }
  co_return entry;
}

// Must not be wrapped in the queue: digest and traceOf each wait for a turn there, and a
// comparison holding the turn would wait for itself forever.
QCoro::Task<Json> AgentSessionReader::compareLaps(std::string sessionId, std::int64_t lap, std::int64_t otherLap,
                                                  std::optional<std::string> otherSessionId) {
  requireAccount();
  const std::string otherId = otherSessionId.value_or(sessionId);
  auto firstLookup = session(sessionId);
  const SessionRecordingSummary first = co_await std::move(firstLookup);
  auto otherLookup = session(otherId);
  const SessionRecordingSummary other = co_await std::move(otherLookup);
  // Checked on the two records alone, before a digest or trace is computed, so a mismatched pair
  // spends no restore.
  if (first.trackId != other.trackId || first.layoutId != other.layoutId) throw McpToolFailure(kDifferentLayouts);

  auto digesting = digest(sessionId);
  const DigestPtr digestDocument = co_await std::move(digesting);
  auto firstTracing = traceOf(sessionId, lap);
  const Json firstTrace = co_await std::move(firstTracing);
  auto otherTracing = traceOf(otherId, otherLap);
  const Json otherTrace = co_await std::move(otherTracing);

  // Sections come from the first session's digest and end where the first lap's trace ends. The
  // other lap is measured against them, whatever corners its own session has.
  const auto sections = comparisonSections(digestDocument->at("corner_metrics"), digestDocument->at("sectors"),
                                           traceEndMetres(firstTrace));
  Json comparison = compareLapTraces(firstTrace, otherTrace, sections);
  Json answer;
  answer["lap"] = lapHeader(sessionId, firstTrace);
  answer["other_lap"] = lapHeader(otherId, otherTrace);
  answer["total_delta_ms"] = std::move(comparison["total_delta_ms"]);
  answer["sections"] = std::move(comparison["sections"]);
  co_return answer;
}

}  // namespace quorvane::agent_access
