/*
 * Shows the diagnostic log as a list with the newest entry on top, and lets the user pause it,
 * copy it, clear it and change its verbosity. The log's changed signal leads to rebuild() while
 * the view is live; rebuild() fills the model from a fresh snapshot, or from frozen_ while paused,
 * and brings the controls in line. The model turns entries into rich text, which the row delegate
 * measures and paints. Copying and clearing run as coroutines that hold a guarded pointer to the
 * section, since it may be closed before they finish. The log itself is held by reference and must
 * outlive the section.
 */
#include "desktop/features/settings/desktop_diagnostic_log_section.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/platform/async/settled.h"
#include "desktop/features/settings/desktop_setting_rows.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_page_back_button.h"
#include "l10n/labels/label_number_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// The names stand in single quotes because the string is placed inside a double-quoted style
// attribute.
constexpr const char* kLogMonospaceFamilies = "'JetBrainsMono', 'JetBrains Mono', monospace";

// Debug and Trace share the muted colour. The return after the switch covers a value outside the
// listed levels.
QColor levelColor(DiagnosticLogLevel level) {
  const auto& c = desktopTheme().colors();
  switch (level) {
    case DiagnosticLogLevel::Error: return c.error;
    case DiagnosticLogLevel::Warning: return c.tertiary;
    case DiagnosticLogLevel::Info: return c.text;
    case DiagnosticLogLevel::Debug:
    case DiagnosticLogLevel::Trace: return c.mutedText;
  }
  return c.text;
}

// Log text is data, not markup: unescaped, a less-than sign or an ampersand in a message would be
// read as HTML and could swallow the rest of the row.
QString htmlEscapedText(std::string_view text) { return settingsText(text).toHtmlEscaped(); }

QString entryRichText(const DiagnosticLogEntry& entry) {
  const QString mono = QStringLiteral("font-family: %1;").arg(QString::fromLatin1(kLogMonospaceFamilies));
  // The two-argument form of arg() fills both places in one pass. Chained calls would scan text
  // already inserted, so a percent sign with a digit in a log field could be taken for a
  // placeholder. The non-breaking spaces keep gaps that HTML would collapse.
  QString html = QStringLiteral("<span style=\"%1\">%2&nbsp;&nbsp;</span>").arg(mono, diagnosticLogEntryTime(entry.timestamp));
  html += QStringLiteral("<span style=\"%1 font-weight: 700; color: %2;\">%3</span>&nbsp;&nbsp;")
              .arg(mono, levelColor(entry.level).name(), htmlEscapedText(labelOf(entry.level)));
  html += QStringLiteral("<span style=\"%1\">%2</span>&nbsp;&nbsp;").arg(mono, htmlEscapedText(entry.scope));
  html += QStringLiteral("<span>%1</span>").arg(htmlEscapedText(entry.message));
  if (auto fields = entry.formattedFields()) {
    html += QStringLiteral("&nbsp;&nbsp;<span style=\"%1\">%2</span>").arg(mono, htmlEscapedText(*fields));
  }
  return html;
}

// Paints a row's rich text, wrapped to the list's width.
class DiagnosticLogRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The hover fill covers the whole row, padding included, so it has to come before the text.
    if (opt.state & QStyle::State_MouseOver) painter->fillRect(opt.rect, desktopTheme().colors().containerSurface);
    QTextDocument doc;
    layOut(doc, index, opt.rect.width(), opt.direction);
    painter->save();
    // Half the padding goes above the text and the other half is left below it: sizeHint() adds 6
    // to the height, 3 for either side. Sideways the full 6 applies. The painter is shared between
    // rows, hence the save and restore around the shift.
    painter->translate(opt.rect.topLeft() + QPoint(kPadding, kPadding / 2));
    QAbstractTextDocumentLayout::PaintContext context;
    // Sets the colour for text without one of its own; the level's span keeps the colour written
    // into its HTML.
    context.palette.setColor(QPalette::Text, desktopTheme().colors().text);
    doc.documentLayout()->draw(painter, context);
    painter->restore();
  }

  // Heights are kept per row text and list width: a live view rebuilds with every new entry, and only the
  // new rows need laying out then.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int width = option.widget != nullptr ? option.widget->width() : 600;
    // The heights hold for one width, so a resize drops them all. The size limit is checked before
    // inserting, so the table can reach 20,001 entries before the next call empties it.
    if (width != cachedWidth_ || heights_.size() > kMaxCachedHeights) {
      heights_.clear();
      cachedWidth_ = width;
    }
    const QString text = index.data(DiagnosticLogEntryModel::kRichTextRole).toString();
    auto found = heights_.constFind(text);
    if (found != heights_.constEnd()) return {width, *found};
    QTextDocument doc;
    layOut(doc, index, width, option.direction);
    // Rounded up so that the last line isn't cut: a text height of 15.2 becomes 16, and 22 with
    // the padding.
    const int height = int(std::ceil(doc.size().height())) + kPadding;
    heights_.insert(text, height);
    return {width, height};
  }

 private:
  static constexpr int kPadding = 6;
  static constexpr qsizetype kMaxCachedHeights = 20'000;

  mutable QHash<QString, int> heights_;
  mutable int cachedWidth_ = -1;

  // Used for both measuring and painting, so that lines break by the same rules in both; a change
  // made for just one of them would clip rows or leave gaps.
  static void layOut(QTextDocument& doc, const QModelIndex& index, int width, Qt::LayoutDirection direction) {
    doc.setDefaultFont(desktopTheme().font(DesktopTextRole::bodySmall));
    QTextOption textOption;
    textOption.setTextDirection(direction);
    // Long unbroken runs such as paths are split anywhere if they don't fit, as the row has no
    // room to grow sideways.
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(textOption);
    doc.setDocumentMargin(0);
    doc.setHtml(index.data(DiagnosticLogEntryModel::kRichTextRole).toString());
    // A list 600 wide leaves 588 for the text. The floor of 40 matters for very narrow lists: a
    // width of 11 would give -1, which QTextDocument takes as no wrapping at all.
    doc.setTextWidth(std::max(40, width - 2 * kPadding));
  }
};

// Serves both the drop-down and the note below it, so the two name a level alike.
QString verbosityLabel(DiagnosticLogVerbosity verbosity, const l10n::AppLocalizations& texts) {
  switch (verbosity) {
    case DiagnosticLogVerbosity::Warning: return settingsText(texts.diagnosticLogLevelWarning());
    case DiagnosticLogVerbosity::Info: return settingsText(texts.diagnosticLogLevelInfo());
    case DiagnosticLogVerbosity::Debug: return settingsText(texts.diagnosticLogLevelDebug());
    case DiagnosticLogVerbosity::Trace: return settingsText(texts.diagnosticLogLevelTrace());
  }
  return {};
}

// The copy and delete icons of the header.
QIcon copyIcon(const QColor& color) {
  return desktopPaintedIcon(20, [color](QPainter& p) {
    p.setPen(QPen(color, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(7, 6, 9, 11), 1.5, 1.5);
    p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(4, 3), QPointF(12, 3)}));
  });
}

QIcon deleteIcon(const QColor& color) {
  return desktopPaintedIcon(20, [color](QPainter& p) {
    p.setPen(QPen(color, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(4, 5.5), QPointF(16, 5.5));
    p.drawLine(QPointF(8, 5.5), QPointF(8.5, 3.5));
    p.drawLine(QPointF(8.5, 3.5), QPointF(11.5, 3.5));
    p.drawLine(QPointF(11.5, 3.5), QPointF(12, 5.5));
    p.drawPolyline(QPolygonF({QPointF(5.5, 5.5), QPointF(6.5, 17), QPointF(13.5, 17), QPointF(14.5, 5.5)}));
  });
}

QToolButton* headerButton(const QIcon& icon, const QString& tooltip, const QString& objectName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setIcon(icon);
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tooltip);
  // The button has an icon and no text, so the tooltip doubles as the name a screen reader speaks.
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The arguments are taken by value because they must survive the suspensions. The log is a plain
// pointer and has to outlive the copy.
QCoro::Task<void> runCopyLog(QPointer<DiagnosticLogSection> view, DiagnosticLog* log, DesktopShowMessage host,
                             DesktopClipboardWriter clipboard, QString success, QString failure) {
  // The predicate turns true once the section is gone, which lets the formatting stop early.
  // settle() hands a failure back as a value to test instead of letting it be thrown here.
  auto formatting = settle(log->formatEntriesForExportIncrementally([view] { return view.isNull(); }));
  auto formatted = co_await std::move(formatting);
  // Leaving the surface while the text was being made ends the copy without a word.
  if (formatted.failed() || !view) co_return;
  auto copying = copyDiagnosticLogText(success, failure, host, "log", settingsText(*formatted.value), clipboard);
  co_await std::move(copying);
}

// The callback uses the section without checking it, so the check has to stand here, after the
// wait. Nothing suspends between the check and the call.
QCoro::Task<void> runClearLog(QPointer<DiagnosticLogSection> view, DiagnosticLog* log,
                              std::function<void()> afterClear) {
  co_await log->clear();
  if (view) afterClear();
}

}  // namespace

QString diagnosticLogEntryTime(const DateTime& timestamp) {
  const std::int64_t micros = timestamp.microsecondsSinceEpoch();
  std::int64_t seconds = micros / kMicrosPerSecond;
  // Division truncates towards zero, so times before 1970 need rounding down: -1 microsecond gives
  // 0 seconds with remainder -1, corrected to second -1.
  if (micros % kMicrosPerSecond < 0) --seconds;
  std::int64_t ofDay = seconds % kSecondsPerDay;
  // The remainder of a negative number is negative too: second -1 becomes 86,399, which prints as
  // 23:59:59. A positive example is 32,703, which prints as 09:05:03.
  if (ofDay < 0) ofDay += kSecondsPerDay;
  return QStringLiteral("%1:%2:%3")
      .arg(ofDay / 3600, 2, 10, QLatin1Char('0'))
      .arg(ofDay / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(ofDay % 60, 2, 10, QLatin1Char('0'));
}

QString diagnosticLogVerbosityNote(const l10n::AppLocalizations& texts, std::optional<DateTime> expiresAt) {
  // The note names Debug whatever verbosity is set now, since that is the level it describes as
  // the default and as the one returned to.
  const std::string level = verbosityLabel(DiagnosticLogVerbosity::Debug, texts).toStdString();
  if (!expiresAt) return settingsText(texts.diagnosticLogVerbosityDefault(level));
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(expiresAt->millisecondsSinceEpoch(), Qt::UTC);
  // The locale's numeric date, then hours and minutes on a 24-hour clock.
  const std::string time = l10n::formatLocaleSkeleton(texts.localeName(), "yyMd", utc.date().year(), utc.date().month(),
                                                      utc.date().day(), 0, 0) +
                           " " + utc.time().toString(QStringLiteral("HH:mm")).toStdString();
  return settingsText(texts.diagnosticLogVerbosityResetsAt(level, time));
}

void DiagnosticLogEntryModel::setEntries(std::vector<DiagnosticLogEntry> entries) {
  // A full reset invalidates the view's indexes and may move its scroll position, which is why
  // onScroll() puts the offset back afterwards.
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

int DiagnosticLogEntryModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant DiagnosticLogEntryModel::data(const QModelIndex& index, int role) const {
  // entryAtRow() checks nothing and counts from the end, so with 3 entries row 0 is element 2, and
  // row 3 would wrap below zero. This guard keeps such rows out.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& entry = entryAtRow(index.row());
  switch (role) {
    case kKeyRole:
      return QStringLiteral("diagnostic-log-entry-%1").arg(entry.timestamp.microsecondsSinceEpoch());
    // Built anew at each request. The delegate uses this very string as the key of its height
    // table.
    case kRichTextRole: return entryRichText(entry);
    case Qt::AccessibleTextRole:
    case Qt::DisplayRole: return settingsText(entry.formatted());
    default: return {};
  }
}

DiagnosticLogSection::DiagnosticLogSection(DiagnosticLog& log, std::function<void()> back,
                                           DesktopShowMessage snackBarHost, DesktopClipboardWriter clipboard,
                                           QWidget* parent)
    : QWidget(parent), log_(log), snackBarHost_(std::move(snackBarHost)), clipboard_(std::move(clipboard)) {
  setObjectName(QStringLiteral("desktop-settings-diagnostic-log-surface"));
  // Lets the surface itself take the focus by click or by code, without becoming a Tab stop.
  setFocusPolicy(Qt::ClickFocus);
  const auto catalogue = l10n::appLocalizationsOrSystem(parent != nullptr ? static_cast<QObject*>(parent) : this);
  const auto& t = *catalogue;
  const auto& colors = desktopTheme().colors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(12);

  auto* header = new QHBoxLayout();
  header->addWidget(new DesktopPageBackButton(std::move(back), settingsText(t.back()), this));
  header->addWidget(new SettingsTitle(settingsText(t.diagnosticLog()), this), 1);
  auto* copyButton = headerButton(copyIcon(colors.text), settingsText(t.copyLog()),
                                  QStringLiteral("diagnostic-log-copy"), this);
  auto* clearButton = headerButton(deleteIcon(colors.error), settingsText(t.clearLog()),
                                   QStringLiteral("diagnostic-log-clear"), this);
  header->addWidget(copyButton);
  header->addWidget(clearButton);
  column->addLayout(header);
  connect(copyButton, &QToolButton::clicked, this, [this] { copy(); });
  connect(clearButton, &QToolButton::clicked, this, [this] { clear(); });

  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("diagnostic-log-control-band"));
  auto* bandRow = new QHBoxLayout(band);
  bandRow->setContentsMargins(0, 0, 0, 0);
  bandRow->setSpacing(16);
  auto* verbosityLabelText = new QLabel(settingsText(t.diagnosticLogVerbosity()), band);
  bandRow->addWidget(verbosityLabelText);
  verbosity_ = new QComboBox(band);
  verbosity_->setObjectName(QStringLiteral("diagnostic-log-verbosity"));
  verbosity_->setAccessibleName(settingsText(t.diagnosticLogVerbosity()));
  for (auto v : {DiagnosticLogVerbosity::Warning, DiagnosticLogVerbosity::Info, DiagnosticLogVerbosity::Debug,
                 DiagnosticLogVerbosity::Trace}) {
    // The enum value travels as item data, so reading and selecting a level don't depend on the
    // order of the rows.
    verbosity_->addItem(verbosityLabel(v, t), static_cast<int>(v));
  }
  bandRow->addWidget(verbosity_);
  auto* liveGroup = new QWidget(band);
  liveGroup->setObjectName(QStringLiteral("diagnostic-log-live-control"));
  auto* liveRow = new QHBoxLayout(liveGroup);
  liveRow->setContentsMargins(0, 0, 0, 0);
  liveRow->addWidget(new QLabel(settingsText(t.diagnosticLogLive()), liveGroup));
  liveSwitch_ = new QCheckBox(liveGroup);
  liveSwitch_->setObjectName(QStringLiteral("diagnostic-log-live-switch"));
  liveSwitch_->setAccessibleName(settingsText(t.diagnosticLogLive()));
  liveRow->addWidget(liveSwitch_);
  bandRow->addWidget(liveGroup);
  bandRow->addStretch(1);
  column->addWidget(band);
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("diagnostic-log-verbosity-note"));
  note_->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  note_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.mutedText)));
  column->addWidget(note_);
  // activated comes from a user's choice and not from setCurrentIndex(), so showing the log's
  // verbosity in rebuild() doesn't set it again.
  connect(verbosity_, &QComboBox::activated, this, [this](int index) {
    log_.setVerbosity(static_cast<DiagnosticLogVerbosity>(verbosity_->itemData(index).toInt()));
  });
  connect(liveSwitch_, &QCheckBox::toggled, this, [this](bool on) { setLive(on); });

  box_ = new QStackedWidget(this);
  box_->setObjectName(QStringLiteral("diagnostic-log-entries"));
  // The selector names the box's object name, so the border isn't inherited by the label and the
  // list inside it.
  box_->setStyleSheet(QStringLiteral("#diagnostic-log-entries { border: 1px solid %1; border-radius: 8px; }")
                          .arg(cssColor(colors.outline)));
  auto* empty = new QLabel(settingsText(t.noDiagnosticEntries()), box_);
  empty->setObjectName(QStringLiteral("diagnostic-log-empty"));
  empty->setAlignment(Qt::AlignCenter);
  empty->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.mutedText)));
  // The order of the pages counts: rebuild() picks page 0 for an empty log and page 1 for the
  // list.
  box_->addWidget(empty);
  list_ = new QListView(box_);
  list_->setObjectName(QStringLiteral("diagnostic-log-list"));
  list_->setModel(&model_);
  // setItemDelegate() doesn't take ownership, so the list is given as the delegate's parent.
  list_->setItemDelegate(new DiagnosticLogRowDelegate(list_));
  // With per-pixel scrolling the bar's values are pixels, and that is the unit in which onScroll()
  // applies kLoadMoreZone.
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setResizeMode(QListView::Adjust);
  list_->setWordWrap(true);
  list_->setMouseTracking(true);
  list_->setFrameShape(QFrame::NoFrame);
  // A click copies the row, so there is no selection for it to change.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->viewport()->setCursor(Qt::PointingHandCursor);
  box_->addWidget(list_);
  column->addWidget(box_, 1);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) copyEntry(model_.entryAtRow(index.row()));
  });
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
  // While paused, new entries are ignored here and the view keeps its frozen snapshot.
  connect(&log_, &DiagnosticLog::changed, this, [this] {
    if (live_) rebuild();
  });
  // Must follow the creation of the controls, because rebuild() uses their pointers, which have no
  // initial value.
  rebuild();
  // Put off to the event loop, after the current construction is done; with this as context the
  // call is dropped if the section goes first.
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

int DiagnosticLogSection::shownCount() const { return model_.rowCount(); }

void DiagnosticLogSection::rebuild() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  // The model is filled first because the choice of page below reads its row count.
  model_.setEntries(live_ ? log_.visibleEntriesSnapshot(limit_) : frozen_);
  box_->setCurrentIndex(model_.rowCount() == 0 ? 0 : 1);
  const DiagnosticLogVerbosity verbosity = log_.verbosity();
  {
    const QSignalBlocker blocker(verbosity_);
    // findData() returns -1 for a verbosity the box doesn't list, which leaves nothing selected.
    verbosity_->setCurrentIndex(verbosity_->findData(static_cast<int>(verbosity)));
  }
  {
    // Without the blocker, a setLive() call made from code would reach itself again through
    // toggled.
    const QSignalBlocker blocker(liveSwitch_);
    liveSwitch_->setChecked(live_);
  }
  note_->setText(diagnosticLogVerbosityNote(*catalogue, log_.verbosityExpiresAt()));
}

void DiagnosticLogSection::setLive(bool live) {
  live_ = live;
  // Pausing takes one snapshot at the current limit; going live drops it and frees its entries.
  // Both fields must be set before rebuild(), which chooses its source by live_.
  frozen_ = live ? std::vector<DiagnosticLogEntry>{} : log_.visibleEntriesSnapshot(limit_);
  rebuild();
}

void DiagnosticLogSection::onScroll() {
  if (!live_) return;
  const QScrollBar* bar = list_->verticalScrollBar();
  // A maximum of 0 means that the rows fit without scrolling. Otherwise, with a maximum of 5,000,
  // positions from 4,800 on ask for more, and the limit goes from 500 to 1,000. While paused the
  // snapshot is fixed, so there is nothing to extend.
  if (bar->maximum() <= 0 || bar->value() < bar->maximum() - kLoadMoreZone) return;
  limit_ += kLimitStep;
  // Read before the rebuild resets the list. Older entries are added at the bottom, so the same
  // offset keeps the reader at about the same rows.
  const int offset = bar->value();
  rebuild();
  list_->verticalScrollBar()->setValue(offset);
}

// The entry comes by value because entryAtRow() refers into the model, whose entries are replaced
// at the next rebuild.
QCoro::Task<bool> DiagnosticLogSection::copyEntry(DiagnosticLogEntry entry) {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  return copyDiagnosticLogText(settingsText(catalogue->diagnosticLogEntryCopied()),
                               settingsText(catalogue->diagnosticLogEntryCopyFailed()), snackBarHost_, "entry",
                               settingsText(entry.formatted()), clipboard_);
}

// Exports from the log itself and passes neither the limit nor the frozen snapshot, so the text
// isn't bound to the rows on display. The messages are looked up now, while the section surely
// exists.
QCoro::Task<void> DiagnosticLogSection::copy() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  return runCopyLog(QPointer<DiagnosticLogSection>(this), &log_, snackBarHost_, clipboard_,
                    settingsText(catalogue->diagnosticLogCopied()), settingsText(catalogue->diagnosticLogCopyFailed()));
}

QCoro::Task<void> DiagnosticLogSection::clear() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const QString cleared = settingsText(catalogue->diagnosticLogCleared());
  QPointer<DiagnosticLogSection> self(this);
  return runClearLog(self, &log_, [self, cleared] {
    // A paused view would go on showing the old entries from its snapshot, and the changed handler
    // skips it, so both the clearing and the rebuild are done by hand.
    self->frozen_.clear();
    self->rebuild();
    if (self->snackBarHost_) self->snackBarHost_(cleared);
  });
}

}  // namespace quorvane::desktop
