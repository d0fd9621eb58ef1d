#include "desktop/features/session_cards/session_track_map_card.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "desktop/features/session_cards/track_outline_painting.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

// The map area: the route outline, rebuilt only when the rows or the lap are other ones, or the notice.
class SessionRouteOutlineView final : public QWidget {
 public:
  explicit SessionRouteOutlineView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("session-track-map"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

  void set(samples::GpsSampleListPtr route, std::int64_t durationMs, std::optional<SessionLapSummary> lap) {
    if (route == route_ && lap == lap_) return;
    route_ = std::move(route);
    lap_ = std::move(lap);
    if (!route_) {
      outline_ = emptyTrackOutline();
    } else if (lap_) {
      outline_ = TrackOutlineBuilder::build(*route_, lap_->startedAtMs, lap_->endedAtMs);
    } else {
      outline_ = decimateRouteTrace(TrackOutlineBuilder::buildOpenRouteTrace(*route_, durationMs));
    }
    ++builds_;
    update();
  }

  void setNotice(QString notice) {
    notice_ = std::move(notice);
    update();
  }

  const TrackOutline& outline() const { return outline_; }
  int builds() const { return builds_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const auto& c = desktopTheme().colors();
    if (outline_->size() < 2) {
      p.setPen(c.mutedText);
      p.setFont(desktopTheme().font(DesktopTextRole::bodySmall));
      p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, notice_);
      return;
    }
    QColor route = c.mutedText;
    route.setAlphaF(0.85f);
    auto colours = TrackOutlinePaintColours::fromTheme();
    colours.outline = route;
    colours.tick = c.tertiary;
    paintTrackOutline(p, size(), *outline_, {}, colours, {2, 7, 2.5});
  }

 private:
  samples::GpsSampleListPtr route_;
  std::optional<SessionLapSummary> lap_;
  TrackOutline outline_ = emptyTrackOutline();
  QString notice_;
  int builds_ = 0;
};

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
  map_ = new SessionRouteOutlineView(this);
  column->addWidget(map_, 1);
  applyTexts();
}

void SessionTrackMapCard::setSession(QString trackName, samples::GpsSampleListPtr route, std::int64_t durationMs,
                                     std::optional<SessionLapSummary> lap) {
  trackName_ = std::move(trackName);
  map_->set(std::move(route), durationMs, std::move(lap));
  applyTexts();
}

QString SessionTrackMapCard::shownTrackName() const { return title_->text(); }
const TrackOutline& SessionTrackMapCard::outline() const { return map_->outline(); }
bool SessionTrackMapCard::showsNoRouteNotice() const { return map_->outline()->size() < 2; }
int SessionTrackMapCard::outlineBuilds() const { return map_->builds(); }

void SessionTrackMapCard::applyTexts() {
  const QString upper = trackName_.toUpper();
  // One line, cut with an ellipsis when the card is narrow.
  title_->setText(upper);
  title_->setToolTip(upper);
  if (const auto* texts = l10n::appLocalizationsOf(this)) map_->setNotice(QString::fromUtf8(texts->noGpsRoutePoints()));
}

void SessionTrackMapCard::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::ParentChange) applyTexts();
}

}  // namespace quorvane::desktop
