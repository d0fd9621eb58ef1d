/*
 * Checks how a day's sector analysis is turned into an export that can be cut from the footage
 * that exists. The Day helper stands in for the session store, the video links and the data
 * loader, and its sets switch on failures by session id. Preparation picks a filmed pass for each
 * sector, loads the sessions involved and reports either a plan or an issue. Later tests carry a
 * finished preparation on into an export request, add CAN-bus channels where the layout asks for
 * them, and adapt the layout itself.
 */
#include "core/features/video_export/presentation/day_optimal_video_export.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "core/platform/observability/app_observability.h"
#include "tests/support/day_optimal_sessions.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability_backend.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_export {
namespace {

using namespace std::chrono_literals;
using lap_timing::DayOptimalLapAnalysis;
using lap_timing::DayOptimalSectionCandidate;
using lap_timing::DayOptimalSectionSourceWindow;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using overlay_layouts::SessionVideoLayoutWidget;

// Sectors are counted from 1 in these comments but from 0 in the code, so sector 1 here is section
// index 0 in the expectations.
const DayOptimalSectionSourceWindow kBestA{"A", 1, 20'000, 21'000};   // sector 1's quickest pass, 1.0 s
const DayOptimalSectionSourceWindow kSlowerC{"C", 3, 25'000, 26'200};  // sector 1 again, 1.2 s
const DayOptimalSectionSourceWindow kBestB{"B", 2, 30'000, 30'500};   // sector 2's quickest pass

// Two sectors: A's pass is quickest for the first (C's is 0.2 s slower), B's for the second.
DayOptimalLapAnalysis twoSectorDay(bool quickestAmongCandidates = true) {
  // Candidates are listed quickest first. Passing false leaves A's pass out of the first list
  // while it stays the source window, so there is no 1,000 ms duration to compare C's 1,200 ms
  // against.
  DayOptimalLapAnalysis day;
  day.analysis.available = true;
  day.analysis.sections.resize(2);
  day.analysis.bestLapNumber = 1;
  day.analysis.bestLapDuration = 61'000ms;
  day.sectionSessionKeys = {"A", "B"};
  day.sectionSourceWindows = {kBestA, kBestB};
  day.sectionCandidates = {{{kSlowerC, 1'200ms}}, {{kBestB, 500ms}}};
  if (quickestAmongCandidates) day.sectionCandidates[0].insert(day.sectionCandidates[0].begin(), {kBestA, 1'000ms});
  day.bestLapSessionKey = "A";
  day.contributingSessionKeys = {"A", "B"};
  return day;
}

// Every session of the day filmed whole unless named in `unfilmed`; links of `unreadable` fail.
struct Day {
  // These sets fail at different stages: `unfilmed` gives an empty list of links, `unreadable`
  // throws while links are read, and `failingLoads` throws while the session's data is loaded.
  // `loaded` records the order of load attempts.
  std::set<std::string> unfilmed;
  std::set<std::string> unreadable;
  std::set<std::string> failingLoads;
  std::vector<std::string> loaded;
  std::map<std::string, video_overlay::DayOptimalExportSession> sessions{{"A", testing::dayOptimalSessionOf("A")},
                                                         {"B", testing::dayOptimalSessionOf("B")},
                                                         {"C", testing::dayOptimalSessionOf("C")},
                                                         {"D", testing::dayOptimalSessionOf("D")}};

  // The callbacks capture this, so a Day has to outlive the preparer and any task it starts.
  DayOptimalVideoExportPreparer preparer() {
    return DayOptimalVideoExportPreparer(
        [this]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
          std::vector<SessionRecordingSummary> all;
          for (const auto& [key, session] : sessions) all.push_back(session.summary);
          co_return all;
        },
        [this](SessionRecordingSummary summary) -> QCoro::Task<std::vector<session_video::SessionVideoSegment>> {
          if (unreadable.contains(summary.id)) throw std::runtime_error("links unreadable");
          if (unfilmed.contains(summary.id)) co_return std::vector<session_video::SessionVideoSegment>{};
          co_return sessions.at(summary.id).data->videoSegments();
        });
  }
  DayOptimalVideoExportPreparer::ExportSessionLoader loader() {
    return [this](SessionRecordingSummary summary) -> QCoro::Task<video_overlay::DayOptimalExportSession> {
      // Noted before the failure check, so a load that throws is still listed as attempted.
      loaded.push_back(summary.id);
      if (failingLoads.contains(summary.id)) throw std::runtime_error("unreadable session");
      co_return sessions.at(summary.id);
    };
  }
  DayOptimalVideoExportPreparation prepare(DayOptimalLapAnalysis analysis) {
    // B is the anchor throughout and its data is passed in directly. The temporary preparer and
    // loader last until the end of the full expression, and await finishes inside it, so the
    // coroutines do not outlive their closures.
    const auto& anchor = sessions.at("B");
    return testing::await(preparer().prepare(std::move(analysis), anchor.summary, anchor.data, {}, loader()));
  }
};

TEST(DayOptimalVideoExportTest, FilmedSectorsSubstitutesAndTheLostTime) {
  testing::ScopedAppLogging logging;
  {
    Day day;
    const auto clean = day.prepare(twoSectorDay());
    ASSERT_FALSE(clean.issue);
    EXPECT_TRUE(clean.substitutions.empty());
    EXPECT_EQ(clean.lostToUnfilmedSectors(), 0us);
    EXPECT_FALSE(clean.videoOptimalComposite());
    // A's 1,000 ms and B's 500 ms add up to the headline time. With no substitution there is no
    // separate composite for the video.
    EXPECT_EQ(clean.composite()->headlineLapDurationMs(), 1'500);
    EXPECT_EQ(clean.contributingSessionCount(), 2);
    EXPECT_EQ(clean.sessions.size(), 2u);
    EXPECT_EQ(day.loaded, std::vector<std::string>{"A"});  // the anchor's own data is reused
  }
  {
    Day day;
    day.unfilmed = {"A"};
    const auto substituted = day.prepare(twoSectorDay());
    ASSERT_FALSE(substituted.issue);
    ASSERT_EQ(substituted.substitutions.size(), 1u);
    EXPECT_EQ(substituted.substitutions[0].sectionIndex, 0);
    // C replaces A in the first sector: 1,200 - 1,000 = 200 ms lost, which takes the lap from
    // 1,500 to 1,700 ms. The day's own optimum is kept beside it, so both times remain available.
    EXPECT_EQ(substituted.lostToUnfilmedSectors(), 200ms);
    EXPECT_EQ(formatDayOptimalLostTime(*substituted.lostToUnfilmedSectors()), "0.20s");
    ASSERT_TRUE(substituted.videoOptimalComposite());
    EXPECT_EQ(substituted.videoOptimalComposite()->headlineLapDurationMs(), 1'700);  // the lap the video shows
    EXPECT_EQ(substituted.dayOptimalLapDurationMs, 1'500);
    EXPECT_EQ(substituted.optimalLapTimeMs(), 1'700);
    EXPECT_TRUE(substituted.sessions.contains("C"));
    EXPECT_EQ(substituted.sessionStartTimes.size(), 3u);
    EXPECT_EQ(logging.recordsOf("video_export",
                                "Day optimal is not fully filmed; splicing the quickest filmed pass for the sectors it "
                                "is missing")
                  .size(),
              1u);
  }
  {
    Day day;
    day.unfilmed = {"A"};
    const auto unknownLoss = day.prepare(twoSectorDay(false));
    ASSERT_FALSE(unknownLoss.issue);
    // An unknown loss is an empty optional and not zero, because zero is what a fully filmed day
    // reports.
    EXPECT_EQ(unknownLoss.lostToUnfilmedSectors(), std::nullopt);
    const auto lines = logging.recordsOf("video_export",
                                         "Day optimal is not fully filmed; splicing the quickest filmed pass for the "
                                         "sectors it is missing");
    // The log capture spans all three blocks: the substitution in the block before wrote the first
    // line and this one wrote the second, while the fully filmed day wrote none.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.back().fields->find("lostMs")->toText(), "unmeasurable");
  }
  // Times are shown in seconds with two decimals and without a sign, so -1,234 ms reads 1.23s.
  EXPECT_EQ(formatDayOptimalLostTime(420ms), "0.42s");
  EXPECT_EQ(formatDayOptimalLostTime(-1'234ms), "1.23s");
}

TEST(DayOptimalVideoExportTest, DaysThatCannotBeCutSayWhy) {
  AppObservability::resetForTesting();
  auto backend = std::make_shared<testing::RecordingBackend>();
  AppObservability::setBackend(backend);
  testing::ScopedAppLogging logging;
  // The available flag stays true from twoSectorDay; the reason alone is enough for the day to be
  // refused.
  auto unavailable = twoSectorDay();
  unavailable.analysis.reason = lap_timing::OptimalLapUnavailableReason::insufficientLaps;
  // The section and its candidates remain, but without a source window for the first sector no
  // plan can be made.
  auto windowless = twoSectorDay();
  windowless.sectionSourceWindows[0].reset();
  struct Case {
    const char* what;
    DayOptimalLapAnalysis analysis;
    std::set<std::string> unfilmed;
    std::set<std::string> failingLoads;
    DayOptimalVideoExportIssue issue;
  };
  const Case cases[] = {
      {"no day-optimal lap", unavailable, {}, {}, DayOptimalVideoExportIssue::analysisUnavailable},
      {"an unfilmed sector without a filmed substitute", twoSectorDay(), {"A", "C"}, {},
       DayOptimalVideoExportIssue::footageUnavailable},
      {"sections without windows", windowless, {}, {}, DayOptimalVideoExportIssue::planUnavailable},
      {"a contributor that cannot be loaded", twoSectorDay(), {}, {"A"}, DayOptimalVideoExportIssue::footageUnavailable},
  };
  // A fresh Day for each case keeps one case's failures out of the next. On refusal neither a plan
  // nor sessions are handed out, even when the failure comes as late as loading a contributor.
  for (const auto& c : cases) {
    Day day;
    day.unfilmed = c.unfilmed;
    day.failingLoads = c.failingLoads;
    const auto prepared = day.prepare(c.analysis);
    EXPECT_EQ(prepared.issue, c.issue) << c.what;
    EXPECT_FALSE(prepared.plan) << c.what;
    EXPECT_TRUE(prepared.sessions.empty()) << c.what;
  }
  const auto reasons = logging.recordsOf("video_export", "Day optimal cannot be cut from the day's footage");
  // Two of the four cases write this message, in table order. The missing analysis does not, and
  // the failed load shows up as a reported error instead.
  ASSERT_EQ(reasons.size(), 2u);
  EXPECT_EQ(reasons[0].fields->find("reason")->toText(), "unfilmed_sector");
  EXPECT_EQ(reasons[1].fields->find("reason")->toText(), "no_plan");
  EXPECT_EQ(backend->errors.size(), 1u);  // the contributor that failed to load
  AppObservability::resetForTesting();
}

TEST(DayOptimalVideoExportTest, UnreadableLinksKeepASessionsPassesAndTheDayBestSessionIsLoadedApart) {
  testing::ScopedAppLogging logging;
  Day day;
  // Only the link lookup fails for A; its data still loads. A failed lookup does not prove the
  // session unfilmed, so A's pass stays in the lap and C is not brought in.
  day.unreadable = {"A"};
  auto analysis = twoSectorDay();
  analysis.bestLapSessionKey = "D";  // drove the day's best lap but no sector
  analysis.contributingSessionKeys = {"D", "A", "B"};
  const auto prepared = day.prepare(analysis);
  ASSERT_FALSE(prepared.issue);
  EXPECT_TRUE(prepared.substitutions.empty());
  EXPECT_EQ(logging.recordsOf("video_export",
                              "Could not read a day session's video links while choosing filmed sectors; leaving its "
                              "passes eligible rather than substituting around an unread session")
                .size(),
            1u);
  // D supplies no sector, so it is held apart from the contributors: the request below still
  // counts two sessions, A and B, with D beside them.
  ASSERT_TRUE(prepared.dayBestSession);
  EXPECT_EQ(prepared.dayBestSession->summary.id, "D");

  // The request carries the plan, the contributors and the day-best session, and a day-optimal key.
  const VideoExportRequestBuilder builder(true, nullptr);
  auto layout = std::make_shared<SessionVideoLayoutDocument>();
  const auto& anchor = day.sessions.at("B");
  const auto request =
      testing::await(buildDayOptimalVideoExportRequest(anchor.summary, anchor.data, layout, {}, prepared, builder, {}));
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->dayOptimal);
  EXPECT_EQ(request->dayOptimal->sessions.size(), 2u);
  EXPECT_EQ(request->dayOptimal->dayBestSession->summary.id, "D");
  EXPECT_EQ(request->dayOptimal->dayBestLapDurationMs, 61'000);
  EXPECT_TRUE(request->metadata.sourceAssignmentKey->starts_with("day-optimal|"));
  EXPECT_EQ(request->target, prepared.plan->exportTarget());
  // The copy still has its plan and sessions, so it is the issue alone that stops a request from
  // being built.
  DayOptimalVideoExportPreparation withIssue = prepared;
  withIssue.issue = DayOptimalVideoExportIssue::footageUnavailable;
  EXPECT_FALSE(
      testing::await(buildDayOptimalVideoExportRequest(anchor.summary, anchor.data, layout, {}, withIssue, builder, {})));
}

// CAN-bus channels for session "A" only; counts the reads.
class ChannelSource final : public session::SessionStreamSource {
 public:
  std::map<std::string, int> reads;
  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary) override {
    co_return samples::StoredSampleList<samples::SessionGpsSample>::of({});
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    co_return samples::StoredSampleList<samples::SessionTelemetrySample>::of({});
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    co_return samples::StoredSampleList<samples::SessionHeartRateSample>::of({});
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary summary) override {
    // Counted for every call, including those that return no channels, so repeated empty reads can
    // be seen.
    ++reads[summary.id];
    session::SessionCanBusChannelData channels;
    if (summary.id == "A") {
      channels.channelKeys = {"oil"};
      // Times and values are parallel lists under the same key: 90 at 0 ms and 91 at 100 ms.
      channels.elapsedMsByKey["oil"] = {0, 100};
      channels.valuesByKey["oil"] = {90, 91};
    }
    co_return channels;
  }
};

TEST(DayOptimalVideoExportTest, ContributorsChannelsAreReadOnlyForAChannelReadout) {
  testing::ScopedAppLogging logging;
  auto source = std::make_shared<ChannelSource>();
  DayOptimalVideoExportPreparation prepared;
  prepared.channelLoader = std::make_shared<DayOptimalExtraChannelLoader>(source);
  prepared.sessions = {{"A", testing::dayOptimalSessionOf("A")}, {"B", testing::dayOptimalSessionOf("B")}};

  SessionVideoLayoutDocument plain;
  // With no widget showing a channel, the source is left alone and the session data is the same
  // object as before, not a rebuilt copy.
  const auto unchanged = testing::await(prepared.withOverlayChannelsFor(plain));
  EXPECT_TRUE(source->reads.empty());
  EXPECT_EQ(unchanged.sessions.at("A").data, prepared.sessions.at("A").data);

  SessionVideoLayoutDocument readout;
  SessionVideoLayoutWidget oil;
  oil.type = OverlayWidgetType::metricValue;
  oil.channelId = "oil";
  readout.widgets = {oil};
  const auto first = testing::await(prepared.withOverlayChannelsFor(readout));
  // A gets new playback data that includes the channel but still shares the GPS samples, so
  // attaching channels does not duplicate the recording.
  EXPECT_EQ(first.sessions.at("A").data->canBusChannels().channelKeys, std::vector<std::string>{"oil"});
  EXPECT_EQ(first.sessions.at("A").data->gpsSamples(), prepared.sessions.at("A").data->gpsSamples());
  EXPECT_EQ(first.sessions.at("B").data, prepared.sessions.at("B").data);  // nothing read: kept as it was
  // The empty read is asked again; the one with channels is held.
  testing::await(prepared.withOverlayChannelsFor(readout));
  // Two passes over the same layout: A is read in the first and held for the second, while B,
  // which returned nothing, is read in both.
  EXPECT_EQ(source->reads, (std::map<std::string, int>{{"A", 1}, {"B", 2}}));
}

TEST(DayOptimalVideoExportTest, TheLayoutHidesWidgetsOneSessionFeeds) {
  const auto widget = [](OverlayWidgetType type, bool visible) {
    SessionVideoLayoutWidget w;
    w.type = type;
    w.visible = visible;
    return w;
  };
  auto plain = std::make_shared<SessionVideoLayoutDocument>();
  plain->widgets = {widget(OverlayWidgetType::speedGauge, true), widget(OverlayWidgetType::mapboxChaseMap, false)};
  // Nothing needs changing here, since the chase map is already hidden and the camera is at its
  // defaults, so the same pointer comes back.
  EXPECT_EQ(dayOptimalLayoutFor(plain), plain);  // the very same document

  auto zoomed = std::make_shared<SessionVideoLayoutDocument>(*plain);
  zoomed->mainCameraZoomScale = 2;
  zoomed->mainCameraPanX = 0.3;
  // Zoom and pan go back to 1.0 and 0.0 in a different document from the one passed in. A widget
  // that was hidden stays hidden.
  const auto reset = dayOptimalLayoutFor(zoomed);
  EXPECT_NE(reset, zoomed);
  EXPECT_EQ(reset->mainCameraZoomScale, 1.0);
  EXPECT_EQ(reset->mainCameraPanX, 0.0);
  EXPECT_FALSE(reset->widgets[1].visible);

  auto chase = std::make_shared<SessionVideoLayoutDocument>();
  chase->widgets = {widget(OverlayWidgetType::sectorStatus, true), widget(OverlayWidgetType::speedGauge, true),
                    widget(OverlayWidgetType::mapboxChaseMap, true)};
  const auto hidden = dayOptimalLayoutFor(chase);
  // Widgets are hidden and not removed, so the count and order hold and indexes still match the
  // input. The sector status and chase map are switched off while the speed gauge stays visible.
  ASSERT_EQ(hidden->widgets.size(), 3u);
  EXPECT_FALSE(hidden->widgets[0].visible);
  EXPECT_TRUE(hidden->widgets[1].visible);
  EXPECT_FALSE(hidden->widgets[2].visible);
}

}  // namespace
}  // namespace quorvane::video_export
