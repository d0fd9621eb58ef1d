// A lap's video exported from the real application as a driver makes it: a logger session with a camera clip
// made by the ffmpeg command line, the session page's "Export video", one timed lap chosen in the export
// dialog, a file picked in the save panel; the file lasts the lap and its run-up. A camera recording that Add
// media brings in from a folder, copied into the data folder or kept where it is, leaves the same laps
// exportable; a picked clip that began before the session is placed by its own clock, from the session page or
// from a lap. The application's export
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
#include <QLabel>
#include <QAbstractButton>
#include <map>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "core/features/session_video/data/file_session_video_link_store.h"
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

// The host side of the window: its export channel over the job manager that renders in chunks with FFmpeg.
std::unique_ptr<DesktopVideoExportChannel> hostExports(testing::RunningDesktopApp& app) {
  return std::make_unique<DesktopVideoExportChannel>(
      app.hub().hostEnd(),
      std::make_shared<exportkit::PersistentTrackVideoExportJobManager>(
          exportkit::PersistentTrackVideoExportJobManager::hostOptions(
              std::make_shared<exportkit::FfmpegTrackVideoChunkedRenderer>())),
      std::make_shared<exportkit::DirectTrackVideoExportRenderer>());
}

// Back to the day, the session page let go, and the library closed before the window goes.
void leaveForTheDayAndCloseTheLibrary(desktop::SessionsPage* page, const desktop::DesktopAppServices* services) {
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
  await(services->sessionLibrary->close());
}

// The export dialog's Export, its intro title turned off (the file is the footage alone), onto `name` in `folder`
// through the save panel: the queue takes it, the host renders it, and the finished video is delivered there.
void exportOntoFile(QDialog* dialog, const std::shared_ptr<video_export::VideoExportQueueCoordinator>& queue,
                    const std::filesystem::path& folder, const QString& name) {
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
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, folder, name));
  const auto phase = [&]() -> std::optional<video_export::VideoExportQueuePhase> {
    const auto entries = queue->entries();
    if (entries.empty()) return std::nullopt;
    return entries.back().phase;
  };
  ASSERT_TRUE(runLoopUntil([&] { return phase().has_value(); })) << "nothing was queued";
  ASSERT_TRUE(runLoopUntil([&] { return phase() && !video_export::isActive(*phase()); }, std::chrono::minutes(8)));
  ASSERT_EQ(phase(), video_export::VideoExportQueuePhase::completed) << queue->entries().back().errorMessage.value_or("");
  const auto target = folder / name.toStdString();
  ASSERT_TRUE(runLoopUntil([&] {
    std::error_code error;
    return std::filesystem::file_size(target, error) > 0 && !error;
  }, std::chrono::minutes(1))) << "the finished video never reached " << target;
}

TEST(LapExportAppTest, ALapExportedFromTheSessionPageLastsTheLapAndItsRunUp) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  const auto exports = hostExports(app);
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
  const auto target = clips.folder() / "lap.mp4";
  ASSERT_NO_FATAL_FAILURE(exportOntoFile(dialog, services->videoExportQueue, clips.folder(), QStringLiteral("lap.mp4")));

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

  leaveForTheDayAndCloseTheLibrary(page, services);
}

// Two videos exported one after the other in one run, each onto a file of its own: both arrive, and the
// folders the exports rendered in under the data folder's exports are gone once each video has left.
TEST(LapExportAppTest, TwoExportsInOneRunLeaveNoEmptyFolderUnderTheExports) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  const auto exports = hostExports(app);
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

  leaveForTheDayAndCloseTheLibrary(page, services);
}


// A two-lap logger session and a card holding one camera recording of two chapters from the session's start to
// 20 s past its end, the second chapter beginning inside lap 2, added by Add media → a folder with the given
// choice of where the files stay. Use with ASSERT_NO_FATAL_FAILURE.
struct CardFootageSession {
  desktop::SessionsPage* page = nullptr;
  SessionRecordingSummary session;
  std::vector<session_video::SessionVideoSegment> segments;  // as stored once the import and its sync ended
};

void openSessionWithCardFootage(testing::RunningDesktopApp& app, testing::MediaClips& clips, bool copyIn,
                                CardFootageSession& out) {
  const auto* services = &app.services();
  testing::importCircuitSessions(services->importedSessionSink,
                                 {testing::parsedSessionOf(testing::generateSyntheticSession(
                                     testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = {{1.0}, {1.0}}}))});
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, out.page));
  const auto day = out.page->state().openDay();
  ASSERT_TRUE(day && day->sessions.size() == 1u);
  out.session = *day->sessions.front();
  const DateTime start = out.session.startedAtUtc();
  const std::int64_t sessionMs =
      (out.session.stoppedAtUtc().microsecondsSinceEpoch() - start.microsecondsSinceEpoch()) / 1000;
  const std::int64_t firstMs = sessionMs / 2;
  const std::int64_t secondMs = sessionMs - firstMs + 20'000;
  const auto media = app.home().path() / "card" / "DCIM" / "100GOPRO";
  std::filesystem::create_directories(media);
  const auto chapter = [&](const std::string& name, std::int64_t fromMs, std::int64_t lengthMs) {
    const auto clip = clips.make(
        name, {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", QString::number(lengthMs / 1000.0, 'f', 3),
               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
               QStringLiteral("creation_time=") + QString::fromStdString(start.plusMilliseconds(fromMs).toIso8601String())});
    std::filesystem::copy_file(clip, media / name);
  };
  chapter("GX010001.MP4", 0, firstMs);
  chapter("GX020001.MP4", firstMs, secondMs);

  ASSERT_TRUE(out.page->state().openSessionOfDay(out.session.id));
  out.page->refresh();
  testing::drainEvents();
  QPushButton* addMedia = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    addMedia = testing::shownChildNamed<QPushButton>(out.page, QStringLiteral("desktop-session-add-media"));
    return addMedia != nullptr && addMedia->isEnabled();
  }));
  addMedia->click();
  QDialog* choice = testing::openDialog(QStringLiteral("desktop-add-media-folder"));
  ASSERT_NE(choice, nullptr);
  choice->findChild<QPushButton*>(QStringLiteral("desktop-add-media-folder"))->click();
  QFileDialog* panel = testing::shownFilePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, app.home().path(), QStringLiteral("card")));
  QDialog* picker = testing::openDialog(QStringLiteral("desktop-import-confirm"));
  ASSERT_NE(picker, nullptr);
  const QString location =
      copyIn ? QStringLiteral("desktop-video-location-copy") : QStringLiteral("desktop-video-location-use-in-place");
  QAbstractButton* where = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (where = picker->findChild<QAbstractButton*>(location)) != nullptr; }));
  if (!where->isChecked()) where->click();
  testing::drainEvents();
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    confirm = testing::shownChildNamed<QPushButton>(picker, QStringLiteral("desktop-import-confirm"));
    return confirm != nullptr && confirm->isEnabled();
  }));
  confirm->click();
  ASSERT_TRUE(runLoopUntil([&] {
    out.segments = testing::await(services->videoLinkStore->loadSegments(out.session));
    return out.segments.size() == 2u &&
           std::all_of(out.segments.begin(), out.segments.end(), [](const auto& s) { return s.syncSource.has_value(); }) &&
           !services->footageImports->isBusyFor(out.session.id);
  }, std::chrono::minutes(1))) << "the recording was not imported and synced";
  const auto managed = out.segments.front().localPath.starts_with(app.home().path().string() + "/sessions/");
  ASSERT_EQ(managed, copyIn) << out.segments.front().localPath;
}

// The export dialog's answer for each timed lap: "allowed" once its Export button is enabled, else the note
// that blocks it. The dialog stays open.
std::map<int, std::string> lapVerdicts(desktop::SessionsPage* page, const SessionRecordingSummary& session,
                                       QDialog*& dialog) {
  std::map<int, std::string> verdicts;
  desktop::DesktopWorkbenchCommand* command = nullptr;
  if (!runLoopUntil([&] {
        command = testing::shownChildNamed<desktop::DesktopWorkbenchCommand>(
            page, QStringLiteral("desktop-session-export-video"));
        return command != nullptr && command->isEnabled();
      })) {
    return verdicts;
  }
  command->click();
  dialog = nullptr;
  for (const auto& lap : session.laps) {
    if (lap.type != SessionLapType::timed) continue;
    const QString key = QStringLiteral("desktop-export-scope-lap-%1").arg(lap.number);
    if (!dialog && !(dialog = testing::openDialog(key))) return verdicts;
    dialog->findChild<QRadioButton*>(key)->click();
    testing::drainEvents();
    std::string verdict = "no answer";
    runLoopUntil([&] {
      if (auto* blocked = testing::shownChildNamed<QWidget>(dialog, QStringLiteral("desktop-export-blocked"))) {
        QStringList texts;
        for (auto* label : blocked->findChildren<QLabel*>()) texts << label->text();
        verdict = texts.join(' ').toStdString();
        return true;
      }
      auto* enqueue = testing::shownChildNamed<QPushButton>(dialog, QStringLiteral("desktop-export-enqueue"));
      if (enqueue == nullptr || !enqueue->isEnabled()) return false;
      verdict = "allowed";
      return true;
    }, std::chrono::minutes(1));
    verdicts[lap.number] = verdict;
  }
  return verdicts;
}

std::string segmentsText(const std::vector<session_video::SessionVideoSegment>& segments) {
  std::string text;
  for (const auto& s : segments) {
    text += " [" + s.groupId + " chapter " + std::to_string(s.chapterIndex) + " " + std::to_string(s.sessionStartMs) +
            "-" + std::to_string(s.sessionEndMs) + " ms, duration " + std::to_string(s.durationMs.value_or(-1)) +
            ", offset " + std::to_string(s.syncOffsetMs.value_or(0)) + "]";
  }
  return text;
}

// A recording copied into the data folder through Add media is the background as the same files kept where they
// are would be: every timed lap it covers may be exported, lap 2 across the chapters' seam too, and the copy's
// lap 2 arrives with its run-up.
TEST(LapExportAppTest, ACopiedInRecordingCoversTheLapsAsTheSameRecordingLinkedInPlace) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  std::map<int, std::string> linkedVerdicts;
  {
    testing::RunningDesktopApp app;
    ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
    testing::MediaClips clips;
    CardFootageSession opened;
    ASSERT_NO_FATAL_FAILURE(openSessionWithCardFootage(app, clips, false, opened));
    QDialog* dialog = nullptr;
    linkedVerdicts = lapVerdicts(opened.page, opened.session, dialog);
    for (const auto& [lap, verdict] : linkedVerdicts) {
      EXPECT_EQ(verdict, "allowed") << "linked in place, lap " << lap << ":" << segmentsText(opened.segments);
    }
    if (dialog) dialog->reject();
    leaveForTheDayAndCloseTheLibrary(opened.page, &app.services());
  }

  testing::RunningDesktopApp app;
  const auto exports = hostExports(app);
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::MediaClips clips;
  CardFootageSession opened;
  ASSERT_NO_FATAL_FAILURE(openSessionWithCardFootage(app, clips, true, opened));
  QDialog* dialog = nullptr;
  const auto copiedVerdicts = lapVerdicts(opened.page, opened.session, dialog);
  ASSERT_EQ(copiedVerdicts.size(), 2u);
  EXPECT_EQ(copiedVerdicts, linkedVerdicts) << segmentsText(opened.segments);
  for (const auto& [lap, verdict] : copiedVerdicts) {
    EXPECT_EQ(verdict, "allowed") << "copied in, lap " << lap << ":" << segmentsText(opened.segments);
  }
  ASSERT_NE(dialog, nullptr);

  // Lap 2 (the dialog's last choice), without the intro title, onto a file of the save panel.
  const auto lap = std::find_if(opened.session.laps.begin(), opened.session.laps.end(),
                                [](const SessionLapSummary& l) { return l.type == SessionLapType::timed && l.number == 2; });
  ASSERT_NE(lap, opened.session.laps.end());
  const auto seam = std::find_if(opened.segments.begin(), opened.segments.end(),
                                 [](const auto& s) { return s.chapterIndex == 2; });
  ASSERT_NE(seam, opened.segments.end());
  ASSERT_TRUE(lap->startedAtMs < seam->sessionStartMs && seam->sessionStartMs < lap->endedAtMs)
      << "the second chapter begins at " << seam->sessionStartMs << " ms, outside lap 2";
  ASSERT_NO_FATAL_FAILURE(
      exportOntoFile(dialog, app.services().videoExportQueue, clips.folder(), QStringLiteral("lap-2.mp4")));
  const auto target = clips.folder() / "lap-2.mp4";
  const auto probed = probedVideo(target);
  ASSERT_GT(probed.framesPerSecond, 0);
  const double expectedSeconds = static_cast<double>(lap->endedAtMs - lap->startedAtMs + 2 * 4'000) / 1000.0;
  EXPECT_NEAR(probed.seconds, expectedSeconds, 2.0 / probed.framesPerSecond);

  leaveForTheDayAndCloseTheLibrary(opened.page, &app.services());
}


// A camera recording that began 30 s before the session and stops 10 s before lap 2 ends, picked through Add
// media → audio or video files, from the session page or from a lap's "Add footage": the automatic sync places
// it by its own clock, 30 s of it before the session's start, and the driver is on the session's page with it.
// Left at the session's start, the clip would seem to run 20 s past lap 2.
// The export dialog opened as soon as the sync is stored allows lap 1 and refuses lap 2.
TEST(LapExportAppTest, APickedClipStartedBeforeTheSessionIsPlacedByItsClock) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  for (const bool fromLap : {false, true}) {
    SCOPED_TRACE(fromLap ? "a lap's Add footage" : "the session's Add media");
    testing::RunningDesktopApp app;
    ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
    const auto* services = &app.services();
    testing::importCircuitSessions(services->importedSessionSink,
                                   {testing::parsedSessionOf(testing::generateSyntheticSession(
                                       testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = {{1.0}, {1.0}}}))});
    desktop::SessionsPage* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
    const auto day = page->state().openDay();
    ASSERT_TRUE(day && day->sessions.size() == 1u);
    const SessionRecordingSummary session = *day->sessions.front();
    const auto lapNumbered = [&](int number) {
      return std::find_if(session.laps.begin(), session.laps.end(), [number](const SessionLapSummary& l) {
        return l.type == SessionLapType::timed && l.number == number;
      });
    };
    ASSERT_NE(lapNumbered(1), session.laps.end());
    ASSERT_NE(lapNumbered(2), session.laps.end());
    const DateTime start = session.startedAtUtc();
    const std::int64_t clipMs = 30'000 + lapNumbered(2)->endedAtMs - 10'000;
    testing::MediaClips clips;
    const auto clip = clips.make(
        "CLIP0001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t",
                         QString::number(clipMs / 1000.0, 'f', 3), "-c:v", "libx264", "-preset", "ultrafast",
                         "-pix_fmt", "yuv420p", "-metadata",
                         QStringLiteral("creation_time=") +
                             QString::fromStdString(start.plusMilliseconds(-30'000).toIso8601String())});

    ASSERT_TRUE(page->state().openSessionOfDay(session.id));
    page->refresh();
    testing::drainEvents();
    if (fromLap) {
      ASSERT_TRUE(page->state().openLapByKey(sessionLapKey(*lapNumbered(1))));
      page->refresh();
      testing::drainEvents();
      QPushButton* add = nullptr;
      ASSERT_TRUE(runLoopUntil([&] {
        return (add = testing::shownChildNamed<QPushButton>(page, QStringLiteral("lap-video-add-session-footage")));
      })) << "the lap offers no Add footage";
      add->click();
    } else {
      QPushButton* addMedia = nullptr;
      ASSERT_TRUE(runLoopUntil([&] {
        addMedia = testing::shownChildNamed<QPushButton>(page, QStringLiteral("desktop-session-add-media"));
        return addMedia != nullptr && addMedia->isEnabled();
      }));
      addMedia->click();
    }
    QDialog* choice = testing::openDialog(QStringLiteral("desktop-add-media-files"));
    ASSERT_NE(choice, nullptr);
    choice->findChild<QPushButton*>(QStringLiteral("desktop-add-media-files"))->click();
    QFileDialog* panel = testing::shownFilePanel();
    ASSERT_NE(panel, nullptr) << "no file panel opened for the picked files";
    ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, clip.parent_path(), QStringLiteral("CLIP0001.MP4")));

    std::vector<session_video::SessionVideoSegment> segments;
    const bool synced = runLoopUntil([&] {
      segments = await(services->videoLinkStore->loadSegments(session));
      return segments.size() == 1u && segments.front().syncSource.has_value() &&
             !services->footageImports->isBusyFor(session.id);
    }, std::chrono::minutes(1));
    ASSERT_TRUE(synced) << "the picked clip was not imported and synced:" << segmentsText(segments);
    EXPECT_EQ(segments.front().syncSource, "captureWindow") << segmentsText(segments);
    EXPECT_EQ(segments.front().syncOffsetMs, 30'000) << segmentsText(segments);

    ASSERT_EQ(page->state().level(), desktop::SessionsPageLevel::session);
    // Export video at once: the dialog judges the laps by the clip as its sync stored it.
    QDialog* dialog = nullptr;
    const auto verdicts = lapVerdicts(page, session, dialog);
    EXPECT_EQ(verdicts.count(1) ? verdicts.at(1) : "no row", "allowed") << segmentsText(segments);
    EXPECT_NE((verdicts.count(2) ? verdicts.at(2) : "no row")
                  .find("This lap is not exportable because the footage does not cover it."),
              std::string::npos)
        << "lap 2: " << (verdicts.count(2) ? verdicts.at(2) : "no row") << segmentsText(segments);
    if (dialog) dialog->reject();
    testing::drainEvents();
    leaveForTheDayAndCloseTheLibrary(page, services);
  }
}

}  // namespace
}  // namespace quorvane::host
