/*
 * Turns one snapshot of background work into the segments and tooltip the status bar shows.
 * describeTaskStatus goes through imports, exports, syncs and attention in that fixed order and
 * adds a segment for each kind that has something to report, so the order of segments does not
 * depend on the order of tasks. It keeps no state between calls.
 */
#include "desktop/shell/desktop_task_status.h"

#include <cmath>

namespace quorvane::desktop {
namespace {

const QString kDot = QStringLiteral(" · ");

// Paused wins over everything else. Otherwise the first running export speaks for all: the second
// of three at 0.42 gives position 2, count 3 and 42 percent. With none running, or no progress
// known for it, the text is the queued one.
QString exportText(const DesktopTaskSnapshot& s, const ShellTexts& texts) {
  const int count = static_cast<int>(s.activeExports.size());
  if (s.exportingPaused) return texts.backgroundTaskBannerExportPaused(count);
  int running = -1;
  for (int i = 0; i < count; ++i) {
    if (s.activeExports[static_cast<size_t>(i)].running) {
      running = i;
      break;
    }
  }
  if (running < 0 || !s.activeExports[static_cast<size_t>(running)].progressFraction) return texts.videoExportQueued();
  const int percent = percentOf(*s.activeExports[static_cast<size_t>(running)].progressFraction);
  if (count == 1) return texts.backgroundTaskProgressStatus(texts.videoExportRenderingStatus(), percent);
  return texts.backgroundTaskBannerExportProgress(running + 1, count, percent);
}

}  // namespace

// The result is not clamped: 0.125 gives 13 and 1.2 gives 120.
int percentOf(double fraction) { return static_cast<int>(std::round(fraction * 100.0)); }

QString withWaitingSuffix(const QString& text, int waiting, const ShellTexts& texts) {
  if (waiting < 1) return text;
  return text + kDot + texts.desktopStatusTasksWaiting(waiting);
}

DesktopTaskStatus describeTaskStatus(const DesktopTaskSnapshot& s, const ShellTexts& texts) {
  DesktopTaskStatus out;
  if (s.activeTasks.empty() && s.attentionCount == 0) return out;

  std::vector<const DesktopActiveTask*> imports, syncs;
  for (const auto& t : s.activeTasks) {
    if (t.kind == DesktopActiveTask::Kind::import) imports.push_back(&t);
    if (t.kind == DesktopActiveTask::Kind::sync) syncs.push_back(&t);
  }
  if (!imports.empty()) {
    out.segments.push_back({QStringLiteral("desktop-status-import"), DesktopIconName::download,
                            withWaitingSuffix(imports.front()->status, static_cast<int>(imports.size()) - 1, texts)});
  }
  if (!s.activeExports.empty()) {
    out.segments.push_back({QStringLiteral("desktop-status-export"), DesktopIconName::movie, exportText(s, texts)});
  }
  if (!syncs.empty()) {
    // One sync past the queue is enough for the active text. Of three syncs with one past, two are
    // counted as waiting; with none past, the queued text stands for the first and the other two
    // are counted.
    int past = 0;
    for (const auto* t : syncs) past += t->syncPastQueued ? 1 : 0;
    const int n = static_cast<int>(syncs.size());
    const QString text = past > 0
                             ? withWaitingSuffix(texts.desktopBackgroundTasksKindAutoSync(), n - past, texts)
                             : withWaitingSuffix(texts.desktopBackgroundTasksSyncQueued(), n - 1, texts);
    out.segments.push_back({QStringLiteral("desktop-status-sync"), DesktopIconName::sync, text});
  }
  if (s.attentionCount > 0) {
    out.segments.push_back({QStringLiteral("desktop-status-attention"), DesktopIconName::error,
                            texts.desktopBackgroundTasksAttention(s.attentionCount), true});
  }

  QStringList lines{texts.desktopNavBackgroundTasks()};
  // The tooltip names at most eight tasks: eleven give eight lines and a count of 3.
  const int shown = std::min<int>(8, static_cast<int>(s.activeTasks.size()));
  for (int i = 0; i < shown; ++i) {
    const auto& t = s.activeTasks[static_cast<size_t>(i)];
    lines << t.title + kDot + t.status;
  }
  if (s.activeTasks.size() > 8) lines << texts.desktopStatusTasksWaiting(static_cast<int>(s.activeTasks.size()) - 8);
  if (s.attentionCount > 0) lines << texts.desktopBackgroundTasksAttention(s.attentionCount);
  out.tooltip = lines.join(QLatin1Char('\n'));
  return out;
}

}  // namespace quorvane::desktop
