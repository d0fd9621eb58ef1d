// The block under the session's video player: what it shows for each state of the importer, that it follows
// the importer's changes by itself, and where its buttons lead.

#include "desktop/features/import/desktop_session_import_activity.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include "tests/support/fake_session_import.h"
#include "tests/support/localized_window.h"

namespace quorvane::desktop {
namespace {

using testing::FakeSessionImport;

// The session id matches the one the blocks are built for, and the task id is what the cancel test
// expects to get back.
DesktopImportActivity activityOf(bool queued) {
  DesktopImportActivity activity;
  activity.taskId = "task-7";
  activity.queued = queued;
  activity.sessionIds = {"s1"};
  return activity;
}

// An empty total stands for a copy whose size is not known, which leaves the bar without an end to
// measure against.
session_video::VideoImportProgress copyProgress(std::int64_t done, std::optional<std::int64_t> total) {
  session_video::VideoImportProgress progress;
  progress.stage = session_video::VideoImportStage::downloading;
  progress.fileIndex = 1;
  progress.fileCount = 2;
  progress.bytesTransferred = done;
  progress.totalBytes = total;
  return progress;
}

// findChildren searches the whole tree below the widget, so labels inside nested layouts and rows
// are included.
QStringList labelTexts(const QWidget& widget) {
  QStringList texts;
  for (auto* label : widget.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// Null when the block has no such button, which the tests use to check that one is absent.
QPushButton* button(const QWidget& widget, const char* key) {
  return widget.findChild<QPushButton*>(QString::fromLatin1(key));
}

TEST(DesktopSessionImportActivityTest, EachStateOfTheImporterShowsItsLinesAndButtons) {
  // One state of the importer and what the block must show for it. An empty queuedLine or cancel
  // means that the label or button must not exist, which is stricter than having no text.
  struct Case {
    const char* name;
    std::function<void(FakeSessionImport&)> set;
    bool shows;
    std::optional<QString> queuedLine;
    std::optional<QString> cancel;  // none: no cancel button
    bool cancelEnabled;
    bool bar;
    // Told by the bar's maximum: a QProgressBar whose range is 0 to 0 shows a busy animation
    // without a value.
    bool determinate;
    bool bytesLine;
    bool waitingBehind;
  };
  const Case cases[] = {
      {"nothing for the session", [](FakeSessionImport&) {}, false, {}, {}, false, false, false, false, false},
      {"an error alone is not activity", [](FakeSessionImport& f) { f.error = DesktopImportError::diskFull; },
       false, {}, {}, false, false, false, false, false},
      {"queued third", [](FakeSessionImport& f) {
         f.busy = true;
         // The position counts the jobs ahead, starting at 0: position 2 is third in line and
         // waits for 2 imports, while position 0 reads as waiting to start.
         f.queuePosition = 2;
         f.activity = activityOf(true);
       }, true, QStringLiteral("Waiting for 2 imports to finish first."), QStringLiteral("Cancel import"), true,
       false, false, false, false},
      {"queued first", [](FakeSessionImport& f) {
         f.busy = true;
         f.queuePosition = 0;
         f.activity = activityOf(true);
         f.cancellable = false;  // a queued job is always cancellable
       }, true, QStringLiteral("Waiting to start."), QStringLiteral("Cancel import"), true, false, false, false, false},
      {"picked files copying", [](FakeSessionImport& f) {
         f.busy = true;
         f.activity = activityOf(false);
         // For a running job this removes the cancel button altogether; it is not just disabled.
         f.cancellable = false;
         f.progress = copyProgress(250, 1000);
       }, true, {}, {}, false, true, true, true, false},
      {"copying, cancel asked", [](FakeSessionImport& f) {
         f.busy = true;
         f.activity = activityOf(false);
         // Once cancelling was asked for, the button stays but is disabled and changes its text,
         // so a second click can't ask again.
         f.cancelWasRequested = true;
         f.progress = copyProgress(250, 1000);
       }, true, {}, QStringLiteral("Stopping…"), false, true, true, true, false},
      {"copying without a total", [](FakeSessionImport& f) {
         f.busy = true;
         f.activity = activityOf(false);
         f.progress = copyProgress(250, std::nullopt);
       }, true, {}, QStringLiteral("Cancel import"), true, true, false, false, false},
      {"scanning, another job of the session behind", [](FakeSessionImport& f) {
         f.busy = true;
         f.scanning = true;
         // The job itself is running, so the bar shows together with a waiting line for the job
         // behind it. With a count of 1 the line uses the singular.
         f.waitingBehind = 1;
         f.activity = activityOf(false);
       }, true, QStringLiteral("Waiting for 1 import to finish first."), QStringLiteral("Cancel import"), true,
       true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = testing::windowIn("en");
    FakeSessionImport importer;
    // The state is set before the block is built and changed() is not emitted, so the constructor
    // alone has to show it.
    c.set(importer);
    bool opened = false;
    // The window is the block's parent and deletes it, so the plain new needs no matching delete.
    auto* block = new DesktopSessionImportActivity(&importer, "s1", [&] { opened = true; }, window.get());
    EXPECT_EQ(block->objectName(), QStringLiteral("desktop-import-progress-under-player"));
    EXPECT_EQ(block->showsActivity(), c.shows);
    EXPECT_EQ(block->isHidden(), !c.shows);
    // A block without activity holds no child widgets at all, so the remaining checks have nothing
    // to look at.
    if (!c.shows) {
      EXPECT_TRUE(block->findChildren<QWidget*>().isEmpty());
      continue;
    }
    auto* queued = block->findChild<QLabel*>(QStringLiteral("desktop-import-queued"));
    EXPECT_EQ(queued ? std::optional<QString>(queued->text()) : std::nullopt, c.queuedLine);
    EXPECT_EQ(block->findChild<QWidget*>(QStringLiteral("desktop-import-waiting-behind")) != nullptr, c.waitingBehind);
    auto* cancel = button(*block, "desktop-import-cancel");
    EXPECT_EQ(cancel ? std::optional<QString>(cancel->text()) : std::nullopt, c.cancel);
    if (cancel) EXPECT_EQ(cancel->isEnabled(), c.cancelEnabled);
    auto* bar = block->findChild<QProgressBar*>(QStringLiteral("desktop-import-progress-bar"));
    ASSERT_EQ(bar != nullptr, c.bar);
    if (bar) {
      EXPECT_EQ(bar->minimumWidth(), 320);
      EXPECT_EQ(bar->maximum() > 0, c.determinate);
      // With 250 of 1000 bytes, a bar counting bytes and one counting thousandths would both stand
      // at 250.
      if (c.determinate) EXPECT_EQ(bar->value(), 250);
    }
    const auto texts = labelTexts(*block);
    const bool bytes = std::any_of(texts.begin(), texts.end(),
                                   [](const QString& text) { return text.contains(QStringLiteral(" / ")); });
    EXPECT_EQ(bytes, c.bytesLine);
    // The link to the background tasks goes with every queued line.
    auto* link = button(*block, "desktop-import-view-background-tasks");
    EXPECT_EQ(link != nullptr, c.queuedLine.has_value());
    if (link) {
      // mouseClick delivers its events before it returns, so the callback's effect can be checked
      // on the next line.
      QTest::mouseClick(link, Qt::LeftButton);
      EXPECT_TRUE(opened);
    }
  }
}

// One block lives through idle, queued, running and idle again. After construction it hears of
// changes only through changed().
TEST(DesktopSessionImportActivityTest, ItFollowsTheImporterAndCancelsTheSessionsJob) {
  auto window = testing::windowIn("en");
  FakeSessionImport importer;
  auto* block = new DesktopSessionImportActivity(&importer, "s1", {}, window.get());
  EXPECT_FALSE(block->showsActivity());

  importer.busy = true;
  importer.queuePosition = 1;
  importer.activity = activityOf(true);
  // The checks follow without a turn of the event loop, so the block must update within the signal
  // itself.
  emit importer.changed();
  ASSERT_TRUE(block->showsActivity());
  EXPECT_FALSE(block->isHidden());
  // No way to open the background tasks: no link.
  EXPECT_EQ(button(*block, "desktop-import-view-background-tasks"), nullptr);
  auto* cancel = button(*block, "desktop-import-cancel");
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  // Cancelling names the job by the activity's task id, not by the session the block belongs to.
  EXPECT_EQ(importer.cancelled, (std::vector<std::string>{"task-7"}));

  // The job started: the queued line gives way to the progress.
  importer.queuePosition.reset();
  importer.activity = activityOf(false);
  importer.progress = copyProgress(10, 100);
  emit importer.changed();
  // A label only scheduled with deleteLater would still be found here, as no event loop has run
  // since the signal. The old line must have left the block already.
  EXPECT_EQ(block->findChildren<QLabel*>(QStringLiteral("desktop-import-queued")).size(), 0);
  EXPECT_NE(block->findChild<QProgressBar*>(QStringLiteral("desktop-import-progress-bar")), nullptr);

  // All three are cleared before the signal, so the block sees a finished job and no half-cleared
  // state.
  importer.busy = false;
  importer.activity.reset();
  importer.progress.reset();
  emit importer.changed();
  EXPECT_FALSE(block->showsActivity());
  EXPECT_TRUE(block->isHidden());
}

// The Arabic wording is not pinned: the line must only be present, not empty and different from
// the English one for the same count.
TEST(DesktopSessionImportActivityTest, TheQueuedLineReadsInTheWindowsLanguage) {
  auto window = testing::windowIn("ar");
  FakeSessionImport importer;
  importer.busy = true;
  importer.queuePosition = 3;
  importer.activity = activityOf(true);
  auto* block = new DesktopSessionImportActivity(&importer, "s1", {}, window.get());
  auto* queued = block->findChild<QLabel*>(QStringLiteral("desktop-import-queued"));
  ASSERT_NE(queued, nullptr);
  EXPECT_NE(queued->text(), QStringLiteral("Waiting for 3 imports to finish first."));
  EXPECT_FALSE(queued->text().isEmpty());
  // Qt's default text format guesses whether a string is rich text; plain text shows the
  // translation literally.
  EXPECT_EQ(queued->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace quorvane::desktop
