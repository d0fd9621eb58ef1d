#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <functional>

class QPainter;

namespace quorvane::desktop {

// The small line icons of the desktop kit, drawn with QPainter so that they
// follow the theme's colours at any size. Each has an outlined and a filled form.
enum class DesktopIconName {
  timer, dashboardCustomize, leaderboard, pendingActions, settings,
  menu, menuOpen, arrowBack, sidePanel, bugReport, systemUpdate, logout,
  download, movie, sync, error, cloudDone,
  chevronRight, expandMore, arrowUpward, arrowDownward, deleteBin, share,
};

void paintDesktopIcon(QPainter& painter, const QRectF& box, DesktopIconName name, bool filled, const QColor& color);

// An icon of size × size logical pixels, painted by paint at 1× and 2× (the
// painter is scaled, so paint draws in logical pixels, antialiased).
QIcon desktopPaintedIcon(int size, const std::function<void(QPainter&)>& paint);

// An icon of the given logical size; mirrored horizontally when mirrored is set.
QIcon desktopIcon(DesktopIconName name, bool filled, const QColor& color, int size, bool mirrored = false);

}  // namespace quorvane::desktop
