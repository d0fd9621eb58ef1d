/*
 * Runs the modal pickers as coroutines: each opens a dialog, waits for its finished signal and
 * hands back the choice or an empty result. The car, date and time pickers build their dialog in
 * place, while the track picker uses a sheet class that filters its rows as the user types. The
 * shared wait in runPickerDialog leaves the dialog alive so its widgets can still be read. After
 * the wait a picker checks its QPointer before touching the dialog, which dies with its parent
 * window, and leaves the deletion to the event loop.
 */
#include "ui/session_import/session_import_pickers.h"

#include <QCalendarWidget>
#include <QCoro/QCoroSignal>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "l10n/localization_scope.h"

namespace quorvane::session_import {

namespace {

QString pickerText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QWidget* windowOf(const QPointer<QWidget>& context) { return context ? context->window() : nullptr; }

QDate dateOf(const DateTime& time) {
  return QDate(static_cast<int>(time.year()), time.month(), time.day());
}

// Opens the dialog window-modal and waits for it; the answer is read before the dialog goes.
QCoro::Task<int> runPickerDialog(QPointer<QDialog> dialog) {
  // Closing must only hide the dialog: the callers read the chosen track, date or time from it
  // after this returns.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  // open() returns at once, so the end is awaited here without a nested event loop; accept and
  // reject both lead to finished, which carries the result code.
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  co_return result;
}

// Cancel and confirm at the end of a picker's column.
void addPickerButtons(QDialog& dialog, QVBoxLayout& layout, const l10n::AppLocalizations& texts, const QString& confirmKey) {
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(pickerText(texts.cancel()), &dialog);
  auto* confirm = new QPushButton(pickerText(texts.sessionImportDone()), &dialog);
  confirm->setObjectName(confirmKey);
  confirm->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  layout.addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, &dialog, &QDialog::accept);
}

}  // namespace

// Builds handle, search field and list, then fills and places the sheet once they exist. Being
// frameless it has no title bar, so the handle does the resizing, and a click on a row is the
// answer.
SessionImportTrackPickerSheet::SessionImportTrackPickerSheet(std::vector<TrackMatchCandidate> candidates,
                                                             std::vector<TestTrackPtr> tracks, std::string selectedId,
                                                             QWidget* window)
    : QDialog(window, Qt::Dialog | Qt::FramelessWindowHint),
      candidates_(std::move(candidates)),
      tracks_(std::move(tracks)),
      selectedId_(std::move(selectedId)),
      window_(window) {
  setObjectName(QStringLiteral("session-import-track-picker"));
  const auto& texts = l10n::l10n(window != nullptr ? static_cast<QObject*>(window) : this);
  if (window != nullptr) setLayoutDirection(window->layoutDirection());
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("QDialog#session-import-track-picker { background: palette(window); "
                               "border: 1px solid palette(mid); border-top-left-radius: 12px; "
                               "border-top-right-radius: 12px; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 8, 16, 16);
  layout->setSpacing(8);
  handle_ = new QFrame(this);
  handle_->setObjectName(QStringLiteral("session-import-track-picker-handle"));
  handle_->setFixedSize(40, 6);
  handle_->setCursor(Qt::SizeVerCursor);
  handle_->setStyleSheet(QStringLiteral("background: palette(mid); border-radius: 3px;"));
  handle_->installEventFilter(this);
  layout->addWidget(handle_, 0, Qt::AlignHCenter);
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("session-import-track-search"));
  search_->setPlaceholderText(pickerText(texts.sessionImportSearchTracks()));
  search_->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
  search_->setClearButtonEnabled(true);
  layout->addWidget(search_);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("session-import-track-list"));
  list_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(list_, 1);
  connect(search_, &QLineEdit::textChanged, this, [this] { fillList(); });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* row) {
    const int index = list_->row(row);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    chosen_ = rows_[static_cast<std::size_t>(index)];
    accept();
  });
  fillList();
  // Without a window a height of 760 stands in, which gives 532 at a share of 0.70; in a window
  // 1000 high the sheet starts at 700.
  const int windowHeight = window != nullptr ? window->height() : 760;
  placeOnWindow(static_cast<int>(windowHeight * kInitialHeightShare));
}

// Rebuilds rows_ and the list together and in the same order, because the click handler uses the
// list's row number as an index into rows_. The tracks can be dereferenced since
// sessionImportTrackPickerRows leaves out null ones.
void SessionImportTrackPickerSheet::fillList() {
  rows_ = sessionImportTrackPickerRows(candidates_, tracks_, search_->text().toStdString());
  list_->clear();
  for (const auto& track : rows_) {
    // Catalogue names are shown as they stand: a list item never reads markup.
    auto* row = new QListWidgetItem(QString::fromStdString(track->displayName()), list_);
    if (track->selectionId() == selectedId_) row->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  }
}

// Bounds the height and anchors the sheet to the window's bottom edge, centred across it. In a
// window 1000 wide and 800 high, a height of 900 becomes 760 and the width 640, so the sheet sits
// 180 from the left and 40 from the top.
void SessionImportTrackPickerSheet::placeOnWindow(int height) {
  if (window_ == nullptr) {
    resize(kMaximumWidth, height);
    return;
  }
  const QRect area = window_->geometry();
  const int maximum = static_cast<int>(area.height() * kMaximumHeightShare);
  // std::clamp needs a lower bound no greater than the upper one: in a window 100 high the maximum
  // is 95, so the floor of 120 gives way to 95.
  const int clamped = std::clamp(height, std::min(120, maximum), maximum);
  const int width = std::min(kMaximumWidth, area.width());
  setFixedSize(width, clamped);
  move(area.x() + (area.width() - width) / 2, area.y() + area.height() - clamped);
}

// The bottom edge stays put, so moving the handle up makes the sheet taller: at 700, a dy of -50
// asks for 750.
void SessionImportTrackPickerSheet::dragBy(int dy) { placeOnWindow(height() - dy); }

bool SessionImportTrackPickerSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == handle_) {
    if (event->type() == QEvent::MouseButtonPress) {
      dragOrigin_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().y();
      return true;
    }
    if (event->type() == QEvent::MouseMove) {
      // Global coordinates are needed because the handle moves with the sheet, so a position
      // relative to it would shift under the pointer.
      const int y = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().y();
      dragBy(y - dragOrigin_);
      // Each move counts from the last one, not from the press, since dragBy works on the height
      // already reached.
      dragOrigin_ = y;
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The parameters are taken by value because the coroutine outlives the call, and references could
// dangle during the wait. Null means dismissed, or that the context or the sheet went away.
QCoro::Task<TestTrackPtr> pickSessionImportTrack(QPointer<QWidget> context, std::vector<TrackMatchCandidate> candidates,
                                                 std::vector<TestTrackPtr> tracks, std::string selectedId) {
  if (!context) co_return TestTrackPtr();
  QPointer<SessionImportTrackPickerSheet> sheet =
      new SessionImportTrackPickerSheet(std::move(candidates), std::move(tracks), std::move(selectedId),
                                        windowOf(context));
  const int result = co_await runPickerDialog(QPointer<QDialog>(sheet.data()));
  if (!sheet) co_return TestTrackPtr();
  TestTrackPtr chosen = result == QDialog::Accepted ? sheet->chosen() : nullptr;
  // Deferred, because the coroutine may be resumed from within the sheet's own finished signal,
  // where deleting it at once would destroy an object still in use.
  sheet->deleteLater();
  co_return chosen;
}

QCoro::Task<std::optional<settings::TrackCar>> pickSessionImportCar(QPointer<QWidget> context,
                                                                     std::vector<settings::TrackCar> cars,
                                                                     std::optional<std::string> selectedId) {
  if (!context) co_return std::nullopt;
  QPointer<QDialog> dialog = new QDialog(windowOf(context));
  dialog->setObjectName(QStringLiteral("session-import-car-picker"));
  dialog->setLayoutDirection(context->layoutDirection());
  auto* layout = new QVBoxLayout(dialog);
  auto* list = new QListWidget(dialog);
  list->setFrameShape(QFrame::NoFrame);
  for (const auto& car : cars) {
    auto* row = new QListWidgetItem(QString::fromStdString(car.name), list);
    if (selectedId && car.id == *selectedId) row->setIcon(dialog->style()->standardIcon(QStyle::SP_DialogApplyButton));
  }
  // Grows with the rows up to 360: 3 cars give 104, 11 reach 360 exactly, and longer lists scroll.
  list->setFixedHeight(std::min(360, 8 + 32 * static_cast<int>(cars.size())));
  layout->addWidget(list);
  // Holds the clicked row, which indexes cars because the rows were added in that order. It stays
  // -1 when the dialog ends without a click, and the range check below turns that into no choice.
  int picked = -1;
  QObject::connect(list, &QListWidget::itemClicked, dialog, [&picked, list, dialog](QListWidgetItem* row) {
    picked = list->row(row);
    dialog->accept();
  });
  const int result = co_await runPickerDialog(dialog);
  if (!dialog) co_return std::nullopt;
  dialog->deleteLater();
  if (result != QDialog::Accepted || picked < 0 || picked >= static_cast<int>(cars.size())) co_return std::nullopt;
  co_return cars[static_cast<std::size_t>(picked)];
}

QCoro::Task<std::optional<DateTime>> pickSessionImportDate(QPointer<QWidget> context, SessionImportDateBounds bounds) {
  if (!context) co_return std::nullopt;
  const auto& texts = l10n::l10n(context.data());
  QPointer<QDialog> dialog = new QDialog(windowOf(context));
  dialog->setObjectName(QStringLiteral("session-import-date-picker"));
  dialog->setLayoutDirection(context->layoutDirection());
  auto* layout = new QVBoxLayout(dialog);
  auto* calendar = new QCalendarWidget(dialog);
  calendar->setObjectName(QStringLiteral("session-import-calendar"));
  calendar->setDateRange(dateOf(bounds.first), dateOf(bounds.last));
  calendar->setSelectedDate(dateOf(bounds.initial));
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  layout->addWidget(calendar);
  addPickerButtons(*dialog, *layout, texts, QStringLiteral("session-import-date-confirm"));
  QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
  const int result = co_await runPickerDialog(dialog);
  if (!dialog) co_return std::nullopt;
  // The calendar is a child of the dialog, so it is read only after the null check.
  const QDate date = calendar->selectedDate();
  dialog->deleteLater();
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return DateTime::local(date.year(), date.month(), date.day());
}

// Offers hour and minute only; the seconds of `base` are dropped here, and
// sessionImportPickedStart puts them back when the clock is unchanged.
QCoro::Task<std::optional<std::pair<int, int>>> pickSessionImportTime(QPointer<QWidget> context, DateTime base,
                                                                      bool use24Hour) {
  if (!context) co_return std::nullopt;
  const auto& texts = l10n::l10n(context.data());
  QPointer<QDialog> dialog = new QDialog(windowOf(context));
  dialog->setObjectName(QStringLiteral("session-import-time-picker"));
  dialog->setLayoutDirection(context->layoutDirection());
  auto* layout = new QVBoxLayout(dialog);
  auto* edit = new QTimeEdit(QTime(base.hour(), base.minute()), dialog);
  edit->setObjectName(QStringLiteral("session-import-time"));
  // Affects the display only: 14:05 shows as 2:05 PM in the 12-hour form and still returns 14 and
  // 5.
  edit->setDisplayFormat(use24Hour ? QStringLiteral("HH:mm") : QStringLiteral("h:mm AP"));
  layout->addWidget(edit);
  addPickerButtons(*dialog, *layout, texts, QStringLiteral("session-import-time-confirm"));
  const int result = co_await runPickerDialog(dialog);
  if (!dialog) co_return std::nullopt;
  const QTime time = edit->time();
  dialog->deleteLater();
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return std::make_pair(time.hour(), time.minute());
}

}  // namespace quorvane::session_import
