#pragma once

#include <QString>
#include <vector>

#include "desktop/shell/desktop_shell_services.h"
#include "desktop/shell/shell_texts.h"
#include "desktop/theme/desktop_icons.h"

namespace quorvane::desktop {

// One segment of the status bar's task summary.
struct DesktopTaskStatusSegment {
  QString key;  // desktop-status-import, -export, -sync or -attention
  DesktopIconName icon;
  QString text;
  bool alert = false;
};

struct DesktopTaskStatus {
  std::vector<DesktopTaskStatusSegment> segments;  // empty: the summary is not shown
  QString tooltip;
};

// The status bar's summary of what the background task centre is doing.
DesktopTaskStatus describeTaskStatus(const DesktopTaskSnapshot& snapshot, const ShellTexts& texts);

// text, or text · "n more waiting" when n is at least 1.
QString withWaitingSuffix(const QString& text, int waiting, const ShellTexts& texts);

// A fraction as a whole percentage, halves away from zero.
int percentOf(double fraction);

}  // namespace quorvane::desktop
