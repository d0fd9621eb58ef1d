// A lap's video exported from the real application as a driver makes it: a logger session with a camera clip
// made by the ffmpeg command line, the session page's "Export video", one timed lap chosen in the export
// dialog, a file picked in the save panel; the file lasts the lap and its run-up. A camera recording that Add
// media brings in from a folder, copied into the data folder or kept where it is, leaves the same laps
// exportable, and the whole video of one whose chapter was cut short on disk lasts what decodes; a picked clip
// that began before the session is placed by its own clock, from the session page or from a lap, and so is a
// two-hour one; a card of chapters cut by stream copy, with or without edit lists, exports its whole video, a lap
// across its joins and the day's All Sessions whole. A session whose second camera was moved away off this
// computer still counts and exports in the day's All Sessions. The application's export
// queue hands the job to the host's own export channel and job manager over the in-process channel, as the
// program's window does; the finished file is read with ffprobe. It needs an X display (the session page
// shows the footage's stage); ctest runs it under its own Xvfb with Mesa's software OpenGL and no sound
// device:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 \
//     build/bin/runner_tests --gtest_filter='LapExportApp*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QAbstractButton>
#include <map>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/method_channel_session_video_export_service.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "core/features/video_sync/domain/video_auto_sync_outcome.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/background_tasks/background_tasks_page.h"
#include "desktop/widgets/bidi_isolate.h"
#include "desktop/features/background_tasks/desktop_background_tasks.h"
#include "desktop/features/export/desktop_export_destinations.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/features/session_review/session_review_model.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_workbench.h"
#include "exportkit/jobs/persistent_track_video_export_job_manager.h"
#include "exportkit/render/track_video_chunked_export.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/video_auto_sync_labels.h"
#include "l10n/localization_scope.h"
#include "runner/channels/desktop_video_audio_extractor.h"
#include "runner/channels/desktop_video_export_channel.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/day_of_two_sessions.h"
#include "tests/support/ffmpeg_clip_audio.h"
#include "tests/support/file_panels.h"
#include "tests/support/long_file_names.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/window_shots.h"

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

// The host side of the window: its export channel over the job manager that renders in chunks with FFmpeg
// (through `renderer` when given, else the host's own).
std::unique_ptr<DesktopVideoExportChannel> hostExports(
    testing::RunningDesktopApp& app, std::shared_ptr<exportkit::TrackVideoChunkedRenderer> renderer = nullptr) {
  if (!renderer) renderer = std::make_shared<exportkit::FfmpegTrackVideoChunkedRenderer>();
  return std::make_unique<DesktopVideoExportChannel>(
      app.hub().hostEnd(),
      std::make_shared<exportkit::PersistentTrackVideoExportJobManager>(
          exportkit::PersistentTrackVideoExportJobManager::hostOptions(std::move(renderer))),
      std::make_shared<exportkit::DirectTrackVideoExportRenderer>());
}

// The host's renderer, with `afterChunks` run on the render's thread once `chunks` chunks of a job are
// finished, before the next starts: what happens to the files while the export renders.
class ChunkedRendererWithAHook : public exportkit::TrackVideoChunkedRenderer {
 public:
  ChunkedRendererWithAHook(int chunks, std::function<void()> afterChunks)
      : chunks_(chunks), afterChunks_(std::move(afterChunks)) {}

  channels::ChannelMap renderChunked(const channels::ChannelMap& arguments, std::int64_t chunkDurationMs,
                                     const exportkit::TrackVideoChunkedRenderCallbacks& callbacks) override {
    exportkit::TrackVideoChunkedRenderCallbacks hooked = callbacks;
    hooked.onChunkFinalized = [this, callbacks](int done, int count) {
      if (callbacks.onChunkFinalized) callbacks.onChunkFinalized(done, count);
      chunkCount_ = count;
      if (done == chunks_ && done < count) afterChunks_();
    };
    return host_.renderChunked(arguments, chunkDurationMs, hooked);
  }
  channels::ChannelMap saveToPhotos(const channels::ChannelMap& result) override { return host_.saveToPhotos(result); }

  // The chunks of the last job rendered.
  int chunkCount() const { return chunkCount_; }

 private:
  exportkit::FfmpegTrackVideoChunkedRenderer host_;
  int chunks_;
  std::function<void()> afterChunks_;
  std::atomic<int> chunkCount_ = 0;
};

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

// A two-lap logger session on the test circuit, and a 160×90, 10 fps camera clip "GX010001.MP4" from the
// session's start to 2 s past its end (made with `extra` ffmpeg options besides) added as Add media's picked files
// are; the session's page is open. Use with ASSERT_NO_FATAL_FAILURE.
void openFilmedTwoLapSession(testing::RunningDesktopApp& app, testing::MediaClips& clips, const QStringList& extra,
                             desktop::SessionsPage*& page, SessionRecordingSummary& session) {
  const auto* services = &app.services();
  testing::importCircuitSessions(services->importedSessionSink,
                                 {testing::parsedSessionOf(testing::generateSyntheticSession(
                                     testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = {{1.0}, {1.0}}}))});
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
  session = *page->state().openDay()->sessions.front();
  const DateTime start = session.startedAtUtc();
  const auto sessionSeconds =
      (session.stoppedAtUtc().microsecondsSinceEpoch() - start.microsecondsSinceEpoch()) / 1'000'000 + 2;
  QStringList arguments{"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", QString::number(sessionSeconds),
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
  arguments << extra << "-metadata" << QStringLiteral("creation_time=") + QString::fromStdString(start.toIso8601String());
  const auto clip = clips.make("GX010001.MP4", arguments);
  ASSERT_TRUE(await(services->footageImports->importPickedFiles({clip.string()}, session)));
  ASSERT_TRUE(page->state().openSessionOfDay(session.id));
  page->refresh();
  testing::drainEvents();
}

// With QUORVANE_SCREENSHOT_DIR set, the dialog scrolled to its note `key`, as "<name>.png".
void shootExportDialog(QDialog* dialog, const QString& key, const std::string& name) {
  if (!testing::screenshotFolder()) return;
  auto* note = testing::shownChildNamed<QWidget>(dialog, key);
  for (auto* scroll : dialog->findChildren<QScrollArea*>()) {
    if (note && scroll->widget() && scroll->widget()->isAncestorOf(note)) scroll->ensureWidgetVisible(note);
  }
  EXPECT_TRUE(testing::saveSettledWindowShot(*dialog, QString::fromStdString(name)));
}

// The language QUORVANE_SCREENSHOT_LANGUAGE names ("ar" for Arabic; English otherwise), set as the preference of
// the application about to start in `app`; its tag.
std::string useScreenshotLanguage(testing::RunningDesktopApp& app) {
  const QByteArray language = qgetenv("QUORVANE_SCREENSHOT_LANGUAGE");
  const std::string tag = language.isEmpty() ? std::string("en") : language.toStdString();
  std::ofstream(app.home().path() / "preferences.json") << "{\"settings.languagePreference\": \"" << tag << "\"}";
  return tag;
}

// The export dialog's Export pressed and its save panel answered with `name` in `folder`; a question whether
// to replace the file there is answered yes.
void saveFromExportDialog(QDialog* dialog, const std::filesystem::path& folder, const QString& name) {
  QPushButton* enqueue = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    enqueue = testing::shownChildNamed<QPushButton>(dialog, QStringLiteral("desktop-export-enqueue"));
    return enqueue != nullptr && enqueue->isEnabled();
  }, std::chrono::minutes(2))) << "the export dialog never allowed the export";
  enqueue->click();
  QFileDialog* panel = testing::shownFilePanel();
  ASSERT_NE(panel, nullptr) << "no save panel opened";
  QTimer replace;
  QObject::connect(&replace, &QTimer::timeout, [] {
    for (auto* widget : QApplication::topLevelWidgets()) {
      auto* question = qobject_cast<QMessageBox*>(widget);
      if (question != nullptr && question->isVisible()) question->button(QMessageBox::Yes)->click();
    }
  });
  replace.start(50);
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, folder, name));
}

// The session page's Export video, with lap `number` chosen; the dialog, still open.
QDialog* openLapExportDialog(desktop::SessionsPage* page, int number) {
  desktop::DesktopWorkbenchCommand* command = nullptr;
  EXPECT_TRUE(runLoopUntil([&] {
    command = testing::shownChildNamed<desktop::DesktopWorkbenchCommand>(page, QStringLiteral("desktop-session-export-video"));
    return command != nullptr && command->isEnabled();
  }));
  if (command == nullptr) return nullptr;
  command->click();
  const QString lapKey = QStringLiteral("desktop-export-scope-lap-%1").arg(number);
  QDialog* dialog = testing::openDialog(lapKey);
  EXPECT_NE(dialog, nullptr) << "the export dialog offers no row for lap " << number;
  if (dialog == nullptr) return nullptr;
  dialog->findChild<QRadioButton*>(lapKey)->click();
  testing::drainEvents();
  return dialog;
}

// Export video → lap `number` → Export → `name` in `folder` in the save panel, until the queue holds one more
// export. Use with ASSERT_NO_FATAL_FAILURE.
void queueLapExport(desktop::SessionsPage* page, const std::shared_ptr<video_export::VideoExportQueueCoordinator>& queue,
                    int number, const std::filesystem::path& folder, const QString& name) {
  QDialog* dialog = openLapExportDialog(page, number);
  ASSERT_NE(dialog, nullptr);
  const std::size_t before = queue->entries().size();
  ASSERT_NO_FATAL_FAILURE(saveFromExportDialog(dialog, folder, name));
  ASSERT_TRUE(runLoopUntil([&] { return queue->entries().size() > before; })) << "nothing was queued";
}

int firstTimedLap(const SessionRecordingSummary& session) {
  for (const auto& lap : session.laps) {
    if (lap.type == SessionLapType::timed) return lap.number;
  }
  return 0;
}

// Two videos exported one after the other in one run, each onto a file of its own: both arrive, and the
// folders the exports rendered in under the data folder's exports are gone once each video has left.
TEST(LapExportAppTest, TwoExportsInOneRunLeaveNoEmptyFolderUnderTheExports) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  const auto exports = hostExports(app);
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::MediaClips clips;
  desktop::SessionsPage* page = nullptr;
  SessionRecordingSummary session;
  ASSERT_NO_FATAL_FAILURE(openFilmedTwoLapSession(app, clips, {}, page, session));
  const int lap = firstTimedLap(session);
  ASSERT_GT(lap, 0);

  const auto queue = services->videoExportQueue;
  // Export video → the lap → Export → `name` in the save panel, then until the video is there.
  const auto exportLap = [&](const QString& name) {
    ASSERT_NO_FATAL_FAILURE(queueLapExport(page, queue, lap, clips.folder(), name));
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


// A lap exported onto "lap.mp4" whose camera clip is cut short on disk (a copy broken off) once the export is
// queued, while the queue waits (the driver paused it): the render fails. An empty file stood under the chosen
// name from the moment the save panel closed and stayed there after the failure, and Background Tasks said only
// "Video export failed.". Now nothing stands under the name at any point, nothing is left beside it after the
// failure, and the task says which clip could not be rendered.
TEST(LapExportAppTest, AFailedExportLeavesNothingUnderTheChosenNameAndNamesTheClip) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  const auto exports = hostExports(app);
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  // Its index first, so that a file cut short still lists the whole recording.
  testing::MediaClips clips;
  desktop::SessionsPage* page = nullptr;
  SessionRecordingSummary session;
  ASSERT_NO_FATAL_FAILURE(openFilmedTwoLapSession(app, clips, {"-g", "10", "-movflags", "+faststart"}, page, session));
  std::optional<SessionLapSummary> lastTimed;
  for (const auto& lap : session.laps) {
    if (lap.type == SessionLapType::timed) lastTimed = lap;
  }
  ASSERT_TRUE(lastTimed);

  const auto queue = services->videoExportQueue;
  await(queue->pause());
  ASSERT_NO_FATAL_FAILURE(queueLapExport(page, queue, lastTimed->number, clips.folder(), QStringLiteral("lap.mp4")));
  const auto target = clips.folder() / "lap.mp4";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)))
      << "a file stands under the chosen name before the export is whole";

  // Every copy of the clip the application may read, cut to a third of its bytes.
  std::vector<std::filesystem::path> copies{clips.folder() / "GX010001.MP4"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app.home().path())) {
    if (entry.is_regular_file() && entry.path().filename() == "GX010001.MP4") copies.push_back(entry.path());
  }
  for (const auto& copy : copies) std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 3);
  await(queue->resume());
  ASSERT_TRUE(runLoopUntil([&] { return !video_export::isActive(queue->entries().back().phase); },
                           std::chrono::minutes(8)));
  ASSERT_EQ(queue->entries().back().phase, video_export::VideoExportQueuePhase::failed);

  const auto partial = desktop::exportPartialOf(target);
  EXPECT_TRUE(runLoopUntil([&] { return !std::filesystem::exists(std::filesystem::symlink_status(partial)); },
                           std::chrono::seconds(20)))
      << "the failed export left its claim beside the chosen name";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)))
      << "the failed export left a file under the chosen name";

  await(app.root().shell()->selectDestination(desktop::DesktopDestination::tasks));
  std::string status;
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto* tasks : app.view().findChildren<background_tasks::BackgroundTasksPage*>()) {
      for (const auto& row : tasks->rows()) {
        if (row.kind == background_tasks::BackgroundTaskRow::Kind::task && row.attention) status = row.status;
      }
    }
    return !status.empty();
  })) << "Background Tasks does not show the failed export";
  EXPECT_NE(status.find("GX010001.MP4"), std::string::npos) << "the failure does not name the clip: " << status;

  leaveForTheDayAndCloseTheLibrary(page, services);
}

// The driver's own files beside and under the names chosen for a lap's video: a browser's download just begun
// beside "clip.mp4" (an empty "clip.mp4.part"), and an empty "lap.mp4" the driver chose to replace. The save
// panel's claim on "clip.mp4" failed at the browser's file, yet the export was queued and its end removed that
// file as its own claim; and the failed export onto "lap.mp4" removed the driver's empty file with its claim.
// Now "clip.mp4" is refused, with a note that names the file beside it, and nothing is queued for it; after the
// failed export onto "lap.mp4" both of the driver's files stand as they were, and only the export's claim went.
TEST(LapExportAppTest, AnExportTakesNoneOfTheDriversFilesBesideOrUnderItsNames) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  const std::string tag = useScreenshotLanguage(app);
  const auto exports = hostExports(app);
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::MediaClips clips;
  desktop::SessionsPage* page = nullptr;
  SessionRecordingSummary session;
  ASSERT_NO_FATAL_FAILURE(openFilmedTwoLapSession(app, clips, {"-g", "10", "-movflags", "+faststart"}, page, session));
  const int lap = firstTimedLap(session);
  ASSERT_GT(lap, 0);
  const auto browsers = clips.folder() / "clip.mp4.part";
  const auto drivers = clips.folder() / "lap.mp4";
  std::ofstream{browsers};
  std::ofstream{drivers};

  const auto queue = services->videoExportQueue;
  await(queue->pause());
  QPointer<QDialog> dialog = openLapExportDialog(page, lap);
  ASSERT_TRUE(dialog);
  ASSERT_NO_FATAL_FAILURE(saveFromExportDialog(dialog, clips.folder(), QStringLiteral("clip.mp4")));
  QWidget* taken = nullptr;
  EXPECT_TRUE(runLoopUntil([&] {
    taken = dialog ? testing::shownChildNamed<QWidget>(dialog, QStringLiteral("desktop-export-name-taken")) : nullptr;
    return taken != nullptr || !queue->entries().empty();
  })) << "the export neither refused the name nor was queued";
  EXPECT_TRUE(queue->entries().empty()) << "an export was queued onto a name a file beside it takes";
  ASSERT_NE(taken, nullptr) << "the dialog does not say why the name was refused";
  QString said;
  for (const auto* label : taken->findChildren<QLabel*>()) said += label->text();
  EXPECT_TRUE(said.contains(QStringLiteral("clip.mp4.part"))) << said.toStdString();
  shootExportDialog(dialog, QStringLiteral("desktop-export-name-taken"), "export_video_dialog_name_taken_" + tag);
  EXPECT_TRUE(std::filesystem::is_regular_file(browsers));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(clips.folder() / "clip.mp4")));

  // A name of 124 Arabic letters and ".mp4" (252 bytes) fits the file system's 255, but its claim beside it does not:
  // the claim failed, and the dialog said only "Export action failed.". The name is refused with why, as the panel
  // closes, and nothing is claimed or queued.
  const std::string tooLong = testing::arabicLetters(124) + ".mp4";
  ASSERT_NO_FATAL_FAILURE(saveFromExportDialog(dialog, clips.folder(), QString::fromStdString(tooLong)));
  QWidget* refused = nullptr;
  EXPECT_TRUE(runLoopUntil([&] {
    refused = dialog ? testing::shownChildNamed<QWidget>(dialog, QStringLiteral("desktop-export-name-too-long")) : nullptr;
    return refused != nullptr || !queue->entries().empty() ||
           (dialog && testing::shownChildNamed<QWidget>(dialog, QStringLiteral("desktop-export-enqueue-failed")));
  })) << "the export neither refused the name nor was queued";
  EXPECT_TRUE(queue->entries().empty()) << "an export was queued onto a name whose claim cannot be made";
  ASSERT_NE(refused, nullptr) << "the dialog does not say why the name was refused";
  QString why;
  for (const auto* label : refused->findChildren<QLabel*>()) why += label->text();
  const auto texts = l10n::appLocalizationsOrSystem(dialog);
  EXPECT_EQ(why.toStdString(), texts->desktopExportNameTooLong(252, 250));
  shootExportDialog(dialog, QStringLiteral("desktop-export-name-too-long"), "export_video_dialog_name_too_long_" + tag);
  for (const auto& entry : std::filesystem::directory_iterator(clips.folder())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(testing::arabicLetters(10)))
        << "the refused name left a file";
  }

  // The same dialog onto the driver's empty "lap.mp4", replaced as the panel asked; the render then fails.
  ASSERT_NO_FATAL_FAILURE(saveFromExportDialog(dialog, clips.folder(), QStringLiteral("lap.mp4")));
  ASSERT_TRUE(runLoopUntil([&] { return !queue->entries().empty(); })) << "nothing was queued";
  EXPECT_TRUE(std::filesystem::is_regular_file(desktop::exportPartialOf(drivers))) << "the name is not claimed";
  std::vector<std::filesystem::path> copies{clips.folder() / "GX010001.MP4"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app.home().path())) {
    if (entry.is_regular_file() && entry.path().filename() == "GX010001.MP4") copies.push_back(entry.path());
  }
  for (const auto& copy : copies) std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 3);
  await(queue->resume());
  ASSERT_TRUE(runLoopUntil([&] { return !video_export::isActive(queue->entries().back().phase); },
                           std::chrono::minutes(8)));
  ASSERT_EQ(queue->entries().back().phase, video_export::VideoExportQueuePhase::failed);
  EXPECT_TRUE(runLoopUntil([&] {
    return !std::filesystem::exists(std::filesystem::symlink_status(desktop::exportPartialOf(drivers)));
  }, std::chrono::seconds(20))) << "the failed export kept its claim";
  testing::drainEvents();
  EXPECT_TRUE(std::filesystem::is_regular_file(drivers)) << "the failed export removed the driver's empty file";
  EXPECT_TRUE(std::filesystem::is_regular_file(browsers)) << "the browser's download went";

  leaveForTheDayAndCloseTheLibrary(page, services);
}

// Background Tasks, opened as the driver goes there, shows the failed export with `expected` in its row, and its
// inspector says the same in its Status field and in the whole text below it; with QUORVANE_SCREENSHOT_DIR the page
// is saved as `shot`. Use with ASSERT_NO_FATAL_FAILURE.
void expectTheFailedExportSays(testing::RunningDesktopApp& app, const std::string& expected, const std::string& shot) {
  await(app.root().shell()->selectDestination(desktop::DesktopDestination::tasks));
  background_tasks::BackgroundTasksPage* tasks = nullptr;
  std::string status;
  std::string id;
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto* shown : app.view().findChildren<background_tasks::BackgroundTasksPage*>()) {
      for (const auto& row : shown->rows()) {
        if (row.kind == background_tasks::BackgroundTaskRow::Kind::task && row.attention) {
          tasks = shown;
          status = row.status;
          id = row.id;
        }
      }
    }
    return !status.empty();
  })) << "Background Tasks does not show the failed export";
  EXPECT_EQ(status, expected);

  tasks->select(id);
  std::string inspected;
  EXPECT_TRUE(runLoopUntil([&] {
    auto* value = testing::shownChildNamed<desktop::DesktopElidedLabel>(
        tasks, QStringLiteral("background-tasks-inspector-status"));
    auto* whole = testing::shownChildNamed<QLabel>(tasks, QStringLiteral("background-tasks-inspector-failure"));
    inspected = value ? value->text().toStdString() : std::string();
    return inspected == expected && whole != nullptr && whole->text().toStdString() == expected;
  })) << "the inspector says \"" << inspected << "\"";
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *folder, QString::fromStdString(shot)));
  }
}

// The lap's clip as Background Tasks names it: left to right in a right-to-left sentence.
std::string clipNamedIn(const l10n::AppLocalizations& texts) {
  return texts.isRightToLeft() ? desktop::leftToRightIsolate(std::string_view("GX010001.MP4")) : std::string("GX010001.MP4");
}

// Queues a lap export of a filmed two-lap session in the window's language `tag` and, once the export has
// rendered two of its chunks, does `spoil` to every copy of the lap's camera clip the application may read; the
// export must then fail, and Background Tasks and its inspector say `expected` of the texts (with
// QUORVANE_SCREENSHOT_DIR, the page as `shot`.png). Use with ASSERT_NO_FATAL_FAILURE.
void expectALapExportToSayOfItsSpoiledClip(const std::string& tag,
                                          const std::function<void(const std::filesystem::path&)>& spoil,
                                          const std::function<std::string(const l10n::AppLocalizations&)>& expected,
                                          const std::string& shot) {
  testing::RunningDesktopApp app;
  std::ofstream(app.home().path() / "preferences.json") << "{\"settings.languagePreference\": \"" << tag << "\"}";
  std::vector<std::filesystem::path> copies;
  const auto renderer = std::make_shared<ChunkedRendererWithAHook>(2, [&] {
    for (const auto& copy : copies) spoil(copy);
  });
  const auto exports = hostExports(app, renderer);
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::MediaClips clips;
  desktop::SessionsPage* page = nullptr;
  SessionRecordingSummary session;
  ASSERT_NO_FATAL_FAILURE(openFilmedTwoLapSession(app, clips, {"-g", "10"}, page, session));
  std::optional<SessionLapSummary> lastTimed;
  for (const auto& lap : session.laps) {
    if (lap.type == SessionLapType::timed) lastTimed = lap;
  }
  ASSERT_TRUE(lastTimed);
  // Every copy of the clip the application may read.
  copies.push_back(clips.folder() / "GX010001.MP4");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app.home().path())) {
    if (entry.is_regular_file() && entry.path().filename() == "GX010001.MP4") copies.push_back(entry.path());
  }

  const auto queue = services->videoExportQueue;
  ASSERT_NO_FATAL_FAILURE(queueLapExport(page, queue, lastTimed->number, clips.folder(), QStringLiteral("lap.mp4")));
  ASSERT_TRUE(runLoopUntil([&] { return !video_export::isActive(queue->entries().back().phase); },
                           std::chrono::minutes(8)));
  ASSERT_EQ(queue->entries().back().phase, video_export::VideoExportQueuePhase::failed);
  ASSERT_GT(renderer->chunkCount(), 2) << "the lap rendered in too few chunks to spoil its clip while it rendered";

  ASSERT_NO_FATAL_FAILURE(expectTheFailedExportSays(app, expected(*l10n::appLocalizationsOrSystem(page)), shot));

  leaveForTheDayAndCloseTheLibrary(page, services);
}

// The lap's camera clip, linked where it lies with its index at its end, is cut to a third of its bytes (a copy
// broken off) once the export has rendered two of its chunks: the next chunk cannot open it ("Invalid data found
// when processing input"). Background Tasks and its inspector said only "Video export failed." and the lap; now
// both name the clip and say it is damaged or cut short, in the window's language (QUORVANE_SCREENSHOT_LANGUAGE,
// English by default; with QUORVANE_SCREENSHOT_DIR, the page as
// background_tasks_export_clip_damaged_<language>.png).
TEST(LapExportAppTest, AClipCutShortWhileItsLapExportRendersIsNamedWithWhy) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  const QByteArray language = qgetenv("QUORVANE_SCREENSHOT_LANGUAGE");
  const std::string tag = language.isEmpty() ? std::string("en") : language.toStdString();
  ASSERT_NO_FATAL_FAILURE(expectALapExportToSayOfItsSpoiledClip(
      tag, [](const std::filesystem::path& copy) { std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 3); },
      [](const l10n::AppLocalizations& texts) { return texts.desktopBackgroundTasksExportClipDamaged(clipNamedIn(texts)); },
      "background_tasks_export_clip_damaged_" + tag));
}

class LapExportAppMissingClip : public ::testing::TestWithParam<const char*> {};

// The lap's camera clip, linked where it lies, is deleted (every copy the application may read) once the export has
// rendered two of its chunks: the next chunk finds no file. Background Tasks and its inspector say the source
// could not be found and name the clip beside it, in the window's language (with QUORVANE_SCREENSHOT_DIR, the page
// as background_tasks_export_clip_missing_<language>.png).
TEST_P(LapExportAppMissingClip, AClipGoneWhileItsLapExportRendersIsNamed) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  const std::string tag = GetParam();
  ASSERT_NO_FATAL_FAILURE(expectALapExportToSayOfItsSpoiledClip(
      tag, [](const std::filesystem::path& copy) { std::filesystem::remove(copy); },
      [](const l10n::AppLocalizations& texts) { return texts.desktopBackgroundTasksExportClipMissing(clipNamedIn(texts)); },
      "background_tasks_export_clip_missing_" + tag));
}

INSTANTIATE_TEST_SUITE_P(Languages, LapExportAppMissingClip, ::testing::Values("en", "ar"));

// A two-lap logger session and a card holding one camera recording of two chapters from the session's start to
// 20 s past its end, the second chapter beginning inside lap 2, added by Add media → a folder with the given
// choice of where the files stay, each chapter made with `chapterOptions` ffmpeg options besides. Use with
// ASSERT_NO_FATAL_FAILURE.
struct CardFootageSession {
  desktop::SessionsPage* page = nullptr;
  SessionRecordingSummary session;
  std::vector<session_video::SessionVideoSegment> segments;  // as stored once the import and its sync ended
};

// Writes a card's chapter files into `media` (its DCIM folder), the recording starting at the session's start
// `start`; `sessionMs` is the session's length.
using CardWriter =
    std::function<void(const DateTime& start, std::int64_t sessionMs, const std::filesystem::path& media)>;

std::string segmentsText(const std::vector<session_video::SessionVideoSegment>& segments) {
  std::string text;
  for (const auto& s : segments) {
    text += " [" + s.groupId + " chapter " + std::to_string(s.chapterIndex) + " " + std::to_string(s.sessionStartMs) +
            "-" + std::to_string(s.sessionEndMs) + " ms, duration " + std::to_string(s.durationMs.value_or(-1)) +
            ", offset " + std::to_string(s.syncOffsetMs.value_or(0)) + "]";
  }
  return text;
}

void openSessionWithCard(testing::RunningDesktopApp& app, const std::string& folder, const CardWriter& writeCard,
                         std::size_t chapterCount, bool copyIn, CardFootageSession& out);

void openSessionWithCardFootage(testing::RunningDesktopApp& app, testing::MediaClips& clips, bool copyIn,
                                CardFootageSession& out, const QStringList& chapterOptions = {}) {
  const CardWriter twoChapters = [&](const DateTime& start, std::int64_t sessionMs, const std::filesystem::path& media) {
    const std::int64_t firstMs = sessionMs / 2;
    const std::int64_t secondMs = sessionMs - firstMs + 20'000;
    const auto chapter = [&](const std::string& name, std::int64_t fromMs, std::int64_t lengthMs) {
      QStringList arguments{"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t",
                            QString::number(lengthMs / 1000.0, 'f', 3), "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p"};
      arguments << chapterOptions << "-metadata"
                << QStringLiteral("creation_time=") +
                       QString::fromStdString(start.plusMilliseconds(fromMs).toIso8601String());
      const auto clip = clips.make(name, arguments);
      std::filesystem::copy_file(clip, media / name);
    };
    chapter("GX010001.MP4", 0, firstMs);
    chapter("GX020001.MP4", firstMs, secondMs);
  };
  openSessionWithCard(app, "100GOPRO", twoChapters, 2, copyIn, out);
}

void openSessionWithCard(testing::RunningDesktopApp& app, const std::string& folder, const CardWriter& writeCard,
                         std::size_t chapterCount, bool copyIn, CardFootageSession& out) {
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
  const auto media = app.home().path() / "card" / "DCIM" / folder;
  std::filesystem::create_directories(media);
  ASSERT_NO_THROW(writeCard(start, sessionMs, media));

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
    return out.segments.size() == chapterCount &&
           std::all_of(out.segments.begin(), out.segments.end(), [](const auto& s) { return s.syncSource.has_value(); }) &&
           !services->footageImports->isBusyFor(out.session.id);
  }, std::chrono::minutes(1))) << "the recording was not imported and synced:" << segmentsText(out.segments);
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


// The session page's "Export video" with the whole video chosen in its dialog, which stays open. Use with
// ASSERT_NO_FATAL_FAILURE.
void openWholeVideoExport(desktop::SessionsPage* page, QDialog*& dialog) {
  desktop::DesktopWorkbenchCommand* command = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    command = testing::shownChildNamed<desktop::DesktopWorkbenchCommand>(page, QStringLiteral("desktop-session-export-video"));
    return command != nullptr && command->isEnabled();
  }));
  command->click();
  const QString wholeKey = QStringLiteral("desktop-export-scope-whole");
  dialog = testing::openDialog(wholeKey);
  ASSERT_NE(dialog, nullptr) << "the export dialog offers no whole video";
  dialog->findChild<QRadioButton*>(wholeKey)->click();
  testing::drainEvents();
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


// The card's second chapter, written with its index first, is cut to 40 % of its bytes on disk after it came in
// (a copy broken off): its index still lists all of it. The whole video's export rendered up to the index's end
// and failed at its last chunk with only "Video export failed."; now it leaves out what the file no longer holds
// and the video lasts the footage that decodes, for a recording kept where it is and one copied in alike.
TEST(LapExportAppTest, TheWholeVideoWithAChapterCutShortOnDiskLastsTheFootageThatDecodes) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  for (const bool copyIn : {false, true}) {
    SCOPED_TRACE(copyIn ? "copied in" : "kept in place");
    testing::RunningDesktopApp app;
    const auto exports = hostExports(app);
    ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
    const auto* services = &app.services();
    testing::MediaClips clips;
    CardFootageSession opened;
    ASSERT_NO_FATAL_FAILURE(openSessionWithCardFootage(app, clips, copyIn, opened,
                                                       {"-g", "10", "-bf", "2", "-movflags", "+faststart"}));
    const auto second = std::find_if(opened.segments.begin(), opened.segments.end(),
                                     [](const auto& s) { return s.chapterIndex == 2; });
    ASSERT_NE(second, opened.segments.end());
    const auto secondFile = std::filesystem::path(second->localPath);
    ASSERT_EQ(secondFile.filename(), "GX020001.MP4");
    std::filesystem::resize_file(secondFile, std::filesystem::file_size(secondFile) * 2 / 5);

    std::vector<session_video::SessionVideoSegment> segments;
    ASSERT_TRUE(runLoopUntil([&] {
      segments = await(services->videoLinkStore->loadSegments(opened.session));
      return std::any_of(segments.begin(), segments.end(), [](const auto& s) { return s.isCutShort(); });
    })) << "the cut chapter still counts for its index:" << segmentsText(segments);
    std::int64_t firstMs = std::numeric_limits<std::int64_t>::max();
    std::int64_t lastMs = 0;
    for (const auto& s : segments) {
      firstMs = std::min(firstMs, s.sessionStartMs);
      lastMs = std::max(lastMs, s.sessionEndMs);
    }
    ASSERT_LT(lastMs, second->sessionEndMs - 5'000) << segmentsText(segments);
    opened.page->refresh();
    testing::drainEvents();

    QDialog* dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWholeVideoExport(opened.page, dialog));
    ASSERT_NO_FATAL_FAILURE(exportOntoFile(dialog, services->videoExportQueue, clips.folder(), QStringLiteral("whole.mp4")));
    const auto probed = probedVideo(clips.folder() / "whole.mp4");
    ASSERT_GT(probed.framesPerSecond, 0);
    EXPECT_NEAR(probed.seconds, static_cast<double>(lastMs - firstMs) / 1000.0, 0.5)
        << segmentsText(segments);

    leaveForTheDayAndCloseTheLibrary(opened.page, services);
  }
}

// A camera's card of three chapters cut by stream copy from one H.264 (with B-frames) + AAC recording from the
// session's start to past its end, each a third of it from where the one before began, each with its own
// creation time: as cameras' chapters do, every picture runs past its third, the sounds end where they like
// (the first two later than their pictures, the last at its third) and the files, by their edit lists, end where
// neither of their tracks does. Imported by copy, the whole video failed ("The time range lies outside the
// source track"), again on Retry; now it is the chapters end to end, as the stage plays them, every picture and
// sound read as far as its own track goes in its chapter.
TEST(LapExportAppTest, TheWholeVideoOfAChapteredCardWhoseTracksEndApartIsTheChaptersEndToEnd) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  const auto exports = hostExports(app);
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::MediaClips clips;
  const CardWriter threeChapters = [&](const DateTime& start, std::int64_t sessionMs, const std::filesystem::path& media) {
    // Whole seconds: a creation time is stamped to the second.
    const std::int64_t thirdS = (sessionMs + 20'000) / 3 / 1000 + 1;
    const auto recording = clips.make(
        "recording.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000", "-t", QString::number(3 * thirdS), "-c:v", "libx264",
                          "-preset", "veryfast", "-bf", "2", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac"});
    const QString source = QString::fromStdString(recording.string());
    // Each chapter's picture and sound from two readings of the recording, each cut to its own length.
    const QStringList pictureLengths{QString::number(thirdS + 0.067, 'f', 3), QString::number(thirdS + 0.067, 'f', 3),
                                     QString::number(thirdS + 0.067, 'f', 3)};
    const QStringList soundLengths{QString::number(thirdS + 0.167, 'f', 3), QString::number(thirdS + 0.134, 'f', 3),
                                   QString::number(thirdS)};
    for (int i = 0; i < 3; ++i) {
      const QString from = QString::number(thirdS * i);
      const QString name = QStringLiteral("GH0") + QString::number(i + 1) + QStringLiteral("0107.MP4");
      const auto chapter = clips.make(
          name.toStdString(),
          {"-ss", from, "-t", pictureLengths[i], "-i", source, "-ss", from, "-t", soundLengths[i], "-i", source, "-map",
           "0:v", "-map", "1:a", "-c", "copy", "-metadata",
           QStringLiteral("creation_time=") +
               QString::fromStdString(start.plusMilliseconds(thirdS * 1000 * i).toIso8601String())});
      std::filesystem::copy_file(chapter, media / name.toStdString());
    }
  };
  CardFootageSession opened;
  ASSERT_NO_FATAL_FAILURE(openSessionWithCard(app, "107GOPRO", threeChapters, 3, true, opened));
  // The whole video of the timed laps with their 4 s run-ups, within the session, across both seams between the
  // chapters.
  std::int64_t firstMs = std::numeric_limits<std::int64_t>::max();
  std::int64_t lastMs = 0;
  for (const auto& lap : opened.session.laps) {
    if (lap.type != SessionLapType::timed) continue;
    firstMs = std::min(firstMs, lap.startedAtMs);
    lastMs = std::max(lastMs, lap.endedAtMs);
  }
  const std::int64_t sessionMs =
      (opened.session.stoppedAtUtc().microsecondsSinceEpoch() - opened.session.startedAtUtc().microsecondsSinceEpoch()) /
      1000;
  firstMs = std::max<std::int64_t>(0, firstMs - 4'000);
  lastMs = std::min(sessionMs, lastMs + 4'000);
  for (const auto& s : opened.segments) {
    if (s.chapterIndex > 1) {
      ASSERT_TRUE(firstMs < s.sessionStartMs && s.sessionStartMs < lastMs)
          << "chapter " << s.chapterIndex << " begins outside the timed laps:" << segmentsText(opened.segments);
    }
  }

  QDialog* dialog = nullptr;
  ASSERT_NO_FATAL_FAILURE(openWholeVideoExport(opened.page, dialog));
  ASSERT_NO_FATAL_FAILURE(exportOntoFile(dialog, services->videoExportQueue, clips.folder(), QStringLiteral("whole.mp4")));
  const auto file = clips.folder() / "whole.mp4";
  const auto probed = probedVideo(file);
  ASSERT_GT(probed.framesPerSecond, 0);
  EXPECT_NEAR(probed.seconds, static_cast<double>(lastMs - firstMs) / 1000.0, 0.5) << segmentsText(opened.segments);
  // The chapters' sound, heard to the end: in the last chapter's stretch too.
  std::int64_t lastChapterMs = 0;
  for (const auto& s : opened.segments) lastChapterMs = std::max(lastChapterMs, s.sessionStartMs - firstMs);
  EXPECT_GT(testing::ffmpegMeanVolumeDb(file, lastChapterMs + 1'000, lastMs - firstMs - lastChapterMs - 2'000), -40.0)
      << "the last chapter's stretch is silent";

  leaveForTheDayAndCloseTheLibrary(opened.page, services);
}

// A card of two chapters cut by stream copy from one H.264 + AAC recording from the session's start to past its
// end, the first chapter's picture starting 21 ms into its file while its sound starts at 0 (as a stream copy beside
// primed sound writes it). The whole video with the in and out laps, from the session's start, read the first
// chapter from its file's 0 and failed at once ("The time range lies outside the source track."), no file written.
// Now it is exported from the first picture, which covers from the file's 0; the sound keeps its own times.
// English by default; with QUORVANE_SCREENSHOT_DIR, Background Tasks with the finished export as
// background_tasks_export_first_picture_<language>.png.
TEST(LapExportAppTest, AChapterWhosePictureStartsAfterItsFilesStartIsExportedFromItsFirstPicture) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  const QByteArray language = qgetenv("QUORVANE_SCREENSHOT_LANGUAGE");
  const std::string tag = language.isEmpty() ? std::string("en") : language.toStdString();
  std::ofstream(app.home().path() / "preferences.json") << "{\"settings.languagePreference\": \"" << tag << "\"}";
  const auto exports = hostExports(app);
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  testing::MediaClips clips;
  const CardWriter twoChapters = [&](const DateTime& start, std::int64_t sessionMs, const std::filesystem::path& media) {
    const std::int64_t halfS = (sessionMs + 20'000) / 2 / 1000 + 1;
    const auto recording = clips.make(
        "recording.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000", "-t", QString::number(2 * halfS), "-c:v", "libx264",
                          "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac"});
    const QString source = QString::fromStdString(recording.string());
    for (int i = 0; i < 2; ++i) {
      const QString from = QString::number(halfS * i);
      const QString length = QString::number(halfS);
      const QString name = QStringLiteral("GH0") + QString::number(i + 1) + QStringLiteral("0108.MP4");
      // The first chapter's picture 21 ms into its file.
      QStringList picture{"-ss", from, "-t", length};
      if (i == 0) picture << "-itsoffset" << "0.021";
      const auto chapter = clips.make(
          name.toStdString(),
          picture + QStringList{"-i", source, "-ss", from, "-t", length, "-i", source, "-map", "0:v", "-map", "1:a",
                                "-c", "copy", "-metadata",
                                QStringLiteral("creation_time=") +
                                    QString::fromStdString(start.plusMilliseconds(halfS * 1000 * i).toIso8601String())});
      std::filesystem::copy_file(chapter, media / name.toStdString());
    }
  };
  CardFootageSession opened;
  ASSERT_NO_FATAL_FAILURE(openSessionWithCard(app, "108GOPRO", twoChapters, 2, true, opened));
  const auto first = std::find_if(opened.segments.begin(), opened.segments.end(),
                                  [](const auto& s) { return s.chapterIndex == 1; });
  ASSERT_NE(first, opened.segments.end());
  ASSERT_EQ(first->sessionStartMs, 0) << segmentsText(opened.segments);
  {
    const QJsonObject probe = testing::ffprobeJson(first->localPath);
    for (const auto& value : probe.value("streams").toArray()) {
      const auto stream = value.toObject();
      const double startS = stream.value("start_time").toString().toDouble();
      if (stream.value("codec_type").toString() == "video") ASSERT_NEAR(startS, 0.021, 0.002);
      if (stream.value("codec_type").toString() == "audio") ASSERT_NEAR(startS, 0.0, 0.001);
    }
  }
  const std::int64_t sessionMs =
      (opened.session.stoppedAtUtc().microsecondsSinceEpoch() - opened.session.startedAtUtc().microsecondsSinceEpoch()) /
      1000;

  QDialog* dialog = nullptr;
  ASSERT_NO_FATAL_FAILURE(openWholeVideoExport(opened.page, dialog));
  QCheckBox* inOut = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    inOut = testing::shownChildNamed<QCheckBox>(dialog, QStringLiteral("desktop-export-include-in-out-laps"));
    return inOut != nullptr && inOut->isEnabled();
  })) << "the whole video offers no in and out laps";
  if (!inOut->isChecked()) inOut->click();
  testing::drainEvents();
  ASSERT_NO_FATAL_FAILURE(exportOntoFile(dialog, services->videoExportQueue, clips.folder(), QStringLiteral("whole.mp4")));
  const auto file = clips.folder() / "whole.mp4";
  const auto probed = probedVideo(file);
  ASSERT_GT(probed.framesPerSecond, 0);
  // With the in and out laps the whole video is the whole recording, from the first chapter's 0.
  std::int64_t footageEndMs = 0;
  for (const auto& s : opened.segments) footageEndMs = std::max(footageEndMs, s.sessionEndMs);
  ASSERT_GT(footageEndMs, sessionMs);
  EXPECT_NEAR(probed.seconds, static_cast<double>(footageEndMs) / 1000.0, 0.5) << segmentsText(opened.segments);
  // Every frame time from the start holds a picture, and the sound is heard from the start.
  EXPECT_NEAR(testing::ffprobeDecodedFrameCount(file), probed.seconds * probed.framesPerSecond, 2.0);
  EXPECT_GT(testing::ffmpegMeanVolumeDb(file, 0, 2'000), -40.0) << "the first seconds are silent";

  // The tasks page, opened as the video reaches the chosen file, finds it there once the delivery is told.
  await(app.root().shell()->selectDestination(desktop::DesktopDestination::tasks));
  const auto& centre = services->taskCentre;
  ASSERT_NE(centre, nullptr);
  std::optional<background_tasks::BackgroundTaskHistoryRecord> exported;
  ASSERT_TRUE(runLoopUntil([&] {
    for (const auto& record : centre->records()) {
      if (record.kind == background_tasks::BackgroundTaskKind::videoExport) exported = record;
    }
    return exported && exported->delivery == background_tasks::BackgroundTaskDelivery::delivered;
  })) << "the export was never recorded delivered";
  EXPECT_EQ(exported->destinationPath, file.string());
  EXPECT_FALSE(centre->isOutputMissing(exported->id)) << "the saved video is marked moved or deleted";
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *folder,
                                        QString::fromStdString("background_tasks_export_first_picture_" + tag)));
  }
  leaveForTheDayAndCloseTheLibrary(opened.page, services);
}

// The session page's Add media pressed. Use with ASSERT_NO_FATAL_FAILURE.
void pressAddMedia(desktop::SessionsPage* page) {
  QPushButton* addMedia = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    addMedia = testing::shownChildNamed<QPushButton>(page, QStringLiteral("desktop-session-add-media"));
    return addMedia != nullptr && addMedia->isEnabled();
  }));
  addMedia->click();
}

// Add media's choice answered with its audio or video files, and `names` (one, or several quoted and spaced) in
// `folder` in the file panel. Use with ASSERT_NO_FATAL_FAILURE.
void answerAddMediaFiles(const std::filesystem::path& folder, const QString& names) {
  QDialog* choice = testing::openDialog(QStringLiteral("desktop-add-media-files"));
  ASSERT_NE(choice, nullptr);
  choice->findChild<QPushButton*>(QStringLiteral("desktop-add-media-files"))->click();
  QFileDialog* panel = testing::shownFilePanel();
  ASSERT_NE(panel, nullptr) << "no file panel opened for the picked files";
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, folder, names));
}

// The session's page, its Add media → audio or video files → `names` in `folder`. Use with ASSERT_NO_FATAL_FAILURE.
void pickThroughAddMedia(desktop::SessionsPage* page, const std::string& sessionId, const std::filesystem::path& folder,
                         const QString& names) {
  ASSERT_TRUE(page->state().openSessionOfDay(sessionId));
  page->refresh();
  testing::drainEvents();
  ASSERT_NO_FATAL_FAILURE(pressAddMedia(page));
  ASSERT_NO_FATAL_FAILURE(answerAddMediaFiles(folder, names));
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
      ASSERT_NO_FATAL_FAILURE(pressAddMedia(page));
    }
    ASSERT_NO_FATAL_FAILURE(answerAddMediaFiles(clip.parent_path(), QStringLiteral("CLIP0001.MP4")));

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

// The payload size of the file's top-level "moov" box; 0 when it has none.
std::uint64_t movieBoxBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::uint64_t length = std::filesystem::file_size(file);
  std::uint64_t at = 0;
  while (at + 8 <= length) {
    unsigned char header[16] = {};
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(header), 16);
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | header[i];
    std::uint64_t headerBytes = 8;
    if (size == 1) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
      headerBytes = 16;
    }
    if (size < headerBytes) return 0;
    if (std::string(reinterpret_cast<char*>(header) + 4, 4) == "moov") return size - headerBytes;
    at += size;
  }
  return 0;
}

// A two-hour camera recording (H.264 with B-frames at 60 frames a second, AAC sound) whose creation time lies 60 s
// before the session's start, picked through Add media → audio or video files and copied in. Its movie box holds
// about 12 MB of sample tables, past the 8 MiB the footage probe read: the clip came in with neither its length
// nor its creation time, and stayed at the session's start unsynced ("No automatic sync match found in this
// clip."). Now its own clock places it, +60 s, by the camera timer, and Background Tasks says the sync was found
// and applied. The recording is made by stream copy of a 2 s clip at a tiny size, so its tables are those of two
// hours of footage while the file stays small.
class LongClipPlacementApp : public ::testing::TestWithParam<const char*> {
 protected:
  // The window in the test's language with a two-lap session on its day page. Use with ASSERT_NO_FATAL_FAILURE.
  void startWithASession() {
    std::ofstream(app_.home().path() / "preferences.json")
        << "{\"settings.languagePreference\": \"" << GetParam() << "\"}";
    ASSERT_NO_FATAL_FAILURE(app_.start({1440, 900}));
    testing::importCircuitSessions(app_.services().importedSessionSink,
                                   {testing::parsedSessionOf(testing::generateSyntheticSession(
                                       testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = {{1.0}, {1.0}}}))});
    ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app_, page_));
    const auto day = page_->state().openDay();
    ASSERT_TRUE(day && day->sessions.size() == 1u);
    session_ = *day->sessions.front();
  }

  // The session's Add media → audio or video files → `clip`, until it is imported (and synced, with `synced`).
  // Use with ASSERT_NO_FATAL_FAILURE.
  void pick(const std::filesystem::path& clip, bool synced) {
    const auto* services = &app_.services();
    ASSERT_NO_FATAL_FAILURE(pickThroughAddMedia(page_, session_.id, clip.parent_path(),
                                                QString::fromStdString(clip.filename().string())));
    ASSERT_TRUE(runLoopUntil([&] {
      segments_ = await(services->videoLinkStore->loadSegments(session_));
      return segments_.size() == 1u && !services->footageImports->isBusyFor(session_.id) &&
             (!synced || segments_.front().syncSource.has_value());
    }, std::chrono::minutes(2))) << "the picked clip was not imported" << (synced ? " and synced:" : ":")
                                 << segmentsText(segments_);
  }

  testing::RunningDesktopApp app_;
  desktop::SessionsPage* page_ = nullptr;
  SessionRecordingSummary session_;
  std::vector<session_video::SessionVideoSegment> segments_;  // as stored once the import and its sync ended
};

TEST_P(LongClipPlacementApp, ALongClipStartedBeforeTheSessionIsPlacedByItsClock) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  const std::string language = GetParam();
  ASSERT_NO_FATAL_FAILURE(startWithASession());
  auto& app = app_;
  auto* page = page_;
  const auto* services = &app.services();
  const DateTime start = session_.startedAtUtc();

  testing::MediaClips clips;
  const auto seed = clips.make(
      "long_clip_seed_60fps.mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=60", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
       "-t", "2", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "1", "-g", "60", "-pix_fmt", "yuv420p", "-c:a",
       "aac", "-b:a", "32k"});
  const auto clip = clips.make(
      "LONG0001.MP4", {"-stream_loop", "-1", "-i", QString::fromStdString(seed.string()), "-t", "7200", "-c", "copy",
                       "-metadata",
                       QStringLiteral("creation_time=") +
                           QString::fromStdString(start.plusMilliseconds(-60'000).toIso8601String())});
  ASSERT_GT(movieBoxBytes(clip), 8ull << 20) << "the recording's tables are no longer those of a long clip";

  ASSERT_NO_FATAL_FAILURE(pick(clip, true));
  const auto& segments = segments_;
  const auto& placed = segments.front();
  EXPECT_TRUE(placed.localPath.starts_with(app.home().path().string() + "/sessions/")) << placed.localPath;
  EXPECT_NEAR(static_cast<double>(placed.durationMs.value_or(0)), 7'200'000.0, 100.0) << segmentsText(segments);
  ASSERT_TRUE(placed.captureStartedAt.has_value()) << "the clip's creation time was not read";
  EXPECT_EQ(placed.captureStartedAt->microsecondsSince(start) / 1000, -60'000);
  EXPECT_EQ(placed.syncSource, "captureWindow") << segmentsText(segments);
  EXPECT_EQ(placed.syncOffsetMs, 60'000) << segmentsText(segments);

  // Background Tasks: the import's sync was found and applied. The driver clicks each task's row to read its status
  // in the inspector.
  await(app.root().shell()->selectDestination(desktop::DesktopDestination::tasks));
  const auto texts = l10n::appLocalizationsOrSystem(page);
  QListView* tasks = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    tasks = testing::shownChildNamed<QListView>(&app.view(), QStringLiteral("background-tasks-list"));
    return tasks != nullptr && tasks->model() != nullptr && tasks->model()->rowCount() >= 2;
  })) << "Background Tasks lists nothing";
  QStringList statuses;
  for (int row = 0; row < tasks->model()->rowCount(); ++row) {
    const QRect rect = tasks->visualRect(tasks->model()->index(row, 0));
    if (!rect.isValid()) continue;
    QTest::mouseClick(tasks->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    testing::drainEvents();
    const QString key = QStringLiteral("background-tasks-inspector-status");
    if (auto* label = testing::shownChildNamed<QLabel>(&app.view(), key)) statuses << label->text();
    if (auto* field = testing::shownChildNamed<desktop::DesktopElidedLabel>(&app.view(), key)) statuses << field->text();
  }
  const auto said = [&](std::string_view wanted) {
    return statuses.join('\n').contains(QString::fromUtf8(wanted.data(), static_cast<qsizetype>(wanted.size())));
  };
  EXPECT_TRUE(said(texts->videoSyncAutoDetected())) << "Background Tasks does not say the sync was found";
  EXPECT_FALSE(said(texts->videoSyncAutoNotFound())) << "Background Tasks says no sync was found";
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *folder, QString::fromStdString("background_tasks_long_clip_" + language)));
  }
  await(app.root().shell()->selectDestination(desktop::DesktopDestination::sessions));
  leaveForTheDayAndCloseTheLibrary(page, services);
}

// A recording whose length cannot be read (a fragmented MP4, its movie box without a duration) created 60 s before
// the session: its clock alone cannot say whether it runs on into the session, so the camera timer leaves it
// unplaced, and Sync details says why on the camera timer's row rather than only that it is not available.
TEST_P(LongClipPlacementApp, AClipStartedBeforeTheSessionWhoseLengthCannotBeReadSaysSo) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  ASSERT_NO_FATAL_FAILURE(startWithASession());
  testing::MediaClips clips;
  const auto clip = clips.make(
      "FRAG0001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "30", "-c:v", "libx264", "-preset",
                       "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "frag_keyframe+empty_moov", "-metadata",
                       QStringLiteral("creation_time=") +
                           QString::fromStdString(session_.startedAtUtc().plusMilliseconds(-60'000).toIso8601String())});
  ASSERT_NO_FATAL_FAILURE(pick(clip, false));
  ASSERT_FALSE(segments_.front().durationMs.has_value()) << "the clip's length was read:" << segmentsText(segments_);
  ASSERT_TRUE(segments_.front().captureStartedAt.has_value()) << "the clip's creation time was not read";

  desktop::SessionDetailPage* sessionPage = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (sessionPage = page_->findChild<desktop::SessionDetailPage*>()) != nullptr; }));
  auto* controller =
      qobject_cast<desktop::SessionVideoSectionController*>(sessionPage->state().sectionController(session_.id));
  ASSERT_NE(controller, nullptr);
  // The footage shows before its clip is found on disk, and Sync opens only for a clip that is there.
  ASSERT_TRUE(runLoopUntil([&] {
    return controller->hasFootage() && controller->selectWorkspaceTab(desktop::SessionVideoWorkspaceTab::sync);
  }));
  const auto texts = l10n::appLocalizationsOrSystem(page_);
  const std::string label = l10n::videoAutoSyncMethodLabel(*texts, video_sync::VideoAutoSyncMethod::captureWindow);
  const std::string name = texts->isRightToLeft() ? "\u2068" + label + "\u2069" : label;
  const std::string sentence = texts->videoSyncMethodUnknownLength(name);
  // In right-to-left text the details' line opens with a right-to-left mark.
  const QString expected = QString::fromStdString(texts->isRightToLeft() ? "\u200F" + sentence : sentence);
  // Sync details, as the driver opens it from the inspector once the camera timer's line has settled.
  ASSERT_TRUE(runLoopUntil([&] {
    return controller->attachedState() && controller->attachedState()->viewModel() &&
           controller->attachedState()->viewModel()->videoAutoSyncController().outcomeOf(
               video_sync::VideoAutoSyncMethod::captureWindow);
  }, std::chrono::seconds(30)));
  QPushButton* details = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    return (details = testing::shownChildNamed<QPushButton>(&app_.view(), QStringLiteral("session-sync-details")));
  }));
  details->click();
  QPointer<QDialog> log;
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QLatin1String("sync-details-dialog") && widget->isVisible()) {
        log = qobject_cast<QDialog*>(widget);
      }
    }
    return !log.isNull();
  })) << "Sync details did not open";
  const auto row = [&] {
    auto* text = log ? log->findChild<QLabel*>(QStringLiteral("sync-method-text-captureWindow")) : nullptr;
    return text != nullptr ? text->text() : QString();
  };
  EXPECT_TRUE(runLoopUntil([&] { return row() == expected; }, std::chrono::seconds(10)))
      << "the camera timer's row reads \"" << row().toStdString() << "\"";
  if (const auto folder = testing::screenshotFolder(); folder && log) {
    EXPECT_TRUE(testing::saveSettledWindowShot(*log, QString::fromStdString(std::string("sync_details_unknown_length_") +
                                                                             GetParam())));
  }
  if (log) log->reject();
  testing::drainEvents();
  EXPECT_FALSE(await(app_.services().videoLinkStore->loadSegments(session_)).front().syncSource.has_value());
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app_.view(), *folder,
                                        QString::fromStdString(std::string("sync_unknown_length_") + GetParam())));
  }
  leaveForTheDayAndCloseTheLibrary(page_, &app_.services());
}

INSTANTIATE_TEST_SUITE_P(Languages, LongClipPlacementApp, ::testing::Values("en", "ar"));

// The texts of the export dialog's shown note `key`, joined; empty when it does not show.
std::string shownNoteText(QDialog* dialog, const QString& key) {
  auto* note = testing::shownChildNamed<QWidget>(dialog, key);
  if (note == nullptr) return {};
  QStringList texts;
  for (auto* label : note->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << label->text();
  }
  return texts.join(' ').toStdString();
}

// A two-lap logger session in the application, in the language QUORVANE_SCREENSHOT_LANGUAGE names ("ar" for
// Arabic; English otherwise), and camera clips with a tone each, stamped by their clock and picked through Add
// media → audio or video files, as the driver brings them in. The host exports and decodes sound.
class LapExportAppTwoCameras : public ::testing::Test {
 protected:
  struct Camera {
    std::string name;
    std::int64_t fromMs = 0;  // session time of its first frame
    std::int64_t lengthMs = 0;
    int hertz = 440;
    QString picture;  // an ffmpeg lavfi source
    bool sound = true;  // false: a picture without a sound track
  };

  void SetUp() override {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
    tag_ = useScreenshotLanguage(app_);
    exports_ = hostExports(app_);
    ASSERT_NO_FATAL_FAILURE(app_.start({1440, 900}));
    hostAudio_.emplace(app_.hub().hostEnd());
    services_ = &app_.services();
    testing::importCircuitSessions(services_->importedSessionSink,
                                   {testing::parsedSessionOf(testing::generateSyntheticSession(
                                       testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = {{1.0}, {1.0}}}))});
    ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app_, page_));
    session_ = *page_->state().openDay()->sessions.front();
    const auto one = std::find_if(session_.laps.begin(), session_.laps.end(), [](const SessionLapSummary& lap) {
      return lap.type == SessionLapType::timed && lap.number == 1;
    });
    ASSERT_NE(one, session_.laps.end());
    lapOne_ = *one;
    sessionMs_ = (session_.stoppedAtUtc().microsecondsSinceEpoch() - session_.startedAtUtc().microsecondsSinceEpoch()) / 1000;
  }

  void TearDown() override {
    if (page_) leaveForTheDayAndCloseTheLibrary(page_, services_);
  }

  // Makes the cameras, picks them all at once through Add media and waits until each is placed and the page
  // shows them. Use with ASSERT_NO_FATAL_FAILURE.
  void addCameras(const std::vector<Camera>& cameras) {
    const DateTime start = session_.startedAtUtc();
    QStringList names;
    for (const auto& camera : cameras) {
      QStringList arguments{"-f", "lavfi", "-i", camera.picture};
      if (camera.sound) {
        arguments << "-f" << "lavfi" << "-i" << QStringLiteral("sine=frequency=%1:sample_rate=48000").arg(camera.hertz);
      }
      arguments << "-t" << QString::number(camera.lengthMs / 1000.0, 'f', 3) << "-c:v" << "libx264" << "-preset"
                << "ultrafast" << "-pix_fmt" << "yuv420p";
      if (camera.sound) arguments << "-c:a" << "aac";
      arguments << "-metadata"
                << QStringLiteral("creation_time=") +
                       QString::fromStdString(start.plusMilliseconds(camera.fromMs).toIso8601String());
      clips_.make(camera.name, arguments);
      names << QStringLiteral("\"%1\"").arg(QString::fromStdString(camera.name));
    }
    ASSERT_NO_FATAL_FAILURE(pickThroughAddMedia(page_, session_.id, clips_.folder(), names.join(' ')));
    ASSERT_TRUE(runLoopUntil([&] {
      segments_ = await(services_->videoLinkStore->loadSegments(session_));
      return segments_.size() == cameras.size() &&
             std::all_of(segments_.begin(), segments_.end(), [](const auto& s) { return s.syncSource.has_value(); }) &&
             !services_->footageImports->isBusyFor(session_.id) && model() && !model()->isLoading() &&
             model()->videoSegments()->size() == cameras.size() && controller();
    }, std::chrono::minutes(1))) << "the cameras were not imported and placed:" << segmentsText(segments_);
  }

  // The clip group of the camera file `name`.
  std::string groupOf(const std::string& name) const {
    for (const auto& s : segments_) {
      if (s.sourceFileName == name || std::filesystem::path(s.localPath).filename() == name) return s.groupId;
    }
    return {};
  }

  desktop::SessionDetailPage* detail() const { return page_->findChild<desktop::SessionDetailPage*>(); }
  desktop::SessionVideoViewModel* model() const {
    auto* d = detail();
    return d ? qobject_cast<desktop::SessionVideoViewModel*>(d->state().videoViewModel(d->state().shownKey())) : nullptr;
  }
  desktop::SessionVideoSectionController* controller() const {
    auto* d = detail();
    return d ? qobject_cast<desktop::SessionVideoSectionController*>(d->state().sectionController(d->state().shownKey()))
             : nullptr;
  }

  // Manage: the camera of clip group `group` made the Background. Use with ASSERT_NO_FATAL_FAILURE.
  void makeBackground(const std::string& group) {
    ASSERT_TRUE(controller()->selectWorkspaceTab(desktop::SessionVideoWorkspaceTab::manage));
    QComboBox* picker = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      picker = testing::shownChildNamed<QComboBox>(page_, QString::fromStdString("session-video-manage-assignment-" + group));
      return picker != nullptr && picker->isEnabled();
    }, std::chrono::seconds(30)));
    const auto texts = l10n::appLocalizationsOrSystem(page_);
    const int background = picker->findText(QString::fromStdString(std::string(texts->videoOverlaySlotBackground())));
    ASSERT_GE(background, 0);
    picker->setCurrentIndex(background);
    emit picker->activated(background);
    ASSERT_TRUE(runLoopUntil([&] {
      return model()->referenceSegment() && model()->referenceSegment()->groupId == group;
    }, std::chrono::seconds(30))) << group << " never became the Background";
    testing::drainEvents();
  }

  // Manage → Add audio: a faint 4 s voice memo picked in the file panel, which sets the session's mix up. Use with
  // ASSERT_NO_FATAL_FAILURE.
  void addFaintVoiceMemo() {
    auto* audio = controller()->attachedState()->audioController();
    ASSERT_NE(audio, nullptr);
    const auto memo = clips_.make("memo.wav", {"-f", "lavfi", "-i", "sine=frequency=700:sample_rate=48000:duration=4",
                                              "-af", "volume=0.01", "-ac", "2", "-c:a", "pcm_s16le"});
    QPushButton* addAudio = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      addAudio = testing::shownChildNamed<QPushButton>(page_, QStringLiteral("desktop-manage-add-audio"));
      return addAudio != nullptr && addAudio->isEnabled();
    }));
    addAudio->click();
    QFileDialog* audioPanel = testing::shownFilePanel();
    ASSERT_NE(audioPanel, nullptr) << "no file panel opened for the audio";
    ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(audioPanel, memo.parent_path(), QStringLiteral("memo.wav")));
    ASSERT_TRUE(runLoopUntil([&] {
      const auto tracks = audio->tracks();
      return std::count_if(tracks.begin(), tracks.end(), [](const auto& track) {
               return track.kind == session_audio::SessionAudioKind::recording;
             }) == 1 && !audio->busy();
    }, std::chrono::minutes(1))) << "the voice memo was not added";
  }

  // Whether the mix plays the own sound of clip group `group`.
  bool clipSoundOn(const std::string& group) const {
    const auto tracks = controller()->attachedState()->audioController()->tracks();
    return std::any_of(tracks.begin(), tracks.end(), [&](const auto& track) {
      return track.kind == session_audio::SessionAudioKind::video && track.videoGroupId == group && track.enabled;
    });
  }

  // Manage: a click on the sound switch of clip group `group`, once it can be switched. Use with
  // ASSERT_NO_FATAL_FAILURE.
  void switchClipSound(const std::string& group) {
    QAbstractButton* toggle = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      toggle = testing::shownChildNamed<QAbstractButton>(page_, QString::fromStdString("session-track-audible-clip-" + group));
      return toggle != nullptr && toggle->isEnabled();
    }, std::chrono::seconds(30))) << "no sound switch for " << group << " in Manage";
    toggle->click();
    testing::drainEvents();
  }

  // Lap 1 exported where the camera standing in for the Background is not heard (below). Use with
  // ASSERT_NO_FATAL_FAILURE.
  void exportLapOneWithTheStandInUnheard(bool standInSound, const std::string& shot);

  // Export video → Lap 1: the dialog, once it has checked the lap. Use with ASSERT_NO_FATAL_FAILURE.
  void openLapOne(QDialog*& dialog) {
    desktop::DesktopWorkbenchCommand* command = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      command = testing::shownChildNamed<desktop::DesktopWorkbenchCommand>(page_, QStringLiteral("desktop-session-export-video"));
      return command != nullptr && command->isEnabled();
    }));
    command->click();
    const QString lapKey = QStringLiteral("desktop-export-scope-lap-1");
    dialog = testing::openDialog(lapKey);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QRadioButton*>(lapKey)->click();
    testing::drainEvents();
  }

  void shootDialog(QDialog* dialog, const QString& key, const std::string& name) const {
    shootExportDialog(dialog, key, name + "_" + tag_);
  }

  testing::RunningDesktopApp app_;
  std::unique_ptr<DesktopVideoExportChannel> exports_;
  std::optional<DesktopVideoAudioExtractor> hostAudio_;
  const desktop::DesktopAppServices* services_ = nullptr;
  desktop::SessionsPage* page_ = nullptr;
  SessionRecordingSummary session_;
  SessionLapSummary lapOne_;
  std::int64_t sessionMs_ = 0;
  std::string tag_;
  testing::MediaClips clips_;
  std::vector<session_video::SessionVideoSegment> segments_;
};

// Two cameras on one session: the first films the whole session with a 440 Hz sound track, the second starts
// after lap 1 with a 1 kHz one, and the driver makes the second the Background in Manage, then adds a faint voice
// memo, which sets up the mix with the Background's sound. Export video → Lap 1 → a file: the Background does not
// film lap 1, so the export shows the first camera; the dialog says so, naming it as Manage does, and the file
// carries that camera's sound rather than the silence of the Background's.
TEST_F(LapExportAppTwoCameras, ALapTheBackgroundDoesNotFilmIsExportedFromTheCameraThatDoesWithItsSound) {
  const std::int64_t laterMs = lapOne_.endedAtMs + 2'000;
  ASSERT_LT(laterMs, sessionMs_);
  ASSERT_NO_FATAL_FAILURE(addCameras(
      {{"GX010001.MP4", 0, sessionMs_ + 2'000, 440, QStringLiteral("color=c=blue:size=160x90:rate=10")},
       {"GX010002.MP4", laterMs, sessionMs_ - laterMs + 2'000, 1000, QStringLiteral("color=c=red:size=160x90:rate=10")}}));
  const std::string wholeGroup = groupOf("GX010001.MP4");
  const std::string laterGroup = groupOf("GX010002.MP4");
  ASSERT_FALSE(wholeGroup.empty());
  ASSERT_FALSE(laterGroup.empty());

  // Manage: the later camera becomes the Background; Manage → Add audio: a faint voice memo joins the session, and
  // with it the mix is set up: the Background's own sound is switched on, the other camera's stays off.
  ASSERT_NO_FATAL_FAILURE(makeBackground(laterGroup));
  ASSERT_NO_FATAL_FAILURE(addFaintVoiceMemo());
  const auto texts = l10n::appLocalizationsOrSystem(page_);
  ASSERT_TRUE(clipSoundOn(laterGroup)) << "the Background's own sound is not in the mix";
  ASSERT_FALSE(clipSoundOn(wholeGroup)) << "the other camera's sound is in the mix already";

  // Export video → Lap 1: the dialog allows it and names the camera the lap comes from.
  QDialog* dialog = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLapOne(dialog));
  const std::string name = l10n::sessionVideoClipName(*texts, *model()->videoSegments(), wholeGroup,
                                                      model()->composition() ? model()->composition()->clipOrder
                                                                             : std::vector<std::string>{});
  ASSERT_FALSE(name.empty());
  ASSERT_TRUE(runLoopUntil([&] {
    auto* enqueue = testing::shownChildNamed<QPushButton>(dialog, QStringLiteral("desktop-export-enqueue"));
    return enqueue != nullptr && enqueue->isEnabled();
  }, std::chrono::minutes(1))) << "the dialog refuses lap 1: "
                               << shownNoteText(dialog, QStringLiteral("desktop-export-blocked"));
  std::string note;
  runLoopUntil([&] { return !(note = shownNoteText(dialog, QStringLiteral("desktop-export-stand-in-camera"))).empty(); },
               std::chrono::seconds(30));
  EXPECT_NE(note.find(name), std::string::npos) << "the dialog's note names " << name << " for lap 1: \"" << note << "\"";
  shootDialog(dialog, QStringLiteral("desktop-export-stand-in-camera"), "export_video_dialog_other_camera");

  ASSERT_NO_FATAL_FAILURE(exportOntoFile(dialog, services_->videoExportQueue, clips_.folder(), QStringLiteral("lap-1.mp4")));
  // The lap itself (the file opens at the session's start, the lap's run-up cut there) sounds as the camera
  // that films it: its 440 Hz tone, not the silence of the Background, nor the Background's 1 kHz tone.
  const auto file = clips_.folder() / "lap-1.mp4";
  const std::int64_t fileStartMs = std::max<std::int64_t>(0, lapOne_.startedAtMs - 4'000);
  const std::int64_t lapInFileMs = lapOne_.startedAtMs - fileStartMs;
  const double lapDb = testing::ffmpegMeanVolumeDb(file, lapInFileMs, lapOne_.endedAtMs - lapOne_.startedAtMs);
  EXPECT_GT(lapDb, -40.0) << "lap 1 was exported silent; the camera it shows has a sound track";
  const auto middle = testing::decodeMonoStretchOfWholeFile(
      file.string(), lapInFileMs + (lapOne_.endedAtMs - lapOne_.startedAtMs) / 2, 2'000, 48'000);
  ASSERT_FALSE(middle.empty());
  std::int64_t crossings = 0;
  for (std::size_t i = 1; i < middle.size(); ++i) crossings += (middle[i - 1] < 0) != (middle[i] < 0);
  EXPECT_NEAR(static_cast<double>(crossings) / 2.0 / 2.0, 440.0, 20.0) << "the tone heard in the middle of lap 1, in Hz";
}

// Two cameras that together film lap 1 but for 10 s in its middle: the dialog refuses the lap and says which
// seconds of it no camera films, counted from the lap's start.
TEST_F(LapExportAppTwoCameras, ALapTheCamerasFilmButForTenSecondsSaysWhichSecondsAreMissing) {
  const std::int64_t middle = (lapOne_.startedAtMs + lapOne_.endedAtMs) / 2 / 1000 * 1000;
  const std::int64_t gapFrom = middle - 5'000;
  const std::int64_t gapTo = middle + 5'000;
  ASSERT_NO_FATAL_FAILURE(addCameras(
      {{"GX010001.MP4", 0, gapFrom, 440, QStringLiteral("color=c=blue:size=160x90:rate=10")},
       {"GX010002.MP4", gapTo, sessionMs_ - gapTo + 2'000, 1000, QStringLiteral("color=c=red:size=160x90:rate=10")}}));
  QDialog* dialog = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLapOne(dialog));
  std::string note;
  ASSERT_TRUE(runLoopUntil([&] { return !(note = shownNoteText(dialog, QStringLiteral("desktop-export-blocked"))).empty(); },
                           std::chrono::minutes(1)))
      << "lap 1 was not refused:" << segmentsText(segments_);
  // The stretch from the lap's start, down and up to a tenth of a second.
  const auto tenths = [](std::int64_t tenth) {
    const std::int64_t seconds = tenth / 10;
    return std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60) + "." +
           std::to_string(tenth % 10);
  };
  const auto texts = l10n::appLocalizationsOrSystem(page_);
  std::string missing =
      tenths((gapFrom - lapOne_.startedAtMs) / 100) + "–" + tenths((gapTo - lapOne_.startedAtMs + 99) / 100);
  // Right to left, the stretch is held left to right.
  if (texts->isRightToLeft()) missing = "\u2066" + missing + "\u2069";
  // In English "… No camera films 0:31.0–0:41.0 of this lap."; the window's language as the catalogue writes it.
  EXPECT_EQ(note, std::string(texts->videoExportLapUnavailable()) + " " + texts->desktopVideoExportLapUnfilmed(missing))
      << segmentsText(segments_);
  shootDialog(dialog, QStringLiteral("desktop-export-blocked"), "export_video_dialog_unfilmed_seconds");
  dialog->reject();
  testing::drainEvents();
}

// The camera that stands in for the Background is not heard: the first films the whole session, the second (1 kHz)
// from the middle of lap 1 on, and the driver makes the second the Background and adds a voice memo, which sets up
// the mix. The first has no sound track, or has one (440 Hz) whose sound the driver switches on and off again in
// Manage. Export video → Lap 1: the export shows the first camera, and the dialog does not promise its own sound; it
// says the Background's sound is heard from where the Background films and no camera sound before. The file sounds
// so, stretch by stretch: silent to there, the Background's tone after.
void LapExportAppTwoCameras::exportLapOneWithTheStandInUnheard(bool standInSound, const std::string& shot) {
  const std::int64_t laterMs = (lapOne_.startedAtMs + lapOne_.endedAtMs) / 2 / 1000 * 1000;
  ASSERT_NO_FATAL_FAILURE(addCameras(
      {{"GX010001.MP4", 0, sessionMs_ + 2'000, 440, QStringLiteral("color=c=blue:size=160x90:rate=10"), standInSound},
       {"GX010002.MP4", laterMs, sessionMs_ - laterMs + 2'000, 1000, QStringLiteral("color=c=red:size=160x90:rate=10")}}));
  const std::string wholeGroup = groupOf("GX010001.MP4");
  const std::string laterGroup = groupOf("GX010002.MP4");
  ASSERT_FALSE(wholeGroup.empty());
  ASSERT_FALSE(laterGroup.empty());
  ASSERT_NO_FATAL_FAILURE(makeBackground(laterGroup));
  ASSERT_NO_FATAL_FAILURE(addFaintVoiceMemo());
  ASSERT_TRUE(clipSoundOn(laterGroup)) << "the Background's own sound is not in the mix";
  if (standInSound) {
    // Manage: the first camera's sound switch, on and off again.
    for (const bool on : {true, false}) {
      ASSERT_NO_FATAL_FAILURE(switchClipSound(wholeGroup));
      ASSERT_TRUE(runLoopUntil([&] {
        return clipSoundOn(wholeGroup) == on && !controller()->attachedState()->audioController()->busy();
      }, std::chrono::seconds(30))) << "the first camera's sound was not switched " << (on ? "on" : "off");
    }
  }

  QDialog* dialog = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLapOne(dialog));
  const auto texts = l10n::appLocalizationsOrSystem(page_);
  const std::string name = l10n::sessionVideoClipName(*texts, *model()->videoSegments(), wholeGroup,
                                                      model()->composition() ? model()->composition()->clipOrder
                                                                             : std::vector<std::string>{});
  ASSERT_FALSE(name.empty());
  // The Background is heard from where it films to the lap's end, counted from the lap's start.
  const auto tenths = [](std::int64_t tenth) {
    const std::int64_t seconds = tenth / 10;
    return std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60) + "." +
           std::to_string(tenth % 10);
  };
  std::string heardTimes = tenths((laterMs - lapOne_.startedAtMs) / 100) + "–" +
                           tenths((lapOne_.endedAtMs - lapOne_.startedAtMs + 99) / 100);
  if (texts->isRightToLeft()) heardTimes = "\u2066" + heardTimes + "\u2069";
  const std::string expected = texts->desktopVideoExportOtherCameraBackgroundSoundAt(name, heardTimes);
  std::string note;
  const bool said = runLoopUntil([&] {
    note = shownNoteText(dialog, QStringLiteral("desktop-export-stand-in-camera"));
    return note == expected;
  }, std::chrono::minutes(1));
  EXPECT_TRUE(said) << "the dialog says \"" << note << "\", not \"" << expected << "\""
                    << shownNoteText(dialog, QStringLiteral("desktop-export-blocked")) << segmentsText(segments_);
  shootDialog(dialog, QStringLiteral("desktop-export-stand-in-camera"), shot);

  ASSERT_NO_FATAL_FAILURE(exportOntoFile(dialog, services_->videoExportQueue, clips_.folder(), QStringLiteral("lap-1.mp4")));
  const auto file = clips_.folder() / "lap-1.mp4";
  const std::int64_t fileStartMs = std::max<std::int64_t>(0, lapOne_.startedAtMs - 4'000);
  // Each stretch measured half a second clear of where the sound changes, and of the faint memo.
  std::int64_t memoEndMs = 0;
  for (const auto& track : controller()->attachedState()->audioController()->tracks()) {
    if (track.kind == session_audio::SessionAudioKind::recording) {
      memoEndMs = (track.durationUs - track.mapping.offsetUs) / 1000;
    }
  }
  const std::int64_t quietFrom = std::max(lapOne_.startedAtMs, memoEndMs) - fileStartMs + 500;
  const std::int64_t quietTo = laterMs - fileStartMs - 500;
  const std::int64_t loudFrom = laterMs - fileStartMs + 500;
  const std::int64_t loudTo = lapOne_.endedAtMs - fileStartMs - 500;
  ASSERT_LT(quietFrom + 1'000, quietTo);
  ASSERT_LT(loudFrom + 1'000, loudTo);
  EXPECT_LT(testing::ffmpegMeanVolumeDb(file, quietFrom, quietTo - quietFrom), -60.0)
      << "a camera sound is heard before the Background films (the first camera's own sound is not to be)";
  EXPECT_GT(testing::ffmpegMeanVolumeDb(file, loudFrom, loudTo - loudFrom), -40.0)
      << "the Background's sound is not heard where it films";
  const auto middle = testing::decodeMonoStretchOfWholeFile(file.string(), (loudFrom + loudTo) / 2 - 1'000, 2'000, 48'000);
  ASSERT_FALSE(middle.empty());
  std::int64_t crossings = 0;
  for (std::size_t i = 1; i < middle.size(); ++i) crossings += (middle[i - 1] < 0) != (middle[i] < 0);
  EXPECT_NEAR(static_cast<double>(crossings) / 2.0 / 2.0, 1000.0, 40.0) << "the tone heard where the Background films, in Hz";
}

TEST_F(LapExportAppTwoCameras, AStandInWithoutSoundSaysWhereTheBackgroundsSoundIsHeard) {
  exportLapOneWithTheStandInUnheard(false, "export_video_dialog_other_camera_no_sound");
}

TEST_F(LapExportAppTwoCameras, AStandInWhoseSoundTheDriverSwitchedOffInManageStaysSilent) {
  exportLapOneWithTheStandInUnheard(true, "export_video_dialog_other_camera_sound_off");
}

// Two cameras that film lap 1 only together, the first up to 3 s past its middle and the second from 2 s before
// it: the export needs one camera for the whole lap, so the lap table's mark, the inspector and the export
// dialog each say that no one camera films all of it, and where the first stops and the second starts, counted from
// the lap's start; none calls the lap fully filmed, and the dialog's refusal does not blame missing footage.
TEST_F(LapExportAppTwoCameras, ALapTwoCamerasFilmOnlyTogetherSaysNoOneCameraFilmsAllOfIt) {
  const std::int64_t middle = (lapOne_.startedAtMs + lapOne_.endedAtMs) / 2 / 1000 * 1000;
  // Whole seconds: a clip's creation time, which places it, is stamped to the second.
  const std::int64_t firstEnd = middle + 3'000;
  const std::int64_t secondFrom = middle - 2'000;
  ASSERT_NO_FATAL_FAILURE(addCameras(
      {{"GX010001.MP4", 0, firstEnd, 440, QStringLiteral("color=c=blue:size=160x90:rate=10")},
       {"GX010002.MP4", secondFrom, sessionMs_ - secondFrom + 2'000, 1000,
        QStringLiteral("color=c=red:size=160x90:rate=10")}}));
  const auto texts = l10n::appLocalizationsOrSystem(page_);
  const auto clipOrder = model()->composition() ? model()->composition()->clipOrder : std::vector<std::string>{};
  const auto nameOf = [&](const std::string& file) {
    return l10n::sessionVideoClipName(*texts, *model()->videoSegments(), groupOf(file), clipOrder);
  };
  ASSERT_FALSE(nameOf("GX010001.MP4").empty());
  ASSERT_FALSE(nameOf("GX010002.MP4").empty());
  const auto tenths = [&](std::int64_t tenth) {
    const std::int64_t seconds = tenth / 10;
    std::string time = std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                       std::to_string(seconds % 60) + "." + std::to_string(tenth % 10);
    // Right to left, each time is held left to right.
    return texts->isRightToLeft() ? "\u2066" + time + "\u2069" : time;
  };
  // "Video 1 ends at 0:38.4; Video 2 starts at 0:33.5." in English: the end rounded down, the start up.
  const std::string handovers =
      texts->desktopVideoCameraHandover(nameOf("GX010001.MP4"), tenths((firstEnd - lapOne_.startedAtMs) / 100),
                                        nameOf("GX010002.MP4"), tenths((secondFrom - lapOne_.startedAtMs + 99) / 100));
  const std::string together = std::string(texts->desktopSessionVideoCoverageNoSingleCamera()) + " " + handovers;

  // The lap table: lap 1's camera mark.
  auto* table = testing::shownChildNamed<desktop::SessionLapTable>(page_, QStringLiteral("session-lap-table"));
  ASSERT_NE(table, nullptr);
  int row = -1;
  ASSERT_TRUE(runLoopUntil([&] {
    const auto rows = table->sortedRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].lap.type == SessionLapType::timed && rows[i].lap.number == 1 &&
          rows[i].coverage != session::SessionLapFootageCoverage::unknown) {
        row = static_cast<int>(i);
      }
    }
    return row >= 0;
  }, std::chrono::seconds(30))) << "the lap table never showed lap 1's footage";
  const double y = desktop::SessionLapTable::kHeaderHeight + (row + 0.5) * desktop::SessionLapTable::kRowHeight;
  QString mark;
  for (double x = 0; x < table->width() && mark.isEmpty(); x += 3) {
    const QString tip = table->toolTipAt({x, y});
    const auto covered = texts->desktopSessionLapFootageCovered();
    if (tip == QString::fromStdString(together) ||
        tip == QString::fromUtf8(covered.data(), static_cast<qsizetype>(covered.size()))) {
      mark = tip;
    }
  }
  EXPECT_EQ(mark.toStdString(), together) << segmentsText(segments_);

  // The inspector of lap 1, picked in the table.
  QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(20, static_cast<int>(y)));
  testing::drainEvents();
  QString said;
  QString where;
  const bool inspector = runLoopUntil([&] {
    auto* field = testing::shownChildNamed<desktop::DesktopInspectorField>(page_, QStringLiteral("session-review-video-coverage"));
    auto* below = testing::shownChildNamed<QLabel>(page_, QStringLiteral("session-review-video-coverage-handovers"));
    said = field ? field->valueText()->text() : QString();
    where = below ? below->text() : QString();
    return said.toStdString() == texts->desktopSessionVideoCoverageSplit() && where.toStdString() == together;
  }, std::chrono::seconds(20));
  EXPECT_TRUE(inspector) << "the inspector says \"" << said.toStdString() << "\" and \"" << where.toStdString() << "\"";
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app_.view(), *folder,
                                        QString::fromStdString("session_page_lap_no_single_camera_" + tag_)));
  }

  // Export video → Lap 1: refused, with why and where each camera stops.
  QDialog* dialog = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLapOne(dialog));
  std::string note;
  ASSERT_TRUE(runLoopUntil([&] { return !(note = shownNoteText(dialog, QStringLiteral("desktop-export-blocked"))).empty(); },
                           std::chrono::minutes(1)))
      << "lap 1 was not refused:" << segmentsText(segments_);
  EXPECT_EQ(note, std::string(texts->desktopVideoExportLapNoSingleCamera()) + " " + handovers) << segmentsText(segments_);
  shootDialog(dialog, QStringLiteral("desktop-export-blocked"), "export_video_dialog_no_single_camera");
  dialog->reject();
  testing::drainEvents();
}


// Starts the window with one logger session of two timed laps on the generated circuit and opens its day; the
// session in `session`, the sessions page in `page`.
void openOneCircuitSession(testing::RunningDesktopApp& app, desktop::SessionsPage*& page,
                           SessionRecordingSummary& session) {
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  testing::importCircuitSessions(app.services().importedSessionSink,
                                 {testing::parsedSessionOf(testing::generateSyntheticSession(
                                     testing::SyntheticTrack::circuit(), {.rateHz = 10, .laps = {{1.0}, {1.0}}}))});
  ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app, page));
  const auto day = page->state().openDay();
  ASSERT_TRUE(day && day->sessions.size() == 1u);
  session = *day->sessions.front();
}

// How a card's chapters were cut from their recording by stream copy, and the language the window is in.
struct ChapterCut {
  const char* language;
  bool editLists;  // with them each chapter's picture starts at its file's 0; without, a frame's reorder delay in
};

std::string chapterCutName(const ::testing::TestParamInfo<ChapterCut>& info) {
  return std::string(info.param.language) + (info.param.editLists ? "WithEditLists" : "WithoutEditLists");
}

// One H.264 recording with B-frames (one reorder frame, 30 frames a second, a key frame each second) and AAC sound,
// from the session's start to 20 s past its end, cut into three chapters by stream copy on key frames a third and
// two thirds into the first timed lap; the day's Import Videos copies the card in as the session's Background.
// Cut without edit lists, each chapter's picture starts a frame's delay into its file while its sound starts at 0,
// and the second and third chapters' average frame rates come out a little under 30; each chunk of an export took
// its frame rate from its own chapter, so the chunks of the later chapters were encoded with another time base than
// the first ones, and the join refused them as a mixed-codec set ("Video export failed."). The whole video, the
// lap across both joins and the day's All Sessions export each arrive whole: one video stream as long as what they
// cover, every frame a frame's time after the one before across the joins.
// With QUORVANE_SCREENSHOT_DIR, Background Tasks with the finished exports as
// background_tasks_chapter_joins_<language>.png.
class ChapterJoinExportApp : public ::testing::TestWithParam<ChapterCut> {};

// The times in seconds of the file's frames that come more than a frame's time (and 0.01 s) after the one before,
// or not after it, each with the step that led to it: where the picture has a hole. The file's frames in `count`.
// (A join between chapters that lies between two frame times ends the frame before it early.)
std::string framesOutOfStep(const std::filesystem::path& file, double framesPerSecond, std::size_t& count) {
  const std::vector<double> times = testing::ffprobeVideoFrameTimes(file);
  count = times.size();
  std::string out;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const double step = times[i] - times[i - 1];
    if (step > 0 && step < 1.0 / framesPerSecond + 0.01) continue;
    out += " " + std::to_string(times[i]) + " s (after " + std::to_string(step) + " s)";
  }
  return out;
}

// The file holds one video stream lasting `expectedSeconds` (within two frames), its picture without a hole.
void expectWholeAndEven(const std::filesystem::path& file, double expectedSeconds, const std::string& what) {
  SCOPED_TRACE(what);
  const QJsonObject probe = testing::ffprobeJson(file);
  int videoStreams = 0;
  for (const auto& value : probe.value("streams").toArray()) {
    if (value.toObject().value("codec_type").toString() == "video") ++videoStreams;
  }
  EXPECT_EQ(videoStreams, 1);
  const auto probed = probedVideo(file);
  ASSERT_GT(probed.framesPerSecond, 0);
  EXPECT_NEAR(probed.seconds, expectedSeconds, 2.0 / probed.framesPerSecond);
  std::size_t frames = 0;
  EXPECT_EQ(framesOutOfStep(file, probed.framesPerSecond, frames), "") << "the picture has holes";
  EXPECT_NEAR(static_cast<double>(frames), probed.seconds * probed.framesPerSecond, 2.0)
      << probed.seconds << " s at " << probed.framesPerSecond << " frames a second";
}

TEST_P(ChapterJoinExportApp, EveryExportOfTheCardArrivesWholeAcrossItsJoins) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  const ChapterCut cut = GetParam();
  testing::RunningDesktopApp app;
  std::ofstream(app.home().path() / "preferences.json")
      << "{\"settings.languagePreference\": \"" << cut.language << "\"}";
  const auto exports = hostExports(app);
  desktop::SessionsPage* page = nullptr;
  SessionRecordingSummary session;
  ASSERT_NO_FATAL_FAILURE(openOneCircuitSession(app, page, session));
  const auto* services = &app.services();
  const DateTime start = session.startedAtUtc();
  const std::int64_t sessionMs =
      (session.stoppedAtUtc().microsecondsSinceEpoch() - start.microsecondsSinceEpoch()) / 1000;
  const auto lap = std::find_if(session.laps.begin(), session.laps.end(),
                                [](const SessionLapSummary& l) { return l.type == SessionLapType::timed; });
  ASSERT_NE(lap, session.laps.end());
  // The joins on whole seconds, where the recording has key frames.
  const std::int64_t recordingS = (sessionMs + 20'000) / 1000 + 1;
  const std::int64_t lapMs = lap->endedAtMs - lap->startedAtMs;
  const std::vector<std::int64_t> cutsS{0, (lap->startedAtMs + lapMs / 3) / 1000 + 1,
                                        (lap->startedAtMs + 2 * lapMs / 3) / 1000, recordingS};
  ASSERT_TRUE(cutsS[1] * 1000 > lap->startedAtMs && cutsS[2] > cutsS[1] && cutsS[2] * 1000 < lap->endedAtMs)
      << "lap " << lap->number << " " << lap->startedAtMs << "–" << lap->endedAtMs << " ms";

  testing::MediaClips clips;
  const auto recording = clips.make(
      "chapter_join_recording_" + std::to_string(recordingS) + ".mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
       "-t", QString::number(recordingS), "-c:v", "libx264", "-preset", "veryfast", "-bf", "1", "-g", "30",
       "-keyint_min", "30", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  const auto media = app.home().path() / "card" / "DCIM" / "100GOPRO";
  std::filesystem::create_directories(media);
  for (std::size_t i = 0; i + 1 < cutsS.size(); ++i) {
    const std::string name = "GH0" + std::to_string(i + 1) + "0042.MP4";
    QStringList arguments{"-ss", QString::number(cutsS[i]), "-t", QString::number(cutsS[i + 1] - cutsS[i]), "-i",
                          QString::fromStdString(recording.string()), "-c", "copy"};
    if (!cut.editLists) arguments << "-avoid_negative_ts" << "make_zero" << "-use_editlist" << "0";
    arguments << "-metadata"
              << QStringLiteral("creation_time=") +
                     QString::fromStdString(start.plusMilliseconds(cutsS[i] * 1000).toIso8601String());
    const auto chapter =
        clips.make(std::string(cut.editLists ? "edit_lists_" : "no_edit_lists_") + std::to_string(recordingS) + "_" +
                       name, arguments);
    const QJsonObject probe = testing::ffprobeJson(chapter);
    for (const auto& value : probe.value("streams").toArray()) {
      const auto stream = value.toObject();
      const double startS = stream.value("start_time").toString().toDouble();
      if (stream.value("codec_type").toString() == "audio") ASSERT_NEAR(startS, 0.0, 0.001) << name;
      if (stream.value("codec_type").toString() != "video") continue;
      if (cut.editLists) {
        ASSERT_NEAR(startS, 0.0, 0.001) << name;
      } else {
        ASSERT_TRUE(startS >= 0.010 && startS <= 0.040) << name << "'s picture starts at " << startS << " s";
      }
    }
    std::filesystem::copy_file(chapter, media / name);
  }

  // Day → Import Videos → the card's folder, copied into the data folder.
  QPushButton* dayImport = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    return (dayImport = testing::shownChildNamed<QPushButton>(page, QStringLiteral("session-day-import-videos")));
  }));
  dayImport->click();
  QDialog* choice = testing::openDialog(QStringLiteral("desktop-add-media-folder"));
  ASSERT_NE(choice, nullptr);
  choice->findChild<QPushButton*>(QStringLiteral("desktop-add-media-folder"))->click();
  QFileDialog* panel = testing::shownFilePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, app.home().path(), QStringLiteral("card")));
  QPointer<QDialog> plan;
  QPushButton* startImport = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QLatin1String("desktop-day-import-dialog") && widget->isVisible()) {
        plan = qobject_cast<QDialog*>(widget);
      }
    }
    startImport = plan ? testing::shownChildNamed<QPushButton>(plan, QStringLiteral("desktop-day-import-start")) : nullptr;
    return startImport != nullptr && startImport->isEnabled();
  }, std::chrono::minutes(1))) << "the day's plan never offered its import";
  auto* copy = plan->findChild<QAbstractButton*>(QStringLiteral("desktop-video-location-copy"));
  ASSERT_NE(copy, nullptr);
  if (!copy->isChecked()) copy->click();
  testing::drainEvents();
  startImport = testing::shownChildNamed<QPushButton>(plan, QStringLiteral("desktop-day-import-start"));
  ASSERT_NE(startImport, nullptr);
  startImport->click();
  std::vector<session_video::SessionVideoSegment> segments;
  ASSERT_TRUE(runLoopUntil([&] {
    segments = await(services->videoLinkStore->loadSegments(session));
    return segments.size() == 3u &&
           std::all_of(segments.begin(), segments.end(), [](const auto& s) { return s.syncSource.has_value(); }) &&
           !services->footageImports->isBusyFor(session.id);
  }, std::chrono::minutes(2))) << "the card was not imported and synced:" << segmentsText(segments);
  for (const auto& s : segments) {
    ASSERT_TRUE(s.localPath.starts_with(app.home().path().string() + "/sessions/")) << s.localPath;
  }
  QPushButton* done = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    done = plan ? testing::shownChildNamed<QPushButton>(plan, QStringLiteral("desktop-day-import-done")) : nullptr;
    return done != nullptr || plan.isNull() || !plan->isVisible();
  }, std::chrono::minutes(1)));
  if (done != nullptr) done->click();
  testing::drainEvents();
  std::int64_t footageEndMs = 0;
  for (const auto& s : segments) footageEndMs = std::max(footageEndMs, s.sessionEndMs);

  ASSERT_TRUE(page->state().openSessionOfDay(session.id));
  page->refresh();
  testing::drainEvents();

  // The whole video with the in and out laps: the whole recording.
  QDialog* dialog = nullptr;
  ASSERT_NO_FATAL_FAILURE(openWholeVideoExport(page, dialog));
  QCheckBox* inOut = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    inOut = testing::shownChildNamed<QCheckBox>(dialog, QStringLiteral("desktop-export-include-in-out-laps"));
    return inOut != nullptr && inOut->isEnabled();
  })) << "the whole video offers no in and out laps";
  if (!inOut->isChecked()) inOut->click();
  testing::drainEvents();
  ASSERT_NO_FATAL_FAILURE(exportOntoFile(dialog, services->videoExportQueue, clips.folder(), QStringLiteral("whole.mp4")));
  expectWholeAndEven(clips.folder() / "whole.mp4", static_cast<double>(footageEndMs) / 1000.0, "the whole video");

  // The lap across both joins, with its 4 s run-up on either side.
  dialog = openLapExportDialog(page, static_cast<int>(lap->number));
  ASSERT_NE(dialog, nullptr);
  ASSERT_NO_FATAL_FAILURE(exportOntoFile(dialog, services->videoExportQueue, clips.folder(), QStringLiteral("lap.mp4")));
  const std::int64_t fromMs = std::max<std::int64_t>(0, lap->startedAtMs - 4'000);
  const std::int64_t toMs = std::min(sessionMs, lap->endedAtMs + 4'000);
  expectWholeAndEven(clips.folder() / "lap.mp4", static_cast<double>(toMs - fromMs) / 1000.0, "the lap");

  // Day → Export Videos → All Sessions, into a folder: the session's whole video, as its own export makes it.
  page->state().returnToDay();
  page->refresh();
  testing::drainEvents();
  desktop::DesktopWorkbenchCommand* dayExport = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    dayExport =
        testing::shownChildNamed<desktop::DesktopWorkbenchCommand>(page, QStringLiteral("session-day-export-videos"));
    return dayExport != nullptr && dayExport->isEnabled();
  }));
  dayExport->click();
  QDialog* dayDialog = testing::openDialog(QStringLiteral("desktop-day-export-scope-all-sessions"));
  ASSERT_NE(dayDialog, nullptr);
  dayDialog->findChild<QRadioButton*>(QStringLiteral("desktop-day-export-scope-all-sessions"))->click();
  testing::drainEvents();
  QCheckBox* dayInOut = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    dayInOut = testing::shownChildNamed<QCheckBox>(dayDialog, QStringLiteral("desktop-day-export-include-in-out-laps"));
    if (auto* intro = testing::shownChildNamed<QCheckBox>(dayDialog,
                                                          QStringLiteral("desktop-day-export-start-with-intro-title"));
        intro && intro->isChecked()) {
      intro->click();
    }
    return dayInOut != nullptr && dayInOut->isEnabled();
  }));
  if (!dayInOut->isChecked()) dayInOut->click();
  testing::drainEvents();
  const auto dayFolder = clips.folder() / "day";
  std::filesystem::create_directories(dayFolder);
  const std::size_t queuedBefore = services->videoExportQueue->entries().size();
  QPushButton* enqueue = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    enqueue = testing::shownChildNamed<QPushButton>(dayDialog, QStringLiteral("desktop-export-enqueue"));
    return enqueue != nullptr && enqueue->isEnabled();
  }, std::chrono::minutes(2))) << "the day's export never allowed All Sessions";
  enqueue->click();
  QFileDialog* folderPanel = testing::shownFilePanel();
  ASSERT_NE(folderPanel, nullptr) << "no folder panel opened";
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(folderPanel, clips.folder(), QStringLiteral("day")));
  ASSERT_TRUE(runLoopUntil([&] { return services->videoExportQueue->entries().size() > queuedBefore; },
                           std::chrono::minutes(1))) << "the day's export queued nothing";
  ASSERT_TRUE(runLoopUntil([&] { return !video_export::isActive(services->videoExportQueue->entries().back().phase); },
                           std::chrono::minutes(8)));
  ASSERT_EQ(services->videoExportQueue->entries().back().phase, video_export::VideoExportQueuePhase::completed)
      << services->videoExportQueue->entries().back().errorMessage.value_or("");
  std::vector<std::filesystem::path> delivered;
  ASSERT_TRUE(runLoopUntil([&] {
    delivered.clear();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dayFolder, error)) {
      if (entry.path().extension() == ".mp4" && entry.file_size(error) > 0) delivered.push_back(entry.path());
    }
    return delivered.size() == 1u;
  }, std::chrono::minutes(1))) << "the day's video never reached " << dayFolder;
  expectWholeAndEven(delivered.front(), static_cast<double>(footageEndMs) / 1000.0, "the day's All Sessions");

  if (const auto folder = testing::screenshotFolder()) {
    await(app.root().shell()->selectDestination(desktop::DesktopDestination::tasks));
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app.view(), *folder,
                                        QString::fromStdString(std::string("background_tasks_chapter_joins_") +
                                                               cut.language + (cut.editLists ? "_edit_lists" : ""))));
  }
  leaveForTheDayAndCloseTheLibrary(page, services);
}

INSTANTIATE_TEST_SUITE_P(Cuts, ChapterJoinExportApp,
                         ::testing::Values(ChapterCut{"en", false}, ChapterCut{"ar", false}, ChapterCut{"en", true},
                                           ChapterCut{"ar", true}),
                         chapterCutName);

class DayExportAppMissingCamera : public ::testing::TestWithParam<const char*> {};

// A session whose card was copied into the data folder and is its Background, with two clips linked where they lie
// as its other cameras, in the window's language; one linked clip is then moved away. The session page still plays
// the card, and Day → Export Videos → All Sessions counts the session by the footage on this computer: "Sessions
// with video on this computer: 1 of 1", no note that none has video, Export allowed; the whole video is rendered
// from the card without the missing camera and lasts the timed laps and their run-up and run-out.
TEST_P(DayExportAppMissingCamera, AMissingSecondCameraLeavesTheSessionInTheDaysExport) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  const std::string tag = GetParam();
  testing::RunningDesktopApp app;
  std::ofstream(app.home().path() / "preferences.json") << "{\"settings.languagePreference\": \"" << tag << "\"}";
  const auto exports = hostExports(app);
  desktop::SessionsPage* page = nullptr;
  SessionRecordingSummary session;
  ASSERT_NO_FATAL_FAILURE(openOneCircuitSession(app, page, session));
  const auto* services = &app.services();
  const std::int64_t sessionMs =
      (session.stoppedAtUtc().microsecondsSinceEpoch() - session.startedAtUtc().microsecondsSinceEpoch()) / 1000;

  // The card's recording in the session's folder of the data folder; the two other cameras where they were filmed.
  testing::MediaClips clips;
  const auto make = [&](const std::string& name, const char* colour) {
    return clips.make(name, {"-f", "lavfi", "-i", QStringLiteral("color=c=%1:size=160x90:rate=10").arg(colour), "-t",
                             QString::number((sessionMs + 2'000) / 1000.0, 'f', 3), "-c:v", "libx264", "-preset",
                             "ultrafast", "-pix_fmt", "yuv420p"});
  };
  const std::string key = session.localKey.value_or(session.id);
  const auto card = app.home().path() / "sessions" / key / "video" / "GX010001.MP4";
  std::filesystem::create_directories(card.parent_path());
  std::filesystem::copy_file(make("GX010001.MP4", "blue"), card);
  const auto front = make("FRONT001.MP4", "red");
  const auto rear = make("REAR0001.MP4", "green");
  std::vector<session_video::SessionVideoSegment> cameras;
  for (const auto& [path, group, source] : {std::tuple{card, "GX010001", "card"}, std::tuple{front, "FRONT001", "front"},
                                            std::tuple{rear, "REAR0001", "rear"}}) {
    cameras.push_back({.localPath = path.string(), .sourceId = source, .groupId = group, .chapterIndex = 1,
                       .sourceFileName = path.filename().string(), .sessionStartMs = 0, .sessionEndMs = sessionMs + 2'000,
                       .durationMs = sessionMs + 2'000, .syncOffsetMs = 0, .syncSource = "manual"});
  }
  const auto links = services->videoLinkStore;
  const auto lease = await(links->beginMutationLease(key));
  await(links->saveSegmentsWithToken(session, cameras, lease.token));
  await(links->releaseMutationLease(lease));
  // The rear camera's clip moved away.
  std::filesystem::create_directories(clips.folder() / "elsewhere");
  std::filesystem::rename(rear, clips.folder() / "elsewhere" / rear.filename());

  // The session page plays the card as its Background.
  ASSERT_TRUE(page->state().openSessionOfDay(session.id));
  page->refresh();
  const auto model = [&]() -> desktop::SessionVideoViewModel* {
    auto* detail = page->findChild<desktop::SessionDetailPage*>();
    return detail ? qobject_cast<desktop::SessionVideoViewModel*>(detail->state().videoViewModel(detail->state().shownKey()))
                  : nullptr;
  };
  ASSERT_TRUE(runLoopUntil([&] {
    return model() && !model()->isLoading() && model()->selectedVideoPath() && model()->videoSegments()->size() == 3u &&
           testing::shownChildNamed<QWidget>(page, QStringLiteral("desktop-video-stage")) != nullptr;
  }, std::chrono::minutes(1))) << "the session page does not play its footage";
  ASSERT_EQ(model()->backgroundVideoClipGroupId(), "GX010001");

  // Day → Export Videos → All Sessions.
  page->state().returnToDay();
  page->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
  desktop::DesktopWorkbenchCommand* command = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    command = testing::shownChildNamed<desktop::DesktopWorkbenchCommand>(page, QStringLiteral("session-day-export-videos"));
    return command != nullptr && command->isEnabled();
  })) << "the day offers no Export Videos";
  command->click();
  const QString allKey = QStringLiteral("desktop-day-export-scope-all-sessions");
  QDialog* dialog = testing::openDialog(allKey);
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QRadioButton*>(allKey)->click();
  testing::drainEvents();
  const auto texts = l10n::appLocalizationsOrSystem(page);
  const QString counted = QString::fromStdString(texts->desktopDayExportSessionsWithVideo(1, 1));
  QString shownCount;
  const bool countsIt = runLoopUntil([&] {
    auto* count = testing::shownChildNamed<QLabel>(dialog, QStringLiteral("desktop-day-export-sessions-with-video"));
    shownCount = count ? count->text() : QString();
    return shownCount == counted;
  }, std::chrono::minutes(1));
  shootExportDialog(dialog, QStringLiteral("desktop-day-export-sessions-with-video"),
                    "day_export_missing_second_camera_" + tag);
  ASSERT_TRUE(countsIt) << "the dialog says \"" << shownCount.toStdString() << "\"; the blocker: \""
                        << shownNoteText(dialog, QStringLiteral("desktop-export-blocked")) << "\"";
  EXPECT_EQ(shownNoteText(dialog, QStringLiteral("desktop-export-blocked")), "");

  // Export → a folder: the session's whole video comes out of the card alone.
  const auto into = clips.folder() / "day";
  std::filesystem::create_directories(into);
  QPushButton* enqueue = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    if (auto* intro = testing::shownChildNamed<QCheckBox>(dialog, QStringLiteral("desktop-export-start-with-intro-title"));
        intro && intro->isChecked()) {
      intro->click();
    }
    enqueue = testing::shownChildNamed<QPushButton>(dialog, QStringLiteral("desktop-export-enqueue"));
    return enqueue != nullptr && enqueue->isEnabled();
  }, std::chrono::minutes(1))) << "the dialog never allowed the export";
  enqueue->click();
  QFileDialog* panel = testing::shownFilePanel();
  ASSERT_NE(panel, nullptr) << "no folder panel opened";
  ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, clips.folder(), QStringLiteral("day")));
  const auto queue = services->videoExportQueue;
  ASSERT_TRUE(runLoopUntil([&] { return !queue->entries().empty(); }, std::chrono::minutes(1))) << "nothing was queued";
  ASSERT_TRUE(runLoopUntil([&] { return !video_export::isActive(queue->entries().back().phase); }, std::chrono::minutes(8)));
  ASSERT_EQ(queue->entries().back().phase, video_export::VideoExportQueuePhase::completed)
      << queue->entries().back().errorMessage.value_or("");
  std::optional<std::filesystem::path> video;
  ASSERT_TRUE(runLoopUntil([&] {
    for (const auto& entry : std::filesystem::directory_iterator(into)) {
      std::error_code error;
      if (entry.path().extension() == ".mp4" && std::filesystem::file_size(entry.path(), error) > 0 && !error) {
        video = entry.path();
      }
    }
    return video.has_value();
  }, std::chrono::minutes(1))) << "the finished video never reached " << into;
  std::int64_t firstMs = sessionMs;
  std::int64_t lastMs = 0;
  for (const auto& lap : session.laps) {
    if (lap.type != SessionLapType::timed) continue;
    firstMs = std::min(firstMs, lap.startedAtMs);
    lastMs = std::max(lastMs, lap.endedAtMs);
  }
  const auto probed = probedVideo(*video);
  ASSERT_GT(probed.framesPerSecond, 0);
  const double expectedSeconds =
      static_cast<double>(std::min(sessionMs, lastMs + 4'000) - std::max<std::int64_t>(0, firstMs - 4'000)) / 1000.0;
  EXPECT_NEAR(probed.seconds, expectedSeconds, 2.0 / probed.framesPerSecond);

  dialog->reject();
  leaveForTheDayAndCloseTheLibrary(page, services);
}

INSTANTIATE_TEST_SUITE_P(Languages, DayExportAppMissingCamera, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace quorvane::host
