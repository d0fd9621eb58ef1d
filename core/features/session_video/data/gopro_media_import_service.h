#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/camera/data/gopro_usb_camera_scanner.h"
#include "core/features/camera/domain/camera_device.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/gopro_http_client.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "core/features/session_video/domain/gopro_http_api.h"
#include "core/features/session_video/domain/gopro_media_list.h"
#include "core/features/session_video/domain/gopro_video_matcher.h"
#include "core/features/session_video/domain/session_video_batch_state.h"
#include "core/features/session_video/domain/video_import_match.h"
#include "core/features/session_video/domain/video_import_progress.h"
#include "core/platform/json/json_value.h"
#include "core/platform/time/clock.h"

namespace quorvane {
class WorkerPool;
}

namespace quorvane::session_video {

// Whatever link set-up a transport needed; released when the media load or download ends.
class GoProMediaAccessConnector {
 public:
  virtual ~GoProMediaAccessConnector() = default;
  virtual QCoro::Task<void> release();
};

// The desktop's connector: the camera is reached over its USB cable only, nothing to set up or release.
class UsbOnlyGoProMediaAccessConnector final : public GoProMediaAccessConnector {};

// A camera answer other than 200: "GoPro returned HTTP <status> for <path>.", then the request URI.
class GoProHttpStatusException : public std::runtime_error {
 public:
  GoProHttpStatusException(int status, std::string path, const QUrl& uri);
  int status() const { return status_; }

 private:
  int status_;
};

// An unexpected status or resume offset while downloading a file; never retried.
class GoProDownloadStatusException : public GoProHttpException {
 public:
  GoProDownloadStatusException(const std::string& message, const QUrl& uri)
      : GoProHttpException(GoProHttpFailure::protocol, message, uri) {}
};

// A downloaded camera file.
struct DownloadedGoProFile {
  std::int64_t writtenBytes = 0;
  std::optional<std::int64_t> progressTotalBytes{};
};

enum class GoProMediaListProbe { reachable, wrongApi, unreachable };

// Imports footage from a GoPro attached by USB in its networked mode: finds the camera among the host's
// USB network candidates, lists and ranks its media for sessions, and downloads a chosen match into the
// session's managed storage with resume and rollback. One instance for the run; one camera operation at a
// time (the footage-import coordinator orders them). Logs under "gopro_video_import".
class GoProMediaImportService {
 public:
  using ConnectorFactory = std::function<std::shared_ptr<GoProMediaAccessConnector>()>;

  // The timings and limits of camera requests and downloads.
  struct Settings {
    QUrl wifiBaseUri{QStringLiteral("http://10.5.5.9:8080")};
    std::chrono::milliseconds probeLimit{2'000};
    std::chrono::milliseconds wiredControlLimit{3'000};
    std::chrono::milliseconds getLimit{8'000};
    std::chrono::milliseconds getRetryDelay{2'000};
    std::chrono::milliseconds usbGracePeriod{2'500};
    std::chrono::milliseconds usbGraceStep{250};
    std::chrono::milliseconds requestTimeout{20'000};
    std::chrono::milliseconds idleTimeout{30'000};
    std::int64_t blockBytes = 8'388'608;
    int attemptLimit = 50;
    int fruitlessLimit = 4;
    std::vector<std::chrono::milliseconds> retryDelays{std::chrono::seconds(1), std::chrono::seconds(2),
                                                       std::chrono::seconds(4)};
    std::int64_t sampleIntervalMs = 5'000;
    std::int64_t maxListBytes = 64 * 1024 * 1024;
    std::int64_t maxInfoBytes = 1024 * 1024;
    std::int64_t maxThumbnailBytes = 16 * 1024 * 1024;
  };

  GoProMediaImportService(ConnectorFactory connectorFactory, std::shared_ptr<camera::GoProUsbCameraScanner> scanner,
                          std::shared_ptr<SessionVideoLinkStore> links,
                          std::shared_ptr<const VideoImportStorageGuard> storageGuard,
                          std::shared_ptr<PhoneStorageUsageProvider> storageUsage, std::shared_ptr<GoProHttpClient> http,
                          std::shared_ptr<Clock> clock, Settings settings);
  GoProMediaImportService(ConnectorFactory connectorFactory, std::shared_ptr<camera::GoProUsbCameraScanner> scanner,
                          std::shared_ptr<SessionVideoLinkStore> links,
                          std::shared_ptr<const VideoImportStorageGuard> storageGuard,
                          std::shared_ptr<PhoneStorageUsageProvider> storageUsage, std::shared_ptr<GoProHttpClient> http,
                          std::shared_ptr<Clock> clock)
      : GoProMediaImportService(std::move(connectorFactory), std::move(scanner), std::move(links),
                                std::move(storageGuard), std::move(storageUsage), std::move(http), std::move(clock),
                                Settings{}) {}
  ~GoProMediaImportService();

  // Whether a wired camera answers; the same candidate list as the last positive poll answers at once.
  QCoro::Task<bool> isUsbCameraDetected();

  QCoro::Task<std::vector<VideoImportMatch>> loadMatches(camera::CameraDevice device,
                                                         VideoImportProgressCallback onProgress,
                                                         SessionRecordingSummary session);
  QCoro::Task<std::vector<SessionVideoMatchSet>> loadBatchMatches(camera::CameraDevice device,
                                                                  VideoImportCancellation isCancelled,
                                                                  VideoImportProgressCallback onProgress,
                                                                  std::vector<SessionRecordingSummary> sessions);

  // Downloads every file of the match, saving the link list after each; all or nothing: a failure deletes
  // this match's files and restores the earlier links.
  QCoro::Task<SessionVideoImportResult> downloadMatch(bool append, camera::CameraDevice device,
                                                      VideoImportCancellation isCancelled,
                                                      bool requestTurboTransfer, bool releaseTurboTransfer,
                                                      VideoImportMatch match, VideoImportProgressCallback onProgress,
                                                      SessionRecordingSummary session);

  QCoro::Task<void> disableTurboTransferIfActive();
  QCoro::Task<void> releaseImportResources() { return disableTurboTransferIfActive(); }

  // Link state, for the coordinator and tests.
  const QUrl& activeBaseUri() const { return activeBase_; }
  VideoImportTransport transport() const { return transport_; }
  bool turboTransferActive() const { return turboTransfer_; }

  // The operations below are the service's inner steps; public for the tests of each step.
  QCoro::Task<std::shared_ptr<GoProMediaAccessConnector>> prepareMediaAccess(camera::CameraDevice device,
                                                                             VideoImportCancellation isCancelled,
                                                                             VideoImportProgressCallback onProgress);
  QCoro::Task<GoProMediaListProbe> probeGoProMediaList(QUrl base, GoProHttpDialect dialect);
  // The current dialect when its listing answers; else, with `allowLegacy` and a camera that answered without
  // that listing, the older dialect when its own listing answers; else none. The import flows never allow the
  // older one.
  QCoro::Task<std::optional<GoProHttpDialect>> resolveGoProHttpDialect(bool allowLegacy, QUrl base);
  // Whether the current listing answers at `base`.
  QCoro::Task<bool> isGoProHttpReachable(QUrl base);
  QCoro::Task<Json> getJson(std::string path, int maxAttempts = 5,
                            std::vector<std::pair<std::string, std::string>> query = {},
                            std::set<std::string> slashPreserving = {}, std::int64_t maxBytes = 0);
  QCoro::Task<QByteArray> getBytes(std::string path, std::vector<std::pair<std::string, std::string>> query,
                                   std::set<std::string> slashPreserving, std::int64_t maxBytes);
  QCoro::Task<bool> trySetTurboTransfer(bool enable);
  QCoro::Task<void> releaseUsbTransportIfActive();
  QCoro::Task<std::vector<ImportMediaFile>> loadMedia(camera::CameraDevice device, VideoImportCancellation isCancelled,
                                                      VideoImportProgressCallback onProgress);
  QCoro::Task<DownloadedGoProFile> downloadFile(std::int64_t completedBytes, SessionVideoDownloadDestination destination,
                                                std::int64_t fileCount, std::int64_t fileIndex,
                                                VideoImportCancellation isCancelled,
                                                VideoImportProgressCallback onProgress,
                                                std::optional<std::int64_t> remainingDeclaredBytes,
                                                std::int64_t remainingKnownBytes, VideoImportSegment segment);
  // The error unchanged, or UsbCameraDisconnectedException when the USB camera's endpoint has gone.
  std::exception_ptr mapUsbTransportError(std::exception_ptr error);

  void setTransportForTest(QUrl base, VideoImportTransport transport) {
    activeBase_ = std::move(base);
    transport_ = transport;
  }

 private:
  QCoro::Task<void> tryEnableWiredUsbControl(QUrl candidate);
  QCoro::Task<std::optional<QUrl>> validateUsbCandidates(std::vector<QUrl> candidates,
                                                         VideoImportCancellation isCancelled);
  QCoro::Task<std::optional<QUrl>> detectUsbCamera(VideoImportCancellation isCancelled,
                                                   VideoImportProgressCallback onProgress);
  QCoro::Task<void> waitFor(std::chrono::milliseconds delay);
  QCoro::Task<QByteArray> getWithRetries(std::string path, int maxAttempts,
                                         std::vector<std::pair<std::string, std::string>> query,
                                         std::set<std::string> slashPreserving, std::int64_t maxBytes,
                                         std::function<void(const QByteArray&)> check);
  void releaseScanner();
  QCoro::Task<GoProLoadedMedia> loadMediaInfo(ImportMediaFile file);
  QCoro::Task<std::optional<std::vector<std::uint8_t>>> loadMediaThumbnail(ImportMediaFile file);
  QCoro::Task<std::vector<ImportMediaFile>> listAndEnrich(VideoImportCancellation isCancelled,
                                                          VideoImportProgressCallback onProgress);
  QCoro::Task<SessionVideoImportResult> downloadUnderLease(bool append, camera::CameraDevice device,
                                                           VideoImportCancellation isCancelled,
                                                           bool requestTurboTransfer, VideoImportMatch match,
                                                           VideoImportProgressCallback onProgress,
                                                           SessionRecordingSummary session,
                                                           SessionVideoMutationLease lease,
                                                           std::vector<SessionVideoSegment> earlier,
                                                           std::vector<SessionVideoDownloadDestination>& planned,
                                                           std::vector<SessionVideoSegment>& downloaded,
                                                           std::shared_ptr<GoProMediaAccessConnector>& connector);
  QCoro::Task<void> rollbackDownloadedMatch(std::vector<SessionVideoSegment> downloaded,
                                            SessionVideoMutationToken token, std::vector<SessionVideoSegment> earlier,
                                            SessionRecordingSummary session);
  QCoro::Task<std::optional<std::int64_t>> freeStorageBytes();
  void logIdentifiedByLength(const SessionRecordingSummary& session, const std::vector<VideoImportMatch>& matches) const;

  ConnectorFactory connectorFactory_;
  std::shared_ptr<camera::GoProUsbCameraScanner> scanner_;
  std::shared_ptr<SessionVideoLinkStore> links_;
  std::shared_ptr<const VideoImportStorageGuard> storageGuard_;
  std::shared_ptr<PhoneStorageUsageProvider> storageUsage_;
  std::shared_ptr<GoProHttpClient> http_;
  std::shared_ptr<Clock> clock_;
  Settings settings_;
  QUrl activeBase_;
  VideoImportTransport transport_ = VideoImportTransport::wifi;
  GoProHttpDialect dialect_ = GoProHttpDialect::open();
  bool turboTransfer_ = false;
  std::optional<std::vector<QUrl>> rememberedCandidates_;
  GoProVideoMatcher matcher_;
  std::unique_ptr<WorkerPool> writer_;
};

// "<s> second(s)" from 1,000 ms on, else "<ms> millisecond(s)".
std::string formatDurationForLog(std::chrono::milliseconds duration);

}  // namespace quorvane::session_video
