// The footage road as a driver walks it in the real window: the day's import plan keeps its sessions, its
// chosen clip and its outcome in sight before and after the import; the session's Add media keeps its help
// text above its buttons; clips picked on their own keep the session's synced recording as the background
// and are named in the order they arrived. With QUORVANE_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb)
// it also saves pictures of these screens in English and Arabic:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='FootageImportAppTest.*Walk*'

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QListView>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <filesystem>
#include <fstream>

#include <QOpenGLContext>

#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/video_sync/domain/video_auto_sync_outcome.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/background_tasks/desktop_background_tasks.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_page/session_page_views.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/label_number_format.h"
#include "l10n/labels/video_auto_sync_labels.h"
#include "l10n/localization_scope.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/widgets/bidi_isolate.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/labels/session_history_format.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/file_panels.h"
#include "tests/support/library_first_day.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/session_clip_in_app.h"
#include "tests/support/session_page_pictures.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/still_camera_gps.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

QDialog* shownTopLevelDialog(const QString& name) {
  QDialog* found = nullptr;
  testing::runLoopUntil([&] {
    for (auto* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == name && widget->isVisible()) found = qobject_cast<QDialog*>(widget);
    }
    return found != nullptr;
  });
  return found;
}

// The texts of the labels under `within` that a driver can see, joined by new lines.
QString shownTexts(const QWidget* within) {
  QStringList texts;
  for (auto* label : within->findChildren<QLabel*>()) {
    if (label->isVisible() && !label->visibleRegion().isEmpty()) texts << label->text();
  }
  return texts.join('\n');
}

// Pictures of dialogs, when the run asks for them.
class Shots {
 public:
  Shots() : folder_(qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR")) {
    if (!folder_.isEmpty()) QDir().mkpath(folder_);
  }
  bool wanted() const { return !folder_.isEmpty(); }
  void take(QWidget& widget, const QString& name) const {
    if (!wanted()) return;
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(400));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
    EXPECT_TRUE(widget.grab().save(folder_ + QStringLiteral("/%1.png").arg(name))) << name.toStdString();
  }

 private:
  QString folder_;
};

// The day plan is as wide as the screen allows up to 640 px, its content scrolls within 0.7 of the screen's
// height, and the content shows in full whenever it fits there. Use with ASSERT_NO_FATAL_FAILURE.
void expectDayPlanSized(QDialog& dialog) {
  testing::drainEvents();
  const QRect screen = dialog.screen()->availableGeometry();
  EXPECT_EQ(dialog.width(), std::min(screen.width(), 640));
  auto* scroll = dialog.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_NE(scroll->widget(), nullptr);
  EXPECT_LE(scroll->height(), static_cast<int>(0.7 * screen.height()) + 1);
  const int content = scroll->widget()->height();
  if (content <= static_cast<int>(0.7 * screen.height())) {
    EXPECT_GE(scroll->viewport()->height(), content)
        << "the plan is cut off: " << scroll->viewport()->height() << " px shown of " << content;
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "a scroll bar with nothing to scroll";
  }
}

// The first and last column of the widget's picture that differ from its top-left pixel (its background); an
// empty pair when nothing is drawn on it.
std::pair<int, int> inkColumns(QWidget& widget) {
  const QImage image = widget.grab().toImage();
  std::pair<int, int> ink{-1, -1};
  if (image.isNull()) return ink;
  const QRgb background = image.pixel(0, 0);
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixel(x, y) == background) continue;
      if (ink.first < 0) ink.first = x;
      ink.second = x;
      break;
    }
  }
  return ink;
}

// One session of one lap on the sessions page, with a card whose clip its camera stamped ten seconds into it.
struct DayWithCard {
  SessionRecordingSummary session;
  std::filesystem::path card;
};

// The car is the one an import without a chosen car stands in for, as a driver's logger import stores it.
void openDayWithCard(testing::RunningDesktopApp& app, testing::MediaClips& clips, SessionsPage*& page,
                     DayWithCard& day) {
  testing::importCircuitSessions(
      app.services().importedSessionSink,
      {testing::parsedSessionOf(testing::generateSyntheticSession(
          testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = std::vector<testing::SyntheticLapPlan>(1)}))},
      "Imported", "imported");
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
  const auto open = page->state().openDay();
  ASSERT_TRUE(open && open->sessions.size() == 1u);
  day.session = *open->sessions.front();
  // Long enough to cover 40 % of the session, so that the scan chooses it.
  const std::int64_t sessionMs =
      (day.session.stoppedAtUtc().microsecondsSinceEpoch() - day.session.startedAtUtc().microsecondsSinceEpoch()) / 1000;
  const QString seconds = QString::number(sessionMs * 4 / 10 / 1000 + 1);
  const auto clip = clips.make(
      "clip.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", seconds, "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                   QStringLiteral("creation_time=") +
                       QString::fromStdString(day.session.startedAtUtc().plusMilliseconds(10'000).toIso8601String())});
  day.card = app.home().path() / "card";
  std::filesystem::create_directories(day.card / "DCIM" / "100MEDIA");
  std::filesystem::copy_file(clip, day.card / "DCIM" / "100MEDIA" / "CARD0001.MP4");
}

// The day's "Import videos" from the card's folder, as a driver picks it, up to the plan offering its import.
// Use with ASSERT_NO_FATAL_FAILURE.
// `onChoice` sees the Add media choice once it has settled, before the folder is chosen in it.
void openDayImportPlan(SessionsPage* page, const DayWithCard& day, QPointer<QDialog>& plan, QPushButton*& start,
                       const std::function<void(QDialog&)>& onChoice = {}) {
  QPushButton* dayImport = nullptr;
  ASSERT_TRUE(testing::runLoopUntil(
      [&] { return (dayImport = testing::shown<QPushButton>(page, "session-day-import-videos")) != nullptr; }));
  dayImport->click();
  QDialog* choice = testing::openDialog(QStringLiteral("desktop-add-media-folder"));
  ASSERT_NE(choice, nullptr);
  if (onChoice) {
    // No camera is wired here: the first poll gives the camera row its last text.
    ASSERT_TRUE(testing::runLoopUntil([&] {
      return choice->findChild<QWidget*>(QStringLiteral("desktop-add-media-gopro-busy")) == nullptr;
    }, std::chrono::seconds(20)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_NO_FATAL_FAILURE(onChoice(*choice));
  }
  choice->findChild<QPushButton*>(QStringLiteral("desktop-add-media-folder"))->click();
  QFileDialog* panel = testing::shownFilePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, day.card.parent_path(), QStringLiteral("card")));

  plan = shownTopLevelDialog(QStringLiteral("desktop-day-import-dialog"));
  ASSERT_FALSE(plan.isNull());
  ASSERT_TRUE(testing::runLoopUntil([&] {
    start = testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-start"));
    return start != nullptr && start->isEnabled();
  }, std::chrono::seconds(60))) << "the plan never offered its import: " << shownTexts(plan).toStdString() << " ("
                                << plan->width() << "×" << plan->height() << ")";
}

// A card whose clips lie wholly inside the day's session by their cameras' own clocks. The plan scores each by
// the share of the session it covers and the share of the clip inside it (0.7 and 0.3 of them): the clip
// covering a third of the session scores over one half and is preselected, with that score; the short one is
// offered at its lower score and left for the driver to choose.
TEST(FootageImportAppTest, WalkTheDaysPlanPreselectsAClipWhollyInsideTheSessionByItsClockWithItsScore) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::MediaClips clips;
  testing::importCircuitSessions(
      app.services().importedSessionSink,
      {testing::parsedSessionOf(testing::generateSyntheticSession(
          testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = std::vector<testing::SyntheticLapPlan>(1)}))},
      "Imported", "imported");
  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
  const auto open = page->state().openDay();
  ASSERT_TRUE(open && open->sessions.size() == 1u);
  DayWithCard day;
  day.session = *open->sessions.front();
  const DateTime start = day.session.startedAtUtc();
  const std::int64_t sessionMs = (day.session.stoppedAtUtc().microsecondsSinceEpoch() - start.microsecondsSinceEpoch()) / 1000;
  const std::int64_t insideSeconds = sessionMs / 3 / 1000;
  const std::int64_t shortSeconds = std::max<std::int64_t>(sessionMs / 12 / 1000, 2);
  ASSERT_LT((10 + insideSeconds + 5 + shortSeconds) * 1000, sessionMs) << "both clips must lie inside the session";
  day.card = app.home().path() / "card";
  const auto media = day.card / "DCIM" / "100MEDIA";
  std::filesystem::create_directories(media);
  const auto clipAt = [&](const std::string& name, std::int64_t seconds, std::int64_t afterStartMs) {
    const auto made = clips.make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", QString::number(seconds),
                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                                        QStringLiteral("creation_time=") +
                                            QString::fromStdString(start.plusMilliseconds(afterStartMs).toIso8601String())});
    std::filesystem::copy_file(made, media / name);
    return std::llround(testing::ffprobeJson(made).value("format").toObject().value("duration").toString().toDouble() * 1000);
  };
  const auto insideMs = clipAt("INSIDE01.MP4", insideSeconds, 10'000);
  const auto shortMs = clipAt("SHORT001.MP4", shortSeconds, (15 + insideSeconds) * 1000);
  // Wholly inside: the whole clip overlaps the session.
  const double insideScore = 0.7 * static_cast<double>(insideMs) / static_cast<double>(sessionMs) + 0.3;
  const double shortScore = 0.7 * static_cast<double>(shortMs) / static_cast<double>(sessionMs) + 0.3;
  ASSERT_GE(insideScore, 0.5);
  ASSERT_LT(shortScore, 0.5);

  QPointer<QDialog> plan;
  QPushButton* start_ = nullptr;
  ASSERT_NO_FATAL_FAILURE(openDayImportPlan(page, day, plan, start_));
  testing::drainEvents();
  ASSERT_TRUE(plan);
  auto* check = plan->findChild<QCheckBox*>(QStringLiteral("desktop-day-import-check-") + QString::fromStdString(day.session.id));
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isChecked()) << "the clip inside the session is not preselected";
  const QString texts = shownTexts(plan);
  EXPECT_TRUE(texts.contains("INSIDE01.MP4")) << texts.toStdString();
  EXPECT_FALSE(texts.contains("No automatic match found.")) << texts.toStdString();
  EXPECT_TRUE(texts.contains(QString::fromStdString(l10n::formatLocalePercent("en", insideScore))))
      << l10n::formatLocalePercent("en", insideScore) << " in " << texts.toStdString();
  Shots().take(*plan, QStringLiteral("day_import_plan_inside_en"));

  // The driver's pick lists the short clip too, at its own score and unticked.
  auto* pick = testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-pick-") + QString::fromStdString(day.session.id));
  ASSERT_NE(pick, nullptr);
  pick->click();
  QDialog* picker = testing::openDialog(QStringLiteral("desktop-import-confirm"));
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(testing::runLoopUntil([&] { return picker->findChild<QCheckBox*>("desktop-import-video-check-1"); }));
  const auto rowTexts = [&](int index) {
    QStringList names;
    if (auto* row = picker->findChild<QWidget*>(QStringLiteral("desktop-import-video-%1").arg(index))) {
      for (auto* label : row->findChildren<QLabel*>()) names << label->text();
    }
    return names.join('\n');
  };
  EXPECT_TRUE(rowTexts(0).contains("INSIDE01.MP4")) << rowTexts(0).toStdString();
  auto* insideCheck = picker->findChild<QCheckBox*>("desktop-import-video-check-0");
  ASSERT_NE(insideCheck, nullptr);
  EXPECT_TRUE(insideCheck->isChecked());
  EXPECT_TRUE(rowTexts(1).contains("SHORT001.MP4")) << rowTexts(1).toStdString();
  EXPECT_TRUE(rowTexts(1).contains(QString::fromStdString(l10n::formatLocalePercent("en", shortScore))))
      << rowTexts(1).toStdString();
  EXPECT_FALSE(picker->findChild<QCheckBox*>("desktop-import-video-check-1")->isChecked());
  picker->reject();
  testing::drainEvents();
  // The picker's answer may close the plan with it.
  if (plan) plan->reject();
  testing::drainEvents();
}

TEST(FootageImportAppTest, WalkTheDaysImportPlanShowsItsSessionsBeforeAndAfterTheImport) {
  // The plan opens over the session stage, which draws with OpenGL; the suite runs this test again on an X
  // display that has it.
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  const Shots shots;
  std::vector<std::pair<settings::AppLanguagePreference, QString>> languages{
      {settings::AppLanguagePreference::english, QStringLiteral("en")}};
  if (shots.wanted()) languages.emplace_back(settings::AppLanguagePreference::arabic, QStringLiteral("ar"));
  for (const auto& entry : languages) {
    const auto language = entry.first;
    const QString tag = entry.second;
    SCOPED_TRACE(tag.toStdString());
    testing::RunningDesktopApp app;
    ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
    testing::await(app.root().setLanguagePreference(language));
    testing::drainEvents();
    testing::MediaClips clips;
    SessionsPage* page = nullptr;
    DayWithCard day;
    ASSERT_NO_FATAL_FAILURE(openDayWithCard(app, clips, page, day));

    QPointer<QDialog> plan;
    QPushButton* start = nullptr;
    ASSERT_NO_FATAL_FAILURE(openDayImportPlan(page, day, plan, start));
    testing::drainEvents();
    // Before the import: the session's row with the chosen clip and its match, and the keep/copy choice.
    auto* row = plan->findChild<QWidget*>(QStringLiteral("desktop-day-import-row-") + QString::fromStdString(day.session.id));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->visibleRegion().isEmpty()) << "the session's row is hidden";
    EXPECT_TRUE(shownTexts(plan).contains("CARD0001.MP4")) << shownTexts(plan).toStdString();
    auto* car = plan->findChild<QLabel*>(QStringLiteral("desktop-day-import-car-") + QString::fromStdString(day.session.id));
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->text().toStdString(), l10n::appLocalizationsOrSystem(page)->sessionCarImported());
    auto* check = plan->findChild<QCheckBox*>(QStringLiteral("desktop-day-import-check-") +
                                              QString::fromStdString(day.session.id));
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->visibleRegion().isEmpty());
    ASSERT_NO_FATAL_FAILURE(expectDayPlanSized(*plan));
    shots.take(*plan, QStringLiteral("day_import_plan_") + tag);

    // After it: "Video import complete." and the automatic sync's outcome stay in sight.
    start->click();
    ASSERT_TRUE(testing::runLoopUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-done")) != nullptr;
    }, std::chrono::seconds(60))) << "the import did not end";
    // The automatic sync follows the import; the row shows its outcome once it has ended.
    testing::runLoopUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      const QString texts = shownTexts(plan);
      return tag != "en" || texts.contains("Auto-sync found and applied.") ||
             texts.contains("No automatic sync match found in this clip.");
    }, std::chrono::seconds(60));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
    if (tag == "en") {
      const QString texts = shownTexts(plan);
      EXPECT_TRUE(texts.contains("Video import complete.")) << texts.toStdString();
      EXPECT_TRUE(texts.contains("Auto-sync found and applied.") ||
                  texts.contains("No automatic sync match found in this clip."))
          << texts.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(expectDayPlanSized(*plan));
    shots.take(*plan, QStringLiteral("day_import_plan_done_") + tag);
    testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-done"))->click();
    ASSERT_TRUE(testing::runLoopUntil([&] { return plan.isNull() || !plan->isVisible(); }));

    // The session's Add media: once the camera row says no GoPro answered, its longer text still ends above
    // the dialog's button.
    ASSERT_TRUE(page->state().openSessionOfDay(day.session.id));
    page->refresh();
    testing::drainEvents();
    QPushButton* addMedia = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      return (addMedia = testing::shown<QPushButton>(page, "desktop-session-add-media")) != nullptr && addMedia->isEnabled();
    }, std::chrono::seconds(60)));
    addMedia->click();
    QPointer<QDialog> choices = testing::openDialog(QStringLiteral("desktop-add-media-files"));
    ASSERT_FALSE(choices.isNull());
    auto* camera = choices->findChild<QLabel*>(QStringLiteral("desktop-add-media-gopro-subtitle"));
    ASSERT_NE(camera, nullptr);
    // No camera is wired here: the first poll turns the row to its longest text.
    ASSERT_TRUE(testing::runLoopUntil([&] {
      return choices->findChild<QWidget*>(QStringLiteral("desktop-add-media-gopro-busy")) == nullptr;
    }, std::chrono::seconds(20)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
    auto* cancel = choices->findChild<QPushButton*>(QStringLiteral("desktop-add-media-cancel"));
    ASSERT_NE(cancel, nullptr);
    for (auto* label : choices->findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      const QRect shown(label->mapTo(choices.data(), QPoint(0, 0)), label->size());
      EXPECT_LE(shown.bottom(), cancel->mapTo(choices.data(), QPoint(0, 0)).y())
          << "runs under the button: " << label->text().toStdString();
      EXPECT_FALSE(label->visibleRegion().isEmpty()) << label->text().toStdString();
    }
    EXPECT_EQ(choices->width(), std::min(460, choices->screen()->availableGeometry().width()));
    shots.take(*choices, QStringLiteral("add_media_") + tag);
    choices->reject();
    ASSERT_TRUE(testing::runLoopUntil([&] { return choices.isNull() || !choices->isVisible(); }));
    page->state().returnToDay();
    page->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
  }
}

// The day's import dialog as each of its pictures paints it (on its update requests): its frame on the screen
// and whether the import's progress shows.
class DayImportPictures final : public QObject {
 public:
  struct Picture {
    QRect frame;
    bool progress = false;
  };
  explicit DayImportPictures(QWidget& dialog) : dialog_(&dialog) { dialog_->installEventFilter(this); }
  ~DayImportPictures() override {
    if (dialog_) dialog_->removeEventFilter(this);
  }
  const std::vector<Picture>& all() const { return all_; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (dialog_ && watched == dialog_ && event->type() == QEvent::UpdateRequest) {
      all_.push_back({dialog_->frameGeometry(),
                      testing::shown<QWidget>(dialog_, QStringLiteral("desktop-day-import-progress")) != nullptr});
    }
    return false;
  }

 private:
  QPointer<QWidget> dialog_;
  std::vector<Picture> all_;
};

// The day's import from the plan to its end, and the first open of the session after it: the plan gives way
// to the import's progress in one picture, and the session page takes its Video box's height once.
TEST(FootageImportAppTest, WalkTheDaysImportShowsItsProgressInPlaceOfThePlanAndTheSessionOpensAtItsHeight) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  // With QUORVANE_SCREENSHOT_DIR set, the finished import in the plan's frame is saved, in the language
  // QUORVANE_SCREENSHOT_LANGUAGE names (English by default).
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGE", QStringLiteral("en"));
  testing::RunningDesktopApp app;
  std::ofstream(app.home().path() / "preferences.json")
      << "{\"settings.languagePreference\": \"" << language.toStdString() << "\"}";
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::MediaClips clips;
  SessionsPage* page = nullptr;
  DayWithCard day;
  ASSERT_NO_FATAL_FAILURE(openDayWithCard(app, clips, page, day));
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
  QPointer<QDialog> plan;
  QPushButton* start = nullptr;
  ASSERT_NO_FATAL_FAILURE(openDayImportPlan(page, day, plan, start));
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
  // The plan's frame on the screen as the driver presses Import.
  const QRect planFrame = plan->frameGeometry();
  DayImportPictures pictures(*plan);
  start->click();
  ASSERT_TRUE(testing::runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-done")) != nullptr;
  }, std::chrono::seconds(60))) << "the import did not end";
  // Up to the first picture of the progress the frame stands where the plan's stood: a frame that moved or
  // shrank before its new picture leaves the old one on the screen, cut or under it.
  const auto& all = pictures.all();
  const auto firstProgress = std::find_if(all.begin(), all.end(), [](const auto& picture) { return picture.progress; });
  ASSERT_NE(firstProgress, all.end()) << "no picture showed the import's progress";
  std::vector<std::string> moved;
  for (auto at = all.begin(); at != std::next(firstProgress); ++at) {
    if (at->frame != planFrame) {
      moved.push_back(std::to_string(at->frame.width()) + "×" + std::to_string(at->frame.height()) + " at " +
                      std::to_string(at->frame.x()) + "," + std::to_string(at->frame.y()));
    }
  }
  Shots().take(*plan, QStringLiteral("day_import_done_in_plan_frame_") + language);
  EXPECT_TRUE(moved.empty()) << "the plan stood " << planFrame.width() << "×" << planFrame.height() << " at "
                             << planFrame.x() << "," << planFrame.y() << "; up to the progress the dialog stood "
                             << ::testing::PrintToString(moved);
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
  testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-done"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return plan.isNull() || !plan->isVisible(); }));
  // The automatic sync after the import, then the driver opens the session from the day.
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
  testing::SessionPageFrames frames(app.view());
  ASSERT_TRUE(page->state().openSessionOfDay(day.session.id));
  page->refresh();
  ASSERT_TRUE(testing::runLoopUntil([&] {
    for (auto* surface : app.view().findChildren<DesktopVideoSurface*>()) {
      if (surface->isVisible() && surface->framesDrawn() > 0) return true;
    }
    return false;
  }, std::chrono::minutes(1))) << "the stage never drew the clip";
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
  ASSERT_GT(frames.pictures(), 0);
  EXPECT_EQ(frames.heights().size(), 1u) << "the box's heights, picture by picture: "
                                         << ::testing::PrintToString(frames.heights());
  EXPECT_TRUE(frames.faults().empty()) << ::testing::PrintToString(frames.faults());
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// The day in Arabic as a driver walks it: the breadcrumb keeps the day beside its month, the Add media choice
// opens centred over the window without a scroll bar, and the import plan names the imported car as the day
// does, in Arabic, with no scroll bar before or after its import.
TEST(FootageImportAppTest, WalkInArabicTheDaysTrailChoiceAndPlan) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  const Shots shots;
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
  testing::drainEvents();
  testing::MediaClips clips;
  SessionsPage* page = nullptr;
  DayWithCard day;
  ASSERT_NO_FATAL_FAILURE(openDayWithCard(app, clips, page, day));
  const auto texts = l10n::appLocalizationsOrSystem(page);
  ASSERT_TRUE(texts->isRightToLeft());

  // "Synthetic Ring · 1 أغسطس 2026": each value isolated, the line right to left.
  const std::string date = l10n::formatSessionHistoryDate(page->state().openDay()->day, texts->localeName());
  const QString trail =
      QString::fromStdString("\u200F\u2068Synthetic Ring\u2069 · \u2068" + date + "\u2069");
  DesktopElidedLabel* shownTrail = nullptr;
  EXPECT_TRUE(testing::runLoopUntil([&] {
    for (auto* label : app.view().findChildren<DesktopElidedLabel*>(QStringLiteral("desktop-breadcrumb-text"))) {
      if (label->isVisible() && label->text().contains(QStringLiteral("Synthetic Ring"))) shownTrail = label;
    }
    return shownTrail != nullptr && shownTrail->text() == trail;
  })) << (shownTrail ? shownTrail->text().toStdString() : std::string("no day in the breadcrumb"));
  shots.take(app.view(), QStringLiteral("day_breadcrumb_ar"));

  QPointer<QDialog> plan;
  QPushButton* start = nullptr;
  ASSERT_NO_FATAL_FAILURE(openDayImportPlan(page, day, plan, start, [&](QDialog& choice) {
    auto* options = choice.findChild<QScrollArea*>(QStringLiteral("desktop-add-media-options"));
    ASSERT_NE(options, nullptr);
    EXPECT_GE(options->viewport()->height(), options->widget()->height());
    EXPECT_FALSE(options->verticalScrollBar()->isVisible()) << "a scroll bar with nothing to scroll";
    const QPoint centre = app.view().window()->frameGeometry().center();
    const QPoint shown = choice.frameGeometry().center();
    EXPECT_LE(std::abs(shown.x() - centre.x()), 2) << shown.x() << " for " << centre.x();
    EXPECT_LE(std::abs(shown.y() - centre.y()), 2) << shown.y() << " for " << centre.y();
    shots.take(choice, QStringLiteral("day_import_choice_ar"));
  }));
  auto* car = plan->findChild<QLabel*>(QStringLiteral("desktop-day-import-car-") + QString::fromStdString(day.session.id));
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->text().toStdString(), texts->sessionCarImported());
  EXPECT_NE(car->text(), QStringLiteral("Imported"));
  ASSERT_NO_FATAL_FAILURE(expectDayPlanSized(*plan));
  start->click();
  ASSERT_TRUE(testing::runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-done")) != nullptr;
  }, std::chrono::seconds(60))) << "the import did not end";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
  ASSERT_NO_FATAL_FAILURE(expectDayPlanSized(*plan));
  testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-done"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return plan.isNull() || !plan->isVisible(); }));
  page->state().returnToLibrary();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}


// The session's "Add media" and then `choice` in the dialog it opens. Use with ASSERT_NO_FATAL_FAILURE.
void addMediaBy(QWidget* page, const QString& choice) {
  QPushButton* button = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return (button = testing::shown<QPushButton>(page, "desktop-session-add-media")) != nullptr && button->isEnabled();
  }, std::chrono::seconds(60)));
  button->click();
  QDialog* dialog = testing::openDialog(choice);
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>(choice)->click();
}

SessionVideoViewModel* shownVideoModel(SessionsPage* page) {
  auto* detail = page->findChild<SessionDetailPage*>();
  return detail ? qobject_cast<SessionVideoViewModel*>(detail->state().videoViewModel(detail->state().shownKey()))
                : nullptr;
}

// A card recording the folder scan placed, then two clips picked on their own: one its camera stamped inside the
// session, one whose clock is two hours off. The card's recording stays the background, the clips are named in
// the order they arrived, each picked file is chapter 1 of its own recording, and the clip nothing placed stays
// unsynced.
TEST(FootageImportAppTest, WalkPickedClipsKeepTheSyncedBackgroundAndArriveInOrder) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  ASSERT_NE(services->videoLinkStore, nullptr);
  testing::MediaClips clips;
  SessionsPage* page = nullptr;
  DayWithCard day;
  ASSERT_NO_FATAL_FAILURE(openDayWithCard(app, clips, page, day));
  ASSERT_TRUE(page->state().openSessionOfDay(day.session.id));
  page->refresh();
  testing::drainEvents();
  const DateTime start = day.session.startedAtUtc();
  const auto segments = [&] { return testing::await(services->videoLinkStore->loadSegments(day.session)); };
  const auto segmentOf = [&](const std::string& name) -> std::optional<session_video::SessionVideoSegment> {
    for (const auto& segment : segments()) {
      if (segment.sourceFileName == name) return segment;
    }
    return std::nullopt;
  };

  // The card: scanned, chosen, placed by its clock and synced after the import.
  ASSERT_NO_FATAL_FAILURE(addMediaBy(page, QStringLiteral("desktop-add-media-folder")));
  QFileDialog* folderPanel = testing::shownFilePanel();
  ASSERT_NE(folderPanel, nullptr);
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(folderPanel, day.card.parent_path(), QStringLiteral("card")));
  QDialog* picker = testing::openDialog(QStringLiteral("desktop-import-confirm"));
  ASSERT_NE(picker, nullptr);
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    confirm = testing::shown<QPushButton>(picker, "desktop-import-confirm");
    return confirm != nullptr && confirm->isEnabled();
  }));
  confirm->click();
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const auto card = segmentOf("CARD0001.MP4");
    return card && card->syncSource.has_value();
  }, std::chrono::seconds(60))) << "the card's recording was not synced";
  const std::string cardGroup = segmentOf("CARD0001.MP4")->groupId;

  const auto clipAt = [&](const std::string& name, const DateTime& created) {
    return clips.make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "6", "-c:v", "libx264",
                             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                             QStringLiteral("creation_time=") + QString::fromStdString(created.toIso8601String())});
  };
  const auto pick = [&](const std::filesystem::path& file) {
    ASSERT_NO_FATAL_FAILURE(addMediaBy(page, QStringLiteral("desktop-add-media-files")));
    QFileDialog* panel = nullptr;
    // The page may build its video section again while the panel opens; the panel stays.
    ASSERT_TRUE(testing::runLoopUntil([&] { return (panel = testing::shownFilePanel()) != nullptr; }));
    testing::drainEvents();
    ASSERT_TRUE(panel = testing::shownFilePanel());
    ASSERT_NO_FATAL_FAILURE(
        testing::answerFilePanel(panel, file.parent_path(), QString::fromStdString(file.filename().string())));
    const std::string name = file.filename().string();
    ASSERT_TRUE(testing::runLoopUntil([&] { return segmentOf(name).has_value(); }, std::chrono::seconds(60)));
  };
  ASSERT_NO_FATAL_FAILURE(pick(clipAt("later.mp4", start.plusMilliseconds(20'000))));
  ASSERT_NO_FATAL_FAILURE(pick(clipAt("off.mp4", start.plusMilliseconds(2 * 3'600'000LL))));

  // Once the page has taken the last clip in and its automatic sync has ended.
  SessionVideoViewModel* model = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    model = shownVideoModel(page);
    return model && model->videoSegments()->size() == 3u && model->composition()->clipOrder.size() == 3u &&
           !services->footageImports->isBusyFor(day.session.id);
  }, std::chrono::seconds(60)));
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));

  const auto later = segmentOf("later.mp4");
  const auto off = segmentOf("off.mp4");
  ASSERT_TRUE(later && off);
  EXPECT_EQ(later->chapterIndex, 1) << "a file picked on its own is the first chapter of its recording";
  EXPECT_EQ(off->chapterIndex, 1);
  EXPECT_FALSE(off->syncSource.has_value()) << "nothing placed the clip whose clock is off: " << *off->syncSource;
  ASSERT_TRUE(model->referenceSegment());
  EXPECT_EQ(model->referenceSegment()->groupId, cardGroup) << "the synced card recording lost the background";
  EXPECT_EQ(model->backgroundVideoClipGroupId().value_or(cardGroup), cardGroup);
  EXPECT_EQ(model->composition()->clipOrder,
            (std::vector<std::string>{cardGroup, later->groupId, off->groupId}));
  const auto texts = l10n::appLocalizationsOrSystem(page);
  const auto all = *model->videoSegments();
  const auto& order = model->composition()->clipOrder;
  EXPECT_EQ(l10n::sessionVideoClipName(*texts, all, cardGroup, order), "Video 1");
  EXPECT_EQ(l10n::sessionVideoClipName(*texts, all, later->groupId, order), "Video 2");
  EXPECT_EQ(l10n::sessionVideoClipName(*texts, all, off->groupId, order), "Video 3");

  // Each of the three automatic syncs the page ran is a task of the history.
  ASSERT_NE(services->taskCentre, nullptr);
  const auto syncTasks = [&] {
    std::size_t count = 0;
    for (const auto& record : services->taskCentre->records()) {
      if (record.kind == background_tasks::BackgroundTaskKind::videoAutoSync && record.sessionId == day.session.id) {
        ++count;
      }
    }
    return count;
  };
  EXPECT_TRUE(testing::runLoopUntil([&] { return syncTasks() == 3u; }, std::chrono::seconds(30)))
      << syncTasks() << " automatic syncs in the task history";

  // Sync details in Arabic: every method's line reads right to left and stands at the right beside its icon,
  // also the one that opens with the Latin "GoPro GPS". With pictures asked for, Sync details and the task list
  // are also taken in English and Arabic.
  const Shots shots;
  std::vector<std::pair<settings::AppLanguagePreference, QString>> languages{
      {settings::AppLanguagePreference::arabic, QStringLiteral("ar")}};
  if (shots.wanted()) languages.insert(languages.begin(), {settings::AppLanguagePreference::english, QStringLiteral("en")});
  for (const auto& [language, tag] : languages) {
    SCOPED_TRACE(tag.toStdString());
    testing::await(app.root().setLanguagePreference(language));
    testing::drainEvents();
    SessionModeTab* tab = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      for (auto* candidate : page->findChildren<SessionModeTab*>()) {
        if (candidate->isVisible() && candidate->mode() == SessionVideoWorkspaceTab::sync) tab = candidate;
      }
      return tab != nullptr;
    }));
    tab->click();
    QPushButton* details = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] { return (details = testing::shown<QPushButton>(page, "session-sync-details")) != nullptr; }));
    details->click();
    QPointer<QDialog> log = shownTopLevelDialog(QStringLiteral("sync-details-dialog"));
    ASSERT_FALSE(log.isNull());
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    if (tag == "ar") {
      int lines = 0;
      for (auto* line : log->findChildren<QLabel*>()) {
        if (!line->objectName().startsWith(QStringLiteral("sync-method-text-")) || !line->isVisible()) continue;
        ++lines;
        const std::string name = line->objectName().toStdString();
        EXPECT_TRUE(line->text().isRightToLeft()) << name << ": " << line->text().toStdString();
        // Right to left and shorter than its row: the words end at the row's right edge, the left stays empty.
        const auto [left, right] = inkColumns(*line);
        ASSERT_GE(left, 0) << name;
        EXPECT_GE(right, line->width() - 6) << name << ": the line ends " << line->width() - right << " px short of the right";
      }
      EXPECT_GE(lines, 3);
      auto* gps = log->findChild<QLabel*>(QStringLiteral("sync-method-text-goproGps"));
      ASSERT_NE(gps, nullptr);
      EXPECT_TRUE(gps->text().contains(QStringLiteral("\u2068GoPro GPS\u2069"))) << gps->text().toStdString();
    }
    shots.take(*log, QStringLiteral("sync_details_") + tag);
    log->reject();
    testing::drainEvents();
    if (shots.wanted()) {
      testing::await(app.root().shell()->selectDestination(DesktopDestination::tasks));
      testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(600));
      shots.take(app.view(), QStringLiteral("task_list_") + tag);
      testing::await(app.root().shell()->selectDestination(DesktopDestination::sessions));
      testing::drainEvents();
    }
  }
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// The card's recording came in through the day's import while the session was closed; a clip picked later
// whose clock is two hours behind is placed at the session's start, yet the card's recording stays the
// background and the first video.
TEST(FootageImportAppTest, WalkAClipPickedAfterTheDaysImportLeavesTheCardAsBackground) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::MediaClips clips;
  SessionsPage* page = nullptr;
  DayWithCard day;
  ASSERT_NO_FATAL_FAILURE(openDayWithCard(app, clips, page, day));
  QPointer<QDialog> plan;
  QPushButton* start = nullptr;
  ASSERT_NO_FATAL_FAILURE(openDayImportPlan(page, day, plan, start));
  start->click();
  QPushButton* done = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    done = testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-done"));
    return done != nullptr && shownTexts(plan).contains("Auto-sync");
  }, std::chrono::seconds(60)));
  done->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return plan.isNull() || !plan->isVisible(); }));

  ASSERT_TRUE(page->state().openSessionOfDay(day.session.id));
  page->refresh();
  testing::drainEvents();
  const DateTime start0 = day.session.startedAtUtc();
  const auto off = clips.make("off.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "6", "-c:v",
                                          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                                          QStringLiteral("creation_time=") +
                                              QString::fromStdString(start0.plusMilliseconds(-2 * 3'600'000LL).toIso8601String())});
  ASSERT_NO_FATAL_FAILURE(addMediaBy(page, QStringLiteral("desktop-add-media-files")));
  QFileDialog* files = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] { return (files = testing::shownFilePanel()) != nullptr; }));
  testing::drainEvents();
  ASSERT_TRUE(files = testing::shownFilePanel());
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(files, off.parent_path(), QStringLiteral("off.mp4")));
  SessionVideoViewModel* model = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    model = shownVideoModel(page);
    return model && model->videoSegments()->size() == 2u && model->composition()->clipOrder.size() == 2u &&
           !services->footageImports->isBusyFor(day.session.id);
  }, std::chrono::seconds(60)));
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
  std::string cardGroup, offGroup;
  for (const auto& segment : *model->videoSegments()) {
    if (segment.sourceFileName == std::optional<std::string>("CARD0001.MP4")) cardGroup = segment.groupId;
    if (segment.sourceFileName == std::optional<std::string>("off.mp4")) offGroup = segment.groupId;
  }
  ASSERT_FALSE(cardGroup.empty());
  ASSERT_FALSE(offGroup.empty());
  ASSERT_TRUE(model->referenceSegment());
  EXPECT_EQ(model->referenceSegment()->groupId, cardGroup) << "the synced card recording lost the background";
  EXPECT_EQ(model->composition()->clipOrder, (std::vector<std::string>{cardGroup, offGroup}));
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// ---- Screens that show one thing twice tell it alike: the sync inspector and Sync details read one automatic
// sync result the same way, and the Sync strip lists the recordings in Manage's order whatever the background.
// With QUORVANE_SCREENSHOT_DIR set they save both pairs side by side, in English and Arabic.

// The start of the session openSessionWithClip imports.
DateTime clipSessionStart() { return DateTime::local(2026, 8, 1, 9, 5).toUtc(); }

QString widgetText(QWidget* widget) {
  if (auto* elided = qobject_cast<DesktopElidedLabel*>(widget)) return elided->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  return {};
}

// Pictures of two screens side by side, when the run asks for them.
class SideBySideShots {
 public:
  SideBySideShots() : folder_(qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR")) {
    if (!folder_.isEmpty()) QDir().mkpath(folder_);
  }
  bool wanted() const { return !folder_.isEmpty(); }
  static QImage picture(QWidget& widget) {
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
    return widget.grab().toImage();
  }
  void saveSideBySide(const QImage& left, const QImage& right, const QString& name) const {
    QImage both(left.width() + 16 + right.width(), std::max(left.height(), right.height()), QImage::Format_RGB32);
    both.fill(Qt::darkGray);
    QPainter painter(&both);
    painter.drawImage(0, 0, left);
    painter.drawImage(left.width() + 16, 0, right);
    painter.end();
    EXPECT_TRUE(both.save(folder_ + QStringLiteral("/%1.png").arg(name))) << name.toStdString();
  }

 private:
  QString folder_;
};

const std::pair<settings::AppLanguagePreference, QString> kShotLanguages[] = {
    {settings::AppLanguagePreference::english, QStringLiteral("en")},
    {settings::AppLanguagePreference::arabic, QStringLiteral("ar")}};

// A camera clip the ffmpeg command line makes, stamped `afterStartMs` into the session.
std::filesystem::path stampedCameraClip(testing::MediaClips& clips, const std::string& name,
                                        std::int64_t afterStartMs, int seconds) {
  const DateTime stamped = clipSessionStart().plusMilliseconds(afterStartMs);
  return clips.make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", QString::number(seconds),
                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                           QStringLiteral("creation_time=") + QString::fromStdString(stamped.toIso8601String())});
}

// A camera that carried its own GPS but stood still: the camera's GPS sync finds its fixes and cannot match
// them. Once the driver has run Auto, the sync inspector's line and the Sync details' row of that method say so
// in the same words, in English and in Arabic.
TEST(FootageImportAppTest, WalkTheSyncInspectorAndSyncDetailsTellOneGpsResultAlike) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::MediaClips clips;
  const auto clip = stampedCameraClip(clips, "GX010001.MP4", 5'000, 30);
  const auto where = testing::SyntheticTrack::circuit().startFinishLine();
  testing::addStillCameraGps(clip, where.latitude, where.longitude, 30, clipSessionStart().plusMilliseconds(5'000));
  testing::SessionClipInApp opened;
  ASSERT_NO_FATAL_FAILURE(testing::openSessionWithClip(app, clip, opened));
  auto* model = opened.state->viewModel();
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(opened.controller->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  QWidget* window = &app.view();

  // The driver presses Auto in the inspector and waits for the run to end.
  auto& autoSync = model->videoAutoSyncController();
  QPushButton* run = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    run = testing::shown<QPushButton>(window, QStringLiteral("session-sync-auto"));
    return run && run->isEnabled();
  }, std::chrono::seconds(60))) << "Auto was never offered";
  run->click();
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const auto gps = autoSync.outcomeOf(video_sync::VideoAutoSyncMethod::goproGps);
    return !autoSync.isRunning() && gps && gps->ran;
  }, std::chrono::seconds(90))) << "the camera's GPS was never tried";
  ASSERT_TRUE(autoSync.outcomeOf(video_sync::VideoAutoSyncMethod::goproGps)->clipMovedTooLittle);

  for (const auto& [language, tag] : kShotLanguages) {
    SCOPED_TRACE(tag.toStdString());
    testing::await(app.root().setLanguagePreference(language));
    testing::drainEvents();
    const auto texts = l10n::appLocalizationsOrSystem(&app.root());
    const auto inspectorLine = [&] {
      return widgetText(testing::shown(window, QStringLiteral("session-sync-method-goproGps")));
    };
    // The inspector's line names the method; its value is what the details' row says after that name.
    // In right-to-left text the details' line isolates the Latin name and opens with a right-to-left mark.
    const std::string label = l10n::videoAutoSyncMethodLabel(*texts, video_sync::VideoAutoSyncMethod::goproGps);
    const std::string name = texts->isRightToLeft() ? "\u2068" + label + "\u2069" : label;
    const std::string sentence = texts->videoSyncMethodClipMovedTooLittle(name);
    const std::string row = texts->isRightToLeft() ? "\u200F" + sentence : sentence;
    const QString expectedLine = QString::fromStdString(sentence.substr(name.size() + std::string(" \u2014 ").size()));
    EXPECT_TRUE(testing::runLoopUntil([&] { return inspectorLine() == expectedLine; }))
        << "the inspector reads " << inspectorLine().toStdString();
    // A sentence, it is shown whole: wrapped under the method's name, never cut to fit beside it.
    auto* line = qobject_cast<QLabel*>(testing::shown(window, QStringLiteral("session-sync-method-goproGps")));
    ASSERT_NE(line, nullptr) << "the line is cut to fit beside the method's name";
    EXPECT_TRUE(line->wordWrap());
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));

    const QImage inspectorPicture = SideBySideShots().wanted() ? SideBySideShots::picture(*window) : QImage();
    // The pane rebuilds as its sources change: its button is looked up right before the click.
    QPushButton* details = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      return (details = testing::shown<QPushButton>(window, QStringLiteral("session-sync-details"))) != nullptr;
    }));
    details->click();
    QPointer<QDialog> log = shownTopLevelDialog(QStringLiteral("sync-details-dialog"));
    ASSERT_FALSE(log.isNull());
    EXPECT_EQ(widgetText(log->findChild<QLabel*>(QStringLiteral("sync-method-text-goproGps"))).toStdString(), row);
    const SideBySideShots shots;
    if (shots.wanted()) {
      shots.saveSideBySide(SideBySideShots::picture(*log), inspectorPicture,
                           QStringLiteral("sync_details_inspector_") + tag);
    }
    log->reject();
    testing::drainEvents();
  }
  testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::english));
  testing::drainEvents();
}

// The object names' group ids of the widgets under `within` whose names start with `prefix`, in the order a
// driver reads them on screen: by their place along the reading direction (`across`) or down the screen.
std::vector<std::string> groupsInReadingOrder(QWidget* within, const QString& prefix, bool across) {
  std::vector<std::pair<int, std::string>> placed;
  for (auto* widget : within->findChildren<QWidget*>()) {
    if (!widget->isVisible() || !widget->objectName().startsWith(prefix)) continue;
    const QPoint at = widget->mapTo(within->window(), QPoint(0, 0));
    int key = across ? at.x() : at.y();
    if (across && within->layoutDirection() == Qt::RightToLeft) key = -(at.x() + widget->width());
    placed.emplace_back(key, widget->objectName().mid(prefix.size()).toStdString());
  }
  std::sort(placed.begin(), placed.end());
  std::vector<std::string> groups;
  for (const auto& [key, group] : placed) groups.push_back(group);
  return groups;
}

// Five recordings picked one after another, their cameras stamped out of that order. The Sync strip lists them
// in the order they came in, as Manage does, and keeps that order when another recording becomes the background.
TEST(FootageImportAppTest, WalkTheSyncStripListsTheRecordingsInManagesOrderWhateverTheBackground) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::MediaClips clips;
  testing::SessionClipInApp opened;
  ASSERT_NO_FATAL_FAILURE(testing::openSessionWithClip(app, stampedCameraClip(clips, "clip1.mp4", 4'000, 6), opened));
  auto* state = opened.state;
  for (const auto& [name, at] : {std::pair{"clip2.mp4", 40'000}, std::pair{"clip3.mp4", 25'000},
                                 std::pair{"clip4.mp4", 12'000}, std::pair{"clip5.mp4", 60'000}}) {
    ASSERT_TRUE(testing::await(
        state->services().importPickedFiles({stampedCameraClip(clips, name, at, 6).string()}, state->session())))
        << name;
  }
  SessionVideoViewModel* model = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    model = opened.controller->attachedState() ? opened.controller->attachedState()->viewModel() : nullptr;
    return model && model->videoSyncClips().size() == 5u && model->composition() &&
           model->composition()->clipOrder.size() == 5u;
  }, std::chrono::seconds(90))) << "the five recordings never came in";
  const std::vector<std::string> arrivals = model->composition()->clipOrder;
  QWidget* window = &app.view();

  const auto stripOrder = [&] {
    EXPECT_TRUE(opened.controller->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
    std::vector<std::string> groups;
    testing::runLoopUntil([&] {
      groups = groupsInReadingOrder(window, QStringLiteral("sync-clip-card-"), true);
      return groups.size() == 5u;
    });
    return groups;
  };
  const auto manageOrder = [&] {
    EXPECT_TRUE(opened.controller->selectWorkspaceTab(SessionVideoWorkspaceTab::manage));
    std::vector<std::string> groups;
    testing::runLoopUntil([&] {
      groups = groupsInReadingOrder(window, QStringLiteral("session-video-manage-clip-"), false);
      std::erase_if(groups, [](const std::string& group) { return group == "name"; });
      return groups.size() == 5u;
    });
    return groups;
  };
  EXPECT_EQ(manageOrder(), arrivals);
  EXPECT_EQ(stripOrder(), arrivals) << "with the first recording as the background";

  // The driver makes the third recording the background in Manage.
  const std::string third = arrivals[2];
  ASSERT_TRUE(opened.controller->selectWorkspaceTab(SessionVideoWorkspaceTab::manage));
  QComboBox* picker = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    picker = testing::shown<QComboBox>(window, QString::fromStdString("session-video-manage-assignment-" + third));
    return picker != nullptr;
  }));
  const auto texts = l10n::appLocalizationsOrSystem(&app.root());
  const int background = picker->findText(QString::fromStdString(std::string(texts->videoOverlaySlotBackground())));
  ASSERT_GE(background, 0);
  picker->setCurrentIndex(background);
  emit picker->activated(background);
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return model->referenceSegment() && model->referenceSegment()->groupId == third;
  }, std::chrono::seconds(30))) << "the third recording never became the background";
  testing::drainEvents();
  EXPECT_EQ(model->composition()->clipOrder, arrivals);
  EXPECT_EQ(manageOrder(), arrivals);
  EXPECT_EQ(stripOrder(), arrivals) << "with the third recording as the background";

  const SideBySideShots shots;
  if (shots.wanted()) {
    for (const auto& [language, tag] : kShotLanguages) {
      testing::await(app.root().setLanguagePreference(language));
      testing::drainEvents();
      stripOrder();
      const QImage strip = SideBySideShots::picture(*window);
      manageOrder();
      shots.saveSideBySide(strip, SideBySideShots::picture(*window), QStringLiteral("sync_strip_manage_") + tag);
    }
    testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::english));
    testing::drainEvents();
  }
}

// A camera clip copied only in part: its movie box written first, the file cut to a quarter of its bytes, so
// its tables still list 20 s of samples that mostly lie past its end. Picked through Add media, it is refused as
// cut short in the session's own words, in English and Arabic; nothing of it comes in, no copy stays behind,
// and the import never reads as complete.
TEST(FootageImportAppTest, WalkAPickedClipCutShortIsRefusedAndNothingOfItComesIn) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::MediaClips clips;
  SessionsPage* page = nullptr;
  DayWithCard day;
  ASSERT_NO_FATAL_FAILURE(openDayWithCard(app, clips, page, day));
  ASSERT_TRUE(page->state().openSessionOfDay(day.session.id));
  page->refresh();
  testing::drainEvents();
  const auto whole = clips.make(
      "whole.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "20", "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-metadata",
                    QStringLiteral("creation_time=") +
                        QString::fromStdString(day.session.startedAtUtc().plusMilliseconds(5'000).toIso8601String())});
  const auto cut = whole.parent_path() / "cut.mp4";
  std::filesystem::copy_file(whole, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 4);

  ASSERT_NO_FATAL_FAILURE(addMediaBy(page, QStringLiteral("desktop-add-media-files")));
  QFileDialog* panel = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] { return (panel = testing::shownFilePanel()) != nullptr; }));
  testing::drainEvents();
  ASSERT_TRUE(panel = testing::shownFilePanel());
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, cut.parent_path(), QStringLiteral("cut.mp4")));

  // The import ends as a failure of the session's import, which the status bar asks to look at.
  ASSERT_NE(services->taskCentre, nullptr);
  const auto failedImport = [&]() -> const background_tasks::BackgroundTaskHistoryRecord* {
    for (const auto& record : services->taskCentre->records()) {
      if (record.kind == background_tasks::BackgroundTaskKind::videoImport && record.sessionId == day.session.id) {
        return &record;
      }
    }
    return nullptr;
  };
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return failedImport() != nullptr && !services->footageImports->isBusyFor(day.session.id);
  }, std::chrono::seconds(60))) << "the import never ended";
  EXPECT_EQ(failedImport()->outcome, background_tasks::BackgroundTaskOutcome::failed);
  EXPECT_EQ(failedImport()->importError, std::optional<std::string>("pickedFileCutShort"));
  EXPECT_TRUE(testing::runLoopUntil([&] {
    return testing::shown(&app.view(), QStringLiteral("desktop-status-attention")) != nullptr;
  })) << "the status bar says nothing of the failed import";
  testing::drainEvents();
  EXPECT_FALSE(shownTexts(page).contains(QStringLiteral("Video import complete."))) << shownTexts(page).toStdString();

  const auto refusalIn = [&](const l10n::AppLocalizations& texts) {
    return QString::fromStdString(std::string(texts.desktopImportPickedFileCutShort()));
  };
  const auto saysRefusal = [&](const QString& refusal) {
    for (auto* widget : app.view().findChildren<QWidget*>()) {
      if (!widget->isVisible()) continue;
      if (widgetText(widget) == refusal) return true;
    }
    return false;
  };
  // The page, where the file was picked, says why in a note on it.
  const Shots shots;
  const auto english = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  const auto noted = [&](const QString& refusal) {
    for (auto* note : app.view().findChildren<QLabel*>(QStringLiteral("desktop-snack-bar"))) {
      if (note->isVisible() && note->text() == refusal) return true;
    }
    return false;
  };
  EXPECT_TRUE(testing::runLoopUntil([&] { return noted(refusalIn(*english)); }))
      << "the page where the clip was picked does not say why: " << shownTexts(page).toStdString();
  shots.take(app.view(), QStringLiteral("import_cut_short_page_en"));

  // Background Tasks says why, in the session's words.
  testing::await(app.root().shell()->selectDestination(DesktopDestination::tasks));
  // The driver clicks the task's row to read its whole status in the inspector.
  QListView* tasks = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    tasks = testing::shown<QListView>(&app.view(), QStringLiteral("background-tasks-list"));
    return tasks != nullptr && tasks->model() != nullptr && tasks->model()->rowCount() >= 1;
  })) << "Background Tasks lists nothing";
  // The list opens with its group's heading; the task is its last row.
  const QRect row = tasks->visualRect(tasks->model()->index(tasks->model()->rowCount() - 1, 0));
  QTest::mouseClick(tasks->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(row.left() + row.width() / 4, row.center().y()));
  testing::drainEvents();
  const auto texts = l10n::appLocalizationsOrSystem(page);
  EXPECT_EQ(refusalIn(*texts).toStdString(),
            "A picked video file is cut short: it ends before the footage its index lists. Nothing was added; copy the "
            "clip from the camera again.");
  EXPECT_TRUE(testing::runLoopUntil([&] { return saysRefusal(refusalIn(*texts)); }))
      << "Background Tasks does not say why the import failed";
  EXPECT_TRUE(testing::await(services->videoLinkStore->loadSegments(day.session)).empty())
      << "the cut clip came in";
  std::vector<std::string> left;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(app.home().path() / "sessions", error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().filename().string().find("cut") != std::string::npos) {
      left.push_back(it->path().string());
    }
  }
  EXPECT_TRUE(left.empty()) << "a copy stayed behind: " << left.front();

  for (const auto& [language, tag] : kShotLanguages) {
    SCOPED_TRACE(tag.toStdString());
    testing::await(app.root().setLanguagePreference(language));
    testing::drainEvents();
    const auto shownTexts = l10n::appLocalizationsOrSystem(&app.root());
    EXPECT_TRUE(testing::runLoopUntil([&] { return saysRefusal(refusalIn(*shownTexts)); }));
    shots.take(app.view(), QStringLiteral("import_cut_short_tasks_") + tag);
  }
  testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::english));
  testing::await(app.root().shell()->selectDestination(DesktopDestination::sessions));
  testing::drainEvents();
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// A second clip on the card, copied only in part: 30 s written with its movie box first and cut to 40 % of its
// bytes, so its index still lists 30 s of which about 12 s are in the file. The card's first clip is whole.
std::filesystem::path cutSecondClipOnto(testing::MediaClips& clips, const DayWithCard& day) {
  const auto whole = clips.make(
      "second.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "30", "-c:v", "libx264", "-preset",
                     "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-metadata",
                     QStringLiteral("creation_time=") +
                         QString::fromStdString(day.session.startedAtUtc().plusMilliseconds(2'000).toIso8601String())});
  const auto cut = day.card / "DCIM" / "100MEDIA" / "CARD0002.MP4";
  std::filesystem::copy_file(whole, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) * 4 / 10);
  return cut;
}

bool offersFile(const std::vector<session_video::VideoImportMatch>& matches, const std::string& name) {
  for (const auto& match : matches) {
    for (const auto& segment : match.segments) {
      if (segment.file.name == name) return true;
    }
  }
  return false;
}

// The session's Add media → folder over a card whose second clip is cut short: the plan names that clip in the
// session's words and offers only the whole one, which is kept where it lies; the cut clip never comes in.
TEST(FootageImportAppTest, WalkAFolderScanNamesACardClipCutShortAndLeavesItOut) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::MediaClips clips;
  SessionsPage* page = nullptr;
  DayWithCard day;
  ASSERT_NO_FATAL_FAILURE(openDayWithCard(app, clips, page, day));
  cutSecondClipOnto(clips, day);
  ASSERT_TRUE(page->state().openSessionOfDay(day.session.id));
  page->refresh();
  testing::drainEvents();

  ASSERT_NO_FATAL_FAILURE(addMediaBy(page, QStringLiteral("desktop-add-media-folder")));
  QFileDialog* folderPanel = testing::shownFilePanel();
  ASSERT_NE(folderPanel, nullptr);
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(folderPanel, day.card.parent_path(), QStringLiteral("card")));
  QDialog* picker = testing::openDialog(QStringLiteral("desktop-import-confirm"));
  ASSERT_NE(picker, nullptr);
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    confirm = testing::shown<QPushButton>(picker, "desktop-import-confirm");
    return confirm != nullptr && confirm->isEnabled();
  }));
  const auto texts = l10n::appLocalizationsOrSystem(page);
  auto* note = testing::shown<QLabel>(picker, QStringLiteral("desktop-import-cut-short"));
  ASSERT_NE(note, nullptr) << "the plan does not say the cut clip was left out: " << shownTexts(picker).toStdString();
  EXPECT_EQ(note->text().remove(QChar(0x2066)).remove(QChar(0x2069)).toStdString(),
            "Cut short and not offered: CARD0002.MP4. Each ends before the footage its index lists; copy it from the "
            "camera again.");
  EXPECT_FALSE(offersFile(services->footageImports->matchesFor(day.session.id), "CARD0002.MP4"));
  EXPECT_TRUE(offersFile(services->footageImports->matchesFor(day.session.id), "CARD0001.MP4"));
  Shots().take(*picker, QStringLiteral("import_cut_short_plan_en"));

  // Kept where it lies.
  auto* inPlace = testing::shown<QWidget>(picker, QStringLiteral("desktop-video-location-use-in-place"));
  ASSERT_NE(inPlace, nullptr);
  if (auto* button = qobject_cast<QAbstractButton*>(inPlace); button && !button->isChecked()) button->click();
  testing::drainEvents();
  ASSERT_TRUE(testing::runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    confirm = testing::shown<QPushButton>(picker, "desktop-import-confirm");
    return confirm != nullptr && confirm->isEnabled();
  }));
  confirm->click();
  const auto segments = [&] { return testing::await(services->videoLinkStore->loadSegments(day.session)); };
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return !segments().empty() && !services->footageImports->isBusyFor(day.session.id);
  }, std::chrono::seconds(60))) << "the whole clip never came in";
  for (const auto& segment : segments()) {
    EXPECT_EQ(segment.sourceFileName, std::optional<std::string>("CARD0001.MP4")) << segment.localPath;
    EXPECT_EQ(std::filesystem::path(segment.localPath).parent_path(), day.card / "DCIM" / "100MEDIA")
        << "the clip was not kept where it lies";
  }
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// The day's Import videos over the same card: the plan names the cut clip, in English and Arabic, leaves it out of
// every session's candidates, and the import copies the whole clip only.
TEST(FootageImportAppTest, WalkTheDaysPlanNamesACardClipCutShortAndImportsWithoutIt) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::MediaClips clips;
  SessionsPage* page = nullptr;
  DayWithCard day;
  ASSERT_NO_FATAL_FAILURE(openDayWithCard(app, clips, page, day));
  cutSecondClipOnto(clips, day);
  testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
  testing::drainEvents();
  QPointer<QDialog> plan;
  QPushButton* start = nullptr;
  ASSERT_NO_FATAL_FAILURE(openDayImportPlan(page, day, plan, start));
  const auto texts = l10n::appLocalizationsOrSystem(plan);
  auto* note = testing::shown<QLabel>(plan, QStringLiteral("desktop-day-import-cut-short"));
  ASSERT_NE(note, nullptr) << "the plan does not say the cut clip was left out: " << shownTexts(plan).toStdString();
  EXPECT_EQ(note->text().toStdString(),
            texts->desktopImportCutShortLeftOut(leftToRightIsolate(std::string("CARD0002.MP4"))));
  EXPECT_TRUE(note->text().isRightToLeft());
  ASSERT_TRUE(services->footageImports->day().has_value());
  for (const auto& entry : services->footageImports->day()->entries) {
    EXPECT_FALSE(offersFile(entry.matches, "CARD0002.MP4")) << entry.session.id;
  }
  Shots().take(*plan, QStringLiteral("day_import_cut_short_plan_ar"));
  start->click();
  QPushButton* done = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    done = plan ? testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-done")) : nullptr;
    return done != nullptr;
  }, std::chrono::seconds(60)));
  const auto segments = testing::await(services->videoLinkStore->loadSegments(day.session));
  ASSERT_FALSE(segments.empty()) << "the whole clip never came in";
  for (const auto& segment : segments) EXPECT_EQ(segment.sourceFileName, std::optional<std::string>("CARD0001.MP4"));
  std::vector<std::string> left;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(app.home().path() / "sessions", error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().filename().string().find("CARD0002") != std::string::npos) {
      left.push_back(it->path().string());
    }
  }
  EXPECT_TRUE(left.empty()) << "the cut clip was copied: " << left.front();
  // The plan may have laid out its last step again while the links were read: take its button as it is now.
  done = plan ? testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-done")) : nullptr;
  ASSERT_NE(done, nullptr);
  done->click();
  testing::runLoopUntil([&] { return plan.isNull() || !plan->isVisible(); });
  testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::english));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// A whole card clip that came in through the day's import, then its copy cut short on disk (a copy broken
// off): written with its movie box first and cut to 40 % of its bytes. Opened then, the session counts it for the
// footage it holds, while the stored links keep the length its index lists for a whole copy later.
TEST(FootageImportAppTest, WalkAClipCutShortAfterItCameInCountsForTheFootageItHolds) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::MediaClips clips;
  SessionsPage* page = nullptr;
  DayWithCard day;
  ASSERT_NO_FATAL_FAILURE(openDayWithCard(app, clips, page, day));
  // The card's clip again, its movie box first.
  const auto onCard = day.card / "DCIM" / "100MEDIA" / "CARD0001.MP4";
  const double cardSeconds =
      testing::ffprobeJson(onCard).value("format").toObject().value("duration").toString().toDouble();
  const auto first = clips.make(
      "first.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", QString::number(std::ceil(cardSeconds)),
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                    "-metadata",
                    QStringLiteral("creation_time=") +
                        QString::fromStdString(day.session.startedAtUtc().plusMilliseconds(10'000).toIso8601String())});
  std::filesystem::copy_file(first, onCard, std::filesystem::copy_options::overwrite_existing);
  QPointer<QDialog> plan;
  QPushButton* start = nullptr;
  ASSERT_NO_FATAL_FAILURE(openDayImportPlan(page, day, plan, start));
  start->click();
  QPushButton* done = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    done = plan ? testing::shown<QPushButton>(plan, QStringLiteral("desktop-day-import-done")) : nullptr;
    return done != nullptr;
  }, std::chrono::seconds(60)));
  done->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return plan.isNull() || !plan->isVisible(); }));
  const auto segments = [&] { return testing::await(services->videoLinkStore->loadSegments(day.session)); };
  ASSERT_EQ(segments().size(), 1u) << "the card's clip never came in";
  const auto before = segments().front();
  const std::int64_t listed = before.durationMs.value_or(0);
  ASSERT_GT(listed, 10'000);

  std::filesystem::resize_file(before.localPath, std::filesystem::file_size(before.localPath) * 4 / 10);
  const auto after = segments();
  ASSERT_EQ(after.size(), 1u);
  const std::int64_t held = after.front().durationMs.value_or(0);
  EXPECT_GT(held, listed / 6) << "a clip cut to 40 % holds more than a sixth of its footage";
  EXPECT_LT(held, listed * 2 / 3) << "the cut clip is counted at its index's length";
  EXPECT_LE(after.front().sessionEndMs - after.front().sessionStartMs, held);
  EXPECT_EQ(after.front().sessionStartMs, before.sessionStartMs);

  // The session page, opened now, counts the clip as the store gives it.
  ASSERT_TRUE(page->state().openSessionOfDay(day.session.id));
  page->refresh();
  SessionVideoViewModel* model = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    model = shownVideoModel(page);
    return model && model->videoSegments() && model->videoSegments()->size() == 1u;
  }, std::chrono::seconds(30)));
  EXPECT_EQ(model->videoSegments()->front().durationMs, std::optional<std::int64_t>(held));
  EXPECT_EQ(model->videoSegments()->front().sessionEndMs, after.front().sessionEndMs);

  // A save of the links (its sync here) keeps the index's length for the file, should a whole copy replace it.
  auto edited = after;
  edited.front().syncOffsetMs = 1'234;
  const auto lease = testing::await(services->videoLinkStore->beginMutationLease(day.session.storageKey()));
  testing::await(services->videoLinkStore->saveSegmentsWithToken(day.session, edited, lease.token));
  testing::await(services->videoLinkStore->releaseMutationLease(lease));
  QFile stored(QString::fromStdString(
      (app.home().path() / "sessions" / day.session.storageKey() / "video_links.json").string()));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const QJsonObject link = QJsonDocument::fromJson(stored.readAll()).object().value("segments").toArray().at(0).toObject();
  EXPECT_EQ(link.value("durationMs").toInteger(), *before.durationMs);
  EXPECT_EQ(link.value("sessionEndMs").toInteger(), before.sessionEndMs);
  EXPECT_EQ(link.value("syncOffsetMs").toInteger(), 1'234);
  EXPECT_EQ(segments().front().durationMs, std::optional<std::int64_t>(held)) << "read again, it is still cut short";
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// Seven recordings, more than the Sync strip shows at once: a turn of the mouse wheel over its cards moves it
// along, as its scroll bar does, and a turn back brings it back. In Manage, the inspector names each recording's
// role as its role, under the file's name: the background's and one that plays no part ("None").
TEST(FootageImportAppTest, WalkSevenRecordingsTheSyncStripScrollsWithTheWheelAndManageNamesEachRole) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::MediaClips clips;
  testing::SessionClipInApp opened;
  ASSERT_NO_FATAL_FAILURE(testing::openSessionWithClip(app, stampedCameraClip(clips, "clip1.mp4", 4'000, 4), opened));
  auto* state = opened.state;
  for (int n = 2; n <= 7; ++n) {
    const std::string name = "clip" + std::to_string(n) + ".mp4";
    ASSERT_TRUE(testing::await(state->services().importPickedFiles(
        {stampedCameraClip(clips, name, 4'000 + n * 9'000, 4).string()}, state->session())))
        << name;
  }
  SessionVideoViewModel* model = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    model = opened.controller->attachedState() ? opened.controller->attachedState()->viewModel() : nullptr;
    return model && model->videoSyncClips().size() == 7u && model->composition() &&
           model->composition()->clipOrder.size() == 7u;
  }, std::chrono::seconds(120))) << "the seven recordings never came in";
  const std::vector<std::string> arrivals = model->composition()->clipOrder;
  QWidget* window = &app.view();

  ASSERT_TRUE(opened.controller->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  QScrollArea* strip = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    strip = testing::shown<QScrollArea>(window, QStringLiteral("sync-clip-list"));
    return strip != nullptr && strip->horizontalScrollBar()->maximum() > 0 &&
           groupsInReadingOrder(window, QStringLiteral("sync-clip-card-"), true).size() == 7u;
  })) << "the strip shows the seven cards without a scroll";
  auto* bar = strip->horizontalScrollBar();
  testing::drainEvents();
  // A turn of the wheel as the window system delivers it: to the widget under the pointer over the strip's
  // middle (a card's text), and from there on up to its holders while none takes it.
  const auto turn = [&](int angle) {
    const QPoint centre = strip->viewport()->rect().center();
    QWidget* under = strip->viewport()->childAt(centre);
    ASSERT_NE(under, nullptr) << "no card under the pointer";
    const QPoint at = under->mapFrom(strip->viewport(), centre);
    QWheelEvent wheel(QPointF(at), QPointF(under->mapToGlobal(at)), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(under, &wheel);
    testing::drainEvents();
  };
  bar->setValue(bar->minimum());
  testing::drainEvents();
  turn(-120);
  EXPECT_GT(bar->value(), bar->minimum()) << "a turn of the wheel left the strip where it was";
  const int along = bar->value();
  turn(-120);
  EXPECT_GT(bar->value(), along);
  turn(120);
  turn(120);
  EXPECT_EQ(bar->value(), bar->minimum()) << "turning back did not bring the strip back";

  // Manage: the background recording and one that plays no part, each with its role named as one.
  const auto texts = l10n::appLocalizationsOrSystem(&app.root());
  ASSERT_TRUE(opened.controller->selectWorkspaceTab(SessionVideoWorkspaceTab::manage));
  ASSERT_TRUE(model->referenceSegment());
  const std::string background = model->referenceSegment()->groupId;
  const std::string other = arrivals.back() == background ? arrivals.front() : arrivals.back();
  for (const auto& [group, role] : {std::pair{background, std::string(texts->videoOverlaySlotBackground())},
                                    std::pair{other, std::string(texts->videoOverlaySlotNone())}}) {
    SCOPED_TRACE(role);
    testing::await(model->selectVideoSyncGroup(group));
    DesktopElidedLabel* subtitle = nullptr;
    const std::string expected = "\n" + texts->desktopSessionManageRole(role);
    EXPECT_TRUE(testing::runLoopUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      subtitle = testing::shown<DesktopElidedLabel>(window, QStringLiteral("session-manage-subtitle"));
      return subtitle != nullptr && subtitle->text().endsWith(QString::fromStdString(expected));
    })) << (subtitle ? subtitle->text().toStdString() : std::string("no subtitle"));
  }
  EXPECT_EQ(texts->desktopSessionManageRole(std::string(texts->videoOverlaySlotNone())), "Role: None");

  const SideBySideShots shots;
  if (shots.wanted()) {
    for (const auto& [language, tag] : kShotLanguages) {
      testing::await(app.root().setLanguagePreference(language));
      testing::drainEvents();
      ASSERT_TRUE(opened.controller->selectWorkspaceTab(SessionVideoWorkspaceTab::manage));
      const QImage manage = SideBySideShots::picture(*window);
      ASSERT_TRUE(opened.controller->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
      if (auto* shown = testing::shown<QScrollArea>(window, QStringLiteral("sync-clip-list"))) {
        shown->horizontalScrollBar()->setValue(shown->horizontalScrollBar()->maximum() / 2);
      }
      shots.saveSideBySide(SideBySideShots::picture(*window), manage, QStringLiteral("sync_strip_seven_manage_role_") + tag);
    }
    testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::english));
    testing::drainEvents();
  }
}

}  // namespace
}  // namespace quorvane::desktop
