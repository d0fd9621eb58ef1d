#pragma once

// One session's video export as the dialog configures it: what to export (the whole video, one lap, a range
// of laps, the session's optimal lap or the day's), whether in and out laps are kept, whether the video opens
// with the intro title, and why the current choice cannot go. Every change re-runs the preflight; only the
// newest run's answer is kept. The optimal laps on offer are worked out once; the day's optimal lap is
// prepared (analysed over the day's sessions and planned over their footage) when it is first chosen.
// `enqueue` turns the choice into a queued export with its chosen file, or, for the videos folder, a queued
// export the host copies into the user's videos folder when it has rendered it.

#include <filesystem>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/lap_analysis/data/day_optimal_lap_preparer.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/video_export/presentation/day_optimal_video_export.h"
#include "core/features/session_video/domain/optimal_lap_video_plan.h"
#include "core/platform/async/completer.h"
#include "core/platform/storage/file_name_limits.h"
#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"
#include "desktop/features/export/desktop_video_export.h"

namespace quorvane::desktop {

// The Background the export of a layout snapshot draws, worked out from the clips a preflight reads, as the render
// works it out (`VideoExportRequestBuilder::exportMainCameraSourceId`).
DesktopVideoExportPreflight::MainCameraOf desktopExportMainCameraOf(const DesktopExportLayoutSnapshot& snapshot,
                                                                    std::optional<bool> startWithIntroTitle);

class DesktopSessionExportViewModel : public QObject {
  Q_OBJECT

 public:
  struct Options {
    bool includeInAndOutLaps = false;
    std::optional<bool> startWithIntroTitle;  // none follows the layout
    std::optional<DesktopOptimalExportScope> initialOptimal;  // the optimal lap the export was opened for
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
  const std::optional<DesktopOptimalExportScope>& selectedOptimal() const { return selectedOptimal_; }
  bool isWholeVideo() const { return !selectedLap_ && !lapRangeChosen_ && !selectedOptimal_; }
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
  // No-op without the session's optimal-lap plan / without a day optimal lap on offer.
  void selectOptimalLap();
  void selectDayOptimal();
  // Where the finished video goes: a file chosen in the save panel (`file`, the default) or the videos
  // folder (`photos`), which asks for no file.
  session_video::SessionVideoExportDestination destination() const { return destination_; }
  void setDestination(session_video::SessionVideoExportDestination destination);

  // ---- The optimal laps on offer.
  bool isResolvingOptimalLaps() const { return isResolvingOptimalLaps_; }
  const std::optional<session_video::OptimalLapVideoPlan>& optimalLapPlan() const { return optimalLapPlan_; }
  const std::vector<SessionRecordingSummary>& dayOptimalSessions() const { return dayOptimalSessions_; }
  bool offersDayOptimal() const { return offersDayOptimal_; }
  // The optimal lap the model was opened for is not on offer (or could not be worked out).
  bool requestedOptimalUnavailable() const { return requestedOptimalUnavailable_; }
  const std::optional<video_export::DayOptimalVideoExportPreparation>& preparation() const { return preparation_; }
  const std::optional<video_export::DayOptimalVideoComposite>& dayOptimalComposite() const { return dayOptimalComposite_; }
  const std::optional<std::int64_t>& dayOptimalLapMs() const { return dayOptimalLapMs_; }
  // Works out once which optimal laps are on offer; every call waits for that one run, also after it failed.
  QCoro::Task<void> resolveOptimalLaps();

  // The export target of the current choice.
  session_video::SessionVideoExportTarget target() const;
  // The name the save panel suggests for it.
  std::string suggestedFileName() const;

  // ---- The last preflight.
  const std::optional<DesktopVideoExportBlocker>& blocker() const { return blocker_; }
  const std::optional<LinkedFootageUnavailability>& missingSource() const { return missingSource_; }
  bool timedLapsUnfilmed() const { return timedLapsUnfilmed_; }
  // A lap or lap range the cameras do not film whole: the stretches no camera films, in ms from its start.
  const std::vector<video_export::TelemetrySpan>& unfilmedSpans() const { return unfilmedSpans_; }
  // A lap or lap range no one camera films whole, every instant of it filmed: where each camera stops and the next
  // films on, in ms from its start (a range: from its first lap's start).
  const std::vector<session_video::SessionVideoCameraHandover>& cameraHandovers() const { return cameraHandovers_; }
  // The clip group the export shows because the Background does not film the choice, with the session's clips
  // and their order to name it by; none when the Background films it.
  const std::optional<std::string>& standInClipGroupId() const { return standInClipGroupId_; }
  // What the export hears where the stand-in shows: its own sound, else the Background's over these stretches (ms
  // from the lap's or lap range's start; none for other targets) and no camera's sound elsewhere.
  struct StandInSound {
    bool ownSound = true;
    std::vector<video_export::TelemetrySpan> backgroundHeard;
  };
  const StandInSound& standInSound() const { return standInSound_; }
  const std::vector<session_video::SessionVideoSegment>& checkedSegments() const { return checkedSegments_; }
  const std::vector<std::string>& clipOrder() const { return composition_.clipOrder; }
  bool isChecking() const { return isChecking_; }
  bool isEnqueuing() const { return isEnqueuing_; }
  bool enqueueFailed() const { return enqueueFailed_; }
  // The file chosen at the last Export whose name a partial file beside it took (nothing was queued).
  const std::optional<std::filesystem::path>& takenName() const { return takenName_; }
  // The file chosen at the last Export whose name or path the file system could not hold (nothing was queued).
  const std::optional<FileNameTooLong>& nameTooLong() const { return nameTooLong_; }
  // Not checking, not queueing and no blocker.
  bool canExport() const { return !isChecking_ && !isEnqueuing_ && !blocker_; }

  // Loads the layout (for the intro-title default) and runs the preflight; `withOptimalLaps` also starts
  // working out the optimal laps on offer.
  QCoro::Task<void> start(bool withOptimalLaps = false);
  QCoro::Task<void> refreshPreflight();
  // Checks again, asks for the file and queues the export; the queue entry id, or none when nothing was
  // queued (already queueing, blocked, no file chosen, or a failure: then enqueueFailed()).
  QCoro::Task<std::optional<std::string>> enqueue(DesktopSaveChooser chooseFile,
                                                  video_overlay::SessionVideoOverlayLabels labels,
                                                  session_video::SessionVideoExportJobText jobText);

  void dispose();
  bool isDisposed() const { return *disposed_; }

 signals:
  void changed();

 private:
  void notify();
  void selectScope(std::optional<SessionLapSummary> lap, std::optional<DesktopOptimalExportScope> optimal,
                   bool lapRange);
  QCoro::Task<void> runOptimalLaps(Completer<void> done);
  QCoro::Task<void> findOptimalLaps();
  QCoro::Task<lap_analysis::DayOptimalSessionStreams> sessionStreams();
  QCoro::Task<video_export::DayOptimalVideoExportPreparation> prepareDayOptimal();
  QCoro::Task<void> runDayOptimalPreparation(
      Completer<video_export::DayOptimalVideoExportPreparation> done);
  QCoro::Task<video_export::DayOptimalVideoExportPreparation> prepareDayOptimalComposite();
  void lapRangeChanged();
  QCoro::Task<std::optional<std::string>> runEnqueue(DesktopSaveChooser chooseFile,
                                                     video_overlay::SessionVideoOverlayLabels labels,
                                                     session_video::SessionVideoExportJobText jobText,
                                                     std::shared_ptr<std::optional<DesktopSaveChoice>> chosen);

  SessionRecordingSummary session_;
  std::shared_ptr<DesktopVideoExport> export_;
  DesktopExportLayoutSnapshotFn layoutSnapshot_;
  overlay_layouts::SessionVideoLayoutDocumentPtr layout_;  // the last snapshot's, for the intro default
  session_video::SessionVideoComposition composition_;    // the last snapshot's, for the Background
  std::optional<SessionLapSummary> selectedLap_;
  bool lapRangeChosen_ = false;
  std::optional<DesktopOptimalExportScope> selectedOptimal_;
  std::optional<DesktopOptimalExportScope> initialOptimal_;
  std::optional<SharedFuture<void>> optimalLaps_;
  bool isResolvingOptimalLaps_ = false;
  std::optional<session_video::OptimalLapVideoPlan> optimalLapPlan_;
  std::vector<TrackSectorSplitLine> splitLines_;  // the optimal-lap timing's, for the day analysis
  std::vector<SessionRecordingSummary> dayOptimalSessions_;
  bool offersDayOptimal_ = false;
  bool requestedOptimalUnavailable_ = false;
  std::optional<SharedFuture<lap_analysis::DayOptimalSessionStreams>> sessionStreamsLoad_;
  std::optional<SharedFuture<video_export::DayOptimalVideoExportPreparation>> dayOptimalPreparation_;
  std::optional<video_export::DayOptimalVideoExportPreparation> preparation_;
  std::optional<video_export::DayOptimalVideoComposite> dayOptimalComposite_;
  std::optional<std::int64_t> dayOptimalLapMs_;
  std::optional<SessionLapSummary> chosenLapRangeFrom_;
  std::optional<SessionLapSummary> chosenLapRangeTo_;
  std::vector<SessionLapSummary> lapRangeLaps_;
  bool includeInAndOutLaps_ = false;
  session_video::SessionVideoExportDestination destination_ = session_video::SessionVideoExportDestination::file;
  std::optional<bool> startWithIntroTitleChoice_;
  std::optional<DesktopVideoExportBlocker> blocker_;
  std::optional<LinkedFootageUnavailability> missingSource_;
  bool timedLapsUnfilmed_ = false;
  std::vector<video_export::TelemetrySpan> unfilmedSpans_;
  std::vector<session_video::SessionVideoCameraHandover> cameraHandovers_;
  std::optional<std::string> standInClipGroupId_;
  StandInSound standInSound_;
  std::vector<session_video::SessionVideoSegment> checkedSegments_;
  bool isChecking_ = false;
  bool isEnqueuing_ = false;
  bool enqueueFailed_ = false;
  std::optional<std::filesystem::path> takenName_;
  std::optional<FileNameTooLong> nameTooLong_;
  int preflightGeneration_ = 0;
  std::shared_ptr<bool> disposed_ = std::make_shared<bool>(false);
};

}  // namespace quorvane::desktop
