/*
 * Builds a panel of collapsible sections: the list of laps, the channel picker and the overlay
 * settings, the last two only when their inputs are present. For each lap, lapListRowView turns
 * the facts into finished texts, colours and states, and LapListRow lays these out as widgets.
 * Presses travel the other way, through the LapListRowActions callbacks, and do not alter the
 * row's own facts, so a change shows once the caller builds new rows. The settings section
 * differs: it updates its channel notice whenever its model signals a change.
 */
#include "desktop/features/lap_analysis/lap_analysis_inspector.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/widgets/bidi_isolate.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/features/overlay_layouts/desktop_video_layout_dropdown.h"
#include "desktop/features/overlay_layouts/layout_editor_fields.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/features/overlay_layouts/unrecorded_overlay_channels_notice.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "desktop/widgets/mnemonic_text.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace lap_analysis_inspector {

using lap_analysis::ComparisonLapOrigin;
using lap_analysis::LapIdentityColor;

// The pair colours a lap's gap: a negative difference takes kFaster, any other takes kSlower.
// kFaster is also the row colour's last fallback.
const QColor kFaster{0x30, 0xD1, 0x58};
const QColor kSlower{0xE5, 0x48, 0x4D};

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QFont monoFont(double size, int weight = 400) {
  return desktopTheme().fontOfSize(size, weight, QStringLiteral("JetBrainsMono"));
}
// This form of fromRgb ignores any alpha in the value, so identity colours come out opaque.
QColor identityQColor(LapIdentityColor colour) { return QColor::fromRgb(lap_analysis::displayRgbOf(colour)); }
// Works on a copy, so the caller's colour keeps its own alpha.
QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// Plain text format matters for labels that come from outside, such as a lap's source: Qt would
// otherwise detect markup in them and render it.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
  return label;
}

// The 12 × 12 square showing whether (and in which colour) the lap is drawn.
class ShownSwatch : public QWidget {
 public:
  // An empty optional means the lap is not drawn. The swatch handles no mouse events itself, so a
  // press on it reaches the row, which toggles the lap.
  ShownSwatch(std::optional<QColor> drawn, QWidget* parent) : QWidget(parent), drawn_(drawn) { setFixedSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1.5 pen is centred on this outline, so the painted square runs from 2 to 14: 2.75 less
    // 0.75, and 13.25 plus 0.75.
    const QRectF box(2.75, 2.75, 10.5, 10.5);
    if (drawn_) {
      p.setPen(QPen(*drawn_, 1.5));
      p.setBrush(*drawn_);
    } else {
      p.setPen(QPen(desktopTheme().colors().outline.lighter(160), 1.5));
      p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(box, 3, 3);
  }

 private:
  std::optional<QColor> drawn_;
};

// The base lap's badge: the short reference word on the row colour.
class BaseBadge : public QLabel {
 public:
  BaseBadge(const QString& text, const QColor& colour, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    QFont f = desktopTheme().fontOfSize(9, 700);
    // Spaced letters would break the joins of Arabic script.
    if (!text.isRightToLeft()) f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    setFont(f);
    setAlignment(Qt::AlignCenter);
    // One colour serves all three parts: the word in full, the fill at 0.18 and the border at 0.7.
    setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px; padding: 0 4px;")
                      .arg(cssColor(colour), cssColor(colour, 0.18), cssColor(colour, 0.7)));
  }
};

QIcon emptyCircleIcon() {
  return desktopPaintedIcon(12, [](QPainter& p) {
    p.setPen(QPen(withAlpha(desktopTheme().colors().mutedText, 0.55), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1, 1, 10, 10));
  });
}

QIcon colourChipIcon(const QColor& colour) {
  return desktopPaintedIcon(12, [colour](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(0, 0, 12, 12), 3, 3);
  });
}

QIcon closeIcon() {
  return desktopPaintedIcon(16, [](QPainter& p) {
    p.setPen(QPen(desktopTheme().colors().mutedText, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
    p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
  });
}

QIcon plusIcon(const QColor& colour) {
  return desktopPaintedIcon(18, [colour](QPainter& p) {
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 3.5), QPointF(9, 14.5));
    p.drawLine(QPointF(3.5, 9), QPointF(14.5, 9));
  });
}

}  // namespace lap_analysis_inspector

using namespace lap_analysis_inspector;

QString lapIdentityColourName(const l10n::AppLocalizations& t, LapIdentityColor colour) {
  // There is no default case, so a compiler with switch warnings on can point out a colour added
  // to the enum but not named here.
  switch (colour) {
    case LapIdentityColor::teal: return qtext(t.desktopLapAnalysisLapColourTeal());
    case LapIdentityColor::green: return qtext(t.desktopLapAnalysisLapColourGreen());
    case LapIdentityColor::amber: return qtext(t.desktopLapAnalysisLapColourAmber());
    case LapIdentityColor::purple: return qtext(t.desktopLapAnalysisLapColourPurple());
    case LapIdentityColor::pink: return qtext(t.desktopLapAnalysisLapColourPink());
    case LapIdentityColor::blue: return qtext(t.desktopLapAnalysisLapColourBlue());
  }
  // Reached only for a value outside the enum's names; the result is then a null string.
  return {};
}

// Makes every choice about a row's look without creating a widget, so the rules can be checked
// from plain facts. LapListRow calls it once, in its constructor.
LapListRowView lapListRowView(const LapListRowFacts& f, const l10n::AppLocalizations& t) {
  const auto& c = desktopTheme().colors();
  const auto& lap = f.lap.lap();
  const bool timed = lap.type == SessionLapType::timed;
  // isBest alone is not enough: a lap that came from elsewhere may carry the flag, but it does not
  // count as the best of this session.
  const bool sessionBest = lap.isBest && f.lap.origin() == ComparisonLapOrigin::thisSession;
  LapListRowView v;
  v.key = qtext(f.lap.key());
  // The optimal lap has no number to show. The text stays empty, and the row still reserves the
  // column.
  v.number = f.lap.isOptimal() ? QString() : QString::number(lap.number);
  v.time = qtext(formatLapDurationMs(lap.durationMs));
  v.timeBold = f.isBase || sessionBest;
  // For an untimed lap the trailing text names its type. A difference is ignored here, even if the
  // facts hold one.
  if (!timed) {
    v.timeColour = c.mutedText;
    v.trailing = qtext(l10n::sessionLapTypeLabel(t, lap.type));
    v.trailingColour = c.mutedText;
  } else {
    v.timeColour = sessionBest ? (f.ownsAllTimeBestLap ? kAllTimeBestAccent : kSessionBestAccent) : c.text;
    // Without a difference the trailing text stays empty.
    if (f.differenceMs) {
      const QString gap = qtext(formatSignedSeconds(std::chrono::milliseconds(*f.differenceMs)));
      // The checks below read gap and not this text, which has been prepared for the reading
      // direction and may no longer begin with the sign.
      v.trailing = signedFigureText(gap, t.isRightToLeft());
      // A gap that reads as nothing ("0.00", or a sign before it) is neither gained nor lost.
      QString digits = gap;
      if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) digits.remove(0, 1);
      // The colour follows the text as it is read, not the milliseconds. If a difference of -2 ms
      // is formatted as "-0.00", it is muted although the value is negative.
      if (digits == QStringLiteral("0.00")) v.trailingColour = c.mutedText;
      else v.trailingColour = *f.differenceMs < 0 ? kFaster : kSlower;
    }
  }
  // Being the base wins over being eligible, so the current base shows its badge and never the
  // button to choose it.
  v.base = f.isBase ? LapListRowView::Base::badge
                    : (f.canBeBase ? LapListRowView::Base::choosable : LapListRowView::Base::none);
  // A colour in use on the charts comes first, then the one picked by the user, then a fixed
  // green. The fallback gives the base badge a colour even when its lap is not drawn.
  v.rowColour = f.drawnColour ? *f.drawnColour : (f.chosenColour ? identityQColor(*f.chosenColour) : kFaster);
  // Laps of this session belong to the list; those of any other origin can be taken out again.
  v.removable = f.lap.origin() != ComparisonLapOrigin::thisSession;
  v.opacity = f.heldBack ? 0.45 : 1.0;
  // Held back is tested first, since its reason is more useful than the offer to show the lap. The
  // 6 here is only put into the text: it sets no limit, so it must be kept equal to the real one.
  if (f.heldBack) {
    v.swatchTooltip = qtext(t.desktopLapAnalysisDrawnLapLimit(6));
  } else if (!f.drawnColour) {
    v.swatchTooltip = qtext(t.desktopLapAnalysisShowOnCharts());
  } else {
    // The colour hint is added only for a drawn lap, though the colour menu opens on every row.
    v.swatchTooltip = qtext(t.desktopLapAnalysisHideFromCharts()) + QLatin1Char('\n') +
                      qtext(t.desktopLapAnalysisLapColourHint());
  }
  return v;
}

LapListRow::LapListRow(LapListRowFacts facts, LapListRowActions actions, QWidget* parent)
    : QFrame(parent), facts_(std::move(facts)), actions_(std::move(actions)) {
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  const auto& t = *texts;
  const auto& c = desktopTheme().colors();
  // Reads the member and not the parameter, which has already been moved from.
  view_ = lapListRowView(facts_, t);
  setObjectName(QStringLiteral("lap-list-") + view_.key);
  setAttribute(Qt::WA_StyledBackground, false);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 3, 6, 3);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  column->addLayout(row);

  swatch_ = new ShownSwatch(facts_.drawnColour, this);
  swatch_->setObjectName(QStringLiteral("lap-analysis-show-") + view_.key);
  swatch_->setToolTip(view_.swatchTooltip);
  row->addWidget(swatch_);

  auto* number = plainLabel(view_.number, monoFont(12), c.mutedText, this);
  // The fixed width lines up the times of all rows, including the optimal lap's, whose number is
  // blank.
  number->setFixedWidth(22);
  row->addWidget(number);

  auto* time = plainLabel(view_.time, monoFont(13, view_.timeBold ? 700 : 400), view_.timeColour, this);
  time->setObjectName(QStringLiteral("lap-list-time"));
  // The stretch gives spare width to the time, which pushes the difference and the buttons to the
  // far edge.
  row->addWidget(time, 1);

  // Gaps are set in the monospaced font so that their digits line up from row to row; the name of
  // a lap type is a word and uses the normal font.
  auto* trailing = plainLabel(view_.trailing,
                              facts_.lap.lap().type == SessionLapType::timed ? monoFont(11.5)
                                                                             : desktopTheme().fontOfSize(11.5),
                              view_.trailingColour, this);
  trailing->setObjectName(QStringLiteral("lap-list-difference"));
  trailing->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(trailing);

  // Each case must leave a widget in base_, because it is named and added to the layout right
  // after the switch without a null check. A new state needs its own case here.
  switch (view_.base) {
    case LapListRowView::Base::badge: {
      QString word = qtext(t.deltaReferenceShort()).toUpper();
      base_ = new BaseBadge(word, view_.rowColour, this);
      break;
    }
    case LapListRowView::Base::choosable: {
      auto* button = new QToolButton(this);
      button->setIcon(emptyCircleIcon());
      button->setAutoRaise(true);
      button->setFixedWidth(30);
      button->setToolTip(qtext(t.desktopLapAnalysisSetReference()));
      // The button takes a left press for itself, so choosing the base does not also toggle the
      // lap. A right press is not used by the button and still opens the row's colour menu.
      connect(button, &QToolButton::clicked, this, [this] {
        if (actions_.selectBase) actions_.selectBase();
      });
      base_ = button;
      break;
    }
    case LapListRowView::Base::none:
      base_ = new QWidget(this);
      base_->setFixedWidth(30);
      break;
  }
  base_->setObjectName(QStringLiteral("lap-analysis-base-") + view_.key);
  row->addWidget(base_);

  // Created for removable laps only.
  if (view_.removable) {
    remove_ = new QToolButton(this);
    remove_->setObjectName(QStringLiteral("lap-analysis-remove-") + view_.key);
    remove_->setIcon(closeIcon());
    remove_->setIconSize(QSize(16, 16));
    remove_->setAutoRaise(true);
    remove_->setToolTip(qtext(t.desktopLapAnalysisRemoveAddedLap()));
    connect(remove_, &QToolButton::clicked, this, [this] {
      if (actions_.remove) actions_.remove();
    });
    row->addWidget(remove_);
  }

  // A second line under the row, present only when the facts carry a source.
  if (facts_.sourceLabel) {
    auto* source = plainLabel(*facts_.sourceLabel, desktopTheme().fontOfSize(10.5), c.mutedText, this);
    source->setObjectName(QStringLiteral("lap-list-source"));
    source->setContentsMargins(34, 0, 0, 0);
    source->setToolTip(qtext(t.desktopLapAnalysisAddedLapNoVideo()));
    column->addWidget(source);
  }

  // The effect fades the row together with its child widgets. It is set only when needed, because
  // Qt then renders the row through an off-screen image; the row owns the effect.
  if (view_.opacity < 1.0) {
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(view_.opacity);
    setGraphicsEffect(effect);
  }
}

// Builds a new menu at each call and leaves its lifetime to the caller or the given parent. The
// entries call back into this row, and their connections end with it.
QMenu* LapListRow::makeColourMenu(QWidget* parent) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("lap-analysis-colour-menu"));
  const auto add = [&](const QIcon& icon, const QString& name, const QString& key, bool checked,
                       std::optional<LapIdentityColor> colour) {
    auto* action = menu->addAction(icon, literalMnemonicText(name));
    action->setObjectName(QStringLiteral("lap-analysis-colour-") + view_.key + QLatin1Char('-') + key);
    action->setCheckable(true);
    action->setChecked(checked);
    // The colour is captured by value, since the action fires after this function has returned. An
    // empty optional asks for the automatic colour.
    connect(action, &QAction::triggered, this, [this, colour] {
      if (actions_.chooseColour) actions_.chooseColour(colour);
    });
  };
  for (const auto colour : lap_analysis::kLapIdentityColors) {
    // An empty chosenColour equals none of these colours, so no chip is checked then, and the
    // automatic entry below is checked instead.
    add(colourChipIcon(identityQColor(colour)), lapIdentityColourName(t, colour), qtext(lap_analysis::nameOf(colour)),
        facts_.chosenColour == colour, colour);
  }
  menu->addSeparator();
  add(desktopPaintedIcon(16,
                         [](QPainter& p) {
                           p.setPen(Qt::NoPen);
                           p.setBrush(desktopTheme().colors().primary);
                           // Eight points around the centre (8, 8), alternately a tip 7 away along
                           // an axis and an inner corner offset by 1.6 both ways: 8 - 1.6 = 6.4
                           // and 8 + 1.6 = 9.6.
                           const QPointF star[] = {{8, 1}, {9.6, 6.4}, {15, 8}, {9.6, 9.6},
                                                   {8, 15}, {6.4, 9.6}, {1, 8}, {6.4, 6.4}};
                           p.drawPolygon(star, 8);
                         }),
      qtext(t.desktopLapAnalysisLapColourAutomatic()), QStringLiteral("automatic"), !facts_.chosenColour, std::nullopt);
  return menu;
}

void LapListRow::mousePressEvent(QMouseEvent* event) {
  // The press is reported for faded rows too; the callback decides what becomes of it.
  if (event->button() == Qt::LeftButton) {
    if (actions_.toggleShown) actions_.toggleShown();
    event->accept();
    return;
  }
  if (event->button() == Qt::RightButton) {
    auto* menu = makeColourMenu(this);
    // popup() returns at once, so the menu cannot be a local object. Deleting it on close keeps
    // each right click from leaving another menu behind as a child of the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  QFrame::mousePressEvent(event);
}

void LapListRow::paintEvent(QPaintEvent* event) {
  // The painter lives inside this block so that it has ended before QFrame::paintEvent may open
  // its own; a widget takes one active painter at a time. Drawn first, the tint lies beneath the
  // frame.
  if (facts_.drawnColour) {
    QPainter p(this);
    p.fillRect(rect(), withAlpha(*facts_.drawnColour, 0.10));
    // The 2-wide strip marks the leading edge. In a right-to-left layout a row 260 wide has it at
    // 258.
    const int edge = layoutDirection() == Qt::RightToLeft ? width() - 2 : 0;
    p.fillRect(QRect(edge, 0, 2, height()), *facts_.drawnColour);
  }
  QFrame::paintEvent(event);
}

// Keeps the overlay state it is built with: a flip of the switch goes out through the callback,
// and the notice goes by the value given here.
LapAnalysisSettingsSection::LapAnalysisSettingsSection(SessionVideoViewModel* model, bool showOverlays,
                                                       std::function<void(bool)> onSetShowOverlays, QWidget* parent)
    : QWidget(parent), model_(model), showOverlays_(showOverlays) {
  setObjectName(QStringLiteral("lap-analysis-settings"));
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 8);
  column->setSpacing(6);
  switch_ = new LayoutSwitchRow(qtext(texts->desktopLapAnalysisShowOverlays()), showOverlays, std::move(onSetShowOverlays), this);
  switch_->setObjectName(QStringLiteral("lap-analysis-show-overlays"));
  column->addWidget(switch_);
  // The caption the session page shows beside the same picker.
  auto* caption = new QLabel(qtext(texts->videoLayoutOverlayLayout()), this);
  caption->setFont(desktopTheme().fontOfSize(11));
  caption->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  column->addWidget(caption);
  picker_ = new DesktopVideoLayoutDropdown(model, this);
  picker_->setObjectName(QStringLiteral("lap-analysis-layout-picker"));
  column->addWidget(picker_);
  noticeSlot_ = new UnrecordedOverlayChannelsNoticeSlot(false, QStringLiteral("lap-analysis-unrecorded-channels"), this);
  column->addWidget(noticeSlot_);
  // The changed signal is declared in SessionReviewSource, so the view model has to be one. The
  // notice slot must exist by now, since the handler uses it.
  if (model_) connect(model_, &SessionReviewSource::changed, this, &LapAnalysisSettingsSection::refreshNotice);
  // The signal covers later changes only; this fills the notice for the state at construction.
  refreshNotice();
}

UnrecordedOverlayChannelsNotice* LapAnalysisSettingsSection::notice() const { return noticeSlot_->notice(); }

void LapAnalysisSettingsSection::refreshNotice() {
  // With overlays off or no model, an empty list is passed, so channel ids set earlier do not
  // linger in the slot.
  noticeSlot_->setChannelIds(model_ && showOverlays_ ? model_->unrecordedOverlayChannelIds() : std::vector<std::string>{});
}

LapAnalysisInspector::LapAnalysisInspector(LapAnalysisInspectorInputs in, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("lap-analysis-inspector"));
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  const auto& t = *texts;
  const auto& c = desktopTheme().colors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 0);
  column->setSpacing(0);

  // Filled completely before it is handed to the laps section as its body.
  auto* list = new QWidget(this);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 4, 0, 4);
  listColumn->setSpacing(2);
  for (const auto& facts : in.rows) {
    // Without a factory the row gets empty actions. That is allowed, because LapListRow tests each
    // callback before calling it.
    auto actions = in.actionsFor ? in.actionsFor(facts.lap) : LapListRowActions{};
    auto* row = new LapListRow(facts, std::move(actions), list);
    rows_.push_back(row);
    listColumn->addWidget(row);
  }
  // Explains why further laps are not drawn. The caller decides when that is so; the rows are not
  // counted here.
  if (in.drawnFull) {
    auto* limit = new QLabel(qtext(t.desktopLapAnalysisDrawnLapLimit(6)), list);
    limit->setObjectName(QStringLiteral("lap-analysis-drawn-limit"));
    limit->setWordWrap(true);
    limit->setFont(desktopTheme().fontOfSize(11));
    limit->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.mutedText)));
    listColumn->addWidget(limit);
  }
  if (in.canAddLaps) {
    addLap_ = new QPushButton(qtext(t.desktopLapAnalysisAddLap()), list);
    addLap_->setObjectName(QStringLiteral("lap-analysis-add-lap"));
    addLap_->setFlat(true);
    addLap_->setIcon(plusIcon(c.primary));
    // While a lap is being added the button stays visible but disabled, so a second request cannot
    // start from it.
    addLap_->setEnabled(!in.addingLap);
    addLap_->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; padding: 4px 0; }")
                               .arg(cssColor(c.primary)));
    // An empty function is not connected, because calling one would throw at the click.
    if (in.onAddLap) connect(addLap_, &QPushButton::clicked, this, in.onAddLap);
    // The button shares a line with a stretch, so it keeps its own width and the empty space
    // beside it does not react to clicks.
    auto* line = new QHBoxLayout;
    line->addWidget(addLap_);
    line->addStretch(1);
    listColumn->addLayout(line);
  }
  // Independent of canAddLaps, so the failure can be shown even when the button is absent.
  if (in.addLapFailed) {
    auto* failed = new QLabel(qtext(t.desktopLapAnalysisAddLapFailed()), list);
    failed->setObjectName(QStringLiteral("lap-analysis-add-lap-failed"));
    failed->setWordWrap(true);
    failed->setFont(desktopTheme().fontOfSize(11));
    failed->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.error)));
    listColumn->addWidget(failed);
  }

  // Wraps a body in a titled, collapsible section and appends it to the column, so the order of
  // the calls below is the order on screen. The reference captures are fine because it runs only
  // within this constructor.
  const auto section = [&](const std::string& id, const QString& title, QWidget* child, const QString& count,
                           bool rule) {
    auto* trailing = new QLabel(count);
    trailing->setTextFormat(Qt::PlainText);
    trailing->setFont(monoFont(11));
    trailing->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.mutedText)));
    DesktopInspectorSection::Spec spec;
    spec.title = title;
    // Sections are open unless listed as collapsed. The id looked up here is the one handed to
    // onToggleSection, so the two uses must stay the same.
    spec.expanded = !in.collapsedSections.contains(id);
    // Copies the callback and the id, since a toggle comes long after the constructor's inputs are
    // gone.
    spec.onToggle = [toggle = in.onToggleSection, id] {
      if (toggle) toggle(id);
    };
    spec.child = child;
    spec.trailing = trailing;
    spec.key = QStringLiteral("lap-analysis-section-") + QString::fromStdString(id);
    spec.rule = rule;
    auto* s = new DesktopInspectorSection(spec, this);
    column->addWidget(s);
    return s;
  };
  // Counts every listed lap, drawn or not. As the first section it has no rule above it.
  laps_ = section("laps", qtext(t.sessionImportLapsLabel()), list, QString::number(in.rows.size()), false);
  // The picker is built by the caller; with none given, the section is left out and channels_ is
  // not assigned here.
  if (in.channelPicker) {
    channels_ = section("channels", qtext(t.desktopLapAnalysisChannels()), in.channelPicker, in.channelsCount, true);
  }
  if (in.overlayViewModel) {
    settingsBody_ = new LapAnalysisSettingsSection(in.overlayViewModel, in.showOverlays, in.onSetShowOverlays, this);
    settings_ = section("settings", qtext(t.desktopLapAnalysisSettings()), settingsBody_, QString(), true);
  }
  column->addSpacing(16);
  // Absorbs the height left over, so the sections stay packed at the top when some are collapsed.
  column->addStretch(1);
}

}  // namespace quorvane::desktop
