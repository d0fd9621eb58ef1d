#include "desktop/app/startup_paint_marker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace quorvane::desktop {

bool startupPaintMarkerRequested() { return !qEnvironmentVariableIsEmpty(kStartupPaintMarkerVariable); }

StartupPaintMarker::StartupPaintMarker(QWidget* page, std::function<bool()> isReady, const char* line, std::FILE* out)
    : QObject(page), page_(page), isReady_(std::move(isReady)), line_(line), out_(out) {
  // The page's children paint themselves: only an application-wide filter sees every one of them.
  QCoreApplication::instance()->installEventFilter(this);
}

bool StartupPaintMarker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Paint || pending_ || !page_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || (widget != page_ && !page_->isAncestorOf(widget)) || !isReady_()) return false;
  pending_ = true;
  QCoreApplication::instance()->removeEventFilter(this);
  // After the pass that this paint belongs to has reached the window.
  QTimer::singleShot(0, this, [this] {
    std::fputs(line_, out_);
    std::fputc('\n', out_);
    std::fflush(out_);
    deleteLater();
  });
  return false;
}

void markSessionsPagePaint(QWidget* page, std::function<bool()> isReady) {
  // Once a run: a later shell (after signing out and in) is no start.
  static bool watched = false;
  if (watched || !startupPaintMarkerRequested()) return;
  watched = true;
  new StartupPaintMarker(page, std::move(isReady), kSessionsPagePaintedLine);
}

}  // namespace quorvane::desktop
