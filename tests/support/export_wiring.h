#pragma once

// The video export wiring over a real queue, link store and destination store in one temporary folder, for
// the export view model, dialog and page tests. Footage files are plain files the fixed probe calls one
// minute of video; the queue prepares at once and hands every entry to the fake export service.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <tuple>

#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/features/session_video/data/video_export_queue_store.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "core/features/video_export/presentation/video_export_request_builder.h"
#include "desktop/features/export/desktop_session_export_view_model.h"
#include "desktop/features/export/desktop_video_export.h"
#include "tests/support/export_circuit_drive.h"
#include "tests/support/fake_video_export_service.h"
#include "tests/support/fixed_video_probe.h"
#include "tests/support/lap_analysis_sources.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"

namespace quorvane::desktop::export_wiring {

namespace fs = std::filesystem;
using session_video::SessionVideoSegment;
using testing::await;

inline std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline SessionLapSummary lap(std::int64_t number, std::int64_t startMs, std::int64_t endMs,
                      SessionLapType type = SessionLapType::timed) {
  return SessionLapSummary{.number = number, .startedAtMs = startMs, .endedAtMs = endMs, .durationMs = endMs - startMs,
                           .type = type};
}

inline SessionRecordingSummary sessionWith(std::string id, std::string key, std::vector<SessionLapSummary> laps) {
  SessionRecordingSummary session;
  session.id = std::move(id);
  session.localKey = std::move(key);
  session.trackName = "Kessel Ring";
  session.laps = std::move(laps);
  return session;
}

// Prepares at once: the queue hands every entry straight to the fake export service.
class InstantPreparer final : public video_export::VideoExportPreparer {
 public:
  QCoro::Task<session_video::SessionVideoExportSpec> prepare(video_export::VideoExportPrepareRequest, std::function<bool()>,
                                                             ProgressCallback) override {
    co_return session_video::SessionVideoExportSpec{};
  }
};

class NoHydrator final : public video_export::VideoExportRequestHydrator {
 public:
  QCoro::Task<std::optional<video_export::VideoExportPrepareRequest>> hydrate(
      video_export::VideoExportRequestDescriptor) override {
    co_return std::nullopt;
  }
};

// Rebuilds a stored export of a session it knows into a plain whole-video request; none for any other.
class KnownSessionsHydrator final : public video_export::VideoExportRequestHydrator {
 public:
  QCoro::Task<std::optional<video_export::VideoExportPrepareRequest>> hydrate(
      video_export::VideoExportRequestDescriptor descriptor) override {
    std::optional<video_export::VideoExportPrepareRequest> request;
    for (const auto& session : sessions) {
      if (session.id != descriptor.sessionId) continue;
      request.emplace();
      request->session = session;
      request->target = descriptor.target;
      request->metadata = descriptor.metadata;
    }
    co_return request;
  }
  std::vector<SessionRecordingSummary> sessions;
};

// The video export over a queue that prepares at once, the fake export service, the streams and the links;
// its destinations file lies in `root`. The caller disposes of the queue.
inline std::pair<std::shared_ptr<video_export::VideoExportQueueCoordinator>, std::shared_ptr<DesktopVideoExport>>
makeVideoExport(const fs::path& root, std::shared_ptr<session::SessionStreamSource> streams,
                std::shared_ptr<session_video::SessionVideoLinkStore> links,
                std::shared_ptr<session_video::SessionVideoExportService> service,
                std::shared_ptr<video_export::VideoExportRequestHydrator> hydrator = nullptr,
                std::function<QCoro::Task<std::vector<SessionRecordingSummary>>()> loadSessions = {}) {
  auto queue = video_export::VideoExportQueueCoordinator::create(
      {.preparer = std::make_shared<InstantPreparer>(),
       .hydrator = std::make_shared<NoHydrator>(),
       .service = service,
       .store = std::make_shared<session_video::FileVideoExportQueueStore>(
           [root]() -> QCoro::Task<fs::path> { co_return root; }),
       .cleanupGuard = nullptr,
       .chaseFrames = nullptr,
       .clock = nullptr});
  DesktopVideoExport::Inputs inputs;
  inputs.queue = queue;
  inputs.builder = std::make_shared<video_export::VideoExportRequestBuilder>(false, nullptr);
  inputs.streams = std::move(streams);
  inputs.units = std::make_shared<testing::FixedUnitPreferences>();
  inputs.links = std::move(links);
  inputs.service = std::move(service);
  inputs.supportDirectory = root;
  inputs.hydrator = std::move(hydrator);
  inputs.loadSessions = std::move(loadSessions);
  return {queue, DesktopVideoExport::resolve(std::move(inputs))};
}

// The video export wiring over a real queue, link store and destination store in one temporary folder; the footage
// files are plain files the fixed probe calls one minute of video.
class ExportWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(dir_.path().toStdString()) / "support";
    fs::create_directories(root_);
    links_ = std::make_shared<session_video::FileSessionVideoLinkStore>(
        std::make_shared<session_media::SessionVideoCleanupExportGuard>(), std::make_shared<testing::FixedVideoProbe>(),
        std::make_shared<session_video::SessionVideoOperationGate>(), root_);
    std::tie(queue_, videoExport_) =
        makeVideoExport(root_, streams_, links_, service_, hydrator_,
                        [this]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
                          std::vector<SessionRecordingSummary> listed = library_;  // co_return moves a member
                          co_return listed;
                        });
    ASSERT_TRUE(videoExport_);
  }
  void TearDown() override { queue_->dispose(); }

  fs::path place(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }
  std::string clip(const std::string& name) {
    std::ofstream(place(name)) << "video";
    return place(name).string();
  }
  void link(const SessionRecordingSummary& session, std::vector<SessionVideoSegment> segments) {
    const auto lease = await(links_->beginMutationLease(*session.localKey));
    await(links_->saveSegmentsWithToken(session, std::move(segments), lease.token));
    await(links_->releaseMutationLease(lease));
  }
  static SessionVideoSegment segment(std::string path, std::string group = "g1") {
    return SessionVideoSegment{.localPath = std::move(path), .sourceId = "gopro", .groupId = std::move(group),
                               .sessionStartMs = 0, .sessionEndMs = 60'000};
  }
  // A session with an out lap and three timed laps, all inside its one minute of linked footage.
  SessionRecordingSummary filmedSession(const std::string& id, const std::string& key) {
    auto session = sessionWith(id, key,
                               {lap(0, 0, 5'000, SessionLapType::out), lap(1, 5'000, 20'000), lap(2, 20'000, 35'000),
                                lap(3, 35'000, 50'000)});
    link(session, {segment(clip(key + ".mp4"))});
    return session;
  }
  // Sessions of the circuit drive on one morning in one car (by id and hour), each filmed whole and listed by
  // the library: the day has its optimal lap.
  std::vector<SessionRecordingSummary> filmedDrives(const std::vector<std::pair<std::string, int>>& idsAndHours) {
    const auto& drive = testing::circuitDrive();
    streams_->gps = drive.gps;
    streams_->obd = drive.obd;
    std::vector<SessionRecordingSummary> sessions;
    for (const auto& [id, hour] : idsAndHours) {
      sessions.push_back(drive.sessionOf(id, hour));
      auto whole = segment(clip(*sessions.back().localKey + ".mp4"));
      whole.sessionEndMs = drive.durationMs;
      link(sessions.back(), {whole});
    }
    library_ = sessions;
    return sessions;
  }
  std::unique_ptr<DesktopSessionExportViewModel> modelFor(const SessionRecordingSummary& session) {
    auto model = std::make_unique<DesktopSessionExportViewModel>(
        session, videoExport_, []() -> QCoro::Task<DesktopExportLayoutSnapshot> {
          co_return DesktopExportLayoutSnapshot{{}, std::make_shared<overlay_layouts::SessionVideoLayoutDocument>()};
        });
    await(model->start());
    return model;
  }
  // A save panel that answers `path` (claiming it through the destinations, with an empty partial, as the real
  // one does) and counts its calls.
  DesktopSaveChooser chooserAt(std::optional<fs::path> path) {
    return [this, path](std::string name) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
      suggested_.push_back(name);
      std::optional<DesktopSaveChoice> choice;
      if (path) {
        auto claiming = videoExport_->destinations()->claim(*path);
        co_await std::move(claiming);
        choice = DesktopSaveChoice{*path, true};
      }
      co_return choice;
    };
  }

  QTemporaryDir dir_;
  fs::path root_;
  testing::RecordingObservability observed_;
  std::shared_ptr<testing::FakeVideoExportService> service_ = std::make_shared<testing::FakeVideoExportService>();
  std::shared_ptr<testing::GatedStreamSource> streams_ = std::make_shared<testing::GatedStreamSource>();
  std::shared_ptr<KnownSessionsHydrator> hydrator_ = std::make_shared<KnownSessionsHydrator>();
  std::shared_ptr<session_video::FileSessionVideoLinkStore> links_;
  std::shared_ptr<video_export::VideoExportQueueCoordinator> queue_;
  std::shared_ptr<DesktopVideoExport> videoExport_;
  std::vector<std::string> suggested_;
  std::vector<SessionRecordingSummary> library_;  // what the library lists, for the day optimal lap
};


}  // namespace quorvane::desktop::export_wiring
