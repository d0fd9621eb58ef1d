// Pictures of the bug-report dialog while the user writes, while the report
// goes out, and once it was sent, for each language it is given. It runs only
// when QUORVANE_SCREENSHOT_DIR names a folder, under a real display (Xvfb):
//   xvfb-run -a env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='BugReportDialogScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWindow>

#include "core/platform/async/completer.h"
#include "desktop/features/bug_report/desktop_bug_report_dialog.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using namespace bug_report;

// The upload waits on gate, so the test decides how long the dialog stays in its sending state.
// member is what currentUser answers: while it is empty, nobody is signed in.
class GatedRepository final : public BugReportRepository {
 public:
  Completer<BugReportUploadResult> gate;
  std::optional<BugReportUser> member;
  // The submission is ignored, and the task ends when the test completes gate.
  QCoro::Task<BugReportUploadResult> uploadReport(BugReportSubmission) override { return gate.future().wait(); }
  std::optional<BugReportUser> currentUser() const override { return member; }
};

// Accepts the feedback at once, so that after the upload nothing else holds back the sent state.
class QuietSink final : public BugReportFeedbackSink {
 public:
  QCoro::Task<bool> send(BugReportFeedback) override { co_return true; }
};

// The condition is never true, so the event loop runs for the full 250 ms and the dialog can lay
// out and paint before it is grabbed. A failed ASSERT leaves this helper alone; the test goes on
// to its next picture.
void save(QWidget& dialog, const QString& folder, const char* state, const char* language) {
  quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(250));
  const QString path = folder + QStringLiteral("/bug_report_%1_%2.png").arg(QLatin1String(state), QLatin1String(language));
  ASSERT_TRUE(dialog.grab().save(path)) << path.toStdString();
}

TEST(BugReportDialogScreenshot, FormSendingAndConfirmation) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);

  // One left-to-right and one right-to-left language, so both layout directions are pictured.
  for (const char* language : {"en", "ar"}) {
    std::shared_ptr<const l10n::AppLocalizations> texts =
        l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    QWidget window;
    // The texts and the direction are set on the window before any dialog is created as its child.
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    window.resize(900, 760);
    window.show();

    // Each dialog gets its own view model. The log is empty and the app info fixed, so neither
    // depends on the machine.
    const auto viewModelOver = [](std::shared_ptr<GatedRepository> repository) {
      BugReportViewModel::Dependencies deps;
      deps.repository = std::move(repository);
      deps.packageBuilder = std::make_shared<BugReportPackageBuilder>(
          [] { return std::vector<DiagnosticLogEntry>{}; },
          []() -> QCoro::Task<BugReportAppInfo> { co_return BugReportAppInfo{"Quorvane", "q", "1", "2"}; });
      deps.feedbackSink = std::make_shared<QuietSink>();
      return BugReportViewModel::create(std::move(deps));
    };
    auto repository = std::make_shared<GatedRepository>();
    // Declared after window and so destroyed before it; the parent therefore does not try to
    // delete a child that lives on the stack.
    DesktopBugReportDialog dialog(viewModelOver(repository), &window);
    dialog.show();
    // windowHandle is null until the native window exists, hence the check before isExposed.
    ASSERT_TRUE(
        quorvane::testing::runLoopUntil([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));

    // findChild goes by object name and returns null when no child has it, so these names must
    // match the dialog's.
    dialog.findChild<QLineEdit*>(QStringLiteral("bug-report-email"))->setText(QStringLiteral("driver@pit"));
    dialog.pressSend();  // blank summary and an address without a dot
    save(dialog, folder, "form", language);

    // The hint doubles as the summary, which puts text in the pictured language into the field.
    dialog.findChild<QLineEdit*>(QStringLiteral("bug-report-summary"))
        ->setText(QString::fromStdString(std::string(texts->bugReportSummaryHint())));
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("bug-report-details"))
        ->setPlainText(QStringLiteral("Sector 2 shows 0:00.000 after an import."));
    dialog.findChild<QLineEdit*>(QStringLiteral("bug-report-email"))->setText(QStringLiteral("driver@pit.lane"));
    // This time the address has its dot and the summary is filled, so the upload starts and then
    // waits at the gate.
    dialog.pressSend();
    save(dialog, folder, "sending", language);

    repository->gate.complete(BugReportUploadResult{"users/u/bugReports/x/bundle.zip"});
    // The report id appears once the upload has been answered; save then leaves time for the
    // confirmation to be drawn.
    ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return dialog.viewModel()->submittedReportId().has_value(); }));
    save(dialog, folder, "sent", language);
    dialog.done(0);

    // A signed-in member's form: the contact switch starts off.
    auto memberRepository = std::make_shared<GatedRepository>();
    // Set before the view model is made, so the member is there whenever currentUser is first
    // read.
    memberRepository->member = BugReportUser{"uid-1", "member@pit.lane"};
    DesktopBugReportDialog memberDialog(viewModelOver(memberRepository), &window);
    memberDialog.show();
    ASSERT_TRUE(quorvane::testing::runLoopUntil(
        [&] { return memberDialog.windowHandle() && memberDialog.windowHandle()->isExposed(); }));
    save(memberDialog, folder, "member_form", language);
    memberDialog.done(0);
  }
}

}  // namespace
}  // namespace quorvane::desktop
