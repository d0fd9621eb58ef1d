#pragma once

// A track day's video export. Three scopes: the Day Optimal Lap of one car-and-layout group (each sector's
// quickest pass of the group's sessions, exportable only when every one was filmed), the Day Video Optimal
// lap of the same group (unfilmed sectors taken from the quickest filmed pass), and all sessions: every
// session checked against its footage and the whole video of each exportable one queued into one chosen
// folder under a numbered name claimed there. The optimal scopes run through a session export model opened
// on the group's fastest session.

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"
#include "desktop/features/export/desktop_session_export_view_model.h"
#include "desktop/features/export/desktop_video_export.h"

namespace quorvane::desktop {

enum class DesktopDayExportScope { dayOptimal, videoOptimal, allSessions };


// One car-and-layout group of the day that can have a day optimal lap, opened on its fastest session.
struct DesktopDayOptimalGroup {
  std::string label;
  SessionRecordingSummary session;
};

// The day's groups: sessions of one track layout, car and local day, at least two of them, in the order of
// their first session. The label is the car's name, with the layout's name when the day has several layouts.
std::vector<DesktopDayOptimalGroup> desktopDayOptimalGroups(const std::vector<SessionRecordingSummary>& sessions);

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
  bool isOptimalScope() const { return scope_ != DesktopDayExportScope::allSessions; }
  const std::vector<DesktopDayOptimalGroup>& groups() const { return groups_; }
  int selectedGroupIndex() const { return selectedGroupIndex_; }
  const DesktopDayOptimalGroup* selectedGroup() const;
  // The open model of the selected group, or none.
  DesktopSessionExportViewModel* optimalModel() const;
  // The layout chosen for the optimal scopes, else the selected group's own once it is open.
  overlay_layouts::SessionVideoLayoutDocumentPtr selectedLayout() const;
  // The loaded choices followed by the selected layout, one entry per id (a later one takes the earlier's place).
  std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> layoutChoices() const;
  bool includeInAndOutLaps() const { return includeInAndOutLaps_; }
  // The explicit choice; else none for all sessions (each follows its own layout), else whether the
  // selected layout shows its intro title.
  std::optional<bool> startWithIntroTitle() const;
  bool introTitleFollowsEachSessionLayout() const { return !isOptimalScope(); }
  std::optional<std::int64_t> layoutIntroSeconds() const;
  const std::optional<std::vector<SessionCheck>>& checkedSessions() const { return checked_; }
  int timedLapsUnfilmedCount() const;
  int exportableSessionCount() const;
  bool isChecking() const;
  bool isEnqueuing() const;
  std::optional<DesktopVideoExportBlocker> blocker() const;
  std::optional<LinkedFootageUnavailability> missingSource() const;
  bool enqueueFailed() const;
  // The optimal scope's chosen file whose name or path the file system could not hold.
  std::optional<FileNameTooLong> nameTooLong() const;
  std::optional<video_export::DayOptimalVideoExportPreparation> preparation() const;
  // The prepared day optimal lap has sectors whose quickest pass is not on video.
  bool isDayOptimalUnfilmed() const;
  bool canExport() const;
  const std::optional<Progress>& progress() const { return progress_; }
  const std::optional<Outcome>& outcome() const { return outcome_; }

  void selectScope(DesktopDayExportScope scope);
  void selectGroup(int index);
  void selectLayout(overlay_layouts::SessionVideoLayoutDocumentPtr layout);
  void setIncludeInAndOutLaps(bool value);
  void setStartWithIntroTitle(std::optional<bool> value);

  // Loads the layout choices, checks every session of the day and opens the selected group, together.
  QCoro::Task<void> load();
  // An optimal scope: the group model's export (its entry id, or none). All sessions: asks for a folder and
  // queues every exportable session into it; never an entry id (the dialog stays open to show the outcome).
  QCoro::Task<std::optional<std::string>> enqueue(DesktopSaveChooser chooseFile, DesktopFolderChooser chooseFolder,
                                                  video_overlay::SessionVideoOverlayLabels labels,
                                                  session_video::SessionVideoExportJobText jobText);

  void dispose();

 signals:
  void changed();

 private:
  struct OpenGroup {
    QPointer<DesktopSessionExportViewModel> model;
    DesktopExportLayoutSnapshot snapshot;
  };

  void notify();
  QCoro::Task<void> loadLayouts();
  QCoro::Task<void> openSelectedGroup();
  QCoro::Task<void> checkSessions();
  QCoro::Task<void> enqueueAllSessions(DesktopFolderChooser chooseFolder, video_overlay::SessionVideoOverlayLabels labels,
                                       session_video::SessionVideoExportJobText jobText);

  std::vector<SessionRecordingSummary> sessions_;
  std::shared_ptr<DesktopVideoExport> export_;
  std::vector<DesktopDayOptimalGroup> groups_;
  DesktopDayExportScope scope_ = DesktopDayExportScope::allSessions;
  int selectedGroupIndex_ = 0;
  std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> loadedLayouts_;
  // Shared with the group models' snapshot providers, which read it each time they need the layout.
  std::shared_ptr<overlay_layouts::SessionVideoLayoutDocumentPtr> chosenLayout_ =
      std::make_shared<overlay_layouts::SessionVideoLayoutDocumentPtr>();
  std::map<int, OpenGroup> optimalModels_;
  std::set<int> openingGroups_;
  bool includeInAndOutLaps_ = false;
  std::optional<bool> introTitle_;
  std::optional<std::vector<SessionCheck>> checked_;
  int checkGeneration_ = 0;
  bool enqueuingAll_ = false;
  std::optional<Progress> progress_;
  std::optional<Outcome> outcome_;
  std::shared_ptr<bool> disposed_ = std::make_shared<bool>(false);
};

}  // namespace quorvane::desktop
