/*
 * Turns stage and playhead snapshots into a transport bar, and clicks, drags and keys on it into
 * calls of the supplied callbacks. The listeners on both notifiers, the setters and the drag steps
 * lead to refresh(), which draws the state. While dragMs_ is set, the clock shows the dragged
 * place instead of the playhead. With a timeline, a drag that leaves the playing entry is parked
 * in pendingSeekMs_ until dragEnd(); without one, each drag step seeks the file directly.
 */
#include "desktop/features/video/session_video_playback_controls.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>

#include <limits>
#include <tuple>

#include "desktop/features/session_video/sync_control_icons.h"
#include "desktop/features/video/video_panel_text.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using session_video::SessionVideoStagePhase;
using session_video::StageDuration;

namespace {

// Cuts toward zero, so a duration under 1 ms counts as 0, which refresh() reads as a length not
// known yet.
std::int64_t wholeMsOf(StageDuration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
StageDuration fromMs(std::int64_t ms) { return std::chrono::duration_cast<StageDuration>(std::chrono::milliseconds(ms)); }

// A press on the bar beside the handle first puts the handle under the pointer, so that the press grabs it
// there (a seek to that place, then a drag) instead of stepping a page towards it.
class ScrubberSlider final : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton && maximum() > minimum()) {
      QStyleOptionSlider option;
      initStyleOption(&option);
      const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
      const QPoint at = event->position().toPoint();
      if (!handle.contains(at)) {
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        // The handle's left edge can travel the groove width less its own: with a 200 px groove
        // and a 20 px handle, a press 100 px in gives x = 90 of 180, half the range.
        const int span = groove.width() - handle.width();
        const int x = at.x() - groove.x() - handle.width() / 2;
        // The slider is not down yet, so no sliderMoved is emitted; the sliderPressed handler
        // notices the jump through shownValue_ instead. This must precede the base call, which
        // tests whether the press hits the handle.
        setSliderPosition(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, option.upsideDown));
      }
    }
    QSlider::mousePressEvent(event);
  }
};

}  // namespace

QString sessionVideoPlaybackClockText(StageDuration duration) {
  // A negative duration reads as 0:00.
  const std::int64_t s = std::max<std::int64_t>(0, wholeMsOf(duration) / 1000);
  if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  // For 3727 s this gives 1, then 127 / 60 = 2, then 7: 1:02:07.
  return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

SessionVideoPlaybackControls::SessionVideoPlaybackControls(SessionVideoPlaybackControlsInputs inputs, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("session-video-playback-controls"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  playPause_ = new QToolButton;
  playPause_->setObjectName(QStringLiteral("session-video-play-pause"));
  playPause_->setAutoRaise(true);
  playPause_->setIconSize(QSize(22, 22));
  connect(playPause_, &QToolButton::clicked, this, [this] {
    const bool playing = in_.stage && in_.stage->value().isPlaying;
    if (playing && in_.pause) in_.pause();
    if (!playing && in_.play) in_.play();
  });
  scrubber_ = new ScrubberSlider(Qt::Horizontal);
  scrubber_->setObjectName(QStringLiteral("session-video-scrubber"));
  connect(scrubber_, &QSlider::sliderPressed, this, [this] {
    // A press beside the handle has already moved it there: that place is sought at once.
    const int value = scrubber_->sliderPosition();
    // Taken before dragStart(). A press that grabs the handle where it stands does not seek until
    // it moves.
    const bool jumped = value != shownValue_;
    dragStart(value);
    if (jumped) dragUpdate(value);
  });
  connect(scrubber_, &QSlider::sliderMoved, this, [this](int value) { dragUpdate(value); });
  connect(scrubber_, &QSlider::sliderReleased, this, [this] { dragEnd(); });
  // The slider's own keys and page clicks: one start, update and end each.
  connect(scrubber_, &QSlider::actionTriggered, this, [this](int action) {
    // SliderMove comes from moves that the press and sliderMoved handlers deal with, and steps
    // made while the handle is held belong to that drag.
    if (action == QAbstractSlider::SliderMove || scrubber_->isSliderDown()) return;
    // At this signal the slider's position is already the new one, but value() is still the old.
    const int value = scrubber_->sliderPosition();
    dragStart(value);
    dragUpdate(value);
    dragEnd();
  });
  clock_ = new QLabel;
  clock_->setObjectName(QStringLiteral("session-video-clock"));
  clock_->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  clock_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  row->addWidget(playPause_);
  row->addWidget(scrubber_, 1);
  row->addWidget(clock_);
  // The listeners hold a guarded pointer, so a call that arrives after the widget is gone does
  // nothing.
  QPointer<SessionVideoPlaybackControls> self(this);
  if (in_.stage) stageListener_ = in_.stage->addListener([self] { if (self) self->refresh(); });
  if (in_.playhead) playheadListener_ = in_.playhead->addListener([self] { if (self) self->refresh(); });
  refresh();
}

SessionVideoPlaybackControls::~SessionVideoPlaybackControls() {
  // The notifiers are held by raw pointer and must still exist here, even if they are disposed.
  if (in_.stage && !in_.stage->isDisposed()) in_.stage->removeListener(stageListener_);
  if (in_.playhead && !in_.playhead->isDisposed()) in_.playhead->removeListener(playheadListener_);
}

int SessionVideoPlaybackControls::rowHeight() {
  // Builds a whole bar without inputs to measure it, which is why refresh() has to cope with null
  // notifiers.
  const SessionVideoPlaybackControls bar({});
  return bar.sizeHint().height();
}

void SessionVideoPlaybackControls::setKnownLength(session_video::StageDuration length) {
  if (length == in_.knownLength) return;
  in_.knownLength = length;
  refresh();
}

void SessionVideoPlaybackControls::setTimeline(std::optional<session_video::SessionVideoRecordingTimeline> timeline) {
  in_.timeline = std::move(timeline);
  refresh();
}

void SessionVideoPlaybackControls::refresh() {
  const auto stage = in_.stage ? in_.stage->value() : session_video::SessionVideoStageSnapshot{};
  const auto playhead = in_.playhead ? in_.playhead->value() : session_video::SessionVideoPlayheadSnapshot{};
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const bool ready = stage.phase == SessionVideoStagePhase::ready;
  playPause_->setEnabled(ready);
  playPause_->setIcon(syncControlIcon(stage.isPlaying ? SyncControlIcon::pause : SyncControlIcon::play,
                                      desktopTheme().colors().text, 22));
  playPause_->setToolTip(videoPanelText(stage.isPlaying ? texts->pause() : texts->play()));
  playPause_->setAccessibleName(playPause_->toolTip());
  StageDuration length = playhead.fileDuration;
  StageDuration position = playhead.filePosition;
  // clockFor() gives the length first and the position second.
  if (in_.timeline) std::tie(length, position) = in_.timeline->clockFor(playhead);
  // Until its player has opened the clip, the clock reads the length the clip's probe found.
  if (!in_.timeline && wholeMsOf(length) < 1) length = in_.knownLength;
  const std::int64_t lengthMs = wholeMsOf(length);
  const std::int64_t shownMs = dragMs_.value_or(wholeMsOf(position));
  clock_->setText(sessionVideoPlaybackClockText(fromMs(shownMs)) + QStringLiteral(" / ") +
                  sessionVideoPlaybackClockText(length));
  if (lengthMs < 1) {
    scrubber_->setRange(0, 1);
    scrubber_->setValue(0);
    shownValue_ = 0;
    scrubber_->setEnabled(false);
  } else {
    // QSlider holds an int: recordings up to 24 days in milliseconds.
    scrubber_->setRange(0, static_cast<int>(std::min<std::int64_t>(lengthMs, std::numeric_limits<int>::max())));
    // While the handle is held, playhead updates must not pull it away from the pointer.
    if (!scrubber_->isSliderDown()) {
      scrubber_->setValue(static_cast<int>(std::clamp<std::int64_t>(shownMs, 0, lengthMs)));
      shownValue_ = scrubber_->value();
    }
    // A drag keeps the scrubber enabled even if the stage stops being ready midway. With a
    // timeline it also works after an error, so another place in the recording can be sought.
    scrubber_->setEnabled(ready || dragMs_.has_value() ||
                          (in_.timeline && stage.phase == SessionVideoStagePhase::error));
  }
}

void SessionVideoPlaybackControls::dragStart(std::int64_t valueMs) {
  dragMs_ = valueMs;
  refresh();
}

void SessionVideoPlaybackControls::dragUpdate(std::int64_t valueMs) {
  // Without a dragStart() dragMs_ stays empty, and seekTo() then seeks at once, even into another
  // entry.
  if (dragMs_) dragMs_ = valueMs;
  seekTo(valueMs);
  refresh();
}

void SessionVideoPlaybackControls::dragEnd() {
  const auto pending = pendingSeekMs_;
  // Cleared before the parked seek runs, as seekTo() would otherwise park it again.
  dragMs_.reset();
  pendingSeekMs_.reset();
  if (pending) seekTo(*pending);
  refresh();
}

void SessionVideoPlaybackControls::seekTo(std::int64_t ms) {
  if (!in_.timeline) {
    if (in_.seekFilePosition) in_.seekFilePosition(fromMs(ms));
    return;
  }
  const auto playhead = in_.playhead ? in_.playhead->value() : session_video::SessionVideoPlayheadSnapshot{};
  const auto located = in_.timeline->locate(fromMs(ms), playhead);
  if (!located) return;
  // If the next entry starts at 600000 ms, dragging from 590000 to 610000 parks 610000, and the
  // release seeks there once.
  if (dragMs_ && playhead.entryKey != located->first) {
    pendingSeekMs_ = ms;
    return;
  }
  // A drag that comes back into the playing entry drops the parked seek.
  pendingSeekMs_.reset();
  if (in_.seekChapterPosition) in_.seekChapterPosition(located->first, located->second);
}

}  // namespace quorvane::desktop
