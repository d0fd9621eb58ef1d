/*
 * Builds the strip with the lap's title, time and playback controls once, from the inputs it is
 * given, and afterwards keeps just the playback part current. A click on play or on a speed
 * changes the clock, not the labels. The clock's changed signal then runs
 * LapTransportControls::refresh, which updates the read-out and the play button and passes on to
 * LapSpeedMenuButton::refresh for the rate and the menu marks. The clock is held weakly and may be
 * null, which reads as position zero, paused, at rate 1. Title, subtitle and their colours are
 * fixed at construction, so a changed lap needs a new header.
 */
#include "desktop/features/lap_analysis/lap_analysis_header.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <chrono>
#include <cmath>

#include "core/features/playback/presentation/session_playback_controller.h"
#include "core/features/session/domain/lap_time_format.h"
#include "desktop/features/lap_analysis/lap_analysis_page_layout.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_page_back_button.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace lap_analysis_header {

// The length is passed on explicitly because a string_view need not end in a null byte.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont mono(double size, int weight = 400) {
  return desktopTheme().fontOfSize(size, weight, QStringLiteral("JetBrainsMono"));
}

// The painter lambda copies its arguments, so the drawing does not depend on the caller's locals.
// On the 18-wide canvas the pause bars cover 4 to 7.5 and 10.5 to 14, which centres the pair on 9.
QIcon playIcon(bool playing, const QColor& colour) {
  return desktopPaintedIcon(18, [playing, colour](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (playing) {
      p.drawRoundedRect(QRectF(4, 3, 3.5, 12), 1, 1);
      p.drawRoundedRect(QRectF(10.5, 3, 3.5, 12), 1, 1);
    } else {
      const QPointF tri[] = {{5, 3}, {15, 9}, {5, 15}};
      p.drawPolygon(tri, 3);
    }
  });
}

}  // namespace lap_analysis_header

using namespace lap_analysis_header;

// ownsAllTimeBestLap counts only together with lap.isBest: a lap that is not the best gets the
// fallback colour even when the flag is true.
QColor lapTimeAccent(const SessionLapSummary& lap, bool ownsAllTimeBestLap, const QColor& otherwise) {
  if (!lap.isBest) return otherwise;
  return ownsAllTimeBestLap ? kAllTimeBestAccent : kSessionBestAccent;
}

LapSpeedMenuButton::LapSpeedMenuButton(playback::SessionPlaybackController* clock, QWidget* parent)
    : QToolButton(parent), clock_(clock), menu_(new QMenu(this)) {
  setObjectName(QStringLiteral("lap-analysis-speed"));
  setToolTip(qtext(l10n::appLocalizationsOrSystem(parent)->desktopLapAnalysisPlaybackSpeed()));
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  setFont(mono(12, 600));
  setMenu(menu_);
  for (const double speed : kLapPlaybackSpeeds) {
    auto* action = menu_->addAction(qtext(lapPlaybackSpeedLabel(speed)));
    action->setObjectName(QStringLiteral("lap-analysis-speed-") + qtext(lapPlaybackSpeedKey(speed)));
    action->setCheckable(true);
    // The speed is captured by value, one per entry. The clock is tested when the entry is picked,
    // because the QPointer turns null if the controller is destroyed while the menu still exists.
    connect(action, &QAction::triggered, this, [this, speed] {
      if (clock_) clock_->setRate(speed);
    });
  }
  // The entries stand 48 high, like the menus of the other transports.
  menu_->setStyleSheet(QStringLiteral("QMenu::item { min-height: 40px; padding: 4px 24px; }"));
  // Has to follow the loop above: refresh() marks the entries through menu_->actions(), which is
  // empty until they are added.
  refresh();
}

void LapSpeedMenuButton::refresh() {
  const double rate = clock_ ? clock_->rate() : 1.0;
  setText(qtext(lapPlaybackSpeedLabel(rate)));
  const auto& c = desktopTheme().colors();
  // Compared with a tolerance, so a rate that is off 1 by floating-point rounding still gets the
  // muted colour; any other speed stands out in the primary colour.
  const bool atOne = std::abs(rate - 1.0) < 1e-9;
  setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 6px; }"
                               "QToolButton::menu-indicator { image: none; width: 0; }")
                    .arg(cssColor(atOne ? c.mutedText : c.primary)));
  // The index is used directly as a position in the menu, so the entries must stay in the order of
  // the speeds list and nothing else may be added before them. Index 2 checks the third entry and
  // unchecks the rest; a rate without an index unchecks them all.
  const auto marked = lapPlaybackSpeedIndex(rate);
  const auto actions = menu_->actions();
  for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(marked && *marked == i);
  // Makes the current speed the highlighted entry. Without an index the highlight is left as it
  // was.
  if (marked) menu_->setActiveAction(actions[*marked]);
}

LapTransportControls::LapTransportControls(playback::SessionPlaybackController* clock, SessionLapSummary lap,
                                           QWidget* parent)
    : QWidget(parent), clock_(clock), lap_(std::move(lap)) {
  setObjectName(QStringLiteral("lap-analysis-transport"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  readout_ = new QLabel(this);
  readout_->setObjectName(QStringLiteral("lap-analysis-position"));
  readout_->setFont(mono(12));
  readout_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  row->addWidget(readout_);
  row->addSpacing(8);
  playPause_ = new QPushButton(this);
  playPause_->setObjectName(QStringLiteral("lap-analysis-play-pause"));
  playPause_->setFlat(true);
  playPause_->setIconSize(QSize(18, 18));
  connect(playPause_, &QPushButton::clicked, this, [this] {
    if (clock_) clock_->togglePlayback();
  });
  row->addWidget(playPause_);
  row->addSpacing(4);
  speed_ = new LapSpeedMenuButton(clock, this);
  row->addWidget(speed_);
  // Using this as the context ends the connection when either side is destroyed, so the lambda
  // cannot run on a deleted widget.
  if (clock_) connect(clock_, &playback::SessionPlaybackController::changed, this, [this] { refresh(); });
  // Comes last because refresh() writes to the read-out, the play button and the speed button
  // without null checks.
  refresh();
}

void LapTransportControls::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The texts are looked up from this widget, so a new parent can bring other localizations; the
  // labels are then written again.
  if (event->type() == QEvent::ParentChange) refresh();
}

void LapTransportControls::refresh() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  // The cast drops fractions of a millisecond: 41200.9 ms is shown as 41200 ms.
  const auto position =
      clock_ ? std::chrono::duration_cast<std::chrono::milliseconds>(clock_->position()).count() : 0;
  readout_->setText(qtext(formatLapDurationMs(position)) + QStringLiteral(" / ") +
                    qtext(formatLapDurationMs(lap_.durationMs)));
  const bool playing = clock_ && clock_->isPlaying();
  playPause_->setIcon(playIcon(playing, desktopTheme().colors().text));
  playPause_->setText(qtext(playing ? texts->pause() : texts->play()));
  playPause_->setToolTip(
      qtext(playing ? texts->desktopLapAnalysisPauseShortcut() : texts->desktopLapAnalysisPlayShortcut()));
  // The speed button does not listen to the clock itself, so a rate changed elsewhere reaches its
  // label through this call.
  speed_->refresh();
}

LapAnalysisHeader::LapAnalysisHeader(LapAnalysisHeaderInputs inputs, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("lap-analysis-header"));
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  const auto& t = *texts;
  const auto& c = desktopTheme().colors();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // An empty callback leaves back_ null, so callers of backButton() must expect a null pointer.
  if (inputs.onBack) {
    back_ = new DesktopPageBackButton(inputs.onBack, qtext(t.back()), this);
    back_->setObjectName(QStringLiteral("lap-analysis-back"));
    row->addWidget(back_);
    row->addSpacing(8);
  }
  // Refers into the by-value inputs, which last until the constructor ends; the transport takes
  // its own copy of the lap.
  const auto& lap = inputs.lap;
  // Only timed laps are titled by number; the other types show the name of their type.
  title_ = new QLabel(qtext(lap.type == SessionLapType::timed ? t.liveLapNumber(lap.number)
                                                              : l10n::sessionLapTypeLabel(t, lap.type)),
                      this);
  title_->setObjectName(QStringLiteral("lap-analysis-title"));
  title_->setTextFormat(Qt::PlainText);
  title_->setFont(desktopTheme().font(DesktopTextRole::titleLarge, 700));
  row->addWidget(title_);
  row->addSpacing(12);
  // The track name is the user's (or a file's) text: painted as plain text by the elided label.
  subtitle_ = new DesktopElidedLabel(
      qtext(t.desktopLapAnalysisLapSubtitle(formatLapDurationMs(lap.durationMs), inputs.session.trackName)), this);
  subtitle_->setObjectName(QStringLiteral("lap-analysis-subtitle"));
  subtitle_->setFont(mono(13));
  // The lap type is tested first, so an untimed lap stays muted even if it is flagged as best. The
  // colour is also kept in a member, so that subtitleColour() can report it.
  subtitleColour_ =
      lap.type == SessionLapType::timed ? lapTimeAccent(lap, inputs.ownsAllTimeBestLap, c.mutedText) : c.mutedText;
  subtitle_->setColor(subtitleColour_);
  row->addWidget(subtitle_, 0);
  row->addSpacing(12);
  auto* divider = new QWidget(this);
  divider->setFixedSize(1, 20);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(c.outline)));
  row->addWidget(divider);
  row->addSpacing(12);
  transport_ = new LapTransportControls(inputs.clock, lap, this);
  row->addWidget(transport_);
  // Takes up the spare width, which keeps the whole group at the leading edge.
  row->addStretch(1);
}

}  // namespace quorvane::desktop
