#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace quorvane::desktop {

// The small line icons of the desktop kit, drawn with QPainter so that they
// follow the theme's colours at any size. Each has an outlined and a filled form.
enum class DesktopIconName {
  timer, dashboardCustomize, leaderboard, pendingActions, settings,
  menu, menuOpen, arrowBack, sidePanel, bugReport, systemUpdate, logout,
  download, movie, sync, error,
  chevronRight, expandMore, arrowUpward, arrowDownward,
};

void paintDesktopIcon(QPainter& painter, const QRectF& box, DesktopIconName name, bool filled, const QColor& color);

// An icon of the given logical size; mirrored horizontally when mirrored is set.
QIcon desktopIcon(DesktopIconName name, bool filled, const QColor& color, int size, bool mirrored = false);

}  // namespace quorvane::desktop
