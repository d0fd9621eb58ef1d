#pragma once

#include <QPointer>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <vector>

#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "tests/support/lap_analysis_sources.h"

namespace quorvane::testing {

// The session's video set-up from a link store and composition store in a temporary folder, over the page's
// recording; the manifest is empty, so the set-up is the default layout over the band's clips.
struct LapVideoSetUps {
  QTemporaryDir dir;
  std::shared_ptr<session_video::SessionVideoOperationGate> gate = std::make_shared<session_video::SessionVideoOperationGate>();
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard =
      std::make_shared<session_media::SessionVideoCleanupExportGuard>();
  std::shared_ptr<session_video::FileSessionVideoLinkStore> links;
  // QPointer turns null when its model is destroyed, so a test can look at the models without
  // owning them or holding a dangling pointer.
  std::vector<QPointer<desktop::SessionVideoViewModel>> made;

  desktop::SessionVideoViewModelFactory factory(std::shared_ptr<session::SessionStreamSource> source) {
    const std::filesystem::path root = dir.path().toStdString();
    links = std::make_shared<session_video::FileSessionVideoLinkStore>(
        guard, std::make_shared<session_video::Mp4VideoMetadataProbe>(), gate, root);
    // Captures this to record the models, so the struct must neither move nor end while the
    // callable is in use.
    return [this, source, root](const SessionRecordingSummary& session) {
      desktop::SessionVideoViewModelServices s;
      s.playbackDataSource = source;
      s.unitPreferences = std::make_shared<FixedUnitPreferences>();
      s.compositionStore = std::make_shared<session_video::FileSessionVideoCompositionStore>(root);
      s.linkStore = links;
      s.saveVideoSyncOffset = [](SessionRecordingSummary,
                                 std::optional<session_video::SessionVideoMutationToken>) -> QCoro::Task<void> { co_return; };
      // Hands the summary back unchanged, so loading succeeds without a session store.
      s.loadSessionCopy = [](SessionRecordingSummary summary) -> QCoro::Task<std::optional<SessionRecordingSummary>> {
        co_return summary;
      };
      // Created without an owner: whoever calls the factory has to take the returned pointer.
      auto* model = new desktop::SessionVideoViewModel(session, s);
      made.emplace_back(model);
      return model;
    };
  }
};

}  // namespace quorvane::testing
