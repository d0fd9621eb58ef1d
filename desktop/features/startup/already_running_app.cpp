#include "desktop/features/startup/already_running_app.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/theme/desktop_theme.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

constexpr int kMaxColumnWidth = 420;
constexpr int kIconSize = 40;

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Two overlapping sheets in outline: the copy-all symbol.
QPixmap copyAllIcon(const QColor& color, qreal devicePixelRatio) {
  QPixmap pixmap(QSize(kIconSize, kIconSize) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal unit = kIconSize / 24.0;
  painter.scale(unit, unit);
  QPen pen(color, 2.0);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawRoundedRect(QRectF(8, 3, 13, 15), 2, 2);
  QPainterPath back;
  back.moveTo(5, 7);
  back.lineTo(5, 19);
  back.quadTo(5, 21, 7, 21);
  back.lineTo(16, 21);
  painter.drawPath(back);
  return pixmap;
}

}  // namespace

AlreadyRunningApp::AlreadyRunningApp(settings::AppLanguagePreference languagePreference, std::function<void()> quit,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("desktop-already-running-app"));
  const auto& theme = desktopTheme();
  if (qApp != nullptr) theme.applyTo(*qApp);

  std::shared_ptr<const l10n::AppLocalizations> catalogue =
      l10n::lookupAppLocalizations(l10n::resolveAppLocale(languagePreference, l10n::systemPreferredLocales()));
  setLayoutDirection(catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  l10n::LocalizationScope::install(this, catalogue);
  const auto& texts = *catalogue;

  auto* column = new QWidget(this);
  column->setObjectName(QStringLiteral("desktop-already-running-page"));
  column->setMaximumWidth(kMaxColumnWidth);
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(16);

  auto* icon = new QLabel(column);
  icon->setObjectName(QStringLiteral("desktop-already-running-icon"));
  icon->setPixmap(copyAllIcon(theme.colors().primary, devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);

  auto* title = new QLabel(qText(texts.desktopAlreadyRunningTitle()), column);
  title->setObjectName(QStringLiteral("desktop-already-running-title"));
  title->setFont(theme.font(DesktopTextRole::headlineSmall));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  layout->addWidget(title);

  auto* body = new QLabel(qText(texts.desktopAlreadyRunningBody()), column);
  body->setObjectName(QStringLiteral("desktop-already-running-body"));
  body->setFont(theme.font(DesktopTextRole::bodyMedium));
  body->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors().mutedText)));
  body->setAlignment(Qt::AlignCenter);
  body->setWordWrap(true);
  layout->addWidget(body);

  closeButton_ = new QPushButton(qText(texts.close()), column);
  closeButton_->setObjectName(QStringLiteral("desktop-already-running-close"));
  closeButton_->setDefault(true);
  closeButton_->setAutoDefault(true);
  closeButton_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                     " padding: 8px 24px; }")
          .arg(cssColor(theme.colors().primary), cssColor(theme.colors().onPrimary)));
  layout->addWidget(closeButton_, 0, Qt::AlignCenter);
  connect(closeButton_, &QPushButton::clicked, this, [quit = std::move(quit)] {
    if (quit) quit();
  });

  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(column, 100);
  row->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
}

void AlreadyRunningApp::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The only thing to do here is to close: Return or Space presses the button.
  closeButton_->setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvane::desktop
