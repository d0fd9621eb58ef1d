/*
 * Gathers session ids from three callbacks and answers with the complete set or with none. load()
 * runs the static loadAuthoritativeSnapshot under the time limit and turns a failure or a timeout
 * into a logged none. The callbacks sit in a shared block that the snapshot coroutine holds
 * through its own pointer, so they outlive the loader if it is destroyed while a load is still
 * waiting. One active job or queue entry without a usable session id is enough to make the whole
 * answer none.
 */
#include "core/features/session_video/data/session_storage_export_activity_loader.h"

#include "core/platform/async/settled.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/ascii_trim.h"

namespace quorvane::session_video {

struct SessionStorageExportActivityLoader::Sources {
  DisplayJobs displayJobs;
  QueuedSessionIds queuedSessionIds;
  NativeJobs nativeJobs;
};

namespace {

// Adds the trimmed id; false when nothing is left of it.
bool addSessionId(std::set<std::string>& ids, std::string_view id) {
  const std::string_view trimmed = trimAsciiWhitespace(id);
  if (trimmed.empty()) return false;
  ids.emplace(trimmed);
  return true;
}

}  // namespace

// A null clock is replaced by the current shared one, so load() has a clock to pass to the time
// limit.
SessionStorageExportActivityLoader::SessionStorageExportActivityLoader(DisplayJobs displayJobs,
                                                                       QueuedSessionIds queuedSessionIds,
                                                                       NativeJobs nativeJobs,
                                                                       std::chrono::milliseconds timeLimit,
                                                                       std::shared_ptr<Clock> clock)
    : sources_(std::make_shared<Sources>(Sources{std::move(displayJobs), std::move(queuedSessionIds),
                                                 std::move(nativeJobs)})),
      timeLimit_(timeLimit),
      clock_(clock ? std::move(clock) : Clock::currentShared()) {}

QCoro::Task<std::optional<std::set<std::string>>> SessionStorageExportActivityLoader::loadAuthoritativeSnapshot(
    std::shared_ptr<Sources> sources) {
  // Read before the first wait, so a job that ends or leaves the list during the two loads still
  // counts.
  const std::vector<SessionVideoExportJobSnapshot> before = sources->displayJobs();
  auto queuing = sources->queuedSessionIds();
  const std::vector<std::string> queuedIds = co_await std::move(queuing);
  auto listing = sources->nativeJobs();
  const std::optional<std::vector<SessionVideoExportJobSnapshot>> native = co_await std::move(listing);
  // Taken again: a job that moved from the queue to the host while we waited is in one of the two.
  const std::vector<SessionVideoExportJobSnapshot> after = sources->displayJobs();

  std::set<std::string> ids;
  const std::vector<SessionVideoExportJobSnapshot> none;
  // An absent host listing counts as an empty one and does not void the answer. An id found in
  // several lists is kept once by the set.
  for (const auto* jobs : {&before, native ? &*native : &none, &after}) {
    for (const SessionVideoExportJobSnapshot& job : *jobs) {
      // Inactive jobs are passed over before their metadata is looked at, so one without a session
      // id does not void the answer.
      if (!isActive(job.state)) continue;
      // A live job that cannot be pinned to a session could be using any of them.
      if (!job.metadata || !addSessionId(ids, job.metadata->sessionId)) co_return std::nullopt;
    }
  }
  for (const std::string& id : queuedIds) {
    if (!addSessionId(ids, id)) co_return std::nullopt;
  }
  // An empty set is a firm answer, no session in use, and differs from none.
  co_return ids;
}

QCoro::Task<std::optional<std::set<std::string>>> SessionStorageExportActivityLoader::load() {
  const AppLogger& log = AppLog::of("session_storage");
  auto snapshot = withinTimeLimit(loadAuthoritativeSnapshot(sources_), timeLimit_, clock_);
  Settled<std::optional<std::set<std::string>>> outcome = co_await settle(std::move(snapshot));
  if (!outcome.failed()) co_return std::move(outcome).get();
  bool timedOut = false;
  try {
    // Rethrowing is how the type of a stored exception is found; outcome.error stays set for the
    // log below.
    std::rethrow_exception(outcome.error);
  } catch (const TimeLimitExceeded&) {
    timedOut = true;
  } catch (...) {
  }
  if (timedOut) {
    log.warning("Export activity timed out during storage maintenance.",
                {{"timeout_milliseconds", static_cast<std::int64_t>(timeLimit_.count())}});
    co_return std::nullopt;
  }
  log.warning("Export activity could not be established for storage maintenance.",
              {{"error_type", db::errorTypeName(outcome.error)}});
  co_return std::nullopt;
}

}  // namespace quorvane::session_video
