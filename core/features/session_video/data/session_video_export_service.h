#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/session_video/domain/session_video_export_job_snapshot.h"

namespace quorvane::session_video {

// Overlay exports as jobs of the host's export engine: enqueued, followed, paused, resumed, cancelled and
// cleared here. `jobsPublished` carries the whole list of the jobs the service knows, in a stable order,
// whenever one of them changes.
class SessionVideoExportService : public QObject {
  Q_OBJECT

 public:
  using ProgressCallback = std::function<void(const SessionVideoExportProgress&)>;
  using JobsCallback = std::function<void(const std::vector<SessionVideoExportJobSnapshot>&)>;

  using QObject::QObject;

  virtual QCoro::Task<SessionVideoExportJobSnapshot> enqueueVideoExportJob(SessionVideoExportJobRequest request,
                                                                           ProgressCallback onProgress) = 0;
  // Passes every published list to onJobs, then the host's own listing as one more list (a listing error
  // goes to onError). Disconnecting the returned connection ends the published lists.
  virtual QMetaObject::Connection watchVideoExportJobs(JobsCallback onJobs,
                                                       std::function<void(std::exception_ptr)> onError = {}) = 0;
  virtual QCoro::Task<std::vector<SessionVideoExportJobSnapshot>> listVideoExportJobs() = 0;
  // The job's snapshot, or none when the host knows no such job.
  virtual QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> pauseVideoExportJob(std::string jobId) = 0;
  virtual QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> resumeVideoExportJob(std::string jobId) = 0;
  virtual QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> cancelVideoExportJob(std::string jobId) = 0;
  virtual QCoro::Task<void> clearVideoExportJob(std::string jobId) = 0;
  virtual QCoro::Task<SessionVideoExportCapabilities> videoExportCapabilities() = 0;
  // Shows a finished export in the file manager: the file at `path` (a snapshot's export path) when given,
  // else the export named `fileName`, else the latest one. False when nothing could be shown.
  virtual QCoro::Task<bool> openSavedExport(std::optional<std::string> fileName,
                                            std::optional<std::string> path = std::nullopt) = 0;

 signals:
  void jobsPublished(const std::vector<quorvane::session_video::SessionVideoExportJobSnapshot>& jobs);
};

// Pauses every queued or running job of the host, one after another; the first failure ends it.
QCoro::Task<void> pauseAllVideoExports(SessionVideoExportService& service);

}  // namespace quorvane::session_video
