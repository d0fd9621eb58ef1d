/*
 * Shows a modal dialog with two pages, a report form and a confirmation, both built up front and
 * switched by the state of a view model. Typed text is cut to its limits as it changes,
 * pressSend() validates it and hands it to the model, and the model's changed signal runs
 * refresh(), which locks the form, shows the error line or turns to the confirmation. While a
 * submission runs, cancel, Escape and the window's close button are all declined.
 * showDesktopBugReportDialog() creates the model, opens the dialog and waits until it finishes.
 */
#include "desktop/features/bug_report/desktop_bug_report_dialog.h"

#include <QAccessible>
#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include "desktop/shell/desktop_workbench.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_dialog_scroll_view.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

// Also subtracted from the width when the form's height is measured, so the measurement matches
// the padding the scroll view is given.
constexpr int kDialogPadding = 24;
// The form opens whole on a usual screen; a smaller one scrolls it.
constexpr int kFormMaxOpenHeight = 620;

QString bugReportText(std::string_view value) {
  // The size is passed because a string_view need not end in a null character.
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// The text cut at a whole character within `maxUnits` UTF-16 units.
QString cutAtWholeCharacters(const QString& text, int maxUnits) {
  // QString::size() counts UTF-16 units, the same unit as the limit, and text that fits skips the
  // trip through UTF-8. With a limit of 5, four letters and an emoji are 6 units, and the cut
  // leaves the four letters instead of half an emoji.
  if (text.size() <= maxUnits) return text;
  return QString::fromStdString(bug_report::cutToUtf16Units(text.toStdString(), static_cast<std::size_t>(maxUnits)));
}

QLabel* smallLine(const QString& text, const QColor& color, QWidget* parent, int weight = -1) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setFont(desktopTheme().font(DesktopTextRole::bodySmall, weight));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
  return label;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(desktopTheme().font(DesktopTextRole::labelLarge));
  return label;
}

QPlainTextEdit* multiLineField(const QString& hint, int minLines, int maxLines, QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setPlaceholderText(hint);
  // Otherwise Tab would insert a tab character and keyboard users could not move on to the next
  // field.
  edit->setTabChangesFocus(true);
  const int line = edit->fontMetrics().lineSpacing();
  // Frame and document margin count twice, for top and bottom. With a line of 16, a frame of 1 and
  // a margin of 4 this is 10, so a field of 3 to 6 lines is 58 to 106 high.
  const int frame = 2 * (edit->frameWidth() + static_cast<int>(edit->document()->documentMargin()));
  edit->setMinimumHeight(minLines * line + frame);
  edit->setMaximumHeight(maxLines * line + frame);
  return edit;
}


}  // namespace

DesktopBugReportDialog::DesktopBugReportDialog(std::shared_ptr<bug_report::BugReportViewModel> viewModel,
                                               QWidget* parent)
    : QDialog(parent), viewModel_(std::move(viewModel)) {
  setObjectName(QStringLiteral("bug-report-dialog"));
  const auto catalogue = l10n::appLocalizationsOrSystem(parent);
  // Installed before the pages are built, because buildForm(), buildConfirmation() and refresh()
  // look up their texts from the dialog itself.
  l10n::LocalizationScope::install(this, catalogue);
  setLayoutDirection(catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  setWindowTitle(bugReportText(catalogue->reportBug()));
  setModal(true);
  setMaximumWidth(kMaxWidth);

  // Read once: it decides which contact control buildForm() creates, and pressSend() uses the same
  // value, so the two agree even if the sign-in state changes while the dialog is open.
  signedIn_ = viewModel_->isSignedIn();
  userHasEmail_ = viewModel_->contactEmail().has_value();
  // The address goes out only when the member turns the switch on for this report.
  includeContact_ = false;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 16, 0, 16);
  pages_ = new QStackedWidget(this);
  // The order matters: refresh() selects the form as index 0 and the confirmation as index 1.
  pages_->addWidget(buildForm());
  pages_->addWidget(buildConfirmation());
  layout->addWidget(pages_);
  resize(kMaxWidth, sizeHint().height());

  connect(viewModel_.get(), &bug_report::BugReportViewModel::changed, this, [this] { refresh(); });
  // Sets the first state by hand, without waiting for a changed signal: it hides the error line
  // and fills the counter. Both pages must exist by now, since it uses widgets of each.
  refresh();
  summary_->setFocus();
}

// The model is shared, so dropping this pointer might not destroy it; the dialog ends it
// explicitly.
DesktopBugReportDialog::~DesktopBugReportDialog() { viewModel_->dispose(); }

// Needs signedIn_, userHasEmail_ and includeContact_ settled first. Only one of the two contact
// controls is created, so refresh() and pressSend() test email_ and includeContactSwitch_ for null
// where they need them.
QWidget* DesktopBugReportDialog::buildForm() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& texts = *catalogue;
  const auto& theme = desktopTheme();
  const auto& colors = theme.colors();

  auto* page = new QWidget();
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(6);

  auto* title = new QLabel(bugReportText(texts.reportBug()), content);
  title->setObjectName(QStringLiteral("bug-report-title"));
  title->setFont(theme.font(DesktopTextRole::titleLarge));
  column->addWidget(title);
  column->addSpacing(6);

  // The text is set once; refresh() only shows or hides the line, whatever error the model holds.
  errorLine_ = smallLine(bugReportText(texts.bugReportUploadFailed()), colors.error, content, 600);
  errorLine_->setObjectName(QStringLiteral("bug-report-error"));
  errorLine_->setFont(theme.font(DesktopTextRole::bodyMedium, 600));
  column->addWidget(errorLine_);

  column->addWidget(fieldLabel(bugReportText(texts.bugReportSummary()), content));
  summary_ = new QLineEdit(content);
  summary_->setObjectName(QStringLiteral("bug-report-summary"));
  summary_->setPlaceholderText(bugReportText(texts.bugReportSummaryHint()));
  summary_->setAccessibleName(bugReportText(texts.bugReportSummary()));
  column->addWidget(summary_);
  auto* summaryFoot = new QHBoxLayout();
  summaryError_ = smallLine(bugReportText(texts.bugReportSummaryRequired()), colors.error, content);
  summaryError_->setObjectName(QStringLiteral("bug-report-summary-error"));
  // Validation lines show only after a press of send.
  summaryError_->hide();
  summaryFoot->addWidget(summaryError_, 1);
  summaryCounter_ = smallLine(QString(), colors.mutedText, content);
  summaryCounter_->setObjectName(QStringLiteral("bug-report-summary-counter"));
  summaryCounter_->setWordWrap(false);
  // A hidden error line takes no room, so this stretch keeps the counter at the far end of the
  // row.
  summaryFoot->addStretch();
  summaryFoot->addWidget(summaryCounter_);
  column->addLayout(summaryFoot);
  connect(summary_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const QString kept = cutAtWholeCharacters(text, static_cast<int>(bug_report::kSummaryMaxUnits));
    if (kept != text) {
      // Blocks the signal setText() would send, so the handler does not enter itself again.
      // setText() also moves the cursor to the end. The counter is updated after the cut and so
      // shows the kept length.
      const QSignalBlocker quiet(summary_);
      summary_->setText(kept);
    }
    updateCounter();
  });

  column->addWidget(fieldLabel(bugReportText(texts.bugReportDetails()), content));
  details_ = multiLineField(bugReportText(texts.bugReportDetailsHint()), 3, 6, content);
  details_->setObjectName(QStringLiteral("bug-report-details"));
  details_->setAccessibleName(bugReportText(texts.bugReportDetails()));
  column->addWidget(details_);
  column->addSpacing(6);

  column->addWidget(fieldLabel(bugReportText(texts.bugReportSteps()), content));
  steps_ = multiLineField(bugReportText(texts.bugReportStepsHint()), 2, 5, content);
  steps_->setObjectName(QStringLiteral("bug-report-steps"));
  steps_->setAccessibleName(bugReportText(texts.bugReportSteps()));
  column->addWidget(steps_);
  column->addSpacing(6);
  for (auto* edit : {details_, steps_}) {
    // Each connection captures its own field pointer by value. Both fields share the one limit,
    // kDetailsMaxUnits.
    connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] { keepWithinLimit(edit); });
  }

  if (!signedIn_) {
    column->addWidget(fieldLabel(bugReportText(texts.bugReportContactEmailLabel()), content));
    email_ = new QLineEdit(content);
    email_->setObjectName(QStringLiteral("bug-report-email"));
    email_->setPlaceholderText(bugReportText(texts.bugReportContactEmailHint()));
    email_->setAccessibleName(bugReportText(texts.bugReportContactEmailLabel()));
    column->addWidget(email_);
    emailError_ = smallLine(bugReportText(texts.bugReportContactEmailInvalid()), colors.error, content);
    emailError_->setObjectName(QStringLiteral("bug-report-email-error"));
    emailError_->hide();
    column->addWidget(emailError_);
  } else {
    auto* row = new QHBoxLayout();
    auto* words = new QVBoxLayout();
    words->setSpacing(2);
    auto* label = new QLabel(bugReportText(texts.bugReportIncludeContact()), content);
    words->addWidget(label);
    words->addWidget(smallLine(bugReportText(texts.bugReportIncludeContactDescription()), colors.mutedText, content));
    row->addLayout(words, 1);
    includeContactSwitch_ = new QCheckBox(content);
    includeContactSwitch_->setObjectName(QStringLiteral("bug-report-include-contact"));
    includeContactSwitch_->setAccessibleName(label->text());
    includeContactSwitch_->setChecked(includeContact_);
    row->addWidget(includeContactSwitch_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // From here on the handler keeps includeContact_ in step with the box, and pressSend() reads
    // the member, not the widget.
    connect(includeContactSwitch_, &QCheckBox::toggled, this, [this](bool on) { includeContact_ = on; });
  }
  column->addSpacing(6);
  auto* note = smallLine(bugReportText(texts.bugReportIncludesLogsOnly()), colors.mutedText, content);
  note->setObjectName(QStringLiteral("bug-report-note"));
  column->addWidget(note);
  column->addStretch();

  // A style sheet on the container reaches the fields inside it, while the small lines keep the
  // colour from their own sheets, which win over an ancestor's.
  content->setStyleSheet(desktopTextFieldStyle());
  auto* scroll = new DesktopDialogScrollView(content, kDialogPadding, page);
  // The value is not positive when the layout has no height for a width, and the size hint is used
  // instead. A height of 500 gives a minimum of 524; 700 would give 724 and is capped at 620, so
  // the rest scrolls.
  const int contentHeight = column->heightForWidth(kMaxWidth - 2 * kDialogPadding);
  // Some slack for the wrapped note, which heightForWidth measures before the scroll bar takes its gutter.
  scroll->setMinimumHeight(
      std::min((contentHeight > 0 ? contentHeight : content->sizeHint().height()) + 24, kFormMaxOpenHeight));
  pageLayout->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(kDialogPadding, 12, kDialogPadding, 0);
  buttons->setSpacing(8);
  buttons->addStretch(1);
  cancel_ = new QPushButton(bugReportText(texts.cancel()), page);
  cancel_->setObjectName(QStringLiteral("bug-report-cancel"));
  // Keeps Enter in a text line from pressing Cancel as the dialog's automatic default.
  cancel_->setAutoDefault(false);
  cancel_->setStyleSheet(desktopOutlinedButtonStyle());
  // Goes through the reject() of this class, so the rule for a running submission holds here too.
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  buttons->addWidget(cancel_);
  send_ = new DesktopWorkbenchCommand({bugReportText(texts.submitBugReport()), DesktopIconName::bugReport,
                                       [this] { pressSend(); }, QStringLiteral("bug-report-send"), true},
                                      page);
  buttons->addWidget(send_);
  pageLayout->addLayout(buttons);
  return page;
}

// The ID line is created empty and the line about missing diagnostics in no final state; refresh()
// sets both once the model has a report ID.
QWidget* DesktopBugReportDialog::buildConfirmation() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& texts = *catalogue;
  const auto& theme = desktopTheme();

  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("bug-report-confirmation"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(kDialogPadding, 16, kDialogPadding, 0);
  column->setSpacing(10);
  column->addStretch();
  auto* icon = new QLabel(page);
  icon->setPixmap(desktopIcon(DesktopIconName::cloudDone, false, theme.colors().primary, 48).pixmap(48, 48));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  auto* title = new QLabel(bugReportText(texts.bugReportSubmittedTitle()), page);
  title->setObjectName(QStringLiteral("bug-report-sent-title"));
  title->setFont(theme.font(DesktopTextRole::titleMedium));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  reportIdLine_ = new QLabel(page);
  reportIdLine_->setObjectName(QStringLiteral("bug-report-id"));
  reportIdLine_->setAlignment(Qt::AlignCenter);
  // Lets the member select and copy the report ID by mouse or keyboard.
  reportIdLine_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  reportIdLine_->setFont(theme.font(DesktopTextRole::bodyMedium));
  column->addWidget(reportIdLine_);
  withoutDiagnostics_ = new QLabel(bugReportText(texts.bugReportSubmittedWithoutDiagnostics()), page);
  withoutDiagnostics_->setObjectName(QStringLiteral("bug-report-without-diagnostics"));
  withoutDiagnostics_->setWordWrap(true);
  withoutDiagnostics_->setAlignment(Qt::AlignCenter);
  withoutDiagnostics_->setFont(theme.font(DesktopTextRole::bodySmall));
  column->addWidget(withoutDiagnostics_);
  column->addStretch();
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  done_ = new QPushButton(bugReportText(texts.bugReportDone()), page);
  done_->setObjectName(QStringLiteral("bug-report-done"));
  done_->setStyleSheet(desktopOutlinedButtonStyle());
  done_->setDefault(true);
  connect(done_, &QPushButton::clicked, this, [this] { accept(); });
  buttons->addWidget(done_);
  column->addLayout(buttons);
  return page;
}

void DesktopBugReportDialog::updateCounter() {
  // Counts UTF-16 units like the limit does, so an emoji counts as two: "Crash" shows 5 before the
  // slash.
  summaryCounter_->setText(QStringLiteral("%1/%2").arg(summary_->text().size()).arg(bug_report::kSummaryMaxUnits));
}

void DesktopBugReportDialog::keepWithinLimit(QPlainTextEdit* edit) {
  const QString text = edit->toPlainText();
  const QString kept = cutAtWholeCharacters(text, static_cast<int>(bug_report::kDetailsMaxUnits));
  if (kept == text) return;
  // setPlainText() emits textChanged, which would call this method again from within itself.
  const QSignalBlocker quiet(edit);
  edit->setPlainText(kept);
  // setPlainText() leaves the cursor at the start, so further typing would land in front of the
  // text. After typing in the middle of a full field, the end of the text is cut and the cursor
  // jumps there.
  edit->moveCursor(QTextCursor::End);
}

void DesktopBugReportDialog::refresh() {
  const auto& vm = *viewModel_;
  const bool sending = vm.isSubmitting();
  // A report ID outranks every other state: the confirmation is shown and the early return leaves
  // the form untouched.
  if (const auto& id = vm.submittedReportId()) {
    const auto catalogue = l10n::appLocalizationsOrSystem(this);
    reportIdLine_->setText(QString::fromStdString(catalogue->bugReportSubmittedBody(*id)));
    withoutDiagnostics_->setVisible(vm.sentWithoutBundle());
    // The page is raised before done_ gets the focus, since that button sits on it.
    pages_->setCurrentIndex(1);
    done_->setFocus();
    // exchange() sets the flag and returns its old value, so only the first pass announces; later
    // changed signals update the page silently.
    if (!std::exchange(confirmationAnnounced_, true)) {
      // Screen readers announce the confirmation as it appears, like a live region.
      reportIdLine_->setAccessibleDescription(reportIdLine_->text());
      QAccessibleEvent announcement(pages_->widget(1), QAccessible::Alert);
      QAccessible::updateAccessibility(&announcement);
    }
    return;
  }
  pages_->setCurrentIndex(0);
  errorLine_->setVisible(vm.error().has_value());
  // email_ is null for a signed-in member, hence the test in the loop.
  for (QWidget* field : std::initializer_list<QWidget*>{summary_, details_, steps_, email_}) {
    if (field != nullptr) field->setEnabled(!sending);
  }
  // Without an address on the account the switch stays disabled even when nothing is being sent,
  // so includeContact_ keeps its false.
  if (includeContactSwitch_ != nullptr) includeContactSwitch_->setEnabled(!sending && userHasEmail_);
  cancel_->setEnabled(!sending);
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  send_->setText(bugReportText(sending ? catalogue->bugReportSubmitting() : catalogue->submitBugReport()));
  send_->setBusy(sending);
  updateCounter();
}

void DesktopBugReportDialog::pressSend() {
  // A second press during a submission does nothing, so one report is not sent twice at once.
  if (viewModel_->isSubmitting()) return;
  // Trimming serves the check only: a summary of blanks is refused, but submit() receives the text
  // as typed.
  const bool summaryValid = !bug_report::trimmedText(summary_->text().toStdString()).empty();
  summaryError_->setVisible(!summaryValid);
  bool emailValid = true;
  std::string typedEmail;
  if (email_ != nullptr) {
    typedEmail = bug_report::trimmedText(email_->text().toStdString());
    // The address is optional, so an empty one passes; only a typed one must look plausible.
    emailValid = typedEmail.empty() || bug_report::isPlausibleContactEmail(typedEmail);
    emailError_->setVisible(!emailValid);
  }
  // Tested after both checks, so a single press can show both error lines, and a corrected field
  // loses its line on the next press.
  if (!summaryValid || !emailValid) return;

  // For someone signed out the typed address itself is the permission. Signed in with the switch
  // off gives false and no address; signed out with an empty field gives true and an empty string.
  const bool contactAllowed = signedIn_ ? includeContact_ : true;
  std::optional<std::string> contactEmail;
  if (!signedIn_) contactEmail = typedEmail;
  // The result is not awaited here; progress and outcome reach the dialog through the model's
  // changed signal and refresh().
  auto sending = viewModel_->submit(summary_->text().toStdString(), details_->toPlainText().toStdString(),
                                    steps_->toPlainText().toStdString(), contactAllowed, std::move(contactEmail));
}

void DesktopBugReportDialog::reject() {
  // Escape arrives here as well as the cancel button, so neither can close the form in
  // mid-submission.
  if (viewModel_->isSubmitting()) return;
  QDialog::reject();
}

void DesktopBugReportDialog::closeEvent(QCloseEvent* event) {
  if (viewModel_->isSubmitting()) {
    // An ignored close event keeps the window open; otherwise the base class handles the close as
    // a rejection.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

QCoro::Task<void> showDesktopBugReportDialog(QPointer<QWidget> parent,
                                             std::shared_ptr<bug_report::BugReportFeedbackSink> feedbackSink,
                                             std::shared_ptr<bug_report::BugReportPackageBuilder> packageBuilder,
                                             std::shared_ptr<bug_report::BugReportRepository> repository) {
  bug_report::BugReportViewModel::Dependencies dependencies;
  dependencies.repository = std::move(repository);
  dependencies.packageBuilder = std::move(packageBuilder);
  dependencies.feedbackSink = std::move(feedbackSink);
  // The dialog holds the model, and the pointer turns null if the parent is destroyed first.
  QPointer<DesktopBugReportDialog> dialog =
      new DesktopBugReportDialog(bug_report::BugReportViewModel::create(std::move(dependencies)), parent.data());
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // Deletion waits for the event loop, because the coroutine may resume while finished is still
  // being emitted by this dialog. The destructor then disposes of the model.
  if (dialog) dialog->deleteLater();
}

}  // namespace quorvane::desktop
