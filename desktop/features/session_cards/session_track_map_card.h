#pragma once

// The session page's track card: the track name above the session's route map: the chosen lap's closed
// outline, or the whole route thinned, on the track map with its imagery, zoom and fit buttons, and the car
// at the video's playhead.

#include <QFrame>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/tracks/domain/track_outline.h"
#include "core/platform/values/value_notifier.h"

namespace quorvane::desktop {

class DesktopElidedLabel;
class SessionRouteMap;

class SessionTrackMapCard : public QFrame {
  Q_OBJECT

 public:
  explicit SessionTrackMapCard(QWidget* parent = nullptr);

  // The lap is the session's best, else its first lap row's, else none; `durationMs` ends the route.
  // `routePending`: no route yet, and one may still come: the map says it is loading, not that there is none.
  void setSession(QString trackName, samples::GpsSampleListPtr route, std::int64_t durationMs,
                  std::optional<SessionLapSummary> lap, bool routePending = false);

  QString shownTrackName() const;
  const TrackOutline& outline() const;
  bool showsNoRouteNotice() const;
  int outlineBuilds() const;
  // The GPS sample under the video's playhead: the map's car dot, which the map follows when zoomed in.
  void setCar(std::optional<samples::SessionGpsSample> sample);
  const std::optional<samples::SessionGpsSample>& car() const { return car_->value(); }
  SessionRouteMap* routeMap() const { return map_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyTexts();

  QString trackName_;
  DesktopElidedLabel* title_ = nullptr;
  SessionRouteMap* map_ = nullptr;
  samples::GpsSampleListPtr route_;
  std::shared_ptr<const SessionLapSummary> lap_;
  std::int64_t durationMs_ = 0;
  bool routePending_ = false;
  bool satellite_ = true;
  std::shared_ptr<ValueNotifier<std::optional<samples::SessionGpsSample>>> car_ =
      std::make_shared<ValueNotifier<std::optional<samples::SessionGpsSample>>>();
};

}  // namespace quorvane::desktop
