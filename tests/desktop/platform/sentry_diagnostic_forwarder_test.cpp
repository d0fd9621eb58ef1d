/*
 * Checks how application log entries turn into breadcrumbs and error reports. Entries written
 * through AppLog reach a SentryDiagnosticForwarder whose three callbacks are a consent switch and
 * two recording sinks, so each test logs something and then looks at what the sinks received.
 * Breadcrumbs follow each info, warning or error entry; reports are further narrowed by consent,
 * by repeated templates and by a cap for the run. Texts and fields lose numbers, ids, file names
 * and places on the way.
 */
#include "desktop/platform/sentry_diagnostic_forwarder.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/platform/logging/app_log.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

struct Report {
  std::string messageTemplate;
  std::string scope;
  std::vector<std::string> fingerprint;
};

// A forwarder over recording sinks, listening to the application's loggers.
class ForwarderTest : public ::testing::Test {
 protected:
  // The callbacks read and write the fixture's members through this, so a test can flip granted_
  // midway and the next error is judged by the new value without another install.
  ForwarderTest()
      : forwarder_([this] { return granted_; },
                   [this](ErrorReportBreadcrumb crumb) { breadcrumbs_.push_back(std::move(crumb)); },
                   [this](const std::string& t, const std::string& s, const std::vector<std::string>& f) {
                     reports_.push_back({t, s, f});
                   }) {
    forwarder_.install();
  }

  testing::ScopedAppLogging logging_;
  bool granted_ = true;
  std::vector<ErrorReportBreadcrumb> breadcrumbs_;
  std::vector<Report> reports_;
  // Declared last so that it is destroyed first: its callbacks point at the members above.
  SentryDiagnosticForwarder forwarder_;
};

// Debug leaves no trace, info and warning leave a breadcrumb, and error leaves a breadcrumb and a
// report.
TEST_F(ForwarderTest, EachLevelBecomesABreadcrumbOnlyErrorsAreReported) {
  AppLog::of("sync").debug("Polling.");
  EXPECT_TRUE(breadcrumbs_.empty());

  AppLog::of("sync").info("Uploaded 3 sessions.");
  ASSERT_EQ(breadcrumbs_.size(), 1u);
  EXPECT_EQ(breadcrumbs_[0].category, "log.sync");
  EXPECT_EQ(breadcrumbs_[0].message, "Uploaded <n> sessions.");
  EXPECT_EQ(breadcrumbs_[0].level, ErrorReportLevel::info);
  AppLog::of("sync").warning("Slow.");
  EXPECT_EQ(breadcrumbs_.back().level, ErrorReportLevel::warning);
  EXPECT_TRUE(reports_.empty());

  AppLog::of("desktop.import").error("Import failed.");
  EXPECT_EQ(breadcrumbs_.back().level, ErrorReportLevel::error);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].scope, "desktop.import");
  // The fingerprint is a fixed tag, the scope and the message template, so the same text from two
  // scopes is told apart.
  EXPECT_EQ(reports_[0].fingerprint, (std::vector<std::string>{"diagnostic-log", "desktop.import", "Import failed."}));
}

// Both messages reduce to one template once the id and the file name are replaced, so the second
// adds a breadcrumb but no report.
TEST_F(ForwarderTest, ErrorsThatDifferOnlyInAnIdAndAFileNameAreReportedOnce) {
  AppLog::of("sync").error("Session 4f9c2a7e-1b3d-4e5f-8a9b-0c1d2e3f4a5b failed to read lap_01.csv.");
  AppLog::of("sync").error("Session 7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d failed to read lap_02.csv.");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(breadcrumbs_.size(), 2u);
  // The same template in another scope is a report of its own.
  AppLog::of("import").error("Session 4f9c2a7e-1b3d-4e5f-8a9b-0c1d2e3f4a5b failed to read lap_01.csv.");
  EXPECT_EQ(reports_.size(), 2u);
}

// Twenty-two errors are logged: the first 20 are reported, "uniform" meets the cap and causes the
// warning, and "victor" is dropped without a second one.
TEST_F(ForwarderTest, The21stDistinctErrorIsDroppedWithOneCapWarning) {
  const std::string words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                               "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
                               "quebec", "romeo", "sierra", "tango", "uniform", "victor"};
  // The errors differ by words, not by numbers: digits would be replaced by the same placeholder
  // and leave a single template, far below the cap.
  for (const auto& word : words) AppLog::of("sync").error("Failed at " + word + ".");
  EXPECT_EQ(reports_.size(), 20u);
  // Runs the event loop so that whatever the errors above queued there has been delivered before
  // the log is read.
  testing::drainEvents();
  const auto entries = logging_.log().visibleEntriesSnapshot();
  int capWarnings = 0;
  for (const auto& entry : entries) {
    if (entry.message == "Logged error reports stopped for this run: the per-run cap was reached.") {
      ++capWarnings;
      EXPECT_EQ(entry.scope, "diagnostics");
      EXPECT_EQ(entry.fields, (LogFields{{"cap", 20}}));
    }
  }
  EXPECT_EQ(capWarnings, 1);
  // The notice itself travels as a breadcrumb.
  EXPECT_EQ(breadcrumbs_.back().category, "log.diagnostics");
}

// A reportable call carries its own exception, so the forwarder adds only the breadcrumb; a report
// from here as well would count one failure twice.
TEST_F(ForwarderTest, AnEscalatedErrorIsLeftToItsExceptionReport) {
  AppLog::of("video_export").reportable(std::make_exception_ptr(std::runtime_error("x")), {}, "video_export_failed");
  EXPECT_EQ(breadcrumbs_.size(), 1u);
  EXPECT_TRUE(reports_.empty());
}

// Without consent the breadcrumb is still recorded but the report is dropped for good: after
// consent is given only the second failure appears.
TEST_F(ForwarderTest, ReportsFollowTheConsentAsItChanges) {
  granted_ = false;
  AppLog::of("sync").error("First failure.");
  EXPECT_EQ(breadcrumbs_.size(), 1u);
  EXPECT_TRUE(reports_.empty());
  granted_ = true;
  AppLog::of("sync").error("Second failure.");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].messageTemplate, "Second failure.");
}

// Field names decide first, then values. A name that reads like a place drops the field, even
// longestLap, which merely starts like a longitude. Of the rest, a path becomes a placeholder,
// digits inside text become <n>, and real numbers and booleans pass unchanged.
TEST_F(ForwarderTest, FieldsThatNameAPlaceOrAFileNeverTravelAsWritten) {
  AppLog::of("gps").info("Fix.", {{"latitude", 51.5},
                                  {"home_address", "1 Pit Lane"},
                                  {"GpsCoordinates", "x"},
                                  {"longestLap", 1},
                                  {"clip", "/media/card/DCIM/GOPR0001.MP4"},
                                  {"speedKph", 182.5},
                                  {"laps", 12},
                                  {"locked", true},
                                  {"note", "lap 7 of session 1234"},
                                  {"detail", std::string(300, 'x') + " " + std::string(300, 'y')}});
  ASSERT_EQ(breadcrumbs_.size(), 1u);
  ASSERT_TRUE(breadcrumbs_[0].data.has_value());
  const LogFields& data = *breadcrumbs_[0].data;
  for (const char* key : {"latitude", "home_address", "GpsCoordinates", "longestLap"}) EXPECT_FALSE(data.contains(key)) << key;
  EXPECT_EQ(*data.find("clip"), LogValue("<file>"));
  EXPECT_EQ(*data.find("speedKph"), LogValue(182.5));
  EXPECT_EQ(*data.find("laps"), LogValue(12));
  EXPECT_EQ(*data.find("locked"), LogValue(true));
  EXPECT_EQ(*data.find("note"), LogValue("lap <n> of session <n>"));
  const std::string& shortened = *data.find("detail")->asString();
  // The value has 601 characters, 300 of each letter and a space; the ending shows that it was
  // cut, while the exact limit is left open here.
  EXPECT_TRUE(shortened.ends_with("…"));

  AppLog::of("gps").info("Only a place.", {{"lat", 1.0}});
  // When no field survives, the data is absent rather than an empty map.
  EXPECT_FALSE(breadcrumbs_.back().data.has_value());
}

// Two live subscriptions would give three breadcrumbs here, one and then two. Two breadcrumbs show
// the old one was replaced, and the single report shows that the memory of reported templates
// outlives the install.
TEST_F(ForwarderTest, ASecondInstallReplacesTheSubscriptionAndKeepsWhatWasReported) {
  AppLog::of("sync").error("Failed.");
  forwarder_.install();
  AppLog::of("sync").error("Failed.");
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_EQ(breadcrumbs_.size(), 2u);
}

}  // namespace
}  // namespace quorvane::desktop
