#pragma once

// Pictures of a window for docs/screenshots, saved only when QUORVANE_SCREENSHOT_DIR names a folder.

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

#include "tests/support/main_loop.h"

namespace quorvane::testing {

// The folder pictures go to, made if missing; none when QUORVANE_SCREENSHOT_DIR is not set.
inline std::optional<QString> screenshotFolder() {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) return std::nullopt;
  QDir().mkpath(folder);
  return folder;
}

// Lets what was asked for paint and what was let go be deleted before a picture of the settled window.
inline void settleForShot() {
  runLoopUntil([] { return false; }, std::chrono::milliseconds(600));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  drainEvents();
}

// Saves `window` as folder/name.png: what the screen shows of it, or what its widgets draw now with
// `grabWidgets` (the first frame after a request) and wherever the screen gives nothing.
inline bool saveWindowShot(QWidget& window, const QString& folder, const QString& name, bool grabWidgets = false) {
  QPixmap shot = grabWidgets ? window.grab() : window.screen()->grabWindow(window.winId());
  if (shot.isNull()) shot = window.grab();
  return shot.save(folder + QStringLiteral("/%1.png").arg(name));
}

// Saves the settled `window` as name.png when a folder is asked for: true when none is or it was saved.
inline bool saveSettledWindowShot(QWidget& window, const QString& name) {
  const auto folder = screenshotFolder();
  if (!folder) return true;
  settleForShot();
  return saveWindowShot(window, *folder, name);
}

}  // namespace quorvane::testing
