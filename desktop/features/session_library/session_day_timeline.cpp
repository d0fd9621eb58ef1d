/*
 * Shows the sessions of one day as blocks on an hour axis, with buttons to step through them and a
 * popup list to pick from. Inputs arrive through setInputs, and rebuild derives the sorted list,
 * the current index, the day's best lap and the text scale, which the track and the popup read
 * straight from the owner. A click, an arrow key, a step button, a menu row or an accessibility
 * press all end in select, which only calls the caller's callback; the marked block moves when new
 * inputs come back. After the derived state changes, the track must be synced before it paints
 * again, because painting looks up a bar for every session.
 */
#include "desktop/features/session_library/session_day_timeline.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/features/session/domain/lap_time_format.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/session_library/domain/session_day_timeline_rules.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

// Heights of the three strips at text scale 1: 15 + 28 + 19 gives a widget 62 high. Every use
// multiplies them by the owner's scale.
constexpr double kTimelineHoverStrip = 15;
constexpr double kTimelineBlockStrip = 28;
constexpr double kTimelineAxisStrip = 19;
constexpr double kTimelineButton = 28;
constexpr double kTimelineIcon = 18;
constexpr int kTimelineAnimationMs = 140;
// A quarter of the 48-wide hour label, matching how far a label may reach past the track's end.
constexpr double kTimelineLabelOverhang = 12;

QString timelineText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 faded by
// 0.8 ends at 0.4.
QColor timelineFaded(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
  return c;
}

// Returns an invalid colour for none, so callers test for none first. An invalid fill has a
// meaning of its own in the bars: not yet given a target.
QColor timelineAccentColour(SessionTimelineAccent accent) {
  switch (accent) {
    case SessionTimelineAccent::allTimeBest: return kAllTimeBestAccent;
    case SessionTimelineAccent::dayBest: return kDayBestAccent;
    case SessionTimelineAccent::offTarget: return kOffTargetAccent;
    case SessionTimelineAccent::none: break;
  }
  return {};
}

// Blends each channel in a straight line, giving a at t = 0 and b at t = 1. Keep t within that
// range, since QColor::fromRgbF expects channels from 0 to 1.
QColor timelineMix(const QColor& a, const QColor& b, double t) {
  const auto mix = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                          mix(a.alphaF(), b.alphaF()));
}

QFont timelineMonoFont(double size, int weight) {
  return desktopTheme().fontOfSize(size, weight, QStringLiteral("JetBrainsMono"));
}

// The block's tooltip and accessible name.
QString timelineEntryText(const l10n::AppLocalizations& t, const SessionRecordingSummary& s) {
  const std::string time = l10n::formatSessionHistoryTime(s.startedAt);
  // A session without a counting lap gets a text of its own, as there is no time to put in.
  if (const auto* best = bestCountingLap(s)) {
    return timelineText(t.desktopSessionTimelineEntry(time, l10n::sessionCarLabel(t, s.carId, s.carName),
                                                     formatLapDurationMs(best->durationMs)));
  }
  return timelineText(t.desktopSessionTimelineEntryNoLap(time, l10n::sessionCarLabel(t, s.carId, s.carName)));
}

}  // namespace

// The three strips of the axis, painted in one widget; each block is a hit area
// with its own hover state and animated bar.
class SessionDayTimelineTrack : public QWidget {
 public:
  explicit SessionDayTimelineTrack(SessionDayTimeline* owner) : QWidget(owner), owner_(owner) {
    setObjectName(QStringLiteral("session-day-timeline-track"));
    // Without mouse tracking Qt sends move events only while a button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    // The strip takes the focus by click only; tab traversal passes it by.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_Hover);
  }

  // The state of one block's pill. height and fill are what is painted now, while the from and to
  // values are the ends of the running change. An invalid fill marks a bar that has not been set
  // yet. The animation is a child of the track, and copies of a Bar share the same pointer.
  struct Bar {
    double height = 0;
    QColor fill;
    double fromHeight = 0, toHeight = 0;
    QColor fromFill, toFill;
    bool hovered = false;
    QVariantAnimation* animation = nullptr;
  };

  // Matches the bars to the owner's new list by session id, so a block that stays keeps its
  // present size, hover state and animation. With bars A and B and a new list B and C, B is
  // carried over, C starts fresh and A's animation is deleted. Call it after the owner has updated
  // its list, current session, day best and scale.
  void sync() {
    std::map<std::string, Bar> kept;
    for (const auto& s : owner_->chronological_) {
      auto found = bars_.find(s->id);
      if (found != bars_.end()) {
        kept.emplace(s->id, found->second);
        // Erasing the carried entry leaves only departed sessions in bars_. Otherwise the loop
        // below would delete an animation that the kept copy still points to.
        bars_.erase(found);
      } else {
        kept.emplace(s->id, Bar{});
      }
    }
    for (auto& [id, bar] : bars_) delete bar.animation;
    bars_ = std::move(kept);
    // A departed session must not stay hovered, or the hover label would search for an id that is
    // no longer listed.
    if (hoveredId_ && !bars_.count(*hoveredId_)) hoveredId_.reset();
    // Every bar is retargeted, not only new ones, because the current session, the accents, the
    // theme colours or the scale may have changed.
    for (const auto& s : owner_->chronological_) retarget(*s);
    update();
  }

  // Hour labels may reach a quarter of their width past either end of the
  // track, so the widget is that much wider than the track on both sides.
  double overhang() const { return kTimelineLabelOverhang * owner_->scale_; }
  // The width the axis really spans: a widget 424 wide at scale 1 leaves 400 after 12 on each
  // side. The lower bound of 0 covers a widget narrower than its overhangs.
  double trackWidth() const { return std::max(0.0, width() - 2 * overhang()); }

  // A block's hit area from the track's own left edge.
  QRectF trackArea(std::size_t index) const {
    const double s = owner_->scale_;
    // Places are worked out from the current list and width on each call, so a resize leaves
    // nothing stale. An index past the end gives an empty rectangle.
    const auto places = placesNow();
    if (index >= places.size()) return {};
    // The hour axis runs left to right in every language.
    const auto& p = places[index];
    return {p.left, kTimelineHoverStrip * s, p.width, kTimelineBlockStrip * s};
  }
  // The same in this widget.
  QRectF area(std::size_t index) const { return trackArea(index).translated(overhang(), 0); }

  std::vector<SessionTimelineBlockPlace> placesNow() const {
    const auto& list = owner_->chronological_;
    // An empty day has no first or last session to take a scale from, so it is answered before the
    // scale is asked for.
    if (list.empty()) return {};
    return packSessionTimelineBlocks(list, SessionTimelineScale::of(list), trackWidth());
  }

  const std::optional<std::string>& hoveredId() const { return hoveredId_; }

  // The blocks as accessibility sees them: buttons named like their tooltips.
  int blockCount() const { return static_cast<int>(owner_->chronological_.size()); }
  int blockIndexOf(const std::string& id) const { return sessionTimelineIndexOf(owner_->chronological_, id); }
  // Like blockText and pressBlock, this indexes the list unchecked; callers must keep i between 0
  // and blockCount() - 1.
  std::string blockId(int i) const { return owner_->chronological_[static_cast<std::size_t>(i)]->id; }
  bool blockIsCurrent(int i) const { return i == owner_->currentIndex_; }
  QString blockText(int i) const {
    const auto texts = l10n::appLocalizationsOrSystem(this);
    return timelineEntryText(*texts, *owner_->chronological_[static_cast<std::size_t>(i)]);
  }
  QRect blockScreenRect(int i) const {
    const QRect local = area(static_cast<std::size_t>(i)).toAlignedRect();
    return {mapToGlobal(local.topLeft()), local.size()};
  }
  // Does what a left click does, focus included, so the arrow keys work after a press from
  // assistive technology too.
  void pressBlock(int i) {
    setFocus(Qt::OtherFocusReason);
    owner_->select(owner_->chronological_[static_cast<std::size_t>(i)]);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto& list = owner_->chronological_;
    if (list.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = desktopTheme().colors();
    const double s = owner_->scale_;
    const double w = trackWidth();
    if (w <= 0) return;
    // From here on x = 0 is the track's left edge, not the widget's. That is why the painting
    // below uses trackArea while hit tests use area; mixing them would shift everything by the
    // overhang.
    p.translate(overhang(), 0);
    const auto scale = SessionTimelineScale::of(list);
    const auto ticks = sessionTimelineTicks(scale, w, s);
    const double blockTop = kTimelineHoverStrip * s;
    const double axisTop = blockTop + kTimelineBlockStrip * s;

    // Block strip: grid lines at labelled hours and the middle rule.
    for (const auto& tick : ticks.labelled) {
      const double x = sessionTimelineTickLeft(scale.fraction(tick) * w, w);
      p.fillRect(QRectF(x, blockTop, 1, kTimelineBlockStrip * s), timelineFaded(colors.text, 0.06));
    }
    // The rule is 1 high and centred in the block strip: at scale 1 it starts at 15 + 14 - 0.5 =
    // 28.5. It is drawn before the blocks so that they cover it.
    p.fillRect(QRectF(0, blockTop + kTimelineBlockStrip * s / 2 - 0.5, w, 1), timelineFaded(colors.outline, 0.7));

    // Hour axis: a tick every hour, a label under every labelled one.
    p.setFont(timelineMonoFont(10.5, 400));
    for (std::size_t i = 0; i < ticks.hours.size(); ++i) {
      // With a label step of 3, the hours at positions 0, 3 and 6 are labelled and the others get
      // only a fainter tick. The step must be at least 1, as it is a divisor.
      const bool labelled = i % static_cast<std::size_t>(ticks.labelStepHours) == 0;
      const double x = scale.fraction(ticks.hours[i]) * w;
      p.fillRect(QRectF(sessionTimelineTickLeft(x, w), axisTop, 1, 4 * s),
                 timelineFaded(colors.mutedText, labelled ? 0.7 : 0.3));
      if (!labelled) continue;
      // Starts 1 below the 4-high tick. At scale 1 the box runs from y = 48 to 62, the bottom of
      // the widget.
      const QRectF box(sessionTimelineHourLabelLeft(x, w, s), axisTop + 4 * s + 1, 48 * s, kTimelineAxisStrip * s - 4 * s - 1);
      p.setPen(timelineFaded(colors.mutedText, 0.85));
      // The clip holds for one label only; without the save and restore it would also cut off the
      // later ticks and the blocks.
      p.save();
      p.setClipRect(box);
      p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                 timelineText(l10n::formatSessionHistoryTime(ticks.hours[i])));
      p.restore();
    }

    // Blocks.
    const auto places = placesNow();
    for (std::size_t i = 0; i < list.size() && i < places.size(); ++i) {
      const auto& session = *list[i];
      // at() throws for an unknown id, so this relies on sync having run since the list last
      // changed.
      const auto& bar = bars_.at(session.id);
      const QRectF hit = trackArea(i);
      // Blocks wider than 4 give up 1 on each side so that neighbours stay apart: a hit area of 10
      // shows a pill of 8. Narrower ones keep their full width, as little would be left of them.
      const double margin = hit.width() > 4 ? 1 : 0;
      const QRectF pill(hit.left() + margin, hit.center().y() - bar.height / 2, std::max(0.0, hit.width() - 2 * margin),
                        bar.height);
      // Half the shorter side gives fully round ends: a bar 12 high and 30 wide gets a radius of
      // 6, one only 5 wide gets 2.5.
      const double radius = std::min(bar.height, pill.width()) / 2;
      p.setPen(Qt::NoPen);
      p.setBrush(bar.fill);
      const bool current = static_cast<int>(i) == owner_->currentIndex_;
      const auto accent = sessionTimelineBlockAccent(session, owner_->dayBest_, owner_->inputs_.allTimeBestLapMs);
      // The current block is filled with the primary colour, so its accent can only show as an
      // outline. Other blocks carry the accent in their fill.
      if (current && accent != SessionTimelineAccent::none) p.setPen(QPen(timelineAccentColour(accent), 1.5));
      p.drawRoundedRect(pill, radius, radius);
      if (current) {
        if (const auto* best = bestCountingLap(session)) {
          const QString text = timelineText(formatLapDurationMs(best->durationMs));
          const QFont font = timelineMonoFont(11, QFont::Bold);
          const QFontMetricsF metrics(font);
          // The time is drawn only if it fits with 14 to spare, so a text 60 wide needs a block of
          // at least 74. A narrower block stays blank instead of showing a cut-off time.
          if (metrics.horizontalAdvance(text) + 12 + 2 <= hit.width()) {
            p.setFont(font);
            p.setPen(colors.onPrimary);
            p.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, text);
          }
        }
      }
    }

    // Hover label: the hovered session's start time, else the current one's.
    int labelIndex = owner_->currentIndex_;
    // The hovered session takes the label over from the current one. With neither, the index is -1
    // and no label is drawn.
    if (hoveredId_) labelIndex = sessionTimelineIndexOf(list, *hoveredId_);
    if (labelIndex >= 0) {
      const QRectF hit = trackArea(static_cast<std::size_t>(labelIndex));
      const QRectF box(sessionTimelineHoverLabelLeft(hit.center().x(), w, s), 0, 48 * s, kTimelineHoverStrip * s);
      p.setFont(desktopTheme().font(DesktopTextRole::labelSmall, QFont::Bold));
      p.setPen(labelIndex == owner_->currentIndex_ ? colors.primary : colors.text);
      p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                 timelineText(l10n::formatSessionHistoryTime(list[static_cast<std::size_t>(labelIndex)]->startedAt)));
    }
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    hoverAt(event->position(), event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
  }

  void leaveEvent(QEvent* event) override {
    setHovered(-1, {});
    QWidget::leaveEvent(event);
  }

  void mousePressEvent(QMouseEvent* event) override {
    const int i = indexAt(event->position());
    if (event->button() != Qt::LeftButton || i < 0) {
      // Other buttons and presses beside the blocks go to the base class, which leaves the event
      // for the parent widget.
      QWidget::mousePressEvent(event);
      return;
    }
    setFocus(Qt::MouseFocusReason);
    owner_->select(owner_->chronological_[static_cast<std::size_t>(i)]);
  }

  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // Without a current session there is nothing to step from, so the arrows are passed on like
    // any other key.
    if ((key != Qt::Key_Left && key != Qt::Key_Right) || owner_->currentIndex_ < 0) {
      QWidget::keyPressEvent(event);
      return;
    }
    // Left is earlier on the axis in every language. Past either end the key is still taken: nothing else
    // should move.
    owner_->step(key == Qt::Key_Left ? -1 : 1);
    event->accept();
  }

  bool event(QEvent* event) override {
    // Tooltips follow the pointer at once (see hoverAt); the delayed one is not wanted.
    if (event->type() == QEvent::ToolTip) return true;
    return QWidget::event(event);
  }

 private:
  int indexAt(const QPointF& pos) const {
    // Later blocks are painted over earlier ones, so they win where they overlap.
    for (std::size_t i = owner_->chronological_.size(); i-- > 0;) {
      if (area(i).contains(pos)) return static_cast<int>(i);
    }
    return -1;
  }

  void hoverAt(const QPointF& pos, const QPoint& global) {
    const int i = indexAt(pos);
    setHovered(i, global);
  }

  // Moves the hover from one block to another; index -1 means no block. The old bar is cleared and
  // sent back first, then the new one is marked and sent on its way.
  void setHovered(int index, const QPoint& global) {
    const auto& list = owner_->chronological_;
    const std::optional<std::string> id =
        index >= 0 ? std::optional<std::string>(list[static_cast<std::size_t>(index)]->id) : std::nullopt;
    setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Pointer moves within the same block stop here, so the tooltip is not shown again at each
    // pixel.
    if (id == hoveredId_) return;
    if (hoveredId_) {
      if (auto found = bars_.find(*hoveredId_); found != bars_.end()) {
        found->second.hovered = false;
        const int old = sessionTimelineIndexOf(list, *hoveredId_);
        if (old >= 0) retarget(*list[static_cast<std::size_t>(old)]);
      }
    }
    hoveredId_ = id;
    if (id) {
      // The flag must be set before retarget, which reads it from the bar and not from hoveredId_.
      bars_[*id].hovered = true;
      const auto& session = *list[static_cast<std::size_t>(index)];
      retarget(session);
      if (auto texts = l10n::appLocalizationsOrSystem(this)) {
        // With the block's rectangle given, Qt hides the tooltip by itself once the pointer leaves
        // it.
        QToolTip::showText(global, timelineEntryText(*texts, session), this, area(static_cast<std::size_t>(index)).toRect());
      }
    } else {
      QToolTip::hideText();
    }
    update();
  }

  // Moves a bar towards the size and colour its session's state asks for:
  // at once the first time or with motion reduced, else over 140 ms.
  void retarget(const SessionRecordingSummary& session) {
    auto& bar = bars_[session.id];
    const auto& colors = desktopTheme().colors();
    const double s = owner_->scale_;
    const bool current = session.id == owner_->inputs_.currentSessionId;
    // Being current outranks being hovered: at scale 1 a bar is 24 high when current, 18 when
    // hovered and 12 otherwise.
    double height = current ? 24 * s : bar.hovered ? 18 * s : 12 * s;
    QColor fill;
    const auto accent = sessionTimelineBlockAccent(session, owner_->dayBest_, owner_->inputs_.allTimeBestLapMs);
    if (current) {
      fill = colors.primary;
    } else if (accent != SessionTimelineAccent::none) {
      // Hovering strengthens the block's own colour instead of changing it, so an accent stays
      // recognisable.
      fill = timelineFaded(timelineAccentColour(accent), bar.hovered ? 1.0 : 0.8);
    } else {
      fill = timelineFaded(colors.mutedText, bar.hovered ? 0.85 : 0.55);
    }
    const bool untouched = !bar.fill.isValid();
    if (untouched || desktopPrefersReducedMotion()) {
      // A running animation has to stop here, or its next tick would write an in-between value
      // over the final one.
      if (bar.animation) bar.animation->stop();
      bar.height = bar.toHeight = height;
      bar.fill = bar.toFill = fill;
      return;
    }
    // An unchanged target leaves a running animation alone, so a rebuild in the middle of it does
    // not start it over.
    if (bar.toHeight == height && bar.toFill == fill) return;
    // The change starts from what is painted now, so a reversal does not jump. At scale 1 a bar
    // growing from 12 to 18 has reached 17.25 after 70 of the 140 ms, as the curve gives 0.875
    // there; if the pointer then leaves, it shrinks from 17.25.
    bar.fromHeight = bar.height;
    bar.fromFill = bar.fill;
    bar.toHeight = height;
    bar.toFill = fill;
    // Each bar makes its animation when it first needs one and then reuses it. It only runs from 0
    // to 1; the from and to values turn that into height and colour.
    if (!bar.animation) {
      bar.animation = new QVariantAnimation(this);
      bar.animation->setDuration(kTimelineAnimationMs);
      bar.animation->setEasingCurve(QEasingCurve::OutCubic);
      bar.animation->setStartValue(0.0);
      bar.animation->setEndValue(1.0);
      QObject::connect(bar.animation, &QVariantAnimation::valueChanged, this,
                       [this, id = session.id](const QVariant& value) {
                         // The bar is looked up by id on every tick. A captured reference would
                         // dangle after sync replaces the map.
                         auto found = bars_.find(id);
                         if (found == bars_.end()) return;
                         auto& b = found->second;
                         const double t = value.toDouble();
                         b.height = b.fromHeight + (b.toHeight - b.fromHeight) * t;
                         b.fill = timelineMix(b.fromFill, b.toFill, t);
                         update();
                       });
    }
    // Calling start on a running animation has no effect, so it is stopped first to begin again
    // from 0.
    bar.animation->stop();
    bar.animation->start();
  }

  SessionDayTimeline* owner_;
  std::map<std::string, Bar> bars_;
  std::optional<std::string> hoveredId_;
};

// One block for accessibility: a button, selected when it is the shown session, pressed to switch to it.
class SessionDayTimelineBlockAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Refers to its block by session id and not by position, so it still means the same session
  // after the list changes. Once that session is gone index() gives -1, and the methods answer
  // with empty values.
  SessionDayTimelineBlockAccessible(SessionDayTimelineTrack* track, std::string id) : track_(track), id_(std::move(id)) {}

  bool isValid() const override { return track_ && index() >= 0; }
  // A block is painted, not a widget, so it has no QObject. The track's interface therefore
  // registers it with QAccessible by hand.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return track_ ? track_->window()->windowHandle() : nullptr; }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(track_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    const int i = index();
    return (t == QAccessible::Name && i >= 0) ? track_->blockText(i) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const int i = index();
    return i >= 0 ? track_->blockScreenRect(i) : QRect();
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const int i = index();
    state.invalid = i < 0;
    state.selectable = true;
    state.selected = i >= 0 && track_->blockIsCurrent(i);
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters because the action interface is the second base class: its address differs
    // from that of the object, and the caller gets only a void pointer.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    const int i = index();
    if (name == pressAction() && i >= 0) track_->pressBlock(i);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Gives -1 both when the track is destroyed and when the session has left the day, so one test
  // covers both cases.
  int index() const { return track_ ? track_->blockIndexOf(id_) : -1; }

  // Assistive technology may hold on to this interface after the widget is gone, so the pointer
  // has to clear itself.
  QPointer<SessionDayTimelineTrack> track_;
  std::string id_;
};

// The track for accessibility: one group ("Sessions this day") holding a button per block.
class SessionDayTimelineTrackAccessible : public QAccessibleWidget {
 public:
  explicit SessionDayTimelineTrackAccessible(SessionDayTimelineTrack* track)
      : QAccessibleWidget(track, QAccessible::Grouping), track_(track) {}
  // The block interfaces were registered by child() and belong to this object, so they are deleted
  // along with it.
  ~SessionDayTimelineTrackAccessible() override {
    for (const auto& [id, handle] : blocks_) QAccessible::deleteAccessibleInterface(handle);
  }

  int childCount() const override { return track_ ? track_->blockCount() : 0; }
  // Makes the interface of a block at the first request and returns the same one afterwards. The
  // id map is mutable because this happens in a const method. Entries stay until destruction, so a
  // session that leaves the list and returns gets its earlier interface back.
  QAccessibleInterface* child(int index) const override {
    if (!track_ || index < 0 || index >= track_->blockCount()) return nullptr;
    const std::string id = track_->blockId(index);
    auto found = blocks_.find(id);
    if (found == blocks_.end()) {
      const auto handle = QAccessible::registerAccessibleInterface(new SessionDayTimelineBlockAccessible(track_, id));
      found = blocks_.emplace(id, handle).first;
    }
    return QAccessible::accessibleInterface(found->second);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i) {
      // Comparing pointers works because child() returns one and the same interface for a given
      // session.
      if (this->child(i) == child) return i;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Searches from the last block to the first, as indexAt does, so overlapping blocks resolve to
    // the one painted on top.
    for (int i = childCount(); i-- > 0;) {
      if (track_->blockScreenRect(i).contains(x, y)) return child(i);
    }
    return nullptr;
  }

 private:
  QPointer<SessionDayTimelineTrack> track_;
  mutable std::map<std::string, QAccessible::Id> blocks_;
};

QAccessibleInterface* sessionDayTimelineAccessibleFactory(const QString&, QObject* object) {
  // The track has no Q_OBJECT and so no class name of its own to compare; the cast tells it apart.
  // Returning null for other objects lets Qt try its other factories.
  if (auto* track = dynamic_cast<SessionDayTimelineTrack*>(object)) return new SessionDayTimelineTrackAccessible(track);
  return nullptr;
}

// The popup list of the day's sessions, opened by the menu button.
class SessionDayTimelinePicker : public QFrame {
 public:
  SessionDayTimelinePicker(SessionDayTimeline* owner) : QFrame(owner, Qt::Popup), owner_(owner) {
    setObjectName(QStringLiteral("session-day-timeline-menu"));
    // Closing the menu also destroys it. Its rows are built once from the owner's state at that
    // moment, and the next opening makes a new menu.
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(owner->layoutDirection());
    const auto& colors = desktopTheme().colors();
    setStyleSheet(QStringLiteral("#session-day-timeline-menu { background: %1; border: 1px solid %2; border-radius: 6px; }")
                      .arg(cssColor(colors.containerSurface), cssColor(colors.outline)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 4, 1, 4);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll_);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const auto texts = l10n::appLocalizationsOrSystem(owner);
    const double s = owner->scale_;
    // Decided once for the whole day, so either every row has the car column or none has, and the
    // columns line up.
    const bool cars = sessionTimelineShowsCars(owner->chronological_);
    for (std::size_t i = 0; i < owner->chronological_.size(); ++i) {
      auto* row = makeRow(*texts, owner->chronological_[i], static_cast<int>(i) == owner->currentIndex_, cars, s);
      rows->addWidget(row);
      if (static_cast<int>(i) == owner->currentIndex_) currentRow_ = row;
    }
    scroll_->setWidget(list);
    const int content = list->sizeHint().height();
    // The 8 are the layout's top and bottom margins, so the menu is at most 420 high at scale 1.
    // Twenty rows of 32 would need 640 and scroll within 412; ten rows need 320 and fit whole.
    scroll_->setFixedHeight(std::min(content, static_cast<int>(420 * s) - 8));
    // Room for the vertical scroll bar is set aside, because horizontal scrolling is off and
    // covered text could not be reached.
    scroll_->setMinimumWidth(list->sizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width());
  }

  // Scrolls the current row into the middle of the menu, if it is still there.
  void revealCurrentRow() {
    if (!currentRow_ || !isVisible()) return;
    auto* bar = scroll_->verticalScrollBar();
    // Puts the row's middle on the viewport's middle: a row at 384, 32 high, in a viewport of 412
    // gives 384 + 16 - 206 = 194. For rows near either end the clamp below keeps the value in
    // range.
    const int middle = currentRow_->y() + currentRow_->height() / 2 - scroll_->viewport()->height() / 2;
    bar->setValue(std::clamp(middle, bar->minimum(), bar->maximum()));
  }

  QWidget* currentRow() const { return currentRow_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // A press on the menu button closes the menu without opening it again.
    auto* button = owner_->menuButton_;
    const QPoint at = button->mapFromGlobal(event->globalPosition().toPoint());
    // Qt closes a popup on a press outside it and then replays that press to the widget
    // underneath. On the menu button the replay would count as a new click and reopen the menu, so
    // it is turned off for this one case.
    if (!rect().contains(event->position().toPoint()) && button->rect().contains(at)) {
      setAttribute(Qt::WA_NoMouseReplay);
    }
    QFrame::mousePressEvent(event);
  }

 private:
  class Row : public QWidget {
   public:
    Row(std::function<void()> choose, QWidget* parent = nullptr) : QWidget(parent), choose_(std::move(choose)) {
      setCursor(Qt::PointingHandCursor);
      // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse test in
      // paintEvent depends on.
      setAttribute(Qt::WA_Hover);
    }

   protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
      // The choice is made on release and only inside the row, so dragging off the row before
      // letting go cancels it.
      if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose_();
    }
    void paintEvent(QPaintEvent*) override {
      if (!underMouse()) return;
      QPainter p(this);
      p.fillRect(rect(), timelineFaded(desktopTheme().colors().text, 0.06));
    }

   private:
    std::function<void()> choose_;
  };

  QWidget* makeRow(const l10n::AppLocalizations& t, const SessionRecordingPtr& session, bool current, bool cars,
                   double s) {
    const auto& colors = desktopTheme().colors();
    auto* row = new Row([self = QPointer<SessionDayTimelinePicker>(this), session] {
      if (!self) return;
      // The owner is read before close(), since closing sets off the menu's deletion. The menu is
      // closed before select, so the caller's callback runs without it in the way.
      auto* owner = self->owner_;
      self->close();
      owner->select(session);
    });
    row->setObjectName(QStringLiteral("session-day-timeline-menu-row-%1").arg(timelineText(session->id)));
    row->setMinimumHeight(static_cast<int>(32 * s));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 4, 12, 4);
    h->setSpacing(8);
    auto* check = new QLabel(current ? QStringLiteral("\u2713") : QString());
    // The column keeps its width when there is no tick, so the times start at the same place in
    // every row.
    check->setFixedWidth(16);
    check->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.primary)));
    h->addWidget(check);
    auto* time = new QLabel(timelineText(l10n::formatSessionHistoryTime(session->startedAt)));
    time->setFont(desktopTheme().font(DesktopTextRole::bodyMedium, QFont::Bold));
    time->setFixedWidth(static_cast<int>(52 * s));
    h->addWidget(time);
    if (cars) {
      auto* car = new DesktopElidedLabel(timelineText(l10n::sessionCarLabel(t, session->carId, session->carName)));
      car->setFixedWidth(static_cast<int>(160 * s));
      h->addWidget(car);
    }
    auto* laps = new QLabel(timelineText(t.lapCount(sessionTimedLapCount(*session))));
    laps->setFixedWidth(static_cast<int>(72 * s));
    laps->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.mutedText)));
    h->addWidget(laps);
    const auto* best = bestCountingLap(*session);
    auto* lap = new QLabel(best ? timelineText(formatLapDurationMs(best->durationMs)) : QStringLiteral("\u2014"));
    lap->setObjectName(QStringLiteral("session-day-timeline-menu-best"));
    lap->setFixedWidth(static_cast<int>(72 * s));
    // Trailing alignment follows the layout direction, so the times line up at the far edge in
    // right-to-left languages too.
    lap->setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);
    lap->setFont(timelineMonoFont(13, QFont::Bold));
    const auto accent = sessionTimelineMenuAccent(*session, owner_->dayBest_, owner_->inputs_.allTimeBestLapMs);
    lap->setStyleSheet(QStringLiteral("color: %1;")
                           .arg(cssColor(accent == SessionTimelineAccent::none ? colors.mutedText
                                                                               : timelineAccentColour(accent))));
    h->addWidget(lap);
    return row;
  }

  SessionDayTimeline* owner_;
  QScrollArea* scroll_;
  QWidget* currentRow_ = nullptr;
};

SessionDayTimeline::SessionDayTimeline(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("session-day-timeline"));
  previous_ = new QToolButton(this);
  previous_->setObjectName(QStringLiteral("session-day-timeline-previous"));
  next_ = new QToolButton(this);
  next_->setObjectName(QStringLiteral("session-day-timeline-next"));
  menuButton_ = new QToolButton(this);
  menuButton_->setObjectName(QStringLiteral("session-day-timeline-menu-button"));
  menuButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  for (auto* b : {previous_, next_, menuButton_}) {
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
  }
  // The static makes this run once per process, however many timelines are built; a second install
  // would add the same factory again.
  static const bool accessibleBlocks = [] {
    QAccessible::installFactory(sessionDayTimelineAccessibleFactory);
    return true;
  }();
  (void)accessibleBlocks;
  track_ = new SessionDayTimelineTrack(this);
  // The track reaches under the buttons' ends for its hour labels; the buttons stay on top.
  for (auto* b : {previous_, next_, menuButton_}) b->raise();
  connect(previous_, &QToolButton::clicked, this, [this] { step(-1); });
  connect(next_, &QToolButton::clicked, this, [this] { step(1); });
  connect(menuButton_, &QToolButton::clicked, this, [this] { toggleMenu(); });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Gives the strip its sizes, icons and texts before any inputs arrive. It uses the three buttons
  // and the track, so all of them must exist by now.
  rebuild();
}

SessionDayTimeline::~SessionDayTimeline() = default;

QWidget* SessionDayTimeline::track() const { return track_; }

double SessionDayTimeline::trackWidth() const { return track_->trackWidth(); }

QWidget* SessionDayTimeline::menu() const { return picker_; }

void SessionDayTimeline::setInputs(SessionDayTimelineInputs inputs) {
  inputs_ = std::move(inputs);
  rebuild();
}

// The rectangle is in the track widget's coordinates, not the timeline's. An unknown session gives
// an empty one.
QRectF SessionDayTimeline::blockArea(const std::string& sessionId) const {
  const int i = sessionTimelineIndexOf(chronological_, sessionId);
  return i < 0 ? QRectF() : track_->area(static_cast<std::size_t>(i));
}

void SessionDayTimeline::step(int delta) {
  // No target means there is nowhere to go, and the step is dropped without a callback.
  if (auto target = sessionTimelineStep(currentIndex_, delta, chronological_.size())) select(chronological_[*target]);
}

// The single way out for every kind of choice. It leaves currentIndex_ alone: the strip marks the
// new session only when the caller sends it back as currentSessionId through setInputs.
void SessionDayTimeline::select(const SessionRecordingPtr& session) {
  if (inputs_.onSelectSession) inputs_.onSelectSession(session);
}

void SessionDayTimeline::toggleMenu() {
  if (picker_) {
    picker_->close();
    return;
  }
  if (chronological_.empty()) return;
  picker_ = new SessionDayTimelinePicker(this);
  connect(picker_, &QObject::destroyed, this, [this](QObject* gone) {
    // The comparison makes sure that the end of an old menu does not clear the pointer to a newer
    // one.
    if (picker_ == gone) picker_ = nullptr;
  });
  // Must come before the placing below, which uses the menu's final width and height.
  picker_->adjustSize();
  // Under the menu button, their right edges lined up (the strip ends there in every language), kept on screen.
  const QRect button(menuButton_->mapToGlobal(QPoint(0, 0)), menuButton_->size());
  // QRect::right() is left + width - 1, hence the + 1. For a button at 300, 80 wide, right() is
  // 379; a menu 200 wide goes to 180 and also ends at 379.
  QPoint at(button.right() - picker_->width() + 1, button.bottom() + 4);
  if (auto* screen = menuButton_->screen()) {
    const QRect free = screen->availableGeometry();
    // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow. A menu wider than the screen therefore starts at the left edge.
    at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() - picker_->width())));
    // If the menu would run past the bottom it goes above the button instead, but not higher than
    // the top of the screen.
    if (at.y() + picker_->height() > free.bottom()) at.setY(std::max(free.top(), button.top() - 4 - picker_->height()));
  }
  picker_->move(at);
  picker_->show();
  // After the next frame the rows have their places.
  QTimer::singleShot(0, picker_, [p = QPointer<SessionDayTimelinePicker>(picker_)] {
    if (p) p->revealCurrentRow();
  });
}

// Derives everything shown from inputs_, the theme, the language and the text scale. The order
// matters: the list comes before the index and day best taken from it, all of these before the
// track's sync, and the menu button's text before arrange, which measures that button.
void SessionDayTimeline::rebuild() {
  scale_ = std::clamp(DesktopTheme::systemTextScale(), 1.0, 3.0);
  chronological_ = sessionTimelineChronological(inputs_.sessions);
  // Is -1 when the current session is not in the day's list. Both step buttons are then disabled,
  // and the position text stays empty.
  currentIndex_ = sessionTimelineIndexOf(chronological_, inputs_.currentSessionId);
  dayBest_ = sessionTimelineDayBestLap(chronological_);
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  // Remembered so that followLanguage can tell whether the texts on show are out of date.
  builtLocale_ = t.localeName();
  const auto& colors = desktopTheme().colors();
  const int icon = static_cast<int>(kTimelineIcon * scale_);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The strip runs left to right like its hour axis: earlier points left, later right.
  previous_->setIcon(desktopIcon(DesktopIconName::chevronRight, false, colors.text, icon, true));
  next_->setIcon(desktopIcon(DesktopIconName::chevronRight, false, colors.text, icon, false));
  previous_->setToolTip(timelineText(t.desktopSessionTimelinePrevious()));
  previous_->setAccessibleName(previous_->toolTip());
  next_->setToolTip(timelineText(t.desktopSessionTimelineNext()));
  next_->setAccessibleName(next_->toolTip());
  previous_->setEnabled(currentIndex_ >= 1);
  // With three sessions, index 2 fails 3 < 3 and disables the button. The sign is tested as well,
  // because -1 + 1 would pass the comparison.
  next_->setEnabled(currentIndex_ >= 0 && currentIndex_ + 1 < static_cast<int>(chronological_.size()));
  for (auto* b : {previous_, next_}) {
    b->setIconSize(QSize(icon, icon));
    b->setFixedSize(static_cast<int>(kTimelineButton * scale_), static_cast<int>(kTimelineButton * scale_));
  }
  const QString label = timelineText(t.desktopSessionTimelineLabel());
  menuButton_->setToolTip(label);
  menuButton_->setAccessibleName(label);
  QString position = currentIndex_ >= 0 ? timelineText(t.sessionPickerPosition(
                                              currentIndex_ + 1, static_cast<std::int64_t>(chronological_.size())))
                                        : QString();
  // The button lays out left to right in a right-to-left language so that its icon follows the text; the
  // embedding keeps the text's own reading order ("1 of 2", not "2 of 1" read backwards).
  if (rtl && !position.isEmpty()) position = QChar(0x202B) + position + QChar(0x202C);
  menuButton_->setText(position);
  menuButton_->setIcon(desktopIcon(DesktopIconName::expandMore, false, colors.mutedText, icon));
  menuButton_->setIconSize(QSize(icon, icon));
  menuButton_->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(cssColor(colors.mutedText)));
  // The expand icon follows the position text.
  menuButton_->setLayoutDirection(rtl ? Qt::LeftToRight : Qt::RightToLeft);
  menuButton_->setFixedHeight(static_cast<int>(kTimelineButton * scale_));
  track_->setAccessibleName(label);
  track_->setAccessibleDescription(currentIndex_ >= 0 ? timelineEntryText(t, *chronological_[static_cast<std::size_t>(currentIndex_)])
                                                      : QString());
  track_->sync();
  arrange();
  // The size hints depend on the scale and the position text, so the parent layout has to ask for
  // them again.
  updateGeometry();
}

QSize SessionDayTimeline::sizeHint() const {
  // Rounded up so that the lowest strip is not cut: at scale 1.25 the 62 become 77.5 and then 78.
  // arrange uses the same sum for the track's height.
  return {480, static_cast<int>(std::ceil((kTimelineHoverStrip + kTimelineBlockStrip + kTimelineAxisStrip) * scale_))};
}

QSize SessionDayTimeline::minimumSizeHint() const {
  // The buttons always fit; the track may shrink to nothing.
  const int button = static_cast<int>(kTimelineButton * scale_);
  // The 16 are the gaps that arrange leaves: 4 on each side of the track and 8 before the menu
  // button. With a menu button 70 wide, scale 1 gives 56 + 16 + 70 = 142.
  return {2 * button + 16 + std::max(button, menuButton_->sizeHint().width()), sizeHint().height()};
}

void SessionDayTimeline::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

void SessionDayTimeline::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The direction decides the side of the menu button's icon and the marks around its text, so
  // placing the children again would not be enough.
  if (event->type() == QEvent::LayoutDirectionChange) rebuild();
  if (event->type() == QEvent::ParentChange) followLanguage();
}

void SessionDayTimeline::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLanguage();
}

// Made before it stands in the window (the session page is lent from screen to screen), the strip takes the
// texts of the catalogue it is shown under, and follows a switch of language.
void SessionDayTimeline::followLanguage() {
  auto* scope = l10n::LocalizationScope::of(this);
  if (scope != nullptr && scope != followedScope_) {
    // Drops the link to the former scope first, or a language change there would still rebuild a
    // strip that has moved elsewhere.
    if (followedScope_) disconnect(followedScope_, nullptr, this, nullptr);
    followedScope_ = scope;
    connect(scope, &l10n::LocalizationScope::localizationsChanged, this, [this] { rebuild(); });
  }
  // Rebuilds only if the language differs from the one built with, so being shown again in the
  // same language costs nothing.
  if (l10n::appLocalizationsOrSystem(this)->localeName() != builtLocale_) rebuild();
}

void SessionDayTimeline::arrange() {
  const int top = static_cast<int>(kTimelineHoverStrip * scale_);
  const int button = static_cast<int>(kTimelineButton * scale_);
  const int menuWidth = std::max(button, menuButton_->sizeHint().width());
  const int height = static_cast<int>(std::ceil((kTimelineHoverStrip + kTimelineBlockStrip + kTimelineAxisStrip) * scale_));
  const int w = width();
  const int trackLeft = button + 4;
  // Everything but the track has a fixed width and the track takes the rest. At scale 1, 600 wide
  // with a menu button of 70, it gets 600 - 32 - 4 - 28 - 8 - 70 = 458; the next button then
  // stands at 494, and the menu button runs from 530 to 600.
  const int trackWidth = std::max(0, w - trackLeft - 4 - button - 8 - menuWidth);
  // Left to right in every language, like the hour axis between the buttons.
  const auto place = [](QWidget* child, QRect logical) { child->setGeometry(logical); };
  place(previous_, {0, top, button, button});
  const int overhang = static_cast<int>(kTimelineLabelOverhang * scale_);
  // The widget is wider than the track by the overhang on both sides: in that example it starts at
  // 20 and is 482 wide, from which its own trackWidth() gets 458 again.
  place(track_, {trackLeft - overhang, 0, trackWidth + 2 * overhang, height});
  place(next_, {trackLeft + trackWidth + 4, top, button, button});
  place(menuButton_, {trackLeft + trackWidth + 4 + button + 8, top, menuWidth, button});
}

// Wraps the caller's open function so that choosing no session or the one already shown does
// nothing. The current id and the day's count are fixed when the wrapper is made, so it has to be
// made anew once another session is shown. A real switch is logged before open runs, even if open
// is empty.
std::function<void(const SessionRecordingPtr&)> sessionDayTimelineSwitch(
    std::string currentSessionId, std::size_t daySessions, std::function<void(const SessionRecordingPtr&)> open) {
  return [currentSessionId = std::move(currentSessionId), daySessions, open = std::move(open)](const SessionRecordingPtr& to) {
    if (!to || to->id == currentSessionId) return;
    AppLog::of("desktop.sessions")
        .debug("Day timeline switched session.", {{"fromSessionId", currentSessionId},
                                                  {"toSessionId", to->id},
                                                  {"daySessions", static_cast<std::int64_t>(daySessions)}});
    if (open) open(to);
  };
}

}  // namespace quorvane::desktop
