/*
 * Shows the Background Tasks page: a header with commands, a list painted by a delegate, and an
 * inspector for the selected task. Every change of the centre, filter, selection, language or
 * parent goes through rebuild, which takes the active tasks afresh, replaces the model's rows and
 * then recreates the header and inspector widgets. Presses travel back from the delegate or the
 * inspector buttons to methods such as retry, reveal and cancel, which call the centre. Since a
 * press can lead to a rebuild, handlers work on copied ids and old widgets are deleted later. The
 * selection is kept as a task id, not as a list position.
 */
#include "desktop/features/background_tasks/background_tasks_page.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/shell/desktop_workbench.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "desktop/widgets/desktop_snack_bar_host.h"
#include "l10n/labels/label_number_format.h"
#include "l10n/labels/video_export_labels.h"
#include "l10n/localization_scope.h"
#include "desktop/widgets/bidi_isolate.h"

namespace quorvane::background_tasks {

namespace {

using desktop::DesktopTheme;
using desktop::DesktopTextRole;

// The fixed offsets in paint add up to this height: the title covers pixels 6 to 25, the status 28
// to 45 and the progress bar 50 to 52. Changing it means checking those as well.
constexpr int kRowHeight = 56;
constexpr int kHeadingHeight = 30;
constexpr int kPadding = 16;
constexpr int kControlGap = 8;
constexpr int kEmptyHintWidth = 360;

QString q(const std::string& text) { return QString::fromStdString(text); }

// The shared pointer keeps the texts alive for as long as the caller is using them, even if the
// language changes meanwhile.
std::shared_ptr<const l10n::AppLocalizations> textsOf(const QObject* context) {
  return l10n::appLocalizationsOrSystem(context);
}

// Returns null for an index the model does not know, because an empty variant converts to a null
// pointer. Otherwise the pointer leads into the model's own storage and holds only until the next
// setRows.
const BackgroundTaskRow* rowAt(const QModelIndex& index) {
  return static_cast<const BackgroundTaskRow*>(index.data(BackgroundTaskListModel::kRowRole).value<const void*>());
}

// The rectangles of a row's controls, from the end of the row.
std::vector<QRect> controlRects(const BackgroundTaskRow& row, const QRect& rect, const QFontMetrics& metrics,
                                bool rightToLeft) {
  std::vector<QRect> rects(row.controls.size());
  int edge = rect.right() - kPadding;
  // Placed from last to first, so the last control touches the padding. In a row 600 wide starting
  // at 0, the edge begins at 583: a remove icon covers 560 to 583, and a 60 wide button before it
  // covers 492 to 551, which leaves a gap of 8.
  for (int i = static_cast<int>(row.controls.size()) - 1; i >= 0; --i) {
    const auto& control = row.controls[static_cast<std::size_t>(i)];
    const bool iconOnly = control.action == BackgroundTaskRowAction::remove || control.action == BackgroundTaskRowAction::cancel;
    // Icon controls have a fixed width. Text controls take their label's width plus 10 on either
    // side, so the caller's metrics must belong to the font used for painting.
    const int width = iconOnly ? 24 : metrics.horizontalAdvance(q(control.label)) + 20;
    rects[static_cast<std::size_t>(i)] = QRect(edge - width + 1, rect.center().y() - 12, width, 24);
    edge -= width + kControlGap;
  }
  if (rightToLeft) {
    // Mirrors each rectangle within the row. In the 600 wide row, the one covering 560 to 583
    // moves to 16 to 39.
    for (auto& r : rects) r.moveLeft(rect.left() + (rect.right() - r.right()));
  }
  return rects;
}

// Paints the rows and does the hit testing for them, since the controls are drawn and are not
// widgets. Painting and pressing both get their geometry from controlRects and have to pass it the
// same font and direction.
class TaskRowDelegate final : public QStyledItemDelegate {
 public:
  TaskRowDelegate(std::function<void(const BackgroundTaskRow&, int)> onControl,
                  std::function<void(const BackgroundTaskRow&)> onPress, QObject* parent)
      : QStyledItemDelegate(parent), onControl_(std::move(onControl)), onPress_(std::move(onPress)) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* row = rowAt(index);
    return {option.rect.width(), row != nullptr && row->kind != BackgroundTaskRow::Kind::task ? kHeadingHeight : kRowHeight};
  }

  // Draws from the outside in: the icon at the start and the controls at the end fix the text
  // area, the time takes its share of that, and the title and status are shortened to what
  // remains.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* row = rowAt(index);
    if (row == nullptr) return;
    const auto& colors = DesktopTheme::instance().colors();
    const bool rtl = option.direction == Qt::RightToLeft;
    // Saved because the font, pen and layout direction are shared with the rows painted next. Each
    // way out after this point has to restore, including the early one for headings.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(option.direction);
    const QRect rect = option.rect;
    if (row->kind != BackgroundTaskRow::Kind::task) {
      const bool section = row->kind == BackgroundTaskRow::Kind::section;
      painter->setFont(DesktopTheme::instance().font(DesktopTextRole::labelSmall, section ? 600 : 400));
      painter->setPen(colors.mutedText);
      const QString text = section ? q(row->text).toUpper() : q(row->text);
      painter->drawText(rect.adjusted(kPadding, 8, -kPadding, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      painter->restore();
      return;
    }
    if (row->selected) {
      QColor tint = colors.primary;
      tint.setAlphaF(0.13);
      painter->fillRect(rect, tint);
    }
    painter->setPen(colors.outline);
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    // State icon.
    const QRect iconBox = rtl ? QRect(rect.right() - kPadding - 20, rect.top() + 10, 20, 20)
                              : QRect(rect.left() + kPadding, rect.top() + 10, 20, 20);
    paintStateIcon(*painter, iconBox.adjusted(2, 2, -2, -2), *row);

    const QFont controlFont = DesktopTheme::instance().font(DesktopTextRole::labelMedium, 600);
    const auto rects = controlRects(*row, rect, QFontMetrics(controlFont), rtl);
    // Ends as the inner limit of the controls. With the leftmost button at 492 the text has to
    // stop before 484; with no controls the limit is the row's padding.
    int controlsStart = rtl ? rect.left() + kPadding : rect.right() - kPadding;
    for (const auto& r : rects) controlsStart = rtl ? std::max(controlsStart, r.right() + kControlGap) : std::min(controlsStart, r.left() - kControlGap);

    // Time text.
    QRect textArea = rtl ? QRect(controlsStart, rect.top() + 6, iconBox.left() - 10 - controlsStart, rect.height() - 12)
                         : QRect(iconBox.right() + 10, rect.top() + 6, controlsStart - iconBox.right() - 10, rect.height() - 12);
    if (row->time) {
      painter->setFont(DesktopTheme::instance().font(DesktopTextRole::bodySmall));
      painter->setPen(colors.mutedText);
      const QString time = q(*row->time);
      // The additional 12 pixels become the gap to the title, because the time is aligned to the
      // outer side of its rectangle.
      const int width = painter->fontMetrics().horizontalAdvance(time) + 12;
      const QRect timeRect = rtl ? QRect(textArea.left(), textArea.top(), width, 20)
                                 : QRect(textArea.right() - width, textArea.top(), width, 20);
      painter->drawText(timeRect, Qt::AlignRight | Qt::AlignVCenter, time);
      // The time's width is taken off the whole text area, so the status line below is shortened
      // by it as well.
      textArea = rtl ? textArea.adjusted(width, 0, 0, 0) : textArea.adjusted(0, 0, -width, 0);
    }
    // The painter mirrors the horizontal alignment of right-to-left rows itself.
    const Qt::Alignment along = Qt::AlignLeft | Qt::AlignVCenter;
    painter->setFont(DesktopTheme::instance().font(DesktopTextRole::bodyMedium, 500));
    painter->setPen(colors.text);
    QString title = q(row->title);
    // Added before the text is shortened, so on a narrow row the mark is cut off together with the
    // end of the title.
    if (row->fastExport) title += QStringLiteral("  ⚡");
    painter->drawText(QRect(textArea.left(), textArea.top(), textArea.width(), 20), along,
                      painter->fontMetrics().elidedText(title, Qt::ElideRight, textArea.width()));
    painter->setFont(DesktopTheme::instance().font(DesktopTextRole::bodySmall));
    painter->setPen(row->attention ? colors.error : colors.mutedText);
    painter->drawText(QRect(textArea.left(), textArea.top() + 22, textArea.width(), 18), along,
                      painter->fontMetrics().elidedText(q(row->status), Qt::ElideRight, textArea.width()));

    // Controls.
    painter->setFont(controlFont);
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const auto& control = row->controls[i];
      const QColor color = control.enabled ? colors.primary : colors.mutedText;
      if (control.action == BackgroundTaskRowAction::remove || control.action == BackgroundTaskRowAction::cancel) {
        // Sets the pen for the cancel cross. A disabled icon control goes from the muted text
        // colour to the outline colour, while a disabled text control uses the muted text colour.
        painter->setPen(QPen(control.enabled ? colors.mutedText : colors.outline, 1.6));
        const QRect box = rects[i].adjusted(6, 6, -6, -6);
        if (control.action == BackgroundTaskRowAction::remove) {
          desktop::paintDesktopIcon(*painter, rects[i].adjusted(4, 4, -4, -4), desktop::DesktopIconName::deleteBin, false,
                                    control.enabled ? colors.mutedText : colors.outline);
        } else {
          painter->drawLine(box.topLeft(), box.bottomRight());
          painter->drawLine(box.topRight(), box.bottomLeft());
        }
      } else {
        painter->setPen(color);
        painter->drawText(rects[i], Qt::AlignCenter, q(control.label));
      }
    }

    // Progress bar.
    if (row->progressShown) {
      // The bar runs from the text's start to the row's padding and so passes below the controls
      // as well.
      const int left = rtl ? rect.left() + kPadding : iconBox.right() + 10;
      const int right = rtl ? iconBox.left() - 10 : rect.right() - kPadding;
      const QRect track(left, rect.bottom() - 5, right - left, 3);
      QColor back = colors.primary;
      back.setAlphaF(0.2);
      painter->fillRect(track, back);
      // Without a known fraction the bar has a fixed fill: a track 400 wide shows 120.
      const double fraction = row->fraction.value_or(0.3);
      const int width = static_cast<int>(track.width() * fraction);
      painter->fillRect(rtl ? QRect(track.right() - width, track.top(), width, 3) : QRect(track.left(), track.top(), width, 3),
                        colors.primary);
    }
    painter->restore();
  }

  // Acts on the release of a mouse button. A press on a control goes to onControl_, one elsewhere
  // on a task row to onPress_, and headings leave the event unhandled.
  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* row = rowAt(index);
    if (row == nullptr || row->kind != BackgroundTaskRow::Kind::task) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Has to be the font that paint uses for the controls; with another one the button widths, and
    // so the pressable areas, would no longer match what is drawn.
    const QFont controlFont = DesktopTheme::instance().font(DesktopTextRole::labelMedium, 600);
    const auto rects = controlRects(*row, option.rect, QFontMetrics(controlFont), option.direction == Qt::RightToLeft);
    for (std::size_t i = 0; i < rects.size(); ++i) {
      if (rects[i].contains(mouse->position().toPoint())) {
        // A disabled control still swallows the press, so that it does not select or open the row
        // underneath. The callback may lead to a rebuild that replaces the row, so nothing reads
        // it afterwards.
        if (row->controls[i].enabled) onControl_(*row, static_cast<int>(i));
        return true;
      }
    }
    onPress_(*row);
    return true;
  }

 private:
  // Draws into a box of 16 by 16 pixels, for which the fixed offsets are chosen. The paused bars,
  // for example, cover 3 to 6 and 10 to 13 from the left and so sit evenly.
  static void paintStateIcon(QPainter& painter, const QRectF& box, const BackgroundTaskRow& row) {
    const auto& colors = DesktopTheme::instance().colors();
    using Icon = BackgroundTaskStateIcon;
    switch (row.icon) {
      case Icon::spinner: {
        painter.setPen(QPen(colors.outline, 2));
        painter.drawEllipse(box);
        painter.setPen(QPen(colors.primary, 2));
        // With no known fraction the arc stays at a quarter of the circle.
        const double fraction = row.fraction.value_or(0.25);
        // Angles are in sixteenths of a degree and run anticlockwise, so the arc starts at the top
        // and the minus sign turns it clockwise. A fraction of 0.5 gives a span of -2880, half a
        // circle.
        painter.drawArc(box, 90 * 16, -static_cast<int>(360 * 16 * fraction));
        break;
      }
      case Icon::paused:
        painter.fillRect(QRectF(box.left() + 3, box.top() + 2, 3, box.height() - 4), colors.mutedText);
        painter.fillRect(QRectF(box.right() - 6, box.top() + 2, 3, box.height() - 4), colors.mutedText);
        break;
      case Icon::clock:
        painter.setPen(QPen(colors.primary, 1.6));
        painter.drawEllipse(box);
        painter.drawLine(box.center(), QPointF(box.center().x(), box.top() + 4));
        painter.drawLine(box.center(), QPointF(box.right() - 4, box.center().y()));
        break;
      case Icon::attention:
        desktop::paintDesktopIcon(painter, box, desktop::DesktopIconName::error, true, colors.error);
        break;
      case Icon::failedQuiet:
        desktop::paintDesktopIcon(painter, box, desktop::DesktopIconName::error, false, colors.mutedText);
        break;
      case Icon::syncProblem:
        desktop::paintDesktopIcon(painter, box, desktop::DesktopIconName::sync, false, colors.mutedText);
        break;
      case Icon::done:
        painter.setPen(QPen(colors.primary, 2));
        painter.drawPolyline(QPolygonF{QPointF(box.left() + 2, box.center().y()),
                                       QPointF(box.left() + box.width() * 0.4, box.bottom() - 3),
                                       QPointF(box.right() - 1, box.top() + 3)});
        break;
      case Icon::brokenLink:
        painter.setPen(QPen(colors.mutedText, 1.6));
        // The left half of one small circle and the right half of another leave their open sides
        // facing each other, with a gap of 8 pixels in a 16 pixel box.
        painter.drawArc(box.adjusted(0, 4, -8, -4), 90 * 16, 180 * 16);
        painter.drawArc(box.adjusted(8, 4, 0, -4), -90 * 16, 180 * 16);
        break;
      case Icon::cancelled:
        painter.setPen(QPen(colors.mutedText, 1.6));
        painter.drawEllipse(box);
        painter.drawLine(box.topLeft() + QPointF(3, 3), box.bottomRight() - QPointF(3, 3));
        break;
    }
  }

  std::function<void(const BackgroundTaskRow&, int)> onControl_;
  std::function<void(const BackgroundTaskRow&)> onPress_;
};

QLabel* smallText(const QString& text, const QColor& color) {
  auto* label = new QLabel(text);
  // Names and failure reasons can contain markup characters; as plain text they appear literally
  // and are not interpreted.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(DesktopTheme::instance().font(DesktopTextRole::bodySmall));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QPushButton* actionButton(const QString& text, const QString& key, bool enabled, std::function<void()> onPressed) {
  auto* button = new QPushButton(text);
  // The key becomes the object name, so the button can be found again by name after the inspector
  // is rebuilt.
  button->setObjectName(key);
  button->setEnabled(enabled);
  QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
  return button;
}

// The message area of the nearest widget above that has one.
desktop::DesktopSnackBarHost* nearestMessages(QWidget* from) {
  // Climbs from the widget itself and looks only at direct children on each level, so a message
  // area deep inside some other branch is not picked. The result is null when no ancestor has one.
  for (QWidget* widget = from; widget != nullptr; widget = widget->parentWidget()) {
    if (auto* host = widget->findChild<desktop::DesktopSnackBarHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
  }
  return nullptr;
}

// Empties a layout that is about to be filled again. Only widgets held directly are removed; those
// in a nested layout would stay behind, so the header and inspector layouts are kept flat.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Out of the page at once: a rebuild may come from a press on one of these.
      widget->hide();
      // Without a parent the old widget is no longer found by findChild, which matters because its
      // replacement carries the same object name.
      widget->setParent(nullptr);
      // Deleted from the event loop, so a button whose click caused the rebuild still exists until
      // its handler has returned.
      widget->deleteLater();
    }
    // Taking an item out of the layout passes its ownership here. Stretches are items with no
    // widget and need this too.
    delete item;
  }
}

}  // namespace

// The reset tells the view to drop its indexes. It also ends the life of each row pointer handed
// out through kRowRole, so no caller may keep one across this call.
void BackgroundTaskListModel::setRows(std::vector<BackgroundTaskRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int BackgroundTaskListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so an actual row as parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant BackgroundTaskListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  // Hands out the address of the stored row and no copy, which spares the delegate copying strings
  // and controls on each paint.
  if (role == kRowRole) return QVariant::fromValue(static_cast<const void*>(&row));
  if (role == Qt::DisplayRole) return q(row.kind == BackgroundTaskRow::Kind::task ? row.title : row.text);
  if (role == Qt::AccessibleTextRole) return q(row.key);
  return {};
}

// Builds the fixed frame once: the empty notice and the list in a stack, plus holders for the
// header and the inspector. Texts and rows come only with the rebuild at the end.
BackgroundTasksPage::BackgroundTasksPage(DesktopBackgroundTasks* tasks, desktop::DesktopShellLayoutStore* layoutStore,
                                         std::function<void(const QString&)> openSession, QWidget* parent)
    : QWidget(parent), tasks_(tasks), openSession_(std::move(openSession)) {
  setObjectName(QStringLiteral("desktop-page-tasks"));
  model_ = new BackgroundTaskListModel(this);
  headerHolder_ = new QWidget;
  // The layout attaches itself to the holder given as its parent. It stays for the page's
  // lifetime, and only its contents are exchanged.
  new QVBoxLayout(headerHolder_);
  headerHolder_->layout()->setContentsMargins(0, 0, 0, 0);

  body_ = new QStackedWidget;
  auto* empty = new QWidget;
  empty->setObjectName(QStringLiteral("background-tasks-empty"));
  auto* emptyLayout = new QVBoxLayout(empty);
  emptyLayout->addStretch(1);
  auto* emptyIcon = new QLabel;
  emptyIcon->setAlignment(Qt::AlignCenter);
  emptyIcon->setPixmap(desktop::desktopIcon(desktop::DesktopIconName::pendingActions, false,
                                            DesktopTheme::instance().colors().mutedText, 48)
                           .pixmap(48, 48));
  emptyLayout->addWidget(emptyIcon);
  auto* emptyTitle = new QLabel;
  emptyTitle->setObjectName(QStringLiteral("background-tasks-empty-title"));
  emptyTitle->setAlignment(Qt::AlignCenter);
  emptyTitle->setFont(DesktopTheme::instance().font(DesktopTextRole::titleMedium));
  auto* emptyHint = smallText({}, DesktopTheme::instance().colors().mutedText);
  emptyHint->setObjectName(QStringLiteral("background-tasks-empty-hint"));
  emptyHint->setAlignment(Qt::AlignCenter);
  // A wrapped text of its own width between stretches: the column asks it its height for that width, so
  // every line shows (an aligned item would get the height of a guess at its width).
  emptyHint->setFixedWidth(kEmptyHintWidth);
  emptyLayout->addWidget(emptyTitle);
  auto* hintRow = new QHBoxLayout;
  hintRow->addStretch(1);
  hintRow->addWidget(emptyHint);
  hintRow->addStretch(1);
  emptyLayout->addLayout(hintRow);
  emptyLayout->addStretch(2);
  // Added first, so it has index 0 in the stack and the list has index 1. rebuild picks the page
  // by these numbers.
  body_->addWidget(empty);

  list_ = new QListView;
  list_->setObjectName(QStringLiteral("background-tasks-list"));
  list_->setModel(model_);
  // Headings are 30 high and task rows 56, so the view has to ask the delegate for each row's
  // size.
  list_->setUniformItemSizes(false);
  // The view's own selection is off because the selected task is held in selection_ and painted by
  // the delegate, which lets it survive a model reset.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The view does not take ownership of a delegate, so the list is also passed as its parent at
  // the end of this call.
  list_->setItemDelegate(new TaskRowDelegate(
      [this](const BackgroundTaskRow& row, int control) {
        runControl(row, row.controls[static_cast<std::size_t>(control)]);
      },
      [this](const BackgroundTaskRow& row) {
        // The first press selects a row and a second one on it opens its session. A row with no
        // session is simply selected again.
        if (selection_ == row.id && row.sessionId) {
          openRow(row.id);
          return;
        }
        select(row.id);
      },
      list_));
  body_->addWidget(list_);

  inspectorHolder_ = new QWidget;
  auto* inspectorLayout = new QVBoxLayout(inspectorHolder_);
  inspectorLayout->setContentsMargins(16, 16, 16, 16);
  inspectorLayout->setSpacing(10);

  desktop::DesktopWorkbench::Parts parts;
  parts.header = headerHolder_;
  parts.body = body_;
  parts.inspector = inspectorHolder_;
  parts.minimumBenchWidth = 556;
  parts.benchKey = QStringLiteral("background-tasks-bench");
  parts.seamKey = QStringLiteral("background-tasks-seam");
  parts.inspectorKey = QStringLiteral("background-tasks-inspector");
  parts.stackKey = QStringLiteral("background-tasks-stack");
  auto* workbench = new desktop::DesktopWorkbench(parts, layoutStore, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(workbench);

  if (tasks_) connect(tasks_, &DesktopBackgroundTasks::changed, this, [this] { rebuild(); });
  // Has to come last, because it fills the stack, the header and the inspector created above.
  rebuild();
}

void BackgroundTasksPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The texts are looked up with this widget as context, so they are fetched again whenever its
  // parent or the language changes.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) rebuild();
}

void BackgroundTasksPage::setFilter(BackgroundTaskFilter filter) {
  filter_ = filter;
  rebuild();
}

void BackgroundTasksPage::select(const std::string& id) {
  // The argument may refer to an id inside the model's rows. It is copied here before rebuild
  // replaces them and is not read again.
  selection_ = id;
  rebuild();
}

// Brings the whole page in line with the centre. The order matters: active_ is renewed first,
// because the rows, the inspector and runControl all work from it. If the centre is gone, the page
// keeps what it last showed.
void BackgroundTasksPage::rebuild() {
  if (!tasks_) return;
  const auto texts = textsOf(this);
  active_ = tasks_->activeTasks();
  // The records are passed as a pointer into the centre, which is enough because the rows are
  // finished before this method returns; the active tasks are copied into the input.
  BackgroundTaskRowsInput input{.active = active_,
                                .records = &tasks_->records(),
                                .filter = filter_,
                                .selection = selection_,
                                .nowMs = Clock::current().nowMs()};
  model_->setRows(buildBackgroundTaskRows(*texts, *tasks_, input));
  const bool empty = model_->rows().empty();
  // The notice's labels were created without text and get it here on each rebuild, so they follow
  // the language too.
  if (auto* title = findChild<QLabel*>(QStringLiteral("background-tasks-empty-title"))) {
    title->setText(QString::fromUtf8(texts->desktopBackgroundTasksEmpty()));
  }
  if (auto* hint = findChild<QLabel*>(QStringLiteral("background-tasks-empty-hint"))) {
    hint->setText(QString::fromUtf8(texts->desktopBackgroundTasksEmptyHint()));
  }
  body_->setCurrentIndex(empty ? 0 : 1);
  rebuildHeader();
  rebuildInspector();
}

// Recreates the commands, since their number and labels depend on the state: pause or resume needs
// an active export, and clearing needs at least one record. Neither depends on the filter.
void BackgroundTasksPage::rebuildHeader() {
  const auto texts = textsOf(this);
  clearLayout(headerHolder_->layout());
  std::vector<QWidget*> commands;
  auto* filterCommand = new desktop::DesktopWorkbenchCommand(
      {.label = q(backgroundTaskFilterLabel(*texts, filter_)),
       .icon = desktop::DesktopIconName::menu,
       .onPressed = nullptr,
       .key = QStringLiteral("background-tasks-filter")});
  auto* menu = new QMenu(filterCommand);
  for (auto value : {BackgroundTaskFilter::all, BackgroundTaskFilter::exports, BackgroundTaskFilter::imports,
                     BackgroundTaskFilter::syncs}) {
    QAction* action = menu->addAction(q(backgroundTaskFilterLabel(*texts, value)));
    action->setObjectName(QStringLiteral("background-tasks-filter-") + QString::fromLatin1(nameOf(value)));
    action->setCheckable(true);
    action->setChecked(value == filter_);
    // setFilter rebuilds the header and so discards the very menu whose action is firing. The zero
    // timer lets the menu finish first, and with this page as its context it is dropped if the
    // page goes away.
    connect(action, &QAction::triggered, this, [this, value] { QTimer::singleShot(0, this, [this, value] { setFilter(value); }); });
  }
  filterCommand->setMenu(menu);
  filterCommand->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0px; }"));
  commands.push_back(filterCommand);
  if (!tasks_->activeExports().empty()) {
    const bool paused = tasks_->isExportingPaused();
    // The handler keeps a guarded pointer, which turns null if the centre is destroyed while the
    // button still exists.
    QPointer<DesktopBackgroundTasks> tasks = tasks_;
    auto* pauseResume = new desktop::DesktopWorkbenchCommand(
        {.label = QString::fromUtf8(paused ? texts->resumeVideoExports() : texts->pauseVideoExports()),
         .icon = desktop::DesktopIconName::movie,
         .onPressed = [tasks, paused] {
           if (!tasks) return;
           if (paused) {
             // The task is dropped at once. The coroutine has already started and runs on without
             // it, so the press does not wait for the result.
             auto resuming = tasks->resumeExports();
           } else {
             auto pausing = tasks->pauseExports();
           }
         },
         .key = QStringLiteral("background-tasks-pause-resume"),
         .busy = tasks_->isPauseResumeBusy()});
    commands.push_back(pauseResume);
  }
  if (!tasks_->records().empty()) {
    QPointer<DesktopBackgroundTasks> tasks = tasks_;
    commands.push_back(new desktop::DesktopWorkbenchCommand(
        {.label = QString::fromUtf8(texts->backgroundTasksClearHistory()),
         .icon = desktop::DesktopIconName::deleteBin,
         .onPressed = [tasks] {
           if (tasks) auto clearing = tasks->clearHistory();
         },
         .key = QStringLiteral("background-tasks-clear-history")}));
  }
  headerHolder_->layout()->addWidget(
      new desktop::DesktopWorkbenchHeader(QString::fromUtf8(texts->desktopNavBackgroundTasks()), {}, nullptr, {}, commands));
}

// Looks for the selected id among the active tasks first, then in the history, and stops at the
// first match that passes the filter. If none does, the hint at the end is shown. selection_
// itself is left alone, so a task hidden by a filter appears here again once the filter allows it.
void BackgroundTasksPage::rebuildInspector() {
  const auto texts = textsOf(this);
  const auto& colors = DesktopTheme::instance().colors();
  auto* layout = static_cast<QVBoxLayout*>(inspectorHolder_->layout());
  clearLayout(layout);
  // Returns an empty function when there is no session, which the callers test to leave the button
  // out. The id is copied into the handler because the optional passed in may be a temporary.
  const auto openerFor = [this](const std::optional<std::string>& session) -> std::function<void()> {
    if (!session) return nullptr;
    return [this, id = *session] { if (openSession_) openSession_(q(id)); };
  };
  // Adds a field only for what is known, so an absent start time or an empty track name leaves no
  // blank entry.
  const auto sessionFields = [&](const std::optional<DateTime>& startedAt, const std::optional<std::string>& track) {
    if (track && !track->empty()) {
      layout->addWidget(new desktop::DesktopInspectorField(
          {.label = QString::fromUtf8(texts->desktopBackgroundTasksTrackLabel()), .value = q(*track)}));
    }
    if (startedAt) {
      const DateTime at = *startedAt;
      // Date and time are formatted separately in the locale's own order and joined with a space.
      const std::string when = l10n::formatLocaleSkeleton(texts->localeName(), "yMMMd", static_cast<int>(at.year()),
                                                           at.month(), at.day(), at.hour(), at.minute()) +
                               " " +
                               l10n::formatLocaleSkeleton(texts->localeName(), "Hm", static_cast<int>(at.year()),
                                                          at.month(), at.day(), at.hour(), at.minute());
      layout->addWidget(new desktop::DesktopInspectorField(
          {.label = QString::fromUtf8(texts->desktopBackgroundTasksSessionLabel()), .value = q(when), .monospace = true}));
    }
  };
  const auto exportFields = [&](const session_video::SessionVideoExportJobMetadata& metadata) {
    if (!metadata.sessionTrackName.empty()) {
      layout->addWidget(new desktop::DesktopInspectorField(
          {.label = QString::fromUtf8(texts->desktopBackgroundTasksTrackLabel()), .value = q(metadata.sessionTrackName)}));
    }
    layout->addWidget(new desktop::DesktopInspectorField(
        {.label = QString::fromUtf8(texts->desktopBackgroundTasksClipLabel()),
         .value = q(l10n::videoExportTargetLabel(*texts, metadata))}));
  };

  if (selection_) {
    for (const auto& task : active_) {
      if (!passesFilter(filter_, task) || taskIdOf(task) != *selection_) continue;
      // Starts with the sync label, which stays unless the task turns out to be an export or an
      // import.
      std::string subtitle = std::string(texts->desktopBackgroundTasksKindAutoSync());
      if (const auto* exporting = std::get_if<BackgroundActiveExport>(&task)) {
        subtitle = texts->videoExport();
      } else if (const auto* importing = std::get_if<BackgroundActiveImport>(&task)) {
        subtitle = backgroundTaskKindLabel(*texts, BackgroundTaskKind::videoImport,
                                           desktop::desktopImportActivityKindName(importing->activity.kind));
      }
      auto* title = new desktop::DesktopInspectorTitle(q(backgroundActiveTitle(*texts, task)), q(subtitle));
      title->setObjectName(QStringLiteral("background-tasks-inspector-title"));
      layout->addWidget(title);
      layout->addWidget(new desktop::DesktopInspectorRule);
      auto* status = smallText(q(backgroundActiveStatus(*texts, task)), colors.text);
      status->setObjectName(QStringLiteral("background-tasks-inspector-status"));
      layout->addWidget(status);
      if (const auto* exporting = std::get_if<BackgroundActiveExport>(&task)) {
        if (exporting->snapshot.metadata) exportFields(*exporting->snapshot.metadata);
      } else if (const auto* importing = std::get_if<BackgroundActiveImport>(&task)) {
        const auto& sessions = importing->activity.sessions;
        std::optional<DateTime> start;
        // A start time is shown only if the import covers exactly one session and its details are
        // there. With two sessions a single time would describe just one of them.
        if (importing->activity.sessionIds.size() == 1 && !sessions.empty()) start = sessions.front().startedAt;
        sessionFields(start, sessions.empty() ? std::nullopt : std::optional(sessions.front().trackName));
      } else {
        const auto& sync = std::get<BackgroundActiveSync>(task);
        sessionFields(sync.session.startedAt, sync.session.trackName);
      }
      std::vector<QWidget*> actions;
      if (!std::holds_alternative<BackgroundActiveSync>(task)) {
        const bool isImport = std::holds_alternative<BackgroundActiveImport>(task);
        // The handler holds its own copy of the task, because active_ is replaced on each rebuild
        // while the button waits to be pressed.
        actions.push_back(actionButton(
            QString::fromUtf8(isImport ? texts->desktopBackgroundTasksCancelImport() : texts->cancelVideoExport()),
            QStringLiteral("background-tasks-inspector-cancel"), canCancel(*tasks_, task), [this, task] { cancel(task); }));
      }
      if (auto open = openerFor(sessionIdOf(task))) {
        actions.push_back(actionButton(QString::fromUtf8(texts->desktopBackgroundTasksOpenSession()),
                                       QStringLiteral("background-tasks-inspector-open"), true, open));
      }
      if (!actions.empty()) layout->addWidget(new desktop::DesktopInspectorActions(actions));
      layout->addStretch(1);
      // Returning here keeps the history from being searched and the hint from being added below
      // the details.
      return;
    }
    for (const auto& record : tasks_->records()) {
      if (!passesFilter(filter_, record.kind) || record.id != *selection_) continue;
      const bool missing = tasks_->isOutputMissing(record.id);
      const bool busy = tasks_->isBusy(record.id);
      auto* title = new desktop::DesktopInspectorTitle(q(backgroundHistoryTitle(*texts, record)),
                                                       q(backgroundTaskKindLabel(*texts, record.kind, record.importKind)));
      title->setObjectName(QStringLiteral("background-tasks-inspector-title"));
      layout->addWidget(title);
      layout->addWidget(new desktop::DesktopInspectorRule);
      auto* status = new desktop::DesktopInspectorField(
          {.label = QString::fromUtf8(texts->desktopBackgroundTasksStatusLabel()),
           .value = q(backgroundHistoryStatus(*texts, record, missing)),
           .valueColor = record.needsAttention() ? std::optional(colors.error) : std::nullopt,
           .valueKey = QStringLiteral("background-tasks-inspector-status")});
      layout->addWidget(status);
      // A failed export's reason names a clip and what was wrong with it: whole, wrapped, below the field that
      // may elide it.
      if (record.kind == BackgroundTaskKind::videoExport && record.outcome == BackgroundTaskOutcome::failed) {
        auto* reason = smallText(q(backgroundHistoryStatus(*texts, record, missing)), colors.error);
        reason->setObjectName(QStringLiteral("background-tasks-inspector-failure"));
        layout->addWidget(reason);
      }
      if (record.exportMetadata) exportFields(*record.exportMetadata);
      // Exports got their track and clip from the metadata above, so this is for imports and syncs
      // only.
      if (record.kind != BackgroundTaskKind::videoExport && record.kind != BackgroundTaskKind::dataExport) {
        // As with active imports, a start time is given only when the record stands for one
        // session.
        sessionFields(record.sessionCount == 1 ? record.sessionStartedAt : std::nullopt, record.trackName);
      }
      layout->addWidget(new desktop::DesktopInspectorField(
          {.label = QString::fromUtf8(texts->desktopBackgroundTasksFinishedLabel()),
           .value = q(backgroundHistoryTimestamp(*texts, record.finishedAtMs)),
           .monospace = true}));
      const bool isExport = record.kind == BackgroundTaskKind::videoExport;
      if (isExport && record.outcome == BackgroundTaskOutcome::completed && !missing) {
        // A delivered export is shown at its destination and any other completed one at the
        // rendered file. With a failed delivery the field thus names the file that does exist. If
        // the chosen path is not set, the field is left out.
        const auto& path = record.delivery == BackgroundTaskDelivery::delivered ? record.destinationPath : record.renderedPath;
        if (path) {
          auto* saved = new desktop::DesktopInspectorField(
              {.label = QString::fromUtf8(texts->desktopBackgroundTasksSavedToLabel()),
               // Isolated left to right: a path reads the same in a right-to-left window.
               .value = desktop::leftToRightIsolate(q(backgroundShortPath(*path))),
               .monospace = true,
               .valueKey = QStringLiteral("background-tasks-inspector-saved-to")});
          // The field shows a shortened path; the whole one is available as the tooltip.
          saved->setToolTip(q(*path));
          layout->addWidget(saved);
        }
      }
      // Left out once the output is gone, since the note would then concern a file that no longer
      // exists.
      if (record.delivery == BackgroundTaskDelivery::failed && !missing) {
        auto* detail = smallText(QString::fromUtf8(texts->desktopBackgroundTasksDeliveryFailedDetail()), colors.mutedText);
        detail->setObjectName(QStringLiteral("background-tasks-inspector-delivery-failed"));
        layout->addWidget(detail);
      }
      std::vector<QWidget*> actions;
      // Copied because the record belongs to the centre's history, which may change before a
      // button is pressed.
      const std::string id = record.id;
      // The same condition as in historyRow. The two have to be changed together, or the row and
      // the inspector would offer different actions.
      if (!record.retried && record.retryDescriptor && record.outcome != BackgroundTaskOutcome::completed) {
        actions.push_back(actionButton(QString::fromUtf8(texts->desktopBackgroundTasksRetryAction()),
                                       QStringLiteral("background-tasks-inspector-retry"), !busy, [this, id] { retry(id); }));
      }
      if (isExport && record.outcome == BackgroundTaskOutcome::completed && !missing) {
        actions.push_back(actionButton(QString::fromUtf8(texts->desktopVideoExportReveal()),
                                       QStringLiteral("background-tasks-inspector-reveal"), !busy, [this, id] { reveal(id); }));
      }
      // Offered for every record with a known session, whereas the row has its open button only
      // for a non-export that needs attention.
      if (auto open = openerFor(sessionOfRecord(record))) {
        actions.push_back(actionButton(QString::fromUtf8(texts->desktopBackgroundTasksOpenSession()),
                                       QStringLiteral("background-tasks-inspector-open"), true, open));
      }
      QPointer<DesktopBackgroundTasks> tasks = tasks_;
      actions.push_back(actionButton(QString::fromUtf8(texts->desktopBackgroundTasksRemove()),
                                     QStringLiteral("background-tasks-inspector-remove"), !busy, [tasks, id] {
                                       if (tasks) auto removing = tasks->remove(id);
                                     }));
      layout->addWidget(new desktop::DesktopInspectorActions(actions));
      layout->addStretch(1);
      return;
    }
  }
  // Reached with no selection, or when the selected id is in neither list or is hidden by the
  // filter.
  auto* hint = smallText(QString::fromUtf8(texts->desktopBackgroundTasksSelectHint()), colors.mutedText);
  hint->setObjectName(QStringLiteral("background-tasks-inspector-hint"));
  layout->addWidget(hint);
  layout->addStretch(1);
}

// Runs a control by its key, as a press in the list would. The result is false for an unknown key
// and for a disabled control; true means that the action was started, not that it succeeded.
bool BackgroundTasksPage::pressControl(const std::string& key) {
  for (const auto& row : model_->rows()) {
    for (const auto& control : row.controls) {
      if (control.key != key) continue;
      if (!control.enabled) return false;
      // The action may rebuild the page and replace the model's rows, so the row handed on is a
      // copy.
      const BackgroundTaskRow copy = row;
      runControl(copy, control);
      return true;
    }
  }
  return false;
}

void BackgroundTasksPage::openRow(const std::string& id) {
  for (const auto& row : model_->rows()) {
    // The conditions are tested together, so a row without a session, or a page without an open
    // callback, makes this do nothing.
    if (row.id == id && row.sessionId && openSession_) {
      openSession_(q(*row.sessionId));
      return;
    }
  }
}

void BackgroundTasksPage::runControl(const BackgroundTaskRow& row, const BackgroundTaskRowControl& control) {
  switch (control.action) {
    case BackgroundTaskRowAction::retry: retry(row.id); break;
    case BackgroundTaskRowAction::reveal: reveal(row.id); break;
    case BackgroundTaskRowAction::open: openRow(row.id); break;
    case BackgroundTaskRowAction::remove:
      if (tasks_) auto removing = tasks_->remove(row.id);
      break;
    case BackgroundTaskRowAction::cancel:
      for (const auto& task : active_) {
        if (taskIdOf(task) == row.id) {
          cancel(task);
          // The loop has to end here: cancelling can lead to a rebuild, which replaces the list
          // being walked.
          break;
        }
      }
      break;
  }
}

// Asks the centre to queue the task again and shows a message if it declines. The id is taken by
// value, so it does not depend on the row it came from.
void BackgroundTasksPage::retry(std::string id) {
  if (!tasks_) return;
  // The lambda captures nothing and gets all it needs as parameters, because those are copied into
  // the coroutine and last across the wait. Captures would belong to the lambda object, which is
  // gone at the end of this statement.
  [](QPointer<BackgroundTasksPage> self, QPointer<DesktopBackgroundTasks> tasks, std::string id) -> QCoro::Task<void> {
    // The message area and the text are fetched before the wait, while the page certainly exists.
    // After it only the guarded host is used, so a failure can be reported even if the page has
    // been closed, and is skipped if the host is gone.
    QPointer<desktop::DesktopSnackBarHost> host = nearestMessages(self.data());
    const QString failure = QString::fromUtf8(textsOf(self.data())->desktopBackgroundTasksRetryFailed());
    auto retrying = tasks->retry(std::move(id));
    const bool queued = co_await std::move(retrying);
    if (!queued && host) host->showMessage(failure);
  }(this, tasks_, std::move(id));
}

// Works like retry, with the same lookup before the wait, and reports only when the file could not
// be shown.
void BackgroundTasksPage::reveal(std::string id) {
  if (!tasks_) return;
  [](QPointer<BackgroundTasksPage> self, QPointer<DesktopBackgroundTasks> tasks, std::string id) -> QCoro::Task<void> {
    QPointer<desktop::DesktopSnackBarHost> host = nearestMessages(self.data());
    const QString failure = QString::fromUtf8(textsOf(self.data())->desktopBackgroundTasksRevealFailed());
    auto revealing = tasks->reveal(std::move(id));
    const bool shown = co_await std::move(revealing);
    if (!shown && host) host->showMessage(failure);
  }(this, tasks_, std::move(id));
}

// Exports are cancelled by a coroutine whose result is not awaited, imports by a plain call. A
// sync matches neither branch and is left running, in keeping with canCancel.
void BackgroundTasksPage::cancel(const BackgroundActiveTask& task) {
  if (!tasks_) return;
  if (const auto* exporting = std::get_if<BackgroundActiveExport>(&task)) {
    auto cancelling = tasks_->cancelExport(exporting->id());
  } else if (const auto* importing = std::get_if<BackgroundActiveImport>(&task)) {
    tasks_->cancelImport(importing->id);
  }
}

}  // namespace quorvane::background_tasks
