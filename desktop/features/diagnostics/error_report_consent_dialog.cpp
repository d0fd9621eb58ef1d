/*
 * Asks the user whether error reports may be sent, and shows the stored answer as a switch that
 * can change it. askForErrorReportConsent opens the dialog only while the answer is unasked, waits
 * for it to finish and passes a button's answer to the shared ErrorReportConsent. The switch
 * writes to that same consent and redraws itself from its changed signal, so an answer given
 * elsewhere shows there too. Widgets take their texts from a localization catalogue while they are
 * being built.
 */
#include "desktop/features/diagnostics/error_report_consent_dialog.h"

#include <QCheckBox>
#include <algorithm>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/platform/logging/app_log.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_dialog_scroll_view.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

constexpr int kHorizontalPadding = 24;
constexpr int kMaxOpenHeight = 480;

// The view need not end in a zero byte, so its length is passed along with its start.
QString qtext(std::string_view value) {
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}


}  // namespace

// Builds the whole dialog up front; the buttons then only set answer_ and close it. The given
// catalogue wins over the parent's, because the dialog hangs on the window while the asking screen
// may use another language.
ErrorReportConsentDialog::ErrorReportConsentDialog(QWidget* parent,
                                                   std::shared_ptr<const l10n::AppLocalizations> asking)
    : QDialog(parent) {
  setObjectName(QStringLiteral("error-report-consent-dialog"));
  // This shared pointer keeps the catalogue alive for as long as `texts` refers to it, which is
  // until the constructor ends.
  const auto catalogue = asking ? std::move(asking) : l10n::appLocalizationsOrSystem(parent);
  const auto& texts = *catalogue;
  const auto& theme = desktopTheme();
  setLayoutDirection(texts.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  setWindowTitle(qtext(texts.errorReportConsentTitle()));
  setMaximumWidth(kMaxWidth);
  // Blocks only the window it asks over, never the application's other windows.
  setWindowModality(Qt::WindowModal);

  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 24, 0, 8);
  column->setSpacing(12);
  auto* title = new QLabel(qtext(texts.errorReportConsentTitle()), content);
  title->setObjectName(QStringLiteral("error-report-consent-title"));
  title->setFont(theme.font(DesktopTextRole::titleLarge));
  title->setWordWrap(true);
  column->addWidget(title);
  auto* body = new QLabel(qtext(texts.errorReportConsentBody()), content);
  body->setObjectName(QStringLiteral("error-report-consent-body"));
  body->setFont(theme.font(DesktopTextRole::bodyMedium));
  body->setWordWrap(true);
  column->addWidget(body);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  decline_ = new QPushButton(qtext(texts.errorReportConsentDecline()), content);
  decline_->setObjectName(QStringLiteral("error-report-consent-decline"));
  // QDialog would otherwise pick one of its auto-default buttons as the one Return presses. With
  // it off on both, neither answer is favoured.
  decline_->setAutoDefault(false);
  share_ = new QPushButton(qtext(texts.errorReportConsentShare()), content);
  share_->setObjectName(QStringLiteral("error-report-consent-share"));
  share_->setAutoDefault(false);
  for (auto* button : {decline_, share_}) {
    button->setStyleSheet(desktopOutlinedButtonStyle());
    buttons->addWidget(button);
  }
  column->addLayout(buttons);

  auto* footnote = new QLabel(qtext(texts.errorReportConsentFootnote()), content);
  footnote->setObjectName(QStringLiteral("error-report-consent-footnote"));
  footnote->setFont(theme.font(DesktopTextRole::bodySmall));
  footnote->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors().mutedText)));
  footnote->setWordWrap(true);
  column->addWidget(footnote);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 16);
  auto* scroll = new DesktopDialogScrollView(content, kHorizontalPadding, this);
  layout->addWidget(scroll);
  // Tall enough for the whole text at full width; a smaller screen scrolls it.
  const int contentHeight = column->heightForWidth(kMaxWidth - 2 * kHorizontalPadding);
  // Measured at 440 - 2 * 24 = 392 pixels, the width the wrapped text gets. Content 300 high opens
  // at 300, while content 600 high opens at 480 and scrolls. A measured height of zero or less
  // falls back to the size hint.
  scroll->setMinimumHeight(std::min(contentHeight > 0 ? contentHeight : content->sizeHint().height(), kMaxOpenHeight));
  // The size hint counts the scroll view's minimum height, so this has to come after it is set.
  resize(kMaxWidth, sizeHint().height());

  // Both buttons close through accept(), so the dialog's result code does not tell them apart;
  // answer_ does. It is set first because accept() emits finished, on which the waiting coroutine
  // reads it.
  connect(decline_, &QPushButton::clicked, this, [this] {
    answer_ = false;
    accept();
  });
  connect(share_, &QPushButton::clicked, this, [this] {
    answer_ = true;
    accept();
  });
}

ErrorReportConsentSaveFailedText::ErrorReportConsentSaveFailedText(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("error-report-consent-save-failed"));
  const auto catalogue = l10n::appLocalizationsOrSystem(parent);
  setText(qtext(catalogue->errorReportConsentSaveFailed()));
  setWordWrap(true);
  setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().error)));
}

ErrorReportConsentToggle::ErrorReportConsentToggle(std::shared_ptr<ErrorReportConsent> consent, QWidget* parent)
    : QWidget(parent), consent_(std::move(consent)) {
  // An unasked answer and a declined one both show as off, since the switch asks only isGranted().
  const auto catalogue = l10n::appLocalizationsOrSystem(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* row = new QHBoxLayout();
  auto* label = new QLabel(qtext(catalogue->errorReportConsentShare()), this);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  row->addWidget(label, 1);
  switch_ = new QCheckBox(this);
  switch_->setObjectName(QStringLiteral("sign-in-error-reports-switch"));
  switch_->setAccessibleName(label->text());
  row->addWidget(switch_);
  column->addLayout(row);
  saveFailed_ = new ErrorReportConsentSaveFailedText(this);
  column->addWidget(saveFailed_);

  // A toggle that already matches the consent stores nothing. The task is not awaited: QCoro tasks
  // start at once and run on after their handle is gone, and the outcome comes back through
  // changed.
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
    if (on == consent_->isGranted()) return;
    auto saving = consent_->setGranted(on, ErrorReportConsentSource::signIn);
  });
  connect(consent_.get(), &ErrorReportConsent::changed, this, [this] { rebuild(); });
  // Sets the first state, as no changed signal has arrived yet.
  rebuild();
}

void ErrorReportConsentToggle::rebuild() {
  // setChecked emits toggled when the state changes; blocked here, a redraw is not taken for a
  // choice of the user's.
  const QSignalBlocker quiet(switch_);
  switch_->setChecked(consent_->isGranted());
  saveFailed_->setVisible(consent_->saveFailed());
}

QCoro::Task<void> askForErrorReportConsent(QPointer<QWidget> parent, std::shared_ptr<ErrorReportConsent> consent) {
  // With no consent to store in, or an answer already given, nothing opens and nothing is logged.
  if (!consent || consent->answer() != ErrorReportConsentAnswer::unasked) co_return;
  const auto& log = AppLog::of("diagnostics");
  log.info("Asking for error report consent.");
  // Asked over the main window itself, whichever of its widgets asks, so that it opens centred on it and
  // blocks that window alone; in the language of the screen that asks, which the window need not carry.
  QWidget* owner = parent ? parent->window() : nullptr;
  QPointer<ErrorReportConsentDialog> dialog =
      new ErrorReportConsentDialog(owner, l10n::appLocalizationsOrSystem(parent.data()));
  // The dialog must outlive its closing, because its answer is read afterwards.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  // open() returns at once instead of running an event loop of its own as exec() does; the
  // coroutine waits on finished.
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // The dialog is a child of its owner window and can be destroyed with it, so the guarded pointer
  // is checked again. A dialog that is gone counts as closed without an answer.
  const std::optional<bool> answer = dialog ? dialog->answer() : std::nullopt;
  // Deferred, since the coroutine may be resuming from within the dialog's own finished signal.
  if (dialog) dialog->deleteLater();
  if (!answer) {
    log.info("Error report consent prompt closed without an answer.");
    co_return;
  }
  co_await consent->setGranted(*answer, ErrorReportConsentSource::prompt);
}

}  // namespace quorvane::desktop
