/*
 * Builds the settings of one session audio track: preview transport with waveform, level slider,
 * channel and rumble options, sync controls and the name field of a recording. The controller
 * holds the tracks and the panel keeps only an id, so handlers mostly look the track up again,
 * change the copy and hand it back to be stored. When the controller reports a change, the panel
 * throws its content away and builds it anew, while preview ticks only refresh the transport in
 * place. A held slider puts the rebuild off until it is let go. Controller and panel are reached
 * through QPointer in callbacks and after suspensions, since either can go away first.
 */
#include "desktop/features/session_video/session_audio_track_settings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/features/session_video/session_video_manage_icons.h"
#include "desktop/features/session_video/session_video_manage_model.h"
#include "desktop/features/session_video/session_video_manage_panel.h"
#include "desktop/features/session_video/workspace_control_parts.h"
#include "desktop/features/video/video_panel_text.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using session_audio::SessionAudioKind;
using session_audio::SessionAudioTrack;
using std::chrono::microseconds;

namespace {

// Range in whole dB for the track level and both channel sliders; sessionAudioSliderLevel clamps
// to the same two numbers, so a stored gain beyond them still gives a valid slider position.
constexpr int kMinLevel = -60;
constexpr int kMaxLevel = 12;

// Returns a copy, so changing it does nothing until it goes back through the controller's update
// or updateLevels. A null controller and an unknown id both give nullopt, which is why callers may
// use the controller without a second null test once they have a track.
std::optional<SessionAudioTrack> trackOf(const session_audio::SessionAudioController* controller, const std::string& id) {
  if (!controller) return std::nullopt;
  for (auto& track : controller->tracks()) {
    if (track.id == id) return track;
  }
  return std::nullopt;
}

// The checked state is set here, before a caller connects to toggled, so building a row does not
// count as a user change and saves nothing. The key becomes the object name used for lookups.
QCheckBox* switchRow(const QString& title, const QString& key, bool on, bool enabled) {
  auto* box = new QCheckBox(title);
  box->setObjectName(key);
  box->setChecked(on);
  box->setEnabled(enabled);
  return box;
}

// The waveform overview: one bar per point, the playhead over them; a tap or drag seeks.
class WaveformBox final : public QWidget {
 public:
  // The fixed height leaves only the width to the layout, and a seek depends on the width alone.
  // The callback gets a fraction from 0 to 1, not pixels.
  explicit WaveformBox(std::function<void(double)> onSeek) : onSeek_(std::move(onSeek)) {
    setFixedHeight(64);
    setAccessibleName(QStringLiteral("waveform"));
  }
  // Takes new values and repaints only when one of them differs, which matters because the
  // transport calls this on preview ticks. It hides QWidget::show for callers holding a
  // WaveformBox; visibility is switched with setVisible instead. The object name follows `reacts`,
  // so the inert state can be told from outside.
  void show(std::vector<double> points, QColor color, std::optional<double> playhead, bool reacts) {
    if (points == points_ && color == color_ && playhead == playhead_ && reacts == reacts_) return;
    points_ = std::move(points);
    color_ = color;
    playhead_ = playhead;
    reacts_ = reacts;
    setObjectName(reacts ? QStringLiteral("session-audio-waveform") : QStringLiteral("session-audio-waveform-inert"));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(box, workspaceColors().containerSurface.lighter(130));
    const double w = width();
    const double h = height();
    // With no points this is 0, but the loop that divides by it does not run then, so an empty
    // waveform paints just its background and perhaps a playhead.
    const auto n = static_cast<double>(points_.size());
    p.setPen(QPen(color_, 2));
    for (std::size_t i = 0; i < points_.size(); ++i) {
      // The half step centres a bar in its slot: with 100 points over 200 pixels a slot is 2 wide
      // and the first bar stands at x = 1.
      const double x = (static_cast<double>(i) + 0.5) * w / n;
      const double v = std::clamp(points_[i], 0.0, 1.0);
      // Bars grow from the middle both ways. At height 64 a value of 0.5 reaches from y = 16 to y
      // = 48, and a value of 1 fills the whole height.
      p.drawLine(QPointF(x, h / 2 - v * h / 2), QPointF(x, h / 2 + v * h / 2));
    }
    if (playhead_) {
      const double x = w * std::clamp(*playhead_, 0.0, 1.0);
      p.drawLine(QPointF(x, 0), QPointF(x, h));
    }
  }
  void mousePressEvent(QMouseEvent* event) override { seekAt(event->position().x()); }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Moves count only while the left button is down. A drag can leave the widget and report
    // positions outside it; the fraction is clamped for that.
    if (event->buttons() & Qt::LeftButton) seekAt(event->position().x());
  }

 private:
  void seekAt(double x) {
    // Without an available track the box stays inert: reacts_ starts as false and is set by the
    // first show call.
    if (reacts_ && onSeek_) onSeek_(sessionAudioWaveformFraction(x, width()));
  }
  std::function<void(double)> onSeek_;
  std::vector<double> points_;
  QColor color_;
  std::optional<double> playhead_;
  bool reacts_ = false;
};

}  // namespace

// ---- Transport values

SessionAudioTransportState sessionAudioTransportState(const SessionAudioTrack& track,
                                                      const session_audio::SessionAudioController& controller) {
  // Preview values belong to the controller, which previews one track at a time by id. For another
  // track the position is therefore 0, playing is false and the playhead stays unset, whatever the
  // controller is playing.
  SessionAudioTransportState state;
  state.previewing = controller.previewTrackId() == track.id;
  state.playing = state.previewing && controller.previewPlaying();
  state.position = state.previewing ? controller.previewPosition() : microseconds(0);
  const auto duration = controller.previewDuration();
  // The preview's own length wins once it is known, meaning above 0. Until then, and for tracks
  // not being previewed, the stored duration is used.
  state.total = state.previewing && duration > microseconds(0) ? duration : microseconds(track.durationUs);
  // The check on the total keeps the division from running on 0. At 30 s of 120 s the playhead is
  // 0.25; a position past the end is held at 1.
  if (state.previewing && state.total > microseconds(0)) {
    state.playhead = std::clamp(static_cast<double>(state.position.count()) / static_cast<double>(state.total.count()),
                                0.0, 1.0);
  }
  state.available = !controller.unavailableTrackIds().contains(track.id);
  return state;
}

// Turns a pixel position into a share of the width: 150 of 600 gives 0.25, and a drag to -20 gives
// 0. A widget without width gives 0 instead of dividing by it.
double sessionAudioWaveformFraction(double x, double width) {
  if (width <= 0) return 0;
  return std::clamp(x / width, 0.0, 1.0);
}

std::string sessionAudioTransportTimeText(const SessionAudioTransportState& state) {
  return formatLapDurationHundredths(state.position) + " / " + formatLapDurationHundredths(state.total);
}

// Rounds to whole dB with halves away from zero, so -2.5 reads "-3 dB". Rounding to an integer
// first also means -0.4 reads "0 dB" without a minus sign.
std::string sessionAudioLevelText(double db) { return std::to_string(std::lround(db)) + " dB"; }

// Gives the slider position for a gain: -3.6 becomes -4 and 20 becomes 12. Infinity and NaN are
// caught first and become 0, because std::lround has no defined result for them; negative infinity
// thus also lands on 0 and not at the bottom.
int sessionAudioSliderLevel(double db) {
  if (!std::isfinite(db)) return 0;
  return static_cast<int>(std::clamp<long>(std::lround(db), kMinLevel, kMaxLevel));
}

// The track is taken by value because the coroutine may suspend and outlive the caller's copy.
// Seeking on an idle or paused track starts its preview first, so a tap on the waveform also
// begins playback.
QCoro::Task<void> seekSessionAudioPreview(QPointer<session_audio::SessionAudioController> controller, SessionAudioTrack track,
                                          double fraction) {
  if (!controller) co_return;
  const auto state = sessionAudioTransportState(track, *controller);
  if (!state.previewing || !state.playing) {
    auto starting = controller->startPreview(track);
    co_await std::move(starting);
    // The controller may have been destroyed while the start was awaited, so it is tested again
    // before use.
    if (!controller) co_return;
  }
  // The total as it is now: a started preview may know its own length.
  const auto now = sessionAudioTransportState(track, *controller);
  // The fraction is applied to the length read after the start: 0.25 of 120 s gives 30,000,000
  // microseconds. Using the length from before could miss the tapped point if the preview reports
  // a different one.
  const auto target = microseconds(std::llround(static_cast<double>(now.total.count()) * std::clamp(fraction, 0.0, 1.0)));
  auto seeking = controller->seekPreview(track, target);
  co_await std::move(seeking);
}

// ---- Transport

SessionAudioTrackTransport::SessionAudioTrackTransport(QPointer<session_audio::SessionAudioController> controller,
                                                       std::string trackId, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), trackId_(std::move(trackId)) {
  setObjectName(QStringLiteral("session-audio-transport"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* play = new QToolButton;
  play->setObjectName(QStringLiteral("session-audio-play"));
  play->setFixedSize(40, 40);
  play->setIconSize(QSize(20, 20));
  play->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 20px; }")
                          .arg(cssColor(workspaceColors().secondaryContainer)));
  // The callbacks hold a guarded controller pointer and the id, not the track itself, so a click
  // works on the track as it is stored at that moment and does nothing once it is gone.
  QPointer<session_audio::SessionAudioController> owner = controller_;
  const auto id = trackId_;
  connect(play, &QToolButton::clicked, this, [owner, id] {
    if (const auto track = trackOf(owner, id)) auto toggling = owner->togglePreview(*track);
  });
  row->addWidget(play, 0, Qt::AlignTop);
  play_ = play;
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* waveform = new WaveformBox([owner, id](double fraction) {
    // The returned task is dropped on purpose of not waiting: a QCoro coroutine starts at once and
    // runs on to its end without its Task object. A drag can therefore start several seeks one
    // after another.
    if (const auto track = trackOf(owner, id)) auto seeking = seekSessionAudioPreview(owner, *track, fraction);
  });
  waveform_ = waveform;
  auto* spinner = new DesktopBusyIndicator(20);
  // refresh() finds the spinner by this object name, so the two strings must stay the same.
  spinner->setObjectName(QStringLiteral("session-audio-waveform-loading"));
  auto* waveRow = new QHBoxLayout;
  waveRow->addWidget(waveform, 1);
  waveRow->addWidget(spinner, 0, Qt::AlignCenter);
  column->addLayout(waveRow);
  auto* time = workspaceLabel({}, DesktopTextRole::bodySmall, workspaceColors().mutedText, QStringLiteral("session-audio-time"));
  time->setWordWrap(false);
  // A fixed-width font keeps the text from shifting sideways while the digits run.
  time->setFont(desktopTheme().fontOfSize(desktopTheme().style(DesktopTextRole::bodySmall).size, 400,
                                          QStringLiteral("JetBrainsMono")));
  time->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  column->addWidget(time);
  time_ = time;
  row->addLayout(column, 1);
  refresh();
}

// Updates the existing widgets and creates none, which makes it cheap enough for preview ticks. If
// the track or the controller is gone it leaves the last values standing; replacing the transport
// is the work of the settings panel.
void SessionAudioTrackTransport::refresh() {
  const auto track = trackOf(controller_, trackId_);
  if (!track || !controller_) return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto state = sessionAudioTransportState(*track, *controller_);
  // This cast and the ones to QLabel and WaveformBox below are unchecked and rely on the
  // constructor having stored exactly these widget types.
  auto* play = static_cast<QToolButton*>(play_);
  const bool pausing = state.previewing && state.playing;
  play->setIcon(manageIcon(pausing ? ManageGlyph::pause : ManageGlyph::play, true, workspaceColors().text, 20));
  play->setToolTip(videoPanelText(pausing ? texts->pause() : texts->play()));
  play->setAccessibleName(play->toolTip());
  play->setEnabled(state.available);
  static_cast<QLabel*>(time_)->setText(QString::fromStdString(sessionAudioTransportTimeText(state)));
  const auto& waveforms = controller_->waveforms();
  const auto points = waveforms.find(track->id);
  auto* spinner = findChild<QWidget*>(QStringLiteral("session-audio-waveform-loading"));
  // Either the waveform or the spinner is visible, decided by whether the controller has an entry
  // for the track. An entry with no points counts as loaded and shows an empty box.
  waveform_->setVisible(points != waveforms.end());
  if (spinner) spinner->setVisible(points == waveforms.end());
  if (points != waveforms.end()) {
    waveform_->setAccessibleName(videoPanelText(texts->sessionAudioWaveform()));
    static_cast<WaveformBox*>(waveform_)->show(points->second, workspaceColors().primary, state.playhead, state.available);
  }
}

// ---- Settings

SessionAudioTrackSettings::SessionAudioTrackSettings(SessionAudioTrackSettingsInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("session-audio-track-settings"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  if (auto* controller = inputs_.controller.data()) {
    // With this widget as the context, Qt drops the connection when the panel is destroyed. The
    // tick listener below is no Qt connection, so its id is kept and the destructor removes it.
    connect(controller, &session_audio::SessionAudioController::changed, this, [this] { rebuild(); });
    QPointer<SessionAudioTrackSettings> self(this);
    tickListener_ = controller->previewTick().addListener([self] {
      // A tick touches only the transport. Rebuilding here would replace the sliders and buttons
      // continually while a preview plays.
      if (self && self->transport_) self->transport_->refresh();
    });
  }
  rebuild();
  // Once shown: the waveform is loaded when the controller has none for the track yet.
  QPointer<SessionAudioTrackSettings> self(this);
  // Queued, so the load starts from the event loop after the constructor has returned. The track
  // is looked up at that time, as it may have been removed in between.
  QMetaObject::invokeMethod(this, [self] {
    if (!self || !self->inputs_.controller) return;
    const auto track = self->track();
    if (track && !self->inputs_.controller->waveforms().contains(track->id)) {
      auto loading = self->inputs_.controller->loadWaveform(*track);
    }
  }, Qt::QueuedConnection);
}

// Ends the preview together with the panel, whichever track it is for, since stopPreview takes no
// id. If the controller was destroyed first, the QPointer is null and there is nothing left to
// undo.
SessionAudioTrackSettings::~SessionAudioTrackSettings() {
  if (auto* controller = inputs_.controller.data()) {
    if (tickListener_) controller->previewTick().removeListener(*tickListener_);
    auto stopping = controller->stopPreview();
  }
}

std::optional<SessionAudioTrack> SessionAudioTrackSettings::track() const {
  return trackOf(inputs_.controller, inputs_.trackId);
}

// Builds the whole content again from the controller's present state. Besides the controller's
// change signal, the slider releases and autoBalance call it, because flags such as
// balanceFoundNothing_ live here and the controller does not announce them.
void SessionAudioTrackSettings::rebuild() {
  // A slider being dragged keeps its widgets; the content catches up when it is let go.
  if (heldLevel_ || heldLeft_ || heldRight_) {
    rebuildPending_ = true;
    return;
  }
  rebuildPending_ = false;
  // The name field survives rebuilds while it edits the same label.
  QPointer<QLineEdit> keptName;
  const auto current = track();
  // The key holds id and label, as in "a1-name-Mic". A change of level leaves it equal, so
  // half-typed text stays; once the stored label becomes "Boom" the key differs and a new field
  // starts from the new label.
  const std::string key = current ? current->id + "-name-" + current->label : std::string();
  if (name_ && key == nameKey_) {
    keptName = name_;
    // The field is a child of the old body and would be deleted with it, so it has to be taken out
    // before the body goes.
    keptName->setParent(nullptr);
  }
  // The previous content leaves the tree at once (lookups see only the new one) and goes after the event.
  if (body_) {
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  layout()->addWidget(body_);
  column_ = new QVBoxLayout(body_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The old transport sits in the old body. The tick listener tests this pointer, so it must not
  // keep pointing there when the function returns early below.
  transport_ = nullptr;
  if (!current || !inputs_.controller) {
    if (keptName) keptName->deleteLater();
    name_ = nullptr;
    return;
  }
  const auto& controller = *inputs_.controller;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto& tr = *current;
  const bool unavailable = controller.unavailableTrackIds().contains(tr.id);
  const bool busy = controller.busy();
  // Two degrees of disabling: a busy controller disables the editing controls, while a missing
  // file disables only those using `locked`, namely channels, rumble and auto-sync. Name, level,
  // delete and revert stay usable for a track whose file cannot be found.
  const bool locked = busy || unavailable;
  const bool recording = tr.kind == SessionAudioKind::recording;
  // Up to and including a text scale of 1.3 the level slider stands beside the transport; larger
  // text puts it underneath. channelSection uses the same limit for its rows.
  const bool wide = desktopTheme().textScale() <= 1.3;

  if (recording) {
    auto* row = new QHBoxLayout;
    QLineEdit* field = keptName;
    if (!field) {
      field = new QLineEdit(QString::fromStdString(tr.label));
      field->setObjectName(QStringLiteral("session-audio-name"));
      field->setPlaceholderText(videoPanelText(t.sessionAudioName()));
    }
    field->setToolTip(videoPanelText(t.sessionAudioName()));
    field->setEnabled(!busy);
    auto* save = new QToolButton;
    save->setObjectName(QStringLiteral("session-audio-name-save"));
    save->setIcon(manageIcon(ManageGlyph::checkCircle, false, workspaceColors().primary, 18));
    save->setIconSize(QSize(18, 18));
    save->setToolTip(videoPanelText(t.save()));
    save->setEnabled(!busy);
    QPointer<session_audio::SessionAudioController> owner = inputs_.controller;
    const auto id = tr.id;
    // Shared by the Return key and the save button. A blank name is ignored and the field left as
    // it is; otherwise only the label is changed on a fresh copy of the track, so levels saved
    // since the field was built are kept.
    auto submit = [owner, id, field = QPointer<QLineEdit>(field)] {
      if (!owner || !field) return;
      const QString trimmed = field->text().trimmed();
      if (trimmed.isEmpty()) return;
      if (auto stored = trackOf(owner, id)) {
        stored->label = trimmed.toStdString();
        auto saving = owner->update(*stored);
      }
    };
    // A kept field still has its handler from the first time, and connecting again would save once
    // more per rebuild on a single Return. The save button is new each time and needs its
    // connection.
    if (!keptName) connect(field, &QLineEdit::returnPressed, field, submit);
    connect(save, &QToolButton::clicked, save, submit);
    row->addWidget(field, 1);
    row->addWidget(save);
    column_->addLayout(row);
    // Taking the field out of its parent hid it, so it must be shown explicitly. This comes after
    // the layouts have given it a parent again; shown without one it would open as a window of its
    // own.
    field->show();
    name_ = field;
    nameKey_ = key;
  } else {
    if (keptName) keptName->deleteLater();
    name_ = nullptr;
  }
  if (unavailable) {
    auto* row = new QHBoxLayout;
    row->addWidget(workspaceLabel(videoPanelText(t.sessionAudioMissing()), DesktopTextRole::bodySmall, workspaceColors().error,
                         QStringLiteral("session-audio-missing")),
                   1);
    auto* locate = new QPushButton(videoPanelText(t.sessionAudioLocate()));
    locate->setObjectName(QStringLiteral("session-audio-locate"));
    locate->setFlat(true);
    locate->setEnabled(!busy);
    const auto onLocate = inputs_.onLocate;
    const auto id = tr.id;
    connect(locate, &QPushButton::clicked, locate, [onLocate, id] {
      if (onLocate) onLocate(id);
    });
    row->addWidget(locate);
    column_->addLayout(row);
  }
  column_->addSpacing(16);
  transport_ = new SessionAudioTrackTransport(inputs_.controller, tr.id);
  auto* level = levelSlider(tr, !busy);
  if (wide) {
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(transport_, 1, Qt::AlignTop);
    row->addWidget(level);
    column_->addLayout(row);
  } else {
    column_->addWidget(transport_);
    column_->addSpacing(12);
    column_->addWidget(level, 0, Qt::AlignLeading);
  }
  // Exactly two channels get separate controls. Any other count gets the single rumble switch,
  // which reads as on when either stored cut is set and writes both: with left on and right off it
  // shows on, and switching it off clears both.
  if (tr.channels == 2) {
    column_->addSpacing(20);
    column_->addWidget(channelSection(tr, locked));
  } else {
    column_->addSpacing(12);
    auto* rumble = switchRow(videoPanelText(t.sessionAudioReduceRumble()), QStringLiteral("session-audio-rumble-mono"),
                             tr.leftRumbleCut || tr.rightRumbleCut, !locked);
    column_->addWidget(rumble);
    column_->addWidget(workspaceLabel(videoPanelText(t.sessionAudioReduceRumbleHint()), DesktopTextRole::bodySmall,
                             workspaceColors().mutedText));
    QPointer<SessionAudioTrackSettings> self(this);
    connect(rumble, &QCheckBox::toggled, rumble, [self](bool on) {
      if (!self) return;
      if (auto stored = self->track()) {
        stored->leftRumbleCut = on;
        stored->rightRumbleCut = on;
        self->saveLevels(*stored);
      }
    });
  }
  // Only a recording can be synced or deleted here, just as only a recording has the name field
  // above.
  if (recording) {
    column_->addSpacing(20);
    column_->addWidget(syncSection(tr, locked, busy));
    column_->addSpacing(12);
    auto* remove = new QPushButton(manageIcon(ManageGlyph::deleteBin, false, workspaceColors().error, 18),
                                   videoPanelText(t.deleteAction()));
    remove->setObjectName(QStringLiteral("session-audio-delete"));
    remove->setFlat(true);
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(workspaceColors().error)));
    remove->setEnabled(!busy);
    QPointer<session_audio::SessionAudioController> owner = inputs_.controller;
    const auto onClose = inputs_.onClose;
    const auto onDelete = inputs_.onDelete;
    const auto removed = tr;
    // onClose runs before the removal, so what is used after it is captured by value and nothing
    // reaches back into this panel. When onDelete is given it takes over the removal completely;
    // the controller is asked directly only without it.
    connect(remove, &QPushButton::clicked, remove, [owner, onClose, onDelete, removed] {
      if (onClose) onClose();
      if (onDelete) {
        onDelete(removed);
      } else if (owner) {
        auto removing = owner->remove(removed.id);
      }
    });
    column_->addWidget(remove, 0, Qt::AlignLeading);
  }
  if (busy) {
    column_->addSpacing(12);
    // The controller can be busy with another track, so the syncing text appears only when the
    // alignment is for this one. The bar and the cancel button appear in either case.
    if (controller.aligningTrackId() == tr.id) {
      column_->addWidget(workspaceLabel(videoPanelText(t.sessionAudioSyncing()), DesktopTextRole::bodySmall, workspaceColors().text,
                               QStringLiteral("session-audio-syncing")));
    }
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("session-audio-progress"));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    // Progress from 0 to 1 is shown in thousandths, so 0.25 sets 250. At 0 the range becomes 0 to
    // 0, which Qt draws as a bar moving without a known end.
    if (controller.progress() > 0) {
      bar->setRange(0, 1000);
      bar->setValue(static_cast<int>(std::lround(std::clamp(controller.progress(), 0.0, 1.0) * 1000)));
    } else {
      bar->setRange(0, 0);
    }
    column_->addWidget(bar);
    auto* cancel = new QPushButton(videoPanelText(t.cancel()));
    cancel->setObjectName(QStringLiteral("session-audio-cancel"));
    cancel->setFlat(true);
    QPointer<session_audio::SessionAudioController> owner = inputs_.controller;
    connect(cancel, &QPushButton::clicked, cancel, [owner] {
      // Only asks for the stop. The bar and this button disappear with a later rebuild that finds
      // the controller no longer busy.
      if (owner) owner->requestStop();
    });
    column_->addWidget(cancel, 0, Qt::AlignLeading);
  }
  if (const auto failure = controller.failure()) {
    column_->addSpacing(8);
    column_->addWidget(workspaceLabel(videoPanelText(*failure == session_audio::SessionAudioFailure::differentFile
                                                ? t.sessionAudioDifferentFile()
                                                : t.sessionAudioError()),
                             DesktopTextRole::bodySmall, workspaceColors().error, QStringLiteral("session-audio-failure")));
  }
  column_->addStretch(1);
}

// Slider for the gain of the whole track. A drag is one change: pressing sets heldLevel_, which
// blocks rebuilds, moving updates only the number and the held value, and releasing saves once.
// The start value is set before the signals are connected, so building the slider saves nothing.
QWidget* SessionAudioTrackSettings::levelSlider(const SessionAudioTrack& track, bool enabled) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(workspaceLabel(videoPanelText(t.sessionAudioLevel()), DesktopTextRole::labelSmall, workspaceColors().mutedText),
                    0, Qt::AlignHCenter);
  auto* slider = new QSlider(Qt::Vertical);
  slider->setObjectName(QStringLiteral("session-audio-level"));
  slider->setRange(kMinLevel, kMaxLevel);
  slider->setSingleStep(1);
  slider->setFixedHeight(120);
  const double shown = heldLevel_.value_or(track.gainDb);
  slider->setValue(sessionAudioSliderLevel(shown));
  slider->setEnabled(enabled);
  const QString text = QString::fromStdString(sessionAudioLevelText(shown));
  slider->setAccessibleDescription(text);
  column->addWidget(slider, 0, Qt::AlignHCenter);
  auto* value = workspaceLabel(text, DesktopTextRole::labelSmall, workspaceColors().text, QStringLiteral("session-audio-level-value"));
  value->setAlignment(Qt::AlignHCenter);
  column->addWidget(value, 0, Qt::AlignHCenter);
  QPointer<SessionAudioTrackSettings> self(this);
  connect(slider, &QSlider::valueChanged, slider, [self, slider, value](int v) {
    if (!self) return;
    value->setText(QString::fromStdString(sessionAudioLevelText(v)));
    if (slider->isSliderDown()) {
      self->heldLevel_ = v;
      return;
    }
    // A step from the keyboard is a whole change.
    if (auto stored = self->track(); stored && sessionAudioSliderLevel(stored->gainDb) != v) {
      stored->gainDb = v;
      self->saveLevels(*stored);
    }
  });
  connect(slider, &QSlider::sliderPressed, slider, [self, slider] {
    if (self) self->heldLevel_ = slider->value();
  });
  connect(slider, &QSlider::sliderReleased, slider, [self, slider] {
    if (!self) return;
    const int chosen = slider->value();
    // The hold has to end before saving, otherwise a change signal arriving during the save would
    // again only mark a rebuild as pending.
    self->heldLevel_.reset();
    if (auto stored = self->track()) {
      stored->gainDb = chosen;
      self->saveLevels(*stored);
    }
    // Catches up on a change that came during the drag. The slider running this handler belongs to
    // the body being replaced, but deleteLater keeps it alive until the handler has returned.
    if (self->rebuildPending_) self->rebuild();
  });
  return box;
}

// Controls for a stereo track: left and right level, blending, rumble cut per channel and
// automatic balance. `locked` disables all of them together.
QWidget* SessionAudioTrackSettings::channelSection(const SessionAudioTrack& track, bool locked) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("session-audio-channels"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(workspaceLabel(videoPanelText(t.sessionAudioChannelsSection()), DesktopTextRole::titleSmall, workspaceColors().text));
  column->addWidget(workspaceLabel(videoPanelText(t.sessionAudioChannelsHint()), DesktopTextRole::bodySmall, workspaceColors().mutedText));
  const bool wide = desktopTheme().textScale() <= 1.3;
  QPointer<SessionAudioTrackSettings> self(this);
  // Captures by reference, which holds only because it is called before this function returns. The
  // signal handlers inside run later and therefore capture by value.
  auto channelRow = [&](bool left) {
    const QString title = videoPanelText(left ? t.sessionAudioLeftLevel() : t.sessionAudioRightLevel());
    const double shown = (left ? heldLeft_ : heldRight_).value_or(left ? track.leftGainDb : track.rightGainDb);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(left ? QStringLiteral("session-audio-left-level") : QStringLiteral("session-audio-right-level"));
    slider->setRange(kMinLevel, kMaxLevel);
    slider->setValue(sessionAudioSliderLevel(shown));
    slider->setEnabled(!locked);
    const QString valueText = QString::fromStdString(sessionAudioLevelText(shown));
    slider->setAccessibleName(title + QStringLiteral(" ") + valueText);
    auto* name = workspaceLabel(title, DesktopTextRole::labelLarge, workspaceColors().text);
    name->setWordWrap(false);
    name->setFixedWidth(96);
    auto* value = workspaceLabel(valueText, DesktopTextRole::bodySmall, workspaceColors().text);
    value->setWordWrap(false);
    value->setFixedWidth(52);
    value->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    // Gives a reference to the held value of this side inside the panel, so it may be called only
    // after `self` has been tested.
    auto held = [self, left]() -> std::optional<double>& { return left ? self->heldLeft_ : self->heldRight_; };
    connect(slider, &QSlider::sliderPressed, slider, [self, slider, held] {
      if (self) held() = slider->value();
    });
    connect(slider, &QSlider::valueChanged, slider, [self, slider, value, title, held](int v) {
      if (!self) return;
      value->setText(QString::fromStdString(sessionAudioLevelText(v)));
      slider->setAccessibleName(title + QStringLiteral(" ") + value->text());
      if (slider->isSliderDown()) held() = v;
    });
    connect(slider, &QSlider::sliderReleased, slider, [self, slider, left] {
      if (!self) return;
      const int chosen = slider->value();
      self->heldLeft_.reset();
      self->heldRight_.reset();
      // A level set by hand makes the message of an earlier balance attempt outdated, so it is
      // withdrawn together with the mark for automatic levels below.
      self->balanceFoundNothing_ = false;
      if (auto stored = self->track()) {
        (left ? stored->leftGainDb : stored->rightGainDb) = chosen;
        stored->channelLevelsAuto = false;
        self->saveLevels(*stored);
      }
      // Rebuilds without looking at rebuildPending_, since the balance message may have to go even
      // if the controller reports no change. This also covers a rebuild put off during the drag.
      self->rebuild();
    });
    auto* row = new QWidget;
    if (wide) {
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->addWidget(name);
      line->addWidget(slider, 1);
      line->addWidget(value);
    } else {
      auto* lines = new QVBoxLayout(row);
      lines->setContentsMargins(0, 0, 0, 0);
      auto* top = new QHBoxLayout;
      top->addWidget(name, 1);
      top->addWidget(value);
      lines->addLayout(top);
      lines->addWidget(slider);
    }
    column->addWidget(row);
  };
  channelRow(true);
  channelRow(false);
  auto* blend = switchRow(videoPanelText(t.sessionAudioBlendChannels()), QStringLiteral("session-audio-blend"),
                          track.blendChannels, !locked);
  connect(blend, &QCheckBox::toggled, blend, [self](bool on) {
    if (!self) return;
    if (auto stored = self->track()) {
      stored->blendChannels = on;
      self->saveLevels(*stored);
    }
  });
  column->addWidget(blend);
  column->addWidget(workspaceLabel(videoPanelText(t.sessionAudioReduceRumble()), DesktopTextRole::bodyLarge, workspaceColors().text));
  column->addWidget(workspaceLabel(videoPanelText(t.sessionAudioReduceRumbleHint()), DesktopTextRole::bodySmall, workspaceColors().mutedText));
  auto* chips = new QHBoxLayout;
  auto chip = [&](bool left) {
    auto* button = new QPushButton(videoPanelText(left ? t.sessionAudioChannelLeft() : t.sessionAudioChannelRight()));
    button->setObjectName(left ? QStringLiteral("session-audio-rumble-left") : QStringLiteral("session-audio-rumble-right"));
    button->setCheckable(true);
    button->setChecked(left ? track.leftRumbleCut : track.rightRumbleCut);
    // A filter chip: outlined, filled while selected.
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 4px 12px; }"
                                         "QPushButton:checked { background: %2; }")
                              .arg(cssColor(workspaceColors().outline), cssColor(workspaceColors().secondaryContainer)));
    button->setEnabled(!locked);
    // Connected after setChecked, so showing the stored state does not trigger a save.
    connect(button, &QPushButton::toggled, button, [self, left](bool on) {
      if (!self) return;
      if (auto stored = self->track()) {
        (left ? stored->leftRumbleCut : stored->rightRumbleCut) = on;
        self->saveLevels(*stored);
      }
    });
    chips->addWidget(button);
  };
  chip(true);
  chip(false);
  chips->addStretch(1);
  column->addLayout(chips);
  column->addSpacing(16);
  auto* balanceRow = new QHBoxLayout;
  auto* balance = new QPushButton(videoPanelText(t.sessionAudioAutoBalance()));
  balance->setObjectName(QStringLiteral("session-audio-auto-balance"));
  balance->setStyleSheet(desktopOutlinedButtonStyle());
  balance->setEnabled(!locked);
  // The click comes long after this function returned, so the handler needs its own copy and not
  // the reference parameter.
  const auto stored = track;
  connect(balance, &QPushButton::clicked, balance, [self, stored] {
    if (self) auto balancing = self->autoBalance(stored);
  });
  balanceRow->addWidget(balance);
  if (track.channelLevelsAuto) {
    balanceRow->addWidget(workspaceLabel(videoPanelText(t.sessionAudioAutoBalanced()), DesktopTextRole::labelLarge,
                                workspaceColors().primary, QStringLiteral("session-audio-auto-balanced")));
  }
  balanceRow->addStretch(1);
  column->addLayout(balanceRow);
  if (balanceFoundNothing_) {
    column->addSpacing(8);
    column->addWidget(workspaceLabel(videoPanelText(t.sessionAudioAutoBalanceSilent()), DesktopTextRole::bodySmall,
                            workspaceColors().mutedText, QStringLiteral("session-audio-auto-balance-silent")));
  }
  return box;
}

// Shows how the track was synced, starts the automatic sync through the onAutoSync callback and
// offers the way back to the automatic offset.
QWidget* SessionAudioTrackSettings::syncSection(const SessionAudioTrack& track, bool locked, bool busy) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("session-audio-alignment"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(workspaceLabel(videoPanelText(t.sessionAudioAlignmentSection()), DesktopTextRole::titleSmall, workspaceColors().text));
  column->addWidget(workspaceLabel(videoPanelText(t.sessionAudioAlignmentHint()), DesktopTextRole::bodySmall, workspaceColors().mutedText));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  // While this track is being aligned its status is left out; rebuild() shows the syncing text
  // further down instead.
  if (!inputs_.controller || inputs_.controller->aligningTrackId() != track.id) {
    auto* status = sessionVideoClipSyncStatusView(sessionAudioTrackSyncStatus(track.syncSource), t);
    status->setObjectName(QStringLiteral("session-audio-sync-status"));
    row->addWidget(status);
  }
  auto* find = new QPushButton(videoPanelText(t.sessionAudioAutoAlign()));
  find->setObjectName(QStringLiteral("session-audio-auto-sync"));
  find->setStyleSheet(desktopOutlinedButtonStyle());
  find->setEnabled(!locked);
  const auto onAutoSync = inputs_.onAutoSync;
  connect(find, &QPushButton::clicked, find, [onAutoSync, track] {
    if (onAutoSync) onAutoSync(track);
  });
  row->addWidget(find);
  // Offered only when an automatic offset is stored and the present one differs. With 1,500,000
  // stored and 1,620,000 in use the button appears; pressing it sets 1,500,000 again along with
  // the source that belonged to it, and then the two are equal and the next rebuild leaves the
  // button out.
  if (track.autoOffsetUs && track.mapping.offsetUs != *track.autoOffsetUs) {
    auto* revert = new QPushButton(videoPanelText(t.sessionAudioRevertToAutoSync()));
    revert->setObjectName(QStringLiteral("session-audio-revert-to-auto-sync"));
    revert->setToolTip(videoPanelText(t.sessionAudioRevertToAutoSyncHint()));
    revert->setFlat(true);
    revert->setEnabled(!busy);
    QPointer<session_audio::SessionAudioController> owner = inputs_.controller;
    connect(revert, &QPushButton::clicked, revert, [owner, track] {
      if (!owner) return;
      auto reverted = track;
      reverted.mapping.offsetUs = *track.autoOffsetUs;
      reverted.syncSource = track.autoSyncSource;
      auto saving = owner->update(reverted);
    });
    row->addWidget(revert);
  }
  row->addStretch(1);
  column->addLayout(row);
  return box;
}

// Common way out for level, blend and rumble changes. It does not wait for the result; what was
// stored comes back through the controller's change signal and a rebuild.
void SessionAudioTrackSettings::saveLevels(SessionAudioTrack track) {
  if (inputs_.controller) auto saving = inputs_.controller->updateLevels(std::move(track));
}

// Clears the old message and rebuilds before starting, so an earlier result does not stand there
// during the new attempt. The track is a copy of its own because the coroutine suspends.
QCoro::Task<void> SessionAudioTrackSettings::autoBalance(SessionAudioTrack track) {
  if (!inputs_.controller) co_return;
  QPointer<SessionAudioTrackSettings> self(this);
  balanceFoundNothing_ = false;
  rebuild();
  auto balancing = inputs_.controller->autoBalanceChannels(track);
  const bool applied = co_await std::move(balancing);
  // The panel can be closed while the balance is computed, and then its members must not be
  // touched. Otherwise a false result turns into the message under the button, which needs the
  // rebuild below to appear.
  if (!self) co_return;
  self->balanceFoundNothing_ = !applied;
  self->rebuild();
}

}  // namespace quorvane::desktop
