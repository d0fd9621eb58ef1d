#pragma once

#include <QFont>

namespace quorvane::desktop {

// Numbers of the lap analysis are set in JetBrains Mono (Debian's fonts-jetbrains-mono), else in the
// system's fixed font; sizes follow the theme's scale like every other text.
QFont lapChartMonoFont(double size, int weight = 400);

}  // namespace quorvane::desktop
