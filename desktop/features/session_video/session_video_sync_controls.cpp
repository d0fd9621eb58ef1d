/*
 * Shows how a clip or audio track is aligned and offers the actions on that alignment. Each change
 * of inputs goes through rebuild(), which makes a new status header and a new set of buttons from
 * in_, and ends in arrange(), which puts the two side by side or one above the other. A resize
 * keeps the widgets and calls arrange() only when that choice flips. The bar changes nothing
 * itself: taps and clicks go to the callbacks in the inputs, and the result appears with the next
 * setInputs().
 */
#include "desktop/features/session_video/session_video_sync_controls.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

#include "desktop/features/video/video_panel_text.h"
#include "desktop/features/session_video/sync_control_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_wrap_layout.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "desktop/widgets/bidi_isolate.h"

namespace quorvane::desktop {

// The match is exact and case-sensitive, so a new source string shows as unsynced until it is
// listed here.
SessionVideoSyncStatus sessionAudioSyncStatus(const std::optional<std::string>& source) {
  if (!source) return SessionVideoSyncStatus::unsynced;
  const auto& s = *source;
  if (s == "chirp" || s == "soundMatch") return SessionVideoSyncStatus::autoChirp;
  if (s == "rpm") return SessionVideoSyncStatus::autoRpm;
  if (s == "goproGps") return SessionVideoSyncStatus::autoGps;
  if (s == "captureWindow" || s == "recordingClock" || s == "loudness") return SessionVideoSyncStatus::estimated;
  if (s == "manual") return SessionVideoSyncStatus::manual;
  return SessionVideoSyncStatus::unsynced;
}

// Sign and size are written apart, and whole seconds lose their decimals. 1500 ms gives "+1.50s",
// 2000 ms gives "+2s" and 0 gives "+0s".
std::string formatSessionVideoSyncOffset(std::chrono::milliseconds offset, const l10n::AppLocalizations& texts,
                                        bool isolated) {
  const std::int64_t ms = offset.count();
  const std::int64_t n = ms < 0 ? -ms : ms;
  char number[48];
  // Tests the exact milliseconds, not the rounded figure: 2000 prints "2", while 1996 rounds to
  // 200 hundredths and prints "2.00".
  if (n % 1000 == 0) {
    std::snprintf(number, sizeof number, "%lld", static_cast<long long>(n / 1000));
  } else {
    // Two decimals of n / 1000, rounded half up on the exact integer.
    const std::int64_t hundredths = (n + 5) / 10;
    // The fraction is padded to two digits: 30 ms is 3 hundredths and must read "0.03", not "0.3".
    std::snprintf(number, sizeof number, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
  }
  // The sign comes from ms because the number is built from the magnitude: for -30 ms the whole
  // part is 0, which could not carry a minus.
  const std::string value = std::string(ms < 0 ? "-" : "+") + number + "s";
  return texts.telemetryOffset(signedFigureText(value, isolated));
}

namespace {

// The tappable status: information icon, label and offset, wrapping as needed.
class SyncStatusHeader final : public QWidget {
 public:
  // The status colour tints the icon alone; the label takes the text colour and the offset the
  // primary colour. onTap may be empty, in which case the header still shows but does nothing.
  SyncStatusHeader(const QString& label, const QString& offset, const QColor& color, std::function<void()> onTap)
      : onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("sync-status-header"));
    setMinimumHeight(48);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab only; a click does not move the focus here.
    setFocusPolicy(Qt::TabFocus);
    // The two texts are separate labels, so the header itself carries both for screen readers.
    setAccessibleName(label + QStringLiteral(" ") + offset);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(syncControlIcon(SyncControlIcon::info, color, 16).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QWidget;
    auto* wrap = new DesktopWrapLayout(8, 4, texts);
    wrap->setContentsMargins(0, 0, 0, 0);
    auto* status = new QLabel(label);
    status->setObjectName(QStringLiteral("sync-status-label"));
    status->setFont(desktopTheme().font(DesktopTextRole::bodySmall, 600));
    status->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().text)));
    auto* value = new QLabel(offset);
    value->setObjectName(QStringLiteral("desktop-sync-offset"));
    const QFont valueFont = desktopTheme().fontOfSize(desktopTheme().style(DesktopTextRole::bodySmall).size, 800,
                                                      QStringLiteral("JetBrainsMono"));
    value->setFont(valueFont);
    value->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().primary)));
    wrap->addWidget(status);
    wrap->addWidget(value);
    row->addWidget(texts, 1, Qt::AlignVCenter);
    // A plain QWidget subclass does not paint a style sheet background without this attribute, and
    // the hover colour would not show.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#sync-status-header { border-radius: 8px; } #sync-status-header:hover { background: %1; }")
                      .arg(cssColor(desktopTheme().colors().containerSurface)));
  }

 protected:
  // A tap counts on release, and only inside the header, so dragging off before letting go cancels
  // it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }
  // Gives keyboard users the same action as a tap. Other keys, and these three when there is no
  // handler, go to the base class so that a parent can still act on them.
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && onTap_) {
      onTap_();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  std::function<void()> onTap_;
};

// The 24 is the 12 px padding on each side that the Save button's style sheet sets; change them
// together.
double labelButtonWidth(const QString& label) {
  return QFontMetricsF(desktopTheme().font(DesktopTextRole::labelLarge)).horizontalAdvance(label) + 24;
}

// Takes its own copy of the callback, unlike the other buttons, which read in_ when clicked. That
// copy stays current because setInputs() builds new buttons. The radius of 20 is half the fixed 40
// px side, which makes the border a circle.
QToolButton* nudgeButton(const char* key, SyncControlIcon icon, const QString& tooltip, bool enabled,
                         std::function<void()> onClick, QWidget* owner) {
  auto* button = new QToolButton;
  button->setObjectName(QString::fromLatin1(key));
  button->setFixedSize(40, 40);
  button->setIcon(syncControlIcon(icon, desktopTheme().colors().text, 20));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setEnabled(enabled);
  button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 20px; }")
                            .arg(cssColor(desktopTheme().colors().mutedText, 0.5)));
  QObject::connect(button, &QToolButton::clicked, owner, [onClick = std::move(onClick)] {
    if (onClick) onClick();
  });
  return button;
}

}  // namespace

SessionVideoSyncControls::SessionVideoSyncControls(SessionVideoSyncControlsInputs inputs, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("sync-controls"));
  rebuild();
}

void SessionVideoSyncControls::setInputs(SessionVideoSyncControlsInputs inputs) {
  in_ = std::move(inputs);
  rebuild();
}

// Must follow what rebuild() adds, since the row or column choice rests on it. Each optional
// button adds the 8 px gap before it, and Auto 24 more for the icon or spinner beside its label.
// The nudges take 40 + 4 + 40 and a gap of 8, which is 92, so 108 leaves 16 to spare. With Save at
// 60, Cancel at 70 and the nudges, the sum is 60 + 78 + 108 = 246.
double SessionVideoSyncControls::actionsWidth() const {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  double width = labelButtonWidth(videoPanelText(texts->save()));
  if (in_.onDiscard) width += 8 + labelButtonWidth(videoPanelText(texts->cancel()));
  if (in_.onAutoSync) width += 8 + labelButtonWidth(videoPanelText(texts->videoSyncAutoButton())) + 24;
  if (in_.onNudgeEarlier && in_.onNudgeLater) width += 108;
  return width;
}

// The old widgets are deleted later, not at once: a callback may call setInputs() while the button
// or header that started it is still handling its event.
void SessionVideoSyncControls::rebuild() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  if (status_) status_->deleteLater();
  if (actions_) actions_->deleteLater();
  status_ = new SyncStatusHeader(sessionVideoSyncStatusLabel(in_.status, *texts),
                                 QString::fromStdString(formatSessionVideoSyncOffset(in_.offset, *texts, true)),
                                 sessionVideoSyncStatusColor(in_.status), in_.onShowDetails);
  actions_ = new QWidget;
  actions_->setObjectName(QStringLiteral("sync-actions"));
  auto* wrap = new DesktopWrapLayout(8, 8, actions_);
  wrap->setContentsMargins(0, 0, 0, 0);
  // A single nudge callback is not enough; actionsWidth() makes the same test.
  if (in_.onNudgeEarlier && in_.onNudgeLater) {
    auto* nudges = new QWidget;
    auto* pair = new QHBoxLayout(nudges);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(4);
    pair->addWidget(nudgeButton("sync-nudge-earlier", SyncControlIcon::chevronLeft,
                                videoPanelText(texts->moveVideoOneFrameEarlier()), !in_.isSaving, in_.onNudgeEarlier,
                                this));
    pair->addWidget(nudgeButton("sync-nudge-later", SyncControlIcon::chevronRight,
                                videoPanelText(texts->moveVideoOneFrameLater()), !in_.isSaving, in_.onNudgeLater, this));
    wrap->addWidget(nudges);
  }
  if (in_.onAutoSync) {
    auto* autoButton = new QPushButton(videoPanelText(texts->videoSyncAutoButton()));
    autoButton->setObjectName(QStringLiteral("sync-auto"));
    autoButton->setMinimumHeight(40);
    // Only its own run locks Auto; a save in progress does not.
    autoButton->setEnabled(!in_.isAutoSyncRunning);
    if (in_.isAutoSyncRunning) {
      auto* spinner = new DesktopBusyIndicator(14, autoButton);
      spinner->setObjectName(QStringLiteral("sync-auto-spinner"));
      // Centres the 14 px spinner in the 40 px height, (40 - 14) / 2 = 13. It ends at x = 24,
      // clear of the label, which the padding starts at 30.
      spinner->move(10, 13);
      autoButton->setStyleSheet(QStringLiteral("QPushButton { padding-left: 30px; }"));
    } else {
      autoButton->setIcon(syncControlIcon(SyncControlIcon::sparkle, desktopTheme().colors().primary, 16));
    }
    // Reads in_ at the click and tests it again, because setInputs() may have replaced the
    // callback since this button was made.
    connect(autoButton, &QPushButton::clicked, this, [this] {
      if (in_.onAutoSync) in_.onAutoSync();
    });
    wrap->addWidget(autoButton);
  }
  if (in_.onDiscard) {
    auto* cancel = new QPushButton(videoPanelText(texts->cancel()));
    cancel->setObjectName(QStringLiteral("sync-cancel"));
    cancel->setFlat(true);
    cancel->setMinimumHeight(40);
    cancel->setEnabled(in_.hasUnsavedChanges && !in_.isSaving);
    connect(cancel, &QPushButton::clicked, this, [this] {
      if (in_.onDiscard) in_.onDiscard();
    });
    wrap->addWidget(cancel);
  }
  // While saving, the spinner stands in for the label. The minimum width is still taken from the
  // label, so the button does not shrink and shift its neighbours.
  auto* save = new QPushButton(in_.isSaving ? QString() : videoPanelText(texts->save()));
  save->setObjectName(QStringLiteral("sync-save"));
  save->setMinimumHeight(40);
  save->setMinimumWidth(static_cast<int>(labelButtonWidth(videoPanelText(texts->save()))));
  save->setEnabled(in_.hasUnsavedChanges && !in_.isSaving);
  save->setProperty("filled", true);
  save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 0 12px; }"
                                     "QPushButton:disabled { background: %3; color: %4; }")
                          .arg(cssColor(desktopTheme().colors().primary), cssColor(desktopTheme().colors().onPrimary),
                               cssColor(desktopTheme().colors().text, 0.12), cssColor(desktopTheme().colors().text, 0.38)));
  if (in_.isSaving) {
    auto* spinner = new DesktopBusyIndicator(16, save);
    spinner->setObjectName(QStringLiteral("sync-save-spinner"));
    auto* centre = new QHBoxLayout(save);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(spinner, 0, Qt::AlignCenter);
  }
  connect(save, &QPushButton::clicked, this, [this] {
    if (in_.onSave) in_.onSave();
  });
  wrap->addWidget(save);
  status_->setParent(this);
  actions_->setParent(this);
  arrangedWidth_ = -1;
  arrange();
  // Children given to a parent that is already visible stay hidden until they are shown.
  status_->show();
  actions_->show();
}

// The 14 is the side margins of 10 and 4, the 8 the spacing and 148 the least width left to the
// status. With actions of 246 the row needs 246 + 8 + 148 = 402, so the bar goes to one row from a
// width of 416.
void SessionVideoSyncControls::arrange() {
  const int available = width() - 14;
  oneRow_ = available >= actionsWidth() + 8 + 148 && desktopTheme().textScale() <= 1.3;
  // A widget takes a new layout only once the old one is gone. Deleting the layout leaves status_
  // and actions_ alive, as they belong to this widget.
  delete layout();
  if (oneRow_) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(8);
    row->addWidget(status_, 1);
    row->addWidget(actions_, 0, Qt::AlignVCenter);
  } else {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 4, 0);
    column->setSpacing(8);
    column->addWidget(status_);
    column->addWidget(actions_, 0, Qt::AlignTrailing);
  }
  arrangedWidth_ = width();
}

// The test must stay the same as in arrange(). If they differed, oneRow_ could disagree with it
// after each arrangement and the layout would be rebuilt on every resize. The first arrangement,
// made in the constructor, uses the default width and is put right here.
void SessionVideoSyncControls::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int available = width() - 14;
  const bool oneRow = available >= actionsWidth() + 8 + 148 && desktopTheme().textScale() <= 1.3;
  if (oneRow != oneRow_) arrange();
}

}  // namespace quorvane::desktop
