#pragma once

// The session page's track card: the track name above a map of the session's route. Until the tiled map
// arrives the map area draws, without imagery, the chosen lap's closed outline or the whole route's open
// trace thinned for a small picture.

#include <QFrame>
#include <optional>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/tracks/domain/track_outline.h"


namespace quorvane::desktop {

class DesktopElidedLabel;
class SessionRouteOutlineView;

class SessionTrackMapCard : public QFrame {
  Q_OBJECT

 public:
  explicit SessionTrackMapCard(QWidget* parent = nullptr);

  // The lap is the session's best, else its first lap row's, else none; `durationMs` ends the route.
  void setSession(QString trackName, samples::GpsSampleListPtr route, std::int64_t durationMs,
                  std::optional<SessionLapSummary> lap);

  QString shownTrackName() const;
  const TrackOutline& outline() const;
  bool showsNoRouteNotice() const;
  int outlineBuilds() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyTexts();

  QString trackName_;
  DesktopElidedLabel* title_ = nullptr;
  SessionRouteOutlineView* map_ = nullptr;
};

}  // namespace quorvane::desktop
