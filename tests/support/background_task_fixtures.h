#pragma once

// Small building blocks of background task tests: history records, export job snapshots, a scripted export
// job list and a footage job held until the test ends it.

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/background_tasks/presentation/background_tasks_view_model.h"
#include "core/platform/async/broadcast.h"
#include "core/platform/async/completer.h"
#include "desktop/features/background_tasks/background_task_history_record.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"

namespace quorvane::testing {

inline background_tasks::BackgroundTaskHistoryRecord taskRecord(
    std::string id, background_tasks::BackgroundTaskKind kind, background_tasks::BackgroundTaskOutcome outcome,
    std::int64_t finishedAtMs) {
  background_tasks::BackgroundTaskHistoryRecord record;
  record.id = std::move(id);
  record.kind = kind;
  record.outcome = outcome;
  record.finishedAtMs = finishedAtMs;
  return record;
}

inline session_video::SessionVideoExportJobSnapshot exportJob(std::string id, session_video::SessionVideoExportJobState state) {
  session_video::SessionVideoExportJobSnapshot job;
  job.jobId = std::move(id);
  job.state = state;
  session_video::SessionVideoExportJobMetadata metadata;
  metadata.sessionId = "s1";
  metadata.sessionTrackName = "Spa";
  job.metadata = metadata;
  return job;
}

// The export queue's job list as a test publishes it; cancels, pauses and resumes only count.
class ScriptedExportJobs final : public video_export::VideoExportJobActions {
 public:
  using Jobs = std::vector<session_video::SessionVideoExportJobSnapshot>;
  Broadcast<Jobs> jobs;
  int cancels = 0;

  Broadcast<Jobs>::Subscription watchJobs(std::function<void(const Jobs&)> listener) override {
    return jobs.listen(std::move(listener));
  }
  Jobs currentJobs() const override { return jobs.current(); }
  QCoro::Task<std::optional<session_video::SessionVideoExportJobSnapshot>> cancel(std::string) override {
    ++cancels;
    co_return std::nullopt;
  }
  QCoro::Task<void> pauseAll() override { co_return; }
  QCoro::Task<void> resumeAll() override { co_return; }
};

// A footage job that runs until the test ends it.
struct HeldFootageJob {
  Completer<desktop::DesktopFootageImportCoordinator::JobResult> finish;
  bool started = false;
  desktop::DesktopFootageImportCoordinator::JobWork work() {
    return [this](desktop::DesktopFootageImportCoordinator::Job&)
               -> QCoro::Task<desktop::DesktopFootageImportCoordinator::JobResult> {
      started = true;
      auto finishing = finish.future().wait();
      co_return co_await std::move(finishing);
    };
  }
};

}  // namespace quorvane::testing
