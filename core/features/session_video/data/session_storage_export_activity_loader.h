#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/platform/time/clock.h"

namespace quorvane::session_video {

// Which sessions a running or queued video export still uses, for storage maintenance (deleting a
// session's files, reclaiming media): the answer is authoritative or none. None means "cannot be
// sure" and the caller keeps every session's files and defers its cleanup.
class SessionStorageExportActivityLoader {
 public:
  // The export queue's jobs as shown now (queue entries merged with the host's jobs).
  using DisplayJobs = std::function<std::vector<SessionVideoExportJobSnapshot>()>;
  // The session ids of the persisted export queue, read strictly: a malformed queue file fails.
  using QueuedSessionIds = std::function<QCoro::Task<std::vector<std::string>>()>;
  // The host's export jobs, or none.
  using NativeJobs = std::function<QCoro::Task<std::optional<std::vector<SessionVideoExportJobSnapshot>>>()>;

  static constexpr std::chrono::milliseconds kTimeLimit{5000};

  SessionStorageExportActivityLoader(DisplayJobs displayJobs, QueuedSessionIds queuedSessionIds,
                                     NativeJobs nativeJobs, std::chrono::milliseconds timeLimit = kTimeLimit,
                                     std::shared_ptr<Clock> clock = nullptr);

  // The ids of the sessions with export activity, or none (with one warning on scope
  // "session_storage") when the sources fail, stay silent past the time limit, or name a job that
  // cannot be pinned to a session. Never fails.
  QCoro::Task<std::optional<std::set<std::string>>> load();

 private:
  struct Sources;
  static QCoro::Task<std::optional<std::set<std::string>>> loadAuthoritativeSnapshot(std::shared_ptr<Sources> sources);

  std::shared_ptr<Sources> sources_;
  std::chrono::milliseconds timeLimit_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace quorvane::session_video
