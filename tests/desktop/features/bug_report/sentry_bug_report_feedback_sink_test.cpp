/*
 * Checks how the feedback of a bug report is handed to the error reporting client and which app
 * details go with a report. Both sink tests send the same feedback; whether the client was given
 * an outbox decides if send answers true or false. With an outbox, the event is read back as JSON
 * from the pending file in a temporary folder. The last test stands alone and checks which source
 * of version values takes precedence.
 */
#include "desktop/features/bug_report/sentry_bug_report_feedback_sink.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core/platform/json/json_value.h"
#include "desktop/features/bug_report/desktop_bug_report_app_info.h"
#include "desktop/platform/error_report_outbox.h"
#include "desktop/platform/error_reporting_client.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;

// The address is given as the user's, so the contact_email expected below is taken from there.
bug_report::BugReportFeedback feedback() {
  bug_report::BugReportSubmission submission;
  submission.reportId = "bug_1_abcd";
  submission.user = {"uid-7", "driver@pit.lane"};
  submission.draft = bug_report::BugReportDraft::make("Laps missing", "", "", true);
  submission.package.platform = "linux";
  return bug_report::BugReportFeedback::forSubmission(submission, {"users/uid-7/bugReports/bug_1_abcd/bundle.zip"});
}

TEST(SentryBugReportFeedbackSink, WritesTheFeedbackWithItsTriageTagsWhateverTheConsent) {
  QTemporaryDir folder;
  auto outbox = std::make_shared<ErrorReportOutbox>(folder.path().toStdString());
  // This callback answers false and the one in the next test true, yet the results are the other
  // way round: the feedback is written without consent, and consent does not save it when there is
  // no outbox.
  auto client = std::make_shared<ErrorReportingClient>(ErrorReportingOptions{}, outbox, [] { return false; });
  quorvane::testing::RecordingObservability observed;
  SentryBugReportFeedbackSink sink(client);
  EXPECT_TRUE(await(sink.send(feedback())));
  EXPECT_FALSE(observed.recordsOf("bug_report", "Forwarded bug report to Sentry.").empty());

  const auto pending = outbox->pending();
  ASSERT_EQ(pending.size(), 1u);
  std::ifstream in(pending[0]);
  const auto event = nlohmann::json::parse(in);
  EXPECT_EQ(event["tags"]["report_id"], "bug_1_abcd");
  EXPECT_EQ(event["tags"]["app"], "desktop");
  EXPECT_EQ(event["tags"]["contactable"], "true");
  EXPECT_EQ(event["feedback"]["contact_email"], "driver@pit.lane");
  // Searches the whole serialised event, so the user id may stand in any field.
  EXPECT_EQ(event.dump().find("uid-7") != std::string::npos, true);
}

TEST(SentryBugReportFeedbackSink, DroppedEventAnswersFalseWithAWarning) {
  // A null outbox leaves the client nowhere to put the event, which is how the drop is brought
  // about.
  auto client = std::make_shared<ErrorReportingClient>(ErrorReportingOptions{}, nullptr, [] { return true; });
  quorvane::testing::RecordingObservability observed;
  SentryBugReportFeedbackSink sink(client);
  EXPECT_FALSE(await(sink.send(feedback())));
  const auto warnings = observed.recordsOf("bug_report", "Bug report was not accepted by Sentry.");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, LogLevel::Warning);
}

TEST(DesktopBugReportAppInfo, CompiledValuesWinOverThePackage) {
  const auto package = [] { return DesktopPackageInfo{"Quorvane", "com.quorvane.desktop", "0.1.0", "7"}; };
  // The build number is passed before the version, while the result lists the version first. The
  // name and the identifier still come from the package.
  EXPECT_EQ(await(desktopBugReportAppInfo(package, "202611031317", "0.3.18")),
            (bug_report::BugReportAppInfo{"Quorvane", "com.quorvane.desktop", "0.3.18", "202611031317"}));
  EXPECT_EQ(await(desktopBugReportAppInfo(package, "", "")),
            (bug_report::BugReportAppInfo{"Quorvane", "com.quorvane.desktop", "0.1.0", "7"}));
}

}  // namespace
}  // namespace quorvane::desktop
