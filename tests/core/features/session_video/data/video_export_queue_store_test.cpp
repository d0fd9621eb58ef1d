/*
 * Checks how the export queue is saved to one JSON file and read back. Saving goes through a
 * temporary file that is renamed into place, and an empty queue is stored as no file. There are
 * two ways to load: the lenient one returns what it can, the strict one throws on damage, so that
 * a caller does not mistake a damaged queue for an empty one. Log entries are read back to tell
 * which of the two complained.
 */
#include "core/features/session_video/data/video_export_queue_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "core/platform/json/json_text.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::session_video {
namespace {

using testing::await;

const std::string kLoadFailed = "Failed to load persisted export queue.";

class VideoExportQueueStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return std::filesystem::path(temp_.path().toStdString()); }
  std::filesystem::path file() const { return dir() / "video_export_queue.json"; }
  // Each call gives a new store on the same folder, so what one store wrote is read from disk by
  // the next.
  FileVideoExportQueueStore store() {
    return FileVideoExportQueueStore([d = dir()]() -> QCoro::Task<std::filesystem::path> { co_return d; });
  }
  // The stream is a temporary and closes at the end of the statement, so the text is in the file
  // before a store reads it.
  void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
  std::string readText() {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Says what the loader did after a failed read: "start_empty" for the lenient one, "fail_closed"
  // for the strict one. Empty if the entry has no such field.
  std::string recovery(const DiagnosticLogEntry& entry) {
    const auto* value = entry.fields->find("recovery");
    return value ? value->toText() : "";
  }

  QTemporaryDir temp_;
  testing::ScopedAppLogging logging_;
};

TEST_F(VideoExportQueueStoreTest, RoundTripsRecordsAndAnEmptyQueueIsNoFile) {
  auto queue = store();
  const std::vector<Json> records{Json::parse(R"({"entryId":"a","phase":"queued","descriptor":{"x":[1,2.5]}})"),
                                  Json::parse(R"({"entryId":"b","nativeJobId":null})")};
  await(queue.save(records));
  // A leftover temporary file would mean the rename did not happen.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
  EXPECT_EQ(await(queue.loadStrict()), records);
  EXPECT_EQ(await(queue.load()), records);

  await(queue.save({}));
  EXPECT_FALSE(std::filesystem::exists(file()));
  // No file is a valid empty queue even for the strict loader, and nothing is logged. A file
  // holding only white space is an error, as the next test shows.
  EXPECT_TRUE(await(queue.loadStrict()).empty());
  EXPECT_TRUE(logging_.recordsOf("video_export_queue", kLoadFailed).empty());

  // Records kept as their texts make the same file, byte for byte.
  await(queue.save(records));
  const std::string saved = readText();
  // Takes records already turned into text, so they need not be parsed again; the list around them
  // must match what save() writes.
  await(queue.saveTexts({jsonCompactText(records[0]), jsonCompactText(records[1])}));
  EXPECT_EQ(readText(), saved);
  EXPECT_EQ(await(queue.loadStrict()), records);
  await(queue.saveTexts({}));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(VideoExportQueueStoreTest, DamageStartsEmptyLenientlyAndFailsClosedStrictly) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Json> lenient;
    // Null where the message is not compared, as for broken JSON; the exception type is still
    // checked.
    const char* strictError;
    bool lenientWarns;  // only a file that cannot be read at all; a lenient reader takes the rest in stride
  };
  // The element number in the message counts from 0: the 3 in the second place is entry 1. The
  // lenient loader drops it and keeps its two neighbours.
  const Case cases[] = {
      {"white space", " \n\t", {}, "Persisted export queue file must not be empty.", false},
      {"object root", R"({"entryId":"a"})", {}, "Persisted export queue root must be a JSON list.", false},
      {"non-object element", R"([{"entryId":"a"}, 3, {"entryId":"b"}])",
       {Json::parse(R"({"entryId":"a"})"), Json::parse(R"({"entryId":"b"})")},
       "Persisted export queue entry 1 must be a JSON object.", false},
      {"broken JSON", R"([{"entryId":)", {}, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text);
    // The log collects entries over all cases, so the earlier ones are counted here and cut off
    // below.
    const size_t before = logging_.recordsOf("video_export_queue", kLoadFailed).size();
    auto queue = store();
    // The lenient load runs before the strict one. The checks on the first and last warning depend
    // on this order.
    EXPECT_EQ(await(queue.load()), c.lenient);
    try {
      await(queue.loadStrict());
      ADD_FAILURE() << "strict load passed";
    } catch (const VideoExportQueueFormatError& e) {
      if (c.strictError) EXPECT_STREQ(e.what(), c.strictError);
    }
    auto warnings = logging_.recordsOf("video_export_queue", kLoadFailed);
    warnings.erase(warnings.begin(), warnings.begin() + static_cast<std::ptrdiff_t>(before));
    // The strict load logs one warning in each case; broken JSON adds one from the lenient load.
    ASSERT_EQ(warnings.size(), c.lenientWarns ? 2u : 1u);
    EXPECT_EQ(recovery(warnings.back()), "fail_closed");
    if (c.lenientWarns) EXPECT_EQ(recovery(warnings.front()), "start_empty");
  }
  // A damaged file is left as it was for a later look.
  EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(VideoExportQueueStoreTest, AFailedSaveIsLoggedAndKeepsThePreviousFile) {
  auto queue = store();
  await(queue.save({Json::parse(R"({"entryId":"a"})")}));
  // A folder in place of the temporary file makes the write fail before the rename.
  std::filesystem::create_directory(file().string() + ".tmp");
  // With something inside, the folder cannot be cleared by a plain remove either, so the write is
  // sure to fail.
  std::filesystem::create_directory(file().string() + ".tmp/x");
  // The save returns without throwing; the failure shows only in the log, and the previous record
  // "a" is still there to load.
  await(queue.save({Json::parse(R"({"entryId":"b"})")}));
  EXPECT_EQ(await(queue.load()), (std::vector<Json>{Json::parse(R"({"entryId":"a"})")}));
  EXPECT_EQ(logging_.recordsOf("video_export_queue", "Failed to persist export queue").size(), 1u);
}

}  // namespace
}  // namespace quorvane::session_video
