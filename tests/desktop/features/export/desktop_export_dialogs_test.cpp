// The export dialogs over the real wiring. The screenshot test runs only when QUORVANE_SCREENSHOT_DIR names a
// folder, under a real display (Xvfb):
//   xvfb-run -a env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='*ExportDialogsScreenshot*'
// QUORVANE_SCREENSHOT_LANGUAGES picks the languages ("ar"; English and Arabic by default).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include "desktop/features/export/desktop_session_data_export_dialog.h"
#include "desktop/features/export/desktop_video_export_dialog.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/support/export_wiring.h"
#include "tests/support/localized_window.h"
#include "tests/support/right_to_left_line.h"
#include "tests/support/window_shots.h"

namespace quorvane::desktop {
namespace {

using export_wiring::ExportWiringTest;
using export_wiring::lap;
using export_wiring::sessionWith;
using testing::runLoopUntil;

// Every test here builds on the export wiring fixture, which supplies the session builders and the
// video export service, and adds a parent window for the dialogs. The dialogs do their checks
// asynchronously, so each test runs the event loop until a named widget or a model state shows
// that the check is over.
class ExportDialogTest : public ExportWiringTest {
 protected:
  // findChild searches all descendants by object name and gives null when none matches. Tests that
  // use the result at once rely on the button existing as soon as the dialog does; a button that
  // comes later has to be waited for, as the day optimal info button is.
  QPushButton* button(QWidget& dialog, const char* key) { return dialog.findChild<QPushButton*>(key); }
  // Parent of the dialogs, in English. A dialog on a test's stack is destroyed before this member,
  // so the parent never tries to delete a stack object.
  std::unique_ptr<QWidget> window_ = testing::windowIn("en");
};

TEST_F(ExportDialogTest, QueuesTheSessionAndClosesOnceQueued) {
  auto session = filmedSession("s1", "k1");
  // The dialog lives on the heap because WA_DeleteOnClose makes Qt delete it on closing; on the
  // stack it would be destroyed twice.
  auto* dialog = new DesktopVideoExportDialog(videoExport_, session,
                                              [this, session] { return videoExport_->layoutSnapshotFor(session); },
                                              window_.get());
  // The QPointer turns null when the dialog is destroyed, so it can be asked after the close, when
  // the raw pointer must no longer be used.
  QPointer<DesktopVideoExportDialog> alive = dialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setChoosers(chooserAt(place("chosen.mp4")), {});
  dialog->show();
  // Export becomes available only once the dialog's check has run on the event loop; a click on a
  // disabled button would do nothing.
  ASSERT_TRUE(runLoopUntil([&] { return button(*dialog, "desktop-export-enqueue")->isEnabled(); }));
  EXPECT_EQ(dialog->findChild<QWidget*>("desktop-export-blocked"), nullptr);
  button(*dialog, "desktop-export-enqueue")->click();
  ASSERT_TRUE(runLoopUntil([&] { return alive.isNull(); }));
  EXPECT_EQ(queue_->entries().size(), 1u);
}

TEST_F(ExportDialogTest, AMissingClipShowsTheBlockerAndKeepsExportOff) {
  auto session = sessionWith("s1", "k1", {lap(1, 5'000, 20'000)});
  // The segment names a path at which no file is made, unlike the clips that filmed sessions link
  // to, so the check finds the session's video but not its source.
  link(session, {segment(place("gone.mp4").string())});
  DesktopVideoExportDialog dialog(videoExport_, session,
                                  [this, session] { return videoExport_->layoutSnapshotFor(session); }, window_.get());
  dialog.show();
  // The note is awaited first, since a disabled button alone could also mean that the check is
  // still running.
  ASSERT_TRUE(runLoopUntil([&] { return dialog.findChild<QWidget*>("desktop-export-blocked") != nullptr; }));
  EXPECT_FALSE(button(dialog, "desktop-export-enqueue")->isEnabled());
  EXPECT_EQ(dialog.sessionViewModel()->blocker(), DesktopVideoExportBlocker::sourceFileMissing);
}

TEST_F(ExportDialogTest, TheFastBadgeShowsOnlyWithFastEncodersAndExplainsItself) {
  auto session = filmedSession("s1", "k1");
  auto snapshot = [this, session] { return videoExport_->layoutSnapshotFor(session); };
  {
    // This dialog has a block of its own so that it is gone before the capability changes; the
    // second dialog then reads the new capability from the start.
    DesktopVideoExportDialog dialog(videoExport_, session, snapshot, window_.get());
    dialog.show();
    // An enabled export button marks the end of the check, so a hidden badge below means that
    // there is no fast encoder and not that the answer is still to come.
    ASSERT_TRUE(runLoopUntil([&] { return button(dialog, "desktop-export-enqueue")->isEnabled(); }));
    EXPECT_FALSE(button(dialog, "desktop-fast-export-badge")->isVisible());
  }
  service_->capabilities.supportsFastH264Export = true;
  DesktopVideoExportDialog dialog(videoExport_, session, snapshot, window_.get());
  dialog.show();
  ASSERT_TRUE(runLoopUntil([&] { return button(dialog, "desktop-fast-export-badge")->isVisible(); }));
  button(dialog, "desktop-fast-export-badge")->click();
  // The wait can start only after click() has returned, so the explanation has to open without
  // blocking in an event loop of its own.
  ASSERT_TRUE(runLoopUntil([&] { return dialog.findChild<QDialog*>("desktop-fast-export-explanation") != nullptr; }));
  EXPECT_EQ(observed_.recordsOf("desktop.video_export", "Fast export explanation opened.").size(), 1u);
}

TEST_F(ExportDialogTest, TheDayOptimalRowExplainsItselfInItsInfoDialog) {
  // The session is copied out of the returned vector, which dies at the end of this statement. Its
  // day holds a second drive in the same car, which is what gives the day an optimal lap to offer.
  const auto s = filmedDrives({{"S", 9}, {"T", 11}})[0];
  DesktopVideoExportDialog dialog(videoExport_, s, [this, s] { return videoExport_->layoutSnapshotFor(s); },
                                  window_.get());
  dialog.show();
  // The row is added once the optimal laps are resolved, so the test waits for the button to exist
  // and not merely for it to be enabled.
  ASSERT_TRUE(runLoopUntil([&] { return button(dialog, "desktop-export-day-optimal-info") != nullptr; }));
  EXPECT_NE(dialog.findChild<QWidget*>("desktop-export-scope-optimal"), nullptr);
  button(dialog, "desktop-export-day-optimal-info")->click();
  QDialog* info = nullptr;
  // The predicate stores the pointer it finds, so the lines after the wait use the same dialog
  // that ended it.
  ASSERT_TRUE(runLoopUntil([&] { return (info = dialog.findChild<QDialog*>("day-optimal-info-dialog")) != nullptr; }));
  EXPECT_EQ(info->findChild<QLabel*>("day-optimal-info-title")->text(), "Day Optimal Lap");
  button(*info, "day-optimal-info-ok")->click();
}

TEST_F(ExportDialogTest, LapRowsNameTheOutAndInLapsAsTheLapTableDoes) {
  // A lap the logger's clock left untimed, 20 minutes set ahead in its span, driven in 1:35.00.
  auto untimed = lap(0, 240'000, 1'535'000, SessionLapType::clockFault);
  // The label has to come from this duration: the span of 1'295'000 ms would read 21:35.00.
  untimed.durationMs = 95'000;
  // The out lap and the untimed lap both carry the number 0, so a row name built from the number
  // does not tell them apart.
  auto session = sessionWith("1797606707036644", "k1",
                             {lap(0, 0, 64'350, SessionLapType::out), lap(1, 64'350, 150'000),
                              lap(2, 150'000, 240'000), untimed, lap(3, 1'535'000, 1'540'510, SessionLapType::inLap)});
  link(session, {segment(clip("k1.mp4"))});
  DesktopVideoExportDialog dialog(videoExport_, session,
                                  [this, session] { return videoExport_->layoutSnapshotFor(session); }, window_.get());
  dialog.show();
  ASSERT_TRUE(runLoopUntil([&] { return dialog.findChild<QRadioButton*>("desktop-export-scope-lap-3") != nullptr; }));
  // The times are end minus start in hundredths of a second: 64'350 ms reads 1:04.35, 150'000 -
  // 64'350 = 85'650 ms reads 1:25.65, and 1'540'510 - 1'535'000 = 5'510 ms reads 0:05.51.
  const struct {
    const char* row;
    QString text;
  } rows[] = {{"desktop-export-scope-lap-0", QStringLiteral("Out lap · 1:04.35")},
              {"desktop-export-scope-lap-1", QStringLiteral("Lap 1 · 1:25.65")},
              {"desktop-export-scope-lap-3", QStringLiteral("In lap · 0:05.51")}};
  for (const auto& r : rows) {
    const auto* button = dialog.findChild<QRadioButton*>(QString::fromLatin1(r.row));
    ASSERT_NE(button, nullptr) << r.row;
    EXPECT_EQ(button->text(), r.text) << r.row;
  }
  // The untimed lap shares its number with the out lap, and findChild would give just one of them,
  // so its label is looked for among the texts of all radio buttons.
  QStringList named;
  for (const auto* button : dialog.findChildren<QRadioButton*>()) named << button->text();
  EXPECT_TRUE(named.contains(QStringLiteral("Not timed (clock) · 1:35.00"))) << named.join(" | ").toStdString();
}

// By the Unicode bidirectional rules a dash between two numbers takes the direction of a
// right-to-left line, which would show the range as 2–1 unless the text keeps the numbers together
// from left to right.
TEST_F(ExportDialogTest, TheLapRangeReadsFromItsFirstLapInArabic) {
  auto session = sessionWith("s1", "k1", {lap(1, 5'000, 20'000), lap(2, 20'000, 35'000), lap(3, 35'000, 50'000)});
  link(session, {segment(clip("k1.mp4"))});
  if (testing::screenshotFolder()) desktopTheme().applyTo(*qApp);  // pictures in the application's look
  // The dialog takes its language from its parent, so this test needs an Arabic window beside the
  // fixture's English one. It is declared before the dialog so that it outlives it.
  const auto arabic = testing::windowIn("ar");
  DesktopVideoExportDialog dialog(videoExport_, session,
                                  [this, session] { return videoExport_->layoutSnapshotFor(session); }, arabic.get());
  dialog.show();
  QRadioButton* range = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    return (range = dialog.findChild<QRadioButton*>("desktop-export-scope-lap-range")) != nullptr;
  }));
  const QString text = range->text();
  // The positions below are looked up by Western digits, so the text must hold them before its
  // order can be measured.
  ASSERT_TRUE(text.contains(QStringLiteral("1"))) << text.toStdString();
  // On the right-to-left line the first lap stands left of the last, as "1–2" reads.
  const auto [first, last] = testing::partLeftsOnRightToLeftLine(text, QStringLiteral("1"), QStringLiteral("2"));
  EXPECT_LT(first, last) << text.toStdString();
  EXPECT_TRUE(testing::saveSettledWindowShot(dialog, QStringLiteral("export_video_dialog_lap_range_ar")));
}

// The note under the picked lap is first brought wholly into view by scrolling down, then replaced
// by a taller one. The list has to follow the growth, or the last lines would end up below the
// visible part.
TEST_F(ExportDialogTest, ANoteThatGrowsAfterAPickStaysWhollyInSight) {
  // Four chapters with gaps film lap 1 in part (four stretches unfilmed: a long note) and none of lap 2 (one
  // stretch: a short note).
  auto session = sessionWith("s1", "k1", {lap(1, 0, 20'000), lap(2, 20'000, 40'000), lap(3, 40'000, 60'000)});
  std::vector<session_video::SessionVideoSegment> chapters;
  // Lap 1 runs from 0 to 20 s, so the stretches 7–9, 11–13, 15–17 and 19–20 s are unfilmed. Lap 2,
  // from 20 to 40 s, has no film at all, and the last chapter covers lap 3 completely.
  for (const auto& [from, to] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 7'000}, {9'000, 11'000}, {13'000, 15'000}, {17'000, 19'000}, {40'000, 60'000}}) {
    // The start time goes into the file name to give each chapter a clip of its own.
    auto chapter = segment(clip("k1-" + std::to_string(from) + ".mp4"));
    chapter.sessionStartMs = from;
    chapter.sessionEndMs = to;
    chapters.push_back(chapter);
  }
  link(session, chapters);
  if (testing::screenshotFolder()) desktopTheme().applyTo(*qApp);
  DesktopVideoExportDialog dialog(videoExport_, session,
                                  [this, session] { return videoExport_->layoutSnapshotFor(session); }, window_.get());
  // The height is kept small so that the list has to scroll; with everything visible there would
  // be nothing to test, which the check on the scroll bar's maximum guards.
  dialog.resize(560, 460);
  dialog.show();
  auto* list = dialog.findChild<QScrollArea*>("desktop-export-scope-list");
  ASSERT_NE(list, nullptr);
  // More than one note can exist under this name while replaced content awaits deletion, so the
  // visible one is taken. The result is null when no note shows.
  const auto note = [&]() -> QWidget* {
    for (auto* widget : list->widget()->findChildren<QWidget*>("desktop-export-blocked")) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  };
  // Joins the texts of the note's labels. Without a visible note the text is empty, so a wait for
  // certain words simply goes on.
  const auto noteText = [&] {
    QString text;
    if (auto* shown = note()) {
      for (const auto* label : shown->findChildren<QLabel*>()) text += label->text();  // the marker has none
    }
    return text;
  };
  // Maps the widget into viewport coordinates and asks for its whole rectangle, so a note cut off
  // by a single pixel row counts as out of sight.
  const auto wholeInSight = [&](QWidget* widget) {
    const QRect at(widget->mapTo(list->viewport(), QPoint(0, 0)), widget->size());
    return list->viewport()->rect().contains(at);
  };
  // Clicks the row of a lap and waits until the note says the given words. A failed ASSERT leaves
  // only this lambda, which is why the calls are wrapped in ASSERT_NO_FATAL_FAILURE.
  const auto pick = [&](int number, const QString& said) {
    QRadioButton* row = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      // Bodies the dialog replaced stand hidden until the loop deletes them.
      for (auto* shown : list->widget()->findChildren<QRadioButton*>(QStringLiteral("desktop-export-scope-lap-%1").arg(number))) {
        if (shown->isVisible()) row = shown;
      }
      return row != nullptr;
    }));
    row->click();
    ASSERT_TRUE(runLoopUntil([&] { return noteText().contains(said); })) << noteText().toStdString();
    // The predicate is never true, so this runs the loop for the full 300 ms and lets any
    // scrolling that follows the pick come to rest before positions are measured.
    runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  };
  ASSERT_NO_FATAL_FAILURE(pick(2, QStringLiteral("0:20.0")));
  // The driver scrolls down to the short note.
  auto* bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the dialog shows all of its list";
  // triggerAction moves the bar and emits actionTriggered, as a user's scroll does; setValue would
  // not send that signal.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  testing::drainEvents();
  ASSERT_TRUE(wholeInSight(note()));
  const int shortNote = note()->height();
  // 0:19.0 is where the last unfilmed stretch of lap 1 begins. The note for lap 2 cannot contain
  // it, so the wait ends on the new note and not on the old one.
  ASSERT_NO_FATAL_FAILURE(pick(1, QStringLiteral("0:19.0")));
  // If both notes had the same height, the check below would pass without any growth to follow.
  ASSERT_GT(note()->height(), shortNote) << "the note takes as many lines: " << noteText().toStdString();
  EXPECT_TRUE(wholeInSight(note())) << "the grown note's last line is below the fold";
  EXPECT_TRUE(testing::saveSettledWindowShot(dialog, QStringLiteral("export_video_dialog_note_grown_en")));
}

// ---- Pictures.

void save(QWidget& dialog, const QString& folder, const char* name, const char* language) {
  // Runs the loop for 250 ms, as the predicate never holds, so that pending layout and painting
  // are done before the grab.
  runLoopUntil([] { return false; }, std::chrono::milliseconds(250));
  // The name joins dialog and language: "day" and "ar" give export_day_ar.png. A failed save ends
  // only this function, and the test goes on to the next picture.
  const QString path = folder + QStringLiteral("/export_%1_%2.png").arg(QLatin1String(name), QLatin1String(language));
  ASSERT_TRUE(dialog.grab().save(path)) << path.toStdString();
}

// Takes one picture of each dialog state in each language. Each dialog sits in its own block and
// is destroyed before the next one opens, while the sessions are shared by all languages.
TEST_F(ExportDialogTest, ExportDialogsScreenshot) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  // With reduced motion a grab is less likely to catch a dialog halfway through a transition.
  setDesktopPrefersReducedMotion(true);
  auto filmed = filmedSession("Track Day #3", "kf");
  auto missing = sessionWith("s2", "km",
                             {lap(0, 0, 5'000, SessionLapType::out), lap(1, 5'000, 20'000), lap(2, 20'000, 35'000),
                              lap(3, 35'000, 50'000)});
  link(missing, {segment(place("gone.mp4").string())});
  // A copy, so that the recording state and data path set for the data export do not alter the
  // session used in the video dialogs.
  auto dataSession = filmed;
  dataSession.phase = SessionRecordingPhase::complete;
  dataSession.gpsDataPath = "gps.bin";
  // Two drives of one morning in one car, both filmed: the day has its optimal lap.
  const auto day = filmedDrives({{"S", 9}, {"T", 11}});
  const auto& morning = day[0];
  const auto& later = day[1];

  QStringList languages{QStringLiteral("en"), QStringLiteral("ar")};
  if (const QString picked = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES"); !picked.isEmpty()) {
    // Empty parts are dropped, so "ar,,en" gives two languages. A value of commas alone gives
    // none, and the loop below then takes no pictures.
    languages = picked.split(QLatin1Char(','), Qt::SkipEmptyParts);
  }
  for (const QString& picked : languages) {
    // This string owns the characters that language points to, so it has to live through the whole
    // pass of the loop.
    const std::string code = picked.toStdString();
    const char* language = code.c_str();
    auto window = testing::windowIn(language);
    window->resize(900, 760);
    window->show();
    {
      DesktopVideoExportDialog dialog(videoExport_, missing,
                                      [this, missing] { return videoExport_->layoutSnapshotFor(missing); },
                                      window.get());
      dialog.resize(560, 620);
      dialog.show();
      ASSERT_TRUE(runLoopUntil([&] { return dialog.findChild<QWidget*>("desktop-export-blocked") != nullptr; }));
      save(dialog, folder, "session_blocked", language);
    }
    {
      DesktopVideoExportDialog dialog(videoExport_, std::vector<SessionRecordingSummary>{filmed, missing},
                                      window.get());
      dialog.resize(560, 560);
      dialog.show();
      // One session has its clip and the other does not, so the picture shows a day that is
      // exportable in part.
      ASSERT_TRUE(runLoopUntil([&] { return !dialog.dayViewModel()->isChecking(); }));
      save(dialog, folder, "day", language);
    }
    {
      DesktopVideoExportDialog dialog(videoExport_, morning,
                                      [this, morning] { return videoExport_->layoutSnapshotFor(morning); }, window.get());
      dialog.resize(560, 720);
      dialog.show();
      auto* model = dialog.sessionViewModel();
      // The selection must wait for the offer, because choosing a day optimal lap that is not
      // available leaves the whole video selected. Working the laps out takes real computation,
      // hence the long limit.
      ASSERT_TRUE(runLoopUntil([&] { return model->offersDayOptimal() && !model->isResolvingOptimalLaps(); },
                               std::chrono::seconds(30)));
      model->selectDayOptimal();
      // An ended check is not enough here: the preparation must be there too, or the picture would
      // show the scope without its result.
      ASSERT_TRUE(runLoopUntil([&] { return !model->isChecking() && model->preparation(); }, std::chrono::seconds(30)));
      save(dialog, folder, "session_day_optimal", language);
    }
    {
      DesktopVideoExportDialog dialog(videoExport_, std::vector<SessionRecordingSummary>{morning, later}, window.get());
      dialog.resize(560, 640);
      dialog.show();
      // Nothing is selected first, because a day that has a group opens on its day optimal lap.
      ASSERT_TRUE(runLoopUntil([&] { return !dialog.dayViewModel()->isChecking() && dialog.dayViewModel()->preparation(); },
                               std::chrono::seconds(30)));
      save(dialog, folder, "day_optimal", language);
      button(dialog, "desktop-day-export-video-optimal-info")->click();
      QDialog* info = nullptr;
      ASSERT_TRUE(runLoopUntil([&] { return (info = dialog.findChild<QDialog*>("day-optimal-info-dialog")) != nullptr; }));
      save(*info, folder, "day_optimal_info", language);
      // Closes the info dialog before the block ends and destroys the dialog it belongs to.
      info->accept();
    }
    {
      DesktopSessionDataExport::Inputs inputs;
      inputs.streams = streams_;
      inputs.storageRoot = root_;
      inputs.exportDirectory = place("staging");
      auto data = DesktopSessionDataExport::resolve(std::move(inputs));
      DesktopSessionDataExportDialog dialog(data, {DesktopSessionDataExportScopeKind::library, {dataSession, missing, morning}},
                                            window.get());
      dialog.resize(480, 440);
      dialog.show();
      // windowHandle() is null until the native window exists, so it is tested before isExposed().
      // Exposure is the sign to wait for here, as this dialog is not asked for any check result.
      ASSERT_TRUE(runLoopUntil([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
      save(dialog, folder, "data_library", language);
    }
    {
      DesktopSessionDataExport::Inputs inputs;
      inputs.streams = streams_;
      inputs.storageRoot = root_;
      inputs.exportDirectory = place("staging");
      auto data = DesktopSessionDataExport::resolve(std::move(inputs));
      // The same dialog as before, now for a day of two sessions instead of a library of three.
      DesktopSessionDataExportDialog dialog(data, {DesktopSessionDataExportScopeKind::day, {dataSession, missing}},
                                            window.get());
      dialog.resize(480, 420);
      dialog.show();
      ASSERT_TRUE(runLoopUntil([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
      save(dialog, folder, "data", language);
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
