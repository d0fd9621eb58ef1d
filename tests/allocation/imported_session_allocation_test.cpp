// The import writer's heap use, counted by this program's own operator new (replaced_allocator.h): a program of its
// own so the counting replaces the allocator of no other test.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/features/session_import/data/imported_session_writer.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/allocation/replaced_allocator.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::session_import {
namespace {

using quorvane::testing::await;
using quorvane::testing::heapAllocations;
using quorvane::testing::heapCounting;
using quorvane::testing::heapLiveBytes;
using quorvane::testing::heapPeakLiveBytes;

// What one import's writing took from the heap: blocks made, and the peak of live bytes above those at its
// start.
struct WriterHeap {
  long allocations = 0;
  long peakBytes = 0;
};

// A drive of `rows` 25 Hz rows: engine speed and gear from the OBD reader each row, the oil temperature as a
// series of its own, with `fixes` a position each row and with `channels` two extra channels of the car at
// every row.
ParsedImportSession drive(int rows, bool fixes, bool channels) {
  ParsedImportSession session;
  session.source = ImportSourceApp::raceChrono;
  session.metadata.startedAt = DateTime::utc(2026, 4, 30, 9, 0, 0);
  ParsedImportExtraChannel oil{"oil_temperature", "°C", {}, {}};
  ParsedImportExtraChannel pressure{"Oil Pressure", "bar", {}, {}};
  ParsedImportExtraChannel lambda{"Lambda", "", {}, {}};
  for (int i = 0; i < rows; ++i) {
    ParsedImportSample sample;
    sample.elapsedMs = i * 40;
    if (fixes) {
      sample.latitude = 51.356 + i * 1e-7;
      sample.longitude = 0.262;
    }
    sample.speedKph = 80.5 + i % 40;
    sample.rpm = 4'000 + i % 1'000;
    sample.gear = 1 + i % 5;
    session.samples.push_back(sample);
    oil.elapsedMs.push_back(i * 40);
    oil.values.push_back(90 + i % 5);
    pressure.elapsedMs.push_back(i * 40);
    pressure.values.push_back(3.5 + (i % 20) * 0.05);
    lambda.elapsedMs.push_back(i * 40);
    lambda.values.push_back(0.85 + (i % 30) * 0.01);
  }
  session.canonicalSeries.push_back(std::move(oil));
  if (channels) {
    session.extraChannels.push_back(std::move(pressure));
    session.extraChannels.push_back(std::move(lambda));
  }
  return session;
}

class ImportedSessionAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = session::SessionDatabase::open(home.path() / "sessions.db");
    files = std::make_shared<session::FileSessionRecordingRepository>(home.path());
    catalogue = await(session::SqliteSessionRecordingRepository::open(database, files,
                                                                      std::make_shared<InMemoryPreferencesStore>()));
    sink = std::make_shared<RepositoryImportedSessionSink>(catalogue, files, home.path());
  }
  void TearDown() override { await(database->close()); }

  WriterHeap writeCounted(ParsedImportSession session) {
    ImportSessionRequest request;
    request.session = std::move(session);
    request.carId = "car";
    ImportedSessionWriter writer(sink, [this] { return DateTime::utc(2026, 5, 1, 10, 0, 0).plusMilliseconds(++imports); });
    heapAllocations = 0;
    heapPeakLiveBytes = heapLiveBytes.load();
    const long before = heapLiveBytes.load();
    heapCounting = true;
    const auto summary = await(writer.importSession(std::move(request)));
    heapCounting = false;
    EXPECT_GT(summary.telemetrySampleCount, 0);
    return {heapAllocations.load(), heapPeakLiveBytes.load() - before};
  }

  quorvane::testing::TempHome home;
  std::shared_ptr<session::SessionDatabase> database;
  std::shared_ptr<session::FileSessionRecordingRepository> files;
  std::shared_ptr<session::SqliteSessionRecordingRepository> catalogue;
  std::shared_ptr<RepositoryImportedSessionSink> sink;
  int imports = 0;
};

constexpr int kRows = 40'000;

// The OBD rows reach the file as views of one table: twice the rows make a few more blocks a batch, none a
// row (a record per row made at least one block each). A log of the car alone, so the count is the OBD path's.
TEST_F(ImportedSessionAllocationTest, LargeObdImportMakesNoBlockPerRow) {
  writeCounted(drive(1'000, false, false));  // the stores' first statements and files, outside the count
  const WriterHeap once = writeCounted(drive(kRows, false, false));
  const WriterHeap twice = writeCounted(drive(2 * kRows, false, false));
  EXPECT_LT(twice.allocations - once.allocations, kRows / 100)
      << once.allocations << " blocks for " << kRows << " rows, " << twice.allocations << " for twice as many";
}

// Extra channels are made into rows a batch at a time: what the writer holds grows with the rows only by
// their columns (a row list held every row's record and map at once, above 250 bytes a row).
TEST_F(ImportedSessionAllocationTest, ChannelRowsAreHeldABatchAtATime) {
  writeCounted(drive(1'000, true, true));
  const WriterHeap once = writeCounted(drive(kRows, true, true));
  const WriterHeap twice = writeCounted(drive(2 * kRows, true, true));
  const double bytesPerRow = static_cast<double>(twice.peakBytes - once.peakBytes) / kRows;
  EXPECT_LT(bytesPerRow, 120) << once.peakBytes << " bytes at the peak for " << kRows << " rows, "
                              << twice.peakBytes << " for twice as many";
}

}  // namespace
}  // namespace quorvane::session_import
