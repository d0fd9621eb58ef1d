/*
 * Draws the copy-all symbol in code, fills the shared refusal page with texts from the stored
 * language's catalogue, and keeps the button it gets back so that showing the window can focus it.
 */
#include "desktop/features/startup/already_running_app.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "desktop/features/startup/startup_refusal_page.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace {

// Two overlapping sheets in outline: the copy-all symbol.
QPixmap copyAllIcon(const QColor& color, qreal devicePixelRatio) {
  // The pixmap is sized in device pixels and then told its ratio, so it stays sharp: at ratio 2 it
  // holds 80 x 80 pixels and still takes up 40 x 40.
  QPixmap pixmap(QSize(kStartupRefusalIconSize, kStartupRefusalIconSize) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The shapes below are in a 24-unit square. One unit is 40 / 24, about 1.67 logical pixels, so
  // the 2-unit pen is about 3.3 wide.
  const qreal unit = kStartupRefusalIconSize / 24.0;
  painter.scale(unit, unit);
  QPen pen(color, 2.0);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawRoundedRect(QRectF(8, 3, 13, 15), 2, 2);
  // The back sheet is an open path of its left and bottom edges, leaving out the sides that the
  // front sheet would hide.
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
  const auto catalogue = installStartupRefusalLanguage(*this, languagePreference);
  // The reference points into the catalogue, so the shared pointer above has to live as long as
  // the texts are read.
  const auto& texts = *catalogue;
  StartupRefusalPage page;
  page.name = QStringLiteral("desktop-already-running");
  page.icon = copyAllIcon(desktopTheme().colors().primary, devicePixelRatioF());
  page.title = startupRefusalText(texts.desktopAlreadyRunningTitle());
  page.body = startupRefusalText(texts.desktopAlreadyRunningBody());
  page.close = startupRefusalText(texts.close());
  closeButton_ = buildStartupRefusalPage(*this, page, std::move(quit));
}

void AlreadyRunningApp::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The only thing to do here is to close: Return or Space presses the button.
  closeButton_->setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvane::desktop
