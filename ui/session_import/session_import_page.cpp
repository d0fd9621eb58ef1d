/*
 * Shows the session import as one page whose body follows the controller's phase: intro, progress,
 * review, complete or failed. The controller holds the batch, and its changed signal makes
 * rebuild() throw the current view away and build a new one, so widgets never carry state from one
 * view to the next. What must outlive a rebuild, such as open cards and the scroll position, is
 * kept in the page. Buttons start coroutines that wait for a picker and then hand the answer to
 * the controller. The page can be destroyed during such a wait, so code after it works on copies
 * and checks a QPointer before going on.
 */
#include "ui/session_import/session_import_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/features/session_import/domain/import_source_app.h"
#include "core/platform/logging/app_log.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"
#include "ui/session_import/session_import_pickers.h"

namespace quorvane::session_import {

namespace {

constexpr const char* kErrorColour = "#B3261E";

// The length is passed along because a string_view need not end in a null byte.
QString pageText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Names from files and catalogues are never read as markup.
QLabel* plainLabel(const QString& text, QWidget* parent, bool small = false, bool muted = false) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  // Both styles go into one sheet because setStyleSheet replaces the sheet before it. A caller
  // that sets its own sheet afterwards must therefore repeat the font size it wants to keep.
  QString style;
  if (small) style += QStringLiteral("font-size: 12px;");
  if (muted) style += QStringLiteral("color: palette(placeholder-text);");
  if (!style.isEmpty()) label->setStyleSheet(style);
  return label;
}

QLabel* iconLabel(QWidget* parent, QStyle::StandardPixmap icon, int size) {
  auto* label = new QLabel(parent);
  label->setPixmap(parent->style()->standardIcon(icon).pixmap(size, size));
  label->setFixedSize(size, size);
  return label;
}

QPushButton* textButton(const QString& text, QWidget* parent, const QString& key) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(key);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// A centred column of an icon, a text and one button: the intro, complete and failed views.
QWidget* centredView(QWidget* parent, QStyle::StandardPixmap icon, const QString& text, QPushButton* button,
                     const QString& key) {
  auto* view = new QWidget(parent);
  view->setObjectName(key);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(16);
  layout->addStretch(1);
  layout->addWidget(iconLabel(view, icon, 48), 0, Qt::AlignHCenter);
  auto* label = plainLabel(text, view);
  label->setObjectName(key + QStringLiteral("-text"));
  label->setAlignment(Qt::AlignHCenter);
  layout->addWidget(label);
  // The callers create the button without a parent; from here on it belongs to the view and is
  // deleted with it.
  button->setParent(view);
  layout->addWidget(button, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return view;
}

// Fire-and-forget actions of the controls log their own failure: nothing may escape into the event loop.
void runPageAction(QCoro::Task<void> task) {
  // The task is a parameter and not a capture: parameters are moved into the coroutine's frame and
  // live until it ends, while the lambda object is gone as soon as this statement is done. The
  // returned task is dropped on purpose, since a QCoro coroutine runs on without its task object.
  [](QCoro::Task<void> running) -> QCoro::Task<void> {
    try {
      co_await std::move(running);
    } catch (const std::exception& error) {
      AppLog::of("desktop.session_import").warning("Session import action failed.", {{"error", error.what()}});
    }
  }(std::move(task));
}

}  // namespace

// The controller must be set, since it is used here without a check. Pickers left empty in the
// inputs get the standard dialogs, so a caller can replace just the ones it wants to answer
// itself. The order below matters: rebuild() puts its view into body_, so that layout has to exist
// before the controller's signal is connected.
SessionImportPage::SessionImportPage(SessionImportPageInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("session-import-page"));
  if (!inputs_.pickTrack) inputs_.pickTrack = pickSessionImportTrack;
  if (!inputs_.pickCar) inputs_.pickCar = pickSessionImportCar;
  if (!inputs_.pickDate) inputs_.pickDate = pickSessionImportDate;
  if (!inputs_.pickTime) inputs_.pickTime = pickSessionImportTime;
  const auto& texts = l10n::l10n(parent != nullptr ? static_cast<QObject*>(parent) : this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("session-import-app-bar"));
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 8, 16, 8);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("session-import-back"));
  back->setAutoRaise(true);
  back->setIcon(style()->standardIcon(layoutDirection() == Qt::RightToLeft ? QStyle::SP_ArrowRight
                                                                            : QStyle::SP_ArrowLeft));
  back->setToolTip(pageText(texts.back()));
  // The close callback is optional; without one the arrow does nothing.
  connect(back, &QToolButton::clicked, this, [this] {
    if (inputs_.close) inputs_.close();
  });
  barLayout->addWidget(back);
  auto* title = plainLabel(pageText(texts.sessionImportTitle()), bar);
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  barLayout->addWidget(title, 1);
  layout->addWidget(bar);
  body_ = new QVBoxLayout();
  layout->addLayout(body_, 1);

  connect(inputs_.controller.get(), &SessionImportController::changed, this, [this] { rebuild(); });
  // Every opening starts from the intro view, unless an import still runs (the controller refuses then).
  inputs_.controller->reset();
  // Builds the first view directly, so the page has one whether or not the reset emitted a change.
  rebuild();
}

// An explicit input wins over the system locale. Otherwise the short time format decides: "h:mm
// AP" holds the AM/PM marker and gives false, "HH:mm" gives true. Case is ignored because Qt also
// writes the marker in lower case.
bool SessionImportPage::use24Hour() const {
  if (inputs_.use24Hour) return *inputs_.use24Hour;
  const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
  return !format.contains(QLatin1String("AP"), Qt::CaseInsensitive);
}

// Finds the card state by the identity of the item, not by its position, and adds one with the
// default expansion and a closed comparison when the item has none yet. An entry whose item is
// gone locks to null and so matches no live item. Use the reference at once and don't keep it: the
// next rebuild may erase entries.
SessionImportPage::CardState& SessionImportPage::stateOf(const SessionImportItemPtr& item) {
  for (auto& state : cards_) {
    if (state.item.lock() == item) return state;
  }
  cards_.push_back({item, SessionImportCardExpansion::forItem(*item), false});
  return cards_.back();
}

// Answers the same question as sessionCard() but leaves the states as they are: an item without
// one is judged by the state it would start with.
bool SessionImportPage::cardExpanded(const SessionImportItemPtr& item) const {
  const auto items = inputs_.controller->items();
  const bool several = items.size() > 1;
  for (const auto& state : cards_) {
    if (state.item.lock() == item) return state.expansion.shownExpanded(*item, several);
  }
  return SessionImportCardExpansion::forItem(*item).shownExpanded(*item, several);
}

// Replaces the whole view by one for the controller's current phase. It runs on each change of the
// controller and when a card or comparison is opened or closed, so anything the user set must be
// in the controller, in cards_ or in the saved scroll value before this is called.
void SessionImportPage::rebuild() {
  const auto& texts = l10n::l10n(this);
  // The value has to be read while the old scroll area is still there.
  if (reviewScroll_ != nullptr) reviewScrollValue_ = reviewScroll_->verticalScrollBar()->value();
  const bool wasReview = reviewScroll_ != nullptr;
  // Only reviewView() sets this again, so after the switch it tells whether the new view is a
  // review.
  reviewScroll_ = nullptr;
  if (view_ != nullptr) {
    // A control of the old view may be emitting right now: it goes at the next turn, out of the tree at once.
    view_->hide();
    // Taking the view out of the tree right away keeps the old and the new widgets, which share
    // object names, from being found side by side.
    view_->setParent(nullptr);
    view_->deleteLater();
  }
  // Card states of items no longer in the batch go with it: a new batch starts with new cards.
  const auto items = inputs_.controller->items();
  // Checking that the item still exists is not enough. The buttons of an expanded card hold shared
  // pointers to it, and the old view is deleted only later, so an item that left the batch can
  // still be locked here. Membership in the current items decides.
  std::erase_if(cards_, [&](const CardState& state) {
    const auto item = state.item.lock();
    return !item || std::find(items.begin(), items.end(), item) == items.end();
  });
  switch (inputs_.controller->phase()) {
    case SessionImportPhase::idle: view_ = introView(); break;
    case SessionImportPhase::loading: view_ = progressView(texts.sessionImportAnalyzing()); break;
    case SessionImportPhase::review: view_ = reviewView(); break;
    case SessionImportPhase::importing: view_ = progressView(texts.sessionImportImporting()); break;
    case SessionImportPhase::complete: view_ = completeView(); break;
    case SessionImportPhase::failed: view_ = failedView(); break;
  }
  body_->addWidget(view_);
  // The saved value is passed on only from one review to the next. With another phase in between,
  // wasReview is false and the new list starts at the top.
  if (reviewScroll_ != nullptr && wasReview) reviewScroll_->verticalScrollBar()->setValue(reviewScrollValue_);
}

// Choosing files goes through runPageAction(), so the click returns while the coroutine waits. The
// view isn't changed here: the controller's next phase does that.
QWidget* SessionImportPage::introView() {
  const auto& texts = l10n::l10n(this);
  auto* button = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), pageText(texts.sessionImportChooseFiles()));
  button->setObjectName(QStringLiteral("session-import-choose-files"));
  button->setProperty("variant", QStringLiteral("filled"));
  button->setDefault(true);
  connect(button, &QPushButton::clicked, this, [this] { runPageAction(chooseFiles()); });
  return centredView(this, QStyle::SP_ArrowDown, pageText(texts.sessionImportPickHint()), button,
                     QStringLiteral("session-import-intro"));
}

// Serves both the loading and the importing phase, which differ only in the text.
QWidget* SessionImportPage::progressView(std::string_view text) {
  auto* view = new QWidget(this);
  view->setObjectName(QStringLiteral("session-import-progress"));
  auto* layout = new QVBoxLayout(view);
  layout->addStretch(1);
  auto* busy = new QProgressBar(view);
  // An empty range makes Qt show a busy bar with no percentage.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedWidth(160);
  layout->addWidget(busy, 0, Qt::AlignHCenter);
  auto* label = plainLabel(pageText(text), view);
  label->setObjectName(QStringLiteral("session-import-progress-text"));
  label->setAlignment(Qt::AlignHCenter);
  layout->addWidget(label);
  layout->addStretch(1);
  return view;
}

// The button takes the same way out as the back arrow, through the optional close callback.
QWidget* SessionImportPage::completeView() {
  const auto& texts = l10n::l10n(this);
  auto* button = new QPushButton(pageText(texts.sessionImportDone()));
  button->setObjectName(QStringLiteral("session-import-done"));
  button->setProperty("variant", QStringLiteral("filled"));
  button->setDefault(true);
  connect(button, &QPushButton::clicked, this, [this] {
    if (inputs_.close) inputs_.close();
  });
  return centredView(this, QStyle::SP_DialogApplyButton, pageText(texts.sessionImportComplete()), button,
                     QStringLiteral("session-import-complete"));
}

// The error text is built from the kind of error and from how many sessions were imported out of
// the total, so a partly finished import can be told apart. When there is no text for the error,
// the general failure message stands in. Retry goes back to choosing files; it does not repeat the
// import of the old batch.
QWidget* SessionImportPage::failedView() {
  const auto& texts = l10n::l10n(this);
  const auto& controller = *inputs_.controller;
  const auto error =
      sessionImportErrorText(texts, controller.errorKind(), controller.importedCount(), controller.importTotal());
  auto* button = new QPushButton(pageText(texts.communityProfileLoadFailedRetry()));
  button->setObjectName(QStringLiteral("session-import-retry"));
  button->setProperty("variant", QStringLiteral("outlined"));
  connect(button, &QPushButton::clicked, this, [this] { runPageAction(chooseFiles()); });
  return centredView(this, QStyle::SP_MessageBoxCritical,
                     error ? QString::fromStdString(*error) : pageText(texts.sessionImportFailed()), button,
                     QStringLiteral("session-import-failed"));
}

// Lays out a scrolling list of the car tile, one card per item and the warnings, with the confirm
// button in a footer outside the scroll area so that it stays visible. It also sets reviewScroll_,
// which rebuild() relies on.
QWidget* SessionImportPage::reviewView() {
  const auto& texts = l10n::l10n(this);
  const auto& controller = *inputs_.controller;
  const auto items = controller.items();
  const bool several = items.size() > 1;

  auto* view = new QWidget(this);
  view->setObjectName(QStringLiteral("session-import-review"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  reviewScroll_ = new QScrollArea(view);
  reviewScroll_->setWidgetResizable(true);
  reviewScroll_->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(reviewScroll_);
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(16, 16, 16, 16);
  listLayout->setSpacing(0);

  // Without cars there is nothing to pick, so the tile is left out. With cars but none chosen, its
  // second line stays empty.
  if (!controller.cars().empty()) {
    auto* tile = new QPushButton(list);
    tile->setObjectName(QStringLiteral("session-import-car"));
    const auto& chosen = controller.selectedCar();
    tile->setText(pageText(texts.sessionImportCarLabel()) + QStringLiteral("\n") +
                  (chosen ? QString::fromStdString(chosen->name) : QString()));
    tile->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    // The tile runs against the page's direction to move its arrow to the far side: on a
    // left-to-right page the icon sits at the right end.
    tile->setLayoutDirection(layoutDirection() == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft);
    tile->setStyleSheet(QStringLiteral("text-align: left; padding: 12px;"));
    connect(tile, &QPushButton::clicked, this, [this] { runPageAction(showCarPicker()); });
    listLayout->addWidget(tile);
    listLayout->addSpacing(12);
  }
  // The index becomes the card's position. It names the card's widgets, so the first include box
  // is "session-import-card-0-include", and it tells the controller which item a change is for.
  for (std::size_t i = 0; i < items.size(); ++i) listLayout->addWidget(sessionCard(i, items[i], several));
  if (const auto warnings = controller.warnings(); !warnings.empty()) listLayout->addWidget(warningsCard(warnings));
  listLayout->addStretch(1);
  // The list gets its layout before this call, because Qt does not show a scroll area's widget
  // whose layout is added later.
  reviewScroll_->setWidget(list);
  layout->addWidget(reviewScroll_, 1);

  auto* confirm = new QPushButton(
      QString::fromStdString(sessionImportConfirmText(texts, controller.importTotal(), static_cast<int>(items.size()))),
      view);
  confirm->setObjectName(QStringLiteral("desktop-import-confirm"));
  confirm->setProperty("variant", QStringLiteral("filled"));
  confirm->setDefault(true);
  // Nothing has to update this by hand later: a change in the controller rebuilds the view and
  // asks again.
  confirm->setEnabled(controller.canImport());
  confirm->setMinimumHeight(40);
  connect(confirm, &QPushButton::clicked, this, [controller = inputs_.controller] { runPageAction(controller->importAll()); });
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(16, 16, 16, 16);
  footer->addWidget(confirm);
  layout->addLayout(footer);
  return view;
}

// Builds the card of one item from the item itself and its entry in cards_. The header and the
// duplicate notice appear in both forms; track, start time, laps and channels only when expanded.
// The result is the card inside a wrapper that carries the gap to the next one.
QWidget* SessionImportPage::sessionCard(std::size_t position, const SessionImportItemPtr& item, bool several) {
  const auto& texts = l10n::l10n(this);
  CardState& state = stateOf(item);
  // The state learns of the item's present condition before it is asked whether the card is
  // expanded; the other way round, the card would be drawn from the previous rebuild's knowledge.
  state.expansion.rebuiltWith(*item);
  const bool collapsible = SessionImportCardExpansion::collapsible(*item, several);
  const bool expanded = state.expansion.shownExpanded(*item, several);
  const QString key = QStringLiteral("session-import-card-%1").arg(position);

  auto* card = new QFrame(this);
  card->setObjectName(key);
  card->setProperty("expanded", expanded);
  card->setFrameShape(QFrame::StyledPanel);
  // The selector names this one frame. A plain QFrame rule would also match the labels inside,
  // since QLabel is a QFrame, and draw a border around each of them.
  card->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid palette(mid); border-radius: 8px; }").arg(key));
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(12, 12, 12, 12);
  outer->setSpacing(0);

  // Header: include box, the logger's name, the summary when collapsed, the expand control.
  auto* header = new QHBoxLayout();
  auto* include = new QCheckBox(card);
  include->setObjectName(key + QStringLiteral("-include"));
  include->setToolTip(pageText(texts.sessionImportIncludeSession()));
  include->setAccessibleName(pageText(texts.sessionImportIncludeSession()));
  // The box is set before its signal is connected, so building the card does not report a change
  // to the controller. An item that can't be imported shows an empty, disabled box even if its
  // included flag is set.
  include->setChecked(item->canImport() && item->included);
  include->setEnabled(item->canImport());
  connect(include, &QCheckBox::toggled, this, [controller = inputs_.controller, position](bool checked) {
    controller->setIncluded(position, checked);
  });
  header->addWidget(include, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout();
  auto* title = plainLabel(pageText(labelOf(item->parsed.source)), card);
  title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
  titles->addWidget(title);
  if (!expanded) {
    auto* summary = plainLabel(QString::fromStdString(sessionImportSummaryLine(texts, *item, use24Hour())), card, true, true);
    summary->setObjectName(key + QStringLiteral("-summary"));
    // Caps the summary at two lines and a little room: a line spacing of 15 gives 34 pixels.
    summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 4);
    titles->addWidget(summary);
  }
  header->addLayout(titles, 1);
  if (collapsible) {
    auto* toggle = new QToolButton(card);
    toggle->setObjectName(key + QStringLiteral("-expand"));
    toggle->setAutoRaise(true);
    toggle->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
    QPointer<SessionImportPage> self(this);
    // The toggle holds the item weakly, so it does not keep an item alive that has left the batch.
    // When clicked, it looks the state up again instead of keeping a reference, because cards_ may
    // have changed since the card was built.
    std::weak_ptr<SessionImportItem> weak = item;
    connect(toggle, &QToolButton::clicked, this, [self, weak] {
      auto held = weak.lock();
      if (!self || !held) return;
      self->stateOf(held).expansion.toggle();
      self->rebuild();
    });
    header->addWidget(toggle, 0, Qt::AlignTop);
  }
  outer->addLayout(header);

  auto* body = new QVBoxLayout();
  body->setContentsMargins(12, 0, 0, 0);
  body->setSpacing(0);
  // This lies outside the expanded part, so a collapsed card still says that its session is a
  // duplicate, either of another one in this batch or of one that already exists.
  if (item->duplicate) {
    body->addSpacing(8);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(iconLabel(card, QStyle::SP_FileDialogDetailedView, 18));
    auto* text = plainLabel(pageText(*item->duplicate == ImportDuplicateMatch::batch ? texts.sessionImportDuplicateInBatch()
                                                                                      : texts.sessionImportDuplicateExisting()),
                            card, true);
    text->setObjectName(key + QStringLiteral("-duplicate"));
    // Replaces the sheet from plainLabel(), hence the font size again.
    text->setStyleSheet(QStringLiteral("font-size: 12px; color: palette(link);"));
    row->addWidget(text, 1);
    body->addLayout(row);
  }
  if (expanded) {
    // Track row.
    body->addSpacing(12);
    auto* trackRow = new QHBoxLayout();
    trackRow->setSpacing(8);
    // A missing track changes the icon, the text and the colour together, while the change button
    // stays, so the user can pick a track either way.
    trackRow->addWidget(iconLabel(card, item->track ? QStyle::SP_DirHomeIcon : QStyle::SP_MessageBoxCritical, 18));
    auto* trackName = plainLabel(item->track ? QString::fromStdString(item->track->displayName())
                                             : pageText(texts.sessionImportNoTrackMatch()),
                                 card);
    trackName->setObjectName(key + QStringLiteral("-track"));
    if (!item->track) trackName->setStyleSheet(QStringLiteral("color: %1;").arg(kErrorColour));
    trackRow->addWidget(trackName, 1);
    auto* changeTrack = textButton(pageText(texts.sessionImportCardChange()), card, key + QStringLiteral("-change-track"));
    connect(changeTrack, &QPushButton::clicked, this, [this, position, item] { runPageAction(showTrackPicker(position, item)); });
    trackRow->addWidget(changeTrack);
    body->addLayout(trackRow);
    if (const auto hint = sessionImportTrackHint(texts, *item)) {
      auto* hintLabel = plainLabel(QString::fromStdString(*hint), card, true, true);
      hintLabel->setObjectName(key + QStringLiteral("-track-hint"));
      body->addWidget(hintLabel);
    }

    // Start time row.
    const auto start = item->startedAt();
    auto* startRow = new QHBoxLayout();
    startRow->setSpacing(8);
    // The start row follows the same pattern as the track row; here the button's text also
    // changes, from setting a time to changing it.
    startRow->addWidget(iconLabel(card, start ? QStyle::SP_FileDialogInfoView : QStyle::SP_MessageBoxCritical, 18));
    auto* startText = plainLabel(start ? QString::fromStdString(sessionImportStartTimeText(texts, *start, use24Hour()))
                                       : pageText(texts.sessionImportStartTimeUnknown()),
                                 card);
    startText->setObjectName(key + QStringLiteral("-start"));
    if (!start) startText->setStyleSheet(QStringLiteral("color: %1;").arg(kErrorColour));
    startRow->addWidget(startText, 1);
    auto* setStart = textButton(pageText(start ? texts.sessionImportChangeStartTime() : texts.sessionImportSetStartTime()),
                                card, key + QStringLiteral("-set-start"));
    // The item is enough here, because the controller takes a start time by item and not by
    // position.
    connect(setStart, &QPushButton::clicked, this, [this, item] { runPageAction(pickStartTime(item)); });
    startRow->addWidget(setStart);
    body->addLayout(startRow);

    // An item without a current lap preview gets no lap line, and one without a comparison gets
    // just the count of timed laps.
    if (const ImportLapPreview* preview = currentLapPreview(*item)) {
      body->addSpacing(4);
      auto* laps = plainLabel(pageText(texts.sessionImportLapsLabel()) + QStringLiteral(": ") +
                                  QString::number(preview->timedLapCount()),
                              card, true);
      laps->setObjectName(key + QStringLiteral("-laps"));
      body->addWidget(laps);
      if (preview->comparison) {
        // The state fetched at the top can still be passed on, since nothing in between adds to
        // cards_ or erases from it.
        body->addWidget(comparisonSection(state, std::string(labelOf(item->parsed.source)), *preview->comparison));
      }
    }

    // Channels.
    body->addSpacing(12);
    const auto channels = sessionImportChannelSummary(texts, *item);
    auto* channelRow = new QHBoxLayout();
    channelRow->setSpacing(8);
    auto* tune = iconLabel(card, QStyle::SP_FileDialogListView, 18);
    // A disabled label draws its icon greyed, which marks a session with no bound channel.
    if (!channels.anyBound) tune->setEnabled(false);
    channelRow->addWidget(tune);
    auto* channelText = plainLabel(QString::fromStdString(channels.text), card, true, true);
    channelText->setObjectName(key + QStringLiteral("-channels"));
    channelRow->addWidget(channelText, 1);
    body->addLayout(channelRow);
    auto* map = textButton(pageText(texts.sessionImportMapChannelsAction()), card, key + QStringLiteral("-map-channels"));
    map->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(map, &QPushButton::clicked, this, [this, position, item] { runPageAction(openChannelMapping(position, item)); });
    body->addWidget(map, 0, Qt::AlignLeading);
  }
  outer->addLayout(body);

  auto* spaced = new QWidget(this);
  auto* spacedLayout = new QVBoxLayout(spaced);
  // The list's own spacing is 0, so the 12 pixels below each card come from this margin.
  spacedLayout->setContentsMargins(0, 0, 0, 12);
  spacedLayout->addWidget(card);
  return spaced;
}

// The title and subtitle are shown at all times, the table only while state.comparisonOpen is set.
// The toggle flips that flag and rebuilds the page, so the table is never added to or taken from a
// living section.
QWidget* SessionImportPage::comparisonSection(CardState& state, const std::string& source,
                                              const ImportLapComparison& comparison) {
  const auto& texts = l10n::l10n(this);
  const auto view = sessionImportComparisonView(texts, source, comparison);
  auto* section = new QWidget(this);
  section->setObjectName(QStringLiteral("session-import-comparison"));
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 4, 0, 0);
  auto* toggle = new QToolButton(section);
  toggle->setObjectName(QStringLiteral("session-import-comparison-toggle"));
  toggle->setAutoRaise(true);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // A closed section points in the reading direction, an open one down.
  toggle->setArrowType(state.comparisonOpen ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
  toggle->setText(QString::fromStdString(view.title));
  layout->addWidget(toggle);
  if (!view.subtitle.empty()) {
    auto* subtitle = plainLabel(QString::fromStdString(view.subtitle), section, true, true);
    subtitle->setObjectName(QStringLiteral("session-import-comparison-subtitle"));
    layout->addWidget(subtitle);
  }
  std::weak_ptr<SessionImportItem> weak = state.item;
  QPointer<SessionImportPage> self(this);
  connect(toggle, &QToolButton::clicked, this, [self, weak] {
    auto held = weak.lock();
    if (!self || !held) return;
    auto& card = self->stateOf(held);
    card.comparisonOpen = !card.comparisonOpen;
    self->rebuild();
  });
  if (state.comparisonOpen) {
    auto* table = new QWidget(section);
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    // The order of the headers must match the cells of view.rows, and each row needs at least four
    // cells, since the loop below reads columns 0 to 3.
    const QString headers[4] = {pageText(texts.sessionImportLapColumn()), QString::fromStdString(source),
                                pageText(texts.appTitle()), pageText(texts.sessionImportLapComparisonDifferenceColumn())};
    for (int column = 0; column < 4; ++column) {
      auto* cell = plainLabel(headers[column], table, true, true);
      cell->setWordWrap(false);
      grid->addWidget(cell, 0, column, column == 0 ? Qt::AlignLeading : Qt::AlignTrailing);
    }
    for (std::size_t row = 0; row < view.rows.size(); ++row) {
      for (int column = 0; column < 4; ++column) {
        auto* cell = plainLabel(QString::fromStdString(view.rows[row][static_cast<std::size_t>(column)]), table, true);
        cell->setWordWrap(false);
        cell->setStyleSheet(QStringLiteral("font-size: 12px; font-family: 'JetBrainsMono', monospace; padding-top: 4px;"));
        // The headers take grid row 0, so the first lap goes to grid row 1. Columns after the
        // first are aligned to the trailing edge, like their headers.
        grid->addWidget(cell, static_cast<int>(row) + 1, column, column == 0 ? Qt::AlignLeading : Qt::AlignTrailing);
      }
    }
    layout->addWidget(table);
    layout->addSpacing(8);
    layout->addWidget(plainLabel(QString::fromStdString(texts.sessionImportLapComparisonNote(source)), section, true, true));
  }
  return section;
}

// The caller adds this card only when there are warnings, so it is never drawn empty. The style is
// bound to the object name to keep the background off the labels inside.
QWidget* SessionImportPage::warningsCard(const std::vector<ImportWarning>& warnings) {
  const auto& texts = l10n::l10n(this);
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("session-import-warnings"));
  card->setStyleSheet(QStringLiteral("QFrame#session-import-warnings { background: palette(alternate-base); border-radius: 8px; }"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(4);
  for (const auto& warning : warnings) {
    layout->addWidget(plainLabel(QStringLiteral("• ") + QString::fromStdString(l10n::importWarningText(texts, warning)), card, true));
  }
  return card;
}

QCoro::Task<void> SessionImportPage::chooseFiles() {
  // The copy in the coroutine's frame keeps the controller alive until the analysis ends, even if
  // the page is closed before that.
  auto controller = inputs_.controller;
  co_await controller->pickAndAnalyze();
}

// Asks for a date, then for a time, and sets the start only when both were given; cancelling
// either leaves the old one. The item is taken by value because a rebuild during the wait can
// delete the button whose handler held it.
QCoro::Task<void> SessionImportPage::pickStartTime(SessionImportItemPtr item) {
  QPointer<SessionImportPage> self(this);
  // Copying the inputs keeps the pickers and the controller alive during the waits, when the page
  // and its own inputs_ may go away.
  auto inputs = inputs_;
  // The clock is read once, so the date limits and the suggested time are based on the same
  // moment.
  const DateTime now = inputs.now();
  const auto current = item->startedAt();
  auto dating = inputs.pickDate(QPointer<QWidget>(this), sessionImportDateBounds(current, now));
  const auto date = co_await std::move(dating);
  if (!date || !self) co_return;
  // The time picker's suggestion is worked out only now, because the time taken from the file
  // depends on the date just picked.
  const DateTime base = sessionImportBaseTime(current, sessionImportFileTimeOn(*item, *date), now);
  // After the first wait the page is reached through self, which was checked just above, and no
  // longer through this.
  auto timing = inputs.pickTime(QPointer<QWidget>(self.data()), base, self->use24Hour());
  const auto time = co_await std::move(timing);
  if (!time || !self) co_return;
  // The controller finds the item by identity and drops the time when the batch was replaced meanwhile.
  inputs.controller->setStartedAt(item, sessionImportPickedStart(base, *date, time->first, time->second));
}

// Offers the candidates of the automatic match along with the full list of tracks. An empty id
// tells the picker that no track is selected yet; a cancelled picker changes nothing.
QCoro::Task<void> SessionImportPage::showTrackPicker(std::size_t position, SessionImportItemPtr item) {
  QPointer<SessionImportPage> self(this);
  auto inputs = inputs_;
  auto picking = inputs.pickTrack(QPointer<QWidget>(this), item->trackMatch.candidates, inputs.controller->tracks(),
                                  item->track ? item->track->selectionId() : std::string());
  TestTrackPtr track = co_await std::move(picking);
  if (!track || !self) co_return;
  inputs.controller->selectTrack(position, std::move(track));
}

QCoro::Task<void> SessionImportPage::showCarPicker() {
  QPointer<SessionImportPage> self(this);
  auto inputs = inputs_;
  const auto& selected = inputs.controller->selectedCar();
  // Stays empty when no car is chosen, so the picker can tell that from a chosen one.
  std::optional<std::string> selectedId;
  if (selected) selectedId = selected->id;
  auto picking = inputs.pickCar(QPointer<QWidget>(this), inputs.controller->cars(), selectedId);
  auto car = co_await std::move(picking);
  if (!car || !self) co_return;
  inputs.controller->selectCar(std::move(car));
}

// The mapping view is optional, and without it the action ends at once. The result comes through
// the callback and not as the task's value. The callback shares ownership of the controller and
// does not touch the page, so no check of the page is needed after the wait.
QCoro::Task<void> SessionImportPage::openChannelMapping(std::size_t position, SessionImportItemPtr item) {
  if (!inputs_.openChannelMapping) co_return;
  auto controller = inputs_.controller;
  auto opening = inputs_.openChannelMapping(
      QPointer<QWidget>(this), item,
      [controller, position](const ImportChannelMapping& mapping) { controller->setChannelMapping(position, mapping); });
  co_await std::move(opening);
}

}  // namespace quorvane::session_import
