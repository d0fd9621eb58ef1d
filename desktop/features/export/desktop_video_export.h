#pragma once

// The one object through which the desktop reaches the video export machinery: the queue, the request
// builder, the preflight, the save destinations and their delivery, and the reads an export needs. Start-up
// builds it once; without the export queue or the library's playback data there is none and the screens
// offer no video export.

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/overlay_layouts/data/video_overlay_layouts.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_composition.h"
#include "desktop/features/export/desktop_export_destinations.h"
#include "desktop/features/export/desktop_video_export_preflight.h"

namespace quorvane::settings {
class UnitPreferences;
}
namespace quorvane::lap_analysis {
class DayOptimalLapPreparer;
}
namespace quorvane::lap_timing {
class InMemoryDayOptimalLapCache;
}
namespace quorvane::video_export {
class DayOptimalVideoExportPreparer;
class VideoExportQueueCoordinator;
class VideoExportRequestBuilder;
class VideoExportRequestHydrator;
struct VideoExportRequestDescriptor;
}  // namespace quorvane::video_export
namespace quorvane::session {
class SessionStreamSource;
}  // namespace quorvane::session
namespace quorvane::session_video {
class SessionVideoCompositionStore;
class SessionVideoExportService;
class SessionVideoLinkStore;
class VideoExportCodecStore;
}  // namespace quorvane::session_video

namespace quorvane::desktop {

class LinkStoreSessionVideoClipResolver;

// A session's video composition and the overlay layout its export uses.
struct DesktopExportLayoutSnapshot {
  session_video::SessionVideoComposition composition;
  overlay_layouts::SessionVideoLayoutDocumentPtr layout;
};
using DesktopExportLayoutSnapshotFn = std::function<QCoro::Task<DesktopExportLayoutSnapshot>()>;

class DesktopVideoExport {
 public:
  struct Inputs {
    std::shared_ptr<video_export::VideoExportQueueCoordinator> queue;
    std::shared_ptr<video_export::VideoExportRequestBuilder> builder;
    std::shared_ptr<session::SessionStreamSource> streams;  // the library's restoring playback data
    std::shared_ptr<settings::UnitPreferences> units;
    std::shared_ptr<session_video::SessionVideoLinkStore> links;
    std::shared_ptr<session_video::SessionVideoExportService> service;
    std::shared_ptr<session_video::VideoExportCodecStore> codecStore;  // may be null: H.264
    std::function<std::shared_ptr<session_video::SessionVideoCompositionStore>()> makeCompositionStore;
    std::shared_ptr<overlay_layouts::VideoOverlayLayouts> layouts;
    std::shared_ptr<LinkStoreSessionVideoClipResolver> clipResolver;  // may be null: no explanation
    std::filesystem::path supportDirectory;                          // holds export_destinations.json
    // The library's sessions, for the day-optimal scope and its footage; none offers no day optimal lap.
    std::function<QCoro::Task<std::vector<SessionRecordingSummary>>()> loadSessions;
    // Rebuilds a stored export for `retry`; none retries nothing.
    std::shared_ptr<video_export::VideoExportRequestHydrator> hydrator;
    // Tests replace the file test; the desktop one asks on a worker within a time limit.
    DesktopVideoExportPreflight::FileExists fileExists;
  };

  // Logs what it was given; none without the queue, the builder, the export service or the playback data.
  static std::shared_ptr<DesktopVideoExport> resolve(Inputs inputs);

  const std::shared_ptr<video_export::VideoExportQueueCoordinator>& queue() const { return in_.queue; }
  const std::shared_ptr<video_export::VideoExportRequestBuilder>& builder() const { return in_.builder; }
  const std::shared_ptr<session::SessionStreamSource>& streams() const { return in_.streams; }
  const std::shared_ptr<settings::UnitPreferences>& units() const { return in_.units; }
  const std::shared_ptr<session_video::SessionVideoLinkStore>& links() const { return in_.links; }
  const std::shared_ptr<session_video::SessionVideoExportService>& service() const { return in_.service; }
  DesktopVideoExportPreflight& preflight() { return *preflight_; }
  const std::shared_ptr<DesktopExportDestinationStore>& destinations() const { return destinations_; }
  DesktopExportDestinationDelivery* delivery() const { return delivery_.get(); }
  const std::function<QCoro::Task<std::vector<SessionRecordingSummary>>()>& loadSessions() const {
    return in_.loadSessions;
  }
  // The day analysis over the playback data, the footage plan over the links, and the day analyses of
  // this run (owned here, so that dialogs opened one after the other share them).
  const std::shared_ptr<lap_analysis::DayOptimalLapPreparer>& dayOptimalLaps() const { return dayOptimalLaps_; }
  const std::shared_ptr<video_export::DayOptimalVideoExportPreparer>& dayOptimalVideo() const { return dayOptimalVideo_; }
  const std::shared_ptr<lap_timing::InMemoryDayOptimalLapCache>& dayOptimalCache() const { return dayOptimalCache_; }

  // `session` with the footage alignment the library holds now (a sync saves it there before its clips), so
  // that a check and an export judge the clips with the offset stored beside them; `session` as given when
  // the library is not reachable or no longer has it.
  QCoro::Task<SessionRecordingSummary> withStoredAlignment(SessionRecordingSummary session);
  // Whether new exports are encoded in several chunks at once on the host's encoders; never fails.
  QCoro::Task<bool> fastExportAvailable();
  // The session's stored composition and its effective overlay layout, as an export started away from the
  // session page uses them.
  QCoro::Task<DesktopExportLayoutSnapshot> layoutSnapshotFor(SessionRecordingSummary session);
  // The layouts a day export offers: the library's landscape layout first, then the landscape built-ins and
  // the presets, each id once (a later document with a listed id takes the earlier one's place).
  QCoro::Task<std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>> layoutChoices();
  // Queues a stored export again: the entry id that carries it, or none when it cannot be rebuilt or the queue
  // takes no more work. `destination` (the file first chosen) is recorded only for a new entry, and only when
  // it is an absolute path in an existing folder; what stands there is never overwritten (an empty
  // placeholder is reused, anything else gets a numbered name beside it).
  QCoro::Task<std::optional<std::string>> retry(video_export::VideoExportRequestDescriptor descriptor,
                                                std::optional<std::string> destination);
  // Shows a file in the file manager through the host; false when it could not.
  QCoro::Task<bool> revealInFileManager(std::string path);

 private:
  explicit DesktopVideoExport(Inputs inputs);

  Inputs in_;
  std::unique_ptr<DesktopVideoExportPreflight> preflight_;
  std::shared_ptr<DesktopExportDestinationStore> destinations_;
  std::unique_ptr<DesktopExportDestinationDelivery> delivery_;
  std::shared_ptr<lap_analysis::DayOptimalLapPreparer> dayOptimalLaps_;
  std::shared_ptr<video_export::DayOptimalVideoExportPreparer> dayOptimalVideo_;
  std::shared_ptr<lap_timing::InMemoryDayOptimalLapCache> dayOptimalCache_;
};

// Where a retried export goes, for the path first chosen: none unless it is absolute in an existing folder;
// the path itself when nothing stands there (claimed), when the first save's empty claim stands beside it and
// `claims` knows it as an export's not given back, or when an empty file stands there with nothing beside it
// (claimed); else the first free numbered name beside it, claimed through `claims`. Never overwrites anything.
QCoro::Task<std::optional<std::filesystem::path>> desktopRetryDestination(
    std::shared_ptr<DesktopExportDestinationStore> claims, std::filesystem::path chosen);

}  // namespace quorvane::desktop
