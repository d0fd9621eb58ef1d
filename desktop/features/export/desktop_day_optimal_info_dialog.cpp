/*
 * Turns an optional composite into plain display strings, then lays those strings out in a dialog.
 * The first step touches no widget and settles which form applies; the second shows the list of
 * passes and the closing time only where the strings carry them. No state is kept between calls:
 * each call builds a new dialog from the composite as it is at that moment, so later changes to
 * the composite do not reach an open dialog.
 */
#include "desktop/features/export/desktop_day_optimal_info_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/features/export/desktop_export_texts.h"
#include "desktop/features/export/desktop_export_widgets.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {


}  // namespace

DayOptimalInfoTexts dayOptimalInfoTexts(const l10n::AppLocalizations& t,
                                        const std::optional<video_export::DayOptimalVideoComposite>& composite) {
  DayOptimalInfoTexts texts;
  // Returning early leaves `notOnVideo` empty and `dayOptimalTime` unset, which is how the dialog
  // knows to leave out both blocks.
  if (!composite || composite->substitutions.empty()) {
    texts.title = t.dayVideoExportUnitDayOptimal();
    texts.explanation = t.dayVideoExportDayOptimalHint();
    return texts;
  }
  texts.title = t.videoOptimalUnitTitle();
  const auto count = static_cast<std::int64_t>(composite->substitutions.size());
  // The lost time can be absent; the sentence then gives only the number of substituted sectors.
  const auto lost = composite->lostTime();
  texts.explanation = lost ? t.dayVideoExportDayOptimalPartlyFilmed(count, video_export::formatDayOptimalLostTime(*lost))
                           : t.dayVideoExportDayOptimalPartlyFilmedUnknown(count);
  for (const auto& substitution : composite->substitutions) {
    // `sectionIndex` counts from zero, so index 2 reads as sector 3; the lap number is passed on
    // unchanged.
    std::string line = t.sectorShortLabel(substitution.sectionIndex + 1) + " · " + t.liveLapNumber(substitution.lap);
    // Lines can come from different sessions, so the start time helps tell equal lap numbers
    // apart. A session with no known start keeps its line, just without the time.
    const auto started = composite->sessionStartTimes.find(substitution.sessionKey);
    if (started != composite->sessionStartTimes.end()) {
      const DateTime local = started->second.toLocal();
      line += " · " + l10n::formatSessionHistoryTime(local);
    }
    texts.notOnVideo.push_back(std::move(line));
  }
  texts.dayOptimalTime = t.videoOptimalDayOptimalTime(formatLapDurationMs(composite->dayOptimalLapDurationMs));
  return texts;
}

QDialog* showDayOptimalInfoDialog(QWidget* context, const std::optional<video_export::DayOptimalVideoComposite>& composite) {
  const auto localizations = l10n::appLocalizationsOrSystem(context);
  const auto texts = dayOptimalInfoTexts(*localizations, composite);
  auto* dialog = new QDialog(context);
  dialog->setObjectName(QStringLiteral("day-optimal-info-dialog"));
  // Accepting the dialog also deletes it, so a caller must not use the returned pointer after
  // closing without guarding it, for example with a QPointer.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setLayoutDirection(localizations->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  dialog->setWindowTitle(exportText(texts.title));
  dialog->setMinimumWidth(400);
  dialog->setMaximumWidth(480);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(8);
  column->addWidget(exportTextLabel(exportText(texts.title), DesktopTextRole::titleLarge, QStringLiteral("day-optimal-info-title")));
  // Created without a parent; `setWidget` below hands it to the scroll area, which then owns it
  // and its labels.
  auto* body = new QWidget;
  auto* lines = new QVBoxLayout(body);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(4);
  lines->addWidget(exportTextLabel(exportText(texts.explanation), DesktopTextRole::bodyMedium,
                             QStringLiteral("day-optimal-info-explanation")));
  const QString muted = QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText));
  if (!texts.notOnVideo.empty()) {
    lines->addSpacing(16);
    lines->addWidget(exportTextLabel(exportText(localizations->videoOptimalMissingHeading()), DesktopTextRole::labelLarge));
    for (const auto& text : texts.notOnVideo) {
      auto* line = exportTextLabel(exportText(text), DesktopTextRole::bodyMedium, QStringLiteral("day-optimal-info-missing"));
      line->setStyleSheet(muted);
      lines->addWidget(line);
    }
  }
  if (texts.dayOptimalTime) {
    lines->addSpacing(16);
    auto* time = exportTextLabel(exportText(*texts.dayOptimalTime), DesktopTextRole::bodyMedium,
                           QStringLiteral("day-optimal-info-time"));
    time->setStyleSheet(muted);
    lines->addWidget(time);
  }
  // The scroll area stretches the body to fill its viewport; this takes up the spare height so
  // that a short text stays at the top.
  lines->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(body);
  // Only the body scrolls, so the title and the button stay visible however many passes are
  // listed.
  column->addWidget(scroll, 1);
  // The catalogue's own closing label, so that the button speaks the dialog's language.
  auto* ok = new QPushButton(exportText(localizations->closeButton()));
  ok->setObjectName(QStringLiteral("day-optimal-info-ok"));
  ok->setFlat(true);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  actions->addWidget(ok);
  column->addLayout(actions);
  // Returns at once without waiting for the user, so the caller gets the dialog while it is still
  // open.
  dialog->open();
  return dialog;
}

}  // namespace quorvane::desktop
