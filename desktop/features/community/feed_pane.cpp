/*
 * Shows the activity feed as a list of rows, in a wide or a narrow layout, and puts a shared
 * session in its place when one is set. When the view model signals a change, viewModelChanged
 * settles the sort, and render picks the busy, error, empty or list view and matches the row
 * widgets to the events by id. Header and row clicks run as coroutines that check a shared alive
 * flag after their wait before they touch the pane. A row click only reports the loaded session
 * through a callback; setOpenSession is what displays it.
 */
#include "desktop/features/community/feed_pane.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/features/session/domain/lap_time_format.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"
#include "desktop/features/community/community_click_target.h"
#include "desktop/features/community/community_icons.h"
#include "desktop/features/community/community_widgets.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_scroll_behavior.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

// Side of the square at the end of a row. The header closes with the same spacing, so its cells
// stand above those of the rows.
constexpr int kOpenSlot = 20;

// A feed row: reacts to a click only while it has an open action.
class FeedRow : public QWidget {
 public:
  using QWidget::QWidget;
  // Empty while the event cannot be opened; updateRow sets or clears it.
  std::function<void()> onOpen;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the row does not count, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && onOpen && rect().contains(event->position().toPoint())) {
      onOpen();
      return;
    }
    QWidget::mouseReleaseEvent(event);
  }
};

QFont figureFont() {
  // A monospaced face: its digits are all one width.
  return desktopTheme().fontOfSize(12.5, 400, QStringLiteral("JetBrainsMono"));
}

QLabel* mutedLabel(const QString& text, QWidget* parent) {
  auto* label = communityPlainLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  return label;
}

// The author's letter, with their photo drawn over it when the event names one.
CommunityAvatar* authorAvatar(const community::ActivityEvent& event, const QString& name, QWidget* parent) {
  auto* avatar = new CommunityAvatar(name, 34, parent);
  avatar->setPhotoUrl(event.photoUrl);
  return avatar;
}

QLabel* figure(const QString& text, QWidget* parent, bool alignEnd) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(figureFont());
  // AlignTrailing is the right edge in a left-to-right window and the left edge in a right-to-left
  // one.
  if (alignEnd) label->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  return label;
}

QWidget* lowRateBadge(const l10n::AppLocalizations& t, QWidget* parent) {
  auto* badge = new QWidget(parent);
  badge->setObjectName(QStringLiteral("community-feed-low-rate"));
  auto* row = new QHBoxLayout(badge);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(3);
  auto* icon = new QLabel(badge);
  icon->setPixmap(communityIcon(CommunityIcon::schedule, desktopTheme().colors().tertiary, 12).pixmap(12, 12));
  row->addWidget(icon);
  auto* text = new QLabel(communityText(t.communityLeaderboardGpsBasicBadge()), badge);
  text->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(cssColor(desktopTheme().colors().tertiary)));
  row->addWidget(text);
  row->addStretch(1);
  return badge;
}

// An ignored width hint keeps a long text from widening the row: the label takes the space the
// layout leaves it, and text beyond its edge is clipped.
QLabel* elided(QLabel* label) {
  label->setMinimumWidth(0);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

// Local time, because makeRow passes the event's time in local form too.
DateTime nowLocal() { return DateTime::fromEpochMilliseconds(Clock::current().nowMs(), true).toLocal(); }

}  // namespace

FeedPane::FeedPane(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("community-feed-pane"));
  const auto catalogue = l10n::appLocalizationsOrSystem(parent != nullptr ? static_cast<QObject*>(parent) : this);
  const auto& t = *catalogue;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  layers_ = new QStackedWidget(this);
  outer->addWidget(layers_);

  listLayer_ = new QWidget(layers_);
  auto* column = new QVBoxLayout(listLayer_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new QWidget(listLayer_);
  header_->setObjectName(QStringLiteral("community-feed-header"));
  header_->setFixedHeight(26);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(8, 0, 8, 0);
  headerRow->setSpacing(0);
  for (const auto feedColumn : kFeedColumns) {
    auto* cell = new DesktopGridHeaderCell(feedColumnHeader(t, feedColumn), feedColumnAlignsEnd(feedColumn), header_);
    cell->setObjectName(QStringLiteral("community-feed-header-") + QString::fromLatin1(feedColumnName(feedColumn)));
    if (const auto w = feedColumnWidth(feedColumn)) cell->setFixedWidth(static_cast<int>(*w));
    // The track column has no fixed width and alone gets a stretch, so it takes up whatever the
    // other columns leave.
    headerRow->addWidget(cell, feedColumn == FeedColumn::track ? 1 : 0);
    headerCells_[feedColumn] = cell;
  }
  headerRow->addSpacing(kOpenSlot);
  column->addWidget(header_);
  sortStripHolder_ = new QWidget(listLayer_);
  // The holder keeps its 2 pixels while the strip inside is hidden, so the list does not jump when
  // a sort starts loading.
  sortStripHolder_->setFixedHeight(2);
  auto* stripRow = new QHBoxLayout(sortStripHolder_);
  stripRow->setContentsMargins(0, 0, 0, 0);
  sortStrip_ = new QProgressBar(sortStripHolder_);
  sortStrip_->setObjectName(QStringLiteral("community-feed-sort-loading"));
  // An empty range makes the bar show endless motion, as it has no progress to report.
  sortStrip_->setRange(0, 0);
  sortStrip_->setTextVisible(false);
  sortStrip_->setFixedHeight(2);
  sortStrip_->hide();
  stripRow->addWidget(sortStrip_);
  column->addWidget(sortStripHolder_);

  states_ = new QStackedWidget(listLayer_);
  busy_ = new QWidget(states_);
  auto* busyColumn = new QVBoxLayout(busy_);
  busyColumn->addWidget(new DesktopBusyIndicator(DesktopBusyIndicator::kDefaultSide, busy_), 0, Qt::AlignCenter);
  states_->addWidget(busy_);
  QPointer<FeedPane> self(this);
  error_ = communityMessageView(std::nullopt, communityText(t.communityFeedLoadError()),
                                communityText(t.communityFeedRetryButton()), [self] {
                                  // The task is dropped at the end of the statement; a QCoro
                                  // coroutine runs on without its handle, and the outcome reaches
                                  // the pane through the changed signal.
                                  if (self && self->inputs_.viewModel) auto refreshing = self->inputs_.viewModel->refresh();
                                });
  error_->setObjectName(QStringLiteral("community-feed-error"));
  states_->addWidget(error_);
  empty_ = communityMessageView(std::nullopt, communityText(t.communityFeedEmpty()), std::nullopt, {});
  empty_->setObjectName(QStringLiteral("community-feed-empty"));
  states_->addWidget(empty_);
  scroll_ = new QScrollArea(states_);
  scroll_->setObjectName(QStringLiteral("community-feed-list"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list, its rows and its end indicator, in the compact density; the header and the messages are not.
  DenseRegion::mark(scroll_);
  rowsHost_ = new QWidget;
  rows_ = new QVBoxLayout(rowsHost_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  endIndicator_ = new QWidget(rowsHost_);
  endIndicator_->setObjectName(QStringLiteral("community-feed-more"));
  auto* endColumn = new QVBoxLayout(endIndicator_);
  endColumn->addWidget(new DesktopBusyIndicator(18, endIndicator_), 0, Qt::AlignCenter);
  rows_->addWidget(endIndicator_);
  // The closing stretch keeps a few short rows at the top of the view instead of spreading them
  // over its height.
  rows_->addStretch(1);
  // The scroll area takes ownership of the host, which was made without a parent.
  scroll_->setWidget(rowsHost_);
  states_->addWidget(scroll_);
  column->addWidget(states_, 1);
  layers_->addWidget(listLayer_);

  sessionHost_ = new QWidget(layers_);
  auto* sessionColumn = new QVBoxLayout(sessionHost_);
  sessionColumn->setContentsMargins(0, 0, 0, 0);
  layers_->addWidget(sessionHost_);

  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkScroll(); });
  // A new page or a resize moves the end of the list without moving the position, so the distance
  // to the end is measured again here too.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkScroll(); });
  if (inputs_.viewModel != nullptr) {
    // A pane made during a refresh starts out as loading, so viewModelChanged still notices the
    // end of that refresh.
    lastLoading_ = inputs_.viewModel->loading();
    connect(inputs_.viewModel, &community::FeedViewModel::changed, this, &FeedPane::viewModelChanged);
  }
  // Starts narrow whatever the window's size; resizeEvent compares the real width and rebuilds the
  // rows if they should be wide.
  wide_ = false;
  render();
}

// Coroutines waiting in clickHeader and openEvent hold their own copy of the pointer and read this
// flag when they resume, so they return before using the destroyed pane.
FeedPane::~FeedPane() { *alive_ = false; }

void FeedPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (firstShown_) return;
  // Set before the checks below, so only the first show can start a load: if the feed was already
  // filled or loading then, later shows do not try again.
  firstShown_ = true;
  auto* model = inputs_.viewModel;
  if (model == nullptr || !model->events().empty() || model->loading()) return;
  // After the frame: a refresh the page started meanwhile is not doubled.
  QPointer<FeedPane> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->isVisible()) return;
    auto* m = self->inputs_.viewModel;
    if (m != nullptr && m->events().empty() && !m->loading()) auto refreshing = m->refresh();
  });
}

void FeedPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The limit grows with the text: at a text scale of 1.5 the pane must be one and a half times
  // kWideWidth to get columns.
  const bool wide = width() >= kWideWidth * communityTextScale();
  if (wide != wide_) {
    wide_ = wide;
    // The rows were laid out for the other width, and render would reuse them because their events
    // have not changed.
    dropRows();
    render();
  }
}

void FeedPane::viewModelChanged() {
  auto* model = inputs_.viewModel;
  const bool loading = model->loading();
  // A refresh ended: its first page is newest first, and so is the list again.
  if (lastLoading_ && !loading && model->hasMore() && !model->paginationStalled() && !(sort_ == kNewestFirst)) {
    sort_ = kNewestFirst;
    sortLoading_ = false;
  }
  lastLoading_ = loading;
  render();
}

void FeedPane::dropRows() {
  for (auto& [id, row] : rowById_) {
    rows_->removeWidget(row);
    // Deletion waits for the event loop, since a render can be started from within a row's own
    // mouse handler.
    row->deleteLater();
  }
  // The three containers are emptied together. Ids left in shownOrder_ would make render take rows
  // for already laid out.
  rowById_.clear();
  rowEvents_.clear();
  shownOrder_.clear();
}

void FeedPane::applyHeader() {
  auto* model = inputs_.viewModel;
  // While a load is running the cells get an empty action, so no click can start another sort on a
  // list that is still growing.
  const bool locked = sortLoading_ || model == nullptr || model->loading() || model->loadingMore();
  for (const auto& [column, cell] : headerCells_) {
    std::function<void()> onSort;
    if (!locked) {
      QPointer<FeedPane> self(this);
      onSort = [self, column = column] {
        if (self) auto sorting = self->clickHeader(column);
      };
    }
    cell->setState(sort_.column == column, sort_.ascending, onSort, QMargins(4, 0, 4, 0));
  }
  // Only the header depends on the layout. A chosen sort stays in force when the pane turns
  // narrow, where no header shows it.
  header_->setVisible(wide_);
  sortStripHolder_->setVisible(wide_);
  sortStrip_->setVisible(sortLoading_);
}

void FeedPane::render() {
  auto* model = inputs_.viewModel;
  applyHeader();
  if (model == nullptr) return;
  const auto& events = model->events();
  // Busy and error take over only when there is nothing to show; with events present, a refresh or
  // a failed one leaves the list in view.
  if (model->loading() && events.empty()) {
    states_->setCurrentWidget(busy_);
    return;
  }
  if (model->hasError() && events.empty()) {
    states_->setCurrentWidget(error_);
    return;
  }
  if (events.empty()) {
    states_->setCurrentWidget(empty_);
    dropRows();
    return;
  }
  states_->setCurrentWidget(scroll_);
  // Newest first is the order in which the model delivers the events, so they are taken as they
  // come.
  const auto sorted = sort_ == kNewestFirst ? events : sortFeedEvents(events, sort_);
  std::vector<std::string> order;
  order.reserve(sorted.size());
  // Rows still needed move from rowById_ to this map, and what remains in rowById_ is removed
  // below. With a, b, c shown and d, a, b arriving, a and b are reused, d is made and c is
  // deleted.
  std::map<std::string, QWidget*> rows;
  bool replaced = false;
  for (const auto& event : sorted) {
    const std::string id = event.id();
    order.push_back(id);
    QWidget* row = nullptr;
    if (auto it = rowById_.find(id); it != rowById_.end()) {
      // A newer copy of the event (another name, more laps) gets a new row.
      if (rowEvents_[id] == event) {
        row = it->second;
      } else {
        rows_->removeWidget(it->second);
        it->second->deleteLater();
        replaced = true;
      }
      rowById_.erase(it);
    }
    if (row == nullptr) {
      row = makeRow(event);
      rowEvents_[id] = event;
    }
    // Reused rows are updated too, because whether a session can be opened or is being opened is
    // not part of the event compared above.
    updateRow(event, row);
    rows[id] = row;
  }
  for (auto& [id, gone] : rowById_) {
    rows_->removeWidget(gone);
    gone->deleteLater();
    rowEvents_.erase(id);
  }
  rowById_ = std::move(rows);
  // Pages arriving in the shown order only add rows at the end; anything else lays the rows out again.
  const bool appended = !replaced && order.size() >= shownOrder_.size() &&
                        std::equal(shownOrder_.begin(), shownOrder_.end(), order.begin());
  if (!appended) {
    // Takes the rows out of the layout only; the widgets live on and are inserted again below. A
    // replaced row forces this even when the ids match, because its new widget has no place in the
    // layout yet.
    for (const auto& id : order) rows_->removeWidget(rowById_[id]);
    shownOrder_.clear();
  }
  // Rows go before the end indicator and the closing stretch.
  for (std::size_t i = shownOrder_.size(); i < order.size(); ++i) {
    rows_->insertWidget(static_cast<int>(i), rowById_[order[i]]);
  }
  shownOrder_ = std::move(order);
  endIndicator_->setVisible(model->hasMore() && !model->paginationStalled());
}

// Fixes all that comes from the event, as render makes a new row when the event changes. Anything
// that can change while the event stays the same belongs in updateRow.
QWidget* FeedPane::makeRow(const community::ActivityEvent& event) {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  auto* row = new FeedRow;
  row->setObjectName(QStringLiteral("community-feed-row-") + QString::fromStdString(event.id()));
  const QString name = QString::fromStdString(event.displayName);
  const std::optional<QString> handle = event.handle && !event.handle->empty()
                                            ? std::optional<QString>(QStringLiteral("@") + QString::fromStdString(*event.handle))
                                            : std::nullopt;
  const DateTime local = event.occurredAt.toLocal();
  const QString relative = QString::fromStdString(l10n::activityFeedRelativeTime(t, local, nowLocal()));
  const QString laps = QString::number(event.lapCount);
  const std::optional<QString> best =
      event.bestLapMs ? std::optional<QString>(QString::fromStdString(formatLapDurationMs(*event.bestLapMs))) : std::nullopt;
  const bool lowRate = event.gpsQualityTier() == community::GpsQualityTier::basic;

  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(8, 8, 8, 8);
  line->setSpacing(0);
  if (wide_) {
    // The fixed widths of this branch (190, 54, 92, 94 and 128) repeat those of feedColumnWidth,
    // and the row's side margins of 8 repeat the header's. Change them together, or the cells no
    // longer stand under their headers.
    auto* driver = new QWidget(row);
    driver->setFixedWidth(190);
    auto* driverRow = new QHBoxLayout(driver);
    driverRow->setContentsMargins(0, 0, 8, 0);
    driverRow->setSpacing(8);
    driverRow->addWidget(authorAvatar(event, name, driver), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    names->addWidget(elided(communityPlainLabel(name, driver)));
    if (handle) names->addWidget(elided(mutedLabel(*handle, driver)));
    driverRow->addLayout(names, 1);
    line->addWidget(driver);
    auto* track = new QVBoxLayout;
    track->setSpacing(0);
    track->addWidget(elided(communityPlainLabel(feedTrackLabel(event), row)));
    if (event.carName && !event.carName->empty()) {
      track->addWidget(elided(mutedLabel(QString::fromStdString(*event.carName), row)));
    }
    line->addLayout(track, 1);
    auto* lapCell = figure(laps, row, true);
    lapCell->setFixedWidth(54);
    line->addWidget(lapCell);
    // A missing best lap still gets its empty cell, and so does a row without the low-rate badge;
    // otherwise the cells after it would shift.
    auto* bestCell = figure(best.value_or(QString()), row, true);
    bestCell->setFixedWidth(92);
    line->addWidget(bestCell);
    auto* gps = new QWidget(row);
    gps->setFixedWidth(94);
    auto* gpsRow = new QHBoxLayout(gps);
    gpsRow->setContentsMargins(4, 0, 0, 0);
    if (lowRate) gpsRow->addWidget(lowRateBadge(t, gps));
    line->addWidget(gps);
    auto* when = new QWidget(row);
    when->setFixedWidth(128);
    auto* whenColumn = new QVBoxLayout(when);
    whenColumn->setContentsMargins(0, 0, 0, 0);
    whenColumn->setSpacing(0);
    whenColumn->addWidget(figure(relative, when, true));
    const QString absolute = QString::fromStdString(l10n::formatSessionHistoryDate(local, t.localeName()) + " " +
                                                    l10n::formatSessionHistoryTime(local));
    auto* absoluteLabel = figure(absolute, when, true);
    absoluteLabel->setFont(desktopTheme().fontOfSize(10.5, 400, QStringLiteral("JetBrainsMono")));
    absoluteLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
    whenColumn->addWidget(absoluteLabel);
    line->addWidget(when);
  } else {
    line->addWidget(authorAvatar(event, name, row), 0, Qt::AlignTop);
    line->addSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->addWidget(elided(communityPlainLabel(name, row)), 1);
    top->addWidget(figure(relative, row, true));
    column->addLayout(top);
    if (handle) column->addWidget(mutedLabel(*handle, row));
    auto* track = communityPlainLabel(feedTrackLabel(event), row);
    track->setWordWrap(true);
    // Room for two wrapped lines and 2 pixels to spare: a line spacing of 17 gives 36.
    track->setMaximumHeight(track->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(track);
    if (event.carName && !event.carName->empty()) {
      column->addWidget(elided(mutedLabel(QString::fromStdString(*event.carName), row)));
    }
    auto* figures = new QHBoxLayout;
    figures->setSpacing(16);
    const auto stacked = [&](const QString& value, const QString& caption) {
      auto* box = new QVBoxLayout;
      box->setSpacing(0);
      box->addWidget(figure(value, row, false));
      auto* under = mutedLabel(caption, row);
      // Setting a style sheet replaces the old one, so the muted colour is carried over in front
      // of the font size.
      under->setStyleSheet(under->styleSheet() + QStringLiteral(" font-size: 11px;"));
      box->addWidget(under);
      figures->addLayout(box);
    };
    stacked(laps, communityText(t.communityFeedLapsLabel()));
    if (best) stacked(*best, communityText(t.communityFeedBestLapLabel()));
    if (lowRate) figures->addWidget(lowRateBadge(t, row));
    figures->addStretch(1);
    column->addLayout(figures);
    line->addLayout(column, 1);
  }
  // The pages are chosen by number in updateRow: 0 is blank, 1 the chevron, 2 the busy indicator,
  // so the order of adding matters. The fixed size keeps the row still when they change.
  auto* slot = new QStackedWidget(row);
  slot->setObjectName(QStringLiteral("community-feed-open-slot"));
  slot->setFixedSize(kOpenSlot, kOpenSlot);
  slot->addWidget(new QWidget(slot));
  auto* chevron = new QLabel(slot);
  chevron->setPixmap(desktopIcon(DesktopIconName::chevronRight, false, desktopTheme().colors().mutedText, 18,
                                 layoutDirection() == Qt::RightToLeft)
                         .pixmap(18, 18));
  slot->addWidget(chevron);
  slot->addWidget(new DesktopBusyIndicator(16, slot));
  line->addWidget(slot, 0, Qt::AlignVCenter);
  // Mouse events pass through the labels to what lies beneath, so a click on the text counts as
  // one on the row.
  for (auto* label : row->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The click target around the row is what gets returned and stored. updateRow casts it and its
  // child back without a check, so rowById_ may hold only widgets made here.
  auto* target = new CommunityClickTarget(row, false);
  target->setObjectName(QStringLiteral("community-feed-target-") + QString::fromStdString(event.id()));
  return target;
}

void FeedPane::updateRow(const community::ActivityEvent& event, QWidget* target) {
  auto* click = static_cast<CommunityClickTarget*>(target);
  auto* row = static_cast<FeedRow*>(click->child());
  const bool openable = inputs_.viewModel->canOpenSession(event);
  const bool opening = openingEventId_ && *openingEventId_ == event.id();
  click->setTargetEnabled(openable);
  if (openable) {
    QPointer<FeedPane> self(this);
    // The action keeps its own copy of the event, since the list that render walks through is gone
    // by the time of a click.
    row->onOpen = [self, event] {
      if (self) auto opening = self->openEvent(event);
    };
  } else {
    row->onOpen = nullptr;
  }
  auto* slot = row->findChild<QStackedWidget*>(QStringLiteral("community-feed-open-slot"));
  // A session being opened shows the busy page even if it can no longer be opened.
  slot->setCurrentIndex(opening ? 2 : (openable ? 1 : 0));
}

void FeedPane::checkScroll() {
  auto* model = inputs_.viewModel;
  // One waiting timer is enough: the scroll bar may signal many times before it fires, and each
  // further call returns here.
  if (loadMoreScheduled_ || model == nullptr || model->loading() || model->loadingMore() || !model->hasMore() ||
      model->paginationStalled()) {
    return;
  }
  auto* bar = scroll_->verticalScrollBar();
  if (bar->value() < bar->maximum() - kPrefetchDistance) return;
  loadMoreScheduled_ = true;
  QPointer<FeedPane> self(this);
  // By the next turn of the event loop the layout has settled and the view may have changed, so
  // visibility, current page and position are all checked again.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // Cleared before the checks that may return, or no later scroll could schedule a load.
    self->loadMoreScheduled_ = false;
    if (!self->isVisible() || self->states_->currentWidget() != self->scroll_) return;
    auto* bar = self->scroll_->verticalScrollBar();
    if (bar->value() >= bar->maximum() - kPrefetchDistance) auto loading = self->inputs_.viewModel->loadMore();
  });
}

QCoro::Task<void> FeedPane::clickHeader(FeedColumn column) {
  if (sortLoading_ || inputs_.viewModel == nullptr) co_return;
  auto alive = alive_;
  auto* model = inputs_.viewModel;
  const FeedSort next = sort_.clicked(column, feedColumnFirstClickAscending(column));
  // Any other order needs all pages first: the fastest lap, for instance, may be on one not yet
  // loaded.
  const bool needsWholeFeed = !(next == kNewestFirst);
  if (model->hasMore() && !model->paginationStalled() && needsWholeFeed) {
    sortLoading_ = true;
    applyHeader();
    auto draining = model->loadAllRemaining();
    const auto result = co_await std::move(draining);
    if (!*alive) co_return;
    sortLoading_ = false;
    applyHeader();
    // An incomplete load leaves sort_ and the shown order as they were. The three results named
    // below also show a message; any other ends quietly.
    if (result != community::FeedPaginationDrainResult::complete) {
      if (result == community::FeedPaginationDrainResult::failed ||
          result == community::FeedPaginationDrainResult::stalled ||
          result == community::FeedPaginationDrainResult::pageLimitReached) {
        const auto catalogue = l10n::appLocalizationsOrSystem(this);
        if (inputs_.showMessage) inputs_.showMessage(communityText(catalogue->communityFeedLoadError()));
      }
      co_return;
    }
  }
  sort_ = next;
  render();
}

QCoro::Task<void> FeedPane::openEvent(community::ActivityEvent event) {
  // A second click on the row that is already opening does nothing.
  if (inputs_.viewModel == nullptr || (openingEventId_ && *openingEventId_ == event.id())) co_return;
  auto alive = alive_;
  // The latest click wins. If row A starts as generation 1 and row B as 2 before A has loaded, A's
  // result is dropped and the busy mark stays with B.
  const int generation = ++openGeneration_;
  openingEventId_ = event.id();
  render();
  // Made before it is awaited: no temporary inside the awaited expression.
  auto loading = inputs_.viewModel->loadSharedSession(event);
  auto session = co_await std::move(loading);
  if (!*alive || generation != openGeneration_) co_return;
  openingEventId_.reset();
  render();
  // Checked after the busy mark is cleared, so a dropped session does not leave its row looking
  // busy.
  if (!active_) {
    AppLog::of("desktop.community").debug("Dropped a feed session that loaded after leaving Activity.");
    co_return;
  }
  if (!session) {
    const auto catalogue = l10n::appLocalizationsOrSystem(this);
    if (inputs_.showMessage) inputs_.showMessage(communityText(catalogue->communityFeedSessionUnavailable()));
    co_return;
  }
  if (inputs_.onOpenSession) inputs_.onOpenSession({event.authorUid, event.displayName, *session, std::nullopt});
}

void FeedPane::setOpenSession(std::optional<OpenSharedSession> session) {
  openSession_ = std::move(session);
  if (!openSession_) {
    // The view is discarded and not just hidden, so the next session opened gets a new one.
    if (sessionView_) {
      sessionHost_->layout()->removeWidget(sessionView_);
      sessionView_->deleteLater();
      sessionView_ = nullptr;
    }
    layers_->setCurrentWidget(listLayer_);
    return;
  }
  // For the same owner the view is kept and only switched to the new session and lap. Another
  // owner needs a new view, as the owner is passed only at construction.
  if (sessionView_ && sessionView_->ownerUid() == openSession_->ownerUid) {
    sessionView_->showSession(openSession_->session, openSession_->lap);
  } else {
    if (sessionView_) {
      sessionHost_->layout()->removeWidget(sessionView_);
      sessionView_->deleteLater();
    }
    SharedSessionView::Inputs in;
    in.ownerUid = openSession_->ownerUid;
    in.session = openSession_->session;
    in.lap = openSession_->lap;
    in.onSelectLap = inputs_.onSelectLap;
    in.access = inputs_.access;
    in.showMessage = inputs_.showMessage;
    sessionView_ = new SharedSessionView(std::move(in), sessionHost_);
    sessionHost_->layout()->addWidget(sessionView_);
  }
  layers_->setCurrentWidget(sessionHost_);
}

}  // namespace quorvane::desktop
