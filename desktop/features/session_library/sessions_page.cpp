/*
 * Builds the sessions screen and moves it between the library, day, session and lap levels. state_
 * holds where the user is and what is selected; handlers change it and then call refresh(), which
 * redraws the widgets from it. The list reaches state_ through the view model's changed signal. A
 * session's page is usually built behind the level in front, or under a paint hold, and shown once
 * it has settled. Coroutines keep the page by QPointer and compare counters such as levelTurn_ and
 * heldOpenTurn_, so that one that resumes late does not act for a request that has been replaced.
 */
#include "desktop/features/session_library/sessions_page.h"

#include "desktop/features/export/desktop_session_data_export_dialog.h"
#include "desktop/features/export/desktop_video_export_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/platform/async/completer.h"
#include "core/platform/async/next_turn.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/import/desktop_day_import_dialog.h"
#include "desktop/features/import/desktop_import_dialogs.h"
#include "desktop/features/import/desktop_session_footage_flow.h"
#include "desktop/features/session_video/session_video_view_model_factory.h"
#include "desktop/features/session_library/desktop_session_dialogs.h"
#include "desktop/features/session_library/desktop_sessions_navigator.h"
#include "desktop/features/session_library/fastest_lap_views.h"
#include "desktop/features/session_library/session_day_views.h"
#include "desktop/features/session_library/session_day_workspace.h"
#include "desktop/features/session_library/zizad_ariva_session_library.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/zizad_ariva_session_library.h"
#include "desktop/features/session_page/session_page_host.h"
#include "desktop/features/session_page/session_video_section.h"
#include "desktop/features/session_review/session_mode_inspector_factory.h"
#include "desktop/shell/desktop_workbench.h"
#include "desktop/shell/desktop_workspace_trail.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/frame_deferred_publisher.h"
#include "desktop/widgets/window_paint_hold.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

QLabel* centredText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Error messages are shown in these labels too. Plain format keeps a "<" in such a message from
  // being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Copies the sessions into a list of its own that does not change afterwards. Session pointers
// made later share ownership of this list, so a reload that puts a new list into state_ leaves the
// old one alive for as long as a page still holds one of its sessions.
SessionRecordingListPtr listOf(const std::vector<SessionRecordingSummary>& sessions) {
  return std::make_shared<const SessionRecordingList>(sessions);
}

}  // namespace

// Used where the handler now running belongs to a widget that the change may replace: opening a
// day from its table row waits until the click has returned. With this as the timer's context, Qt
// drops the call when the page is destroyed.
template <class F>
void SessionsPage::later(F f) {
  // A task queued behind the current one; the page may be gone by then.
  QTimer::singleShot(0, this, [self = QPointer<SessionsPage>(this), f = std::move(f)]() mutable {
    if (self) f();
  });
}

// Without a catalogue in the inputs, one is made while state_ is being initialised and written
// back to inputs_. state_ and the revision signal connected below then share the same object.
// inputs_ has to be initialised before state_ and viewModel_, which both read it.
SessionsPage::SessionsPage(SessionsPageInputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      state_(inputs_.catalog ? inputs_.catalog : (inputs_.catalog = std::make_shared<RuntimeTrackCatalog>())),
      viewModel_(new SessionLibraryViewModel(inputs_.library, this)) {
  setObjectName(QStringLiteral("sessions-page"));
  state_.setHasLapAnalysis(static_cast<bool>(inputs_.createLapAnalysisViewModel));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  levels_ = new QStackedWidget;
  trail_ = new DesktopWorkspaceTrail(nullptr, {}, levels_, this);
  layout->addWidget(trail_);
  // Has to come before applyFixedTexts(), which writes into the buttons, labels and combo box
  // entries made here.
  buildLibrary();
  applyFixedTexts();
  if (inputs_.footageImport) {
    connect(inputs_.footageImport, &DesktopSessionFootageImport::importFinished, this,
            [this](const QStringList& sessionIds) { forgetLocalVideo(sessionIds); });
  }

  if (inputs_.footageImports) {
    // The day's import command shows as busy while another day import is scanned or runs.
    connect(inputs_.footageImports, &DesktopFootageImportCoordinator::changed, this, [this] {
      const bool busy = !inputs_.footageImports->canStartDay();
      if (busy == dayImportBusy_) return;
      dayImportBusy_ = busy;
      updateDayLevel();
    });
  }

  if (inputs_.navigator) {
    inputs_.navigator->attach(
        this,
        [self = QPointer<SessionsPage>(this)](const std::string& id) {
          if (self) self->openSessionById(id);
        },
        [self = QPointer<SessionsPage>(this)](const std::string& id) -> QCoro::Task<void> {
          if (!self) return []() -> QCoro::Task<void> { co_return; }();
          return self->readySession(id);
        });
  }
  connect(viewModel_, &SessionLibraryViewModel::changed, this, &SessionsPage::onViewModelChanged);
  // The best laps and records follow the catalogue's revision; a rebuild picks the new one up.
  connect(inputs_.catalog.get(), &RuntimeTrackCatalog::changes, this, [this] { refresh(); });
  refresh();
  // The read starts from the event loop, after the constructor has returned. The refresh() above
  // has already drawn the page from a state without sessions.
  later([this] { viewModel_->load(); });
}

SessionsPage::~SessionsPage() {
  if (autoSync_) autoSync_->dispose();
  if (autoSync_ && inputs_.registerAutoSync) inputs_.registerAutoSync(nullptr);
  if (inputs_.navigator) inputs_.navigator->detach(this);
  // The view model is a child object, so Qt deletes it after this body has run and the page's own
  // members are gone. Disposing it here stops its timer and its signal while the page is still
  // whole; otherwise a read that ends in between could call back into it.
  viewModel_->dispose();
}

void SessionsPage::applyFixedTexts() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const QString trackDays = sessionLibraryText(texts->desktopSessionsViewTrackDays());
  const QString fastestLaps = sessionLibraryText(texts->sessionsViewFastestLaps());
  trackDaysButton_->setText(trackDays);
  trackDaysButton_->setToolTip(trackDays);
  fastestLapsButton_->setText(fastestLaps);
  fastestLapsButton_->setToolTip(fastestLaps);
  filterField_->setPlaceholderText(sessionLibraryText(texts->desktopFilterTracks()));
  errorTitle_->setText(sessionLibraryText(texts->desktopSessionsLoadError()));
  retryButton_->setText(sessionLibraryText(texts->retryButton()));
  groupByLabel_->setText(sessionLibraryText(texts->fastestLapsGroupBy()));
  // The indexes follow the order in which buildLibrary() adds the entries: none, track, car. The
  // grouping itself travels as item data, so a change of language leaves the choice alone.
  groupBy_->setItemText(0, sessionLibraryText(texts->fastestLapsGroupNone()));
  groupBy_->setItemText(1, sessionLibraryText(texts->fastestLapsGroupTrack()));
  groupBy_->setItemText(2, sessionLibraryText(texts->fastestLapsGroupCar()));
  // The commands carry their labels from the moment they were made.
  arrangeFilterBar(true);
}

// The shell builds the page before placing it under the window's catalogue, and the window can switch
// language live: either way the page's texts follow the catalogue it stands under.
void SessionsPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ParentChange) return;
  l10n::followLocalizationScope(this, followedScope_, [this] {
    applyFixedTexts();
    refresh();
  });
  applyFixedTexts();
  refresh();
}

void SessionsPage::buildLibrary() {
  const QColor muted = desktopTheme().colors().mutedText;

  // The filter bar: view selector, filter field and commands; arranged by width on resize.
  filterBar_ = new QWidget;
  filterBar_->setObjectName(QStringLiteral("sessions-filter-bar"));
  // The bar is arranged for the width the workbench gives it, which the side pane narrows.
  filterBar_->installEventFilter(this);
  selectorBox_ = new QWidget(filterBar_);
  auto* selectorRow = new QHBoxLayout(selectorBox_);
  selectorRow->setContentsMargins(0, 0, 0, 0);
  selectorRow->setSpacing(0);
  const auto segment = [&](const QString& label, DesktopIconName icon, SessionLibraryView view, const QString& key) {
    auto* button = new QToolButton(selectorBox_);
    button->setObjectName(key);
    button->setText(label);
    button->setIcon(desktopIcon(icon, false, muted, 16));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setMinimumHeight(30);
    // A click toggles the checkable button by itself. The refresh() that follows sets both buttons
    // again from state_, so pressing the view that is already active leaves it checked instead of
    // leaving neither checked.
    connect(button, &QToolButton::clicked, this, [this, view] {
      state_.setLibraryView(view);
      refresh();
    });
    selectorRow->addWidget(button);
    return button;
  };
  trackDaysButton_ = segment({}, DesktopIconName::timer, SessionLibraryView::trackDays,
                             QStringLiteral("sessions-view-track-days"));
  fastestLapsButton_ = segment({}, DesktopIconName::leaderboard, SessionLibraryView::fastestLaps,
                               QStringLiteral("sessions-view-fastest-laps"));
  filterField_ = new QLineEdit(filterBar_);
  filterField_->setObjectName(QStringLiteral("sessions-filter-field"));
  filterField_->setFixedSize(240, 30);
  filterField_->setClearButtonEnabled(true);
  // Sent for each edit, the clear button included, so the table narrows while the user types.
  connect(filterField_, &QLineEdit::textChanged, this, [this](const QString& value) {
    state_.setFilterText(value.toStdString());
    refresh();
  });
  body_ = new QStackedWidget;
  body_->setObjectName(QStringLiteral("sessions-library-body"));
  loadingBody_ = new QWidget;
  loadingBody_->setObjectName(QStringLiteral("sessions-loading"));
  {
    auto* column = new QVBoxLayout(loadingBody_);
    auto* progress = new QProgressBar;
    // A range from 0 to 0 makes Qt draw a busy bar without a percentage, as the load reports no
    // progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    column->addStretch(1);
    column->addWidget(progress, 0, Qt::AlignCenter);
    column->addStretch(1);
  }
  errorBody_ = new QWidget;
  errorBody_->setObjectName(QStringLiteral("sessions-error"));
  {
    auto* column = new QVBoxLayout(errorBody_);
    column->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(desktopIcon(DesktopIconName::error, true, desktopTheme().colors().error, 32).pixmap(32, 32));
    column->addWidget(icon, 0, Qt::AlignCenter);
    errorTitle_ = centredText({}, errorBody_);
    column->addWidget(errorTitle_);
    errorDetail_ = centredText({}, errorBody_);
    errorDetail_->setObjectName(QStringLiteral("sessions-error-detail"));
    column->addWidget(errorDetail_);
    retryButton_ = new QPushButton;
    retryButton_->setObjectName(QStringLiteral("sessions-retry"));
    connect(retryButton_, &QPushButton::clicked, this, [this] { viewModel_->load(); });
    column->addWidget(retryButton_, 0, Qt::AlignCenter);
    column->addStretch(1);
  }
  messageBody_ = centredText({}, nullptr);
  messageBody_->setObjectName(QStringLiteral("sessions-message"));
  dayTable_ = new SessionDayTable;
  recordsBox_ = new QWidget;
  {
    auto* column = new QVBoxLayout(recordsBox_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    groupByRow_ = new QWidget;
    auto* row = new QHBoxLayout(groupByRow_);
    row->setContentsMargins(12, 8, 12, 0);
    row->setSpacing(8);
    groupByLabel_ = new QLabel;
    row->addWidget(groupByLabel_);
    groupBy_ = new QComboBox;
    groupBy_->setObjectName(QStringLiteral("fastest-laps-group-by"));
    groupBy_->addItem({}, static_cast<int>(SessionTrackRecordGrouping::none));
    groupBy_->addItem({}, static_cast<int>(SessionTrackRecordGrouping::track));
    groupBy_->addItem({}, static_cast<int>(SessionTrackRecordGrouping::car));
    // Starts on track, the second entry. activated is sent for the user's choices only, so setting
    // the index in code does not come back through the handler below.
    groupBy_->setCurrentIndex(1);
    connect(groupBy_, &QComboBox::activated, this, [this](int index) {
      if (state_.setRecordsGrouping(static_cast<SessionTrackRecordGrouping>(groupBy_->itemData(index).toInt()))) {
        refresh();
      }
    });
    row->addWidget(groupBy_);
    row->addStretch(1);
    column->addWidget(groupByRow_);
    lapsTable_ = new FastestLapsTable;
    column->addWidget(lapsTable_, 1);
  }
  for (auto* w : std::initializer_list<QWidget*>{loadingBody_, errorBody_, messageBody_, dayTable_, recordsBox_}) {
    body_->addWidget(w);
  }

  // One inspector needs two boxes, as the workbench takes one for its place at the side and one
  // for its stacked place. replaceInspectors() fills both, each with a widget of its own, since a
  // widget can have only one parent.
  sideInspector_ = new QWidget;
  new QVBoxLayout(sideInspector_);
  sideInspector_->layout()->setContentsMargins(0, 0, 0, 0);
  stackedInspector_ = new QWidget;
  new QVBoxLayout(stackedInspector_);
  stackedInspector_->layout()->setContentsMargins(0, 0, 0, 0);

  DesktopWorkbench::Parts parts;
  parts.bar = filterBar_;
  parts.body = body_;
  parts.inspector = sideInspector_;
  parts.stackedInspector = stackedInspector_;
  parts.minimumBenchWidth = 556;
  libraryBench_ = new DesktopWorkbench(parts, inputs_.layoutStore);
  levels_->addWidget(libraryBench_);
  arrangeFilterBar();
}

void SessionsPage::arrangeFilterBar(bool rebuild) {
  const bool tall = height() >= 400;
  const int barWidth = filterBar_->width();
  const auto wanted = sessionsFilterBarLayout(barWidth, desktopTheme().textScale(), tall);
  // Compares the layout asked for, not barLayout_, which may be a tighter fallback. With wide
  // asked for and compact in use, a comparison with barLayout_ would go through the choices again
  // on each call at an unchanged width. A change of language passes rebuild, because new labels
  // can need a different width.
  if (!rebuild && filterBar_->layout() && wanted == wantedBarLayout_ && barWidth == arrangedBarWidth_) return;
  wantedBarLayout_ = wanted;
  arrangedBarWidth_ = barWidth;
  // A labelled arrangement is kept only while its labels fit: a squeezed command would cut its label off.
  std::vector<SessionsFilterBarLayout> choices{wanted};
  if (wanted == SessionsFilterBarLayout::wide && tall) choices.push_back(SessionsFilterBarLayout::stackedSelector);
  if (wanted != SessionsFilterBarLayout::compact) choices.push_back(SessionsFilterBarLayout::compact);
  // Goes from the roomiest choice to the tightest and stops at the first that fits. On a tall page
  // with wide wanted, the order is wide, stackedSelector, compact: for a bar of 700 and size hints
  // of 820 and 640, the second is kept. The last choice stays even when it is too wide, as there
  // is nothing tighter to try.
  for (const auto choice : choices) {
    if (barLayout_ != choice || rebuild || filterBar_->layout() == nullptr) buildFilterBar(choice);
    rebuild = false;
    if (filterBar_->layout()->sizeHint().width() <= barWidth) return;
  }
}

void SessionsPage::buildFilterBar(SessionsFilterBarLayout wanted) {
  barLayout_ = wanted;
  // Take the parts out of the old arrangement; the widgets stay.
  if (auto* old = filterBar_->layout()) {
    // takeAt() hands the item over, so it has to be deleted here. The widget it placed belongs to
    // its parent and lives on. A nested row is a layout item itself: it is emptied first and then
    // goes with the delete that follows.
    while (auto* item = old->takeAt(0)) {
      if (auto* inner = item->layout()) {
        while (auto* innerItem = inner->takeAt(0)) delete innerItem;
      }
      delete item;
    }
    // A widget takes one layout at a time. The old one must be gone before the new column is
    // installed on filterBar_ below, or Qt would refuse the new one.
    delete old;
  }
  const bool compact = wanted == SessionsFilterBarLayout::compact;
  for (auto* button : {trackDaysButton_, fastestLapsButton_}) {
    button->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  }
  // Commands are made for the arrangement: labelled, or icons that tell their label in a tooltip.
  for (auto* command : commands_) {
    // Hidden at once, so that old and new commands do not show together, and deleted from the
    // event loop, since a command may still be in the middle of its own event.
    command->hide();
    command->deleteLater();
  }
  commands_.clear();
  if (inputs_.importSessions) {
    const auto texts = l10n::appLocalizationsOrSystem(this);
    DesktopWorkbenchCommand::Spec import{sessionLibraryText(texts->sessionsPageImportSession()),
                                         DesktopIconName::download, [this] { runImport(); },
                                         QStringLiteral("sessions-import")};
    import.compact = compact;
    auto* command = new DesktopWorkbenchCommand(import, filterBar_);
    // A resize can rebuild the bar while an import runs. The new button takes its state from
    // importing_, so the rebuild does not offer a second import.
    command->setEnabled(!importing_);
    commands_.push_back(command);
  }
  if (inputs_.sessionDataExport) {
    const auto texts = l10n::appLocalizationsOrSystem(this);
    DesktopWorkbenchCommand::Spec exportAll{sessionLibraryText(texts->sessionBulkExportAction()),
                                            DesktopIconName::share, [this] { exportLibrary(); },
                                            QStringLiteral("sessions-export")};
    exportAll.compact = compact;
    exportCommand_ = new DesktopWorkbenchCommand(exportAll, filterBar_);
    commands_.push_back(exportCommand_);
    updateExportCommand();
  }
  auto* column = new QVBoxLayout(filterBar_);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(8);
  auto* line = new QHBoxLayout;
  line->setSpacing(12);
  if (wanted == SessionsFilterBarLayout::stackedSelector) {
    auto* top = new QHBoxLayout;
    top->addWidget(selectorBox_);
    top->addStretch(1);
    column->addLayout(top);
  } else {
    line->addWidget(selectorBox_);
  }
  line->addWidget(filterField_);
  line->addStretch(1);
  for (auto* command : commands_) line->addWidget(command);
  column->addLayout(line);
}

bool SessionsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filterBar_ && event->type() == QEvent::Resize) arrangeFilterBar();
  return QWidget::eventFilter(watched, event);
}

void SessionsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrangeFilterBar();
  // On a low page the grouping row gives its height to the table: a body 123 high hides it, one of
  // 124 shows it.
  if (groupByRow_) groupByRow_->setVisible(body_->height() >= 124);
}

QWidget* SessionsPage::currentBody() const { return body_->currentWidget(); }

void SessionsPage::onViewModelChanged() {
  state_.setLibrary(listOf(viewModel_->sessions()), viewModel_->isLoading(), viewModel_->errorMessage().has_value());
  // An open that was asked for before the list was there is taken up once loading has ended. The
  // id is copied into the task, because the state may drop its pending id before the task runs.
  if (state_.pendingSessionId() && !viewModel_->isLoading()) {
    later([this, id = *state_.pendingSessionId()] { openSessionById(id); });
  }
  state_.reconcile();
  // Happens once in the page's life, at the first change that arrives while nothing is loading.
  // Later reloads leave the selection to reconcile() and the user, so they do not select the first
  // row again.
  if (!firstLoadDone_ && !viewModel_->isLoading()) {
    firstLoadDone_ = true;
    state_.selectFirstRowIfNone();
  }
  refresh();
}

// The one place where the widgets are brought in line with state_. Callers change the state first
// and call this after. It does not move the user to another level, so an extra call is harmless to
// navigation.
void SessionsPage::refresh() {
  const auto* open = state_.openSession();
  const std::optional<std::string> openId = open ? std::optional<std::string>(open->id) : std::nullopt;
  // Runs when the open session changes or closes. Going from A to B calls leaveLocalVideo(A) and
  // then remembers B; a refresh with B still open does nothing here. It reads A's clips from the
  // session page, so it has to come before showLevel() gives that page new inputs.
  if (answeredOpenSessionId_ && answeredOpenSessionId_ != openId) leaveLocalVideo(*answeredOpenSessionId_);
  answeredOpenSessionId_ = openId;
  // The strip opens the day's other sessions: their pages are built knowing whether footage is here. The open
  // session's page reads its own clips.
  if (state_.level() == SessionsPageLevel::session) {
    if (const auto day = state_.openDay()) {
      for (const auto& s : day->sessions) {
        // The callback is empty because only the entry in localVideo_ is wanted, where
        // sessionPageInputs() looks it up. A session whose answer is known or being read starts no
        // new read, so repeated refreshes cost little.
        if (s->id != openId) hasLocalVideo(s, [](bool) {});
      }
    }
  }
  if (state_.level() == SessionsPageLevel::library) {
    showLibrary();
  } else {
    showLevel();
  }
  // The day left in front keeps its breadcrumb until the session's page takes its place.
  if (!frontLevel_) publishTrail();
  if (inputs_.onPlaceChanged) inputs_.onPlaceChanged(state_.place());
}

// open must change state_ and tell whether a session was opened. It is called right here, before
// the function returns. keepFrontLevel_ is set only around it and the refresh(): during those
// calls showLevel() builds the new page behind the old level, while a refresh at another time
// switches at once.
void SessionsPage::openSessionWhenWhole(const std::function<bool()>& open) {
  // What shows now (the library, the day, Background Tasks' page in front of this one) stays until the page is
  // whole; built where nothing shows, the page is shown at once.
  keepFrontLevel_ = isVisible();
  const bool opened = open();
  if (opened) refresh();
  keepFrontLevel_ = false;
  if (!opened || !sessionPage_ || state_.level() != SessionsPageLevel::session) return;
  // Shown at once where nothing could stay in front of it, the page is held from the screen instead.
  const bool behind = frontLevel_ != nullptr;
  auto hold = !behind && isVisible() ? std::make_shared<WindowPaintHold>(window(), clock()) : nullptr;
  // With no level in front and no hold, this page is not on screen. The session's page can settle
  // unseen and there is nothing to uncover afterwards.
  if (!behind && !hold) return;
  // What the coroutine needs is passed as parameters, which are stored in its frame. Captures
  // would belong to the lambda object, and that is destroyed at the end of this statement while
  // the coroutine is still waiting. The other coroutines started in place on this page follow the
  // same rule.
  [](QPointer<SessionsPage> self, std::uint64_t turn, bool behind,
     std::shared_ptr<WindowPaintHold> hold) -> QCoro::Task<void> {
    auto whole = self->sessionPageWhole();
    co_await std::move(whole);
    if (!self) co_return;
    if (behind) {
      // dropFrontLevel() raises levelTurn_ when the user goes elsewhere or another screen is
      // built. This wait then belongs to a page that is no longer the one behind, and ends without
      // showing anything.
      if (self->levelTurn_ != turn || !self->frontLevel_) co_return;
      // Taken before the switch, so that the first layout of the new page is not painted. The hold
      // lives in the coroutine's frame and goes when the coroutine ends, also when it leaves
      // early.
      hold = std::make_shared<WindowPaintHold>(self->window(), self->clock());
      self->showBehindLevel();
    }
    // Painted once what showing it lays out and rebuilds (Manage's rows at their width) is done.
    auto laying = laidOut(self->window());
    co_await std::move(laying);
  }(QPointer<SessionsPage>(this), levelTurn_, behind, std::move(hold));
}

// After its first wait this touches no member, so it can finish even if the page has been
// destroyed meanwhile. Callers therefore have to test their own QPointer once it returns. Without
// a session page it ends at once.
QCoro::Task<void> SessionsPage::sessionPageWhole() {
  if (!sessionPage_) co_return;
  Completer<void> settled;
  sessionPage_->whenShownSettled([settled]() mutable { settled.complete(); });
  // No time limit: a page shown before it settles is the page that comes in by stages. The wait ends when the
  // session settles, another one shows or the page goes.
  auto waiting = settle(settled.future().wait());
  co_await std::move(waiting);
  // Not inside the notice that ended the wait: what the page rebuilds after it comes first.
  auto turning = nextTurn();
  co_await std::move(turning);
}

// Raising the turn makes a waiting openSessionWhenWhole() give up. The level in front is deleted
// only if it is a former one: libraryBench_ is kept for the page's whole life, and levelBench_ may
// still be in use, which showLevel() decides.
void SessionsPage::dropFrontLevel() {
  ++levelTurn_;
  if (frontLevel_ && frontLevel_ != levelBench_ && frontLevel_ != libraryBench_) {
    levels_->removeWidget(frontLevel_);
    frontLevel_->deleteLater();
  }
  frontLevel_ = nullptr;
}

void SessionsPage::showBehindLevel() {
  QPointer<QWidget> front = frontLevel_;
  frontLevel_ = nullptr;
  // The switch comes before the removal. Taking the current widget out of a stacked widget first
  // would make Qt show some other page of the stack for a moment.
  if (levelBench_) levels_->setCurrentWidget(levelBench_);
  if (front && front != levelBench_ && front != libraryBench_) {
    levels_->removeWidget(front);
    front->deleteLater();
  }
  // refresh() leaves the breadcrumb alone while a level is kept in front, so it is brought up to
  // date here, when the new page takes over.
  publishTrail();
}

void SessionsPage::replaceInspectors(const std::function<QWidget*(bool stacked, QWidget* parent)>& make) {
  for (auto [box, stacked] : std::initializer_list<std::pair<QWidget*, bool>>{{sideInspector_, false},
                                                                             {stackedInspector_, true}}) {
    while (auto* item = box->layout()->takeAt(0)) {
      // Hidden at once; deleted later, as a press inside it may be what asked for the new one.
      if (auto* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    // make is called once for each box and may return null, which leaves that box empty.
    if (auto* content = make(stacked, box)) box->layout()->addWidget(content);
  }
}

// The library's data export: every session of the library view, once the list has loaded and holds some.
void SessionsPage::updateExportCommand() {
  if (exportCommand_) exportCommand_->setEnabled(!importing_ && !viewModel_->isLoading() && !viewModel_->sessions().empty());
}

void SessionsPage::exportLibrary() {
  auto dataExport = inputs_.sessionDataExport;
  if (!dataExport || viewModel_->isLoading() || viewModel_->sessions().empty()) return;
  showDesktopSessionDataExportDialog(this, dataExport, {DesktopSessionDataExportScopeKind::library, viewModel_->sessions()});
}

void SessionsPage::showLibrary() {
  // Ends a session page still waiting behind another level, so that it cannot come forward over
  // the library later.
  dropFrontLevel();
  levels_->setCurrentWidget(libraryBench_);
  updateExportCommand();
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const bool trackDays = state_.libraryView() == SessionLibraryView::trackDays;
  trackDaysButton_->setChecked(trackDays);
  fastestLapsButton_->setChecked(!trackDays);

  const bool hasError = viewModel_->errorMessage().has_value();
  // Follows the active view, so a filter that matches days but no records gives the table in one
  // view and a message in the other.
  const bool hasRows = trackDays ? !state_.rows().empty() : !state_.records().empty();
  const auto body = sessionsLibraryBody(state_.isLoading(), hasError, viewModel_->isEmpty(), hasRows);
  switch (body) {
    case SessionsLibraryBody::loading: body_->setCurrentWidget(loadingBody_); break;
    case SessionsLibraryBody::error: {
      const auto kind = viewModel_->errorKind().value_or(SessionLibraryErrorKind::unknown);
      // Offline and permission errors have texts of their own. For an unknown kind the error's own
      // message is shown, untranslated, as it is the only detail there is.
      errorDetail_->setText(kind == SessionLibraryErrorKind::offline
                                ? sessionLibraryText(t.desktopSessionsLoadErrorOffline())
                            : kind == SessionLibraryErrorKind::permissionDenied
                                ? sessionLibraryText(t.desktopSessionsLoadErrorPermission())
                                : sessionLibraryText(viewModel_->errorMessage().value_or("")));
      body_->setCurrentWidget(errorBody_);
      break;
    }
    case SessionsLibraryBody::empty:
      // With the import command at hand the empty library names it beside the phone.
      messageBody_->setText(inputs_.importSessions
                                ? sessionLibraryText(t.desktopSessionsEmptyWithImport(t.sessionsPageImportSession()))
                                : sessionLibraryText(t.desktopSessionsEmpty()));
      body_->setCurrentWidget(messageBody_);
      break;
    case SessionsLibraryBody::noMatch: {
      // A filter that sessionLibraryFilterQuery() reduces to nothing counts as no filter. The
      // fastest laps view then says that there are no laps, and not that nothing matches. Track
      // days has one text for both cases.
      const bool filtered = !sessionLibraryFilterQuery(state_.filterText()).empty();
      messageBody_->setText(sessionLibraryText(trackDays ? t.desktopFilterNoMatches()
                                               : filtered ? t.desktopFastestLapsNoMatches()
                                                          : t.fastestLapsEmpty()));
      body_->setCurrentWidget(messageBody_);
      break;
    }
    case SessionsLibraryBody::table:
      if (trackDays) {
        const auto* inspected = state_.inspectedRow();
        SessionDayTableInputs in;
        in.entries = buildSessionTableEntries(state_.rows());
        in.sort = state_.tableSort();
        in.onSort = [this](SessionTableColumn column) {
          state_.pressDayHeader(column);
          refresh();
        };
        if (inspected) in.selectedKey = inspected->key();
        in.onSelect = [this](const SessionDayRow& row) {
          // Moves the keyboard focus from, say, the filter field to the grid, so that the keys
          // pressed next go to the rows. The refresh() after the selection gives the table new
          // inputs with the new selected key.
          dayTable_->grid()->setFocus();
          state_.selectDay(row.key());
          refresh();
        };
        in.onOpen = [this](const SessionDayRow& row) { openDay(row.key()); };
        in.rowMenu = [this, label = sessionLibraryText(t.desktopInspectorOpenDay()),
                      exportLabel = sessionLibraryText(t.sessionBulkExportDayAction())](const SessionDayRow& row) {
          // The row is a reference for this call only, while an entry runs after the user has
          // chosen it, perhaps after a reload. The key and the sessions are therefore copied into
          // the entries, and the export works on the day as it was when the menu opened.
          std::vector<DesktopGridMenuEntry> entries{{label, [this, key = row.key()] { openDay(key); }}};
          if (auto dataExport = inputs_.sessionDataExport) {
            std::vector<SessionRecordingSummary> daySessions;
            for (const auto& s : row.group.sessions) daySessions.push_back(*s);
            entries.push_back({exportLabel, [self = QPointer<SessionsPage>(this), dataExport, daySessions] {
                                 if (self) {
                                   showDesktopSessionDataExportDialog(
                                       self, dataExport, {DesktopSessionDataExportScopeKind::day, daySessions});
                                 }
                               }});
          }
          return entries;
        };
        dayTable_->setInputs(std::move(in));
        body_->setCurrentWidget(dayTable_);
      } else {
        const auto* inspected = state_.inspectedRecord();
        FastestLapsTableInputs in;
        in.entries = state_.recordEntries();
        in.grouping = state_.recordsGrouping();
        in.sort = state_.recordsSort();
        in.onSort = [this](FastestLapColumn column) {
          state_.pressRecordsHeader(column);
          refresh();
        };
        if (inspected) in.selectedKey = inspected->key();
        in.onSelect = [this](const SessionTrackRecord& record) {
          lapsTable_->grid()->setFocus();
          state_.inspectRecord(record);
          refresh();
        };
        in.onOpen = [this](const SessionTrackRecord& record) { openFastestLap(record); };
        lapsTable_->setInputs(std::move(in));
        body_->setCurrentWidget(recordsBox_);
      }
      break;
  }

  // The state can still hold a selection while the body shows a message, an error or the loading
  // bar. The inspectors get a row only together with the table, so they do not describe something
  // that is not on screen.
  const bool table = body == SessionsLibraryBody::table;
  if (trackDays) {
    std::optional<SessionDayRow> row;
    if (table) {
      if (const auto* r = state_.inspectedRow()) row = *r;
    }
    replaceInspectors([this, row](bool stacked, QWidget* parent) -> QWidget* {
      std::function<void()> open;
      if (row) open = [this, key = row->key()] { openDay(key); };
      return new SessionDayInspector({row, stacked, open}, parent);
    });
  } else {
    std::optional<SessionTrackRecord> record;
    if (table) {
      if (const auto* r = state_.inspectedRecord()) record = *r;
    }
    replaceInspectors([this, record](bool stacked, QWidget* parent) -> QWidget* {
      std::function<void()> open;
      if (record) open = [this, r = *record] { openFastestLap(r); };
      return new FastestLapInspector({record, stacked, open}, parent);
    });
  }
}

void SessionsPage::showLevel() {
  // A level without its own screen shows a workbench titled with the trail, with a way back.
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto segments = state_.trail(
      std::string(t.navSessions()), t.localeName(),
      [&t](const SessionLapSummary& lap) { return sessionLapTrailLabel(t, lap); }, t.isRightToLeft());
  std::string title;
  for (const auto& s : segments) title += (title.empty() ? "" : " / ") + s.label;
  // Tells whether the same place is still shown. Segments "Sessions" and "Monza" give the title
  // "Sessions / Monza", and the level's number is added after a bar. A renamed segment or another
  // language changes the key and so builds a new screen, which is how the titles get their new
  // text.
  const std::string key = title + "|" + std::to_string(static_cast<int>(state_.level()));
  if (levelBench_ && key == lastLevelKey_) {
    // A reload keeps the shown session: the page gets its stored summary as it is now (saved notes, a
    // finished sync), without a new screen.
    if (state_.level() == SessionsPageLevel::session && sessionPage_) {
      // With the session or its day gone from the list there are no new inputs, and the page keeps
      // the ones it has.
      if (auto in = sessionPageInputs()) sessionPage_->setInputs(std::move(*in));
    }
    // With another level kept in front, the page takes its new inputs but stays behind.
    // openSessionWhenWhole() brings it forward when it is whole.
    if (!frontLevel_) levels_->setCurrentWidget(levelBench_);
    return;
  }
  lastLevelKey_ = key;
  dropFrontLevel();
  QWidget* const shownLevel = levels_->currentWidget();
  // Only the level on screen now can stay in front. Opening a session from the library keeps
  // libraryBench_ there and builds the new page behind it. Without keepFrontLevel_ the old level
  // is deleted below and the new screen shows at once.
  if (keepFrontLevel_ && shownLevel && (shownLevel == levelBench_ || shownLevel == libraryBench_)) {
    frontLevel_ = shownLevel;
  }
  // An old level that stays in front is still needed on screen. It is deleted later, by
  // showBehindLevel() when the new page takes its place or by dropFrontLevel() when the user goes
  // elsewhere.
  if (levelBench_ && levelBench_ != frontLevel_) {
    levels_->removeWidget(levelBench_);
    levelBench_->deleteLater();
  }
  auto back = [this] {
    switch (state_.level()) {
      case SessionsPageLevel::day: state_.returnToLibrary(); break;
      case SessionsPageLevel::session: state_.returnToDay(); break;
      case SessionsPageLevel::lap: state_.returnToSession(); break;
      case SessionsPageLevel::library: break;
    }
    refresh();
  };
  QWidget* screen = nullptr;
  switch (state_.level()) {
    case SessionsPageLevel::day: screen = buildDayLevel(); break;
    case SessionsPageLevel::session: screen = buildSessionLevel(); break;
    case SessionsPageLevel::lap: screen = buildLapLevel(); break;
    case SessionsPageLevel::library: break;
  }
  // buildDayLevel() and buildSessionLevel() return null when the state no longer has their day or
  // session. The user then still gets a titled screen with a way back instead of an empty stack.
  if (!screen) {
    DesktopWorkbench::Parts parts;
    parts.header = new DesktopWorkbenchHeader(sessionLibraryText(segments.back().label),
                                              sessionLibraryText(title), back, sessionLibraryText(t.back()));
    parts.body = new QWidget;
    parts.body->setObjectName(QStringLiteral("sessions-level-placeholder"));
    screen = new DesktopWorkbench(parts, inputs_.layoutStore);
  }
  levelBench_ = screen;
  levels_->addWidget(levelBench_);
  // Built behind the level in front, it shows once its session's page is whole (openSessionWhenWhole).
  if (!frontLevel_) levels_->setCurrentWidget(levelBench_);
}

// The day level shown (to hand it new inputs) and the day outlines loaded while the page lives.
struct SessionsDayLevelCache {
  // Clears itself when showLevel() deletes the view, which is how updateDayLevel() knows that no
  // day is on screen. The cache itself stays.
  QPointer<SessionDayLevelView> view;
  std::function<std::optional<SessionDayLevelInputs>()> make;
  // Keyed by day, and kept when the day is left, so that opening it again does not load its
  // outline a second time.
  std::map<std::string, SessionDayTrackOutlineFuture> outlines;
};

// Each level's screen; none yet stands in a titled workbench with a way back.
QWidget* SessionsPage::buildDayLevel() {
  const auto day = state_.openDay();
  if (!day || day->sessions.empty()) return nullptr;
  const std::string dayKey = day->key();
  // Has to exist before make() runs, because dayTrackOutline() looks up and stores its futures
  // here. It is made once and serves the days opened later as well.
  if (!dayCache_) dayCache_ = std::make_shared<SessionsDayLevelCache>();
  // The day's inputs as the state has them now; none once the day is no longer open.
  auto make = [this, dayKey]() -> std::optional<SessionDayLevelInputs> {
    const auto open = state_.openDay();
    if (!open || open->key() != dayKey || open->sessions.empty()) return std::nullopt;
    SessionDayLevelInputs in;
    in.group = *open;
    const auto bestLaps = state_.bestLaps();
    in.dayOwnsAllTimeBestLap = bestLaps->dayBestIsAllTimeBest(*open);
    for (const auto& s : open->sessions) {
      // A session without a counting lap has nothing to compare and gets no mark.
      const auto* best = bestCountingLap(*s);
      if (best && bestLaps->isAllTimeBest(*s, *best)) in.allTimeBestSessionIds.insert(s->id);
    }
    if (state_.inspectedSessionId()) in.selectedSessionId = *state_.inspectedSessionId();
    in.onSelectSession = [this](const SessionRecordingPtr& s) {
      if (state_.inspectSessionOfDay(s->id)) updateDayLevel();
    };
    in.onOpenSession = [this](const SessionRecordingPtr& s) {
      // The task runs after the press has returned, and another step may have come first. Only if
      // a day is still the level shown does it go on to open the session.
      later([this, id = s->id] {
        if (state_.level() == SessionsPageLevel::day) {
          // Holding id by reference is enough here: the function is called before
          // openSessionWhenWhole() returns, while this task still owns the string.
          openSessionWhenWhole([this, &id] { return state_.openSessionOfDay(id); });
        }
      });
    };
    in.onBack = [this] {
      state_.returnToLibrary();
      refresh();
    };
    in.trackOutline = dayTrackOutline(*open);
    in.layoutStore = inputs_.layoutStore;
    std::vector<SessionRecordingSummary> daySessions;
    for (const auto& s : open->sessions) daySessions.push_back(*s);
    if (auto videoExport = inputs_.videoExport) {
      in.onExportDayVideos = [self = QPointer<SessionsPage>(this), videoExport, daySessions] {
        if (self) showDesktopDayVideoExportDialog(self, videoExport, daySessions);
      };
    }
    if (auto dataExport = inputs_.sessionDataExport) {
      in.onExportDay = [self = QPointer<SessionsPage>(this), dataExport, daySessions] {
        if (self) {
          showDesktopSessionDataExportDialog(self, dataExport, {DesktopSessionDataExportScopeKind::day, daySessions});
        }
      };
    }
    if (inputs_.footage) {
      in.hasLocalVideo = [self = QPointer<SessionsPage>(this)](const SessionRecordingPtr& s,
                                                               std::function<void(bool)> answer) {
        if (self) self->hasLocalVideo(s, std::move(answer));
      };
    }
    if (inputs_.footageImports) {
      in.onImportDayVideos = [this] { runDayImport(); };
      // Read anew on each call of make(). The coordinator's changed signal, connected in the
      // constructor, leads to updateDayLevel() and so to this line.
      in.dayImportBusy = !inputs_.footageImports->canStartDay();
    }
    return in;
  };
  auto first = make();
  if (!first) return nullptr;
  auto* view = new SessionDayLevelView(std::move(*first));
  dayCache_->view = view;
  dayCache_->make = make;
  // A reload that keeps the day shows its new sessions; one that closes it rebuilds the level.
  connect(viewModel_, &SessionLibraryViewModel::changed, view, [this] { updateDayLevel(); });
  return view;
}

QWidget* SessionsPage::buildSessionLevel() {
  auto in = sessionPageInputs();
  if (!in) return nullptr;
  // The page is made at the first open and reused after that; later opens change its inputs only.
  // Its factories are therefore the ones from that first build and are not replaced, so what they
  // need must come from the page or the inputs when they are called, or be constant.
  if (sessionPage_) {
    sessionPage_->setInputs(std::move(*in));
  } else {
    // The page is made with its factories, so that its first build is the one it shows.
    SessionVideoSectionFactory sectionFactory;
    SessionModeInspectorFactory modeInspectorFactory;
    std::function<QCoro::Task<void>(SessionRecordingSummary)> deleteVideo;
    if (inputs_.deleteVideo) {
      deleteVideo = [self = QPointer<SessionsPage>(this)](SessionRecordingSummary session) -> QCoro::Task<void> {
        if (self) co_await self->deleteVideo(std::move(session));
      };
    }
    if (inputs_.createSessionVideoViewModel) {
      // A copy of the services from the inputs: what is filled in below stays local to this page.
      auto video = inputs_.videoSection;
      video.clipResolver = inputs_.footage;
      video.deleteVideo = deleteVideo;
      video.viewModelFactory = inputs_.createSessionVideoViewModel;
      video.audioRuntime = inputs_.sessionAudioRuntime;
      video.sessionImport = inputs_.sessionImport;
      video.chaseMapLayerBuilder = inputs_.chaseMapLayerBuilder;
      if (inputs_.footageImports) {
        // "Add media" asks where the media come from; a folder or the camera goes through the import flow.
        QPointer<DesktopFootageImportCoordinator> imports = inputs_.footageImports;
        // A chooser given with the inputs wins; the dialog is only the default. The same holds for
        // importFromSource below.
        if (!video.chooseAddMedia) {
          video.chooseAddMedia = [self = QPointer<SessionsPage>(this), imports](QPointer<QWidget> context) {
            // Before the section is on screen the page holds the dialog.
            return showDesktopAddMediaDialog(context ? context : QPointer<QWidget>(self.data()), imports);
          };
        }
        if (!video.importFromSource) {
          video.importFromSource = [self = QPointer<SessionsPage>(this), imports](
                                       DesktopImportSource source, SessionRecordingSummary session, std::function<void()>) {
            DesktopSessionFootageFlow flow;
            flow.context = self.data();
            flow.importer = imports;
            flow.session = std::move(session);
            if (self) flow.showMessage = self->inputs_.showMessage;
            return importDesktopSessionFootageFrom(std::move(flow), source);
          };
        }
      }
      video.dayAutoSync = autoSync();
      sectionFactory = makeDesktopSessionVideoSectionFactory(std::move(video));
      modeInspectorFactory = makeSessionModeInspectorFactory();
    } else {
      SessionVideoSectionServices video;
      video.clipResolver = inputs_.footage;
      video.deleteVideo = deleteVideo;
      video.audioRuntime = inputs_.sessionAudioRuntime;
      video.sessionImport = inputs_.sessionImport;
      sectionFactory = makeSessionVideoSectionFactory(std::move(video));
    }
    sessionPage_ = new SessionDetailPage(std::move(*in), std::move(sectionFactory), std::move(modeInspectorFactory), this);
  }
  // The lap level forgets the session's mode; coming back, the page's last report holds again.
  if (const auto mode = sessionPage_->state().reportedMode()) {
    // The view tab goes by the name "review" in the state, and the other tabs by
    // sessionVideoWorkspaceTabName(). onModeChanged in sessionPageInputs() maps them the same way,
    // and the two have to stay alike, or coming back from a lap would report another mode than the
    // page shows.
    state_.setSessionMode(*mode == SessionVideoWorkspaceTab::view ? "review" : sessionVideoWorkspaceTabName(*mode));
  }
  return new SessionDetailPageHost(sessionPage_, this);
}

std::optional<SessionDetailPageInputs> SessionsPage::sessionPageInputs() {
  return sessionPageInputs(state_.openSession());
}

// open must point at an element of the current state_.sessions(). The pointer made below shares
// ownership of the list while pointing at that element, so the list stays alive as long as the
// page holds its session. Without an open day there are no inputs. It serves the open session as
// well as a sibling that is being prepared.
std::optional<SessionDetailPageInputs> SessionsPage::sessionPageInputs(const SessionRecordingSummary* open) {
  const auto day = state_.openDay();
  if (!open || !day) return std::nullopt;
  // The page reads the summary through the list that holds it, so a reloaded list is a new summary.
  const SessionRecordingPtr session(state_.sessions(), open);
  auto streams = inputs_.library ? inputs_.library->playbackDataSource() : nullptr;
  // Made at the first call and kept, so that routes already read serve later calls too. The speed
  // unit is asked for here as well, and so only once.
  if (!sessionRoutes_) {
    sessionRoutes_ = new SessionRouteSamplesCache(streams, this);
    if (inputs_.units) {
      [](std::shared_ptr<settings::UnitPreferences> units, std::shared_ptr<SpeedUnit> into) -> QCoro::Task<void> {
        // A unit that cannot be read leaves km/h.
        auto loaded = co_await settle(units->loadSpeedUnit());
        // Written through the shared pointer, so this is valid even if the page has gone.
        // makeReviewSource reads the unit when it makes a source, so a source made after this line
        // gets the loaded one.
        if (loaded.value) *into = *loaded.value;
      }(inputs_.units, sessionSpeedUnit_);
    }
  }

  SessionDetailPageInputs in;
  in.session = session;
  in.addMediaRequested = addFootageSessionId_ == session->id;
  in.catalog = inputs_.catalog;
  in.routeSamples = sessionRoutes_->routeFor(*session);
  if (inputs_.library) {
    // The library is held weakly, so that a callback left in a page does not keep it alive. Once
    // it has been released, saving the notes does nothing. The summary is copied, so the notes
    // belong to this session even if the page shows another by then.
    in.onSaveNotes = [library = std::weak_ptr(inputs_.library), summary = *session](std::optional<std::string> notes)
        -> QCoro::Task<void> {
      auto held = library.lock();
      if (!held) co_return;
      co_await held->saveSessionNotes(summary, std::move(notes));
    };
    in.makeReviewSource = [streams, unit = sessionSpeedUnit_](const SessionRecordingSummary& s) -> SessionReviewSource* {
      auto* source = new PlaybackSessionReviewSource(streams, s, *unit);
      source->load();
      return source;
    };
  }
  if (inputs_.createSessionVideoViewModel) {
    // The video workspace: a section controller per session, whose section makes the session's view model.
    in.makeSectionController = makeDesktopSessionVideoSectionControllers();
    if (inputs_.videoSection.importPickedFiles) in.importer = inputs_.footageImport;
    in.createVideoViewModel = [factory = inputs_.createSessionVideoViewModel](
                                  const SessionRecordingSummary& s) -> DesktopSessionVideoViewModel* {
      auto* model = factory(s);
      // A factory may return null; that is passed on without being started.
      if (model) startSessionVideoViewModel(model);
      return model;
    };
  }
  in.layoutStore = inputs_.layoutStore;
  if (const auto best = state_.bestLaps()) {
    // Two separate facts. The first is the best time for this track and layout, whoever drove it:
    // with 92,400 ms in another session and 93,100 ms here, the page gets 92,400 and does not own
    // it. A session without a best lap leaves the second field as it is.
    if (const auto at = best->bestAt(session->trackId, session->layoutId)) in.allTimeBestLapDurationMs = at->count();
    if (const auto* lap = session::sessionBestLap(session->laps)) in.ownsAllTimeBest = best->isAllTimeBest(*session, *lap);
  }
  in.daySessions = day->sessions;
  // Newest first: sessions started at 10:00, 14:00 and 11:30 come out as 14:00, 11:30, 10:00.
  // Being stable, the sort keeps the day's order for equal start times, so the strip does not
  // shuffle on a reload.
  std::stable_sort(in.daySessions.begin(), in.daySessions.end(),
                   [](const auto& a, const auto& b) { return b->startedAt.isBefore(a->startedAt); });
  in.onOpenSibling = [this](const SessionRecordingSummary& sibling) {
    // Without waiting for its clips: on a slow drive they may take seconds to resolve, and its footage follows
    // them. Where the day already knows whether it has footage here, its page is built with that stage.
    later([this, id = sibling.id] { switchToSibling(id); });
  };
  // Set only when an answer is known. Otherwise the field keeps its default, and the page learns
  // about its footage from its own clips.
  if (const auto known = localVideo_.find(session->id); known != localVideo_.end()) in.hasLocalVideo = known->second;
  in.isPossibleDuplicate = state_.isPossibleDuplicate(session->id);
  in.onBack = [this] {
    state_.returnToDay();
    refresh();
  };
  in.onModeChanged = [this](SessionVideoWorkspaceTab mode) {
    state_.setSessionMode(mode == SessionVideoWorkspaceTab::view ? "review" : sessionVideoWorkspaceTabName(mode));
    // The page has already changed its tab, so only the new place is reported and no refresh() is
    // needed. The level is tested because a report can come while the session's page is not the
    // level shown.
    if (inputs_.onPlaceChanged && state_.level() == SessionsPageLevel::session) inputs_.onPlaceChanged(state_.place());
  };
  in.onOpenLap = [this](const SessionLapSummary& lap) {
    // The key is taken now, as the lap is a reference for this call only. If the task no longer
    // finds a lap with that key, the user stays on the session.
    later([this, key = sessionLapKey(lap)] {
      if (state_.openLapByKey(key)) refresh();
    });
  };
  in.showMessage = inputs_.showMessage;
  in.importer = inputs_.footageImport;
  if (inputs_.footageImports && !inputs_.createSessionVideoViewModel) {
    // Without the video workspace the section controller is "Add media" alone.
    in.makeSectionController = [this](const SessionRecordingSummary& s) -> DesktopSessionVideoSectionController* {
      DesktopSessionFootageFlow flow;
      flow.context = this;
      flow.importer = inputs_.footageImports;
      flow.session = s;
      flow.showMessage = inputs_.showMessage;
      return new DesktopFootageImportSectionController(std::move(flow));
    };
  }
  if (auto videoExport = inputs_.videoExport) {
    in.onExportVideo = [self = QPointer<SessionsPage>(this), videoExport](const SessionRecordingSummary& s) {
      if (!self) return;
      showDesktopVideoExportDialog(self, videoExport, s, [videoExport, s] { return videoExport->layoutSnapshotFor(s); });
    };
  }
  if (auto dataExport = inputs_.sessionDataExport) {
    in.onExportData = [self = QPointer<SessionsPage>(this), dataExport](const SessionRecordingSummary& s) {
      if (self) showDesktopSessionDataExportDialog(self, dataExport, {DesktopSessionDataExportScopeKind::session, {s}});
    };
  }
  return in;
}

// Made on first need and registered once, then shared by the session's video section and the day
// import, so that both work with the same object. Returns null when the inputs give no way to
// sync, and callers pass that null on.
DesktopImportedVideoAutoSync* SessionsPage::autoSync() {
  if (!autoSync_ && inputs_.syncImportedVideo) {
    autoSync_ = new DesktopImportedVideoAutoSync(inputs_.syncImportedVideo, this);
    if (inputs_.registerAutoSync) inputs_.registerAutoSync(autoSync_);
  }
  return autoSync_;
}

void SessionsPage::runDayImport() {
  const auto day = state_.openDay();
  if (!day || !inputs_.footageImports) return;
  DesktopDayImportFlow flow;
  flow.context = this;
  flow.importer = inputs_.footageImports;
  // Copied, so that a reload during the import does not change which sessions it is for.
  for (const auto& session : day->sessions) flow.sessions.push_back(*session);
  flow.autoSync = autoSync();
  flow.showMessage = inputs_.showMessage;
  // QCoro starts a task at the call and lets it run on when the task object goes. The import
  // therefore continues after this function has returned. The calls of load() whose result is
  // dropped rely on the same.
  auto importing = importDesktopDayVideos(std::move(flow));
}

void SessionsPage::returnToLibrary() {
  if (state_.level() == SessionsPageLevel::library) return;
  state_.returnToLibrary();
  refresh();
}

// Builds the breadcrumb and the actions from the current state. Besides refresh(), the refresh and
// delete coroutines call it directly when only refreshing_ or deleting_ has changed, which spares
// rebuilding the level.
void SessionsPage::publishTrail() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  std::vector<DesktopBreadcrumbSegment> segments;
  for (const auto& s : state_.trail(
           std::string(t.navSessions()), t.localeName(),
           [&t](const SessionLapSummary& lap) { return sessionLapTrailLabel(t, lap); }, t.isRightToLeft())) {
    DesktopBreadcrumbSegment segment{sessionLibraryText(s.label), {}};
    // A segment with nothing to return to, such as the place shown now, gets no handler.
    if (s.returnsTo) {
      segment.onTap = [self = QPointer<SessionsPage>(this), to = *s.returnsTo] {
        if (!self) return;
        if (to == SessionsPageLevel::library) self->state_.returnToLibrary();
        if (to == SessionsPageLevel::day) self->state_.returnToDay();
        if (to == SessionsPageLevel::session) self->state_.returnToSession();
        self->refresh();
      };
    }
    segments.push_back(std::move(segment));
  }
  std::vector<DesktopWorkspaceAction> actions;
  if (state_.level() == SessionsPageLevel::library) {
    DesktopWorkspaceAction refreshAction{QStringLiteral("sessions-refresh"), sessionLibraryText(t.refreshSessions()),
                                         DesktopIconName::sync, {}};
    // The action stays in the trail but has no handler while a load or a refresh runs. refreshing_
    // is the page's own flag: it is set before the view model starts and cleared after it has
    // answered.
    if (!viewModel_->isLoading() && !viewModel_->isRefreshingFromCloud() && !refreshing_) {
      refreshAction.onPressed = [self = QPointer<SessionsPage>(this)] {
        if (self) self->refreshFromCloud();
      };
    }
    actions.push_back(std::move(refreshAction));
  }
  if (state_.level() == SessionsPageLevel::session && inputs_.deleteSession) {
    DesktopWorkspaceAction deleteAction{QStringLiteral("session-delete"), sessionLibraryText(t.deleteSession()),
                                        DesktopIconName::deleteBin, {}};
    if (!deleting_) {
      deleteAction.onPressed = [self = QPointer<SessionsPage>(this)] {
        if (!self) return;
        // Looked up when pressed, so the session deleted is the one open at that moment, with its
        // summary from the latest reload.
        if (const auto* open = self->state_.openSession()) self->deleteSession(*open);
      };
    }
    actions.push_back(std::move(deleteAction));
  }
  trail_->setTrail(makeBreadcrumb(std::move(segments)), std::move(actions));
}

// Hands the day on screen new inputs without building a new view. If the day has been closed
// meanwhile, make() returns nothing and the old view stays as it is until refresh() replaces it.
void SessionsPage::updateDayLevel() {
  if (!dayCache_ || !dayCache_->view || !dayCache_->make) return;
  if (auto in = dayCache_->make()) dayCache_->view->setInputs(std::move(*in));
}

std::optional<SessionDayTrackOutlineFuture> SessionsPage::dayTrackOutline(const SessionDayVenueGroup& day) {
  if (!inputs_.library) return std::nullopt;
  const std::string key = day.key();
  if (auto found = dayCache_->outlines.find(key); found != dayCache_->outlines.end()) return found->second;
  auto load = PlaybackSessionDayTrackOutlineLoader(inputs_.library->playbackDataSource()).load(day);
  // Stored before the load has finished. make() runs again on each change of the day, and those
  // calls get this same future instead of starting another read.
  dayCache_->outlines.emplace(key, load);
  // A failed load is logged and forgotten, so that the next build of the day tries again.
  [](QPointer<SessionsPage> self, std::weak_ptr<SessionsDayLevelCache> cache, std::string key,
     SessionDayTrackOutlineFuture load) -> QCoro::Task<void> {
    auto outcome = co_await settle(load.wait());
    if (!outcome.failed()) co_return;
    AppLog::of("desktop_sessions")
        .warning("Track outline load failed; showing the empty hero.",
                 {{"operation", "load_day_track_outline"}, {"error_type", db::errorTypeName(outcome.error)}});
    auto held = cache.lock();
    if (!self || !held) co_return;
    // Erases only the entry this load made. If another load has been stored under the same key
    // since, it is left alone.
    if (auto found = held->outlines.find(key); found != held->outlines.end() && found->second == load) {
      held->outlines.erase(found);
    }
  }(QPointer<SessionsPage>(this), dayCache_, key, load);
  return load;
}

void SessionsPage::openDay(const std::string& key) {
  later([this, key] {
    if (state_.openDayByKey(key)) refresh();
  });
}

void SessionsPage::openFastestLap(const SessionTrackRecord& record) {
  AppLog::of("desktop.sessions")
      .info("Session opened from its fastest lap.", {{"sessionId", record.session->id},
                                                     {"lapNumber", record.lap.number},
                                                     {"isAllTimeBest", record.isAllTimeBest()}});
  // Done before opening, so that the record is the inspected one when the user comes back to the
  // table.
  state_.inspectRecord(record);
  openSessionById(record.session->id);
}

void SessionsPage::openSessionById(const std::string& id) {
  // No day has asked this session about its footage: its page waits for the answer, so that it is built with
  // its stage's room held or the band in place, as a session of the open day is. A slow drive holds it no
  // longer than kFootageAnswerWait; its footage then follows as its clips resolve.
  const bool waited = lateFootageAnswers_.erase(id) > 0;
  // An id found in lateFootageAnswers_ has had its wait in readySession(), so it opens now even
  // without an answer. The entry is used up by this call, so a later open of the same session may
  // wait again.
  if (!waited && footageAnswerPending(id)) {
    // Asked again while it is being waited for: the running wait will open it, and a second one
    // would only restart the limit.
    if (heldOpenId_ == id) return;
    // Each request takes the next turn. With A waiting at turn 4, opening B makes it 5; when A's
    // wait ends, 4 no longer matches and A is not opened over B.
    const auto turn = ++heldOpenTurn_;
    heldOpenId_ = id;
    [](QPointer<SessionsPage> self, std::string id, std::uint64_t turn, std::string from) -> QCoro::Task<void> {
      auto answering = self->footageAnswer(id);
      co_await std::move(answering);
      if (!self || self->heldOpenTurn_ != turn) co_return;
      ++self->heldOpenTurn_;
      self->heldOpenId_.reset();
      // Gone elsewhere by the time the answer comes, the driver stays there.
      if (self->whereShown() != from) co_return;
      self->openSessionWhenWhole(
          [&] { return self->state_.openSessionById(id) == SessionsPageState::OpenById::opened; });
    }(QPointer<SessionsPage>(this), id, turn, whereShown());
    return;
  }
  // Opening at once takes a turn too, so a session still being waited for does not come forward
  // afterwards.
  ++heldOpenTurn_;
  heldOpenId_.reset();
  openSessionWhenWhole([&] { return state_.openSessionById(id) == SessionsPageState::OpenById::opened; });
}

void SessionsPage::switchToSibling(const std::string& id) {
  // Its page's first picture shows the sibling's route, sector times and lap figures: they are made and loaded
  // first, behind the page shown. The page then changes session in place, so the window paints nothing from the
  // change until the page is whole (its clips' rows, its stage and its tabs built over them).
  const auto sessions = state_.level() == SessionsPageLevel::session ? state_.sessions() : nullptr;
  const auto found = sessions ? std::find_if(sessions->begin(), sessions->end(),
                                             [&](const SessionRecordingSummary& s) { return s.id == id; })
                              : SessionRecordingList::const_iterator();
  // A sibling can be prepared only from the session level, with the session in the list and a page
  // to prepare it in. found is a default iterator when there is no list, so sessions has to be
  // tested before it is compared or read.
  auto next = sessions && found != sessions->end() && sessionPage_ ? sessionPageInputs(&*found) : std::nullopt;
  // Without preparation the switch is a plain one through the state. It still takes a turn, so
  // that an earlier request does not overrule it.
  if (!next) {
    ++heldOpenTurn_;
    heldOpenId_.reset();
    if (state_.openSessionOfDay(id)) refresh();
    return;
  }
  if (heldOpenId_ == id) return;
  const auto turn = ++heldOpenTurn_;
  heldOpenId_ = id;
  Completer<void> prepared;
  // The inputs are handed to the page now, while it still shows the current session. The state
  // changes only after the preparation has ended, so until then a refresh() keeps the current
  // session in front.
  sessionPage_->prepare(std::move(*next), [prepared]() mutable { prepared.complete(); });
  [](QPointer<SessionsPage> self, std::string id, std::uint64_t turn, std::string from,
     Completer<void> prepared) -> QCoro::Task<void> {
    auto waiting = settle(prepared.future().wait());
    co_await std::move(waiting);
    // Not inside the notice that ended the preparation: the page is built from a turn of its own.
    auto turning = nextTurn();
    co_await std::move(turning);
    if (!self || self->heldOpenTurn_ != turn) co_return;
    ++self->heldOpenTurn_;
    self->heldOpenId_.reset();
    // Gone elsewhere meanwhile, the driver stays there.
    if (self->whereShown() != from) co_return;
    // Lives until the coroutine ends, by whichever way out: also if the sibling is no longer in
    // the day or the page is destroyed while waiting. Painting therefore resumes in those cases
    // too.
    const WindowPaintHold hold(self->window(), self->clock());
    if (!self->state_.openSessionOfDay(id)) co_return;
    self->refresh();
    auto whole = self->sessionPageWhole();
    co_await std::move(whole);
    if (!self) co_return;
    auto laying = laidOut(self->window());
    co_await std::move(laying);
  }(QPointer<SessionsPage>(this), id, turn, whereShown(), prepared);
}

QCoro::Task<void> SessionsPage::readySession(std::string id) {
  // Taken before the first wait. From then on members are reached through self, as the page may be
  // gone.
  QPointer<SessionsPage> self(this);
  if (footageAnswerPending(id)) {
    auto answering = footageAnswer(id);
    co_await std::move(answering);
    if (!self) co_return;
    // Waited for once already: the open that follows does not wait again.
    if (!self->localVideo_.contains(id)) self->lateFootageAnswers_.insert(id);
  }
  // Then its page is built behind the page that asks, which shows until the page is whole (its footage loaded:
  // the tabs, the inspector's footage lines and the stage's controls it has).
  if (!self || self->isVisible()) co_return;
  // A held open, if there is one, is given up: this call opens its session itself.
  ++self->heldOpenTurn_;
  self->heldOpenId_.reset();
  if (self->state_.openSessionById(id) != SessionsPageState::OpenById::opened) co_return;
  self->refresh();
  if (!self->sessionPage_ || self->state_.level() != SessionsPageLevel::session) co_return;
  auto whole = self->sessionPageWhole();
  co_await std::move(whole);
  if (!self) co_return;
  // The asker shows this page once this wait ends: the window paints it once it is laid out there.
  [](QPointer<SessionsPage> self, std::shared_ptr<WindowPaintHold> hold) -> QCoro::Task<void> {
    // Waits turn by turn for the asker to show the page, at most 200 turns. If it is never shown,
    // the coroutine ends and the window paints again. It is not awaited, because the asker shows
    // the page only when readySession() has ended; awaiting it would make the two wait for each
    // other.
    for (int turn = 0; self && !self->isVisible() && turn < 200; ++turn) {
      auto turning = nextTurn();
      co_await std::move(turning);
    }
    if (!self) co_return;
    auto laying = laidOut(self->window());
    co_await std::move(laying);
  }(self, std::make_shared<WindowPaintHold>(self->window(), self->clock()));
}

// True only if there is something to wait for: a resolver, a finished list that holds the session,
// and no answer yet. While the list is loading it is false, and the open goes on to state_, from
// whose pending id onViewModelChanged() takes it up later.
bool SessionsPage::footageAnswerPending(const std::string& id) const {
  if (!inputs_.footage || localVideo_.contains(id) || state_.isLoading() || !state_.sessions()) return false;
  const auto& sessions = *state_.sessions();
  return std::any_of(sessions.begin(), sessions.end(), [&](const SessionRecordingSummary& s) { return s.id == id; });
}

QCoro::Task<void> SessionsPage::footageAnswer(std::string id) {
  const auto sessions = state_.sessions();
  const auto found = sessions ? std::find_if(sessions->begin(), sessions->end(),
                                             [&](const SessionRecordingSummary& s) { return s.id == id; })
                              : SessionRecordingList::const_iterator();
  if (!sessions || found == sessions->end()) co_return;
  Completer<void> done;
  // The timer and the answer complete the same future, and the wait ends with whichever comes
  // first. The timer is kept in the frame so that it lives as long as the wait. An answer that
  // comes after the limit is still stored by hasLocalVideo() and serves the next open.
  const auto limit = clock()->startTimer(kFootageAnswerWait, [done]() mutable {
    done.complete();
  });
  hasLocalVideo(SessionRecordingPtr(sessions, &*found), [done](bool) mutable { done.complete(); });
  co_await done.future().wait();
}

// A comparable picture of where the user is, taken before a wait and compared after it. Level
// number 1, day key "d7" and no session give "1|d7|"; opening session "s3" meanwhile changes the
// text, and the waiting open stays away. The session's mode is not part of it.
std::string SessionsPage::whereShown() const {
  const auto day = state_.openDay();
  const auto* open = state_.openSession();
  return std::to_string(static_cast<int>(state_.level())) + "|" + (day ? day->key() : "") + "|" +
         (open ? open->id : "");
}

void SessionsPage::refreshFromCloud() {
  if (refreshing_) return;
  refreshing_ = true;
  publishTrail();
  [](QPointer<SessionsPage> self) -> QCoro::Task<void> {
    // A QCoro task runs up to its first wait inside the call that starts it, so self is certain to
    // be set here. It has to be tested only after the wait.
    auto refreshing = self->viewModel_->refreshFromCloud();
    const bool reached = co_await std::move(refreshing);
    if (!self) co_return;
    self->refreshing_ = false;
    if (!reached && self->inputs_.showMessage) {
      self->inputs_.showMessage(sessionLibraryText(l10n::appLocalizationsOrSystem(self.data())->refreshFailed()));
    }
    self->publishTrail();
  }(QPointer<SessionsPage>(this));
}

void SessionsPage::deleteSession(const SessionRecordingSummary& session) {
  if (!inputs_.deleteSession || deleting_) return;
  // Taken before any waiting: the page may be gone when the deletion ends.
  const auto showMessage = inputs_.showMessage;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  [](QPointer<SessionsPage> self, SessionRecordingSummary deleting, std::function<void(const QString&)> showMessage,
     std::shared_ptr<const l10n::AppLocalizations> texts) -> QCoro::Task<void> {
    auto counting = self->footageFor(deleting);
    const DesktopSessionFootage footage = co_await std::move(counting);
    // deleting_ is set only after the confirmation, so two presses can both get past the test at
    // the top while their footage is being counted. The later one stops here if a deletion has
    // begun.
    if (!self || self->deleting_) co_return;
    self->confirmAndDelete(deleting, footage, std::move(showMessage), std::move(texts));
  }(QPointer<SessionsPage>(this), session, showMessage, texts);
}

void SessionsPage::confirmAndDelete(const SessionRecordingSummary& deleting, DesktopSessionFootage footage,
                                    std::function<void(const QString&)> showMessage,
                                    std::shared_ptr<const l10n::AppLocalizations> texts) {
  // The confirmation can let other events run before it returns, and the page may be destroyed in
  // one of them. self is therefore tested before deleting_ is read.
  QPointer<SessionsPage> self(this);
  const bool confirmed = inputs_.confirmDelete
                             ? inputs_.confirmDelete(this, footage, deleting)
                             : confirmDesktopSessionDelete(this, footage, deleting, inputs_.catalog.get());
  if (!confirmed || !self || deleting_) return;
  // The session's page is left before the deletion starts, and runAfterFrame() puts the start
  // after that change. The refresh() in between also publishes the trail with deleting_ set.
  state_.returnToDay();
  deleting_ = true;
  refresh();
  runAfterFrame(this, [self, deleting, showMessage, texts] {
    if (!self) return;
    [](QPointer<SessionsPage> self, SessionRecordingSummary session, std::function<void(const QString&)> showMessage,
       std::shared_ptr<const l10n::AppLocalizations> texts) -> QCoro::Task<void> {
      // The function and the session are copied into the action, so a deletion that has started
      // runs to its end even when the page goes.
      auto running = settleAction([remove = self->inputs_.deleteSession, session] { return remove(session); });
      const auto outcome = co_await std::move(running);
      if (!self) co_return;
      if (outcome.failed()) {
        AppLog::of("desktop.session_delete")
            .warning("Session deletion failed.", {{"session", session.id}, {"type", db::errorTypeName(outcome.error)}});
        if (showMessage) showMessage(sessionLibraryText(texts->sessionCouldNotBeDeleted()));
      } else {
        self->viewModel_->load();
        if (showMessage) showMessage(sessionLibraryText(texts->sessionDeleted()));
      }
      self->deleting_ = false;
      self->publishTrail();
    }(self, deleting, showMessage, texts);
  });
}

void SessionsPage::runImport() {
  if (importing_ || !inputs_.importSessions) return;
  importing_ = true;
  for (auto* command : commands_) command->setEnabled(false);
  inputs_.importSessions([self = QPointer<SessionsPage>(this)](std::vector<std::string> savedIds) {
    if (!self) return;
    self->importing_ = false;
    // Enables the commands first and then lets updateExportCommand() decide about the export
    // again, which stays disabled for an empty or loading library. In the other order the loop
    // would undo that decision.
    for (auto* command : self->commands_) command->setEnabled(true);
    self->updateExportCommand();
    if (savedIds.empty()) return;
    // After the reload, the day of the first saved session is the selected row.
    [](QPointer<SessionsPage> self, std::string first) -> QCoro::Task<void> {
      auto loading = self->viewModel_->load();
      co_await std::move(loading);
      if (!self) co_return;
      // A day holds several sessions, so the row is found through its sessions. If no row holds
      // the first saved one, the selection stays as it is.
      for (const auto& row : self->state_.rows()) {
        for (const auto& s : row.group.sessions) {
          if (s->id == first) {
            self->state_.selectDay(row.key());
            self->refresh();
            co_return;
          }
        }
      }
    }(self, savedIds.front());
  });
}

}  // namespace quorvane::desktop

namespace quorvane::desktop {

// Counts the clips for the confirmation text. Without a resolver, or when reading fails, it
// answers 0 and 0, so a drive that cannot be read does not keep the user from deleting the
// session.
QCoro::Task<DesktopSessionFootage> SessionsPage::footageFor(SessionRecordingSummary session) {
  if (!inputs_.footage) co_return DesktopSessionFootage{0, 0};
  auto resolving = settle(inputs_.footage->resolveFor(session));
  const auto outcome = co_await std::move(resolving);
  if (outcome.failed()) {
    AppLog::of("desktop.session_delete")
        .warning("Could not read the session footage before deleting.",
                 {{"session", session.id}, {"type", db::errorTypeName(outcome.error)}});
    co_return DesktopSessionFootage{0, 0};
  }
  co_return DesktopSessionFootage{outcome.value->managedCount, outcome.value->externalCount};
}

QCoro::Task<void> SessionsPage::deleteVideo(SessionRecordingSummary session) {
  if (!inputs_.deleteVideo) co_return;
  QPointer<SessionsPage> self(this);
  auto deleting = inputs_.deleteVideo(session);
  // If the deletion fails, the exception leaves here for the caller and the stored answer stays,
  // as nothing is known to have changed.
  co_await std::move(deleting);
  if (self) self->forgetLocalVideo({QString::fromStdString(session.id)});
}

void SessionsPage::forgetLocalVideo(const QStringList& sessionIds) {
  // An answer still being resolved is left to finish; it may predate the change, so it is not kept, and the
  // session is asked again once it has. Asked again now, the next open of the session knows its footage.
  for (const QString& id : sessionIds) {
    const std::string key = id.toStdString();
    localVideo_.erase(key);
    // With a read for "s1" running, "s1" is marked stale: that read still answers those who wait,
    // but its result is not stored and one more read follows. With no read running, the new one
    // starts right away.
    if (localVideoWaiters_.contains(key)) {
      staleLocalVideo_.insert(key);
    } else {
      resolveLocalVideoAgain(key);
    }
  }
}

void SessionsPage::leaveLocalVideo(const std::string& sessionId) {
  // The page of the session left has read its clips, as they are after whatever was added or deleted there:
  // its answer is the one to keep. Not read yet, the library is asked again.
  if (sessionPage_) {
    const auto sessions = state_.sessions();
    const auto found = sessions ? std::find_if(sessions->begin(), sessions->end(),
                                               [&](const SessionRecordingSummary& s) { return s.id == sessionId; })
                                : SessionRecordingList::const_iterator();
    if (sessions && found != sessions->end()) {
      const auto* controller = sessionPage_->state().existingController(found->storageKey());
      // The controller's answer counts only once it has a video section whose clips are resolved.
      // Before that, hasFootage() would say no simply because nothing has been read yet.
      if (controller && controller->hasVideoSection() && controller->footageResolved()) {
        localVideo_[sessionId] = controller->hasFootage();
        return;
      }
    }
  }
  // Erased before asking again, because hasLocalVideo() would otherwise answer from the old entry
  // and read nothing. If a read is already running for the session, its result fills the gap.
  localVideo_.erase(sessionId);
  if (!localVideoWaiters_.contains(sessionId)) resolveLocalVideoAgain(sessionId);
}

// Looks the session up in the current list, as the caller has only its id. A session that is no
// longer there, for instance after its deletion, is not asked about.
void SessionsPage::resolveLocalVideoAgain(const std::string& sessionId) {
  const auto sessions = state_.sessions();
  if (!sessions) return;
  for (const auto& s : *sessions) {
    if (s.id == sessionId) {
      hasLocalVideo(SessionRecordingPtr(sessions, &s), [](bool) {});
      return;
    }
  }
}

// Calls answer at once when there is no resolver or the result is known, and otherwise when the
// read has finished. If the page goes during the read, answer is not called, so a caller must not
// rely on it for cleaning up.
void SessionsPage::hasLocalVideo(const SessionRecordingPtr& session, std::function<void(bool)> answer) {
  if (!inputs_.footage || !session) {
    answer(false);
    return;
  }
  if (const auto known = localVideo_.find(session->id); known != localVideo_.end()) {
    answer(known->second);
    return;
  }
  auto& waiting = localVideoWaiters_[session->id];
  waiting.push_back(std::move(answer));
  // The first to ask starts the read and the others only join the queue: three calls for one
  // session during a slow read lead to one clipsFor() and three answers.
  if (waiting.size() > 1) return;
  [](QPointer<SessionsPage> self, std::shared_ptr<LinkStoreSessionVideoClipResolver> footage,
     SessionRecordingSummary session) -> QCoro::Task<void> {
    auto resolving = settle(footage->clipsFor(session));
    const auto outcome = co_await std::move(resolving);
    if (!self) co_return;
    // A failed read is answered like one without clips.
    const bool yes = !outcome.failed() && !outcome.value->empty();
    // The queue is moved out and its entry erased before the answers are given, since a waiter may
    // ask about the same session again. It then finds the stored result or starts a read of its
    // own, and does not grow the vector that is being walked.
    auto waiters = std::move(self->localVideoWaiters_[session.id]);
    self->localVideoWaiters_.erase(session.id);
    const bool stale = self->staleLocalVideo_.erase(session.id) > 0;
    if (!stale) self->localVideo_[session.id] = yes;
    for (auto& waiter : waiters) waiter(yes);
    // Tested once more, because one of the waiters may have led to the page being destroyed.
    if (stale && self) self->resolveLocalVideoAgain(session.id);
  }(QPointer<SessionsPage>(this), inputs_.footage, *session);
}

}  // namespace quorvane::desktop
