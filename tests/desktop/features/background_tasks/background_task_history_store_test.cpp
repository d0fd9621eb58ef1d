/*
 * Exercises a store that keeps finished background tasks and in-flight import markers as JSON in
 * one folder, comparing exact file bytes as well as the records read back. Saves are queued, so a
 * test waits on whenIdle() before it looks at the disk, while load() and takeImportMarkers() are
 * awaited for their results. Damaged input is written by hand, then followed through reading,
 * setting aside and the next save. One test replaces the file writer with a gated coroutine to
 * hold a write open and watch how later saves queue behind it.
 */
#include "desktop/features/background_tasks/background_task_history_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core/platform/async/completer.h"
#include "tests/support/background_task_fixtures.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::background_tasks {
namespace {

namespace fs = std::filesystem;
using testing::await;

// The exact bytes expected for interruptedImport(). Adjacent literals join into one line with no
// whitespace, so a change in key order, spacing or omitted fields breaks the comparisons. The
// finish time is 10:00 UTC on 1 May 2024, one hour after the session start. Delivery is written
// even as "none", while unset optional fields leave no key.
constexpr const char* kInterruptedImport =
    R"({"version":1,"records":[{"id":"import-1714557600000000-1","kind":"videoImport","outcome":"interrupted",)"
    R"("finishedAtMs":1714557600000,"delivery":"none","sessionId":"s1","trackName":"Spa",)"
    R"("sessionStartedAt":"2024-05-01T09:00:00.000Z","importKind":"session"}]})";

// A file that cannot be opened yields an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a store reads it.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// Must stay in step with kInterruptedImport field by field: the tests use one as the object and
// the other as its serialized form.
BackgroundTaskHistoryRecord interruptedImport() {
  auto record = testing::taskRecord("import-1714557600000000-1", BackgroundTaskKind::videoImport,
                                    BackgroundTaskOutcome::interrupted, 1714557600000);
  record.sessionId = "s1";
  record.trackName = "Spa";
  record.sessionStartedAt = DateTime::utc(2024, 5, 1, 9);
  record.importKind = "session";
  return record;
}

class BackgroundTaskHistoryStoreTest : public ::testing::Test {
 protected:
  fs::path dir() const { return fs::path(temp_.path().toStdString()); }
  // Matches by prefix because the names of files set aside carry a suffix the tests do not know in
  // advance.
  std::vector<fs::path> filesStartingWith(const std::string& prefix) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir())) {
      if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
  }
  // GoogleTest builds a new fixture for each test, so every test starts with its own empty folder.
  QTemporaryDir temp_;
  testing::ScopedAppLogging logging_;
};

TEST_F(BackgroundTaskHistoryStoreTest, SavesCompactKeyOrderedBytesAndLoadsThemBackEqual) {
  BackgroundTaskHistoryStore store(dir());
  store.save({.records = {interruptedImport()}});
  // Without this wait the read below could run before the queued write has reached the disk.
  await(store.whenIdle());
  EXPECT_EQ(readText(store.historyFile()), kInterruptedImport);
  const auto loaded = await(store.load());
  ASSERT_EQ(loaded.records.size(), 1u);
  EXPECT_EQ(loaded.records[0], interruptedImport());
  EXPECT_FALSE(loaded.lastSeenAtMs);

  // Every optional field round-trips; defaults (one session, no counts, not retried) stay out of the file.
  auto full = testing::taskRecord("e1", BackgroundTaskKind::videoExport, BackgroundTaskOutcome::failed, -1);
  full.nativeJobId = "native-9";
  full.exportMetadata = testing::exportJob("e1", session_video::SessionVideoExportJobState::failed).metadata;
  full.errorCode = "video-export-storage-full";
  full.renderedPath = "/tmp/r.mp4";
  full.fileName = "r.mp4";
  full.destinationPath = "/home/d/Videos/spa.mp4";
  full.delivery = BackgroundTaskDelivery::failed;
  full.retryDescriptor = Json{{"kind", "session"}};
  full.retried = true;
  full.sessionCount = 3;
  full.importedCount = 2;
  full.failedCount = 1;
  full.syncResult = "found";
  full.fastExport = true;
  store.save({.records = {full, interruptedImport()}, .lastSeenAtMs = 1714557600001});
  await(store.whenIdle());
  // Pins the place of lastSeenAtMs between version and records; the first save, which had none,
  // left the key out.
  EXPECT_TRUE(readText(store.historyFile()).starts_with(R"({"version":1,"lastSeenAtMs":1714557600001,"records":[)"));
  const auto again = await(store.load());
  ASSERT_EQ(again.records.size(), 2u);
  EXPECT_EQ(again.records[0], full);
  EXPECT_EQ(again.records[0].finishedAtMs, -1) << "one millisecond before the epoch";
  EXPECT_EQ(again.lastSeenAtMs, 1714557600001);
}

// Two degrees of bad input: a text that fails as a whole loads empty and is kept aside, while a
// bad record is skipped and its good neighbours survive. A wrongly typed optional field such as
// trackName 7 counts as the first kind, although that record's id is fine. A "records" value that
// is not a list loads empty but is not set aside.
TEST_F(BackgroundTaskHistoryStoreTest, HandMadeHistoryFilesReadAsFarAsTheyCan) {
  const std::string good = R"({"id":"a","kind":"videoImport","outcome":"completed","finishedAtMs":5})";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ids;
    bool damaged;  // kept aside before the next save
  };
  const std::vector<Case> cases{
      {"an array", "[]", {}, true},
      {"not JSON", "{\"records\":[", {}, true},
      {"numeric track name", R"({"records":[{"id":"a","kind":"videoImport","outcome":"failed","finishedAtMs":1,"trackName":7}]})", {}, true},
      {"record without id", R"({"records":[{"kind":"videoImport","outcome":"failed","finishedAtMs":1},)" + good + "]}", {"a"}, false},
      {"unknown kind or fractional time", R"({"records":[{"id":"x","kind":"photo","outcome":"failed","finishedAtMs":1},)"
                                          R"({"id":"y","kind":"videoImport","outcome":"failed","finishedAtMs":1.5},)" + good + "]}", {"a"}, false},
      {"records not a list", R"({"records":{"id":"a"}})", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    const fs::path root(folder.path().toStdString());
    // The file has to be in place before the store loads, and each case gets its own folder so
    // files set aside by one are not counted in another.
    writeText(root / BackgroundTaskHistoryStore::kHistoryFileName, c.text);
    BackgroundTaskHistoryStore store(root);
    const auto snapshot = await(store.load());
    std::vector<std::string> ids;
    for (const auto& record : snapshot.records) ids.push_back(record.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(readText(store.historyFile()), c.text) << "loading never changes the file";
    // Setting aside is tied to this save, not to the load: the check above still finds the
    // original text under the history name.
    store.save({.records = {interruptedImport()}});
    await(store.whenIdle());
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().filename().string().starts_with("background_task_history.json.damaged-")) aside.push_back(entry.path());
    }
    if (c.damaged) {
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(readText(aside[0]), c.text);
    } else {
      EXPECT_TRUE(aside.empty());
    }
    EXPECT_EQ(readText(store.historyFile()), kInterruptedImport);
  }
  EXPECT_FALSE(logging_.recordsOf("background_tasks", "History file was not an object; starting empty.").empty());
}

TEST_F(BackgroundTaskHistoryStoreTest, SavesDuringAWriteCollapseIntoOneWriteOfTheLastSnapshot) {
  std::vector<std::string> written;
  // One gate per started write; completing gates[n] lets write n finish.
  std::vector<Completer<void>> gates;
  // Records the text at the start of a write, then suspends until the test opens its gate, so the
  // test decides how long each write lasts.
  BackgroundTaskHistoryStore store(dir(), [&](fs::path, std::string text) -> QCoro::Task<void> {
    written.push_back(text);
    gates.emplace_back();
    auto waiting = gates.back().future().wait();
    co_await std::move(waiting);
  });
  const auto snapshotOf = [](const char* id) {
    return BackgroundTaskHistorySnapshot{
        .records = {testing::taskRecord(id, BackgroundTaskKind::videoExport, BackgroundTaskOutcome::completed, 1)}};
  };
  store.save(snapshotOf("first"));
  store.save(snapshotOf("second"));
  store.save(snapshotOf("third"));
  store.save(snapshotOf("fourth"));
  // No event loop has run yet, so the first write started inside save() itself; the other three
  // snapshots are waiting.
  ASSERT_EQ(written.size(), 1u);
  gates[0].complete();
  // Finishing the first write starts the next one from the event loop. It carries "fourth";
  // "second" and "third" are dropped.
  ASSERT_TRUE(testing::runLoopUntil([&] { return written.size() == 2; }));
  gates[1].complete();
  await(store.whenIdle());
  ASSERT_EQ(written.size(), 2u);
  EXPECT_NE(written[0].find("\"first\""), std::string::npos);
  EXPECT_NE(written[1].find("\"fourth\""), std::string::npos);
}

TEST_F(BackgroundTaskHistoryStoreTest, ImportMarkersAreWrittenTakenOnceAndSetAsideWhenDamaged) {
  BackgroundTaskHistoryStore store(dir());
  store.writeImportMarkers({});
  await(store.whenIdle());
  EXPECT_FALSE(fs::exists(store.markerFile())) << "an empty list without a file does nothing";

  store.writeImportMarkers({interruptedImport()});
  await(store.whenIdle());
  auto taken = await(store.takeImportMarkers());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0], interruptedImport());
  EXPECT_FALSE(fs::exists(store.markerFile()));
  // Taking the markers removed the file, so a second take finds nothing and the same import is not
  // reported twice.
  EXPECT_TRUE(await(store.takeImportMarkers()).empty());

  // One object instead of a list is that one marker.
  writeText(store.markerFile(), interruptedImport().toJson().dump());
  taken = await(store.takeImportMarkers());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].id, "import-1714557600000000-1");

  // Unparseable markers are moved aside on the first take, so the next take sees no file and adds
  // no second copy.
  writeText(store.markerFile(), "[{");
  EXPECT_TRUE(await(store.takeImportMarkers()).empty());
  EXPECT_FALSE(fs::exists(store.markerFile()));
  EXPECT_EQ(filesStartingWith("video_import_in_flight.json.damaged-").size(), 1u) << "renamed aside once";
  EXPECT_TRUE(await(store.takeImportMarkers()).empty());

  // No wait between the two calls: the empty list must win whether or not the first write has
  // begun.
  store.writeImportMarkers({interruptedImport()});
  store.writeImportMarkers({});
  await(store.whenIdle());
  EXPECT_FALSE(fs::exists(store.markerFile())) << "the latest list wins: the queue emptied";
}

}  // namespace
}  // namespace quorvane::background_tasks
