/*
 * Checks how a task snapshot becomes the status bar's text. describeTaskStatus takes a snapshot
 * and the texts and returns segments, each with a key, a text and an alert flag, plus one tooltip
 * for all of them. The helpers build snapshots and find a segment by key, so no widgets are
 * needed. Some expected texts come from ShellTexts and others are written out, so both the choice
 * of message and its final wording are covered.
 */
#include "desktop/shell/desktop_task_status.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using Kind = DesktopActiveTask::Kind;

DesktopActiveTask task(Kind kind, const QString& title, const QString& status, bool pastQueued = false) {
  return {kind, title, status, pastQueued};
}

// Gives null when no segment has the key. The result points into the status passed in, so that
// status must be a named variable that lives as long as the pointer is used.
const DesktopTaskStatusSegment* segment(const DesktopTaskStatus& s, const QString& key) {
  for (const auto& seg : s.segments) {
    if (seg.key == key) return &seg;
  }
  return nullptr;
}

DesktopTaskSnapshot exports(std::vector<DesktopExportJobStatus> jobs, bool paused = false) {
  DesktopTaskSnapshot s;
  // Adds one active task for each job, so the two lists agree in length. The loop reads
  // jobs.size() and must therefore run before the jobs are moved away below.
  for (size_t i = 0; i < jobs.size(); ++i) s.activeTasks.push_back(task(Kind::exportJob, "Export", "…"));
  s.activeExports = std::move(jobs);
  s.exportingPaused = paused;
  return s;
}

TEST(DesktopTaskStatus, NothingShowsWhenIdle) {
  const ShellTexts texts;
  const auto status = describeTaskStatus({}, texts);
  EXPECT_TRUE(status.segments.empty());
}

TEST(DesktopTaskStatus, ExportText) {
  const ShellTexts texts;
  struct Case {
    DesktopTaskSnapshot snapshot;
    QString text;
  };
  // Progress is rounded to whole per cent: 0.125 gives 13 and 0.124 gives 12. With several exports
  // the running one sets the numbers: second of three at 0.5 gives 2, 3 and 50. A pause takes
  // precedence over progress and names just the count of exports.
  const Case cases[] = {
      {exports({{true, 0.125}}), texts.backgroundTaskProgressStatus(texts.videoExportRenderingStatus(), 13)},
      {exports({{true, 0.124}}), texts.backgroundTaskProgressStatus(texts.videoExportRenderingStatus(), 12)},
      {exports({{false, std::nullopt}, {true, 0.5}, {false, std::nullopt}}),
       texts.backgroundTaskBannerExportProgress(2, 3, 50)},
      {exports({{true, 0.5}, {false, 0.2}}, true), texts.backgroundTaskBannerExportPaused(2)},
      {exports({{false, std::nullopt}}), texts.videoExportQueued()},
      {exports({{true, std::nullopt}}), texts.videoExportQueued()},  // running without progress yet
  };
  for (const auto& c : cases) {
    const auto status = describeTaskStatus(c.snapshot, texts);
    const auto* seg = segment(status, QStringLiteral("desktop-status-export"));
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->text, c.text);
  }
  // Spelled out, because the table above compares the text functions with themselves and would not
  // notice a change in the wording.
  EXPECT_EQ(texts.backgroundTaskProgressStatus(texts.videoExportRenderingStatus(), 13),
            QStringLiteral("Exporting video. (13%)"));
  EXPECT_EQ(texts.backgroundTaskBannerExportPaused(2), QStringLiteral("2 exports paused"));
}

TEST(DesktopTaskStatus, ImportsAndSyncsCarryTheWaitingSuffix) {
  const ShellTexts texts;
  DesktopTaskSnapshot s;
  s.activeTasks = {task(Kind::import, "Import A", "Copying 1 of 3"), task(Kind::import, "Import B", "Queued"),
                   task(Kind::sync, "Sync 1", "Queued"), task(Kind::sync, "Sync 2", "Queued"),
                   task(Kind::sync, "Sync 3", "Queued")};
  auto status = describeTaskStatus(s, texts);
  ASSERT_EQ(status.segments.size(), 2u);
  EXPECT_EQ(status.segments[0].key, QStringLiteral("desktop-status-import"));
  // The first import supplies the text and the other one is counted as waiting: 2 - 1 = 1.
  EXPECT_EQ(status.segments[0].text, QStringLiteral("Copying 1 of 3 · 1 more waiting"));
  EXPECT_EQ(status.segments[1].key, QStringLiteral("desktop-status-sync"));
  // Three queued syncs give the general queued text, and 3 - 1 = 2 are waiting.
  EXPECT_EQ(status.segments[1].text, texts.desktopBackgroundTasksSyncQueued() + QStringLiteral(" · ") +
                                         texts.desktopStatusTasksWaiting(2));

  // Index 3 is Sync 2, after two imports and Sync 1. One sync past the queue is enough to change
  // the leading text, even if it is not the first, while the waiting count stays at 2.
  s.activeTasks[3].syncPastQueued = true;
  status = describeTaskStatus(s, texts);
  EXPECT_EQ(status.segments[1].text, texts.desktopBackgroundTasksKindAutoSync() + QStringLiteral(" · ") +
                                         texts.desktopStatusTasksWaiting(2));
}

TEST(DesktopTaskStatus, AttentionAloneShowsOneAlertSegment) {
  const ShellTexts texts;
  DesktopTaskSnapshot s;
  s.attentionCount = 1;
  const auto status = describeTaskStatus(s, texts);
  ASSERT_EQ(status.segments.size(), 1u);
  EXPECT_EQ(status.segments[0].key, QStringLiteral("desktop-status-attention"));
  EXPECT_TRUE(status.segments[0].alert);
  EXPECT_EQ(status.segments[0].text, QStringLiteral("1 task needs attention"));
  // The tooltip opens with a heading line even when there are no active tasks to list.
  EXPECT_EQ(status.tooltip, texts.desktopNavBackgroundTasks() + QStringLiteral("\n1 task needs attention"));
}

TEST(DesktopTaskStatus, TheTooltipListsEightTasksThenTheRestAsWaiting) {
  const ShellTexts texts;
  DesktopTaskSnapshot s;
  for (int i = 1; i <= 10; ++i) {
    s.activeTasks.push_back(task(Kind::import, QStringLiteral("Import %1").arg(i), QStringLiteral("Queued")));
  }
  s.attentionCount = 2;
  const QStringList lines = describeTaskStatus(s, texts).tooltip.split(QLatin1Char('\n'));
  // One heading, eight tasks, one line for the 10 - 8 = 2 left over and one for attention make 11
  // lines.
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines[0], QStringLiteral("Background Tasks"));
  EXPECT_EQ(lines[1], QStringLiteral("Import 1 · Queued"));
  EXPECT_EQ(lines[8], QStringLiteral("Import 8 · Queued"));
  // The remainder is counted from active tasks alone; the two tasks needing attention have their
  // own line below.
  EXPECT_EQ(lines[9], QStringLiteral("2 more waiting"));
  EXPECT_EQ(lines[10], QStringLiteral("2 tasks need attention"));
}

}  // namespace
}  // namespace quorvane::desktop
