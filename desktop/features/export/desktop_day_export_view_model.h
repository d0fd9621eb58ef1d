#pragma once

// A track day's video export: every session of the day checked against its footage, and the whole video
// of each exportable session queued into one chosen folder, each under a numbered name claimed there.

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/session/domain/session_video_overlay_labels.h"
#include "desktop/features/export/desktop_video_export.h"

namespace quorvane::desktop {

enum class DesktopDayExportScope { dayOptimal, videoOptimal, allSessions };

class DesktopDayExportViewModel : public QObject {
  Q_OBJECT

 public:
  struct SessionCheck {
    std::optional<DesktopVideoExportBlocker> blocker;
    SessionRecordingSummary session;
    bool timedLapsUnfilmed = false;
  };
  struct DayVideoExportFailure {
    std::string sessionId;
    std::string errorType;
  };
  struct Outcome {
    int queued = 0;
    int skipped = 0;
    std::vector<DayVideoExportFailure> failures;
  };
  struct Progress {
    int index = 0;
    int total = 0;
  };

  DesktopDayExportViewModel(std::vector<SessionRecordingSummary> sessions,
                            std::shared_ptr<DesktopVideoExport> videoExport, QObject* parent = nullptr);
  ~DesktopDayExportViewModel() override;

  const std::vector<SessionRecordingSummary>& sessions() const { return sessions_; }
  DesktopDayExportScope scope() const { return scope_; }
  bool includeInAndOutLaps() const { return includeInAndOutLaps_; }
  // None: each session follows its own layout.
  const std::optional<bool>& startWithIntroTitle() const { return startWithIntroTitle_; }
  const std::optional<std::vector<SessionCheck>>& checkedSessions() const { return checked_; }
  int timedLapsUnfilmedCount() const;
  int exportableSessionCount() const;
  bool isChecking() const { return !checked_.has_value(); }
  bool isEnqueuing() const { return enqueuingAll_; }
  bool canExport() const { return !isChecking() && !isEnqueuing() && exportableSessionCount() > 0; }
  const std::optional<Progress>& progress() const { return progress_; }
  const std::optional<Outcome>& outcome() const { return outcome_; }

  void setIncludeInAndOutLaps(bool value);
  void setStartWithIntroTitle(std::optional<bool> value);

  // Checks every session of the day.
  QCoro::Task<void> load();
  // Asks for a folder and queues every exportable session into it; never an entry id (the dialog stays
  // open to show the outcome).
  QCoro::Task<std::optional<std::string>> enqueue(DesktopSaveChooser chooseFile, DesktopFolderChooser chooseFolder,
                                                  session::SessionVideoOverlayLabels labels,
                                                  session_video::SessionVideoExportJobText jobText);

  void dispose();

 signals:
  void changed();

 private:
  void notify();
  QCoro::Task<void> checkSessions();
  QCoro::Task<void> enqueueAllSessions(DesktopFolderChooser chooseFolder, session::SessionVideoOverlayLabels labels,
                                       session_video::SessionVideoExportJobText jobText);

  std::vector<SessionRecordingSummary> sessions_;
  std::shared_ptr<DesktopVideoExport> export_;
  DesktopDayExportScope scope_ = DesktopDayExportScope::allSessions;
  bool includeInAndOutLaps_ = false;
  std::optional<bool> startWithIntroTitle_;
  std::optional<std::vector<SessionCheck>> checked_;
  int checkGeneration_ = 0;
  bool enqueuingAll_ = false;
  std::optional<Progress> progress_;
  std::optional<Outcome> outcome_;
  std::shared_ptr<bool> disposed_ = std::make_shared<bool>(false);
};

}  // namespace quorvane::desktop
