/*
 * Starts from the theme's font for size and weight, then replaces only the families, with the
 * system's fixed font last as the fallback.
 */
#include "desktop/features/lap_analysis/charts/lap_chart_fonts.h"

#include <QFontDatabase>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

QFont lapChartMonoFont(double size, int weight) {
  QFont font = desktopTheme().fontOfSize(size, weight);
  const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  font.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("JetBrainsMono"), fixed});
  font.setStyleHint(QFont::Monospace);
  return font;
}

}  // namespace quorvane::desktop
