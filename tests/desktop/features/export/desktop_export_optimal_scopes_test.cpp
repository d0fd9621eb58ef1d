/*
 * Checks when an optimal lap can be exported for a session or a day, how a day's sessions are
 * grouped for it, and what the info dialog says about sectors without video. The first two tests
 * call the grouping and text functions directly on hand-made values. The others run the view
 * models over the export wiring and await resolving, loading or the preflight before they read
 * results, since those are filled in asynchronously. Failing GPS data shows the way out when no
 * optimal lap can be worked out, while filmed drives lead from the offer to the queued entry, its
 * file name and its log records.
 */
#include <gtest/gtest.h>

#include "desktop/features/export/desktop_day_export_view_model.h"
#include "desktop/features/export/desktop_day_optimal_info_dialog.h"
#include "desktop/features/export/desktop_session_export_view_model.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/export_wiring.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane::desktop {
namespace {

using export_wiring::ExportWiringTest;
using export_wiring::lap;
using export_wiring::readText;
using testing::await;

// A session of `car` on `layout` of the Kessel Ring on 5 March 2025 at `hour`, with one timed lap of `bestMs`.
SessionRecordingSummary daySession(const std::string& id, const std::string& car, const std::string& layout, int hour,
                                   std::int64_t bestMs) {
  // The lap ends bestMs after its start at 5'000, so its duration is exactly bestMs: 90'000 gives
  // a lap from 5'000 to 95'000.
  auto session = export_wiring::sessionWith(id, "k-" + id, {lap(1, 5'000, 5'000 + bestMs)});
  session.trackId = "kessel";
  session.carId = car;
  // Any id other than "gt" gets the Mazda's name, and below any layout other than "gp" is named
  // Club, so a new id in a test needs a name here too.
  session.carName = car == "gt" ? "Porsche GT3" : "Mazda MX-5";
  session.layoutId = layout;
  session.layoutName = layout == "gp" ? "Grand Prix" : "Club";
  // Built as local times, so the calendar day stays 5 March in whatever time zone the tests run.
  session.startedAt = DateTime::local(2025, 3, 5, hour);
  session.stoppedAt = DateTime::local(2025, 3, 5, hour, 30);
  return session;
}

// A group needs at least two sessions with the same day, layout and car, and its anchor is the
// session with the quickest lap. The layout joins the label when the groups span more than one.
TEST(DayOptimalGroupsTest, GroupsTheDaysSessionsByLayoutAndCar) {
  struct Case {
    const char* name;
    std::vector<SessionRecordingSummary> sessions;
    std::vector<std::pair<std::string, std::string>> expected;  // label, anchoring session
  };
  // In the first case c beats a by 88'000 to 90'000, f beats b by 98'000 to 99'000, and d beats e
  // by 70'000 to 71'000. The expected order follows a, b and d, the first session of each group.
  const std::vector<Case> cases = {
      {"2 cars × 2 layouts: the car and the layout name",
       {daySession("a", "gt", "gp", 9, 90'000), daySession("b", "mx", "gp", 10, 99'000),
        daySession("c", "gt", "gp", 11, 88'000), daySession("d", "mx", "club", 12, 70'000),
        daySession("e", "mx", "club", 13, 71'000), daySession("f", "mx", "gp", 14, 98'000)},
       {{"Porsche GT3 · Grand Prix", "c"}, {"Mazda MX-5 · Grand Prix", "f"}, {"Mazda MX-5 · Club", "d"}}},
      {"one layout: the bare car name; a key with one session is no group",
       {daySession("a", "gt", "gp", 9, 90'000), daySession("b", "mx", "gp", 10, 99'000),
        daySession("c", "gt", "gp", 11, 91'000)},
       {{"Porsche GT3", "a"}}},
      {"equal best laps: the earlier session anchors",
       {daySession("a", "gt", "gp", 9, 90'000), daySession("b", "gt", "gp", 10, 90'000)},
       {{"Porsche GT3", "a"}}},
      {"different days are different groups",
       {daySession("a", "gt", "gp", 9, 90'000), [] {
          // The next day's session is the faster one, so grouping that overlooked the date would
          // show up as a group anchored on b.
          auto next = daySession("b", "gt", "gp", 9, 80'000);
          next.startedAt = DateTime::local(2025, 3, 6, 9);
          return next;
        }()},
       {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& group : desktopDayOptimalGroups(c.sessions)) got.emplace_back(group.label, group.session.id);
    // Comparing whole vectors checks the number and order of the groups as well as their labels
    // and anchors.
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(DayOptimalInfoTest, ExplainsTheSectorsThatAreNotOnVideo) {
  // The texts show a session's start time, so the zone is fixed to keep the result the same on
  // every machine.
  testing::ScopedTimeZone zone("UTC");
  const auto t = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  // Sections count from 0 while the texts count sectors from 1, so index 2 appears as S3. Without
  // lostMs the lost time stays unset, which means unknown and not zero.
  const auto substitution = [](std::int64_t section, std::int64_t lapNumber, std::optional<std::int64_t> lostMs) {
    session_video::DayOptimalVideoSubstitution s;
    s.sectionIndex = section;
    s.sessionKey = "k-a";
    s.lap = lapNumber;
    if (lostMs) s.lostTime = std::chrono::milliseconds(*lostMs);
    return s;
  };
  video_export::DayOptimalVideoComposite composite;
  // 83'450 ms is the 1:23.45 that the text on the day optimal time quotes.
  composite.dayOptimalLapDurationMs = 83'450;
  composite.sessionStartTimes["k-a"] = DateTime::utc(2025, 3, 5, 14, 32);

  const auto general = dayOptimalInfoTexts(*t, std::nullopt);
  EXPECT_EQ(general.title, "Day Optimal Lap");
  EXPECT_TRUE(general.notOnVideo.empty());
  EXPECT_FALSE(general.dayOptimalTime);
  EXPECT_EQ(dayOptimalInfoTexts(*t, composite).explanation, general.explanation) << "no substitution counts as none";

  // One sector with a known loss: 400 ms appears as 0.40s in the explanation.
  composite.substitutions = {substitution(2, 5, 400)};
  const auto one = dayOptimalInfoTexts(*t, composite);
  EXPECT_EQ(one.title, "Day Video Optimal");
  EXPECT_NE(one.explanation.find("1 sector"), std::string::npos) << one.explanation;
  EXPECT_NE(one.explanation.find("0.40s off the day optimal"), std::string::npos) << one.explanation;
  ASSERT_EQ(one.notOnVideo.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // format of the time behind it open.
  EXPECT_EQ(one.notOnVideo[0].rfind("S3 · Lap 5 · ", 0), 0u) << one.notOnVideo[0];
  EXPECT_NE(one.notOnVideo[0].find("32"), std::string::npos) << "the session's start time: " << one.notOnVideo[0];
  EXPECT_EQ(one.dayOptimalTime, "The Day Optimal lap is 1:23.45. It cannot be exported, because part of it was never filmed.");

  // One loss is 300 ms and the other unknown. A total of 0.30s would understate the loss, so the
  // text gives none.
  composite.substitutions = {substitution(0, 2, 300), substitution(3, 4, std::nullopt)};
  // This key has no entry in sessionStartTimes, so its line has to end after the lap number.
  composite.substitutions[1].sessionKey = "k-unknown";
  const auto unknown = dayOptimalInfoTexts(*t, composite);
  EXPECT_NE(unknown.explanation.find("2 sectors"), std::string::npos) << unknown.explanation;
  EXPECT_EQ(unknown.explanation.find("off the day optimal"), std::string::npos) << "no amount when one loss is unknown";
  ASSERT_EQ(unknown.notOnVideo.size(), 2u);
  EXPECT_EQ(unknown.notOnVideo[1], "S4 · Lap 4") << "no time without the session's start";
}

// With the GPS data failing to load, no optimal lap can be resolved. The model must then end its
// resolving state, offer neither optimal scope and keep the whole video selected, even if it was
// opened for the day optimal lap.
TEST_F(ExportWiringTest, AnOptimalLapThatCannotBeWorkedOutIsNotOfferedAndLeavesTheWholeVideo) {
  auto session = filmedSession("s1", "k1");
  streams_->failGps = true;
  struct Case {
    const char* name;
    std::optional<DesktopOptimalExportScope> opened;
  };
  for (const auto& c : std::vector<Case>{{"opened plainly", std::nullopt},
                                         {"opened for the day optimal lap", DesktopOptimalExportScope::dayOptimal}}) {
    DesktopSessionExportViewModel model(session, videoExport_, {}, DesktopSessionExportViewModel::Options{.initialOptimal = c.opened});
    await(model.resolveOptimalLaps());
    await(model.resolveOptimalLaps());  // one run, however often asked
    EXPECT_FALSE(model.optimalLapPlan()) << c.name;
    EXPECT_FALSE(model.offersDayOptimal()) << c.name;
    EXPECT_FALSE(model.isResolvingOptimalLaps()) << c.name;
    // The unavailable state is reported only to a caller who asked for an optimal lap on opening;
    // a plain opening has nothing to report.
    EXPECT_EQ(model.requestedOptimalUnavailable(), c.opened.has_value()) << c.name;
    // Selecting a scope that is not offered has to leave the selection alone, as the next two
    // checks show.
    model.selectOptimalLap();
    model.selectDayOptimal();
    EXPECT_FALSE(model.selectedOptimal()) << c.name;
    EXPECT_TRUE(model.isWholeVideo()) << c.name;
  }
  // Two models were asked twice each, four requests in all, and the GPS data was loaded once per
  // model.
  EXPECT_EQ(streams_->gpsLoads, 2) << "each model resolves once";
  EXPECT_TRUE(observed_.reported("export_optimal_laps_failed"));
}

// Groups come from the session summaries alone, so the day has one and opens on its optimal lap
// before any GPS data is read. The failure appears with load() and blocks that scope, but not the
// export of all sessions.
TEST_F(ExportWiringTest, DayOptimalScopesOfADayWhoseGroupHasNoOptimalLapCannotBeExported) {
  streams_->failGps = true;
  auto a = daySession("a", "gt", "gp", 9, 90'000);
  auto b = daySession("b", "gt", "gp", 10, 89'000);
  // Only a gets a clip, and it must be linked before the day copies the sessions. This is why one
  // session is exportable further down.
  link(a, {segment(clip("a.mp4"))});
  DesktopDayExportViewModel day({a, b}, videoExport_);
  ASSERT_EQ(day.groups().size(), 1u);
  EXPECT_EQ(day.scope(), DesktopDayExportScope::dayOptimal);
  await(day.load());
  ASSERT_TRUE(day.optimalModel());
  EXPECT_EQ(day.optimalModel()->session().id, "b") << "opened on the group's fastest session";
  EXPECT_FALSE(day.isChecking());
  EXPECT_EQ(day.blocker(), DesktopVideoExportBlocker::optimalLapUnavailable);
  EXPECT_FALSE(day.canExport());
  // A blocked export returns no entry, and the empty suggested_ shows that the chooser was not
  // asked for a destination either.
  EXPECT_FALSE(await(day.enqueue(chooserAt(place("x.mp4")), {}, {}, {})));
  EXPECT_TRUE(suggested_.empty());

  // The blocker belongs to the selected scope, so changing the scope clears it without loading
  // again.
  day.selectScope(DesktopDayExportScope::allSessions);
  EXPECT_FALSE(day.blocker());
  EXPECT_EQ(day.exportableSessionCount(), 1);
  EXPECT_TRUE(day.canExport());
  EXPECT_EQ(day.startWithIntroTitle(), std::nullopt) << "each session follows its own layout";
}

TEST_F(ExportWiringTest, ATimedDriveOffersItsOptimalLapAndTheDaysAndNamesTheirFiles) {
  const auto day = filmedDrives({{"S", 9}, {"T", 11}});
  const auto& s = day[0];
  // Added before the model resolves, so the lookup of the day's sessions really has this drive to
  // leave out: the day keeps S and T, two sessions.
  library_.push_back(testing::circuitDrive().sessionOf("U", 12));
  library_.back().carId = "civic";  // another car: not part of the day
  DesktopSessionExportViewModel model(s, videoExport_, {});
  await(model.resolveOptimalLaps());
  ASSERT_TRUE(model.optimalLapPlan()) << "the session's optimal lap";
  EXPECT_TRUE(model.offersDayOptimal());
  EXPECT_EQ(model.dayOptimalSessions().size(), 2u);
  EXPECT_EQ(observed_.recordsOf("desktop.video_export", "Optimal laps resolved for export.").size(), 1u);

  // The session's optimal lap takes effect at once: target, file name and the exclusion of in and
  // out laps can be read without awaiting anything.
  model.selectOptimalLap();
  EXPECT_EQ(model.selectedOptimal(), DesktopOptimalExportScope::sessionOptimal);
  EXPECT_EQ(model.target().type, session_video::SessionVideoExportTargetType::optimalLap);
  EXPECT_EQ(model.suggestedFileName(), "Kessel Ring 2026-08-01 optimal lap.mp4");
  EXPECT_FALSE(model.includeInAndOutLaps());

  model.selectDayOptimal();
  // The day optimal lap is prepared during the preflight, so preparation() can be relied on only
  // after this await.
  await(model.refreshPreflight());
  EXPECT_EQ(model.selectedOptimal(), DesktopOptimalExportScope::dayOptimal);
  ASSERT_TRUE(model.preparation()) << "prepared when first chosen";
  EXPECT_EQ(model.suggestedFileName(), "Kessel Ring 2026-08-01 day optimal lap.mp4");
  EXPECT_EQ(observed_.recordsOf("desktop.video_export", "Day optimal prepared for export.").size(), 1u);
  // Going to the whole video and back shows that the preparation is kept: the count of log records
  // stays at 1.
  model.selectWholeVideo();
  model.selectDayOptimal();
  await(model.refreshPreflight());
  EXPECT_EQ(observed_.recordsOf("desktop.video_export", "Day optimal prepared for export.").size(), 1u)
      << "prepared once per model";
}

// Follows a day optimal export from the opened group through the destination chooser to the queue,
// the stored destination and the log.
TEST_F(ExportWiringTest, TheDayOptimalLapOfAFilmedDayIsQueuedThroughItsGroup) {
  DesktopDayExportViewModel day(filmedDrives({{"S", 9}, {"T", 11}}), videoExport_);
  ASSERT_EQ(day.groups().size(), 1u);
  EXPECT_EQ(day.groups()[0].label, "GT86");
  await(day.load());
  // The check can outlast load(), and canExport() counts only once it is over.
  ASSERT_TRUE(testing::runLoopUntil([&] { return !day.isChecking(); }));
  ASSERT_TRUE(day.preparation());
  EXPECT_FALSE(day.preparation()->issue);
  EXPECT_FALSE(day.isDayOptimalUnfilmed()) << "every sector's quickest pass is on video";
  EXPECT_FALSE(day.blocker());
  ASSERT_TRUE(day.canExport());
  const auto entry = await(day.enqueue(chooserAt(place("day.mp4")), {}, {}, {}));
  ASSERT_TRUE(entry);
  EXPECT_EQ(suggested_, std::vector<std::string>{"Kessel Ring 2026-08-01 day optimal lap.mp4"});
  ASSERT_EQ(queue_->entries().size(), 1u);
  EXPECT_TRUE(queue_->entries()[0].descriptor.metadata.isDayOptimal());
  // The destination is stored under the id that enqueue returned. It is marked as not delivered,
  // since the entry has merely been queued.
  EXPECT_EQ(readText(root_ / "export_destinations.json"),
            "{\"" + *entry + R"(":{"path":")" + place("day.mp4").string() + R"(","delivered":false}})");
  const auto handed = observed_.recordsOf("desktop.video_export", "Export handed to the queue.");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(*handed[0].payload->fields->find("day_optimal"), LogValue(true));
}

// The two cars differ, so neither has a second session to form a group with. The day then falls
// back to all sessions, and load() creates no optimal model.
TEST_F(ExportWiringTest, ADayWithoutGroupsOffersOnlyAllSessions) {
  DesktopDayExportViewModel day({daySession("a", "gt", "gp", 9, 90'000), daySession("b", "mx", "gp", 10, 95'000)},
                                videoExport_);
  EXPECT_TRUE(day.groups().empty());
  EXPECT_EQ(day.scope(), DesktopDayExportScope::allSessions);
  EXPECT_FALSE(day.selectedGroup());
  await(day.load());
  EXPECT_FALSE(day.optimalModel());
  EXPECT_FALSE(day.blocker());
}

TEST_F(ExportWiringTest, ChoosingADayLayoutAppliesItToTheGroupOnceAndListsIt) {
  DesktopDayExportViewModel day({daySession("a", "gt", "gp", 9, 90'000), daySession("b", "gt", "gp", 10, 89'000)},
                                videoExport_);
  await(day.load());
  ASSERT_TRUE(day.selectedLayout()) << "the open group's own layout";
  // Holds the group's layout from before the choice, which is the one entry in the list of choices
  // at this point.
  const auto own = day.selectedLayout();
  ASSERT_EQ(day.layoutChoices().size(), 1u);
  int changes = 0;
  QObject::connect(&day, &DesktopDayExportViewModel::changed, [&changes] { ++changes; });
  auto chosen = std::make_shared<overlay_layouts::SessionVideoLayoutDocument>();
  chosen->id = "preset-1";
  day.selectLayout(chosen);
  EXPECT_EQ(day.selectedLayout(), chosen);
  // The list holds the chosen layout alone: both sessions of the group now use it, so the former
  // layout is no longer among the choices.
  EXPECT_EQ(day.layoutChoices(), std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>{chosen});
  const int afterChoice = changes;
  // A separate object with the same id, so the test tells a comparison by id from one by pointer:
  // choosing it must not emit changed again.
  auto sameId = std::make_shared<overlay_layouts::SessionVideoLayoutDocument>(*chosen);
  day.selectLayout(sameId);
  EXPECT_EQ(changes, afterChoice) << "the same id changes nothing";
}

}  // namespace
}  // namespace quorvane::desktop
