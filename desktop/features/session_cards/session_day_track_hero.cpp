/*
 * Shows the outline of a day's track on a card, or a glyph with a message while there is none to
 * draw. setTrackOutline takes a shared future, moves the card to loading and starts a coroutine
 * that ends in drawn, empty or failed. A generation number shared with that coroutine drops the
 * result of a future that was replaced meanwhile. State changes go through show, whose applyTexts
 * fills the status or the canvas, picks the page of the stack and sets up the corner-name button.
 */
#include "desktop/features/session_cards/session_day_track_hero.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/platform/logging/app_log.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace session_day_track_hero {
namespace {

enum class StatusIcon { spinner, warning, route };

// The one small glyph of a status: a turning ring, the kit's warning sign or a winding route.
class StatusGlyph final : public QWidget {
 public:
  explicit StatusGlyph(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A step of 30 degrees every 60 ms makes 12 steps, or 720 ms, for a full turn.
    timer_.setInterval(60);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 30) % 360;
      update();
    });
  }

  void setIcon(StatusIcon icon) {
    icon_ = icon;
    // These sides match the fixed coordinates in paintEvent: the arc's box ends at 14 and its
    // 2-wide pen reaches 15, inside 16, while the other two glyphs are drawn on an 18 by 18
    // square.
    const int side = icon == StatusIcon::spinner ? 16 : 18;
    setFixedSize(side, side);
    if (icon == StatusIcon::spinner) {
      timer_.start();
    } else {
      timer_.stop();
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colours = desktopTheme().colors();
    switch (icon_) {
      case StatusIcon::spinner:
        p.setPen(QPen(colours.primary, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise. The negated start therefore
        // turns the ring clockwise (an angle of 30 starts at -480), and the span of 270 leaves a
        // quarter open.
        p.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
        break;
      case StatusIcon::warning:
        paintDesktopIcon(p, QRectF(0, 0, 18, 18), DesktopIconName::error, false, colours.mutedText);
        break;
      case StatusIcon::route: {
        QPainterPath route;
        route.moveTo(4, 15);
        route.cubicTo(4, 9, 14, 11, 14, 5);
        p.setPen(QPen(colours.mutedText, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(route);
        // Set only after the path is drawn, since drawPath would fill the open curve with a brush
        // set earlier.
        p.setBrush(colours.mutedText);
        p.drawEllipse(QPointF(4, 15), 1.8, 1.8);
        p.drawEllipse(QPointF(14, 4), 1.8, 1.8);
        break;
      }
    }
  }

 private:
  StatusIcon icon_ = StatusIcon::route;
  int angle_ = 0;
  QTimer timer_;
};

// A label glyph for the corner-name toggle: filled while the names are shown.
QIcon cornerNamesIcon(bool filled, const QColor& colour) {
  return desktopPaintedIcon(18, [filled, colour](QPainter& p) {
    QPainterPath tag;
    tag.moveTo(2.5, 5);
    tag.lineTo(11.5, 5);
    tag.lineTo(16, 9);
    tag.lineTo(11.5, 13);
    tag.lineTo(2.5, 13);
    tag.closeSubpath();
    if (filled) {
      p.fillPath(tag, colour);
    } else {
      p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(tag);
    }
  });
}

}  // namespace
}  // namespace session_day_track_hero

using namespace session_day_track_hero;

// A status of the card: glyph, 8 pixels, the message (two lines at most), centred with 12 of margin.
class TrackHeroStatus final : public QWidget {
 public:
  explicit TrackHeroStatus(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // This stretch and the one after the message share the spare height and so centre the pair
    // vertically.
    column->addStretch(1);
    glyph_ = new StatusGlyph(this);
    column->addWidget(glyph_, 0, Qt::AlignHCenter);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("session-day-track-hero-message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setWordWrap(true);
    message_->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
    message_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
    column->addWidget(message_);
    column->addStretch(1);
  }

  // Keeps the whole message in full_ and in the accessible description, so neither depends on how
  // much of it the label has room for. full_ must be set before elide, which reads it.
  void set(StatusIcon icon, const QString& message, const QString& accessibleLabel) {
    glyph_->setIcon(icon);
    full_ = message;
    setAccessibleName(accessibleLabel);
    setAccessibleDescription(message);
    elide();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { elide(); }

 private:
  // At most two lines: what does not fit ends in an ellipsis.
  void elide() {
    const QFontMetrics metrics(message_->font());
    // 24 is the left and right margin of the column together: a status 200 wide leaves 176 for
    // text. The lower bound of 1 keeps the width positive before the first layout.
    const int width = std::max(1, contentsRect().width() - 24);
    QString shown = full_;
    // The 10000 is just a height the text won't reach, so the result is the height the wrapped
    // message would need.
    if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, full_).height() > 2 * metrics.lineSpacing()) {
      // elidedText works on a single line, so two lines are treated as one of double width, less
      // an average character for the space lost where the text wraps. With a width of 176 and a
      // character of 6 that is 346.
      shown = metrics.elidedText(full_, Qt::ElideRight, 2 * width - metrics.averageCharWidth());
    }
    message_->setText(shown);
    // Caps the label at two lines even if wrapping still breaks the shortened text into a third.
    message_->setMaximumHeight(2 * metrics.lineSpacing() + 2);
  }

  StatusGlyph* glyph_;
  QLabel* message_;
  QString full_;
};

// The painting of the outline, filling the card.
class TrackOutlineCanvas final : public QWidget {
 public:
  explicit TrackOutlineCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("session-day-track-hero"));
  }

  void set(const SessionDayTrackOutline& record, bool showCorners) {
    const auto colours = TrackOutlinePaintColours::fromTheme();
    // Null stands for names switched off, so toggling them counts as a change in the comparison
    // below. Corner lists are compared by address, not by content.
    const auto* corners = showCorners ? record.namedCorners.get() : nullptr;
    // Redraws only for other lists or other colours.
    if (record.outline == outline_ && corners == corners_ && colours == colours_) return;
    outline_ = record.outline;
    // Shares ownership of the list corners_ points into. The canvas can then repaint after the
    // card has dropped its record, and the address can't be reused by another list while it is
    // being compared.
    cornerList_ = record.namedCorners;
    corners_ = corners;
    colours_ = colours;
    // Counts the calls that led to an update, not the paint events, which Qt may merge.
    ++paintRequests_;
    update();
  }

  int paintRequests() const { return paintRequests_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!outline_) return;
    QPainter p(this);
    // Gives the call below a list to refer to when the names are off.
    static const std::vector<TrackNamedCorner> none;
    paintTrackOutline(p, size(), *outline_, corners_ ? *corners_ : none, colours_);
  }

 private:
  TrackOutline outline_;
  std::shared_ptr<const std::vector<TrackNamedCorner>> cornerList_;
  const std::vector<TrackNamedCorner>* corners_ = nullptr;
  TrackOutlinePaintColours colours_;
  int paintRequests_ = 0;
};

SessionDayTrackHero::SessionDayTrackHero(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("session-day-track-hero-card"));
  setAttribute(Qt::WA_StyledBackground, true);
  // The id selector keeps the border on the card; bare declarations would also apply to its
  // children.
  setStyleSheet(QStringLiteral("#session-day-track-hero-card { border: 1px solid %1; border-radius: 8px; }")
                    .arg(cssColor(desktopTheme().colors().outline)));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(1, 1, 1, 1);
  status_ = new TrackHeroStatus(this);
  canvas_ = new TrackOutlineCanvas(this);
  canvas_->setAccessibleDescription(QString());
  stack_->addWidget(status_);
  stack_->addWidget(canvas_);
  toggle_ = new QToolButton(this);
  toggle_->setObjectName(QStringLiteral("session-day-track-hero-corner-names"));
  toggle_->setCheckable(true);
  toggle_->setAutoRaise(true);
  toggle_->setIconSize(QSize(18, 18));
  toggle_->setFixedSize(28, 28);
  toggle_->hide();
  // clicked comes from the user, whereas toggled would also fire for the setChecked in applyTexts
  // and flip the names back.
  connect(toggle_, &QToolButton::clicked, this, [this] { toggleCornerNames(); });
  show(State::empty);
}

SessionDayTrackHero::~SessionDayTrackHero() = default;

void SessionDayTrackHero::setTrackOutline(std::optional<SessionDayTrackOutlineFuture> trackOutline) {
  if (trackOutline == future_ && (trackOutline || state_ == State::empty)) return;
  future_ = trackOutline;
  record_.reset();
  // Raised before either branch, so clearing the future also outdates a waiting coroutine. With
  // futures A and B set in turn, A holds 1 and B holds 2; when A settles, the counter reads 2 and
  // its result is dropped.
  const int generation = ++*generation_;
  if (!future_) {
    show(State::empty);
    return;
  }
  // A settled future shows its result within this call: the coroutine below then never suspends.
  show(State::loading);
  // The lambda captures nothing because its temporary object is gone once the coroutine suspends,
  // while parameters are copied into the coroutine's frame. The QPointer turns null if the card is
  // deleted during the wait, and the shared counter outlives the card.
  [](QPointer<SessionDayTrackHero> self, SessionDayTrackOutlineFuture future, std::shared_ptr<int> current,
     int generation) -> QCoro::Task<void> {
    auto outcome = co_await settle(future.wait());
    if (!self || *current != generation) co_return;
    if (outcome.failed()) {
      self->show(State::failed);
      co_return;
    }
    // Must be set before show, as applyTexts dereferences the record in the drawn state.
    self->record_ = std::move(*outcome.value);
    // Fewer than two points make no line, so such a record gives the empty state even if it has
    // named corners.
    self->show(self->record_->outline->size() >= 2 ? State::drawn : State::empty);
  }(QPointer<SessionDayTrackHero>(this), *future_, generation_, generation);
}

// Sets the card's state; inside this class the name hides QWidget::show. The signal comes last, so
// that listeners find the card already updated.
void SessionDayTrackHero::show(State state) {
  state_ = state;
  applyTexts();
  emit stateChanged();
}

void SessionDayTrackHero::applyTexts() {
  // Null while no catalogue is found for the card; the texts are then empty until a ParentChange
  // runs this again.
  const auto* texts = l10n::appLocalizationsOf(this);
  const auto text = [texts](auto member) { return texts ? QString::fromUtf8((texts->*member)()) : QString(); };
  const QString label = text(&l10n::AppLocalizations::sessionTrackOutlineLabel);
  switch (state_) {
    case State::loading:
      // The object name follows the state, so the status widget is found under a different name in
      // each.
      status_->setObjectName(QStringLiteral("session-day-track-hero-loading"));
      status_->set(StatusIcon::spinner, text(&l10n::AppLocalizations::loading), label);
      break;
    case State::failed:
      status_->setObjectName(QStringLiteral("session-day-track-hero-error"));
      status_->set(StatusIcon::warning, text(&l10n::AppLocalizations::unavailable), label);
      break;
    case State::empty:
      status_->setObjectName(QStringLiteral("session-day-track-hero-empty"));
      status_->set(StatusIcon::route, text(&l10n::AppLocalizations::noGpsRoutePoints), label);
      break;
    case State::drawn:
      break;
  }
  const bool drawn = state_ == State::drawn;
  stack_->setCurrentWidget(drawn ? static_cast<QWidget*>(canvas_) : status_);
  if (drawn) {
    canvas_->setAccessibleName(label);
    canvas_->set(*record_, showCornerNames_);
  }
  // The test of drawn has to come first: in the other states record_ may hold nothing.
  const bool hasCorners = drawn && !record_->namedCorners->empty();
  toggle_->setVisible(hasCorners);
  if (hasCorners) {
    toggle_->setChecked(showCornerNames_);
    toggle_->setIcon(cornerNamesIcon(showCornerNames_, desktopTheme().colors().text));
    toggle_->setToolTip(showCornerNames_ ? text(&l10n::AppLocalizations::analysisMapCornerNamesHide)
                                         : text(&l10n::AppLocalizations::analysisMapCornerNamesShow));
    // Top right, 4 pixels in (top left in a right-to-left layout, as the whole card mirrors).
    const int x = layoutDirection() == Qt::RightToLeft ? 4 : width() - toggle_->width() - 4;
    toggle_->move(x, 4);
    // The button lies over the canvas without being a page of the stack, so it has to be the
    // topmost sibling.
    toggle_->raise();
  }
}

// The choice belongs to the card, not to the outline: setTrackOutline leaves it as it is for the
// next day shown.
void SessionDayTrackHero::toggleCornerNames() {
  showCornerNames_ = !showCornerNames_;
  AppLog::of("desktop_sessions").debug("Day hero corner names toggled.", {{"shown", showCornerNames_}});
  applyTexts();
}

void SessionDayTrackHero::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::ParentChange) applyTexts();
}

}  // namespace quorvane::desktop
