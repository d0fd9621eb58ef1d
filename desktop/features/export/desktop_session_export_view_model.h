#pragma once

// One session's video export as the dialog configures it: what to export (the whole video, one lap or a
// range of laps), whether in and out laps are kept, whether the video opens with the intro title, and why
// the current choice cannot go. Every change re-runs the preflight; only the newest run's answer is kept.
// `enqueue` turns the choice into a queued export with its chosen file.

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/session/domain/session_video_overlay_labels.h"
#include "desktop/features/export/desktop_video_export.h"

namespace quorvane::desktop {

class DesktopSessionExportViewModel : public QObject {
  Q_OBJECT

 public:
  struct Options {
    bool includeInAndOutLaps = false;
    std::optional<bool> startWithIntroTitle;  // none follows the layout
  };

  DesktopSessionExportViewModel(SessionRecordingSummary session, std::shared_ptr<DesktopVideoExport> videoExport,
                                DesktopExportLayoutSnapshotFn layoutSnapshot, Options options, QObject* parent = nullptr);
  DesktopSessionExportViewModel(SessionRecordingSummary session, std::shared_ptr<DesktopVideoExport> videoExport,
                                DesktopExportLayoutSnapshotFn layoutSnapshot, QObject* parent = nullptr)
      : DesktopSessionExportViewModel(std::move(session), std::move(videoExport), std::move(layoutSnapshot), Options{},
                                      parent) {}
  ~DesktopSessionExportViewModel() override;

  const SessionRecordingSummary& session() const { return session_; }

  // ---- The choice.
  const std::optional<SessionLapSummary>& selectedLap() const { return selectedLap_; }
  bool lapRangeChosen() const { return lapRangeChosen_; }
  bool isWholeVideo() const { return !selectedLap_ && !lapRangeChosen_; }
  // The laps that may bound a range: timed laps that end after they start.
  const std::vector<SessionLapSummary>& lapRangeLaps() const { return lapRangeLaps_; }
  bool offersLapRange() const { return lapRangeLaps_.size() >= 2; }
  std::optional<SessionLapSummary> lapRangeFrom() const;
  std::optional<SessionLapSummary> lapRangeTo() const;
  std::optional<session_video::SessionVideoExportLapRange> lapRange() const;
  bool hasTimedLaps() const;
  bool includeInAndOutLaps() const { return includeInAndOutLaps_; }
  // The explicit choice, else whether the layout shows its intro title.
  bool startWithIntroTitle() const;
  std::optional<std::int64_t> layoutIntroSeconds() const;

  void selectWholeVideo();
  void selectLap(const SessionLapSummary& lap);
  void selectLapRange();
  void setLapRangeFrom(const SessionLapSummary& lap);
  void setLapRangeTo(const SessionLapSummary& lap);
  void setIncludeInAndOutLaps(bool value);
  void setStartWithIntroTitle(bool value);

  // The export target of the current choice.
  session_video::SessionVideoExportTarget target() const;
  // The name the save panel suggests for it.
  std::string suggestedFileName() const;

  // ---- The last preflight.
  const std::optional<DesktopVideoExportBlocker>& blocker() const { return blocker_; }
  const std::optional<LinkedFootageUnavailability>& missingSource() const { return missingSource_; }
  bool timedLapsUnfilmed() const { return timedLapsUnfilmed_; }
  bool isChecking() const { return isChecking_; }
  bool isEnqueuing() const { return isEnqueuing_; }
  bool enqueueFailed() const { return enqueueFailed_; }
  // Not checking, not queueing and no blocker.
  bool canExport() const { return !isChecking_ && !isEnqueuing_ && !blocker_; }

  // Loads the layout (for the intro-title default) and runs the preflight.
  QCoro::Task<void> start();
  QCoro::Task<void> refreshPreflight();
  // Checks again, asks for the file and queues the export; the queue entry id, or none when nothing was
  // queued (already queueing, blocked, no file chosen, or a failure: then enqueueFailed()).
  QCoro::Task<std::optional<std::string>> enqueue(DesktopSaveChooser chooseFile,
                                                  session::SessionVideoOverlayLabels labels,
                                                  session_video::SessionVideoExportJobText jobText);

  void dispose();
  bool isDisposed() const { return *disposed_; }

 signals:
  void changed();

 private:
  void notify();
  void selectScope(std::optional<SessionLapSummary> lap, bool lapRange);
  void lapRangeChanged();
  QCoro::Task<std::optional<std::string>> runEnqueue(DesktopSaveChooser chooseFile,
                                                     session::SessionVideoOverlayLabels labels,
                                                     session_video::SessionVideoExportJobText jobText,
                                                     std::shared_ptr<std::optional<DesktopSaveChoice>> chosen);

  SessionRecordingSummary session_;
  std::shared_ptr<DesktopVideoExport> export_;
  DesktopExportLayoutSnapshotFn layoutSnapshot_;
  overlay_layouts::SessionVideoLayoutDocumentPtr layout_;  // the last snapshot's, for the intro default
  std::optional<SessionLapSummary> selectedLap_;
  bool lapRangeChosen_ = false;
  std::optional<SessionLapSummary> chosenLapRangeFrom_;
  std::optional<SessionLapSummary> chosenLapRangeTo_;
  std::vector<SessionLapSummary> lapRangeLaps_;
  bool includeInAndOutLaps_ = false;
  std::optional<bool> startWithIntroTitleChoice_;
  std::optional<DesktopVideoExportBlocker> blocker_;
  std::optional<LinkedFootageUnavailability> missingSource_;
  bool timedLapsUnfilmed_ = false;
  bool isChecking_ = false;
  bool isEnqueuing_ = false;
  bool enqueueFailed_ = false;
  int preflightGeneration_ = 0;
  std::shared_ptr<bool> disposed_ = std::make_shared<bool>(false);
};

}  // namespace quorvane::desktop
