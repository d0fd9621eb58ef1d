/*
 * Loads the driven outline of a venue group's best lap together with the named corners of its
 * track. load picks the session that holds the lap, starts a coroutine and returns a shared
 * future, which runLoad resolves through the completer. The GPS rows are read first and the
 * catalogue after them. A failed GPS read fails the future, while a failed catalogue read only
 * leaves the corners empty.
 */
#include "desktop/features/session_cards/session_day_track_outline_loader.h"

#include "core/features/tracks/data/shared_track_catalog.h"
#include "core/features/tracks/domain/find_catalog_track.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {
namespace session_day_track_outline_loader {
namespace {

// The lap is held by value, because the load can go on after the caller's group is gone.
struct LapChoice {
  SessionRecordingPtr session;
  SessionLapSummary lap;
};

// The session holding the day's best lap itself (the very lap, not an equal one of another session).
std::optional<LapChoice> bestLapSession(const SessionDayVenueGroup& group) {
  const SessionLapSummary* best = group.bestLap();
  if (!best) return std::nullopt;
  for (const auto& session : group.sessions) {
    for (const auto& lap : session->laps) {
      if (&lap == best) return LapChoice{session, lap};
    }
  }
  return std::nullopt;
}

QCoro::Task<SessionDayTrackOutline> loadOutline(std::shared_ptr<session::SessionStreamSource> source,
                                                PlaybackSessionDayTrackOutlineLoader::CatalogLoader catalog,
                                                std::optional<LapChoice> choice) {
  SessionDayTrackOutline record;
  // A group without a best lap is no failure: the future succeeds with the record's default empty
  // lists.
  if (!choice) co_return record;
  auto rows = co_await source->loadGpsSamples(*choice->session);
  // Without rows the outline stays the empty default, and the corners are still loaded.
  if (rows) record.outline = TrackOutlineBuilder::build(*rows, choice->lap.startedAtMs, choice->lap.endedAtMs);
  auto corners = co_await PlaybackSessionDayTrackOutlineLoader::namedCornersOf(std::move(catalog), *choice->session);
  record.namedCorners = std::make_shared<const std::vector<TrackNamedCorner>>(std::move(corners));
  co_return record;
}

QCoro::Task<void> runLoad(Completer<SessionDayTrackOutline> completer, std::shared_ptr<session::SessionStreamSource> source,
                          PlaybackSessionDayTrackOutlineLoader::CatalogLoader catalog,
                          std::optional<LapChoice> choice) {
  auto outcome = co_await settle(loadOutline(std::move(source), std::move(catalog), std::move(choice)));
  completer.resolve(std::move(outcome));
}

}  // namespace
}  // namespace session_day_track_outline_loader

using namespace session_day_track_outline_loader;

PlaybackSessionDayTrackOutlineLoader::PlaybackSessionDayTrackOutlineLoader(
    std::shared_ptr<session::SessionStreamSource> playbackSource, CatalogLoader catalog)
    : source_(std::move(playbackSource)), catalog_(std::move(catalog)) {
  // An empty std::function would throw when called, so it is replaced here once for all loads.
  if (!catalog_) catalog_ = [] { return loadSharedTrackCatalog(); };
}

SessionDayTrackOutlineFuture PlaybackSessionDayTrackOutlineLoader::load(const SessionDayVenueGroup& group) const {
  Completer<SessionDayTrackOutline> completer;
  auto future = completer.future();
  // The coroutine gets its own copies of the source and the catalogue function and uses nothing of
  // the loader, which may therefore be destroyed during a load.
  runLoad(completer, source_, catalog_, bestLapSession(group));
  return future;
}

QCoro::Task<std::vector<TrackNamedCorner>> PlaybackSessionDayTrackOutlineLoader::namedCornersOf(
    CatalogLoader catalog, SessionRecordingSummary session) {
  // The reference stays valid across the wait, because catalog is a parameter and lives in the
  // coroutine's frame.
  auto loaded = co_await settleAction([&catalog] { return catalog(); });
  if (loaded.failed()) {
    AppLog::of("desktop_sessions")
        .warning("Track catalogue unavailable; the day hero has no corner names.",
                 {{"operation", "load_day_hero_corner_names"}, {"error_type", db::errorTypeName(loaded.error)}});
    co_return std::vector<TrackNamedCorner>{};
  }
  const auto track = findCatalogTrack(*loaded.value, session.trackId, session.layoutId);
  // A session whose track isn't in the catalogue simply has no corners, and nothing is logged.
  if (!track) co_return std::vector<TrackNamedCorner>{};
  std::vector<TrackNamedCorner> corners = track->namedCorners;
  co_return corners;
}

}  // namespace quorvane::desktop
