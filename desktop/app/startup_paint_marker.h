#pragma once

// For measuring the program's start from outside: with QUORVANE_STARTUP_PAINT_MARKER set to a non-empty value
// in the environment, the first paint of a watched page once it is ready writes one line,
// "quorvane: sessions page painted", to standard output (flushed at once). Without the variable nothing is
// watched; nothing shows on screen either way.

#include <QObject>
#include <QPointer>
#include <cstdio>
#include <functional>

class QWidget;

namespace quorvane::desktop {

inline constexpr char kStartupPaintMarkerVariable[] = "QUORVANE_STARTUP_PAINT_MARKER";
inline constexpr char kSessionsPagePaintedLine[] = "quorvane: sessions page painted";

// Whether this run asked for the marker.
bool startupPaintMarkerRequested();

// Writes `line` to `out` after the first paint pass that paints `page` or a widget inside it while `isReady`
// holds, then stops watching. The line follows the whole pass, not the first widget of it.
class StartupPaintMarker final : public QObject {
  Q_OBJECT

 public:
  StartupPaintMarker(QWidget* page, std::function<bool()> isReady, const char* line, std::FILE* out = stdout);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> page_;
  std::function<bool()> isReady_;
  const char* line_;
  std::FILE* out_;
  bool pending_ = false;
};

// Watches `page` for the sessions page's line when the run asked for it; the watcher lives as long as the page.
void markSessionsPagePaint(QWidget* page, std::function<bool()> isReady);

}  // namespace quorvane::desktop
