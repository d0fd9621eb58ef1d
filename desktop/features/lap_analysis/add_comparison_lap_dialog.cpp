/*
 * Lets the user add laps from their own sessions, friends' sessions and computed optimal laps to a
 * comparison. The left pane offers shortcuts and sessions, or one friend's sessions; the right
 * pane shows the laps of the chosen session. Loads and adds run as coroutines that write their
 * result into the dialog's fields and call rebuild, which creates both panes anew from those
 * fields. Rows hold copies of what they need, because the fields can change under them. A lap's
 * key ties its busy, added and failed display together across rows.
 */
#include "desktop/features/lap_analysis/add_comparison_lap_dialog.h"

#include <QCoro/QCoroSignal>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/features/session/domain/lap_time_format.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace add_comparison_lap_dialog {

using lap_analysis::ComparisonLap;
using session::FriendReferenceSessions;

// Takes the length from the view, so the text needs no terminating zero.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
const AppLogger& lapLog() { return AppLog::of("desktop.lap_analysis"); }
QFont lapTimeFont(int weight = 400) { return desktopTheme().fontOfSize(12, weight, QStringLiteral("JetBrainsMono")); }

enum class TimeStyle { plain, mint, purple };

// The two accent styles are set in bold and the plain one in normal weight. Plain text format
// keeps Qt from reading markup in the text.
QLabel* timeLabel(const QString& text, TimeStyle style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(lapTimeFont(style == TimeStyle::plain ? 400 : 700));
  const QColor colour = style == TimeStyle::mint     ? kSessionBestAccent
                        : style == TimeStyle::purple ? kAllTimeBestAccent
                                                     : desktopTheme().colors().mutedText;
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// A dense, flat row: leading view, title, subtitle and trailing views; it can be pressed only with a tap
// action. Names of sessions, cars and friends are shown as plain text.
class DialogRow : public QPushButton {
 public:
  // The button's own text stays empty and the content sits in a layout on top of it. The labels
  // let mouse events through, so a press on them reaches the button below.
  DialogRow(const QString& key, QWidget* parent) : QPushButton(parent) {
    setObjectName(key);
    setFlat(true);
    setMinimumHeight(40);
    setCheckable(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);
    leading_ = new QHBoxLayout;
    row->addLayout(leading_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    title_ = new DesktopElidedLabel(QString(), this);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle_ = new DesktopElidedLabel(QString(), this);
    subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle_->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
    subtitle_->setColor(desktopTheme().colors().mutedText);
    subtitle_->hide();
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    trailing_ = new QHBoxLayout;
    trailing_->setSpacing(8);
    row->addLayout(trailing_);
    setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 6px; }"
                                 "QPushButton:hover:enabled { background: %1; }"
                                 "QPushButton[selected=\"true\"] { background: %2; }")
                      .arg(cssColor(desktopTheme().colors().text, 0.06), cssColor(desktopTheme().colors().primary, 0.16)));
  }

  void setTitle(const QString& text, const QFont* font = nullptr, std::optional<QColor> colour = {}) {
    title_->setText(text);
    if (font) title_->setFont(*font);
    if (colour) title_->setColor(*colour);
  }
  // An empty text hides the label, so a row without a subtitle takes no space for it. Without a
  // colour argument the muted one from the constructor stays.
  void setSubtitle(const QString& text, std::optional<QColor> colour = {}) {
    subtitle_->setText(text);
    if (colour) subtitle_->setColor(*colour);
    subtitle_->setVisible(!text.isEmpty());
  }
  void addLeading(QWidget* w) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    leading_->addWidget(w);
  }
  // Null is accepted and adds nothing. Mouse events pass through the added widget to the row.
  void addTrailing(QWidget* w) {
    if (!w) return;
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    trailing_->addWidget(w);
  }
  // An empty action disables the row, which also turns off the hover background. Each call with an
  // action adds another connection, so it is meant to be called once per row; a second call would
  // make one press run both actions.
  void setTap(std::function<void()> tap) {
    setEnabled(static_cast<bool>(tap));
    if (tap) QObject::connect(this, &QPushButton::clicked, this, std::move(tap));
  }
  // The style sheet matches this property when the row is polished, so it is set while the row is
  // being built, before it is shown.
  void setSelected(bool selected) { setProperty("selected", selected); }
  QString titleText() const { return title_->text(); }
  QString subtitleText() const { return subtitle_->text(); }
  // QPushButton computes its size from its own text and icon, which are empty here; the layout
  // knows the real content. Without these two overrides the labels could be cut off.
  QSize sizeHint() const override { return layout()->sizeHint(); }
  QSize minimumSizeHint() const override { return layout()->minimumSize(); }

 private:
  QHBoxLayout* leading_;
  DesktopElidedLabel* title_;
  DesktopElidedLabel* subtitle_;
  QHBoxLayout* trailing_;
};

// The paint functions below draw on a grid of 20 by 20 units, matching the size given here.
QLabel* iconLabel(const std::function<void(QPainter&)>& paint, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(desktopPaintedIcon(20, paint).pixmap(20, 20));
  label->setFixedSize(20, 20);
  return label;
}

void paintMedal(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kAllTimeBestAccent);
  p.drawEllipse(QRectF(5, 8, 10, 10));
  p.drawPolygon(QPolygonF({{6, 2}, {9, 2}, {10, 8}, {7, 8}}));
  p.drawPolygon(QPolygonF({{11, 2}, {14, 2}, {13, 8}, {10, 8}}));
}
void paintSparkle(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(desktopTheme().colors().primary);
  // The points alternate between four tips 8 units from the centre (10, 10) and four inner corners
  // 2 units off it on both axes, which gives a four-pointed star.
  p.drawPolygon(QPolygonF({{10, 2}, {12, 8}, {18, 10}, {12, 12}, {10, 18}, {8, 12}, {2, 10}, {8, 8}}));
}
void paintCalendar(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(desktopTheme().colors().primary, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(3, 4.5, 14, 12.5), 2, 2);
  p.drawLine(QPointF(3, 8.5), QPointF(17, 8.5));
  p.drawLine(QPointF(7, 2.5), QPointF(7, 5.5));
  p.drawLine(QPointF(13, 2.5), QPointF(13, 5.5));
}
void paintCamera(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(desktopTheme().colors().primary);
  p.drawRoundedRect(QRectF(2, 5, 11, 10), 2, 2);
  p.drawPolygon(QPolygonF({{13, 9}, {18, 6}, {18, 14}, {13, 11}}));
}
void paintTrophy(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kSessionBestAccent);
  p.drawRoundedRect(QRectF(5, 3, 10, 8), 3, 3);
  p.drawRect(QRectF(9, 11, 2, 4));
  p.drawRoundedRect(QRectF(6, 15, 8, 2.5), 1, 1);
}
void paintPlus(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(desktopTheme().colors().primary, 1.8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 4), QPointF(10, 16));
  p.drawLine(QPointF(4, 10), QPointF(16, 10));
}
void paintChevron(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(desktopTheme().colors().mutedText, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawPolyline(QPolygonF({{8, 5}, {13, 10}, {8, 15}}));
}
void paintBack(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(desktopTheme().colors().text, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawPolyline(QPolygonF({{9, 5}, {4, 10}, {9, 15}}));
  p.drawLine(QPointF(4, 10), QPointF(16, 10));
}

QLabel* groupHeader(const QString& label, QWidget* parent) {
  auto* header = new QLabel(label.toUpper(), parent);
  header->setTextFormat(Qt::PlainText);
  QFont f = desktopTheme().fontOfSize(11, 700);
  // Spaced letters would break the joins of Arabic script.
  if (!label.isRightToLeft()) f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
  header->setFont(f);
  header->setContentsMargins(8, 12, 8, 4);
  header->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  return header;
}

// Without a retry action no button is created and the retry label is ignored. The box is the
// context of the connection, so the action cannot run after the box is destroyed.
QWidget* message(const QString& text, std::function<void()> onRetry, const QString& retryLabel, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("add-lap-message"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(8, 12, 8, 12);
  auto* label = new QLabel(text, box);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(desktopTheme().fontOfSize(12));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  column->addWidget(label);
  if (onRetry) {
    auto* retry = new QPushButton(retryLabel, box);
    retry->setObjectName(QStringLiteral("add-lap-retry"));
    retry->setFlat(true);
    QObject::connect(retry, &QPushButton::clicked, box, std::move(onRetry));
    column->addWidget(retry, 0, Qt::AlignHCenter);
  }
  return box;
}

std::string sessionKeyOf(const SessionRecordingSummary& s) { return s.id; }

// Stands in when no catalog was given, so the loads can dereference the catalog without a null
// check; it knows no layout.
class NoTrackLayouts : public TrackLayoutCatalog {
 public:
  std::optional<CatalogTrackLayout> trackForLayout(const std::string&, const std::optional<std::string>&) const override {
    return std::nullopt;
  }
  std::optional<CatalogTrackLayout> trackForExactLayout(const std::string&, const std::string&) const override {
    return std::nullopt;
  }
};

}  // namespace add_comparison_lap_dialog

using namespace add_comparison_lap_dialog;

// Finds the shortest timed lap with a positive duration over the analysed session, if included,
// and the given sessions. The result is empty when no session has such a lap.
std::optional<AllTimeBestLap> allTimeBestLapOf(const SessionRecordingSummary& analysed, bool includeAnalysed,
                                               const std::vector<SessionRecordingSummary>& ownSessions) {
  std::optional<AllTimeBestLap> best;
  const auto consider = [&best](const SessionRecordingSummary& session) {
    const SessionLapSummary* fastest = nullptr;
    for (const auto& lap : session.laps) {
      if (lap.type != SessionLapType::timed || lap.durationMs <= 0) continue;
      // Laps that are not timed or have no positive duration are passed over; a duration of 0
      // would otherwise beat every real lap.
      if (!fastest || lap.durationMs < fastest->durationMs) fastest = &lap;
    }
    // Only a strictly shorter lap replaces the best, so ties keep the earlier one. With 92000 ms
    // in the analysed session, another 92000 changes nothing and 91500 takes over.
    if (fastest && (!best || fastest->durationMs < best->lap.durationMs)) best = AllTimeBestLap{session, *fastest};
  };
  if (includeAnalysed) consider(analysed);
  for (const auto& s : ownSessions) consider(s);
  return best;
}

// The dialog's asynchronous steps: each holds what it needs by value and touches the dialog only while it
// still exists (and, for the loads, while no retry started newer ones).
struct AddComparisonLapDialogLoads {
  // Loads the driver's own sessions. A failure is stored as a state of its own, which
  // buildOverview turns into a message with a retry button, so it is not confused with an empty
  // list.
  static QCoro::Task<void> own(QPointer<AddComparisonLapDialog> self, int generation, SessionRecordingSummary analysed,
                               bool includeAnalysed, SessionLapSummary lap, session::SessionListLoader loader,
                               std::shared_ptr<const TrackLayoutCatalog> catalog) {
    auto outcome = co_await settle(session::loadOwnedReferenceSessions(analysed, includeAnalysed, lap, loader, *catalog));
    // Retry raises the generation: if the load of generation 1 answers after retry started
    // generation 2, its result is dropped instead of overwriting the newer one.
    if (!self || self->loadGeneration_ != generation) co_return;
    if (outcome.failed()) {
      self->ownSessions_ = {AddComparisonLapDialog::Pending<std::vector<SessionRecordingSummary>>::State::failed, {}};
      lapLog().warning("Own reference sessions could not be loaded.", {{"session", analysed.id}});
    } else {
      auto sessions = std::move(outcome).get();
      // The analysed session is not offered as a source in the list. Its laps still count for the
      // all-time best, because allTimeBestLapOf looks at that session separately.
      if (includeAnalysed) {
        std::erase_if(sessions, [&](const SessionRecordingSummary& s) { return s.id == analysed.id; });
      }
      self->ownSessions_ = {AddComparisonLapDialog::Pending<std::vector<SessionRecordingSummary>>::State::done,
                            std::move(sessions)};
    }
    self->rebuild();
  }

  // The repositories are dereferenced here, so startLoads starts this only when the sources report
  // friends. The shared pointers passed by value keep them alive while the load is suspended.
  static QCoro::Task<void> friends(QPointer<AddComparisonLapDialog> self, int generation,
                                   SessionRecordingSummary analysed, std::optional<std::string> ownerUid,
                                   SessionLapSummary lap, std::shared_ptr<session::DataShareRepository> shares,
                                   std::shared_ptr<session::CommunityProfileRepository> profiles,
                                   std::shared_ptr<const TrackLayoutCatalog> catalog) {
    auto outcome = co_await settle(
        session::loadFriendReferenceSessions(analysed, *shares, ownerUid.value_or(""), lap, *profiles, *catalog));
    if (!self || self->loadGeneration_ != generation) co_return;
    using State = AddComparisonLapDialog::Pending<std::vector<FriendReferenceSessions>>::State;
    if (outcome.failed()) {
      self->friends_ = {State::failed, {}};
      lapLog().warning("Friends' reference sessions could not be loaded.", {{"session", analysed.id}});
    } else {
      self->friends_ = {State::done, std::move(outcome).get()};
    }
    self->rebuild();
  }

  using PendingLap = AddComparisonLapDialog::Pending<std::optional<ComparisonLap>>;

  // Resolves one offered optimal lap into the slot chosen by `slot`; a failure reads as no lap.
  static QCoro::Task<void> offer(QPointer<AddComparisonLapDialog> self, PendingComparisonLap pending,
                                 std::function<std::optional<PendingLap>*(AddComparisonLapDialog&)> slot,
                                 bool addWhenResolved) {
    // Bound to a name first: g++ 12 destroys a temporary closure with non-trivial captures twice when it
    // stands in the awaited expression.
    auto settling = settleAction([pending] { return pending(); });
    auto outcome = co_await std::move(settling);
    if (!self) co_return;
    std::optional<ComparisonLap> lap;
    // The failure itself is not reported; the lap stays empty and the row shows its unavailable
    // text.
    if (!outcome.failed()) lap = std::move(outcome).get();
    // The slot is looked up through a function after the check above, since a plain pointer into
    // the dialog could dangle by now.
    if (auto* target = slot(*self)) *target = PendingLap{PendingLap::State::done, lap};
    self->rebuild();
    // Used when the press that asked for the lap was also the wish to add it. The slot is filled
    // and shown first, so the row exists in its resolved form when the add marks it busy.
    if (addWhenResolved && lap) self->addComparison(*lap, self->in_.sources.playbackDataSource);
  }

  // Runs one add and records how it ended. The lambda below refers to the parameters, which live
  // in the coroutine frame and so outlast the awaited add.
  static QCoro::Task<void> add(QPointer<AddComparisonLapDialog> self, AddComparisonLapAction onAdd,
                               std::function<bool(const ComparisonLap&)> isAdded, ComparisonLap lap,
                               std::shared_ptr<session::SessionStreamSource> source) {
    // A click handler starts this: a failing add must not escape into the event loop, so it is caught
    // here and the lap is marked failed like one the view model did not take.
    auto settling = settleAction([&onAdd, &lap, &source] { return onAdd(lap, source); });
    auto outcome = co_await std::move(settling);
    // With the dialog closed in the meantime there is nothing left to update.
    if (!self) co_return;
    // Success is read from isAdded rather than from the outcome: an add that returns normally but
    // was not taken counts as failed, and one that threw after the lap was taken counts as added.
    const bool nowAdded = isAdded && isAdded(lap);
    if (!nowAdded) {
      lapLog().warning("A lap could not be added to the comparison.",
                    {{"origin", std::string(nameOf(lap.origin()))}, {"lap", lap.lap().number}});
    }
    if (outcome.failed()) {
      try {
        // Taking the result of a failed outcome rethrows its exception, which gives the log its
        // text. Both handlers are needed because the exception may not derive from std::exception.
        std::move(outcome).get();
      } catch (const std::exception& e) {
        lapLog().warning("The add of a comparison lap failed.", {{"lap", lap.lap().number}, {"error", std::string(e.what())}});
      } catch (...) {
        lapLog().warning("The add of a comparison lap failed.", {{"lap", lap.lap().number}});
      }
    }
    // Cleared on success and failure alike; a key left here would show the busy indicator for good
    // and block another attempt.
    self->addingKeys_.erase(lap.key());
    if (nowAdded) {
      self->failedKeys_.erase(lap.key());
    } else {
      self->failedKeys_.insert(lap.key());
    }
    self->rebuild();
  }
};

AddComparisonLapDialog::AddComparisonLapDialog(AddComparisonLapDialogInputs inputs, QWidget* parent)
    : QDialog(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("add-comparison-lap-dialog"));
  // A dialog is a window of its own: it reads the page's direction rather than the application's.
  if (parent) setLayoutDirection(parent->layoutDirection());
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  setWindowTitle(qtext(texts->desktopLapAnalysisAddLapTitle()));
  // Has to happen before startLoads, which hands the catalog on to coroutines that dereference it.
  if (!in_.sources.catalog) in_.sources.catalog = std::make_shared<NoTrackLayouts>();
  auto* column = new QVBoxLayout(this);
  auto* panes = new QHBoxLayout;
  panes->setSpacing(0);
  leftScroll_ = new QScrollArea(this);
  leftScroll_->setFixedWidth(340);
  rightScroll_ = new QScrollArea(this);
  for (auto* scroll : {leftScroll_, rightScroll_}) {
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  auto* divider = new QWidget(this);
  divider->setFixedWidth(16);
  auto* dividerLine = new QHBoxLayout(divider);
  // The margins leave exactly the one-pixel line: 7 + 1 + 8 = 16, the width of the divider.
  dividerLine->setContentsMargins(7, 0, 8, 0);
  auto* line = new QWidget(divider);
  line->setFixedWidth(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(desktopTheme().colors().outline)));
  dividerLine->addWidget(line);
  panes->addWidget(leftScroll_);
  panes->addWidget(divider);
  panes->addWidget(rightScroll_, 1);
  auto* content = new QWidget(this);
  content->setLayout(panes);
  // The fixed size keeps the dialog from jumping as rebuild swaps long and short panes. The left
  // pane takes 340 and the divider 16; the right one stretches over the rest.
  content->setFixedSize(720, 520);
  column->addWidget(content);
  auto* buttons = new QDialogButtonBox(this);
  auto* close = buttons->addButton(qtext(texts->doneButton()), QDialogButtonBox::AcceptRole);
  close->setObjectName(QStringLiteral("add-comparison-lap-close"));
  // Adding a lap leaves the dialog open, so several can be added in one go; this button ends it.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  column->addWidget(buttons);

  // Comes after the panes exist: a load that finishes without suspending calls rebuild right here,
  // and rebuild needs both scroll areas.
  startLoads();
  // The slot is created before the offer starts, so a result that arrives at once is not
  // overwritten afterwards.
  sessionOptimal_.emplace();
  if (in_.offers.sessionOptimal) {
    AddComparisonLapDialogLoads::offer(
        this, in_.offers.sessionOptimal, [](AddComparisonLapDialog& d) { return &d.sessionOptimal_; }, false);
  } else {
    sessionOptimal_ = AddComparisonLapDialogLoads::PendingLap{AddComparisonLapDialogLoads::PendingLap::State::done, {}};
  }
  rebuild();
}

AddComparisonLapDialog::~AddComparisonLapDialog() = default;

// Starts both loads under a new generation. The optimal laps are not part of it, so a retry leaves
// them as they are.
void AddComparisonLapDialog::startLoads() {
  const int generation = ++loadGeneration_;
  const bool ownSession = !in_.sessionOwnerUid;
  // Reset before the load starts, not after, because the load may store its result before the call
  // returns.
  ownSessions_ = {};
  if (in_.sources.loadLibrarySessions) {
    AddComparisonLapDialogLoads::own(this, generation, in_.session, ownSession, in_.lap, in_.sources.loadLibrarySessions,
                                     in_.sources.catalog);
  } else {
    ownSessions_.state = decltype(ownSessions_)::State::done;
  }
  friends_ = {};
  // Without friends the state goes straight to done; left running, it would keep the progress bar
  // up and hold back the message about missing sessions.
  if (in_.sources.hasFriends()) {
    AddComparisonLapDialogLoads::friends(this, generation, in_.session, in_.sessionOwnerUid, in_.lap,
                                         in_.sources.dataShares, in_.sources.profiles, in_.sources.catalog);
  } else {
    friends_.state = decltype(friends_)::State::done;
  }
}

// Both lists are loaded again even if just one failed. The chosen session and the open friend come
// from the old lists, so they are cleared and the right pane returns to its prompt.
void AddComparisonLapDialog::retry() {
  startLoads();
  choice_.reset();
  openFriend_.reset();
  rebuild();
}

// Runs once per dialog: the filled slot makes later calls return at once. The same request also
// works out the Video Optimal lap, but only today's optimal lap is added by itself; the other one
// becomes a row to press.
void AddComparisonLapDialog::requestTodayOptimal() {
  if (todayOptimal_) return;
  lapLog().debug("Working out today's optimal lap on request.");
  todayOptimal_.emplace();
  videoOptimal_.emplace();
  // The offer below may finish at once and go on to add the lap, which runs the caller's code. The
  // dialog is therefore checked again before each further use.
  QPointer<AddComparisonLapDialog> self(this);
  if (in_.offers.todayOptimal) {
    AddComparisonLapDialogLoads::offer(this, in_.offers.todayOptimal,
                                       [](AddComparisonLapDialog& d) { return &d.todayOptimal_; }, true);
  } else {
    todayOptimal_ = AddComparisonLapDialogLoads::PendingLap{AddComparisonLapDialogLoads::PendingLap::State::done, {}};
  }
  if (!self) return;
  if (in_.offers.videoOptimalToday) {
    AddComparisonLapDialogLoads::offer(this, in_.offers.videoOptimalToday,
                                       [](AddComparisonLapDialog& d) { return &d.videoOptimal_; }, false);
  } else {
    videoOptimal_ = AddComparisonLapDialogLoads::PendingLap{AddComparisonLapDialogLoads::PendingLap::State::done, {}};
  }
  if (self) rebuild();
}

bool AddComparisonLapDialog::added(const ComparisonLap& lap) const { return in_.isAdded && in_.isAdded(lap); }

// Rows use this to decide whether they can be pressed, and addComparison uses it to refuse a
// second add of the same lap.
bool AddComparisonLapDialog::busyOrAdded(const ComparisonLap& lap) const {
  return added(lap) || addingKeys_.contains(lap.key());
}

// The single way into an add, for shortcuts, lists and the automatic add of today's optimal lap.
// The check comes first because an automatic add does not pass through a row that would be
// disabled.
void AddComparisonLapDialog::addComparison(ComparisonLap lap, std::shared_ptr<session::SessionStreamSource> source) {
  if (busyOrAdded(lap)) return;
  // The key is marked before the add starts, so the rebuild shows the lap as busy and a second
  // press finds it taken. Clearing the failed mark lets a new attempt start without the old error
  // text.
  addingKeys_.insert(lap.key());
  failedKeys_.erase(lap.key());
  rebuild();
  lapLog().info("Adding a lap to the comparison.",
             {{"origin", std::string(nameOf(lap.origin()))}, {"lap", lap.lap().number}});
  // Without an add action the lap is marked failed, so the row shows an error instead of staying
  // busy.
  if (!in_.onAdd) {
    addingKeys_.erase(lap.key());
    failedKeys_.insert(lap.key());
    rebuild();
    return;
  }
  AddComparisonLapDialogLoads::add(this, in_.onAdd, in_.isAdded, std::move(lap), std::move(source));
}

// The shortcut rows for session laps and the rows of the right pane both build their laps here, so
// one lap is described in the same way in both places. A choice with friendSessions becomes a
// friend's lap, any other an own one.
ComparisonLap AddComparisonLapDialog::comparisonLapOf(const Choice& choice, const SessionLapSummary& lap) const {
  if (choice.friendSessions) {
    return ComparisonLap::friendSession(choice.session, lap, choice.friendSessions->friendUid,
                                        choice.friendSessions->displayName());
  }
  return ComparisonLap::ownSession(choice.session, lap);
}

// A friend's lap is read through the source that came with that friend's sessions, an own lap
// through the playback source of the dialog.
void AddComparisonLapDialog::addFromChoice(const Choice& choice, const SessionLapSummary& lap) {
  auto source = choice.friendSessions ? choice.friendSessions->source : in_.sources.playbackDataSource;
  addComparison(comparisonLapOf(choice, lap), std::move(source));
}

void AddComparisonLapDialog::choose(Choice choice) {
  choice_ = std::move(choice);
  rebuild();
}

// Busy is tested before added, so a lap that isAdded already reports while its add is still
// running keeps the indicator until the add has ended.
QWidget* AddComparisonLapDialog::trailingFor(const ComparisonLap& lap, QWidget* parent) const {
  if (addingKeys_.contains(lap.key())) {
    auto* busy = new DesktopBusyIndicator(16, parent);
    busy->setObjectName(QStringLiteral("add-lap-adding"));
    return busy;
  }
  if (added(lap)) {
    auto* label = new QLabel(qtext(l10n::appLocalizationsOrSystem(this)->desktopLapAnalysisLapAdded()), parent);
    label->setObjectName(QStringLiteral("add-lap-added"));
    label->setFont(desktopTheme().fontOfSize(11));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
    return label;
  }
  auto* plus = iconLabel(paintPlus, parent);
  plus->setObjectName(QStringLiteral("add-lap-add"));
  return plus;
}

// Creates both panes from scratch, so any change of the fields is shown by calling this. Pointers
// to rows must not be kept across a call.
void AddComparisonLapDialog::rebuild() {
  const auto replace = [](QScrollArea* scroll, QWidget*& slot) {
    auto* fresh = new QWidget;
    // The layout is in place before setWidget, since a scroll area sizes its widget by the layout
    // it finds.
    auto* column = new QVBoxLayout(fresh);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (slot) {
      // The old pane may hold the row whose press led here: it goes once the press has finished.
      auto* old = scroll->takeWidget();
      old->hide();
      old->deleteLater();
    }
    // setWidget deletes a widget the area still holds, which is why the old pane was taken out
    // first. The slot is updated here as well, because the build functions use left_ and right_ as
    // parents.
    scroll->setWidget(fresh);
    slot = fresh;
    return column;
  };
  auto* leftColumn = replace(leftScroll_, left_);
  // The left pane has two forms, the overview and one friend's sessions, and openFriend_ alone
  // decides between them.
  if (openFriend_) {
    buildOpenFriend(leftColumn);
  } else {
    buildOverview(leftColumn);
  }
  leftColumn->addStretch(1);
  auto* rightColumn = replace(rightScroll_, right_);
  buildLaps(rightColumn);
  rightColumn->addStretch(1);
}

// Writes the shortcuts, the own sessions and the friends' sessions in this order. Each part reads
// its own state, so a failed own load does not hide the friends and the other way round.
void AddComparisonLapDialog::buildOverview(QVBoxLayout* column) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const std::string locale(t.localeName());
  QWidget* pane = left_;
  using OwnState = decltype(ownSessions_)::State;
  using FriendsState = decltype(friends_)::State;
  const bool ownRunning = ownSessions_.state == OwnState::running;
  const bool friendsRunning = friends_.state == FriendsState::running;
  const bool anyRunning = ownRunning || friendsRunning;
  if (anyRunning) {
    auto* progress = new QProgressBar(pane);
    progress->setObjectName(QStringLiteral("add-lap-loading"));
    // A range from 0 to 0 makes Qt show a moving bar without a percentage, as the length of the
    // loads is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(3);
    column->addWidget(progress);
  }
  const QString failedText = qtext(t.desktopLapAnalysisAddLapFailed());
  const QColor errorColour = desktopTheme().colors().error;

  column->addWidget(groupHeader(qtext(t.referenceLapQuickPicksHeader()), pane));

  // All-time best.
  {
    auto* row = new DialogRow(QStringLiteral("add-lap-all-time-best"), pane);
    row->addLeading(iconLabel(paintMedal, row));
    row->setTitle(qtext(t.allTimeBest()));
    std::optional<AllTimeBestLap> best;
    // Worked out only once the own sessions are there. Earlier, the analysed session alone could
    // be announced as the all-time best and then be replaced; after a failed load the row reads as
    // unavailable.
    if (ownSessions_.state == OwnState::done) {
      best = allTimeBestLapOf(in_.session, !in_.sessionOwnerUid, ownSessions_.value);
    }
    if (ownRunning) {
      row->setSubtitle(qtext(t.loadingSessionsEllipsis()));
      row->setTap({});
    } else if (!best) {
      row->setSubtitle(qtext(t.referenceLapAllTimeUnavailable()));
      row->setTap({});
    } else if (!in_.sessionOwnerUid && best->session.id == in_.session.id) {
      // The best lap lies in the analysed session itself: its time is shown, but the row cannot be
      // pressed.
      row->setSubtitle(qtext(t.referenceLapThisSession()) + QStringLiteral(" · ") +
                       qtext(l10n::sessionLapLabel(t, best->lap)));
      row->addTrailing(timeLabel(qtext(formatLapDurationMs(best->lap.durationMs)), TimeStyle::purple, row));
      row->setTap({});
    } else {
      // Carries no fastest mark, since this shortcut does not open the session in the right pane.
      const Choice choice{best->session, std::nullopt, false};
      const auto lap = comparisonLapOf(choice, best->lap);
      if (failedKeys_.contains(lap.key())) {
        row->setSubtitle(failedText, errorColour);
      } else {
        row->setSubtitle(qtext(l10n::formatSessionHistoryDate(best->session.startedAt, locale)) + QStringLiteral(" · ") +
                         qtext(l10n::sessionLapLabel(t, best->lap)));
      }
      row->addTrailing(timeLabel(qtext(formatLapDurationMs(best->lap.durationMs)), TimeStyle::purple, row));
      row->addTrailing(trailingFor(lap, row));
      if (!busyOrAdded(lap)) {
        // Captures copies, because the sessions the lap came from may be replaced by a reload
        // while the row still exists.
        row->setTap([this, choice, lapSummary = best->lap] {
          lapLog().debug("Adding the all-time best lap from the shortcut.", {{"lap", lapSummary.number}});
          addFromChoice(choice, lapSummary);
        });
      } else {
        row->setTap({});
      }
    }
    column->addWidget(row);
  }

  // The optimal laps: this session's, today's (on request) and today's Video Optimal.
  const auto optimalRow = [&](const QString& key, void (*icon)(QPainter&), const QString& title,
                              const std::optional<Pending<std::optional<ComparisonLap>>>& pending,
                              const QString& subtitle, const QString& unavailable, const char* logText) {
    auto* row = new DialogRow(key, pane);
    row->addLeading(iconLabel(icon, row));
    row->setTitle(title);
    // A slot that is still empty counts as running, so the row also reads correctly if a load
    // finishes and rebuilds before the constructor has created the slot.
    if (!pending || pending->state == decltype(pending->state)::running) {
      row->setSubtitle(qtext(t.referenceLapOptimalCalculating()));
      row->setTap({});
    } else if (!pending->value) {
      row->setSubtitle(unavailable);
      row->setTap({});
    } else {
      const auto& lap = *pending->value;
      // A failed add shows its error in place of the description, and the row stays enabled, so
      // pressing it tries again.
      row->setSubtitle(failedKeys_.contains(lap.key()) ? failedText : subtitle,
                       failedKeys_.contains(lap.key()) ? std::optional<QColor>(errorColour) : std::nullopt);
      row->addTrailing(timeLabel(qtext(formatLapDurationMs(lap.lap().durationMs)), TimeStyle::plain, row));
      row->addTrailing(trailingFor(lap, row));
      if (!busyOrAdded(lap)) {
        row->setTap([this, lap, logText] {
          lapLog().debug(logText, {{"origin", std::string(nameOf(lap.origin()))}});
          addComparison(lap, in_.sources.playbackDataSource);
        });
      } else {
        row->setTap({});
      }
    }
    column->addWidget(row);
    return row;
  };
  optimalRow(QStringLiteral("add-lap-optimal-this-session"), paintSparkle, qtext(t.analysisOptimalLap()),
             sessionOptimal_, qtext(t.referenceLapOptimalThisSessionSubtitle()), qtext(t.referenceLapOptimalUnavailable()),
             "Adding an optimal lap from the shortcut.");
  // Before the first press the row is a plain request with a plus sign. Afterwards the slot exists
  // and the same key belongs to a row that shows calculating, unavailable or the lap.
  if (!todayOptimal_) {
    auto* row = new DialogRow(QStringLiteral("add-lap-optimal-today"), pane);
    row->addLeading(iconLabel(paintCalendar, row));
    row->setTitle(qtext(t.analysisOptimalLapToday()));
    row->setSubtitle(qtext(t.referenceLapOptimalTodaySubtitle()));
    row->addTrailing(iconLabel(paintPlus, row));
    row->setTap([this] { requestTodayOptimal(); });
    column->addWidget(row);
  } else {
    optimalRow(QStringLiteral("add-lap-optimal-today"), paintCalendar, qtext(t.analysisOptimalLapToday()), todayOptimal_,
               qtext(t.referenceLapOptimalTodaySubtitle()), qtext(t.referenceLapOptimalTodayUnavailable()),
               "Adding an optimal lap from the shortcut.");
  }
  // Shown only with a lap in hand; while it is being worked out or when there is none, the row is
  // left out. That is why the unavailable text can be empty here.
  if (videoOptimal_ && videoOptimal_->state == decltype(videoOptimal_->state)::done && videoOptimal_->value) {
    optimalRow(QStringLiteral("add-lap-video-optimal-today"), paintCamera, qtext(t.videoOptimalUnitTitle()),
               videoOptimal_, qtext(t.referenceLapVideoOptimalTodaySubtitle()), QString(),
               "Adding today's Video Optimal from the shortcut.");
  }

  // The driver's own sessions of the layout.
  column->addWidget(groupHeader(qtext(t.referenceLapCompatibleSessionsHeader()), pane));
  const QString retryLabel = qtext(t.retryButton());
  if (ownSessions_.state == OwnState::failed) {
    column->addWidget(message(qtext(t.referenceLapLoadError()), [this] { retry(); }, retryLabel, pane));
  } else if (anyRunning || !ownSessions_.value.empty()) {
    // While either load runs, this branch is taken even with an empty list, so the message about
    // missing sessions waits until both are done.
    const auto fastest = session::fastestSelectableReferenceLap(ownSessions_.value, in_.session, in_.lap);
    for (const auto& s : ownSessions_.value) {
      // Passed on to the choice as well, so the right pane marks a fastest lap only in the session
      // that holds the fastest of the whole list.
      const bool holdsFastest = fastest && fastest->second.id == s.id;
      // The selection also requires a choice without a friend; otherwise a friend's session with
      // the same id would highlight an own one.
      column->addWidget(sessionTile(QStringLiteral("add-lap-session-") + qtext(s.id), s, holdsFastest,
                                    choice_ && !choice_->friendSessions && choice_->session.id == s.id,
                                    [this, s, holdsFastest] { choose(Choice{s, std::nullopt, holdsFastest}); }, pane));
    }
  } else {
    column->addWidget(message(qtext(t.referenceLapNoCompatibleSessions()), {}, retryLabel, pane));
  }

  // Friends' shared sessions.
  if (in_.sources.hasFriends()) {
    column->addWidget(groupHeader(qtext(t.referenceLapFriendLapsTitle()), pane));
    if (friends_.state == FriendsState::failed) {
      column->addWidget(message(qtext(t.referenceLapLoadError()), [this] { retry(); }, retryLabel, pane));
    } else if (anyRunning || !friends_.value.empty()) {
      if (!friends_.value.empty()) {
        // Relies on the loader putting the friend with the quickest best lap first; nothing here
        // sorts or compares the friends. The same order gives the first row below its mint time.
        const auto& first = friends_.value.front();
        const Choice choice{first.bestLapSession, first, true};
        const auto lap = comparisonLapOf(choice, first.bestLap);
        auto* row = new DialogRow(QStringLiteral("add-lap-fastest-friend"), pane);
        row->addLeading(iconLabel(paintTrophy, row));
        row->setTitle(qtext(t.referenceLapFastestFriend()));
        if (failedKeys_.contains(lap.key())) {
          row->setSubtitle(failedText, errorColour);
        } else {
          row->setSubtitle(qtext(first.displayName()) + QStringLiteral(" · ") +
                           qtext(l10n::sessionLapLabel(t, first.bestLap)));
        }
        row->addTrailing(timeLabel(qtext(formatLapDurationMs(first.bestLap.durationMs)), TimeStyle::mint, row));
        row->addTrailing(trailingFor(lap, row));
        if (!busyOrAdded(lap)) {
          // The friend's sessions travel inside the choice, which gives addFromChoice both the
          // friend's identity and the source to read the lap from.
          row->setTap([this, choice, best = first.bestLap] {
            lapLog().debug("Adding the fastest friend lap from the shortcut.", {{"lap", best.number}});
            addFromChoice(choice, best);
          });
        } else {
          row->setTap({});
        }
        column->addWidget(row);
      }
      for (std::size_t i = 0; i < friends_.value.size(); ++i) {
        const auto& f = friends_.value[i];
        auto* row = new DialogRow(QStringLiteral("add-lap-friend-") + qtext(f.friendUid), pane);
        // Trimmed just for the initial, so a name of blanks gives the question mark rather than an
        // empty circle.
        const QString name = QString::fromStdString(f.displayName()).trimmed();
        auto* avatar = new QLabel(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), row);
        avatar->setTextFormat(Qt::PlainText);
        avatar->setFixedSize(26, 26);
        avatar->setAlignment(Qt::AlignCenter);
        // The radius of 13 is half of the 26 pixel square, which makes the avatar a circle.
        avatar->setStyleSheet(QStringLiteral("border-radius: 13px; background: %1; color: %2;")
                                  .arg(cssColor(desktopTheme().colors().secondaryContainer),
                                       cssColor(desktopTheme().colors().text)));
        row->addLeading(avatar);
        row->setTitle(qtext(f.displayName()));
        row->setSubtitle(qtext(t.sessionCount(static_cast<std::int64_t>(f.sessions.size()))));
        row->addTrailing(timeLabel(qtext(formatLapDurationMs(f.bestLap.durationMs)),
                                   i == 0 ? TimeStyle::mint : TimeStyle::plain, row));
        row->addTrailing(iconLabel(paintChevron, row));
        // Opening a friend clears the choice; otherwise the right pane would go on showing laps of
        // a session that is no longer listed on the left. The friend is copied, so a reload cannot
        // change the open page.
        row->setTap([this, f] {
          openFriend_ = f;
          choice_.reset();
          rebuild();
        });
        column->addWidget(row);
      }
    } else {
      column->addWidget(message(qtext(t.referenceLapNoCompatibleFriendLaps()), {}, retryLabel, pane));
    }
  }
}

// A session of the left pane: its start, car and selectable laps, and its fastest lap (mint when it holds the
// fastest of the list).
QWidget* AddComparisonLapDialog::sessionTile(const QString& key, const SessionRecordingSummary& s, bool holdsFastest,
                                             bool selected, std::function<void()> tap, QWidget* parent) const {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  // Only laps that can serve as a reference for the analysed lap are counted and timed, so the
  // number can be lower than the laps the session really has.
  const auto laps = session::selectableReferenceLaps(s, in_.session, in_.lap);
  const auto quickest = session::fastestReferenceLap(laps);
  auto* row = new DialogRow(key, parent);
  row->setTitle(qtext(l10n::formatSessionHistoryDate(s.startedAt, t.localeName())) + QLatin1Char(' ') +
                qtext(session::formatSessionHistoryTime(s.startedAt)));
  QStringList subtitle;
  // A blank car name is left out together with its separator, so the subtitle then consists of the
  // lap count alone.
  if (!QString::fromStdString(s.carName).trimmed().isEmpty()) subtitle << qtext(l10n::sessionCarLabel(t, s.carId, s.carName));
  subtitle << qtext(t.lapCount(static_cast<std::int64_t>(laps.size())));
  row->setSubtitle(subtitle.join(QStringLiteral(" · ")));
  // A session without a selectable lap still gets its row, but without a time; choosing it shows
  // the message for no timed laps.
  if (quickest) {
    row->addTrailing(timeLabel(qtext(formatLapDurationMs(quickest->durationMs)),
                               holdsFastest ? TimeStyle::mint : TimeStyle::plain, row));
  }
  row->setSelected(selected);
  row->setTap(std::move(tap));
  return row;
}

// Called only while openFriend_ is set, as it is dereferenced without a test.
void AddComparisonLapDialog::buildOpenFriend(QVBoxLayout* column) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto& f = *openFriend_;
  auto* back = new DialogRow(QStringLiteral("add-lap-friends-back"), left_);
  back->addLeading(iconLabel(paintBack, back));
  back->setTitle(qtext(t.referenceLapFriendLapsTitle()));
  // Going back clears the choice too, because it may be one of this friend's sessions, which the
  // overview does not list.
  back->setTap([this] {
    openFriend_.reset();
    choice_.reset();
    rebuild();
  });
  column->addWidget(back);
  column->addWidget(groupHeader(qtext(f.displayName()), left_));
  for (const auto& s : f.sessions) {
    // Compared within this friend alone: the mint time marks the session with the friend's own
    // best lap, not the best of all friends.
    const bool holdsFastest = s.id == f.bestLapSession.id;
    // The key contains the friend's id besides the session's, which keeps it apart from the key of
    // an own session with the same id.
    column->addWidget(sessionTile(QStringLiteral("add-lap-session-") + qtext(f.friendUid) + QLatin1Char('-') + qtext(s.id),
                                  s, holdsFastest,
                                  choice_ && choice_->friendSessions && choice_->session.id == s.id &&
                                      choice_->friendSessions->friendUid == f.friendUid,
                                  [this, s, f, holdsFastest] { choose(Choice{s, f, holdsFastest}); }, left_));
  }
}

void AddComparisonLapDialog::buildLaps(QVBoxLayout* column) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  // Two empty cases have their own text: no session chosen yet, and a chosen session without a
  // selectable lap. Neither offers a retry, as loading again would not help.
  if (!choice_) {
    column->addWidget(message(qtext(t.desktopLapAnalysisAddLapPickSession()), {}, {}, right_));
    return;
  }
  // The same selection as in sessionTile, so the rows here match the lap count on the chosen tile.
  const auto laps = session::selectableReferenceLaps(choice_->session, in_.session, in_.lap);
  if (laps.empty()) {
    column->addWidget(message(qtext(t.referenceLapNoTimedLaps()), {}, {}, right_));
    return;
  }
  const auto quickest = session::fastestReferenceLap(laps);
  for (const auto& lapSummary : laps) {
    const auto lap = comparisonLapOf(*choice_, lapSummary);
    auto* row = new DialogRow(QStringLiteral("add-lap-lap-") + qtext(lap.key()), right_);
    auto* number = timeLabel(QString::number(lapSummary.number), TimeStyle::plain, row);
    // A fixed width keeps the lap times aligned below each other when the numbers go from one
    // digit to two.
    number->setFixedWidth(28);
    row->addLeading(number);
    // Compared by duration, so equal laps are all marked: with 91200, 92000 and 91200 ms the first
    // and the third are highlighted. Without marksFastest no lap is, even if it is the quickest of
    // its session.
    const bool fastest = choice_->marksFastest && quickest && lapSummary.durationMs == quickest->durationMs;
    const QFont font = lapTimeFont(fastest ? 700 : 400);
    row->setTitle(qtext(formatLapDurationMs(lapSummary.durationMs)), &font,
                  fastest ? std::optional<QColor>(kSessionBestAccent) : std::nullopt);
    if (failedKeys_.contains(lap.key())) {
      row->setSubtitle(qtext(t.desktopLapAnalysisAddLapFailed()), desktopTheme().colors().error);
    }
    row->addTrailing(trailingFor(lap, row));
    if (!busyOrAdded(lap)) {
      // The choice is copied into the row, because choose or retry can replace choice_ before the
      // old row is deleted.
      row->setTap([this, choice = *choice_, lapSummary] { addFromChoice(choice, lapSummary); });
    } else {
      row->setTap({});
    }
    column->addWidget(row);
  }
}

// Opens the dialog and completes when it is finished, however it was closed. The caller learns
// nothing about added laps from it; those went through the onAdd action while the dialog was open.
QCoro::Task<void> showAddComparisonLapDialog(QPointer<QWidget> context, AddComparisonLapDialogInputs inputs) {
  QPointer<AddComparisonLapDialog> dialog = new AddComparisonLapDialog(std::move(inputs), context.data());
  // The dialog deletes itself on closing, so nothing may use it after the wait below.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  // open returns at once, and waiting for the signal suspends this coroutine without blocking the
  // event loop, so the loads and adds of the dialog keep running.
  co_await qCoro(dialog.data(), &QDialog::finished);
}

}  // namespace quorvane::desktop
