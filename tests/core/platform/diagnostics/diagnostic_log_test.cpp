/*
 * Drives the log with a clock the tests move by hand, preferences held in memory and a real file
 * in a temporary folder. Entries enter memory at once and reach the file later, so tests wait for
 * whenWritesSettled, or force the write, before reading it. The file grows by appending and is
 * replaced as a whole once enough old entries were dropped. Some tests skip initialize and use
 * memory alone; others prepare the file or the preferences first, because start-up merges what it
 * finds there.
 */
#include "core/platform/diagnostics/diagnostic_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::await;

// Keeps one map per value type, so a key is looked up only under the type asked for. The
// coroutines never suspend: a change is done when the call returns, which lets tests inspect the
// maps directly.
class FakePreferences final : public DiagnosticLogPreferences {
 public:
  std::map<std::string, std::string> strings;
  std::map<std::string, std::int64_t> ints;
  std::map<std::string, std::vector<std::string>> lists;

  std::optional<std::string> getString(const std::string& key) const override { return find(strings, key); }
  std::optional<std::int64_t> getInt(const std::string& key) const override { return find(ints, key); }
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const override {
    return find(lists, key);
  }
  QCoro::Task<void> setString(std::string key, std::string value) override {
    strings[key] = value;
    co_return;
  }
  QCoro::Task<void> setInt(std::string key, std::int64_t value) override {
    ints[key] = value;
    co_return;
  }
  // The caller names no type, so the key is dropped from all three maps.
  QCoro::Task<void> remove(std::string key) override {
    strings.erase(key);
    ints.erase(key);
    lists.erase(key);
    co_return;
  }
  bool has(const std::string& key) const { return strings.contains(key) || ints.contains(key) || lists.contains(key); }

 private:
  template <typename Map>
  static std::optional<typename Map::mapped_type> find(const Map& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }
};

// A missing file gives an empty result, just like an empty one, and the newline after the last
// entry adds no extra line.
std::vector<std::string> readLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Appending keeps a file's inode number, while renaming another file over it brings in a different
// one. That tells a rewrite through a temporary file from an append.
ino_t inodeOf(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_ino;
}

// Members are initialised in the order of their declaration, and that order matters: the clock
// comes before the log that reads it, and home_, folder_ and file_ build on one another.
// initialize is left to the tests, so they can log, write the file or set preferences before it.
class DiagnosticLogTest : public ::testing::Test {
 protected:
  // 2026-12-15T10:00:00Z
  testing::FakeClock clock_{1'797'328'800'000};
  DiagnosticLog log_{[this] { return DateTime::fromEpochMilliseconds(clock_.nowMs(), true); }};
  std::shared_ptr<FakePreferences> preferences_ = std::make_shared<FakePreferences>();
  testing::TempHome home_;
  fs::path folder_ = home_.path() / "diagnostics";
  fs::path file_ = folder_ / "diagnostic_log.ndjson";

  DateTime now() const { return DateTime::fromEpochMilliseconds(clock_.nowMs(), true); }
  void add(const std::string& message, DiagnosticLogLevel level = DiagnosticLogLevel::Info,
           std::optional<LogFields> fields = std::nullopt) {
    log_.addRecord("test", level, LogMessage(message), std::move(fields));
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& entry : log_.visibleEntriesSnapshot()) out.push_back(entry.message);
    return out;
  }
  // Goes around the log and replaces the file, as if an earlier run had left it, so it belongs
  // before initialize.
  void writeFile(const std::vector<DiagnosticLogEntry>& entries) {
    fs::create_directories(folder_);
    std::ofstream out(file_);
    for (const auto& entry : entries) out << entry.toJsonLine() << '\n';
  }
  void initialize() { await(log_.initialize(folder_, preferences_)); }
};

TEST_F(DiagnosticLogTest, AppendsEachEntryAsOneJsonLine) {
  initialize();
  EXPECT_FALSE(fs::exists(file_));  // nothing retained, nothing written
  add("Started", DiagnosticLogLevel::Info, LogFields{{"ratio", std::nan("")}, {"n", 1}});
  add("Stopped");
  await(log_.whenWritesSettled());
  const auto entries = log_.visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(readLines(file_), (std::vector<std::string>{entries[0].toJsonLine(), entries[1].toJsonLine()}));
  EXPECT_NE(readLines(file_)[0].find(R"("fields":{"ratio":null,"n":1})"), std::string::npos);
  EXPECT_EQ(log_.writeFailureCount(), 0);
}

// What the file still waits for is written at once for the lines logged as the program ends, after its event loop:
// the appends of the lines, or the rewrite asked for before them (a clear), with every line since. Neither is then
// written again when a later turn comes after all, so no line is doubled and none is taken back.
TEST_F(DiagnosticLogTest, WhatIsWrittenNowIsWrittenOnceAndNoRewriteAskedForBeforeTakesItBack) {
  initialize();
  const auto lineOf = [](const DiagnosticLogEntry& entry) { return entry.toJsonLine(); };
  const auto lines = [&] {
    std::vector<std::string> out;
    for (const auto& entry : log_.visibleEntriesSnapshot()) out.push_back(lineOf(entry));
    return out;
  };
  add("settled");
  await(log_.whenWritesSettled());
  add("waiting one");
  add("waiting two");
  // Nothing was awaited since the two lines were added, so they are still waiting. The wait
  // further down then shows that the turn already due does not append them again.
  log_.writeWaitingNow();
  EXPECT_EQ(readLines(file_), lines());
  await(log_.whenWritesSettled());
  EXPECT_EQ(readLines(file_), lines());

  // Started but not awaited: the old entries leave memory at once, as the size check shows, while
  // the change to the file is still waiting when the new line arrives.
  auto clearing = log_.clear();
  add("after the clear");
  log_.writeWaitingNow();
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(readLines(file_), lines());
  await(std::move(clearing));
  await(log_.whenWritesSettled());
  EXPECT_EQ(readLines(file_), lines());
  EXPECT_EQ(log_.writeFailureCount(), 0);
}

TEST_F(DiagnosticLogTest, KeepsEntriesForADayCountingTheCutoffItself) {
  add("first");
  // At an age of exactly 86,400 seconds the first entry stays. One second later it is dropped,
  // while the second entry is then one second old.
  clock_.advance(86'400s);
  add("second");
  EXPECT_EQ(messages(), (std::vector<std::string>{"first", "second"}));
  clock_.advance(1s);
  add("third");
  EXPECT_EQ(messages(), (std::vector<std::string>{"second", "third"}));
  EXPECT_EQ(log_.trimmedSinceSnapshot(), 1);
}

TEST_F(DiagnosticLogTest, RewritesTheFileThroughATemporaryFileOnceEnoughEntriesWereDropped) {
  std::vector<DiagnosticLogEntry> stored;
  // The entries start an hour ago and lie one millisecond apart, 50 seconds in all, so none is
  // dropped for its age and only the limit on the count is at work.
  const DateTime start = now().plusMicroseconds(-3'600'000'000);
  for (int i = 0; i < 50'000; ++i) {
    stored.push_back(DiagnosticLogEntry::make(start.plusMilliseconds(i), DiagnosticLogLevel::Info, "load",
                                              "stored " + std::to_string(i), std::nullopt));
  }
  writeFile(stored);
  initialize();
  await(log_.whenWritesSettled());
  ASSERT_EQ(log_.entryCount(), 50'000u);
  const ino_t beforeDrops = inodeOf(file_);

  // The log is full at 50,000, so each new entry pushes out an old one. 2,499 drops stay one short
  // of a rewrite, and the file grows to 50,000 + 2,499 lines.
  for (int i = 0; i < 2'499; ++i) add("new " + std::to_string(i));
  await(log_.whenWritesSettled());
  EXPECT_EQ(log_.entryCount(), 50'000u);
  EXPECT_EQ(log_.trimmedSinceSnapshot(), 2'499);
  EXPECT_EQ(readLines(file_).size(), 52'499u);  // appended only
  EXPECT_EQ(inodeOf(file_), beforeDrops);

  // The 2,500th drop asks for the rewrite and resets the counter before the file is written.
  // Entries 0 to 2,499 are gone, so the new file begins with stored[2'500].
  add("new 2499");
  EXPECT_EQ(log_.trimmedSinceSnapshot(), 0);
  await(log_.whenWritesSettled());
  const auto lines = readLines(file_);
  ASSERT_EQ(lines.size(), 50'000u);
  EXPECT_EQ(lines.front(), stored[2'500].toJsonLine());
  EXPECT_NE(lines.back().find("\"new 2499\""), std::string::npos);
  EXPECT_NE(inodeOf(file_), beforeDrops);  // a new file took the old one's name
  EXPECT_FALSE(fs::exists(file_.string() + ".tmp"));
  EXPECT_EQ(log_.writeFailureCount(), 0);
}

TEST_F(DiagnosticLogTest, AFailedSnapshotLeavesTheOldFileAndLaterWritesStillRun) {
  const std::vector<DiagnosticLogEntry> stored{
      DiagnosticLogEntry::make(now().plusMilliseconds(-2000), DiagnosticLogLevel::Info, "s", "one", std::nullopt),
      DiagnosticLogEntry::make(now().plusMilliseconds(-1000), DiagnosticLogLevel::Info, "s", "two", std::nullopt)};
  writeFile(stored);
  // This line is not in the form the log writes, so a successful rewrite would change the file.
  // The stream is a temporary and is closed before the lines are read.
  std::ofstream(file_, std::ios::app) << "garbage that the snapshot would drop\n";
  const auto before = readLines(file_);
  fs::create_directory(file_.string() + ".tmp");  // the temporary file cannot be opened

  initialize();
  await(log_.whenWritesSettled());
  EXPECT_EQ(log_.writeFailureCount(), 1);
  EXPECT_EQ(readLines(file_), before);

  // An append needs no temporary file, so it works although the rewrite failed.
  add("three");
  await(log_.whenWritesSettled());
  EXPECT_EQ(readLines(file_).size(), before.size() + 1);
}

TEST_F(DiagnosticLogTest, RaisedVerbosityIsStoredAndLapsesAfterADay) {
  initialize();
  std::vector<DiagnosticLogVerbosity> changes;
  log_.setVerbosityChangeCallback([&](DiagnosticLogVerbosity v) { changes.push_back(v); });

  await(log_.setVerbosity(DiagnosticLogVerbosity::Trace));
  EXPECT_EQ(preferences_->strings[DiagnosticLog::kVerbosityKey], "trace");
  // The expiry is stored as a point in time and not as a duration, so it keeps its meaning across
  // a restart.
  EXPECT_EQ(preferences_->ints[DiagnosticLog::kVerbosityExpiresAtKey], clock_.nowMs() + 86'400'000);
  EXPECT_EQ(log_.verbosityExpiresAt(), now().plusMilliseconds(86'400'000));
  EXPECT_TRUE(log_.isEnabled(DiagnosticLogLevel::Trace));

  // The override still holds one millisecond before its expiry and is over at the expiry itself,
  // unlike an entry, which is kept at its exact cutoff.
  clock_.advance(86'400s - 1ms);
  EXPECT_EQ(log_.verbosity(), DiagnosticLogVerbosity::Trace);
  clock_.advance(1ms);
  EXPECT_EQ(log_.verbosity(), DiagnosticLogVerbosity::Debug);
  EXPECT_EQ(log_.verbosityExpiresAt(), std::nullopt);
  testing::drainEvents();
  EXPECT_FALSE(preferences_->has(DiagnosticLog::kVerbosityKey));
  EXPECT_FALSE(preferences_->has(DiagnosticLog::kVerbosityExpiresAtKey));
  EXPECT_EQ(changes,
            (std::vector<DiagnosticLogVerbosity>{DiagnosticLogVerbosity::Trace, DiagnosticLogVerbosity::Debug}));

  await(log_.setVerbosity(DiagnosticLogVerbosity::Info));
  EXPECT_FALSE(log_.isEnabled(DiagnosticLogLevel::Debug));
  // Debug is the default, so choosing it leaves no override and no expiry in the preferences.
  await(log_.setVerbosity(DiagnosticLogVerbosity::Debug));
  EXPECT_FALSE(preferences_->has(DiagnosticLog::kVerbosityKey));
  EXPECT_FALSE(preferences_->has(DiagnosticLog::kVerbosityExpiresAtKey));
}

TEST_F(DiagnosticLogTest, AnOverrideStoredBeforeRestartHoldsUntilItsExpiry) {
  preferences_->strings[DiagnosticLog::kVerbosityKey] = "trace";
  preferences_->ints[DiagnosticLog::kVerbosityExpiresAtKey] = clock_.nowMs() + 60'000;
  initialize();
  EXPECT_EQ(log_.verbosity(), DiagnosticLogVerbosity::Trace);
}

TEST_F(DiagnosticLogTest, AnOverrideThatExpiredBeforeStartUpIsRemoved) {
  preferences_->strings[DiagnosticLog::kVerbosityKey] = "trace";
  // One millisecond past the expiry is enough for start-up to ignore the override and remove both
  // keys.
  preferences_->ints[DiagnosticLog::kVerbosityExpiresAtKey] = clock_.nowMs() - 1;
  initialize();
  EXPECT_EQ(log_.verbosity(), DiagnosticLogVerbosity::Debug);
  EXPECT_FALSE(preferences_->has(DiagnosticLog::kVerbosityKey));
  EXPECT_FALSE(preferences_->has(DiagnosticLog::kVerbosityExpiresAtKey));
}

TEST_F(DiagnosticLogTest, VisibleEntriesFollowTheVerbosityAndTheLimit) {
  await(log_.setVerbosity(DiagnosticLogVerbosity::Trace));
  for (int i = 0; i < 15; ++i) add(std::to_string(i));
  add("detail", DiagnosticLogLevel::Trace);
  EXPECT_EQ(log_.visibleEntriesSnapshot().size(), 16u);
  await(log_.setVerbosity(DiagnosticLogVerbosity::Debug));
  EXPECT_EQ(log_.visibleEntriesSnapshot().size(), 15u);  // kept, but not shown
  EXPECT_EQ(log_.entryCount(), 16u);
  // Zero means no entries, not "no limit".
  EXPECT_TRUE(log_.visibleEntriesSnapshot(0).empty());
  // Hidden entries are filtered out before the limit counts: the last 10 of 15 visible ones are
  // "5" to "14". If the trace entry took a place, the list would begin with "6".
  const auto newest = log_.visibleEntriesSnapshot(10);
  ASSERT_EQ(newest.size(), 10u);
  EXPECT_EQ(newest.front().message, "5");
  EXPECT_EQ(newest.back().message, "14");
}

TEST_F(DiagnosticLogTest, AddRecordDoesNotBuildMessagesItWillNotKeep) {
  int built = 0;
  const auto message = [&] {
    ++built;
    return std::string("x");
  };
  // The message is given as a function that is called only when the level passes. Trace lies below
  // the default Debug, so the text is never built.
  log_.addRecord("test", DiagnosticLogLevel::Trace, LogMessage(message), std::nullopt);
  EXPECT_EQ(built, 0);
  log_.addRecord("test", DiagnosticLogLevel::Debug, LogMessage(message), std::nullopt);
  EXPECT_EQ(built, 1);
}

TEST_F(DiagnosticLogTest, StartUpEntriesAreKeptAndMergedInTimeOrder) {
  add("logged at start-up");
  const DateTime startUp = now();
  // One entry lies 500 ms ahead, which the clock passes before initialize runs; the other is two
  // days old and so beyond the one-day limit.
  writeFile(
      {DiagnosticLogEntry::make(now().plusMilliseconds(500), DiagnosticLogLevel::Info, "s", "from file", std::nullopt),
       DiagnosticLogEntry::make(now().plusMicroseconds(-2 * 86'400'000'000LL), DiagnosticLogLevel::Info, "s", "too old",
                                std::nullopt)});
  preferences_->lists[DiagnosticLog::kLegacyEntriesKey] = {"2026-12-15T09:59:59.000Z [legacy] Old line"};
  clock_.advance(1s);
  add("logged while opening");
  initialize();
  await(log_.whenWritesSettled());

  // Three sources merge by time: 09:59:59 from the preferences, 10:00:00 from memory, 10:00:00.5
  // from the file and 10:00:01 from memory again.
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"Old line", "logged at start-up", "from file", "logged while opening"}));
  EXPECT_EQ(log_.visibleEntriesSnapshot()[1].timestamp, startUp);
  EXPECT_EQ(readLines(file_).size(), 4u);
  // The legacy list is removed once it is taken over; otherwise the next start would find it
  // again.
  EXPECT_FALSE(preferences_->has(DiagnosticLog::kLegacyEntriesKey));
}

TEST_F(DiagnosticLogTest, ClearEmptiesTheLogAndDeletesTheFile) {
  initialize();
  add("one");
  await(log_.whenWritesSettled());
  ASSERT_TRUE(fs::exists(file_));
  await(log_.clear());
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(log_.entryCount(), 0u);
}

TEST_F(DiagnosticLogTest, ListenersHearOnceForManyEntriesInOneTurn) {
  int notifications = 0;
  QObject::connect(&log_, &DiagnosticLog::changed, [&] { ++notifications; });
  add("a");
  add("b");
  add("c");
  // The signal waits for the event loop, so three entries added in one turn lead to a single
  // notification.
  EXPECT_EQ(notifications, 0);
  testing::drainEvents();
  EXPECT_EQ(notifications, 1);
}

TEST_F(DiagnosticLogTest, ExportTextJoinsFormattedLinesAndHonoursCancellation) {
  for (int i = 0; i < 600; ++i) add("line " + std::to_string(i));
  const std::string text = await(log_.formatEntriesForExportIncrementally([] { return false; }));
  const auto entries = log_.visibleEntriesSnapshot();
  EXPECT_EQ(text.substr(0, text.find('\n')), entries.front().formatted());
  // 600 lines need 599 separators, with none after the last line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 599);
  EXPECT_NE(text.back(), '\n');

  int checks = 0;
  try {
    // The fourth check is the first to return true (4 > 3). A final count of exactly 4 shows that
    // the export asks repeatedly along the way and stops at the first yes.
    await(log_.formatEntriesForExportIncrementally([&] { return ++checks > 3; }));
    FAIL() << "the export should be cancelled";
  } catch (const DiagnosticLogExportCancelled& e) {
    EXPECT_STREQ(e.what(), "DiagnosticLogExportCancelled");
  }
  EXPECT_EQ(checks, 4);
}

}  // namespace
}  // namespace quorvane
