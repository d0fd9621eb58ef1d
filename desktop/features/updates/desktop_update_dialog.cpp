/*
 * Builds the dialog that reports the result of an update check and shows it modally. The outcome's
 * kind selects the title and body, and an available update with a usable https page also gets a
 * button that opens it. The opener is passed in as a function; showDesktopUpdateDialog supplies
 * the desktop's own URL handler.
 */
#include "desktop/features/updates/desktop_update_dialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/theme/desktop_theme.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

constexpr int kDialogWidth = 440;

}  // namespace

DesktopUpdateDialog::DesktopUpdateDialog(const DesktopUpdateCheckOutcome& outcome,
                                         std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("desktop-update-dialog"));
  // texts refers into the object catalogue points to, so catalogue has to stay in scope for the
  // whole constructor.
  const auto catalogue = l10n::appLocalizationsOrSystem(parent);
  const auto& texts = *catalogue;
  const auto& theme = desktopTheme();
  // Child widgets inherit the direction, which mirrors the button row as well.
  setLayoutDirection(texts.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  setWindowTitle(QString::fromUtf8(texts.desktopCheckForUpdates()));
  setFixedWidth(kDialogWidth);

  QString titleText;
  QString bodyText;
  using Kind = DesktopUpdateCheckOutcome::Kind;
  // updateAvailable is the one case that dereferences outcome.item, so an outcome of that kind
  // must carry an item.
  switch (outcome.kind) {
    case Kind::updateAvailable:
      titleText = QString::fromUtf8(texts.updateFoundTitle());
      bodyText = QString::fromUtf8(texts.updateFoundBody(outcome.item->displayVersion, outcome.currentVersion));
      break;
    case Kind::upToDate:
      titleText = QString::fromUtf8(texts.updateUpToDateTitle());
      bodyText = QString::fromUtf8(texts.updateUpToDateBody(outcome.currentVersion));
      break;
    case Kind::failed:
      titleText = QString::fromUtf8(texts.updateCheckFailedTitle());
      bodyText = QString::fromUtf8(texts.updateCheckFailedBody());
      break;
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 20);
  layout->setSpacing(12);
  title_ = new QLabel(titleText, this);
  title_->setObjectName(QStringLiteral("desktop-update-dialog-title"));
  title_->setFont(theme.font(DesktopTextRole::titleLarge));
  title_->setWordWrap(true);
  layout->addWidget(title_);
  body_ = new QLabel(bodyText, this);
  body_->setObjectName(QStringLiteral("desktop-update-dialog-body"));
  body_->setFont(theme.font(DesktopTextRole::bodyMedium));
  body_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors().mutedText)));
  body_->setWordWrap(true);
  layout->addWidget(body_);
  layout->addSpacing(8);

  auto* buttons = new QHBoxLayout();
  // The stretch takes the spare width and pushes the buttons to the trailing edge: right in
  // left-to-right languages, left otherwise.
  buttons->addStretch(1);
  close_ = new QPushButton(QString::fromUtf8(texts.close()), this);
  close_->setObjectName(QStringLiteral("desktop-update-dialog-close"));
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close_);

  // A missing item or page gives an empty QUrl, which is not valid, and strict parsing rejects a
  // malformed address instead of repairing it. Both cases end without the page button.
  const QUrl page = outcome.item && outcome.item->releasePage
                        ? QUrl(QString::fromStdString(*outcome.item->releasePage), QUrl::StrictMode)
                        : QUrl();
  // Only an https page is ever opened, whatever the feed said.
  if (outcome.kind == Kind::updateAvailable && page.isValid() && page.scheme() == QLatin1String("https")) {
    releasePage_ = new QPushButton(QString::fromUtf8(texts.updateOpenReleasePage()), this);
    releasePage_->setObjectName(QStringLiteral("desktop-update-dialog-release-page"));
    releasePage_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                       " padding: 7px 20px; }")
            .arg(cssColor(theme.colors().primary), cssColor(theme.colors().onPrimary)));
    // Enter triggers the default button: the release page when it is offered, otherwise Close.
    releasePage_->setDefault(true);
    // The click comes after the constructor has returned, so the lambda owns its copy of the page
    // and the moved-in opener. An empty opener is tolerated, and the dialog closes either way.
    connect(releasePage_, &QPushButton::clicked, this, [this, page, openUrl = std::move(openUrl)] {
      if (openUrl) openUrl(page);
      accept();
    });
    buttons->addWidget(releasePage_);
  } else {
    close_->setDefault(true);
  }
  layout->addLayout(buttons);
}

// Returns at once, without waiting for an answer. The outcome is read only during construction, so
// it need not outlive this call.
void showDesktopUpdateDialog(const DesktopUpdateCheckOutcome& outcome, QWidget* parent) {
  auto* dialog = new DesktopUpdateDialog(
      outcome, [](const QUrl& url) { QDesktopServices::openUrl(url); }, parent);
  // The dialog frees itself when closed, whichever button ends it, so no caller has to keep or
  // delete the pointer.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  dialog->show();
}

}  // namespace quorvane::desktop
