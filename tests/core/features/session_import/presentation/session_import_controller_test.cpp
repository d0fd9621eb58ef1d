/*
 * Takes the import controller through whole batches: picked bytes are parsed, matched to a track,
 * checked for duplicates and given a lap preview, then wait in review until importAll writes them
 * to a sink. The first fixture injects functions and a scripted sink, so that failures and timing
 * can be forced; the second runs on a real database and file store in a temporary home. Tasks are
 * finished with await, while background previews need runLoopUntil. Many tests also check log
 * records, since some outcomes show up nowhere else.
 */
#include "core/features/session_import/presentation/session_import_controller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "core/features/session_import/data/import_lap_preview_worker.h"
#include "core/features/session_import/data/session_import_file_source.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/core/features/session_import/data/memory_imported_session_sink.h"
#include "tests/core/features/session_import/data/scripted_imported_session_sink.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"

namespace quorvane::session_import {
namespace {

using quorvane::testing::await;
using quorvane::testing::runLoopUntil;
using Deps = SessionImportControllerDeps;

// Fixed, because the id of a stored session is built from this clock in microseconds and the store
// test predicts it.
const DateTime kNow = DateTime::utc(2026, 5, 1, 10, 0, 0);

// Layouts made here share the id, the name and the start/finish line, so a drive round the circuit
// crosses the line of each. They differ in layout id and name, and "full" alone is the default.
TestTrackPtr circuitTrack(std::string layoutId = "full") {
  auto track = std::make_shared<TestTrack>();
  track->id = "synthetic";
  track->name = "Synthetic Ring";
  track->layoutId = layoutId;
  track->layoutName = layoutId;
  track->startFinishLine = quorvane::testing::SyntheticTrack::circuit().startFinishLine();
  track->isDefault = layoutId == "full";
  return track;
}

const quorvane::testing::SyntheticSession& drive() {
  // Generated on first use and then shared by the tests. At 10 Hz the rows are 100 ms apart, which
  // the mid-lap test uses to turn a time into a row number.
  static const auto session = quorvane::testing::generateSyntheticSession(
      quorvane::testing::SyntheticTrack::circuit(), {.rateHz = 10});
  return session;
}

Deps::Pick pickOf(std::vector<PickedImportBytes> files) {
  // The files are copied out rather than moved, so the same controller can pick twice. The
  // captures live in the lambda and not in the coroutine, so the stored function must outlive the
  // task it returns.
  return [files]() -> QCoro::Task<std::optional<std::vector<PickedImportBytes>>> { co_return files; };
}

using ScriptedSink = testing::ScriptedImportedSessionSink;

// Lap previews that wait until the test lets each one finish.
struct GatedPreviews {
  // One gate for each preview started, in starting order, so gates[0] belongs to the oldest
  // request.
  std::vector<std::shared_ptr<Completer<void>>> gates;

  // Static with self as a parameter, because parameters are kept in the coroutine frame while
  // lambda captures are not. The GatedPreviews object must still outlive the start of each
  // preview.
  static QCoro::Task<ImportLapPreview> run(GatedPreviews* self, ImportLapPreviewInput input) {
    auto gate = std::make_shared<Completer<void>>();
    // Stored before the first wait. A QCoro task starts running at once, so the test can count
    // gates as soon as the controller has asked for a preview.
    self->gates.push_back(gate);
    co_await gate->future().wait();
    co_return runImportLapPreview(input);
  }
  Deps::Preview function() {
    return [this](ImportLapPreviewInput input) { return run(this, std::move(input)); };
  }
};

class SessionImportControllerTest : public ::testing::Test {
 protected:
  // The preview and parse members are copied into the controller here, so a test has to set them
  // before calling make().
  std::unique_ptr<SessionImportController> make(std::vector<PickedImportBytes> files,
                                                std::vector<TestTrackPtr> tracks = {circuitTrack()}) {
    Deps deps;
    deps.pick = pickOf(std::move(files));
    deps.loadTracks = [tracks]() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return tracks; };
    deps.loadCars = []() -> QCoro::Task<std::vector<settings::TrackCar>> { co_return {}; };
    deps.sink = sink;
    deps.clock = [] { return kNow; };
    deps.preview = preview;
    if (!deps.preview) {
      // The counter is captured as a shared pointer and not through the fixture, so a late worker
      // never touches a destroyed test object.
      deps.preview = [counter = workersRunning](ImportLapPreviewInput input) {
        return countedPreview(counter, std::move(input));
      };
    }
    // Assigned only when a test supplies one; an empty function would otherwise replace the
    // default of the deps.
    if (parse) deps.parse = parse;
    return std::make_unique<SessionImportController>(std::move(deps));
  }
  // Preview workers log as they run, and may outlive their controller: the test's log must outlive them.
  void TearDown() override {
    // Counts only the default preview. A test with its own preview function leaves the counter at
    // zero and passes straight through.
    EXPECT_TRUE(runLoopUntil([this] { return *workersRunning == 0; }));
  }
  static QCoro::Task<ImportLapPreview> countedPreview(std::shared_ptr<int> counter, ImportLapPreviewInput input) {
    ++*counter;
    // The outcome is held back until the counter has gone down, and get() then hands on the result
    // or the error. Awaiting the worker directly would skip the decrement on an exception and
    // leave TearDown waiting.
    auto outcome = co_await settle(previewImportLapsOnWorker(std::move(input)));
    --*counter;
    co_return std::move(outcome).get();
  }
  static bool previewsSettled(const SessionImportController& controller) {
    for (const auto& item : controller.items()) {
      if (item->hasUsableTrack() && !item->lapPreviewIsCurrent()) return false;
    }
    return true;
  }

  // Declared first and so destroyed last, after the members that may still log.
  quorvane::testing::ScopedAppLogging logging;
  std::shared_ptr<ScriptedSink> sink = std::make_shared<ScriptedSink>();
  Deps::Preview preview;  // none: the real worker
  Deps::Parse parse;      // none: the real worker
  std::shared_ptr<int> workersRunning = std::make_shared<int>(0);
};

TEST_F(SessionImportControllerTest, SecondCopyOfADriveIsABatchDuplicateAndJunkIsOneWarning) {
  const std::string csv = quorvane::testing::raceChronoCsvOf(drive());
  // A.csv and B.csv hold the same bytes under different names, so a duplicate has to be found by
  // content.
  auto controller = make({{"A.csv", csv}, {"B.csv", csv}, {"junk.txt", "not a logger file\n"}});
  await(controller->pickAndAnalyze());

  EXPECT_EQ(controller->phase(), SessionImportPhase::review);
  const auto items = controller->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0]->duplicate);
  EXPECT_TRUE(items[0]->included);
  EXPECT_EQ(items[0]->track->layoutId, "full");
  EXPECT_EQ(items[1]->duplicate, ImportDuplicateMatch::batch);
  EXPECT_FALSE(items[1]->included);
  ASSERT_EQ(controller->warnings().size(), 1u);
  EXPECT_EQ(sessionImportWarningText(controller->warnings()[0]), "Unrecognised file: junk.txt");
  // The total covers included items only: two items were read, the copy is switched off, which
  // leaves one.
  EXPECT_EQ(controller->importTotal(), 1);

  const auto duplicates = logging.recordsOf("session_import", "Import candidate is already in the library");
  ASSERT_EQ(duplicates.size(), 1u);
  const auto summaries = logging.recordsOf("session_import", "Analysed import candidates");
  ASSERT_EQ(summaries.size(), 1u);
}

TEST_F(SessionImportControllerTest, EmptyPickIsIdleAndOnlyUnreadableFilesFail) {
  struct Case {
    std::vector<PickedImportBytes> files;
    SessionImportPhase phase;
    std::optional<SessionImportErrorKind> error;
    std::size_t warnings;
  };
  // An empty pick goes back to idle without an error, while a batch in which no file can be read
  // fails with one warning per file. The second file is well-formed CSV, which alone does not make
  // it a logger file.
  const std::vector<Case> cases = {
      {{}, SessionImportPhase::idle, std::nullopt, 0},
      {{{"junk.txt", "x"}, {"notes.csv", "a,b\n1,2\n"}},
       SessionImportPhase::failed,
       SessionImportErrorKind::noImportableSessions,
       2},
  };
  for (const auto& c : cases) {
    auto controller = make(c.files);
    await(controller->pickAndAnalyze());
    EXPECT_EQ(controller->phase(), c.phase);
    EXPECT_EQ(controller->errorKind(), c.error);
    EXPECT_EQ(controller->warnings().size(), c.warnings);
  }
}

TEST_F(SessionImportControllerTest, UnreadableLibraryStillFindsBatchDuplicates) {
  sink->failLoad = true;
  const std::string csv = quorvane::testing::raceChronoCsvOf(drive());
  auto controller = make({{"A.csv", csv}, {"B.csv", csv}});
  await(controller->pickAndAnalyze());
  ASSERT_EQ(controller->items().size(), 2u);
  // Comparing the files of one batch with each other needs no library, so a failed library read
  // costs a log entry and not the whole check.
  EXPECT_EQ(controller->items()[1]->duplicate, ImportDuplicateMatch::batch);
  EXPECT_EQ(logging.recordsOf("session_import", "Import duplicate check could not read the library").size(), 1u);
}

TEST_F(SessionImportControllerTest, SinkFailingAtTheThirdOfFiveKeepsTwo) {
  sink->failSave = 3;
  std::vector<PickedImportBytes> files;
  for (int i = 0; i < 5; ++i) {
    // Each file gets its own start value and begins ten rows further into the drive than the one
    // before. Without that the five would be copies of each other and importTotal would not reach
    // 5.
    files.push_back({"run" + std::to_string(i) + ".csv",
                     quorvane::testing::raceChronoCsvOf(drive(), 1777539600 + i * 3600, static_cast<std::size_t>(i) * 10)});
  }
  auto controller = make(std::move(files));
  await(controller->pickAndAnalyze());
  ASSERT_EQ(controller->importTotal(), 5);
  await(controller->importAll());

  EXPECT_EQ(controller->phase(), SessionImportPhase::failed);
  EXPECT_EQ(controller->errorKind(), SessionImportErrorKind::importFailed);
  // Sessions saved before the failure are kept and not rolled back, so the controller's count and
  // the sink both say 2.
  EXPECT_EQ(controller->importedCount(), 2);
  EXPECT_EQ(sink->memory.saved.size(), 2u);
  EXPECT_EQ(sessionImportErrorText(*controller->errorKind(), controller->importedCount(), controller->importTotal()),
            "Import failed after 2 of 5 sessions.");
  EXPECT_EQ(logging.recordsOf("session_import", "Session import failed").size(), 1u);

  // Pressed again after the batch left review: nothing more is written.
  await(controller->importAll());
  EXPECT_EQ(sink->memory.saved.size(), 2u);
}

TEST_F(SessionImportControllerTest, ResetDuringImportOnlyLogs) {
  // The sink waits on this gate, which holds the controller in the importing phase for as long as
  // the test needs.
  sink->gate = std::make_shared<Completer<void>>();
  auto controller = make({{"A.csv", quorvane::testing::raceChronoCsvOf(drive())}});
  await(controller->pickAndAnalyze());
  // Kept as a running task: awaiting it here would never return, since the gate is still closed.
  auto importing = controller->importAll();
  ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::importing; }));

  controller->reset();
  EXPECT_EQ(controller->phase(), SessionImportPhase::importing);
  EXPECT_EQ(controller->items().size(), 1u);
  EXPECT_EQ(logging.recordsOf("session_import", "Import reset deferred: an import is running.").size(), 1u);

  sink->gate->complete();
  await(std::move(importing));
  // The reset is not made up for later either: the run ends as complete and not as idle.
  EXPECT_EQ(controller->phase(), SessionImportPhase::complete);
  EXPECT_EQ(controller->importedCount(), 1);
}

TEST_F(SessionImportControllerTest, TrackChosenDuringASlowPreviewDropsTheOldResult) {
  // Declared before the controller, because the preview function points back at this object and
  // must not outlive it.
  GatedPreviews previews;
  preview = previews.function();
  const auto other = circuitTrack("short");
  auto controller = make({{"A.csv", quorvane::testing::raceChronoCsvOf(drive())}}, {circuitTrack(), other});
  await(controller->pickAndAnalyze());
  ASSERT_EQ(previews.gates.size(), 1u);

  // Starts a second preview while the first is still waiting, so two results for different tracks
  // are now under way.
  controller->selectTrack(0, other);
  ASSERT_EQ(previews.gates.size(), 2u);
  previews.gates[0]->complete();
  // Lets the first preview run to its end. Without this, a missing result could just mean that it
  // had not arrived yet.
  quorvane::testing::drainEvents();
  const auto item = controller->items()[0];
  EXPECT_FALSE(item->lapPreview);

  previews.gates[1]->complete();
  ASSERT_TRUE(runLoopUntil([&] { return item->lapPreview.has_value(); }));
  // The preview remembers which track it was made for, and that is what decides whether it is
  // current.
  EXPECT_EQ(item->lapPreviewTrack, other);
  EXPECT_TRUE(item->lapPreviewIsCurrent());
}

TEST_F(SessionImportControllerTest, StartTimeForAReplacedBatchIsDropped) {
  auto controller = make({{"A.csv", quorvane::testing::raceChronoCsvOf(drive())}});
  await(controller->pickAndAnalyze());
  // Holds on to the item after the second analysis has replaced the list, as an open time dialog
  // might.
  const auto old = controller->items()[0];
  await(controller->pickAndAnalyze());
  // The old item and its replacement have the same index and content, so the controller must tell
  // them apart by the object itself.
  controller->setStartedAt(old, kNow);
  EXPECT_FALSE(old->startedAtOverride);
  EXPECT_EQ(logging.recordsOf("session_import", "Import start time dropped: the batch was replaced").size(), 1u);
}

// A file no parser reads says what is wrong with it: nothing in it, no text at all, or text of no known format.
TEST_F(SessionImportControllerTest, AnUnreadFileSaysWhetherItIsEmptyOrNotALoggerFile) {
  std::string binary = "\x89PNG\r\n\x1a\n";
  // The explicit length is needed because a plain C string would end at the first zero byte.
  binary += std::string("\0\0\0\rIHDR", 8);
  // 37 is odd, so the 200 products give 200 different byte values, starting with zero: clearly not
  // text.
  for (int i = 0; i < 200; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  // A byte order mark with nothing but white space after it counts as empty. The zip signature is
  // reported as unrecognised, unlike the other binary files. In clip.mp4 the literal is split
  // after \x18, since the "f" that follows would otherwise be read as another hex digit.
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty.csv", "", "Empty file: empty.csv"},
      {"blank.csv", "\xEF\xBB\xBF \r\n\n\t", "Empty file: blank.csv"},
      {"photo.jpg", binary, "Not a supported logger file: photo.jpg"},
      {"clip.mp4", std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(64, 'x'), "Not a supported logger file: clip.mp4"},
      {"notes.txt", "not a logger file\n", "Unrecognised file: notes.txt"},
      {"other.zip", std::string("PK\x03\x04", 4) + std::string(40, '\0'), "Unrecognised file: other.zip"},
  };
  std::vector<PickedImportBytes> files;
  for (const auto& c : cases) files.push_back({c.name, c.bytes});
  // One readable file brings the batch to review; with unreadable files alone it would fail as a
  // whole.
  files.push_back({"A.csv", quorvane::testing::raceChronoCsvOf(drive())});
  auto controller = make(std::move(files));
  await(controller->pickAndAnalyze());
  EXPECT_EQ(controller->items().size(), 1u);
  ASSERT_EQ(controller->warnings().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Warnings keep the order of the picked files, so each can be compared by index.
    EXPECT_EQ(sessionImportWarningText(controller->warnings()[i]), cases[i].text);
  }
}

// Three seconds of driving mid-lap never cross the line: the track is near, so it is a candidate the review can
// name and the picker lists first, but it is not chosen for the user.
TEST_F(SessionImportControllerTest, ADriveTooShortToCrossTheLineKeepsItsTrackAsACandidate) {
  const auto crossings = drive().startFinishCrossingsMs();
  ASSERT_FALSE(crossings.empty());
  // Starts ten seconds after the first crossing. A crossing at 42,000 ms would give (42,000 +
  // 10,000) / 100 = row 520.
  const auto midLapRow = static_cast<std::size_t>((crossings.front() + 10'000) / 100);  // 10 Hz rows
  const std::string full = quorvane::testing::raceChronoCsvOf(drive(), 1777539600, midLapRow);
  std::size_t end = 0;
  // Moves past 38 line ends, so the cut falls right after a complete row. Thirty rows at 10 Hz are
  // the three seconds of driving.
  for (int line = 0; line < 8 + 30; ++line) end = full.find('\n', end) + 1;  // the preamble and 30 rows
  auto controller = make({{"short.csv", full.substr(0, end)}});
  await(controller->pickAndAnalyze());
  ASSERT_EQ(controller->items().size(), 1u);
  const auto& item = *controller->items()[0];
  EXPECT_FALSE(item.track);
  ASSERT_FALSE(item.trackMatch.candidates.empty());
  EXPECT_EQ(item.trackMatch.candidates.front().track->layoutId, "full");
  // No crossing was counted, so the track is listed for being near and not for having been driven
  // across its line.
  EXPECT_EQ(item.trackMatch.candidates.front().crossingCount, 0);
}

TEST_F(SessionImportControllerTest, AParseThatThrowsIsOneWarningAndAnalysisGoesOn) {
  const std::string csv = quorvane::testing::raceChronoCsvOf(drive());
  parse = [](PickedImportCandidate& candidate) -> QCoro::Task<std::optional<ParsedImportSession>> {
    // Thrown inside a coroutine, so the exception is kept in the task and appears when the
    // controller awaits it.
    if (candidate.fileNames()[0] == "broken.csv") throw std::runtime_error("worker crashed");
    auto files = candidate.takeFiles();
    co_return SessionImportFileSource::withBuiltInParsers().parseFiles(std::move(files));
  };
  auto controller = make({{"broken.csv", csv}, {"good.csv", csv}});
  await(controller->pickAndAnalyze());
  EXPECT_EQ(controller->phase(), SessionImportPhase::review);
  // good.csv has the same content as the broken file but is no duplicate, because the broken one
  // never became an item.
  EXPECT_EQ(controller->items().size(), 1u);
  ASSERT_EQ(controller->warnings().size(), 1u);
  // The user sees the same text as for an unknown format; the log record below is what sets a
  // crash apart.
  EXPECT_EQ(sessionImportWarningText(controller->warnings()[0]), "Unrecognised file: broken.csv");
  const auto failures = logging.recordsOf("session_import", "Import candidate parse failed");
  ASSERT_EQ(failures.size(), 1u);
}

TEST_F(SessionImportControllerTest, AnItemNeedsALineAndAStartToImport) {
  auto noLine = std::make_shared<TestTrack>(*circuitTrack("paddock"));
  // Works on a copy of the track with its line removed: a track is chosen, yet there is nothing to
  // time laps against.
  noLine->startFinishLine.reset();
  // A file without a date: the RaceChrono timestamps are replaced by elapsed seconds.
  std::string undated = quorvane::testing::raceChronoCsvOf(drive(), 0);
  auto controller = make({{"A.csv", undated}}, {});
  await(controller->pickAndAnalyze());
  ASSERT_EQ(controller->items().size(), 1u);
  const auto item = controller->items()[0];
  EXPECT_FALSE(item->track);

  struct Step {
    std::function<void()> act;
    bool canImport;
  };
  // The steps build on each other: the last one needs the track chosen in the second. The second
  // expectation is read from the parsed file, so it is true only if the parser found a start time
  // of its own.
  const std::vector<Step> steps = {
      {[&] { controller->selectTrack(0, noLine); }, false},
      {[&] { controller->selectTrack(0, circuitTrack()); }, item->parsed.metadata.startedAt.has_value()},
      {[&] { controller->setStartedAt(item, kNow); }, true},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].act();
    EXPECT_EQ(item->canImport(), steps[i].canImport) << "step " << i;
    // With a single item in the batch, the controller's answer has to agree with the item's.
    EXPECT_EQ(controller->canImport(), steps[i].canImport) << "step " << i;
  }
}

// The real stores of a fresh data folder.
class SessionImportControllerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = session::SessionDatabase::open(home.path() / "sessions.db");
    files = std::make_shared<session::FileSessionRecordingRepository>(home.path());
    // The catalogue needs the open database and the file repository, so both are made first. The
    // sink then shares that repository and home folder with the catalogue.
    catalogue = await(session::SqliteSessionRecordingRepository::open(database, files,
                                                                      std::make_shared<InMemoryPreferencesStore>()));
    sink = std::make_shared<RepositoryImportedSessionSink>(catalogue, files, home.path());
  }
  // Closed here because TearDown runs before the members are destroyed, so the database is shut
  // before its temporary folder goes.
  void TearDown() override { await(database->close()); }

  // Leaves preview and parse unset, so the real workers run. Each call gives a new controller over
  // the same stores, which lets a second import meet the first one's session.
  std::unique_ptr<SessionImportController> make(std::string csv) {
    Deps deps;
    deps.pick = pickOf({{"circuit.csv", std::move(csv)}});
    deps.loadTracks = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return {circuitTrack()}; };
    deps.loadCars = []() -> QCoro::Task<std::vector<settings::TrackCar>> { co_return {}; };
    deps.sink = sink;
    deps.clock = [] { return kNow; };
    return std::make_unique<SessionImportController>(std::move(deps));
  }

  quorvane::testing::TempHome home;
  quorvane::testing::ScopedAppLogging logging;
  std::shared_ptr<session::SessionDatabase> database;
  std::shared_ptr<session::FileSessionRecordingRepository> files;
  std::shared_ptr<session::SqliteSessionRecordingRepository> catalogue;
  std::shared_ptr<RepositoryImportedSessionSink> sink;
};

TEST_F(SessionImportControllerStoreTest, LoggerFileBecomesOneStoredSessionAndThenADuplicate) {
  const std::string csv = quorvane::testing::raceChronoCsvOf(drive());
  auto controller = make(csv);
  await(controller->pickAndAnalyze());
  ASSERT_EQ(controller->phase(), SessionImportPhase::review);
  ASSERT_TRUE(runLoopUntil([&] { return controller->items()[0]->lapPreviewIsCurrent(); }));
  await(controller->importAll());
  ASSERT_EQ(controller->phase(), SessionImportPhase::complete);

  const auto stored = await(catalogue->loadSessions());
  ASSERT_EQ(stored.size(), 1u);
  const auto& session = stored[0];
  EXPECT_EQ(session.id, "session-" + std::to_string(kNow.microsecondsSinceEpoch()));
  EXPECT_EQ(session.carId, "imported");
  EXPECT_EQ(session.importSource, "racechrono");
  EXPECT_TRUE(session.gpsName.has_value());
  EXPECT_EQ(session.importFingerprint, controller->items()[0]->importFingerprint);

  const auto crossings = drive().startFinishCrossingsMs();
  int compared = 0;
  for (const auto& lap : session.laps) {
    // Lap n runs from crossing n - 1 to crossing n. Laps before the first or after the last
    // crossing have no true duration to compare with and are skipped.
    if (lap.number < 1 || lap.number >= static_cast<std::int64_t>(crossings.size())) continue;
    const double truth = crossings[lap.number] - crossings[lap.number - 1];
    // The tolerance of 5 ms is far below the 100 ms between rows, so a lap time rounded to whole
    // rows would generally miss it.
    EXPECT_NEAR(static_cast<double>(lap.durationMs), truth, 5.0) << "lap " << lap.number;
    ++compared;
  }
  // Guards against a loop that skipped its laps: four crossings, for example, must give three
  // compared laps.
  EXPECT_EQ(compared, static_cast<int>(crossings.size()) - 1);

  auto again = make(csv);
  await(again->pickAndAnalyze());
  ASSERT_EQ(again->items().size(), 1u);
  // The batch holds a single file, so the match can come only from the session stored above.
  EXPECT_EQ(again->items()[0]->duplicate, ImportDuplicateMatch::fingerprint);
  EXPECT_FALSE(again->items()[0]->included);
  // The one item is a duplicate and switched off, which leaves nothing to import.
  EXPECT_FALSE(again->canImport());
  // The duplicate's preview worker still logs; the test's log must outlive it.
  EXPECT_TRUE(runLoopUntil([&] { return !again->previewsRunning(); }));
}

}  // namespace
}  // namespace quorvane::session_import
