#pragma once

// The outline of the track as driven on one day at one venue (the path of the day's best lap) and the
// catalogue's named corners of that venue, for the day screens' track card.

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <vector>

#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/domain/session_history_grouping.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/features/tracks/domain/track_outline.h"
#include "core/platform/async/completer.h"

namespace quorvane::desktop {

struct SessionDayTrackOutline {
  // Lists handed out once and shared: the card redraws only when it gets other lists.
  std::shared_ptr<const std::vector<TrackNamedCorner>> namedCorners =
      std::make_shared<const std::vector<TrackNamedCorner>>();
  TrackOutline outline = emptyTrackOutline();
};

using SessionDayTrackOutlineFuture = SharedFuture<SessionDayTrackOutline>;

class PlaybackSessionDayTrackOutlineLoader {
 public:
  using CatalogLoader = std::function<QCoro::Task<std::vector<TestTrackPtr>>()>;

  // Both are kept for the loader's life; the catalogue defaults to the process's shared one.
  explicit PlaybackSessionDayTrackOutlineLoader(std::shared_ptr<session::SessionStreamSource> playbackSource,
                                                CatalogLoader catalog = {});

  // Starts one load; every caller of the returned future gets the same record or the same failure (a
  // failed GPS read). Loads share nothing, and nothing is kept between them.
  SessionDayTrackOutlineFuture load(const SessionDayVenueGroup& group) const;

  // The named corners of the session's catalogue track; never fails (a catalogue failure is logged and
  // gives none).
  static QCoro::Task<std::vector<TrackNamedCorner>> namedCornersOf(CatalogLoader catalog,
                                                                   SessionRecordingSummary session);

 private:
  std::shared_ptr<session::SessionStreamSource> source_;
  CatalogLoader catalog_;
};

}  // namespace quorvane::desktop
