/*
 * Checks what loading the GPS stream of an opened session writes to the log and what it remembers.
 * Each test first installs a scoped log and then reads its visible entries, so an entry that
 * should not appear fails the test just as a missing one does. The second test takes a decoded
 * stream through the finishing step and looks the delivery lag up again afterwards.
 */
#include "core/features/session/data/gps_stream_load.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_app_logging.h"

namespace quorvane::session {
namespace {

TEST(OpenedSessionGpsLogs, LogOnlyMeasuredStreams) {
  testing::ScopedAppLogging logging;
  // No measurement, a measurement without a device clock and a default report must all stay
  // silent.
  logGpsDeliveryLagForOpenedSession(std::nullopt, "s");
  logGpsDeliveryLagForOpenedSession(gps::GpsDeliveryLagMeasurement::noDeviceClock(), "s");
  logGpsSpeedAlignmentForOpenedSession(gps::GpsSpeedAlignmentReport{}, "s");
  EXPECT_TRUE(logging.log().visibleEntriesSnapshot().empty());

  gps::GpsDeliveryLagMeasurement applied;
  applied.status = gps::GpsDeliveryLagStatus::applied;
  applied.lagMs = 85;
  applied.fixes = 400;
  logGpsDeliveryLagForOpenedSession(applied, "s");
  gps::GpsSpeedAlignmentReport report;
  // Too few fixes still counts as an attempted measurement, so it is logged with its status as
  // text.
  report.measurement.status = gps::GpsSpeedLagStatus::tooFewFixes;
  logGpsSpeedAlignmentForOpenedSession(report, "s");
  const auto entries = logging.log().visibleEntriesSnapshot();
  // Each of the two calls adds one entry in call order, so index 0 is the lag and index 1 the
  // speed timing. The size check is fatal because the lines below index into the list.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].scope, "desktop_session_video");
  EXPECT_EQ(entries[0].level, DiagnosticLogLevel::Debug);
  EXPECT_EQ(entries[0].message, "GPS placement against GPS time of the opened session.");
  EXPECT_EQ(entries[0].fields->entries().front(), (LogFields::Entry{"session_id", "s"}));
  EXPECT_EQ(*entries[0].fields->find("applied_lag_ms"), LogValue(85));
  EXPECT_EQ(entries[1].message, "GPS speed timing of the opened session.");
  EXPECT_EQ(*entries[1].fields->find("measurement"), LogValue("tooFewFixes"));
}

TEST(GpsStreamLoad, FinishingRemembersTheLagOfTheSession) {
  testing::ScopedAppLogging logging;
  SessionRecordingSummary summary;
  summary.id = "lagged";
  JoinedGpsStream stream;
  stream.deliveryLag.status = gps::GpsDeliveryLagStatus::applied;
  stream.deliveryLag.lagMs = 70;
  stream.samples = decodeRecordedGpsStreamCsvBytes(std::string("h\n1,1700000000000000,51,0,,,,,,,\n"), std::nullopt).rows;
  const samples::GpsSampleListPtr rows = finishGpsStreamLoad(stream, "session_files", summary);
  EXPECT_EQ(rows, stream.samples);
  // The lag can be found in two ways, by session id and by the returned row list, so finishing
  // must hand back the same list it was given.
  EXPECT_EQ(gps::sessionPhoneClockLagMs("lagged"), 70);
  EXPECT_EQ(gps::rememberedGpsDeliveryLag(rows)->lagMs, 70);
  EXPECT_TRUE(logging.log().visibleEntriesSnapshot().empty()) << "only traces, which the default level drops";
}

}  // namespace
}  // namespace quorvane::session
