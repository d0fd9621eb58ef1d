#include "desktop/features/lap_analysis/rows/lap_rotation_row.h"

#include <cmath>

#include "core/platform/logging/app_log.h"
#include "desktop/features/lap_analysis/rows/lap_row_text.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

std::pair<QColor, QColor> lapRotationColors(const std::optional<QColor>& lapColor, const std::optional<QColor>& baseColor) {
  const auto& c = desktopTheme().colors();
  return {baseColor.value_or(c.mutedText), lapColor.value_or(c.primary)};
}

std::optional<LapRotationRowModel> lapRotationRow(const LapRotationRowInputs& inputs, const l10n::AppLocalizations& texts,
                                                  double textScale) {
  if (inputs.rotations.empty() || !inputs.baseName) return std::nullopt;
  LapRotationRowModel model;
  const auto [less, more] = lapRotationColors(inputs.lapColor, inputs.baseColor);
  model.moreColor = more;
  model.lessColor = less;
  const double d = 14 * textScale + 8;
  model.title = lapRowText(texts.analysisRotationByCornerVersus(inputs.baseName->toStdString()));
  model.topLabel = lapRowText(texts.analysisRotationTurnedMore());
  model.bottomLabel = lapRowText(texts.analysisRotationTurnedLess());
  model.height = d + 96;
  model.plotTop = d;
  const double start = inputs.windowStart;
  const double span = inputs.windowEnd - inputs.windowStart;
  // A window without a span cannot place anything: every bar collapses off the chart.
  model.bars = lapCornerRotationBarsFor(inputs.rotations, texts, [&](double x) {
    return span > 0 ? (x - start) / span : -1.0;
  });
  return model;
}

void logLapRotationBarClicked(double apexDeltaDegrees) {
  AppLog::of("desktop.lap_analysis")
      .debug("Rotation bar clicked.", {{"degrees", std::isfinite(apexDeltaDegrees) ? LogValue(static_cast<std::int64_t>(std::llround(apexDeltaDegrees))) : LogValue()}});
}

}  // namespace quorvane::desktop
