/*
 * Drives the bug report dialog through its widgets, found by object name, and checks what reaches
 * the repository behind its view model. Most tests use the fixture, whose scripted repository
 * records submissions and can hold an upload open. pressSend starts the work, and a test runs the
 * main loop until isSubmitting turns false before it reads the outcome. The last test puts a
 * repository over embedded auth, callables and object storage instead, all sharing one temporary
 * folder, and reads the stored bundle back.
 */
#include "desktop/features/bug_report/desktop_bug_report_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "core/features/account/data/auth_repository.h"
#include "core/features/bug_report/data/firebase_bug_report_repository.h"
#include "core/features/cloud/data/embedded_auth_backend.h"
#include "core/features/cloud/data/embedded_auth_client.h"
#include "core/features/cloud/data/embedded_callables.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/platform/async/completer.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/shell/desktop_workbench.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using namespace bug_report;

class ScriptedRepository final : public BugReportRepository {
 public:
  std::optional<BugReportUser> user;
  std::vector<BugReportSubmission> submissions;
  // Left empty, uploads succeed at once. A test that wants to look at the dialog in mid-send
  // emplaces it before pressing send and completes it later.
  std::optional<Completer<BugReportUploadResult>> gate;

  // The submission is recorded before the gate is looked at, so a test can see that a send has
  // arrived while its upload is still held.
  QCoro::Task<BugReportUploadResult> uploadReport(BugReportSubmission submission) override {
    submissions.push_back(submission);
    if (gate) return gate->future().wait();
    return done("users/u/bugReports/" + submission.reportId);
  }
  std::optional<BugReportUser> currentUser() const override { return user; }

 private:
  // The path is taken by value because a coroutine keeps its parameters in its own frame; a
  // reference to the string built in uploadReport could dangle by the time the task resumes.
  static QCoro::Task<BugReportUploadResult> done(std::string path) { co_return BugReportUploadResult{path}; }
};

// Accepts the feedback without keeping it, so these tests cannot tell what it contained.
class AcceptingSink final : public BugReportFeedbackSink {
 public:
  QCoro::Task<bool> send(BugReportFeedback) override { co_return true; }
};

// No log entries and fixed app and runtime details keep the package independent of the machine the
// tests run on.
std::shared_ptr<BugReportPackageBuilder> emptyLogBuilder() {
  return std::make_shared<BugReportPackageBuilder>(
      [] { return std::vector<DiagnosticLogEntry>{}; },
      []() -> QCoro::Task<BugReportAppInfo> { co_return BugReportAppInfo{"Quorvane", "q", "1", "2"}; },
      [] { return BugReportRuntime{"12", "en_GB"}; });
}

// Gives null when no child has that name or when it is of another type. Most callers dereference
// the result straight away; the test for a user without an address relies on the null.
template <typename T>
T* part(QWidget& dialog, const char* name) {
  return dialog.findChild<T*>(QString::fromLatin1(name));
}

class BugReportDialogTest : public ::testing::Test {
 protected:
  // Each call builds a new view model and dialog over the same repository, so submissions from
  // several dialogs in one test pile up there. The dialog is shown because isVisible on a child is
  // false while its window is hidden.
  std::unique_ptr<DesktopBugReportDialog> open() {
    BugReportViewModel::Dependencies deps;
    deps.repository = repository;
    deps.packageBuilder = emptyLogBuilder();
    deps.feedbackSink = std::make_shared<AcceptingSink>();
    auto dialog = std::make_unique<DesktopBugReportDialog>(BugReportViewModel::create(std::move(deps)));
    dialog->show();
    return dialog;
  }
  // True says only that no send is in progress. That covers success, failure and a send refused by
  // the form's own checks, so the caller has to check which one it got.
  bool sentOrFailed(DesktopBugReportDialog& dialog) {
    return quorvane::testing::runLoopUntil([&] { return !dialog.viewModel()->isSubmitting(); });
  }

  std::shared_ptr<ScriptedRepository> repository = std::make_shared<ScriptedRepository>();
};

TEST_F(BugReportDialogTest, BlankSummaryAsksForOneAndSendsNothing) {
  auto dialog = open();
  EXPECT_TRUE(part<QLabel>(*dialog, "bug-report-summary-error")->isHidden());
  part<QLineEdit>(*dialog, "bug-report-summary")->setText(QStringLiteral("   "));
  dialog->pressSend();
  EXPECT_TRUE(part<QLabel>(*dialog, "bug-report-summary-error")->isVisible());
  EXPECT_EQ(part<QLabel>(*dialog, "bug-report-summary-error")->text(), QStringLiteral("Enter a summary"));
  // Gives a send that was wrongly started the chance to reach the repository before the list is
  // checked.
  quorvane::testing::drainEvents();
  EXPECT_TRUE(repository->submissions.empty());
}

TEST_F(BugReportDialogTest, ContactAddressOfAGuestIsCheckedOnSend) {
  struct Case {
    const char* address;
    bool accepted;
  };
  // An empty address passes because contact is optional for a guest, while "driver@localhost" is
  // refused and nothing is sent.
  for (const Case& c : {Case{"driver@localhost", false}, Case{"", true}, Case{" driver@pit.lane ", true}}) {
    repository->submissions.clear();
    auto dialog = open();
    part<QLineEdit>(*dialog, "bug-report-summary")->setText(QStringLiteral("Laps missing"));
    part<QLineEdit>(*dialog, "bug-report-email")->setText(QString::fromLatin1(c.address));
    dialog->pressSend();
    ASSERT_TRUE(sentOrFailed(*dialog));
    EXPECT_EQ(part<QLabel>(*dialog, "bug-report-email-error")->isVisible(), !c.accepted) << c.address;
    EXPECT_EQ(repository->submissions.size(), c.accepted ? 1u : 0u) << c.address;
  }
  EXPECT_EQ(repository->submissions[0].user.email, "driver@pit.lane");
  EXPECT_TRUE(repository->submissions[0].draft.contactAllowed);
}

TEST_F(BugReportDialogTest, SignedInUserWithoutAddressCannotOfferContact) {
  repository->user = BugReportUser{"uid-1", std::nullopt};
  auto dialog = open();
  // For a signed-in user the address field is not there at all; the contact switch is, but it is
  // off and cannot be turned on without an address.
  EXPECT_EQ(part<QLineEdit>(*dialog, "bug-report-email"), nullptr);
  auto* contact = part<QCheckBox>(*dialog, "bug-report-include-contact");
  ASSERT_NE(contact, nullptr);
  EXPECT_FALSE(contact->isChecked());
  EXPECT_FALSE(contact->isEnabled());
}

// The member's address is sent only when they turn the switch on: it starts off.
TEST_F(BugReportDialogTest, TheContactSwitchStartsOffAndOnlyTurningItOnSendsTheAddress) {
  repository->user = BugReportUser{"uid-1", "member@pit.lane"};
  for (const bool turnedOn : {false, true}) {
    SCOPED_TRACE(turnedOn);
    auto dialog = open();
    auto* contact = part<QCheckBox>(*dialog, "bug-report-include-contact");
    EXPECT_FALSE(contact->isChecked());
    EXPECT_TRUE(contact->isEnabled());
    if (turnedOn) contact->click();
    part<QLineEdit>(*dialog, "bug-report-summary")->setText(QStringLiteral("Laps missing"));
    dialog->pressSend();
    ASSERT_TRUE(sentOrFailed(*dialog));
    // The repository is not cleared between rounds, so after the second one it holds two
    // submissions and back() is the one just sent.
    EXPECT_EQ(repository->submissions.back().draft.contactAllowed, turnedOn);
  }
}

TEST_F(BugReportDialogTest, TypedSummaryStopsAtItsLimitOnAWholeCharacter) {
  auto dialog = open();
  auto* summary = part<QLineEdit>(*dialog, "bug-report-summary");
  // Of the 130 typed characters the last 10 are dropped, and the counter stays at 120/120.
  QTest::keyClicks(summary, QString(130, QLatin1Char('x')));
  EXPECT_EQ(summary->text().size(), 120);
  EXPECT_EQ(part<QLabel>(*dialog, "bug-report-summary-counter")->text(), QStringLiteral("120/120"));

  // A character outside the basic plane at the limit is left out whole.
  summary->setText(QString(119, QLatin1Char('y')) + QString::fromUtf8("\xF0\x9F\x98\x80"));
  // The emoji takes two UTF-16 units, so the text would be 119 + 2 = 121 long. Cutting at 120
  // would leave half a surrogate pair, hence 119.
  EXPECT_EQ(summary->text(), QString(119, QLatin1Char('y')));

  auto* details = part<QPlainTextEdit>(*dialog, "bug-report-details");
  // Set from code, not typed, so the limit must hold for pasted or assigned text too: 4010 becomes
  // 4000.
  details->setPlainText(QString(4010, QLatin1Char('d')));
  EXPECT_EQ(details->toPlainText().size(), 4000);
}

TEST_F(BugReportDialogTest, SendingLocksTheFormAndTheDialogThenConfirms) {
  repository->gate.emplace();
  auto dialog = open();
  part<QLineEdit>(*dialog, "bug-report-summary")->setText(QStringLiteral("Laps missing"));
  dialog->pressSend();
  // Waits for the submission to arrive, not for isSubmitting to turn false, which cannot happen
  // while the gate is held.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return repository->submissions.size() == 1; }));
  auto* send = part<DesktopWorkbenchCommand>(*dialog, "bug-report-send");
  EXPECT_TRUE(send->isBusy());
  EXPECT_EQ(send->text(), QStringLiteral("Sending report"));
  EXPECT_FALSE(part<QPushButton>(*dialog, "bug-report-cancel")->isEnabled());
  EXPECT_FALSE(part<QLineEdit>(*dialog, "bug-report-summary")->isEnabled());
  // Escape and a second press do nothing while the report goes out.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  dialog->pressSend();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(repository->submissions.size(), 1u);

  repository->gate->complete(BugReportUploadResult{"users/u/bugReports/x"});
  ASSERT_TRUE(sentOrFailed(*dialog));
  // The confirmation shows the id from the submission, not the path the upload returned, which
  // ends in "x" here.
  const auto id = QString::fromStdString(repository->submissions[0].reportId);
  EXPECT_EQ(part<QLabel>(*dialog, "bug-report-id")->text(), QStringLiteral("Report ID: ") + id);
  EXPECT_TRUE(part<QLabel>(*dialog, "bug-report-without-diagnostics")->isHidden());
  EXPECT_TRUE(part<QPushButton>(*dialog, "bug-report-done")->isVisible());
  part<QPushButton>(*dialog, "bug-report-done")->click();
  EXPECT_FALSE(dialog->isVisible());
}

// A report sent from the dialog through the embedded backend: staged, stored
// under the staged path with the staged metadata, and confirmed by the intake.
TEST(BugReportEndToEnd, DialogSendsThroughTheEmbeddedIntake) {
  QTemporaryDir folder;
  auto cloud = cloud::EmbeddedCloud::open(folder.path().toStdString());
  auto backend = std::make_shared<cloud::EmbeddedAuthBackend>(cloud, "driver");
  auto client = std::make_shared<cloud::EmbeddedAuthClient>(backend, std::make_shared<InMemorySecretStore>());
  // Signing in comes first: the token source below yields nothing without a current user, and the
  // storage path checked at the end contains the uid.
  quorvane::testing::await(client->signInAnonymously());
  auto auth = account::FirebaseAuthRepository::create(client);

  // The token source holds the client weakly, so it does not keep it alive and answers with no
  // token once the client is gone.
  std::weak_ptr<cloud::CloudAuthClient> weak = client;
  cloud::CallableTokenSource idToken = [weak]() -> QCoro::Task<std::optional<std::string>> {
    // The outer lambda is no coroutine; it passes the pointer as a parameter to an inner one
    // without captures. Captures live in the lambda object and could be gone when the coroutine
    // resumes, whereas parameters are stored in its frame.
    return [](std::weak_ptr<cloud::CloudAuthClient> weak) -> QCoro::Task<std::optional<std::string>> {
      auto signedIn = weak.lock();
      if (!signedIn || !signedIn->currentUser()) co_return std::nullopt;
      const auto result = co_await signedIn->idTokenResult();
      co_return result.token;
    }(weak);
  };
  auto http = std::make_shared<cloud::EmbeddedCallablesHttpClient>(std::make_shared<cloud::EmbeddedCallables>(backend),
                                                                    nullptr);
  auto callables = std::make_shared<cloud::HttpsCallableFunctions>(cloud::HttpsCallableFunctions::Options{
      cloud::EmbeddedCallables::kBaseUrl, http, idToken, {}, cloud::HttpsCallableFunctions::kDefaultTimeout, nullptr});
  auto objects = std::make_shared<cloud::EmbeddedObjectStorage>(cloud);
  auto repository = FirebaseBugReportRepository::create(auth, callables, objects);

  BugReportViewModel::Dependencies deps;
  deps.repository = repository;
  deps.packageBuilder = emptyLogBuilder();
  deps.feedbackSink = std::make_shared<AcceptingSink>();
  DesktopBugReportDialog dialog(BugReportViewModel::create(std::move(deps)));
  dialog.show();
  part<QLineEdit>(dialog, "bug-report-summary")->setText(QStringLiteral("Sector times look wrong"));
  dialog.pressSend();
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !dialog.viewModel()->isSubmitting(); }));
  // Must hold before the next line, which dereferences the optional report id.
  ASSERT_FALSE(dialog.viewModel()->error());
  const std::string id = *dialog.viewModel()->submittedReportId();
  EXPECT_EQ(part<QLabel>(dialog, "bug-report-id")->text(), QString::fromStdString("Report ID: " + id));

  const std::string path = "users/" + client->currentUser()->uid + "/bugReports/" + id + "/bundle.zip";
  // A second view of the same cloud, opened with backend access, so the check does not go through
  // the storage object the repository uploads with.
  cloud::EmbeddedObjectStorage backendView(cloud, cloud::EmbeddedObjectStorage::Access::backend);
  const auto stored = backendView.metadataNow(path);
  EXPECT_EQ(stored.contentType, "application/zip");
  EXPECT_EQ(stored.customMetadata.at("reportId"), id);
  // A SHA-256 digest has 32 bytes, which makes 64 hexadecimal characters.
  EXPECT_EQ(stored.customMetadata.at("bundleChecksumSha256").size(), 64u);
  // A second staging of the same report answers its state: the intake confirmed it.
  const auto state = quorvane::testing::await(callables->call(
      "stageBugReport", {{"reportId", id}, {"summary", "x"}, {"bundleSizeBytes", stored.size},
                         {"bundleChecksumSha256", stored.customMetadata.at("bundleChecksumSha256")}}));
  // The call repeated the id, size and checksum of the stored bundle but uploaded nothing itself,
  // so the "uploaded" status and the path must come from the report the dialog sent.
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["status"], "uploaded");
  EXPECT_EQ((*state)["storagePath"], path);
}

}  // namespace
}  // namespace quorvane::desktop
