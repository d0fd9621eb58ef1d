#pragma once

// The read side behind the agent tools. It answers only for the member signed in on this computer, reads the
// session library, runs the expensive reads (digests and lap traces, each of which may load a whole session)
// strictly one at a time, keeps the last four session digests, and limits how many sessions whose telemetry
// is still in the cloud an agent may cause to be downloaded per hour. Every refusal is an McpToolFailure
// whose message tells the agent what to do. Main loop only; the reader lives as long as the application.
// Log scope "desktop.agent_access".

#include <QCoro/QCoroTask>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/agent_access/data/agent_session_documents.h"
#include "core/features/agent_access/domain/lap_trace_documents.h"
#include "core/features/agent_access/domain/mcp_tool_failure.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/sync/read_through_cache.h"

namespace quorvane::agent_access {

class AgentSessionReader {
 public:
  using DigestPtr = std::shared_ptr<const Json>;

  struct Config {
    // The signed-in member's user id, none when nobody is signed in.
    std::function<std::optional<std::string>()> currentMember;
    // The record with that storage key when the signed-in account may see it (a bound lookup, never a path).
    std::function<QCoro::Task<std::optional<SessionRecordingSummary>>(std::string)> loadSessionByStorageKey;
    std::function<QCoro::Task<std::vector<SessionRecordingSummary>>()> loadSessions;
    // Loads samples, restoring telemetry from the cloud when it is not on this computer.
    std::shared_ptr<session::SessionStreamSource> playbackDataSource;
    // Whether an error is the library's refusal because the application is quitting.
    std::function<bool(const std::exception_ptr&)> isClosedForQuit;
    // Null: the process's shared track catalogue.
    std::function<QCoro::Task<std::vector<TestTrackPtr>>()> loadTrackCatalog;
    // Microseconds on a monotonic clock, so that setting the wall clock cannot reset the restore budget.
    // Null: a QElapsedTimer started with the reader.
    std::function<std::int64_t()> monotonicMicros;
  };

  static constexpr std::size_t kDigestCacheEntries = 4;
  static constexpr std::size_t kCloudRestoresPerHour = 20;
  static constexpr std::int64_t kRestoreWindowMicros = 3'600'000'000;

  explicit AgentSessionReader(Config config);
  AgentSessionReader(const AgentSessionReader&) = delete;
  AgentSessionReader& operator=(const AgentSessionReader&) = delete;

  // The library changed: forgets every digest, and a digest being built now is not kept.
  void libraryChanged();

  // Every session of the member, newest first. Not queued.
  QCoro::Task<std::vector<SessionRecordingSummary>> sessions();
  // The session digest (laps, channels, sectors, corners, corner_metrics), from the cache when it holds it.
  QCoro::Task<DigestPtr> digest(std::string sessionId);
  // The lap traces document; never cached.
  QCoro::Task<Json> lapTraces(std::string sessionId, LapTraceRequest request);
  // `lap` of `sessionId` against `otherLap` of `otherSessionId` (the same session when none), section by section.
  QCoro::Task<Json> compareLaps(std::string sessionId, std::int64_t lap, std::int64_t otherLap,
                                std::optional<std::string> otherSessionId);

  std::size_t cachedDigestCount() { return digests_.length(); }

 private:
  std::string requireAccount() const;
  void requireSameAccount(const std::string& uid) const;
  QCoro::Task<SessionRecordingSummary> session(std::string sessionId);
  // Runs the action and turns the library's and the cloud's failures into refusals an agent can act on.
  template <typename Action>
  QCoro::Task<quorvane::detail::ActionResult<Action>> reading(Action action);
  std::exception_ptr translated(std::exception_ptr error) const;
  void spendRestoreFor(const SessionRecordingSummary& session);

  QCoro::Task<DigestPtr> queuedDigest(std::string uid, std::string sessionId);
  QCoro::Task<DigestPtr> buildDigest(std::string uid, SessionRecordingSummary session);
  QCoro::Task<Json> queuedLapTraces(std::string uid, std::string sessionId, LapTraceRequest request);
  // The single lap entry of a 5 m trace without channels; refused when the lap has none.
  QCoro::Task<Json> traceOf(std::string sessionId, std::int64_t lap);

  Config config_;
  SerialQueue queue_;
  std::deque<std::int64_t> restoreTimes_;
  sync::ReadThroughCache<std::string, DigestPtr> digests_;
};

}  // namespace quorvane::agent_access
