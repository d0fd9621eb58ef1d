/*
 * Builds the refusal page for an unusable data folder from an icon drawn in code, catalogue texts
 * and a body composed of the folder and the error. The page is laid out once in the constructor,
 * and the returned button is kept so that showing the window can focus it.
 */
#include "desktop/features/startup/data_folder_not_writable_app.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "desktop/features/startup/startup_refusal_page.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/labels/data_folder_labels.h"

namespace quorvane::desktop {
namespace {

// A folder in outline with a stroke across it: a folder that cannot be used.
QPixmap unwritableFolderIcon(const QColor& color, qreal devicePixelRatio) {
  // Allocated in device pixels: at ratio 1.5 the side is 40 x 1.5 = 60 pixels, shown as 40 logical
  // ones once the ratio is set.
  QPixmap pixmap(QSize(kStartupRefusalIconSize, kStartupRefusalIconSize) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal unit = kStartupRefusalIconSize / 24.0;
  painter.scale(unit, unit);
  QPen pen(color, 2.0);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // Clockwise from the upper left in 24-unit coordinates; the step from (9, 5) to (11, 7) forms
  // the tab.
  QPainterPath folder;
  folder.moveTo(3, 7);
  folder.quadTo(3, 5, 5, 5);
  folder.lineTo(9, 5);
  folder.lineTo(11, 7);
  folder.lineTo(19, 7);
  folder.quadTo(21, 7, 21, 9);
  folder.lineTo(21, 17);
  folder.quadTo(21, 19, 19, 19);
  folder.lineTo(5, 19);
  folder.quadTo(3, 19, 3, 17);
  // Closing draws the left edge, from (3, 17) back up to (3, 7).
  folder.closeSubpath();
  painter.drawPath(folder);
  // The stroke starts and ends outside the folder, which spans 3 to 21 across and 5 to 19 down, so
  // it reads as crossing the whole shape.
  painter.drawLine(QPointF(2, 3), QPointF(22, 21));
  return pixmap;
}

}  // namespace

DataFolderNotWritableApp::DataFolderNotWritableApp(settings::AppLanguagePreference languagePreference,
                                                   const std::filesystem::path& folder, std::error_code reason,
                                                   std::function<void()> quit, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("desktop-data-folder-not-writable-app"));
  const auto catalogue = installStartupRefusalLanguage(*this, languagePreference);
  // A reference into the catalogue, valid while the shared pointer above is held.
  const auto& texts = *catalogue;
  StartupRefusalPage page;
  page.name = QStringLiteral("desktop-data-folder-not-writable");
  page.icon = unwritableFolderIcon(desktopTheme().colors().primary, devicePixelRatioF());
  page.title = startupRefusalText(texts.desktopDataFolderNotWritableTitle());
  page.body = QString::fromStdString(l10n::dataFolderNotWritableBody(texts, folder.string(), reason));
  page.close = startupRefusalText(texts.close());
  page.selectableBody = true;
  closeButton_ = buildStartupRefusalPage(*this, page, std::move(quit));
}

void DataFolderNotWritableApp::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // With the focus on the button, the page can be closed from the keyboard alone.
  closeButton_->setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvane::desktop
