#pragma once

// The host's real export job manager behind its channel, with the held fake renderer, and the application's
// export service talking to it over an in-process hub: jobs queued by the application run as host jobs.

#include <filesystem>
#include <memory>

#include "core/features/session_video/data/method_channel_session_video_export_service.h"
#include "core/platform/channels/channel_hub.h"
#include "exportkit/jobs/persistent_track_video_export_job_manager.h"
#include "runner/channels/desktop_video_export_channel.h"
#include "tests/support/fake_chunked_renderer.h"

namespace quorvane::testing {

struct HostExportJobs {
  // The manager keeps its job list and requests under `root`, copies "photos" jobs into `photosFolder`, and
  // the service stages its outputs in `root`/exports.
  HostExportJobs(const std::filesystem::path& root, const std::filesystem::path& photosFolder) {
    exportkit::PersistentTrackVideoExportJobManager::Options options;
    options.renderer = renderer;
    options.jobList = std::make_shared<exportkit::SettingsTrackVideoExportJobListStore>(root / "host_defaults.ini");
    options.requestFolder = root / "TrackVideoExportJobs";
    options.photosFolder = photosFolder;
    manager = std::make_shared<exportkit::PersistentTrackVideoExportJobManager>(std::move(options));
    host::DesktopVideoExportChannel::Options channelOptions;
    channelOptions.openFolder = [](const QUrl&) { return true; };
    channel = std::make_unique<host::DesktopVideoExportChannel>(
        hub.hostEnd(), manager, std::make_shared<exportkit::UnavailableTrackVideoExportRenderer>(),
        std::move(channelOptions));
    service = std::make_shared<session_video::MethodChannelSessionVideoExportService>(hub.appEnd(), root / "exports");
  }
  // The channel and the manager go before the hub.
  ~HostExportJobs() {
    channel.reset();
    manager.reset();
  }

  channels::ChannelHub hub;
  std::shared_ptr<FakeChunkedRenderer> renderer = std::make_shared<FakeChunkedRenderer>();
  std::shared_ptr<exportkit::PersistentTrackVideoExportJobManager> manager;
  std::unique_ptr<host::DesktopVideoExportChannel> channel;
  std::shared_ptr<session_video::MethodChannelSessionVideoExportService> service;
};

}  // namespace quorvane::testing
