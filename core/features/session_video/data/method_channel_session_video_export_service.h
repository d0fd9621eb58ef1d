#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_video/data/session_video_export_service.h"
#include "core/features/session_video/data/video_export_failure_report.h"
#include "core/platform/async/completer.h"
#include "core/platform/channels/method_channel.h"

namespace quorvane::session_video {

// The application's end of "quorvane/video_export". Each job gets the id "video-export-<µs>-<sequence>" and
// its output folder "<exports>/<jobId>/"; the last snapshot of every job is kept, snapshots older than the
// one kept (by update sequence, or live after a finished one) are dropped, and each stored snapshot goes
// to the failure reporter. Main loop only. Logs on scope "video_export".
class MethodChannelSessionVideoExportService final : public SessionVideoExportService {
  Q_OBJECT

 public:
  static constexpr const char* kChannelName = "quorvane/video_export";

  MethodChannelSessionVideoExportService(channels::BinaryMessenger& messenger, std::filesystem::path exportsDirectory,
                                         QObject* parent = nullptr);

  QCoro::Task<SessionVideoExportJobSnapshot> enqueueVideoExportJob(SessionVideoExportJobRequest request,
                                                                   ProgressCallback onProgress) override;
  QMetaObject::Connection watchVideoExportJobs(JobsCallback onJobs,
                                               std::function<void(std::exception_ptr)> onError = {}) override;
  QCoro::Task<std::vector<SessionVideoExportJobSnapshot>> listVideoExportJobs() override;
  QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> pauseVideoExportJob(std::string jobId) override;
  QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> resumeVideoExportJob(std::string jobId) override;
  QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> cancelVideoExportJob(std::string jobId) override;
  QCoro::Task<void> clearVideoExportJob(std::string jobId) override;
  QCoro::Task<SessionVideoExportCapabilities> videoExportCapabilities() override;
  QCoro::Task<bool> openSavedExport(std::optional<std::string> fileName,
                                    std::optional<std::string> path = std::nullopt) override;

  // The jobs as last stored, in the order they were first seen.
  std::vector<SessionVideoExportJobSnapshot> currentJobs() const;
  const std::filesystem::path& exportsDirectory() const { return exportsDirectory_; }
  // The audio mix a job enqueued in this run was sent with (an empty inner value: none); none for a job this
  // run did not enqueue.
  std::optional<std::optional<std::string>> audioMixPathOf(const std::string& jobId) const;

  // "<exports>/<jobId>/<name>", the folder created and an older file of that name removed. The name is
  // reduced to its last plain component ("export.mp4" when none is left), so it never leaves the folder;
  // a job id that is not one plain component throws std::invalid_argument.
  std::filesystem::path outputFileForJob(const std::string& jobId, const std::string& outputFileName) const;

 private:
  // Removes "<exports>/<jobId>" when it is an empty folder.
  void removeEmptyJobFolder(const std::string& jobId) const;
  struct StoreOptions {
    bool publish = true;
    bool forwardProgress = true;
    bool force = false;
  };

  void ensureHostCallHandler();
  void handleHostCall(const channels::MethodCall& call, channels::MethodResult result);
  void registerProgressCallback(const std::string& operationId, ProgressCallback callback);
  void unregisterProgressCallback(const std::string& operationId);
  SessionVideoExportJobSnapshot storeJobSnapshot(SessionVideoExportJobSnapshot snapshot, StoreOptions options);
  std::optional<SessionVideoExportJobSnapshot> optimisticallyCancel(const std::string& jobId);
  void restoreJobSnapshot(const std::string& jobId, const std::optional<SessionVideoExportJobSnapshot>& before);
  void publish();
  const SessionVideoExportJobSnapshot* current(const std::string& jobId) const;
  QCoro::Task<std::optional<SessionVideoExportCapabilities>> hostCapabilities();
  QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> pauseOrResume(const char* method, const char* trace,
                                                                          std::string jobId);
  QCoro::Task<void> ensurePhotosPermission();
  QCoro::Task<channels::ChannelValue> invoke(const char* method, channels::ChannelValue arguments = {});
  QCoro::Task<channels::ChannelValue> traced(const char* trace, const char* method,
                                             channels::ChannelValue arguments = {});
  QCoro::Task<std::filesystem::path> prepareOutputFile(std::string jobId, std::string outputFileName);
  // The full request map, or its staged form when the host reads render specs from a folder.
  QCoro::Task<channels::ChannelValue> sendEnqueue(const SessionVideoExportJobRequest& request,
                                                  const std::optional<SessionVideoExportCapabilities>& capabilities,
                                                  const std::filesystem::path& outputFile, const std::string& jobId,
                                                  std::optional<std::filesystem::path>& staged);

  std::filesystem::path exportsDirectory_;
  channels::MethodChannel channel_;
  VideoExportFailureReporter reporter_;
  std::vector<std::pair<std::string, ProgressCallback>> progressCallbacks_;
  std::map<std::string, SessionVideoExportJobSnapshot> savedBeforeCancel_;
  std::map<std::string, std::optional<std::string>> audioMixPaths_;
  std::vector<std::pair<std::string, SessionVideoExportJobSnapshot>> current_;
  std::int64_t nextSequence_ = 0;
  bool hostCallHandlerInstalled_ = false;
  std::optional<SharedFuture<std::optional<SessionVideoExportCapabilities>>> capabilities_;
};

}  // namespace quorvane::session_video
