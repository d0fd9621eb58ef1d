#pragma once

// The export jobs of the background task centre and the user's actions on them: cancel one job, pause all
// exports, resume all. A cancelled job shows as cancelled at once, before the queue confirms, and comes back as
// it was when the cancel fails; busy marks let the page disable its controls while an action runs. Main loop
// only; start-up holds one for the run.

#include <QCoro/QCoroTask>
#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "core/platform/async/broadcast.h"
#include "core/platform/time/clock.h"

namespace quorvane::background_tasks {

class BackgroundTasksViewModel : public QObject {
  Q_OBJECT

 public:
  using Job = session_video::SessionVideoExportJobSnapshot;
  using Jobs = std::vector<Job>;

  // `clock` gives a cancelled job its finish time; null: the installed clock.
  explicit BackgroundTasksViewModel(std::shared_ptr<video_export::VideoExportJobActions> actions,
                                    std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
  ~BackgroundTasksViewModel() override;

  // Follows the queue's display jobs (once, however often called) and shows its current ones. A list that
  // cannot be built leaves the last one on screen.
  void load();

  const Jobs& jobs() const { return jobs_; }
  // The queued, running and paused jobs in display order.
  Jobs activeJobs() const;
  // Some job is active and every active job is paused.
  bool isExportingPaused() const;
  // A cancel of that job is in progress.
  bool isJobBusy(const std::string& jobId) const { return busyJobIds_.contains(jobId); }
  // A pause-all or resume-all is in progress.
  bool isPauseResumeBusy() const { return pauseResumeBusy_; }

  // One cancel per job at a time; a second one while the first runs does nothing. Never fails: a refused
  // cancel is logged and the job shows as the queue last reported it.
  QCoro::Task<void> cancelJob(std::string jobId);
  // One pause-all or resume-all at a time; never fail (a failure is logged).
  QCoro::Task<void> pauseAllExports();
  QCoro::Task<void> resumeAllExports();

  // Stops following the queue; nothing notifies afterwards.
  void dispose();

 signals:
  // Anything above changed; never after dispose.
  void changed();

 private:
  QCoro::Task<void> runPauseResumeAction(std::string_view action, bool pause);
  void setJobs(const Jobs& jobs);
  void upsertJob(const Job& job);
  const Job* findJob(const std::string& jobId) const;
  Job cancelledCopy(const Job& job) const;
  void notify();

  std::shared_ptr<video_export::VideoExportJobActions> actions_;
  std::shared_ptr<Clock> clock_;
  Jobs jobs_;
  std::set<std::string> busyJobIds_;
  // Per cancel in flight: the job as the queue last reported it (at first, as it was before the cancel), shown
  // again when the cancel fails.
  std::map<std::string, Job> pendingCancellations_;
  std::optional<Broadcast<Jobs>::Subscription> subscription_;
  bool pauseResumeBusy_ = false;
  bool disposed_ = false;
  // Actions resuming after the object is gone check this before touching it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::background_tasks
