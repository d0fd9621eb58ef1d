#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/features/session_export/data/session_data_archive.h"
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/features/session_video/data/video_export_queue_store.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "core/features/video_export/presentation/video_export_request_builder.h"
#include "desktop/features/export/desktop_day_export_view_model.h"
#include "desktop/features/export/desktop_export_texts.h"
#include "desktop/features/export/desktop_session_data_export.h"
#include "desktop/features/export/desktop_session_export_view_model.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/export_wiring.h"
#include "tests/support/fake_video_export_service.h"
#include "tests/support/fixed_video_probe.h"
#include "tests/support/lap_analysis_sources.h"
#include "tests/support/long_file_names.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/refusing_file_modes.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using export_wiring::ExportWiringTest;
using export_wiring::lap;
using export_wiring::readText;
using export_wiring::sessionWith;
using session_video::SessionVideoSegment;
using testing::await;

TEST_F(ExportWiringTest, SuggestedNamesFollowTheChosenScope) {
  struct Case {
    const char* name;
    std::string track;
    std::function<void(DesktopSessionExportViewModel&)> choose;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"lap", "Track Day #3", [](auto& m) { m.selectLap(lap(2, 20'000, 35'000)); }, "Track Day #3 2026-08-01 lap 2.mp4"},
      {"timed laps", "Kessel Ring", [](auto&) {}, "Kessel Ring 2026-08-01 timed laps.mp4"},
      {"whole with in and out laps", "Kessel Ring", [](auto& m) { m.setIncludeInAndOutLaps(true); },
       "Kessel Ring 2026-08-01.mp4"},
      {"lap range", "Kessel Ring",
       [](auto& m) {
         m.setLapRangeFrom(lap(2, 20'000, 35'000));
       },
       "Kessel Ring 2026-08-01 laps 2-3.mp4"},
      {"a path in the track name", "../Loop/East", [](auto&) {}, "-Loop-East 2026-08-01 timed laps.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = sessionWith("1797606707036644", "k",
                               {lap(0, 0, 5'000, SessionLapType::out), lap(1, 5'000, 20'000), lap(2, 20'000, 35'000),
                                lap(3, 35'000, 50'000)});
    session.trackName = c.track;
    session.startedAt = DateTime::local(2026, 8, 1, 9, 0);
    DesktopSessionExportViewModel model(session, videoExport_, {});
    c.choose(model);
    EXPECT_EQ(model.suggestedFileName(), c.expected);
  }
}

TEST_F(ExportWiringTest, LapRangeNeedsTwoTimedLapsAndKeepsItsEndsInOrder) {
  DesktopSessionExportViewModel oneLap(sessionWith("s1", "k", {lap(0, 0, 5'000, SessionLapType::out), lap(1, 5'000, 9'000)}),
                                       videoExport_, {});
  EXPECT_FALSE(oneLap.offersLapRange());
  oneLap.selectLapRange();
  EXPECT_FALSE(oneLap.lapRangeChosen());

  auto session = sessionWith("s2", "k",
                             {lap(1, 0, 10'000), lap(2, 10'000, 20'000), lap(3, 20'000, 30'000), lap(4, 30'000, 40'000)});
  DesktopSessionExportViewModel model(session, videoExport_, {});
  ASSERT_TRUE(model.offersLapRange());
  EXPECT_EQ(model.lapRangeFrom()->number, 1);
  EXPECT_EQ(model.lapRangeTo()->number, 2);
  model.setLapRangeFrom(session.laps[2]);  // at the current last lap: the last moves on
  EXPECT_TRUE(model.lapRangeChosen()) << "choosing an end switches the scope to the range";
  EXPECT_EQ(model.lapRangeTo()->number, 4);
  model.setLapRangeFrom(session.laps[3]);  // the last candidate cannot start a range
  EXPECT_EQ(model.lapRangeFrom()->number, 3);
  model.setLapRangeTo(session.laps[1]);  // before the first: ignored
  EXPECT_EQ(model.lapRangeTo()->number, 4);
  EXPECT_EQ(model.target().lapRange->firstLapNumber, 3);
  EXPECT_EQ(model.target().lapRange->lastLapNumber, 4);
}

TEST_F(ExportWiringTest, PreflightNamesWhatStopsTheExport) {
  auto filmed = filmedSession("filmed", "kf");
  auto unlinked = sessionWith("unlinked", "ku", {lap(1, 5'000, 20'000)});
  // The Background's clip is gone; another camera's is here.
  auto missing = sessionWith("missing", "km", {lap(1, 5'000, 20'000)});
  link(missing, {segment(place("gone.mp4").string(), "a"), segment(clip("km-b.mp4"), "b")});
  auto late = sessionWith("late", "kl", {lap(1, 70'000, 90'000)});
  link(late, {segment(clip("kl.mp4"))});

  auto check = [&](const SessionRecordingSummary& s) { return modelFor(s); };
  EXPECT_EQ(check(filmed)->blocker(), std::nullopt);
  EXPECT_EQ(check(unlinked)->blocker(), DesktopVideoExportBlocker::noLinkedFootage);
  auto missingModel = check(missing);
  EXPECT_EQ(missingModel->blocker(), DesktopVideoExportBlocker::sourceFileMissing);
  auto result = await(videoExport_->preflight().check(
      missing, session_video::SessionVideoExportTarget::wholeSession(true, missing.laps), std::string("a")));
  ASSERT_EQ(result.missingSegments.size(), 1u);
  EXPECT_EQ(result.missingSegments[0].localPath, place("gone.mp4").string());
  auto lateModel = check(late);
  EXPECT_EQ(lateModel->blocker(), DesktopVideoExportBlocker::targetNotCovered);
  EXPECT_TRUE(lateModel->timedLapsUnfilmed());
  EXPECT_FALSE(lateModel->canExport());
}

// The Background "a" and another camera "b", one of their clips not on this computer: a missing other camera is
// left out of what the Background films, so the session's export and the day's count go on, the export's footage
// without it; a missing Background, or a lap only the missing clip films, still says which file is missing. The
// timed laps' whole video takes the Background wherever it overlaps them, with the other camera here or not.
TEST_F(ExportWiringTest, AMissingOtherCameraIsLeftOutOfWhatTheBackgroundFilms) {
  using B = DesktopVideoExportBlocker;
  struct Case {
    const char* name;
    bool backgroundHere;
    bool otherHere;
    std::int64_t backgroundEndMs;
    std::optional<B> lapBlocker;
    std::optional<B> wholeBlocker;
  };
  const std::vector<Case> cases{
      {"other camera missing", true, false, 60'000, std::nullopt, std::nullopt},
      {"background missing", false, true, 60'000, B::sourceFileMissing, B::sourceFileMissing},
      {"other camera missing where only it films the lap", true, false, 10'000, B::sourceFileMissing, std::nullopt},
      {"both here", true, true, 60'000, std::nullopt, std::nullopt},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "kc" + std::to_string(index++);
    auto session = sessionWith("s-" + key, key, {lap(1, 5'000, 20'000)});
    auto background = segment(c.backgroundHere ? clip(key + "-a.mp4") : place(key + "-a-gone.mp4").string(), "a");
    background.sessionEndMs = c.backgroundEndMs;
    const auto other = segment(c.otherHere ? clip(key + "-b.mp4") : place(key + "-b-gone.mp4").string(), "b");
    link(session, {background, other});

    // The session's own dialog, lap 1 chosen.
    auto model = modelFor(session);
    model->selectLap(session.laps[0]);
    await(model->refreshPreflight());
    EXPECT_EQ(model->blocker(), c.lapBlocker) << "lap 1";

    // The timed laps' whole video, as the day checks each session.
    const auto result = await(videoExport_->preflight().check(
        session, session_video::SessionVideoExportTarget::wholeSession(false, session.laps), std::string("a")));
    EXPECT_EQ(result.blocker, c.wholeBlocker) << "the whole video";
    if (result.blocker) {
      ASSERT_EQ(result.missingSegments.size(), 1u);
      EXPECT_EQ(result.missingSegments[0].groupId, c.backgroundHere ? "b" : "a");
    } else {
      ASSERT_TRUE(result.footage);
      std::vector<std::string> drawn;
      for (const auto& each : result.footage->videoSegments()) drawn.push_back(each.groupId);
      const std::vector<std::string> here = c.otherHere ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a"};
      EXPECT_EQ(drawn, here) << "the export draws from the clips on this computer";
      EXPECT_EQ(result.segments.size(), 2u) << "the clips are named as Manage names them, missing or not";
    }
    DesktopDayExportViewModel day({session}, videoExport_);
    day.selectScope(DesktopDayExportScope::allSessions);
    await(day.load());
    EXPECT_EQ(day.exportableSessionCount(), c.wholeBlocker ? 0 : 1);
  }
}

// Two cameras: "a" (the Background, the first clip) films 0–15 s and "b" 12–40 s. Lap 1 is the Background's,
// lap 2 is shown by "b" (the dialog names it), lap 3 runs 5 s past every camera (the dialog says which 5 s), and
// a lap range over laps 2 and 3 is refused with the same 5 s counted from lap 2's start.
TEST_F(ExportWiringTest, TheDialogSaysWhichCameraStandsInAndWhatNoCameraFilms) {
  const auto lap1 = lap(1, 2'000, 10'000);
  const auto lap2 = lap(2, 20'000, 30'000);
  const auto lap3 = lap(3, 30'000, 45'000);
  const auto session = sessionWith("two", "k2", {lap1, lap2, lap3});
  auto a = segment(clip("k2-a.mp4"), "a");
  a.sessionEndMs = 15'000;
  auto b = segment(clip("k2-b.mp4"), "b");
  b.sessionStartMs = 12'000;
  b.sessionEndMs = 40'000;
  link(session, {a, b});
  auto model = modelFor(session);
  const auto choose = [&](const std::function<void()>& choice) {
    choice();
    EXPECT_TRUE(testing::runLoopUntil([&] { return !model->isChecking(); }));
  };
  choose([&] { model->selectLap(lap1); });
  EXPECT_EQ(model->blocker(), std::nullopt);
  EXPECT_EQ(model->standInClipGroupId(), std::nullopt);
  choose([&] { model->selectLap(lap2); });
  EXPECT_EQ(model->blocker(), std::nullopt);
  EXPECT_EQ(model->standInClipGroupId(), std::optional<std::string>("b"));
  EXPECT_EQ(model->checkedSegments().size(), 2u);
  EXPECT_TRUE(model->unfilmedSpans().empty());
  choose([&] { model->selectLap(lap3); });
  EXPECT_EQ(model->blocker(), DesktopVideoExportBlocker::targetNotCovered);
  EXPECT_EQ(model->standInClipGroupId(), std::nullopt);
  EXPECT_EQ(model->unfilmedSpans(), (std::vector<video_export::TelemetrySpan>{{10'000, 15'000}}));
  choose([&] { model->setLapRangeFrom(lap2); });
  ASSERT_TRUE(model->lapRangeChosen());
  EXPECT_EQ(model->blocker(), DesktopVideoExportBlocker::targetNotCovered);
  EXPECT_EQ(model->unfilmedSpans(), (std::vector<video_export::TelemetrySpan>{{20'000, 25'000}}));
}

// A sync saves the library's alignment and then the clip's offset with that alignment's id; the page's summary
// may still hold the alignment from before. The laps are judged by the clip as stored: it started 30 s before
// the session, so it ends 30 s in, inside lap 2.
TEST_F(ExportWiringTest, LapsAreJudgedByTheStoredSyncWhileThePagesSummaryLags) {
  const auto lap1 = lap(1, 5'000, 20'000);
  const auto lap2 = lap(2, 20'000, 35'000);
  const auto page = sessionWith("synced", "ks", {lap1, lap2});
  auto stored = page;
  stored.videoTelemetryOffsetMs = 30'000;
  stored.videoAlignmentId = "alignment-2";
  library_ = {stored};
  auto synced = segment(clip("ks.mp4"));
  synced.syncOffsetMs = 30'000;
  synced.syncSource = "captureWindow";
  synced.summaryAlignmentId = "alignment-2";
  link(page, {synced});

  const struct {
    SessionLapSummary lap;
    std::optional<DesktopVideoExportBlocker> blocker;
  } cases[] = {{lap1, std::nullopt}, {lap2, DesktopVideoExportBlocker::targetNotCovered}};
  auto model = modelFor(page);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lap.number);
    model->selectLap(c.lap);
    await(model->refreshPreflight());
    EXPECT_EQ(model->blocker(), c.blocker);
  }
}

TEST_F(ExportWiringTest, PressingExportTwiceQueuesOneExportWithOneDestination) {
  auto session = filmedSession("s1", "k1");
  auto model = modelFor(session);
  ASSERT_TRUE(model->canExport());
  const fs::path chosen = place("chosen.mp4");
  auto first = model->enqueue(chooserAt(chosen), {}, {});
  auto second = model->enqueue(chooserAt(chosen), {}, {});
  const auto secondId = await(std::move(second));
  const auto firstId = await(std::move(first));
  EXPECT_FALSE(secondId);
  ASSERT_TRUE(firstId);
  EXPECT_EQ(queue_->entries().size(), 1u);
  EXPECT_EQ(suggested_, std::vector<std::string>{"Kessel Ring 1970-01-01 timed laps.mp4"});
  EXPECT_EQ(readText(root_ / "export_destinations.json"),
            "{\"" + *firstId + R"(":{"path":")" + chosen.string() + R"(","delivered":false}})");
  EXPECT_EQ(observed_.recordsOf("desktop.video_export", "Export handed to the queue.").size(), 1u);
  EXPECT_FALSE(model->isEnqueuing());
}

TEST_F(ExportWiringTest, ACancelledSavePanelQueuesNothing) {
  auto session = filmedSession("s1", "k1");
  auto model = modelFor(session);
  EXPECT_FALSE(await(model->enqueue(chooserAt(std::nullopt), {}, {})));
  EXPECT_TRUE(queue_->entries().empty());
  EXPECT_FALSE(fs::exists(root_ / "export_destinations.json"));
  EXPECT_EQ(observed_.recordsOf("desktop.video_export", "Export abandoned at the save panel.").size(), 1u);
  EXPECT_TRUE(model->canExport()) << "the button is enabled again";
}

// The save panel's refusal of a name the file system cannot hold with its claim beside it (FileNameTooLong) queues
// nothing and says why under Export, not "Export action failed."; the next Export starts afresh.
TEST_F(ExportWiringTest, ANameTheFileSystemCannotHoldQueuesNothingAndSaysWhy) {
  auto session = filmedSession("s1", "k1");
  auto model = modelFor(session);
  const fs::path chosen = place(std::string(251, 'n') + ".mp4");
  const DesktopSaveChooser refusing = [chosen](std::string) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
    throw FileNameTooLong(chosen, FileNamePart::name, 255, 250);
    co_return std::nullopt;
  };
  EXPECT_FALSE(await(model->enqueue(refusing, {}, {})));
  EXPECT_TRUE(queue_->entries().empty());
  ASSERT_TRUE(model->nameTooLong().has_value());
  EXPECT_EQ(model->nameTooLong()->limit, 250u);
  EXPECT_FALSE(model->enqueueFailed());
  EXPECT_FALSE(observed_.reported("export_enqueue_failed"));
  EXPECT_TRUE(model->canExport()) << "the button is enabled again";
  const auto t = l10n::lookupAppLocalizations(l10n::LocaleTag("en"));
  EXPECT_EQ(desktopExportNameTooLongText(*t, *model->nameTooLong()), t->desktopExportNameTooLong(255, 250));
  EXPECT_TRUE(await(model->enqueue(chooserAt(place("chosen.mp4")), {}, {})));
  EXPECT_FALSE(model->nameTooLong().has_value());
}

TEST_F(ExportWiringTest, FootageUnlinkedAfterOpeningBlocksAtQueueTimeWithoutAskingForAFile) {
  auto session = filmedSession("s1", "k1");
  auto model = modelFor(session);
  link(session, {});
  EXPECT_FALSE(await(model->enqueue(chooserAt(place("chosen.mp4")), {}, {})));
  EXPECT_TRUE(suggested_.empty());
  EXPECT_EQ(model->blocker(), DesktopVideoExportBlocker::noLinkedFootage);
  EXPECT_FALSE(model->canExport());
  EXPECT_TRUE(queue_->entries().empty());
}

TEST_F(ExportWiringTest, AQueueThatAcceptsNoMoreWorkLeavesNoClaimAndNoDestination) {
  auto session = filmedSession("s1", "k1");
  auto model = modelFor(session);
  queue_->dispose();
  const fs::path chosen = place("chosen.mp4");
  EXPECT_FALSE(await(model->enqueue(chooserAt(chosen), {}, {})));
  EXPECT_TRUE(model->enqueueFailed());
  EXPECT_FALSE(fs::exists(chosen));
  EXPECT_FALSE(fs::exists(exportPartialOf(chosen))) << "the save panel's claim on the name goes again";
  EXPECT_EQ(readText(root_ / "export_destinations.json"), "{}") << "a destination or the claim's note stays";
  EXPECT_TRUE(observed_.reported("export_enqueue_failed"));
  const auto failed = observed_.recordsOf("desktop.video_export", "export_enqueue_failed");
  ASSERT_EQ(failed.size(), 1u);
  ASSERT_TRUE(failed[0].payload && failed[0].payload->fields);
  EXPECT_TRUE(failed[0].payload->fields->contains("error")) << "the line does not say why";
}

TEST_F(ExportWiringTest, DayExportQueuesEveryFilmedSessionIntoNumberedFilesOfOneFolder) {
  const auto a = filmedSession("a", "ka");
  const auto b = filmedSession("b", "kb");
  const auto unlinked = sessionWith("bare", "kc", {lap(1, 5'000, 20'000)});
  DesktopDayExportViewModel day({a, b, unlinked}, videoExport_);
  day.selectScope(DesktopDayExportScope::allSessions);  // the three sessions also make one optimal-lap group
  EXPECT_TRUE(day.isChecking());
  EXPECT_FALSE(day.canExport());
  await(day.load());
  EXPECT_EQ(day.exportableSessionCount(), 2);
  ASSERT_TRUE(day.canExport());

  const fs::path folder = place("day");
  fs::create_directory(folder);
  // Both drives are at one track on one day: a name already taken gets the next number.
  std::ofstream(folder / "Kessel Ring 1970-01-01 timed laps.mp4") << "older";
  await(day.enqueue({}, [folder]() -> QCoro::Task<std::optional<fs::path>> { co_return folder; }, {}, {}));
  ASSERT_TRUE(day.outcome());
  EXPECT_EQ(day.outcome()->queued, 2);
  EXPECT_EQ(day.outcome()->skipped, 0);
  EXPECT_TRUE(day.outcome()->failures.empty());
  EXPECT_EQ(readText(folder / "Kessel Ring 1970-01-01 timed laps.mp4"), "older");
  // Each name is held by its claim beside it until its video arrives.
  EXPECT_TRUE(fs::exists(folder / "Kessel Ring 1970-01-01 timed laps (2).mp4.part"));
  EXPECT_TRUE(fs::exists(folder / "Kessel Ring 1970-01-01 timed laps (3).mp4.part"));
  EXPECT_FALSE(fs::exists(folder / "Kessel Ring 1970-01-01 timed laps (2).mp4"));
  EXPECT_EQ(queue_->entries().size(), 2u);
  EXPECT_FALSE(day.isEnqueuing());
  EXPECT_FALSE(day.progress());
}

TEST_F(ExportWiringTest, DayExportAbandonedAtTheFolderPanelQueuesNothing) {
  DesktopDayExportViewModel day({filmedSession("s1", "k1")}, videoExport_);
  await(day.load());
  await(day.enqueue({}, []() -> QCoro::Task<std::optional<fs::path>> { co_return std::nullopt; }, {}, {}));
  EXPECT_FALSE(day.outcome());
  EXPECT_FALSE(day.isEnqueuing());
  EXPECT_TRUE(queue_->entries().empty());
  EXPECT_EQ(observed_.recordsOf("desktop.video_export", "Day export abandoned at the folder panel.").size(), 1u);
}

TEST(ExportBlockerTextTest, PicksTheTextOfEachCase) {
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag("en"));
  const LinkedFootageUnavailability fileMissing{LinkedFootageUnavailableReason::fileMissing, std::nullopt};
  const LinkedFootageUnavailability denied{LinkedFootageUnavailableReason::permissionDenied, std::nullopt};
  const LinkedFootageUnavailability drive{LinkedFootageUnavailableReason::volumeMissing, "TRACKCAM"};
  const LinkedFootageUnavailability anyDrive{LinkedFootageUnavailableReason::volumeMissing, std::nullopt};
  using B = DesktopVideoExportBlocker;
  struct Case {
    B blocker;
    std::optional<LinkedFootageUnavailability> missing;
    DesktopBlockerContext context;
    std::string expected;
  };
  const auto& t = *texts;
  const std::vector<Case> cases{
      {B::noLinkedFootage, std::nullopt, {}, std::string(t.desktopSessionVideoNotImported())},
      {B::sourceFileMissing, fileMissing, {}, std::string(t.desktopVideoFootageNotFound())},
      {B::sourceFileMissing, denied, {}, std::string(t.desktopVideoFootageAccessNeeded())},
      {B::sourceFileMissing, drive, {}, t.desktopVideoNamedDriveDisconnected("TRACKCAM")},
      {B::sourceFileMissing, anyDrive, {}, std::string(t.desktopVideoDriveDisconnected())},
      {B::sourceFileMissing, std::nullopt, {}, std::string(t.desktopVideoDriveDisconnected())},
      {B::targetNotCovered, std::nullopt, {DesktopOptimalExportScope::sessionOptimal, true, false, false},
       std::string(t.videoOptimalLapVideoUnavailable())},
      {B::targetNotCovered, std::nullopt, {DesktopOptimalExportScope::dayOptimal}, std::string(t.dayVideoExportDayOptimalNoFootage())},
      {B::targetNotCovered, std::nullopt, {std::nullopt, true, true, true}, std::string(t.videoExportLapUnavailable())},
      {B::targetNotCovered, std::nullopt, {std::nullopt, false, true, true}, std::string(t.videoExportLapRangeUnavailable())},
      {B::targetNotCovered, std::nullopt, {std::nullopt, false, false, true}, std::string(t.videoExportTimedLapsUnavailable())},
      {B::targetNotCovered, std::nullopt, {}, std::string(t.videoExportSourceMissing())},
      {B::optimalLapUnavailable, std::nullopt, {}, std::string(t.dayVideoExportDayOptimalUnavailable())},
      // What no camera films of a lap or a lap range: from the lap's start, down and up to a tenth of a second.
      {B::targetNotCovered, std::nullopt, {std::nullopt, true, false, false, {{31'260, 41'201}}},
       "This lap is not exportable because the footage does not cover it. No camera films 0:31.2–0:41.3 of this lap."},
      {B::targetNotCovered, std::nullopt, {std::nullopt, false, true, false, {{0, 1}, {125'000, 135'000}}},
       "These laps are not exportable because the footage does not cover all of them. No camera films "
       "0:00.0–0:00.1, 2:05.0–2:15.0 of these laps, counted from the start of the first."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(desktopVideoExportBlockerText(t, cases[i].blocker, cases[i].missing, cases[i].context), cases[i].expected);
  }
  EXPECT_EQ(t.desktopVideoNamedDriveDisconnected("TRACKCAM").find("TRACKCAM") != std::string::npos, true);
  EXPECT_EQ(desktopUnfilmedStretchesText({{0, 1'000}, {2'000, 3'000}, {4'000, 5'000}, {6'000, 7'000}, {8'000, 9'000}}),
            "0:00.0–0:01.0, 0:02.0–0:03.0, 0:04.0–0:05.0, 0:06.0–0:07.0, …");
  // Right to left, each stretch keeps its start before its end.
  EXPECT_EQ(desktopUnfilmedStretchesText({{30'900, 41'000}, {50'000, 52'000}}, true),
            "\u20660:30.9–0:41.0\u2069, \u20660:50.0–0:52.0\u2069");
}

// ---- Data export.

class DataExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopSessionDataExport::Inputs inputs;
    inputs.streams = streams_;
    inputs.storageRoot = place("support");
    inputs.exportDirectory = place("staging");
    inputs.manifest = [](std::string) -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
    wiring_ = DesktopSessionDataExport::resolve(std::move(inputs));
  }
  fs::path place(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }
  static SessionRecordingSummary completeWithGps(std::string id) {
    auto session = sessionWith(id, id, {});
    session.phase = SessionRecordingPhase::complete;
    session.gpsDataPath = "gps.bin";
    return session;
  }

  struct ExportKind {
    const char* label;
    DesktopSessionDataExportScopeKind scope;
    std::function<QCoro::Task<void>(DesktopSessionDataExportViewModel&)> start;
  };
  // Every kind of data export, each started through `chooser`: a session's GPX and its archive, a day's zip of VBO
  // files and the library's archives.
  static std::vector<ExportKind> everyKindThrough(DesktopSaveChooser chooser) {
    using Model = DesktopSessionDataExportViewModel;
    using Format = session_export::InteropExportFormat;
    return {
        {"a session's GPX", DesktopSessionDataExportScopeKind::session,
         [chooser](Model& model) { return model.exportInterop(Format::gpx, chooser); }},
        {"a session's archive", DesktopSessionDataExportScopeKind::session,
         [chooser](Model& model) { return model.exportArchive(chooser); }},
        {"a day's zip of VBO files", DesktopSessionDataExportScopeKind::day,
         [chooser](Model& model) { return model.exportInterop(Format::vbo, chooser); }},
        {"the library's archives", DesktopSessionDataExportScopeKind::library,
         [chooser](Model& model) { return model.exportArchive(chooser); }},
    };
  }

  QTemporaryDir dir_;
  testing::RecordingObservability observed_;
  std::shared_ptr<testing::GatedStreamSource> streams_ = std::make_shared<testing::GatedStreamSource>();
  std::shared_ptr<DesktopSessionDataExport> wiring_;
};

TEST_F(DataExportTest, ASessionWithoutGpsSamplesFailsAndRemovesTheFileItCreated) {
  DesktopSessionDataExportViewModel model(wiring_, {DesktopSessionDataExportScopeKind::session, {completeWithGps("s1")}});
  ASSERT_TRUE(model.canExportInterop());
  const fs::path chosen = place("out.gpx");
  std::vector<std::string> names;
  await(model.exportInterop(session_export::InteropExportFormat::gpx,
                            [&](std::string name) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
                              names.push_back(name);
                              std::ofstream(chosen) << "";
                              co_return DesktopSaveChoice{chosen, true};
                            }));
  EXPECT_EQ(names, std::vector<std::string>{"quorvane-s1.gpx"});
  EXPECT_EQ(model.phase(), DesktopSessionDataExportPhase::failed);
  EXPECT_EQ(model.failure(), DesktopSessionDataExportFailure::noGps);
  EXPECT_FALSE(fs::exists(chosen));
}

TEST_F(DataExportTest, AFailureNeverRemovesAFileTheUserChoseToReplace) {
  DesktopSessionDataExportViewModel model(wiring_, {DesktopSessionDataExportScopeKind::session, {completeWithGps("s1")}});
  const fs::path chosen = place("kept.gpx");
  std::ofstream(chosen) << "older work";
  await(model.exportInterop(session_export::InteropExportFormat::gpx,
                            [&](std::string) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
                              co_return DesktopSaveChoice{chosen, false};
                            }));
  EXPECT_EQ(model.phase(), DesktopSessionDataExportPhase::failed);
  EXPECT_EQ(readText(chosen), "older work");
}

TEST_F(DataExportTest, AClosedSavePanelLeavesThePhaseAndLogsIt) {
  DesktopSessionDataExportViewModel model(wiring_, {DesktopSessionDataExportScopeKind::session, {completeWithGps("s1")}});
  await(model.exportArchive([](std::string) -> QCoro::Task<std::optional<DesktopSaveChoice>> { co_return std::nullopt; }));
  EXPECT_EQ(model.phase(), DesktopSessionDataExportPhase::idle);
  EXPECT_FALSE(model.isBusy());
  EXPECT_EQ(observed_.recordsOf("desktop.session_data_export", "Session data export abandoned at the save panel.").size(),
            1u);
}

// A chosen file in a folder that cannot be looked into (here a loop of links; also one gone bad, or not to be
// searched): naming the export's own folder beside it looped for ever on the window's thread right after the save
// panel. Every kind of data export now fails, told as its other failures are, and leaves no marker behind.
TEST_F(DataExportTest, AnExportIntoAFolderThatCannotBeLookedIntoFails) {
  const fs::path loop = place("loop");
  fs::create_symlink(loop, loop);
  wiring_->markers = std::make_shared<DesktopDataExportMarkers>(place("markers"));
  fs::create_directories(place("markers"));
  const auto chooser = [loop](std::string name) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
    co_return DesktopSaveChoice{loop / name, false};
  };
  for (const auto& c : everyKindThrough(chooser)) {
    SCOPED_TRACE(c.label);
    DesktopSessionDataExportViewModel model(wiring_, {c.scope, {completeWithGps("s1")}});
    await(c.start(model));
    EXPECT_EQ(model.phase(), DesktopSessionDataExportPhase::failed);
    EXPECT_EQ(model.failure(), DesktopSessionDataExportFailure::failed);
    EXPECT_FALSE(model.isBusy());
    EXPECT_FALSE(fs::exists(place("markers") / DesktopDataExportMarkers::kFileName));
  }
}

// A day's zip under a chosen name of 264 bytes (130 Arabic letters and ".zip"; a name holds 255) that reached the
// export: every session was exported and the zip written, then its move onto the name failed, and the log said
// only "session_data_export_failed". Every failure's line now says why: here the file system's "File name too
// long"; for a session's GPX in a folder that cannot be looked into, "Too many levels of symbolic links".
TEST_F(DataExportTest, AFailedExportLogsWhyItFailed) {
  streams_->gps = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), {.rateHz = 10}).rows();
  const fs::path loop = place("loop");
  fs::create_symlink(loop, loop);
  using Model = DesktopSessionDataExportViewModel;
  const auto choosing = [](fs::path chosen) {
    return [chosen](std::string) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
      co_return DesktopSaveChoice{chosen, false};
    };
  };
  const struct {
    const char* label;
    DesktopSessionDataExportScopeKind scope;
    fs::path chosen;
    std::string reason;
  } cases[] = {
      {"a day's zip under a name past the limit", DesktopSessionDataExportScopeKind::day,
       place(testing::arabicLetters(130) + ".zip"), "File name too long"},
      {"a session's GPX in a loop of links", DesktopSessionDataExportScopeKind::session, loop / "s1.gpx",
       "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = observed_.recordsOf("desktop.session_data_export", "session_data_export_failed").size();
    Model model(wiring_, {c.scope, {completeWithGps("s1"), completeWithGps("s2")}});
    await(model.exportInterop(session_export::InteropExportFormat::gpx, choosing(c.chosen)));
    EXPECT_EQ(model.phase(), DesktopSessionDataExportPhase::failed);
    EXPECT_EQ(model.failure(), DesktopSessionDataExportFailure::failed);
    const auto failed = observed_.recordsOf("desktop.session_data_export", "session_data_export_failed");
    ASSERT_EQ(failed.size(), before + 1);
    ASSERT_TRUE(failed.back().payload && failed.back().payload->fields);
    const LogFields& fields = *failed.back().payload->fields;
    ASSERT_TRUE(fields.contains("error")) << "the line does not say why";
    const std::string* error = fields.find("error")->asString();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
    EXPECT_TRUE(fields.contains("errorType"));
  }
}

// The save panel's refusal of a name the file system cannot hold (FileNameTooLong) ends every kind of data export
// before its work: nothing is read or noted, and the dialog is told why.
TEST_F(DataExportTest, ANameTheFileSystemCannotHoldEndsTheExportBeforeItsWork) {
  wiring_->markers = std::make_shared<DesktopDataExportMarkers>(place("markers"));
  fs::create_directories(place("markers"));
  const fs::path chosen = place(testing::arabicLetters(130) + ".zip");
  const auto refusing = [chosen](std::string) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
    throw FileNameTooLong(chosen, FileNamePart::name, 264, 255);
    co_return std::nullopt;
  };
  for (const auto& c : everyKindThrough(refusing)) {
    SCOPED_TRACE(c.label);
    DesktopSessionDataExportViewModel model(wiring_, {c.scope, {completeWithGps("s1")}});
    await(c.start(model));
    EXPECT_EQ(model.phase(), DesktopSessionDataExportPhase::failed);
    EXPECT_EQ(model.failure(), DesktopSessionDataExportFailure::nameTooLong);
    ASSERT_TRUE(model.nameTooLong().has_value());
    EXPECT_EQ(model.nameTooLong()->bytes, 264u);
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(model.totalCount(), 0);
  }
  EXPECT_TRUE(observed_.recordsOf("desktop.session_data_export", "Session data export started.").empty());
  EXPECT_TRUE(testing::namesInFolder(place("markers")).empty());
}

TEST_F(DataExportTest, ALibraryWithoutGpsOffersTheArchiveOnly) {
  auto noGps = completeWithGps("s1");
  noGps.gpsDataPath.reset();
  DesktopSessionDataExportViewModel model(wiring_, {DesktopSessionDataExportScopeKind::library, {noGps}});
  EXPECT_FALSE(model.canExportInterop());
  EXPECT_TRUE(model.canExportArchive());
}

TEST_F(DataExportTest, ADayWhoseSessionsAreAllSkippedFailsAsUnavailable) {
  streams_->failGps = true;  // telemetry not on this device
  DesktopSessionDataExportViewModel model(
      wiring_, {DesktopSessionDataExportScopeKind::day, {completeWithGps("s1"), completeWithGps("s2")}});
  const fs::path chosen = place("day.zip");
  await(model.exportInterop(session_export::InteropExportFormat::vbo,
                            [&](std::string name) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
                              EXPECT_EQ(name, "quorvane-sessions-vbo.zip");
                              std::ofstream(chosen) << "";
                              co_return DesktopSaveChoice{chosen, true};
                            }));
  EXPECT_EQ(model.phase(), DesktopSessionDataExportPhase::failed);
  EXPECT_EQ(model.failure(), DesktopSessionDataExportFailure::unavailable);
  EXPECT_EQ(model.skippedCount(), 2);
  EXPECT_FALSE(fs::exists(chosen));
}

// A data export saved through the save panel, one session's file or a day's zip, takes the mode of a file the
// user saves there (the umask's), whatever the save panel's placeholder or a replaced file had.
TEST_F(DataExportTest, ASavedDataExportTakesTheModeOfAFileSavedThere) {
  streams_->gps = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), {.rateHz = 10}).rows();
  struct Case {
    DesktopSessionDataExportScopeKind scope;
    session_export::InteropExportFormat format;
    mode_t umask;
    mode_t mode;
    mode_t replacedMode;  // a file the user chose to replace, with its own mode; 0: the panel's new placeholder
  };
  using Format = session_export::InteropExportFormat;
  const std::vector<Case> cases = {
      {DesktopSessionDataExportScopeKind::session, Format::gpx, 002, 0664, 0},
      {DesktopSessionDataExportScopeKind::session, Format::vbo, 022, 0644, 0600},
      {DesktopSessionDataExportScopeKind::session, Format::raceRenderCsv, 077, 0600, 0644},
      {DesktopSessionDataExportScopeKind::day, Format::gpx, 002, 0664, 0},
      {DesktopSessionDataExportScopeKind::day, Format::vbo, 022, 0644, 0600},
  };
  int number = 0;
  for (const auto& c : cases) {
    const fs::path chosen = place("export-" + std::to_string(++number));
    SCOPED_TRACE(chosen.string());
    const testing::ScopedUmask umask(c.umask);
    if (c.replacedMode != 0) {
      std::ofstream(chosen) << "older work";
      fs::permissions(chosen, fs::perms(c.replacedMode));
    }
    DesktopSessionDataExportViewModel model(wiring_, {c.scope, {completeWithGps("s1"), completeWithGps("s2")}});
    await(model.exportInterop(c.format, [&](std::string) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
      // As the save panel leaves it: a new empty file with the umask's mode.
      const bool created = !fs::exists(chosen);
      if (created) std::ofstream(chosen) << "";
      co_return DesktopSaveChoice{chosen, created};
    }));
    ASSERT_EQ(model.phase(), DesktopSessionDataExportPhase::complete);
    EXPECT_GT(fs::file_size(chosen), 100u);
    struct stat info {};
    ASSERT_EQ(::stat(chosen.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode) << std::oct << (info.st_mode & 0777);
  }
}

// A data export saved onto a file system that takes files but refuses their modes (some network and FUSE
// mounts) is delivered whole, with the mode the save panel's file was made with; inside the data folder the
// refusal fails it.
TEST_F(DataExportTest, ADataExportOntoAFolderThatRefusesModesIsDeliveredOutsideTheDataFolder) {
  streams_->gps = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), {.rateHz = 10}).rows();
  const testing::TempHome data;
  const testing::ScopedUmask umask(022);
  using Format = session_export::InteropExportFormat;
  struct Case {
    DesktopSessionDataExportScopeKind scope;
    Format format;
    bool inDataFolder;
    DesktopSessionDataExportPhase phase;
  };
  const Case cases[] = {
      {DesktopSessionDataExportScopeKind::session, Format::gpx, false, DesktopSessionDataExportPhase::complete},
      {DesktopSessionDataExportScopeKind::day, Format::vbo, false, DesktopSessionDataExportPhase::complete},
      {DesktopSessionDataExportScopeKind::session, Format::raceRenderCsv, true, DesktopSessionDataExportPhase::failed},
      {DesktopSessionDataExportScopeKind::day, Format::gpx, true, DesktopSessionDataExportPhase::failed},
  };
  int number = 0;
  for (const Case& c : cases) {
    const fs::path chosen = (c.inDataFolder ? data.path() : place("")) / ("refused-modes-" + std::to_string(++number));
    SCOPED_TRACE(chosen.filename().string());
    const testing::RefusingFileModes refusing(ENOTSUP);
    DesktopSessionDataExportViewModel model(wiring_, {c.scope, {completeWithGps("s1"), completeWithGps("s2")}});
    await(model.exportInterop(c.format, [&](std::string) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
      std::ofstream(chosen) << "";  // the save panel's new file, with the umask's mode
      co_return DesktopSaveChoice{chosen, true};
    }));
    EXPECT_EQ(model.phase(), c.phase);
    EXPECT_EQ(refusing.refused(), 1);
    if (c.phase == DesktopSessionDataExportPhase::complete) {
      EXPECT_GT(fs::file_size(chosen), 100u);
      struct stat info {};
      ASSERT_EQ(::stat(chosen.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0644u) << std::oct << (info.st_mode & 0777);
    } else {
      EXPECT_FALSE(fs::exists(chosen)) << "the file it created is removed";
    }
  }
  EXPECT_EQ(observed_.recordsOf("delivered_files", "The destination's file system refused").size(), 2u);
}

// A data export saved onto another user's file that everyone may read and write (0666), which the mode change is
// refused for because it is theirs: the export reported success and left the driver's data in it, open to every
// user of the computer. It is now a file of the driver's own. (A day's or the library's zip is made anew by the
// zip writer, a file of the driver's own already.)
TEST_F(DataExportTest, ADataExportOntoAnotherUsersOpenFileLeavesAFileOfTheDriversOwn) {
  streams_->gps = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), {.rateHz = 10}).rows();
  const testing::ScopedUmask umask(022);
  const fs::path chosen = place("") / "theirs.gpx";
  std::ofstream(chosen) << "their notes";
  fs::permissions(chosen, fs::perms(0666));
  ASSERT_EQ(::chown(chosen.c_str(), 65534, 65534), 0);
  const testing::RefusingFileModes refusing(EPERM);
  DesktopSessionDataExportViewModel model(wiring_, {DesktopSessionDataExportScopeKind::session, {completeWithGps("s1")}});
  await(model.exportInterop(session_export::InteropExportFormat::gpx,
                            [&](std::string) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
                              co_return DesktopSaveChoice{chosen, true};
                            }));
  ASSERT_EQ(model.phase(), DesktopSessionDataExportPhase::complete);
  EXPECT_GT(fs::file_size(chosen), 100u);
  struct stat info {};
  ASSERT_EQ(::stat(chosen.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid()) << "still the other user's file";
  EXPECT_EQ(info.st_mode & 0077, 0u) << std::oct << (info.st_mode & 0777);
}

}  // namespace
}  // namespace quorvane::desktop
