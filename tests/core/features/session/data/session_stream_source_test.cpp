/*
 * Runs one logging computation through computeOver at three table sizes and checks which thread
 * ran it and which records reached the log. The computation returns its own thread pointer, which
 * the test compares with the thread it waits on. Logging and source are built anew in each case,
 * so records of one size cannot show up in the next.
 */
#include "core/features/session/data/session_stream_store.h"

#include <gtest/gtest.h>

#include <QThread>

#include "core/platform/logging/app_log.h"
#include "tests/support/lap_analysis_sources.h"
#include "tests/support/main_loop.h"
#include "tests/support/sample_tables.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::session {
namespace {

// A computation over a loaded session runs here below 4,096 GPS plus OBD rows and on a worker from
// there; what it logs on the worker reaches this thread's log afterwards, in the order written.
TEST(SessionStreamSourceTest, ComputesInlineBelow4096RowsAndOnAWorkerFromThereKeepingItsRecords) {
  struct Case {
    std::size_t gpsRows;
    std::size_t obdRows;
    bool onWorker;
  };
  // The sum of both tables decides: 4,000 + 95 is 4,095 and stays inline, one more OBD row makes
  // 4,096 and moves to the worker, and OBD rows alone can reach the limit.
  const Case cases[] = {{4'000, 95, false}, {4'000, 96, true}, {0, 4'096, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.gpsRows << " + " << c.obdRows);
    testing::ScopedAppLogging logging;
    testing::GatedStreamSource source;
    std::vector<samples::GpsSampleFields> gps(c.gpsRows);
    for (std::size_t i = 0; i < gps.size(); ++i) gps[i].elapsedMs = static_cast<std::int64_t>(i) * 40;
    std::vector<samples::TelemetrySampleFields> obd(c.obdRows);
    for (std::size_t i = 0; i < obd.size(); ++i) obd[i].elapsedMs = static_cast<std::int64_t>(i) * 40;
    source.gps = testing::gpsTableOf(gps);
    source.obd = testing::obdTableOf(obd);

    std::function<QThread*(const LoadedSession&)> computation = [](const LoadedSession& loaded) {
      const auto& log = AppLog::of("stream_source_test");
      log.info("First.", LogFields{{"rows", static_cast<std::int64_t>(loaded.gpsRows->size())}});
      log.warning("Second.");
      log.info("Third.");
      return QThread::currentThread();
    };
    const auto thread = testing::await(source.computeOver<QThread*>({}, computation));
    EXPECT_EQ(thread != QThread::currentThread(), c.onWorker);
    std::vector<std::string> messages;
    // The comparison below is for exact equality, so records that other code logs during the run
    // are filtered out by scope.
    for (const auto& entry : logging.log().visibleEntriesSnapshot()) {
      if (entry.scope == "stream_source_test") messages.push_back(entry.message);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"First.", "Second.", "Third."}));
  }
}

}  // namespace
}  // namespace quorvane::session
