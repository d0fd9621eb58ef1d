#include "desktop/features/session_video/camera_clock_notice_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "desktop/features/session_video/sync_control_icons.h"
#include "desktop/features/video/video_panel_text.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

CameraClockNoticeCard::CameraClockNoticeCard(const session_video::CameraClockNotice& notice,
                                             std::function<void()> onDismiss, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("desktop-camera-clock-notice"));
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#desktop-camera-clock-notice { background: %1; border-radius: 12px; }")
                    .arg(cssColor(colors.secondaryContainer)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 8, 10);
  row->setSpacing(12);
  auto* icon = new QLabel;
  icon->setPixmap(syncControlIcon(SyncControlIcon::clock, colors.tertiary, 20).pixmap(20, 20));
  row->addWidget(icon, 0, Qt::AlignVCenter);
  const auto advice = l10n::cameraClockNoticeMessage(*texts, notice);
  // The error sentence stands out; the fix follows after the locale's sentence separator.
  const QString error = QString::fromStdString(advice.notice.value_or("")).toHtmlEscaped();
  const QString separator = QString::fromStdString(std::string(l10n::cameraClockSentenceSeparator(*texts)));
  const QString fix = QString::fromStdString(advice.fixAdvice).toHtmlEscaped();
  auto* message = new QLabel(QStringLiteral("<span style=\"color: %1; font-weight: 600;\">%2</span>%3%4")
                                 .arg(cssColor(colors.text), error, separator.toHtmlEscaped(), fix));
  message->setObjectName(QStringLiteral("camera-clock-notice-message"));
  message->setTextFormat(Qt::RichText);
  message->setWordWrap(true);
  message->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  message->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.mutedText)));
  message->setAccessibleName(QString::fromStdString(advice.notice.value_or("")) + separator +
                             QString::fromStdString(advice.fixAdvice));
  row->addWidget(message, 1);
  auto* dismiss = new QPushButton(videoPanelText(texts->cameraClockNoticeDismiss()));
  dismiss->setObjectName(QStringLiteral("camera-clock-notice-dismiss"));
  dismiss->setFlat(true);
  connect(dismiss, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
    if (onDismiss) onDismiss();
  });
  row->addWidget(dismiss, 0, Qt::AlignVCenter);
}

}  // namespace quorvane::desktop
