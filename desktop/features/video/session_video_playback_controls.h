#pragma once

// The transport bar under the video stage: play/pause, a scrubber and "position / length". A recording split
// into chapter files scrubs as one: positions along the whole recording map to a chapter and a position in it,
// and a drag into another chapter seeks only once, on release. A click on the bar seeks to the clicked place.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/features/session_video/domain/session_video_recording_timeline.h"
#include "core/features/session_video/domain/session_video_stage_demand.h"
#include "core/platform/values/value_notifier.h"

class QLabel;
class QSlider;
class QToolButton;

namespace quorvane::desktop {

// "4:07" below one hour, "1:02:07" from one hour; fractions of a second dropped.
QString sessionVideoPlaybackClockText(session_video::StageDuration duration);

struct SessionVideoPlaybackControlsInputs {
  ValueNotifier<session_video::SessionVideoStageSnapshot>* stage = nullptr;
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot>* playhead = nullptr;
  std::function<void()> play;
  std::function<void()> pause;
  std::function<void(session_video::StageDuration)> seekFilePosition;
  std::optional<session_video::SessionVideoRecordingTimeline> timeline;
  std::function<void(session_video::SessionVideoMappingEntryKey, session_video::StageDuration)> seekChapterPosition;
  session_video::StageDuration knownLength{0};
};

class SessionVideoPlaybackControls final : public QWidget {
  Q_OBJECT

 public:
  explicit SessionVideoPlaybackControls(SessionVideoPlaybackControlsInputs inputs, QWidget* parent = nullptr);
  ~SessionVideoPlaybackControls() override;
  // The bar's height as it lays itself out (its button and clock in the theme's fonts).
  static int rowHeight();

  void setTimeline(std::optional<session_video::SessionVideoRecordingTimeline> timeline);
  // The length of the clip on the stage as its probe found it: the clock reads it until the player tells its own.
  void setKnownLength(session_video::StageDuration length);
  // The scrubber's drag steps (also driven by the slider's own keys).
  void dragStart(std::int64_t valueMs);
  void dragUpdate(std::int64_t valueMs);
  void dragEnd();
  const std::optional<std::int64_t>& pendingSeekMs() const { return pendingSeekMs_; }

 private:
  void refresh();
  void seekTo(std::int64_t ms);

  SessionVideoPlaybackControlsInputs in_;
  QToolButton* playPause_ = nullptr;
  QSlider* scrubber_ = nullptr;
  QLabel* clock_ = nullptr;
  std::optional<std::int64_t> dragMs_;
  // Where refresh last put the handle: a press that finds it elsewhere moved it.
  int shownValue_ = 0;
  std::optional<std::int64_t> pendingSeekMs_;
  std::uint64_t stageListener_ = 0;
  std::uint64_t playheadListener_ = 0;
};

}  // namespace quorvane::desktop
