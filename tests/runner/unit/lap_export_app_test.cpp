// A lap's video exported from the real application as a driver makes it: a logger session with a camera clip
// made by the ffmpeg command line, the session page's "Export video", one timed lap chosen in the export
// dialog, a file picked in the save panel; the file lasts the lap and its run-up. The application's export
// queue hands the job to the host's own export channel and job manager over the in-process channel, as the
// program's window does; the finished file is read with ffprobe. It needs an X display (the session page
// shows the footage's stage); ctest runs it under its own Xvfb with Mesa's software OpenGL and no sound
// device:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 \
//     build/bin/runner_tests --gtest_filter='LapExportAppTest*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "core/features/session_video/data/method_channel_session_video_export_service.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_workbench.h"
#include "exportkit/jobs/persistent_track_video_export_job_manager.h"
#include "exportkit/render/track_video_chunked_export.h"
#include "runner/channels/desktop_video_export_channel.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/day_of_two_sessions.h"
#include "tests/support/file_panels.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::host {
namespace {

using testing::await;
using testing::runLoopUntil;

// The seconds of the file's first video stream and its frame rate, as ffprobe reads them.
struct ProbedVideo {
  double seconds = 0;
  double framesPerSecond = 0;
};

ProbedVideo probedVideo(const std::filesystem::path& file) {
  const QJsonObject probe = testing::ffprobeJson(file);
  ProbedVideo out;
  out.seconds = probe.value("format").toObject().value("duration").toString().toDouble();
  for (const auto& value : probe.value("streams").toArray()) {
    const auto stream = value.toObject();
    if (stream.value("codec_type").toString() != "video") continue;
    const auto rate = stream.value("avg_frame_rate").toString().split('/');
    if (rate.size() == 2 && rate[1].toDouble() > 0) out.framesPerSecond = rate[0].toDouble() / rate[1].toDouble();
    if (const auto own = stream.value("duration").toString(); !own.isEmpty()) out.seconds = own.toDouble();
    break;
  }
  return out;
}

TEST(LapExportAppTest, ALapExportedFromTheSessionPageLastsTheLapAndItsRunUp) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  // The host side of the window: its export channel over the job manager that renders in chunks with FFmpeg.
  DesktopVideoExportChannel exports(
      app.hub().hostEnd(),
      std::make_shared<exportkit::PersistentTrackVideoExportJobManager>(
          exportkit::PersistentTrackVideoExportJobManager::hostOptions(
              std::make_shared<exportkit::FfmpegTrackVideoChunkedRenderer>())),
      std::make_shared<exportkit::DirectTrackVideoExportRenderer>());
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  ASSERT_NE(services->videoExportQueue, nullptr);

  // A logger session of two laps on the test circuit.
  testing::importCircuitSessions(services->importedSessionSink,
                                 {testing::parsedSessionOf(testing::generateSyntheticSession(
                                     testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = {{1.0}, {1.0}}}))});

  desktop::SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day && day->sessions.size() == 1u);
  const SessionRecordingSummary session = *day->sessions.front();
  const auto timed = std::find_if(session.laps.begin(), session.laps.end(),
                                  [](const SessionLapSummary& lap) { return lap.type == SessionLapType::timed; });
  ASSERT_NE(timed, session.laps.end());
  const SessionLapSummary lap = *timed;

  // A camera clip from the session's start to past its end, added as Add media's picked files are.
  const DateTime start = session.startedAtUtc();
  const auto sessionSeconds =
      (session.stoppedAtUtc().microsecondsSinceEpoch() - start.microsecondsSinceEpoch()) / 1'000'000 + 2;
  testing::MediaClips clips;
  const auto clip = clips.make(
      "GX010001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", QString::number(sessionSeconds),
                       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                       QStringLiteral("creation_time=") + QString::fromStdString(start.toIso8601String())});
  ASSERT_TRUE(await(services->footageImports->importPickedFiles({clip.string()}, session)));

  ASSERT_TRUE(page->state().openSessionOfDay(session.id));
  page->refresh();
  testing::drainEvents();

  // Export video → the lap → Export → a file in the save panel.
  desktop::DesktopWorkbenchCommand* command = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    command = testing::shownChildNamed<desktop::DesktopWorkbenchCommand>(
        page, QStringLiteral("desktop-session-export-video"));
    return command != nullptr && command->isEnabled();
  }));
  command->click();
  const QString lapKey = QStringLiteral("desktop-export-scope-lap-%1").arg(lap.number);
  QDialog* dialog = testing::openDialog(lapKey);
  ASSERT_NE(dialog, nullptr) << "the export dialog offers no row for lap " << lap.number;
  dialog->findChild<QRadioButton*>(lapKey)->click();
  testing::drainEvents();
  // Without the intro title, the file is the lap's footage alone.
  QPushButton* enqueue = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    if (auto* intro =
            testing::shownChildNamed<QCheckBox>(dialog, QStringLiteral("desktop-export-start-with-intro-title"));
        intro && intro->isChecked()) {
      intro->click();
    }
    enqueue = testing::shownChildNamed<QPushButton>(dialog, QStringLiteral("desktop-export-enqueue"));
    return enqueue != nullptr && enqueue->isEnabled();
  }, std::chrono::minutes(2))) << "the export dialog never allowed the export";
  enqueue->click();
  QFileDialog* panel = testing::shownFilePanel();
  ASSERT_NE(panel, nullptr) << "no save panel opened";
  const auto target = clips.folder() / "lap.mp4";
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, clips.folder(), QStringLiteral("lap.mp4")));

  // The queue takes the export, the host renders it, and the finished video is delivered to the chosen file.
  const auto queue = services->videoExportQueue;
  const auto phase = [&]() -> std::optional<video_export::VideoExportQueuePhase> {
    const auto entries = queue->entries();
    if (entries.empty()) return std::nullopt;
    return entries.back().phase;
  };
  ASSERT_TRUE(runLoopUntil([&] { return phase().has_value(); })) << "nothing was queued";
  ASSERT_TRUE(runLoopUntil([&] { return phase() && !video_export::isActive(*phase()); }, std::chrono::minutes(8)));
  ASSERT_EQ(phase(), video_export::VideoExportQueuePhase::completed) << queue->entries().back().errorMessage.value_or("");
  ASSERT_TRUE(runLoopUntil([&] {
    std::error_code error;
    return std::filesystem::file_size(target, error) > 0 && !error;
  }, std::chrono::minutes(1))) << "the finished video never reached " << target;

  // The lap with a 4 s run-up on either side, within the session: this lap starts 3 s in, so from the start.
  const auto probed = probedVideo(target);
  ASSERT_GT(probed.framesPerSecond, 0);
  constexpr std::int64_t kRunUpMs = 4'000;
  const std::int64_t sessionMs =
      (session.stoppedAtUtc().microsecondsSinceEpoch() - start.microsecondsSinceEpoch()) / 1000;
  const std::int64_t fromMs = std::max<std::int64_t>(0, lap.startedAtMs - kRunUpMs);
  const std::int64_t toMs = std::min(sessionMs, lap.endedAtMs + kRunUpMs);
  const double expectedSeconds = static_cast<double>(toMs - fromMs) / 1000.0;
  EXPECT_NEAR(probed.seconds, expectedSeconds, 2.0 / probed.framesPerSecond)
      << "lap " << lap.number << " (" << lap.startedAtMs << "–" << lap.endedAtMs << " ms) with its run-up lasts "
      << expectedSeconds << " s, the file " << probed.seconds << " s";

  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
  await(services->sessionLibrary->close());
}

// Two videos exported one after the other in one run, each onto a file of its own: both arrive, and the
// folders the exports rendered in under the data folder's exports are gone once each video has left.
TEST(LapExportAppTest, TwoExportsInOneRunLeaveNoEmptyFolderUnderTheExports) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  DesktopVideoExportChannel exports(
      app.hub().hostEnd(),
      std::make_shared<exportkit::PersistentTrackVideoExportJobManager>(
          exportkit::PersistentTrackVideoExportJobManager::hostOptions(
              std::make_shared<exportkit::FfmpegTrackVideoChunkedRenderer>())),
      std::make_shared<exportkit::DirectTrackVideoExportRenderer>());
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::importCircuitSessions(services->importedSessionSink,
                                 {testing::parsedSessionOf(testing::generateSyntheticSession(
                                     testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = {{1.0}, {1.0}}}))});
  desktop::SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
  const SessionRecordingSummary session = *page->state().openDay()->sessions.front();
  const auto timed = std::find_if(session.laps.begin(), session.laps.end(),
                                  [](const SessionLapSummary& lap) { return lap.type == SessionLapType::timed; });
  ASSERT_NE(timed, session.laps.end());
  const DateTime start = session.startedAtUtc();
  const auto sessionSeconds =
      (session.stoppedAtUtc().microsecondsSinceEpoch() - start.microsecondsSinceEpoch()) / 1'000'000 + 2;
  testing::MediaClips clips;
  const auto clip = clips.make(
      "GX010001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", QString::number(sessionSeconds),
                       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
                       QStringLiteral("creation_time=") + QString::fromStdString(start.toIso8601String())});
  ASSERT_TRUE(await(services->footageImports->importPickedFiles({clip.string()}, session)));
  ASSERT_TRUE(page->state().openSessionOfDay(session.id));
  page->refresh();
  testing::drainEvents();

  const auto queue = services->videoExportQueue;
  const QString lapKey = QStringLiteral("desktop-export-scope-lap-%1").arg(timed->number);
  // Export video → the lap → Export → `name` in the save panel, then until the video is there.
  const auto exportLap = [&](const QString& name) {
    desktop::DesktopWorkbenchCommand* command = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      command = testing::shownChildNamed<desktop::DesktopWorkbenchCommand>(
          page, QStringLiteral("desktop-session-export-video"));
      return command != nullptr && command->isEnabled();
    }));
    command->click();
    QDialog* dialog = testing::openDialog(lapKey);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QRadioButton*>(lapKey)->click();
    testing::drainEvents();
    QPushButton* enqueue = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      enqueue = testing::shownChildNamed<QPushButton>(dialog, QStringLiteral("desktop-export-enqueue"));
      return enqueue != nullptr && enqueue->isEnabled();
    }, std::chrono::minutes(2)));
    const std::size_t before = queue->entries().size();
    enqueue->click();
    QFileDialog* panel = testing::shownFilePanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, clips.folder(), name));
    ASSERT_TRUE(runLoopUntil([&] { return queue->entries().size() > before; }));
    ASSERT_TRUE(runLoopUntil([&] { return !video_export::isActive(queue->entries().back().phase); },
                             std::chrono::minutes(8)));
    ASSERT_EQ(queue->entries().back().phase, video_export::VideoExportQueuePhase::completed);
    const auto target = clips.folder() / name.toStdString();
    ASSERT_TRUE(runLoopUntil([&] {
      std::error_code error;
      return std::filesystem::file_size(target, error) > 0 && !error;
    }, std::chrono::minutes(1))) << "the video never reached " << target;
  };
  ASSERT_NO_FATAL_FAILURE(exportLap(QStringLiteral("first.mp4")));
  ASSERT_NO_FATAL_FAILURE(exportLap(QStringLiteral("second.mp4")));

  const auto service =
      std::dynamic_pointer_cast<session_video::MethodChannelSessionVideoExportService>(services->videoExportService);
  ASSERT_NE(service, nullptr);
  const auto leftFolders = [&] {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(service->exportsDirectory(), error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_directory()) names.push_back(it->path().filename().string());
    }
    return names;
  };
  EXPECT_TRUE(runLoopUntil([&] { return leftFolders().empty(); }, std::chrono::seconds(20)))
      << "left under the exports: " << (leftFolders().empty() ? std::string() : leftFolders().back());

  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
  await(services->sessionLibrary->close());
}

}  // namespace
}  // namespace quorvane::host
