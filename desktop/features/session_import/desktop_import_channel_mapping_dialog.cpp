#include "desktop/features/session_import/desktop_import_channel_mapping_dialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>

#include "core/platform/logging/app_log.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_section_header.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using session_import::ImportBindableChannel;
using session_import::ImportCanonicalChannelRef;
using session_import::ImportChannelSourceRef;
using session_import::ImportChannelTarget;
using session_import::ImportExtraChannelRef;
using session_import::ImportWarning;
using session_import::ImportWarningKind;

namespace desktop_import_channel_mapping_dialog {

const AppLogger& log() { return AppLog::of("desktop.session_import"); }

QString qtext(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

QString targetId(ImportChannelTarget target) { return qtext(session_import::idOf(target)); }

// "field:rpm" or "extra:oil_p": the file's extra channel id stays exactly as it is, spaces and all.
QString sourceKey(const ImportChannelSourceRef& source) {
  if (const auto* canonical = std::get_if<ImportCanonicalChannelRef>(&source)) {
    return QStringLiteral("field:") + targetId(canonical->target);
  }
  return QStringLiteral("extra:") + qtext(std::get<ImportExtraChannelRef>(source).id);
}

// Screen readers announce the marked widgets as headings, named by their text.
constexpr const char* kHeadingProperty = "quorvaneAccessibleHeading";

class HeadingAccessible : public QAccessibleWidget {
 public:
  explicit HeadingAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Heading) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return widget()->accessibleName();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* headingAccessibleFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget != nullptr && widget->property(kHeadingProperty).toBool()) return new HeadingAccessible(widget);
  return nullptr;
}

void markAsHeading(QWidget* widget, const QString& name) {
  static const bool installed = [] {
    QAccessible::installFactory(headingAccessibleFactory);
    return true;
  }();
  (void)installed;
  widget->setProperty(kHeadingProperty, true);
  widget->setAccessibleName(name);
}

// The amber warning triangle of the loss notice and the target rows.
QIcon warningIcon(int size) {
  const QColor color = desktopTheme().colors().tertiary;
  return desktopPaintedIcon(size, [size, color](QPainter& p) {
    const double s = size;
    QPainterPath triangle;
    triangle.moveTo(s * 0.5, s * 0.08);
    triangle.lineTo(s * 0.96, s * 0.9);
    triangle.lineTo(s * 0.04, s * 0.9);
    triangle.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(triangle);
    p.setBrush(desktopTheme().colors().surface);
    p.drawRoundedRect(QRectF(s * 0.455, s * 0.34, s * 0.09, s * 0.32), s * 0.04, s * 0.04);
    p.drawEllipse(QPointF(s * 0.5, s * 0.76), s * 0.055, s * 0.055);
  });
}

QLabel* warningIconLabel(int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(warningIcon(size).pixmap(size, size));
  label->setFixedSize(size, size);
  return label;
}

QWidget* horizontalRule(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, desktopTheme().colors().outline);
  line->setPalette(p);
  return line;
}

DesktopElidedLabel* rowText(const QString& text, DesktopTextRole role, const QColor& color, QWidget* parent) {
  auto* label = new DesktopElidedLabel(text, parent);
  label->setFont(desktopTheme().font(role));
  label->setColor(color);
  return label;
}

// One target of the targets pane: its label, what feeds it, and a warning when the mapping would drop some of its
// readings. A press (or Space/Enter) selects it.
class TargetTile : public QWidget {
 public:
  TargetTile(const QString& label, std::function<void()> onSelect, QWidget* parent)
      : QWidget(parent), onSelect_(std::move(onSelect)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    auto* column = new QVBoxLayout();
    column->setSpacing(1);
    title_ = rowText(label, DesktopTextRole::bodyMedium, desktopTheme().colors().text, this);
    summary_ = rowText(QString(), DesktopTextRole::bodySmall, desktopTheme().colors().mutedText, this);
    column->addWidget(title_);
    column->addWidget(summary_);
    row->addLayout(column, 1);
    warning_ = warningIconLabel(16, this);
    warning_->setObjectName(QStringLiteral("import-mapping-target-warning"));
    row->addWidget(warning_);
    setAccessibleName(label);
  }

  void update(const QString& summary, bool mapped, std::int64_t rejected, const QString& rejectedText, bool selected) {
    summary_->setText(summary);
    summary_->setColor(mapped ? desktopTheme().colors().mutedText : desktopTheme().colors().outline.lighter(220));
    warning_->setVisible(rejected > 0);
    warning_->setToolTip(rejectedText);
    selected_ = selected;
    setAccessibleDescription(summary);
    QWidget::update();
  }

  QString summary() const { return summary_->text(); }
  bool isSelected() const { return selected_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) onSelect_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      onSelect_();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    if (!selected_ && !hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(selected_ ? desktopTheme().colors().secondaryContainer : desktopTheme().colors().containerSurface);
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 6, 6);
  }

 private:
  std::function<void()> onSelect_;
  DesktopElidedLabel* title_ = nullptr;
  DesktopElidedLabel* summary_ = nullptr;
  QLabel* warning_ = nullptr;
  bool selected_ = false;
};

// A radio row of the sources pane: the indicator, a title and a line of detail. The whole row is the button.
class SourceRow : public QRadioButton {
 public:
  static constexpr int kIndicatorSize = 18;

  SourceRow(const QString& title, const QString& detail, QWidget* parent) : QRadioButton(parent) {
    setAccessibleName(title);
    setAccessibleDescription(detail);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(10);
    // The style paints the indicator at the leading edge; this keeps the texts clear of it in either direction.
    row->addSpacing(kIndicatorSize + 10);  // a box layout puts no spacing next to a spacer
    auto* column = new QVBoxLayout();
    column->setSpacing(1);
    column->addWidget(rowText(title, DesktopTextRole::bodyMedium, desktopTheme().colors().text, this));
    if (!detail.isEmpty()) {
      column->addWidget(rowText(detail, DesktopTextRole::bodySmall, desktopTheme().colors().mutedText, this));
    }
    row->addLayout(column, 1);
  }

  QSize sizeHint() const override { return layout()->sizeHint(); }
  QSize minimumSizeHint() const override { return layout()->minimumSize(); }

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  // A ring in the theme's colours (the style's own indicator is nearly invisible on the dark surface), filled
  // with a dot when chosen.
  void paintEvent(QPaintEvent*) override {
    const auto& colors = desktopTheme().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus() || underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(colors.containerSurface);
      p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 6, 6);
    }
    const QRect box = QStyle::visualRect(layoutDirection(), rect(),
                                         QRect(16, (height() - kIndicatorSize) / 2, kIndicatorSize, kIndicatorSize));
    const QColor ring = isChecked() ? colors.primary : colors.mutedText;
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(box).adjusted(1, 1, -1, -1));
    if (isChecked()) {
      p.setPen(Qt::NoPen);
      p.setBrush(colors.primary);
      p.drawEllipse(QRectF(box).center(), 4.5, 4.5);
    }
  }
};

}  // namespace desktop_import_channel_mapping_dialog

using namespace desktop_import_channel_mapping_dialog;

DesktopImportChannelMappingDialog::DesktopImportChannelMappingDialog(
    session_import::SessionImportItemPtr item, DesktopImportChannelMappingState::MappingChanged onMappingChanged,
    QWidget* parent)
    : QDialog(parent),
      state_(std::move(item), std::move(onMappingChanged)),
      texts_(l10n::appLocalizationsOrSystem(parent)) {
  setObjectName(QStringLiteral("import-mapping-dialog"));
  const auto& texts = *texts_;
  const auto& theme = desktopTheme();
  setLayoutDirection(texts.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  setWindowTitle(qtext(texts.sessionImportChannelMappingTitle()));
  log().debug("Channel mapping opened.", state_.openedLogFields());

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 16);
  outer->setSpacing(16);
  auto* title = new QLabel(qtext(texts.sessionImportChannelMappingTitle()), this);
  title->setFont(theme.font(DesktopTextRole::titleLarge));
  markAsHeading(title, title->text());
  outer->addWidget(title);

  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("import-mapping-content"));
  content->setFixedSize(kContentWidth, kContentHeight);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* hint = new QLabel(qtext(texts.sessionImportChannelMappingHint()), content);
  hint->setWordWrap(true);
  hint->setFont(theme.font(DesktopTextRole::bodyMedium));
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors().mutedText)));
  column->addWidget(hint);

  losses_ = new QFrame(content);
  losses_->setObjectName(QStringLiteral("import-mapping-losses"));
  losses_->setStyleSheet(QStringLiteral("#import-mapping-losses { background: %1; border-radius: 6px; }")
                             .arg(cssColor(theme.colors().containerSurface.lighter(135))));
  auto* lossRow = new QHBoxLayout(losses_);
  lossRow->setContentsMargins(12, 12, 12, 12);
  lossRow->setSpacing(12);
  lossRow->addWidget(warningIconLabel(20, losses_), 0, Qt::AlignTop);
  lossTexts_ = new QVBoxLayout();
  lossTexts_->setSpacing(4);
  lossRow->addLayout(lossTexts_, 1);
  column->addWidget(losses_);

  auto* panes = new QHBoxLayout();
  panes->setSpacing(0);
  auto* targetsScroll = new QScrollArea(content);
  targetsScroll->setFixedWidth(kTargetsPaneWidth);
  targetsScroll->setWidgetResizable(true);
  targetsScroll->setFrameShape(QFrame::NoFrame);
  targetsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  targetsList_ = new QWidget(targetsScroll);
  targetsScroll->setWidget(targetsList_);
  panes->addWidget(targetsScroll);
  auto* divider = new QWidget(content);
  divider->setFixedWidth(kPaneDividerWidth);
  auto* dividerLayout = new QHBoxLayout(divider);
  dividerLayout->setContentsMargins(0, 0, 0, 0);
  auto* line = new QWidget(divider);
  line->setFixedWidth(1);
  line->setAutoFillBackground(true);
  QPalette linePalette = line->palette();
  linePalette.setColor(QPalette::Window, theme.colors().outline);
  line->setPalette(linePalette);
  dividerLayout->addWidget(line, 0, Qt::AlignHCenter);
  panes->addWidget(divider);
  sourcesScroll_ = new QScrollArea(content);
  sourcesScroll_->setWidgetResizable(true);
  sourcesScroll_->setFrameShape(QFrame::NoFrame);
  sourcesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  panes->addWidget(sourcesScroll_, 1);
  column->addLayout(panes, 1);
  outer->addWidget(content);

  auto* actions = new QHBoxLayout();
  reset_ = new QPushButton(qtext(texts.sessionImportChannelMappingResetAction()), this);
  reset_->setObjectName(QStringLiteral("import-mapping-reset"));
  reset_->setAutoDefault(false);
  reset_->setFlat(true);
  reset_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 10px; }"
                                       "QPushButton:disabled { color: %2; }")
                            .arg(cssColor(theme.colors().primary), cssColor(theme.colors().mutedText, 0.5)));
  done_ = new QPushButton(qtext(texts.sessionImportDone()), this);
  done_->setObjectName(QStringLiteral("import-mapping-done"));
  done_->setDefault(true);
  done_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                      " padding: 7px 20px; font-weight: 600; }")
                           .arg(cssColor(theme.colors().primary), cssColor(theme.colors().onPrimary)));
  actions->addWidget(reset_);
  actions->addStretch(1);
  actions->addWidget(done_);
  outer->addLayout(actions);

  connect(reset_, &QPushButton::clicked, this, [this] {
    state_.reset();
    rebuild();
  });
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);

  buildTargetsPane();
  rebuild();
}

DesktopImportChannelMappingDialog::~DesktopImportChannelMappingDialog() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
  logClosed();
}

void DesktopImportChannelMappingDialog::buildTargetsPane() {
  const auto& texts = *texts_;
  auto* list = new QVBoxLayout(targetsList_);
  list->setContentsMargins(0, 0, 0, 13);
  list->setSpacing(0);
  std::optional<session_import::ImportChannelTargetGroup> group;
  for (ImportChannelTarget target : DesktopImportChannelMappingState::targets()) {
    const auto targetGroup = session_import::infoOf(target).group;
    if (targetGroup != group) {
      const bool first = !group.has_value();
      const QString label = qtext(l10n::importChannelGroupLabel(texts, targetGroup));
      auto* header = new DesktopSectionHeader(label, !first, QMargins(12, first ? 4 : 12, 12, 4), targetsList_);
      markAsHeading(header, label);
      list->addWidget(header);
      group = targetGroup;
    }
    auto* tile = new TargetTile(qtext(l10n::importChannelTargetLabel(texts, target)),
                                [this, target] {
                                  state_.select(target);
                                  rebuild();
                                },
                                targetsList_);
    tile->setObjectName(QStringLiteral("import-mapping-target-") + targetId(target));
    list->addWidget(tile);
  }
  list->addStretch(1);
}

void DesktopImportChannelMappingDialog::rebuild() {
  const auto& texts = *texts_;
  for (ImportChannelTarget target : DesktopImportChannelMappingState::targets()) {
    auto* tile = targetsList_->findChild<QWidget*>(QStringLiteral("import-mapping-target-") + targetId(target));
    const std::int64_t rejected = state_.rejectedFor(target);
    const QString rejectedText =
        rejected > 0 ? qtext(l10n::importWarningText(texts, {ImportWarningKind::mappedValuesOutOfRange, rejected, {}}))
                     : QString();
    static_cast<TargetTile*>(tile)->update(
        qtext(l10n::importChannelSourceSummary(texts, target, state_.inventory(), state_.mapping())),
        state_.isMapped(target), rejected, rejectedText, target == state_.selected());
  }
  reset_->setEnabled(state_.canReset());
  rebuildLosses();
  rebuildSources();
}

void DesktopImportChannelMappingDialog::rebuildLosses() {
  const auto& texts = *texts_;
  while (auto* item = lossTexts_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const ImportWarning& loss : state_.losses()) {
    auto* text = new QLabel(qtext(l10n::importWarningText(texts, loss)), losses_);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(desktopTheme().font(DesktopTextRole::bodyMedium));
    lossTexts_->addWidget(text);
  }
  losses_->setVisible(!state_.losses().empty());
}

void DesktopImportChannelMappingDialog::rebuildSources() {
  const auto& texts = *texts_;
  const auto& theme = desktopTheme();
  const ImportChannelTarget target = state_.selected();
  const std::string locale = texts.localeName();

  // The pane is drawn afresh for every change; the old one may still be inside its click handler, so it only
  // leaves the tree now and is deleted later.
  if (QWidget* old = sourcesScroll_->takeWidget()) {
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  auto* list = new QWidget();
  list->setObjectName(QStringLiteral("import-mapping-sources-") + targetId(target));
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 13);
  column->setSpacing(0);

  auto* heading = new QWidget(list);
  auto* headingColumn = new QVBoxLayout(heading);
  headingColumn->setContentsMargins(16, 4, 16, 8);
  headingColumn->setSpacing(2);
  const QString label = qtext(l10n::importChannelTargetLabel(texts, target));
  auto* title = rowText(label, DesktopTextRole::titleMedium, theme.colors().text, heading);
  markAsHeading(title, label);
  headingColumn->addWidget(title);
  headingColumn->addWidget(
      rowText(qtext(texts.sessionImportChannelPickerTitle()), DesktopTextRole::bodySmall, theme.colors().mutedText,
              heading));
  column->addWidget(heading);

  sourceGroup_ = new QButtonGroup(list);
  sourceGroup_->setExclusive(true);
  const ImportChannelChoice current = state_.choiceFor(target);
  auto addRow = [&](const QString& key, const QString& rowTitle, const QString& detail, ImportChannelChoice choice) {
    auto* row = new SourceRow(rowTitle, detail, list);
    row->setObjectName(QStringLiteral("import-mapping-source-") + key);
    row->setChecked(choice == current);
    sourceGroup_->addButton(row);
    connect(row, &QAbstractButton::clicked, this, [this, choice = std::move(choice)] {
      if (state_.choiceFor(state_.selected()) == choice) return;
      state_.choose(choice);
      rebuild();
    });
    column->addWidget(row);
  };

  const ImportBindableChannel* own = state_.ownChannel(target);
  const auto others = state_.otherChannels(target);
  if (own != nullptr) {
    addRow(QStringLiteral("auto"), qtext(texts.sessionImportChannelAutoLabel()),
           qtext(l10n::importChannelDetail(texts, *own, locale)), ImportChannelFixedChoice::automatic);
  }
  addRow(QStringLiteral("none"), qtext(texts.sessionImportChannelNotMapped()), QString(),
         ImportChannelFixedChoice::notMapped);
  if (own == nullptr && others.empty()) {
    auto* none = new QLabel(qtext(texts.sessionImportChannelNoSources()), list);
    none->setObjectName(QStringLiteral("import-mapping-no-sources"));
    none->setWordWrap(true);
    none->setContentsMargins(16, 16, 16, 16);
    none->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors().mutedText)));
    column->addWidget(none);
  }
  if (!others.empty()) {
    auto* rule = horizontalRule(list);
    rule->setObjectName(QStringLiteral("import-mapping-sources-divider"));
    column->addSpacing(4);
    column->addWidget(rule);
    column->addSpacing(4);
    for (const ImportBindableChannel* channel : others) {
      addRow(sourceKey(channel->source), qtext(l10n::importChannelSourceLabel(texts, channel->source)),
             qtext(l10n::importChannelDetail(texts, *channel, locale)), channel->source);
    }
  }
  column->addStretch(1);
  sourcesScroll_->setWidget(list);
}

void DesktopImportChannelMappingDialog::done(int result) {
  logClosed();
  QDialog::done(result);
}

void DesktopImportChannelMappingDialog::logClosed() {
  if (closedLogged_) return;
  closedLogged_ = true;
  log().info("Channel mapping closed.", state_.closedLogFields());
}

// The dialog is not modal in Qt's sense: a modal window's parent never receives a press, so the press outside
// could not be seen. Instead, while shown, input to the parent window is held back here, and a press on it
// closes the dialog, which makes it behave as a modal sheet that a click outside dismisses.
void DesktopImportChannelMappingDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (parentWidget() != nullptr && !watchedWindow_) {
    watchedWindow_ = parentWidget()->window();
    qApp->installEventFilter(this);
  }
}

void DesktopImportChannelMappingDialog::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  watchedWindow_ = nullptr;
  QDialog::hideEvent(event);
}

bool DesktopImportChannelMappingDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || !watchedWindow_ || widget->window() != watchedWindow_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
      reject();
      return true;
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
      return true;
    default:
      return false;
  }
}

QCoro::Task<void> showDesktopImportChannelMappingDialog(QPointer<QWidget> context,
                                                        session_import::SessionImportItemPtr item,
                                                        DesktopImportChannelMappingState::MappingChanged onMappingChanged) {
  QWidget* parent = context ? context->window() : nullptr;
  QPointer<DesktopImportChannelMappingDialog> dialog =
      new DesktopImportChannelMappingDialog(std::move(item), std::move(onMappingChanged), parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setWindowFlag(Qt::Dialog, true);
  dialog->show();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
}

}  // namespace quorvane::desktop
