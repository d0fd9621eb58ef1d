#include "desktop/features/session_cards/session_track_map_card.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <QPointer>

#include "desktop/features/track_map/session_route_map.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

SessionTrackMapCard::SessionTrackMapCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("session-track-map-card"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#session-track-map-card { border: 1px solid %1; border-radius: 10px; }")
                    .arg(cssColor(desktopTheme().colors().outline)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  title_ = new DesktopElidedLabel(QString(), this);
  title_->setObjectName(QStringLiteral("session-track-map-title"));
  QFont font = desktopTheme().fontOfSize(11, 700);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
  title_->setFont(font);
  title_->setColor(desktopTheme().colors().mutedText);
  column->addWidget(title_);
  SessionRouteMapInputs inputs;
  inputs.key = QStringLiteral("session-track-map");
  inputs.satellite = true;
  inputs.car = car_;
  map_ = new SessionRouteMap(std::move(inputs), this);
  map_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  column->addWidget(map_, 1);
  applyTexts();
}

void SessionTrackMapCard::setSession(QString trackName, samples::GpsSampleListPtr route, std::int64_t durationMs,
                                     std::optional<SessionLapSummary> lap, bool routePending) {
  trackName_ = std::move(trackName);
  // The map rebuilds its outline for other rows or another lap object; an equal lap keeps the one it has.
  if (lap != (lap_ ? std::optional<SessionLapSummary>(*lap_) : std::nullopt)) {
    lap_ = lap ? std::make_shared<const SessionLapSummary>(*lap) : nullptr;
  }
  route_ = std::move(route);
  durationMs_ = durationMs;
  routePending_ = routePending && !route_;
  applyTexts();
}

void SessionTrackMapCard::setCar(std::optional<samples::SessionGpsSample> sample) {
  if (!sample && !car_->value()) return;
  car_->set(std::move(sample));
}

QString SessionTrackMapCard::shownTrackName() const { return title_->text(); }
const TrackOutline& SessionTrackMapCard::outline() const { return map_->outline(); }
bool SessionTrackMapCard::showsNoRouteNotice() const { return map_->showsNoRouteNotice(); }
int SessionTrackMapCard::outlineBuilds() const { return map_->outlineBuilds(); }

void SessionTrackMapCard::applyTexts() {
  const QString upper = trackName_.toUpper();
  // One line, cut with an ellipsis when the card is narrow.
  title_->setText(upper);
  title_->setToolTip(upper);
  SessionRouteMapInputs inputs;
  inputs.key = QStringLiteral("session-track-map");
  inputs.samples = route_;
  inputs.durationMs = durationMs_;
  inputs.lap = lap_;
  inputs.satellite = satellite_;
  inputs.car = car_;
  QPointer<SessionTrackMapCard> self(this);
  inputs.onSatelliteChanged = [self](bool shown) {
    if (!self) return;
    self->satellite_ = shown;
    self->applyTexts();
  };
  if (const auto* texts = l10n::appLocalizationsOf(this)) {
    inputs.noRouteText = QString::fromUtf8(routePending_ ? texts->loading() : texts->noGpsRoutePoints());
  }
  map_->setInputs(std::move(inputs));
}

void SessionTrackMapCard::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::ParentChange) applyTexts();
}

}  // namespace quorvane::desktop
