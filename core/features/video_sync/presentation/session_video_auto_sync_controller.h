#pragma once

// Runs the automatic sync methods for one target (a clip group or an audio track) and keeps each method's
// last outcome, so that the workspace can show the method log, run one method on its own, apply a find or
// go back to the automatically found offset. Detection and storage belong to the owner, given as the
// detect and apply functions. A run or apply that finishes after the target changed, after a newer run
// began or after dispose changes nothing. Main loop only; log scope "video_sync".

#include <QObject>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/features/video_sync/domain/video_auto_sync_outcome.h"

namespace quorvane::video_sync {

enum class SessionVideoAutoSyncRunResult { applied, found, confirmed, notFound, failed, superseded, unavailable };

const char* sessionVideoAutoSyncRunResultName(SessionVideoAutoSyncRunResult result);

// Whether a stored automatic result with this source may be offered for a target with these methods:
// a "captureWindow" result only where `captureWindow` is among them; any other source, or none, always.
bool sessionVideoAutoSyncResultOffered(const std::optional<std::string>& source,
                                       const std::set<VideoAutoSyncMethod>& methods);

class SessionVideoAutoSyncController : public QObject {
  Q_OBJECT

 public:
  // (method, none) when a method starts; (method, outcome) when it finished.
  using ReportFunction = std::function<void(VideoAutoSyncMethod, std::optional<VideoAutoSyncMethodOutcome>)>;
  // Runs the target's detectors (all, or only the single method); none when it did not run or its
  // applied result was not stored. In a complete run the breakdown's applied result is already stored.
  // `importRun` is the import sync run a run belongs to, when one started it.
  using DetectFunction = std::function<QCoro::Task<std::optional<VideoAutoSyncBreakdown>>(
      std::string targetId, ReportFunction report, VideoAutoSyncMode mode, std::optional<VideoAutoSyncMethod> only,
      std::optional<std::int64_t> importRun)>;
  // Stores an offset for the target; true when stored.
  using ApplyFunction =
      std::function<QCoro::Task<bool>(std::string targetId, std::int64_t offsetMs, std::string source)>;

  struct Selection {
    std::optional<std::string> targetId;
    std::int64_t workingOffsetMs = 0;
    std::optional<std::string> workingSource;
    std::optional<std::int64_t> autoOffsetMs;
    std::optional<std::string> autoSource;
    std::set<VideoAutoSyncMethod> availableMethods;
    // Why a method that is not offered cannot run, where the caller knows; the method log shows it.
    std::map<VideoAutoSyncMethod, VideoAutoSyncUnavailableReason> unavailableReasons;
  };

  SessionVideoAutoSyncController(DetectFunction detect, ApplyFunction apply, QObject* parent = nullptr);

  void configureSelection(Selection selection);
  bool canRun() const;
  QCoro::Task<SessionVideoAutoSyncRunResult> run(std::optional<VideoAutoSyncMethod> only = std::nullopt,
                                                 VideoAutoSyncMode mode = VideoAutoSyncMode::onDemand,
                                                 std::optional<std::int64_t> importRun = std::nullopt);
  QCoro::Task<bool> applyMethod(VideoAutoSyncMethodOutcome outcome);
  std::optional<std::int64_t> restoreAutoOffset();
  void updateWorkingOffset(std::int64_t offsetMs);
  // A measured find that is not in effect, for the workspace to offer.
  std::optional<VideoAutoSyncMethodOutcome> unappliedFind() const;
  void dispose();

  // The method log, in insertion order.
  const std::vector<VideoAutoSyncMethodOutcome>& outcomes() const { return outcomes_; }
  std::optional<VideoAutoSyncMethodOutcome> outcomeOf(VideoAutoSyncMethod method) const;
  const std::set<VideoAutoSyncMethod>& analysingMethods() const { return analysing_; }
  const std::set<VideoAutoSyncMethod>& availableMethods() const { return available_; }
  const std::optional<std::string>& targetId() const { return targetId_; }
  std::int64_t workingOffsetMs() const { return workingOffsetMs_; }
  const std::optional<std::string>& workingSource() const { return workingSource_; }
  const std::optional<std::string>& savedSource() const { return savedSource_; }
  const std::optional<std::int64_t>& autoOffsetMs() const { return autoOffsetMs_; }
  const std::optional<std::string>& autoSource() const { return autoSource_; }
  const std::optional<VideoAutoSyncBreakdown>& lastBreakdown() const { return lastBreakdown_; }
  bool isRunning() const { return running_; }
  bool isApplying() const { return applying_; }
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  void putOutcome(VideoAutoSyncMethodOutcome outcome);
  void removeOutcome(VideoAutoSyncMethod method);
  void seedMethodLog();
  VideoAutoSyncMethodOutcome unavailableOutcome(VideoAutoSyncMethod method) const;
  void markApplied(std::optional<VideoAutoSyncMethod> method);
  // A single method's outcome is applied when it found the working offset by the working source's method.
  VideoAutoSyncMethodOutcome asSingleMethodOutcome(VideoAutoSyncMethodOutcome outcome) const;
  bool isCurrent(std::int64_t generation, const std::optional<std::string>& targetId) const;
  void notify();

  DetectFunction detect_;
  ApplyFunction apply_;
  std::vector<VideoAutoSyncMethodOutcome> outcomes_;
  std::set<VideoAutoSyncMethod> analysing_;
  std::set<VideoAutoSyncMethod> available_;
  std::map<VideoAutoSyncMethod, VideoAutoSyncUnavailableReason> unavailableReasons_;
  std::optional<std::string> targetId_;
  std::int64_t workingOffsetMs_ = 0;
  std::optional<std::string> workingSource_;
  std::optional<std::string> savedSource_;
  std::optional<std::int64_t> autoOffsetMs_;
  std::optional<std::string> autoSource_;
  std::optional<VideoAutoSyncBreakdown> lastBreakdown_;
  std::int64_t generation_ = 0;
  bool running_ = false;
  bool applying_ = false;
  bool disposed_ = false;
};

}  // namespace quorvane::video_sync
