/*
 * Hydrates persisted export descriptors back into full requests and checks what is copied over,
 * what is rebuilt from the session library and the recorded streams, and what makes a descriptor
 * unusable. The fixture owns the library, the stream source and the delta preference, and hands
 * them to the hydrator through callbacks and a shared pointer. Tests alter that state or the
 * descriptor, await one hydration, then read the result together with the source's read counts and
 * the captured log. Counts pile up within a test, so later expectations include earlier
 * hydrations.
 */
#include "core/features/video_export/presentation/video_export_request_hydrator.h"

#include <gtest/gtest.h>

#include <iostream>

#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "tests/support/lap_analysis_sources.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"

namespace quorvane::video_export {
namespace {

using overlay_layouts::OverlayWidgetType;
using testing::await;

// Counts the sessions whose streams and channels were read.
class CountingSource final : public testing::GatedStreamSource {
 public:
  // Ids are kept in call order and never cleared, so a test can check both how often a session was
  // read and which came first.
  std::vector<std::string> gpsReads;
  std::vector<std::string> channelReads;
  // Not a coroutine itself: the id is recorded as soon as the method is called, before the base
  // class can fail. A read that ends in an error therefore still counts. The id must be taken
  // before summary is moved from.
  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary summary) override {
    gpsReads.push_back(summary.id);
    return GatedStreamSource::loadGpsSamples(std::move(summary));
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary summary) override {
    channelReads.push_back(summary.id);
    return GatedStreamSource::loadCanBusChannels(std::move(summary));
  }
};

SessionRecordingSummary summaryOf(const std::string& id, std::optional<std::string> localKey = std::nullopt) {
  SessionRecordingSummary summary;
  summary.id = id;
  summary.localKey = std::move(localKey);
  return summary;
}

// Goes through the real codec, so hydration has to decode the layout as it would a stored one. The
// optional second widget names a channel, which is what makes the hydrator read CAN-bus data.
Json layoutPayload(bool channelWidget) {
  overlay_layouts::SessionVideoLayoutDocument layout;
  layout.id = "layout-1";
  overlay_layouts::SessionVideoLayoutWidget speed;
  speed.type = OverlayWidgetType::speedGauge;
  layout.widgets.push_back(speed);
  if (channelWidget) {
    overlay_layouts::SessionVideoLayoutWidget channel;
    channel.type = OverlayWidgetType::metricValue;
    channel.channelId = "coolantTemperature";
    layout.widgets.push_back(channel);
  }
  return overlay_layouts::encodeVideoLayoutDocument(layout);
}

class VideoExportRequestHydratorTest : public ::testing::Test {
 protected:
  // Builds a new hydrator on each call, so nothing it holds can carry over between hydrations. Its
  // callbacks capture the fixture and read library and deltaKind when they run, which lets a test
  // change them between calls. In await(hydrator().hydrate(...)) the temporary lives until the
  // full expression ends, so it outlasts the wait.
  DefaultVideoExportRequestHydrator hydrator() {
    return DefaultVideoExportRequestHydrator({.loadSessions = [this]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
                                                std::vector<SessionRecordingSummary> copy = library;
                                                co_return copy;
                                              },
                                              .repository = source,
                                              .defaultDeltaReference = [this] { return deltaKind; },
                                              .units = std::make_shared<testing::FixedUnitPreferences>()});
  }
  // A descriptor that hydrates successfully for a session in the library. The fields get
  // recognisable values, so one that is lost on the way shows up in the comparisons.
  VideoExportRequestDescriptor descriptorFor(const std::string& sessionId) {
    VideoExportRequestDescriptor d;
    d.sessionId = sessionId;
    d.layoutPayload = layoutPayload(false);
    d.audioSnapshots = Json::parse(R"({"s1":{"version":1}})");
    d.metadata.sessionId = sessionId;
    d.metadata.sourceAssignmentKey = "audio-x:bg:|cam:";
    d.destination = session_video::SessionVideoExportDestination::photos;
    d.text.title = "Lap";
    d.target.type = session_video::SessionVideoExportTargetType::lap;
    d.target.lapNumber = 2;
    d.allTimeBestLapDurationMs = 90'000;
    return d;
  }
  std::size_t warnings(const std::string& prefix) {
    std::size_t count = 0;
    // The comparison adds 1 for a warning and 0 for another level, so informational records with
    // the same prefix do not count.
    for (const auto& record : recorded.recordsOf("video_export_queue", prefix)) count += record.level == LogLevel::Warning;
    return count;
  }

  // A failed hydration yields only an empty optional, with its cause in the log. Printing the log
  // after a failure shows that cause beside the failed expectation.
  void TearDown() override {
    if (!HasFailure()) return;
    for (const auto& r : recorded.recordsOf("video_export_queue")) {
        std::cerr << "log: " << r.message;
        if (r.payload && r.payload->fields) {
          if (const auto* error = r.payload->fields->find("error")) std::cerr << " / " << error->toText();
        }
        std::cerr << "\n";
      }
  }

  testing::RecordingObservability recorded;
  std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();
  // "s3" has an id but no local key. The ids "gone" and "s9" used below are absent on purpose.
  std::vector<SessionRecordingSummary> library{summaryOf("s1", "k1"), summaryOf("s2", "k2"), summaryOf("s3")};
  lap_timing::DeltaReferenceKind deltaKind = lap_timing::DeltaReferenceKind::sessionBest;
};

// The first half compares each stored field with the descriptor and checks the rebuilt parts. The
// second half repeats the hydration with a channel widget, a map overlay and another delta
// preference.
TEST_F(VideoExportRequestHydratorTest, RebuildsOnlyWhatTheDescriptorCannotHold) {
  const auto descriptor = descriptorFor("s1");
  const auto request = await(hydrator().hydrate(descriptor));
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->session.storageKey(), "k1");
  ASSERT_NE(request->playbackData, nullptr);
  EXPECT_EQ(request->layout.id, "layout-1");
  EXPECT_EQ(request->destination, descriptor.destination);
  EXPECT_EQ(request->metadata, descriptor.metadata);
  EXPECT_EQ(request->audioSnapshots, descriptor.audioSnapshots);
  EXPECT_EQ(request->target, descriptor.target);
  EXPECT_EQ(request->text, descriptor.text);
  EXPECT_EQ(request->layoutPayload, descriptor.layoutPayload);
  EXPECT_EQ(request->allTimeBestLapDurationMs, 90'000);
  ASSERT_TRUE(request->deltaReference.has_value());
  EXPECT_EQ(request->deltaReference->selection.kind(), lap_timing::DeltaReferenceKind::sessionBest);
  EXPECT_FALSE(request->deltaReference->carriedOver.has_value());
  EXPECT_TRUE(request->cornerMarkers.empty());
  EXPECT_TRUE(source->channelReads.empty()) << "no channel widget, no CAN-bus read";

  auto withChannel = descriptorFor("s1");
  withChannel.layoutPayload = layoutPayload(true);
  withChannel.hasMapOverlay = true;  // no positioned rows: no corner markers
  deltaKind = lap_timing::DeltaReferenceKind::todayBest;  // no earlier session that day: selection alone
  const auto rebuilt = await(hydrator().hydrate(withChannel));
  ASSERT_TRUE(rebuilt.has_value());
  // The first hydration read no channels, so the single entry belongs to this one.
  EXPECT_EQ(source->channelReads, std::vector<std::string>{"s1"});
  EXPECT_TRUE(rebuilt->cornerMarkers.empty());
  EXPECT_EQ(rebuilt->deltaReference->selection.kind(), lap_timing::DeltaReferenceKind::todayBest);
  EXPECT_FALSE(rebuilt->deltaReference->carriedOver.has_value());
}

// Each case starts from a descriptor that would hydrate, breaks one thing and expects an empty
// result with its own warning.
TEST_F(VideoExportRequestHydratorTest, ADescriptorThatCannotBeRebuiltGivesNoneWithOneWarning) {
  struct Case {
    const char* name;
    std::function<void(VideoExportRequestDescriptor&)> damage;
    const char* warning;
  };
  const Case cases[] = {
      {"session deleted", [](auto& d) { d.sessionId = "gone"; }, "Dropping persisted export: session no longer exists"},
      {"layout unreadable", [](auto& d) { d.layoutPayload = Json::object(); },
       "Dropping persisted export: layout could not be decoded"},
      {"contributing session gone",
       [](auto& d) {
         // The anchor "s1" still exists, so this case passes the session and layout checks and
         // fails only on the contributor "s9".
         d.dayOptimal = DayOptimalExportDescriptorData{.lapTimeMs = 60'000,
                                                       .segments = {{.sessionKey = "k9", .sessionId = "s9"}}};
       },
       "Dropping persisted day-optimal export: a contributing session no longer exists"},
      {"stream unreadable", [this](auto&) { source->failGps = true; }, "Failed to rebuild a persisted export; dropping it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log and failGps belong to the fixture and outlive an iteration, so both are reset before
    // the damage is applied. The last case damages the source and not the descriptor.
    recorded.clear();
    source->failGps = false;
    auto descriptor = descriptorFor("s1");
    c.damage(descriptor);
    EXPECT_EQ(await(hydrator().hydrate(descriptor)), std::nullopt);
    EXPECT_EQ(warnings(c.warning), 1u);
    EXPECT_EQ(warnings(""), 1u) << "one warning and no other";
  }
  // gpsReads is not cleared in the loop. The two reads are the anchor's, once for the missing
  // contributor and once for the unreadable stream.
  EXPECT_EQ(source->gpsReads.size(), 2u) << "a deleted session or unreadable layout loads nothing";
}

TEST_F(VideoExportRequestHydratorTest, ADayOptimalExportLoadsEachContributorOnce) {
  auto descriptor = descriptorFor("s1");
  // Three segments come from two sessions, with "k2" used twice. Their lengths of 800, 600 and 600
  // ms give the output starts 0, 800 and 1400. They add up to 2000 ms, not to lapTimeMs, so the
  // duration check below shows that the stored lap time is used and not a sum.
  descriptor.dayOptimal = DayOptimalExportDescriptorData{
      .lapTimeMs = 61'500,
      .segments = {{.sessionKey = "k2", .sessionId = "s2", .lapNumber = 3, .telemetryStartMs = 100, .telemetryEndMs = 900,
                    .outputStartMs = 0, .firstSectionIndex = 0, .lastSectionIndex = 0},
                   {.sessionKey = "k1", .sessionId = "s1", .lapNumber = 4, .telemetryStartMs = 200, .telemetryEndMs = 800,
                    .outputStartMs = 800, .firstSectionIndex = 1, .lastSectionIndex = 1},
                   {.sessionKey = "k2", .sessionId = "s2", .lapNumber = 3, .telemetryStartMs = 900, .telemetryEndMs = 1500,
                    .outputStartMs = 1400, .firstSectionIndex = 2, .lastSectionIndex = 2}},
      .dayBestLapSessionKey = "k2",
      .dayBestLapNumber = 3};
  const auto request = await(hydrator().hydrate(descriptor));
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(request->dayOptimal.has_value());
  // The anchor is read first although the first segment belongs to "s2", and the second "k2"
  // segment causes no further read.
  EXPECT_EQ(source->gpsReads, (std::vector<std::string>{"s1", "s2"})) << "the anchor's data is reused";
  EXPECT_EQ(request->dayOptimal->sessions.size(), 2u);
  // The map is keyed by session key, not by id. Comparing pointers proves that the playback data
  // is shared and not loaded again.
  EXPECT_EQ(request->dayOptimal->sessions.at("k1").data, request->playbackData);
  EXPECT_FALSE(request->dayOptimal->dayBestSession.has_value()) << "the day-best lap's session already contributes";
  const auto& plan = request->dayOptimal->plan;
  EXPECT_EQ(plan.lapDurationMs(), 61'500);
  ASSERT_EQ(plan.segments().size(), 3u);
  EXPECT_EQ(plan.segments()[1].outputOffsetMs, 800);
  EXPECT_EQ(plan.segments()[1].sessionKey, "k1");
  EXPECT_FALSE(request->deltaReference.has_value()) << "a day-optimal export carries its own reference";
}

}  // namespace
}  // namespace quorvane::video_export
