#include "exportkit/models/track_video_export_request.h"

#include <gtest/gtest.h>

#include <mutex>

#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/models/track_video_export_failure.h"
#include "tests/support/captured_export_log.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

ChannelMap minimalRequest(ChannelMap extra = {}) {
  ChannelMap request{{"sourceVideoPath", "/videos/main.mp4"},
                     {"outputPath", "/exports/job-1/out.mp4"},
                     {"outputFileName", "out.mp4"},
                     {"clipStartMs", 1000}};
  for (const auto& [key, value] : extra) request.set(key, value);
  return request;
}

ChannelMap without(ChannelMap request, std::initializer_list<const char*> keys) {
  ChannelMap kept;
  for (const auto& [key, value] : request) {
    if (std::find_if(keys.begin(), keys.end(), [&key](const char* k) { return key == k; }) == keys.end()) kept.set(key, value);
  }
  return kept;
}

// Collects the diagnostic lines of one test.
class RecordedDiagnostics {
 public:
  RecordedDiagnostics() {
    TrackVideoExportDiagnostics::setSink([this](const std::string& message, const std::string& level) {
      std::lock_guard lock(mutex_);
      lines_.push_back(level + " " + message);
    });
  }
  ~RecordedDiagnostics() { TrackVideoExportDiagnostics::setSink({}); }

  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::string failureOf(const ChannelMap& arguments) {
  try {
    TrackVideoExportRequest::parse(arguments);
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.code(), "video-export-failed");
    EXPECT_EQ(failure.underlying(), nullptr);
    return failure.message();
  }
  return "no failure";
}

TEST(TrackVideoExportRequest, TheFirstMissingRequiredKeyFailsTheRequest) {
  struct Case {
    ChannelMap arguments;
    const char* message;
  };
  const Case cases[] = {
      {without(minimalRequest(), {"outputPath", "clipStartMs"}), "outputPath is required."},
      {minimalRequest({{"sourceVideoPath", ""}}), "sourceVideoPath is required."},
      {minimalRequest({{"sourceVideoPath", 5}}), "sourceVideoPath is required."},
      {minimalRequest({{"outputFileName", ChannelValue()}}), "outputFileName is required."},
      {minimalRequest({{"clipStartMs", "1500"}}), "clipStartMs is required."},
      {minimalRequest({{"clipStartMs", true}}), "clipStartMs is required."},
      {without(minimalRequest(), {"clipStartMs"}), "clipStartMs is required."},
      {minimalRequest({{"primaryVideoSources", ChannelList{ChannelMap{{"path", "/v/a.mp4"}, {"timelineStartMs", 0},
                                                                      {"timelineEndMs", 1}, {"sourceStartMs", 0},
                                                                      {"sourceEndMs", 1}},
                                                           ChannelMap{{"path", "/v/b.mp4"}, {"timelineStartMs", 1},
                                                                      {"sourceStartMs", 0}, {"sourceEndMs", 1}}}}}),
       "primaryVideoSources[1] is invalid."},
  };
  RecordedDiagnostics diagnostics;
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.arguments), c.message);
  EXPECT_TRUE(diagnostics.take().empty()) << "a failed read writes no line";
}

TEST(TrackVideoExportRequest, TheOutputPathMustBeAnAbsoluteMp4WithoutParentSteps) {
  for (const char* path : {"out.mp4", "exports/out.mp4", "/exports/../../etc/out.mp4", "/exports/out.mov", "/exports/.mp4",
                           "/exports/out.MP4", "/exports/out.mp4/", "/exports/job/.."}) {
    EXPECT_EQ(failureOf(minimalRequest({{"outputPath", path}})), "outputPath is required.") << path;
  }
  EXPECT_EQ(failureOf(minimalRequest({{"outputPath", std::string("/exports/a\0b.mp4", 16)}})), "outputPath is required.");
  for (const char* path : {"/exports/job-1/out.mp4", "/exports/./job/out.mp4", "/a..b/c..mp4"}) {
    EXPECT_EQ(failureOf(minimalRequest({{"outputPath", path}})), "no failure") << path;
  }
}

TEST(TrackVideoExportRequest, ClipTimesAndOptionalKeys) {
  RecordedDiagnostics diagnostics;
  const auto negative = TrackVideoExportRequest::parse(minimalRequest({{"clipStartMs", -250}}));
  EXPECT_EQ(negative.clipStartMs, 0);
  EXPECT_EQ(negative.clipOriginMs, 0);
  EXPECT_EQ(negative.overlayStartMs, 0);

  const auto request = TrackVideoExportRequest::parse(minimalRequest(
      {{"clipStartMs", 1500.9}, {"clipEndMs", "9000"}, {"preferHevc", "true"}, {"telemetryOffsetMs", "anything"},
       {"frames", ChannelList{"frame"}}, {"revLightsMaxRpm", 8000}, {"lapTimeLogLabel", ""},
       {"joinTransitions", ChannelList{ChannelMap{{"outputStartMs", 0}, {"durationMs", 0}, {"fromPath", "/v/a.mp4"},
                                                  {"fromSourceStartMs", 0}}}}}));
  EXPECT_EQ(request.clipStartMs, 1500);
  EXPECT_EQ(request.overlayStartMs, 1500);
  EXPECT_EQ(request.clipEndMs, std::nullopt);
  EXPECT_FALSE(request.preferHevc);
  EXPECT_TRUE(request.frames->empty());
  EXPECT_EQ(request.framesByVideoMs, request.frames);
  EXPECT_EQ(request.revLightsMaxRpm, 8000.0);
  EXPECT_EQ(request.lapTimeLogLabel, "");
  EXPECT_TRUE(request.joinTransitions.empty());
  EXPECT_FALSE(request.backgroundPicture);
  EXPECT_TRUE(TrackVideoExportRequest::parse(minimalRequest({{"preferHevc", true}})).preferHevc);
  EXPECT_FALSE(TrackVideoExportRequest::parse(minimalRequest({{"preferHevc", 1}})).preferHevc);
}

TEST(TrackVideoExportRequest, TheResponseHasItsFiveKeysInOrder) {
  RecordedDiagnostics diagnostics;
  const auto response = TrackVideoExportRequest::parse(minimalRequest()).response(500, false);
  EXPECT_EQ(response, (ChannelMap{{"path", "/exports/job-1/out.mp4"}, {"fileName", "out.mp4"}, {"mimeType", "video/mp4"},
                                  {"fileSizeBytes", 500}, {"savedToPhotos", false}}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : response) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "fileName", "mimeType", "fileSizeBytes", "savedToPhotos"}));
}

TEST(TrackVideoExportRequest, TellsTheDiagnosticsWhatWillBeDrawn) {
  RecordedDiagnostics diagnostics;
  TrackVideoExportRequest::parse(minimalRequest());
  EXPECT_EQ(diagnostics.take(), std::vector<std::string>{"debug [Quorvane VideoExport] Overlay layout: none (no overlay drawn)."});
  TrackVideoExportRequest::parse(minimalRequest({{"layout", ChannelValue()}}));
  EXPECT_EQ(diagnostics.take(),
            std::vector<std::string>{"debug [Quorvane VideoExport] Overlay layout payload invalid; no overlay will be drawn."});
  TrackVideoExportRequest::parse(minimalRequest({{"layout", ChannelMap{{"schemaVersion", 2}, {"widgets", ChannelList{}}}}}));
  EXPECT_EQ(diagnostics.take(),
            std::vector<std::string>{"debug [Quorvane VideoExport] Overlay layout payload invalid; no overlay will be drawn."});

  const ChannelList widgets{ChannelMap{{"type", "trackDate"}}, ChannelMap{{"type", "introTitle"}},
                            ChannelMap{{"type", "currentCorner"}}, ChannelMap{{"type", "panel"}, {"visible", false}}};
  const ChannelMap layout{{"schemaVersion", 1}, {"id", "race"}, {"widgets", widgets}};
  const ChannelMap source{{"sourceId", "rear"}, {"path", "/v/r1.mp4"},
                          {"chapters", ChannelList{ChannelMap{{"path", "/v/r1.mp4"}}, ChannelMap{{"path", "/v/r2.mp4"}}}}};
  const ChannelMap cut{{"path", "/v/a.mp4"}, {"timelineStartMs", 0}, {"timelineEndMs", 1}, {"sourceStartMs", 0}, {"sourceEndMs", 1}};
  TrackVideoExportRequest::parse(minimalRequest(
      {{"layout", layout},
       {"trackText", ChannelMap{{"trackDate", ChannelMap{{"track", "Spa"}, {"clock", ChannelMap{{"labels", ChannelList{"a", "b"}}}}}}}},
       {"frames", ChannelList{ChannelMap{{"videoMs", 0}, {"telemetryMs", 0}, {"corner", "Eau Rouge"}},
                              ChannelMap{{"videoMs", 33}, {"telemetryMs", 33}}}},
       {"videoSources", ChannelList{source, ChannelMap{{"sourceId", "side"}, {"path", "/v/s.mp4"}}}},
       {"primaryVideoSources", ChannelList{cut, cut}}}));
  EXPECT_EQ(diagnostics.take(),
            (std::vector<std::string>{
                "debug [Quorvane VideoExport] Overlay layout applied: id=race widgets=4 visible=3",
                "debug [Quorvane VideoExport] Track widgets: trackDate=true trackDateText=true clockSeconds=2 introMs=5000 "
                "introText=false",
                "debug [Quorvane VideoExport] Track widgets: text missing for a visible widget; it draws nothing",
                "debug [Quorvane VideoExport] Corner widgets: currentCorner=true framesInCorner=1",
                "debug [Quorvane VideoExport] Video sources: count=2 ids=rear(chapters=2),side",
                "debug [Quorvane VideoExport] Primary chapter plan: count=2",
            }));
}

TEST(TrackVideoExportDiagnostics, LinesReachTheSinkVerbatimWithTheirLevels) {
  RecordedDiagnostics diagnostics;
  TrackVideoExportDiagnostics::log("100% done %s %@", "warning");
  TrackVideoExportDiagnostics::log("[TrackExportPerf] chunk=1", "trace");
  EXPECT_EQ(diagnostics.take(), (std::vector<std::string>{"warning 100% done %s %@", "trace [TrackExportPerf] chunk=1"}));
  TrackVideoExportDiagnostics::setSink({});
  TrackVideoExportDiagnostics::log("no sink: the log alone", "debug");
  EXPECT_TRUE(diagnostics.take().empty());
}

// The host's log is what its terminal shows. While a sink carries the lines to the application's diagnostic log,
// the developer lines of an export stay off it; its warnings still reach both; without a sink all lines go there.
TEST(TrackVideoExportDiagnostics, WithASinkOnlyWarningsAlsoReachTheHostsLog) {
  const testing::CapturedExportLog hostLog;
  const_cast<QLoggingCategory&>(exportKitLog()).setEnabled(QtDebugMsg, true);
  {
    RecordedDiagnostics diagnostics;
    TrackVideoExportDiagnostics::log("[TrackExportPerf] frames=12 overlayCPU=1.20ms", "debug");
    TrackVideoExportDiagnostics::log("[TrackExportPerf][chunks] chunks=2", "trace");
    TrackVideoExportDiagnostics::log("[Quorvane VideoExport] speed dial: max=320 step=80", "info");
    TrackVideoExportDiagnostics::log("[Quorvane VideoExport] chunk 2 failed", "warning");
    EXPECT_EQ(diagnostics.take(), (std::vector<std::string>{
                                      "debug [TrackExportPerf] frames=12 overlayCPU=1.20ms",
                                      "trace [TrackExportPerf][chunks] chunks=2",
                                      "info [Quorvane VideoExport] speed dial: max=320 step=80",
                                      "warning [Quorvane VideoExport] chunk 2 failed",
                                  }));
  }
  EXPECT_EQ(hostLog.taken(), (std::vector<std::string>{"[Quorvane VideoExport] chunk 2 failed"}));
  TrackVideoExportDiagnostics::log("[TrackExportPerf] no sink", "debug");
  EXPECT_EQ(hostLog.taken(),
            (std::vector<std::string>{"[Quorvane VideoExport] chunk 2 failed", "[TrackExportPerf] no sink"}));
}

TEST(TrackVideoExportDiagnostics, ASinkMayLogAgainWithoutDeadlock) {
  std::vector<std::string> seen;
  TrackVideoExportDiagnostics::setSink([&seen](const std::string& message, const std::string&) {
    seen.push_back(message);
    if (seen.size() == 1) TrackVideoExportDiagnostics::log("echo", "debug");
  });
  TrackVideoExportDiagnostics::log("first", "debug");
  TrackVideoExportDiagnostics::setSink({});
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "echo"}));
}

TEST(TrackVideoExportRequest, ChunkCopiesShareTheFrames) {
  RecordedDiagnostics diagnostics;
  const auto request = TrackVideoExportRequest::parse(
      minimalRequest({{"frames", ChannelList{ChannelMap{{"videoMs", 66}, {"telemetryMs", 0}}, ChannelMap{{"videoMs", 0}, {"telemetryMs", 0}}}}}));
  TrackVideoExportRequest chunk = request;
  chunk.overlayStartMs = 11'000;
  EXPECT_EQ(chunk.frames.get(), request.frames.get());
  EXPECT_EQ(chunk.overlayOffsetMs(), 10'000);
  EXPECT_EQ(request.framesByVideoMs->front().videoMs, 0);
  EXPECT_EQ(request.frames->front().videoMs, 66);
}

}  // namespace
}  // namespace quorvane::exportkit
