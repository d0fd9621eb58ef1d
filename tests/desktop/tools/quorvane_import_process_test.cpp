#include <gtest/gtest.h>

#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_gaps.h"
#include "core/features/session_import/domain/stored_clock_warnings.h"
#include "desktop/platform/single_instance_lock.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_cloud_machine.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"
#include "tests/desktop/tools/tool_fixtures.h"

namespace quorvane::desktop {
namespace {

class QuorvaneImportProcessTest : public ::testing::Test {
 protected:
  ToolRun run(const QStringList& arguments) { return runTool(QStringLiteral("quorvane-import"), arguments, dataFolder); }
  QString file(const std::string& name, const std::string& text) {
    const auto path = inputs.path() / name;
    quorvane::testing::writeFileText(path, text);
    return QString::fromStdString(path.string());
  }

  quorvane::testing::TempHome home;
  quorvane::testing::TempHome inputs;
  std::filesystem::path dataFolder = home.path() / "data";
};

TEST_F(QuorvaneImportProcessTest, ExitStatusesOfBadInput) {
  struct Case {
    const char* name;
    QStringList arguments;
    int status;
    const char* message;
    bool opensTheLibrary = false;
  };
  const QString junk = file("junk.txt", "not a logger file\n");
  // A recording no track matches: listed, but it cannot be imported.
  const auto drive = quorvane::testing::generateSyntheticSession(quorvane::testing::SyntheticTrack::circuit(),
                                                                 {.rateHz = 10});
  const QString offTrack = file("off_track.csv", quorvane::testing::raceChronoCsvOf(drive));
  const std::vector<Case> cases = {
      {"no files", {}, 2, "quorvane-import: no file given; see --help\n"},
      {"unknown option", {QStringLiteral("--fast"), junk}, 2, "quorvane-import: unknown option --fast; see --help\n"},
      {"missing file", {junk, QStringLiteral("/nonexistent/run.csv")}, 1, "Could not read the selected files."},
      {"nothing importable", {junk}, 1, "No importable sessions were found.", true},
      {"asked to import what cannot be", {QStringLiteral("--import"), offTrack}, 1,
       "No importable sessions were found.", true},
  };
  for (const auto& c : cases) {
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(std::filesystem::exists(dataFolder / "sessions.db"), c.opensTheLibrary) << c.name;
  }
}

// What a killed --import leaves, a session folder still marked pending with no session in the library, is
// claimed by the next run of the tool, a review only, or one whose files cannot be read, as well.
TEST_F(QuorvaneImportProcessTest, AnyRunClaimsWhatAKilledImportLeft) {
  const auto killed = dataFolder / "sessions" / "20260501-killed";
  const auto leaveKilledImport = [&] {
    quorvane::testing::writeFileText(killed / ".import-pending", "import\n");
    quorvane::testing::writeFileText(killed / "gps.bin", std::string(4096, 'g'));
  };
  leaveKilledImport();
  const ToolRun review = run({file("junk.txt", "not a logger file\n")});
  EXPECT_EQ(review.status, 1) << review.err;
  EXPECT_FALSE(std::filesystem::exists(killed));
  EXPECT_TRUE(std::filesystem::is_directory(dataFolder / "sessions"));

  leaveKilledImport();
  const ToolRun unreadable = run({QStringLiteral("--import"), QStringLiteral("/nonexistent/run.csv")});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find("Could not read the selected files."), std::string::npos) << unreadable.err;
  EXPECT_FALSE(std::filesystem::exists(killed));
}

TEST_F(QuorvaneImportProcessTest, ListsImportsAndThenFindsTheDuplicate) {
  const TestTrackPtr chosen = firstTimedTrack();
  ASSERT_TRUE(chosen);
  const auto drive = quorvane::testing::generateSyntheticSession(quorvane::testing::SyntheticTrack::circuit(),
                                                                 {.rateHz = 10});
  const QString csv = file("circuit.csv", quorvane::testing::raceChronoCsvOf(drive));

  const ToolRun listing = run({csv});
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("source: RaceChrono"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("can import: no"), std::string::npos) << listing.out;

  const ToolRun imported = run({QStringLiteral("--track"), QString::fromStdString(chosen->selectionId()),
                            QStringLiteral("--import"), csv});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("track: " + chosen->displayName()), std::string::npos) << imported.out;
  EXPECT_NE(imported.out.find("imported: 1"), std::string::npos) << imported.out;
  EXPECT_TRUE(std::filesystem::exists(dataFolder / "sessions.db"));

  const ToolRun again = run({csv});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("duplicate: Already in your sessions"), std::string::npos) << again.out;
}

// With its cloud damaged the tool still matches and imports against the catalogue's tracks, and says that
// the custom tracks were left out rather than dropping them silently. The cloud's file stays as it was.
TEST_F(QuorvaneImportProcessTest, ADamagedCloudIsNamedAndTheImportGoesOnWithoutCustomTracks) {
  const TestTrackPtr chosen = firstTimedTrack();
  ASSERT_TRUE(chosen);
  const auto cloudFile = dataFolder / "cloud" / "cloud.db";
  quorvane::testing::writeFileText(cloudFile, "not a database");
  const auto drive = quorvane::testing::generateSyntheticSession(quorvane::testing::SyntheticTrack::circuit(),
                                                                 {.rateHz = 10});
  const QString csv = file("circuit.csv", quorvane::testing::raceChronoCsvOf(drive));

  const ToolRun imported = run({QStringLiteral("--track"), QString::fromStdString(chosen->selectionId()),
                                QStringLiteral("--import"), csv});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(imported.out.starts_with("warning: the cloud data in the data folder is damaged; recordings are "
                                       "matched without your custom tracks.\n"))
      << imported.out;
  EXPECT_NE(imported.out.find("imported: 1"), std::string::npos) << imported.out;
  EXPECT_EQ(quorvane::testing::readFileText(cloudFile), "not a database");
}

// A session imported at the command line is stored as one imported in the window: when the application has
// synced the data folder for an account, owned by that account, authored here and pending, so that the
// application's next pass pushes it to the embedded cloud; when no account has synced it yet, exactly as a
// window import made signed out (authored here, owned by nobody, not pending).
TEST_F(QuorvaneImportProcessTest, ASessionImportedHereIsStoredAsTheWindowsImportsAndPushedByTheNextPass) {
  const TestTrackPtr chosen = firstTimedTrack();
  ASSERT_TRUE(chosen);
  const auto drive = quorvane::testing::generateSyntheticSession(quorvane::testing::SyntheticTrack::circuit(),
                                                                 {.rateHz = 10});
  const QString csv = file("circuit.csv", quorvane::testing::raceChronoCsvOf(drive));
  const QStringList importing{QStringLiteral("--track"), QString::fromStdString(chosen->selectionId()),
                              QStringLiteral("--import"), csv};
  using Machine = quorvane::testing::SessionCloudMachine;
  for (const bool syncedBefore : {true, false}) {
    SCOPED_TRACE(syncedBefore ? "the data folder synced for an account" : "no account synced yet");
    quorvane::testing::TempHome folders;
    const auto data = folders.path() / "data";
    const auto cloudFolder = folders.path() / "cloud";
    if (syncedBefore) {
      Machine application(cloudFolder, data);
      application.signIn("driver-A");
      application.settle();
    }
    const ToolRun imported = runTool(QStringLiteral("quorvane-import"), importing, data);
    ASSERT_EQ(imported.status, 0) << imported.err;
    ASSERT_NE(imported.out.find("imported: 1"), std::string::npos) << imported.out;

    Machine application(cloudFolder, data);
    const auto rows = quorvane::testing::await(application.stores.catalogue->loadSessions());
    ASSERT_EQ(rows.size(), 1u);
    const auto key = rows[0].storageKey();
    auto& state = *application.stores.syncState;
    EXPECT_TRUE(state.isAuthoredLocally(key));
    if (syncedBefore) {
      EXPECT_EQ(state.sessionOwnerUserId(key), "driver-A");
      EXPECT_EQ(state.pendingSessionIdsForUser("driver-A"), std::vector<std::string>{key});
      EXPECT_EQ(rows[0].firebaseSaveState, SessionFirebaseSaveState::pending);

      // The application's start as the member of the last launch: its pass pushes the session.
      application.signIn("driver-A");
      quorvane::testing::await(application.repo->refreshSessionsFromCloud());
      application.settle();
      EXPECT_TRUE(application.document("users/driver-A/sessions/" + rows[0].id).exists);
      EXPECT_EQ(application.row(key)->firebaseSaveState, SessionFirebaseSaveState::saved);
      EXPECT_TRUE(state.pendingSessionIds().empty());
    } else {
      // A session the window imports in the same state, for comparison.
      quorvane::testing::await(application.repo->saveImportedSession(quorvane::testing::importedSession("window-import")));
      const auto window = application.row("window-import");
      ASSERT_TRUE(window);
      EXPECT_EQ(state.isAuthoredLocally(key), state.isAuthoredLocally("window-import"));
      EXPECT_EQ(state.sessionOwnerUserId(key), state.sessionOwnerUserId("window-import"));
      EXPECT_TRUE(state.pendingSessionIds().empty());
      EXPECT_EQ(rows[0].firebaseSaveState, window->firebaseSaveState);
    }
  }
}

// 3,000 rows at 10 Hz whose clock jumps a year ahead, or falls back to 10 s, at row 1,500: the listing says so.
TEST_F(QuorvaneImportProcessTest, SaysWhenAFilesClockJumpsAheadOrGoesBack) {
  using session_import::testing::generatedRaceChronoCsvClocked;
  const auto yearAhead = [](int i) { return i * 0.1 + (i >= 1'500 ? 365.0 * 86'400 : 0.0); };
  const auto backTo10s = [](int i) { return i < 1'500 ? i * 0.1 : 10.0 + (i - 1'500) * 0.1; };
  struct Case {
    const char* name;
    std::string text;
    std::string warning;
  };
  const std::vector<Case> cases{
      {"a year ahead", generatedRaceChronoCsvClocked(3'000, yearAhead),
       "warning: The file's clock jumps ahead by 8760 hours during the recording: that gap counts in the session's "
       "length from start to stop, not in its time on track.\n"},
      {"back to 10 s", generatedRaceChronoCsvClocked(3'000, backTo10s),
       "warning: The file's clock went back during the recording: the samples after that point were timed on from "
       "the ones before it.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun listing = run({file("session.csv", c.text)});
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_NE(listing.out.find("source: RaceChrono"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find(c.warning), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("Overlapping samples"), std::string::npos) << listing.out;
  }
}

// The same year-ahead file imported here: the warning and the year's gap are stored with the session, read
// back by the application's next start and carried by its sync to the account's other machines.
TEST_F(QuorvaneImportProcessTest, AClockJumpImportedHereStaysWithTheSessionOnEveryMachine) {
  const TestTrackPtr chosen = firstTimedTrack();
  ASSERT_TRUE(chosen);
  const auto yearAhead = [](int i) { return i * 0.1 + (i >= 1'500 ? 365.0 * 86'400 : 0.0); };
  const QString csv = file("session.csv", session_import::testing::generatedRaceChronoCsvClocked(3'000, yearAhead));
  using Machine = quorvane::testing::SessionCloudMachine;
  quorvane::testing::TempHome folders;
  const auto data = folders.path() / "data";
  const auto cloudFolder = folders.path() / "cloud";
  {
    Machine application(cloudFolder, data);
    application.signIn("driver-A");
    application.settle();
  }
  const ToolRun imported = runTool(QStringLiteral("quorvane-import"),
                                   {QStringLiteral("--track"), QString::fromStdString(chosen->selectionId()),
                                    QStringLiteral("--import"), csv},
                                   data);
  ASSERT_EQ(imported.status, 0) << imported.err;
  ASSERT_NE(imported.out.find("imported: 1"), std::string::npos) << imported.out;

  const std::int64_t gapMs = 365LL * 86'400'000 + 100;
  const std::vector<session_import::ImportWarning> warnings{
      {session_import::ImportWarningKind::clockJumpedAhead, 8760, std::nullopt}};
  const auto expectKept = [&](const SessionRecordingSummary& session) {
    EXPECT_EQ(session_import::clockWarningsOfIssues(session.dataQualityIssues), warnings);
    EXPECT_EQ(session::recordingGapMsOf(session), gapMs);
    EXPECT_EQ(session::sessionTimeOnTrack(session).count(), 299'900 - 100);
  };
  std::string id;
  {
    Machine application(cloudFolder, data);
    const auto rows = quorvane::testing::await(application.stores.catalogue->loadSessions());
    ASSERT_EQ(rows.size(), 1u);
    id = rows[0].id;
    expectKept(rows[0]);
    application.signIn("driver-A");
    quorvane::testing::await(application.repo->refreshSessionsFromCloud());
    application.settle();
    ASSERT_TRUE(application.document("users/driver-A/sessions/" + id).exists);
  }
  Machine other(cloudFolder);
  other.signIn("driver-A");
  quorvane::testing::await(other.repo->refreshSessionsFromCloud());
  other.settle();
  const auto copy = other.row(id);
  ASSERT_TRUE(copy) << "the other machine has no copy of the session";
  expectKept(*copy);
}

// A run of several files says which file each warning is about: a recording's warnings follow its own lines,
// before the next file's, and a file that gave no recording is named in its warning.
TEST_F(QuorvaneImportProcessTest, EachFilesWarningsFollowItsOwnRecording) {
  using session_import::testing::generatedRaceChronoCsvClocked;
  const auto backTo10s = [](int i) { return i < 1'500 ? i * 0.1 : 10.0 + (i - 1'500) * 0.1; };
  const auto steady = [](int i) { return i * 0.1; };
  const ToolRun listing = run({file("first.csv", generatedRaceChronoCsvClocked(3'000, backTo10s)),
                               file("second.csv", generatedRaceChronoCsvClocked(3'000, steady)),
                               file("notes.txt", "not a logger file\n")});
  EXPECT_EQ(listing.status, 0) << listing.err;
  const auto first = listing.out.find("] first.csv\n");
  const auto wentBack = listing.out.find("  warning: The file's clock went back during the recording");
  const auto second = listing.out.find("] second.csv\n");
  const auto unread = listing.out.find("\nwarning: ");
  ASSERT_NE(first, std::string::npos) << listing.out;
  ASSERT_NE(wentBack, std::string::npos) << listing.out;
  ASSERT_NE(second, std::string::npos) << listing.out;
  EXPECT_LT(first, wentBack) << listing.out;
  EXPECT_LT(wentBack, second) << listing.out;
  // Said once, under its own file.
  EXPECT_EQ(listing.out.find("clock went back", listing.out.find('\n', wentBack)), std::string::npos) << listing.out;
  ASSERT_NE(unread, std::string::npos) << listing.out;
  EXPECT_GT(unread, second) << listing.out;
  EXPECT_NE(listing.out.find("notes.txt", unread), std::string::npos) << listing.out;
}

TEST_F(QuorvaneImportProcessTest, RefusesWhileAnotherCopyHoldsTheDataFolder) {
  SingleInstanceLock::Holder holder;
  ASSERT_NE(holder.tryAcquire(dataFolder), nullptr);
  const ToolRun refused = run({file("junk.txt", "x")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Quorvane is already running"), std::string::npos) << refused.err;
}

// A data folder that cannot carry the lock (something else where its lock file goes, as a read-only drive or
// another user's folder would refuse it) is no other copy: the tool names the folder and why.
TEST_F(QuorvaneImportProcessTest, ADataFolderThatCannotBeWrittenIsNamedWithItsReason) {
  std::filesystem::create_directories(dataFolder / "single_instance.lock");
  const ToolRun refused = run({file("junk.txt", "x")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Quorvane cannot write to its data folder\nThe data folder " + dataFolder.string() +
                             " cannot be written: Is a directory. Quorvane keeps your sessions there, so make the "
                             "folder writable, then open Quorvane again.\n");
  EXPECT_FALSE(std::filesystem::exists(dataFolder / "sessions.db"));
}

}  // namespace
}  // namespace quorvane::desktop
