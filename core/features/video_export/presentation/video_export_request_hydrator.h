#pragma once

// Rebuilds a queued export's request from its persisted descriptor and the current session library: the
// session, its playback data, the layout decoded from the stored payload, the delta reference from the
// default setting, chase-map corner markers and, for a day-optimal export, its contributing sessions. Every
// other field is taken from the descriptor as stored. A descriptor that can no longer be rebuilt (its session
// gone, its layout unreadable, a contributing session gone, any other failure) gives none with one warning on
// "video_export_queue".

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/lap_timing/domain/delta_reference.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"

namespace quorvane::settings {
class UnitPreferences;
}
namespace quorvane::session_video {
class SessionVideoLinkStore;
}

namespace quorvane::session {
class SessionStreamSource;
}  // namespace quorvane::session

namespace quorvane::video_export {

// A session's playback data for an export: its streams, CAN-bus channels only when asked (a failed read gives
// none), its linked clips (the first clip's file as the video), the display units and the GPS brake estimate
// (a failure there is reported and the data built without it).
QCoro::Task<playback::SessionPlaybackData::Ptr> loadVideoExportPlaybackData(std::shared_ptr<session::SessionStreamSource> repository,
                                                                  SessionRecordingSummary session,
                                                                  std::shared_ptr<settings::UnitPreferences> units,
                                                                  std::shared_ptr<session_video::SessionVideoLinkStore> links,
                                                                  bool includeExtraChannels = true);

QCoro::Task<video_overlay::DayOptimalExportSession> loadDayOptimalExportSession(bool includeExtraChannels,
                                                                std::shared_ptr<session::SessionStreamSource> repository,
                                                                SessionRecordingSummary session,
                                                                std::shared_ptr<settings::UnitPreferences> units,
                                                                std::shared_ptr<session_video::SessionVideoLinkStore> links);

class DefaultVideoExportRequestHydrator final : public VideoExportRequestHydrator {
 public:
  using SessionsLoader = std::function<QCoro::Task<std::vector<SessionRecordingSummary>>()>;
  using DefaultDeltaReference = std::function<lap_timing::DeltaReferenceKind()>;

  struct Sources {
    SessionsLoader loadSessions;
    std::shared_ptr<session::SessionStreamSource> repository;
    DefaultDeltaReference defaultDeltaReference;  // null: session best
    std::shared_ptr<settings::UnitPreferences> units;
    std::shared_ptr<session_video::SessionVideoLinkStore> links;
    const TrackLayoutCatalog* catalog = nullptr;  // null: the runtime catalogue
  };

  explicit DefaultVideoExportRequestHydrator(Sources sources) : s_(std::move(sources)) {}

  QCoro::Task<std::optional<VideoExportPrepareRequest>> hydrate(VideoExportRequestDescriptor descriptor) override;

 private:
  QCoro::Task<std::optional<VideoExportPrepareRequest>> rebuild(VideoExportRequestDescriptor descriptor);
  QCoro::Task<std::optional<DayOptimalVideoExportRequestData>> hydrateDayOptimal(
      SessionRecordingSummary anchor, playback::SessionPlaybackData::Ptr anchorData, DayOptimalExportDescriptorData data,
      bool extraChannels, std::vector<SessionRecordingSummary> sessions);
  QCoro::Task<lap_timing::PreparedDeltaReference> resolveDeltaReference(SessionRecordingSummary session,
                                                                        std::vector<SessionRecordingSummary> sessions);

  Sources s_;
};

}  // namespace quorvane::video_export
