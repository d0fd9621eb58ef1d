// The real application over a filmed session, with the host's audio decoding on the other end of its
// channels: Manage → Add audio opens the file panel on the audio files, and a WAV and an M4A made by ffmpeg
// and picked there become the session's recordings. The session page draws its stage through OpenGL, so
// this runs under Xvfb (runner_footage_display_tests):
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb build/bin/runner_tests \
//     --gtest_filter='SessionAudioAppTest.*'
// With QUORVANE_SCREENSHOT_DIR set it saves the manage view with the recordings, in English and Arabic.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <set>

#include "l10n/app_localizations_lookup.h"
#include "runner/channels/desktop_video_audio_extractor.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/import/desktop_import_texts.h"
#include "tests/support/file_panels.h"
#include "tests/support/filmed_session_in_app.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/shown_widgets.h"

namespace quorvane::host {
namespace {

using testing::runLoopUntil;

using testing::shown;

using testing::answerFilePanel;
using testing::shownFilePanel;

TEST(SessionAudioAppTest, AudioPickedFromTheManageViewBecomesTheSessionsRecordings) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  DesktopVideoAudioExtractor hostAudio(app.hub().hostEnd());
  testing::MediaClips clips;
  testing::FilmedSessionInApp filmed;
  ASSERT_NO_FATAL_FAILURE(filmed.open(app, clips));
  const std::vector<std::filesystem::path> recordings = {clips.toneWav44k(), clips.stereoToneM4a()};

  ASSERT_TRUE(filmed.controller()->selectWorkspaceTab(desktop::SessionVideoWorkspaceTab::manage));
  auto* state = filmed.controller()->attachedState();
  ASSERT_NE(state, nullptr);
  auto* audio = state->audioController();
  ASSERT_NE(audio, nullptr);
  const auto recorded = [&] {
    std::vector<session_audio::SessionAudioTrack> found;
    for (const auto& track : audio->tracks()) {
      if (track.kind == session_audio::SessionAudioKind::recording) found.push_back(track);
    }
    return found;
  };
  ASSERT_TRUE(recorded().empty());
  QPushButton* button = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    return (button = shown<QPushButton>(filmed.page(), QStringLiteral("desktop-manage-add-audio"))) != nullptr &&
           button->isEnabled();
  }));
  EXPECT_EQ(button->text(), QStringLiteral("Add audio"));
  QTest::mouseClick(button, Qt::LeftButton);

  // The panel lists the audio files only and takes several at once.
  QFileDialog* panel = shownFilePanel();
  ASSERT_NE(panel, nullptr) << "no file panel opened for the audio";
  EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
  ASSERT_FALSE(panel->nameFilters().isEmpty());
  for (const char* pattern : {"*.wav", "*.m4a", "*.mp3", "*.aac"}) {
    EXPECT_TRUE(panel->nameFilters().front().contains(QLatin1String(pattern))) << pattern;
  }
  // Sound recorded into an MP4 or QuickTime container (an AAC-only .MP4) is offered too.
  EXPECT_TRUE(panel->nameFilters().front().contains(QLatin1String("*.MP4")));
  QStringList quoted;
  for (const auto& file : recordings) quoted << QStringLiteral("\"%1\"").arg(QString::fromStdString(file.filename().string()));
  ASSERT_NO_FATAL_FAILURE(answerFilePanel(panel, clips.folder(), quoted.join(' ')));

  ASSERT_TRUE(runLoopUntil([&] { return recorded().size() == 2 && !audio->busy(); }, std::chrono::seconds(60)))
      << recorded().size() << " recordings; failure "
      << (audio->failure() ? std::string(session_audio::sessionAudioFailureName(*audio->failure())) : "none");
  EXPECT_FALSE(audio->failure().has_value());
  std::set<std::string> labels;
  for (const auto& track : recorded()) {
    labels.insert(track.label);
    EXPECT_NEAR(static_cast<double>(track.durationUs), 3e6, 0.1e6) << track.label;
    EXPECT_TRUE(runLoopUntil([&] {
      return shown(filmed.page(), QString::fromStdString("session-track-audio-" + track.id)) != nullptr;
    })) << track.label;
  }
  EXPECT_EQ(labels.size(), 2u);
  // The session keeps its own copies; the picked files stay where they were.
  for (const auto& file : recordings) EXPECT_TRUE(std::filesystem::exists(file)) << file;

  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (!folder.isEmpty()) {
    QDir().mkpath(folder);
    const auto shoot = [&](const QString& name) {
      runLoopUntil([] { return false; }, std::chrono::milliseconds(600));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      testing::drainEvents();
      QPixmap shot = app.view().screen()->grabWindow(app.view().winId());
      if (shot.isNull()) shot = app.view().grab();
      EXPECT_TRUE(shot.save(folder + QStringLiteral("/%1.png").arg(name)));
    };
    shoot(QStringLiteral("session_page_manage_audio_en"));
    testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
    ASSERT_TRUE(runLoopUntil([&] { return filmed.detail() && filmed.controller() && filmed.viewModel(); }));
    shoot(QStringLiteral("session_page_manage_audio_ar"));
  }
  filmed.page()->state().returnToDay();
  filmed.page()->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// Sound alone in an MP4 container (a phone's or an action camera's AAC-only .MP4), stamped by its recorder's
// clock: Add media → audio or video files takes it as a sound recording of the session, not a camera, and Manage →
// Add audio takes one given by name; each is placed by its own clock.
TEST(SessionAudioAppTest, SoundAloneInAnMp4IsARecordingPlacedByItsOwnClock) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  DesktopVideoAudioExtractor hostAudio(app.hub().hostEnd());
  testing::MediaClips clips;
  testing::FilmedSessionInApp filmed;
  ASSERT_NO_FATAL_FAILURE(filmed.open(app, clips));
  const DateTime start = filmed.session().startedAtUtc();
  struct Recording {
    const char* name;
    const char* source;
    std::int64_t startsAfterMs;
  };
  const Recording voice{"VOICE.MP4", "sine=frequency=440:sample_rate=48000:duration=8", 10'000};
  // Far enough after the first that the two are no recorder's consecutive chunks (those move as one chain).
  const Recording phone{"PHONE.MP4", "anoisesrc=color=pink:sample_rate=48000:duration=8", 30'000};
  for (const auto* recording : {&voice, &phone}) {
    clips.make(recording->name, {"-f", "lavfi", "-i", recording->source, "-ac", "2", "-c:a", "aac", "-metadata",
                                 QStringLiteral("creation_time=") +
                                     QString::fromStdString(start.plusMilliseconds(recording->startsAfterMs).toIso8601String())});
  }
  ASSERT_TRUE(filmed.controller()->selectWorkspaceTab(desktop::SessionVideoWorkspaceTab::manage));
  auto* state = filmed.controller()->attachedState();
  ASSERT_NE(state, nullptr);
  auto* audio = state->audioController();
  ASSERT_NE(audio, nullptr);
  const auto trackOf = [&](const std::string& name) -> std::optional<session_audio::SessionAudioTrack> {
    for (const auto& track : audio->tracks()) {
      if (track.label == name) return track;
    }
    return std::nullopt;
  };
  const auto expectPlacedByItsClock = [&](const Recording& recording) {
    SCOPED_TRACE(recording.name);
    ASSERT_TRUE(runLoopUntil([&] {
      const auto track = trackOf(recording.name);
      return track && track->syncSource && !audio->busy();
    }, std::chrono::seconds(60))) << "no placed sound recording";
    const auto track = *trackOf(recording.name);
    EXPECT_EQ(track.kind, session_audio::SessionAudioKind::recording);
    EXPECT_EQ(track.recordingStartedAtMs.value_or(-1), start.microsecondsSinceEpoch() / 1000 + recording.startsAfterMs);
    EXPECT_EQ(track.syncSource.value_or(""), "recordingClock");
    EXPECT_EQ(track.mapping.offsetUs, -recording.startsAfterMs * 1000);
  };
  const auto press = [&](const char* key) {
    QPushButton* button = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      return (button = shown<QPushButton>(filmed.page(), QString::fromLatin1(key))) != nullptr && button->isEnabled();
    }, std::chrono::seconds(30))) << key;
    QTest::mouseClick(button, Qt::LeftButton);
  };

  // Manage → Add media → audio or video files.
  ASSERT_NO_FATAL_FAILURE(press("desktop-manage-add-media"));
  QDialog* choice = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(widget);
      if (dialog && dialog->isVisible() && dialog->findChild<QPushButton*>(QStringLiteral("desktop-add-media-files"))) {
        choice = dialog;
      }
    }
    return choice != nullptr;
  })) << "no Add media choice";
  choice->findChild<QPushButton*>(QStringLiteral("desktop-add-media-files"))->click();
  QFileDialog* panel = shownFilePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NO_FATAL_FAILURE(answerFilePanel(panel, clips.folder(), QStringLiteral("VOICE.MP4")));
  ASSERT_NO_FATAL_FAILURE(expectPlacedByItsClock(voice));
  EXPECT_EQ(filmed.viewModel()->videoSegments()->size(), 2u) << "the sound-only file became a camera";

  // Manage → Add audio, the file given by name.
  ASSERT_NO_FATAL_FAILURE(press("desktop-manage-add-audio"));
  ASSERT_TRUE(panel = shownFilePanel());
  ASSERT_NO_FATAL_FAILURE(answerFilePanel(panel, clips.folder(), QStringLiteral("PHONE.MP4")));
  ASSERT_NO_FATAL_FAILURE(expectPlacedByItsClock(phone));
}

// A camera clip picked among the sound files of Manage → Add audio is footage, as Add media takes it: it
// becomes a clip of the session, copied as a picked video is, and not one more sound recording holding the
// whole video; the sound file picked with it becomes a recording.
TEST(SessionAudioAppTest, ACameraClipPickedInAddAudioIsTakenAsFootage) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  DesktopVideoAudioExtractor hostAudio(app.hub().hostEnd());
  testing::MediaClips clips;
  testing::FilmedSessionInApp filmed;
  ASSERT_NO_FATAL_FAILURE(filmed.open(app, clips));
  const auto camera = clips.make("GX010077.MP4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
                                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                                                  "-ac", "2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
  const auto voice = clips.toneWav44k();
  ASSERT_TRUE(filmed.controller()->selectWorkspaceTab(desktop::SessionVideoWorkspaceTab::manage));
  auto* audio = filmed.controller()->attachedState()->audioController();
  ASSERT_NE(audio, nullptr);
  const auto recordings = [&] {
    std::vector<std::string> labels;
    for (const auto& track : audio->tracks()) {
      if (track.kind == session_audio::SessionAudioKind::recording) labels.push_back(track.label);
    }
    return labels;
  };
  QPushButton* button = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    return (button = shown<QPushButton>(filmed.page(), QStringLiteral("desktop-manage-add-audio"))) != nullptr &&
           button->isEnabled();
  }));
  QTest::mouseClick(button, Qt::LeftButton);
  QFileDialog* panel = shownFilePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NO_FATAL_FAILURE(answerFilePanel(
      panel, clips.folder(),
      QStringLiteral("\"%1\" \"%2\"").arg(QString::fromStdString(camera.filename().string()),
                                           QString::fromStdString(voice.filename().string()))));

  ASSERT_TRUE(runLoopUntil([&] {
    return filmed.viewModel() && filmed.viewModel()->videoSegments()->size() == 3 && recordings().size() == 1 &&
           !audio->busy();
  }, std::chrono::seconds(60))) << filmed.viewModel()->videoSegments()->size() << " clips, " << recordings().size()
                                << " recordings";
  EXPECT_EQ(recordings(), (std::vector<std::string>{voice.filename().string()}));
  bool cameraLinked = false;
  for (const auto& segment : *filmed.viewModel()->videoSegments()) {
    if (segment.sourceFileName.value_or(std::filesystem::path(segment.localPath).filename().string()) ==
        camera.filename().string()) {
      cameraLinked = true;
      // Copied into the session, as a picked video is; the picked file stays where it was.
      EXPECT_NE(std::filesystem::path(segment.localPath), camera);
    }
  }
  EXPECT_TRUE(cameraLinked) << "the camera clip is no clip of the session";
  EXPECT_TRUE(std::filesystem::exists(camera));
  // Settle before the page goes.
  runLoopUntil([&] { return !filmed.controller()->attachedState()->addingVideo(); }, std::chrono::seconds(30));
  filmed.page()->state().returnToDay();
  filmed.page()->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// Each file picked in Add audio is taken or named as refused, on its own: a camera clip picked while other
// footage is being added, or whose footage import fails, is named in a note, and the sound file picked with it
// becomes a recording all the same.
TEST(SessionAudioAppTest, EachFilePickedInAddAudioIsTakenOrNamedAsRefused) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  DesktopVideoAudioExtractor hostAudio(app.hub().hostEnd());
  testing::MediaClips clips;
  testing::FilmedSessionInApp filmed;
  ASSERT_NO_FATAL_FAILURE(filmed.open(app, clips));
  const QStringList camera = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
                              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                              "-ac", "2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"};
  const auto busyClip = clips.make("GX010078.MP4", camera);
  const auto failingClip = clips.make("GX010079.MP4", camera);
  ASSERT_TRUE(filmed.controller()->selectWorkspaceTab(desktop::SessionVideoWorkspaceTab::manage));
  auto* state = filmed.controller()->attachedState();
  auto* audio = state->audioController();
  ASSERT_NE(audio, nullptr);
  const auto recordings = [&] {
    std::vector<std::string> labels;
    for (const auto& track : audio->tracks()) {
      if (track.kind == session_audio::SessionAudioKind::recording) labels.push_back(track.label);
    }
    return labels;
  };
  const auto note = [&]() -> QString {
    for (auto* label : app.view().findChildren<QLabel*>(QStringLiteral("desktop-snack-bar"))) {
      if (label->isVisible()) return label->text();
    }
    return {};
  };
  const auto english = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  const auto pick = [&](const std::filesystem::path& clip, const std::filesystem::path& sound,
                        const std::function<void()>& whilePanelOpen) {
    QPushButton* button = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      return (button = shown<QPushButton>(filmed.page(), QStringLiteral("desktop-manage-add-audio"))) != nullptr &&
             button->isEnabled();
    }));
    QTest::mouseClick(button, Qt::LeftButton);
    QFileDialog* panel = shownFilePanel();
    ASSERT_NE(panel, nullptr);
    whilePanelOpen();
    ASSERT_NO_FATAL_FAILURE(answerFilePanel(panel, clips.folder(),
                                            QStringLiteral("\"%1\" \"%2\"").arg(QString::fromStdString(clip.filename().string()),
                                                                                 QString::fromStdString(sound.filename().string()))));
  };

  // Another Add media starts while the file panel is open: the camera clip is named as not added, the sound
  // file is a recording.
  std::function<void()> release;
  ASSERT_NO_FATAL_FAILURE(pick(busyClip, clips.toneWav44k(), [&] { release = state->claimAddingVideo(); }));
  const auto busyNote = QString::fromStdString(std::string(english->sessionAudioPickedFootageBusy("GX010078.MP4")));
  ASSERT_TRUE(runLoopUntil([&] { return note() == busyNote && recordings().size() == 1 && !audio->busy(); },
                           std::chrono::seconds(60)))
      << note().toStdString() << "; " << recordings().size() << " recordings";
  EXPECT_EQ(recordings(), (std::vector<std::string>{clips.toneWav44k().filename().string()}));
  EXPECT_EQ(filmed.viewModel()->videoSegments()->size(), 2u);
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  const auto shoot = [&](const QString& name) {
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    testing::drainEvents();
    QPixmap shot = app.view().screen()->grabWindow(app.view().winId());
    if (shot.isNull()) shot = app.view().grab();
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/%1.png").arg(name)));
  };
  shoot(QStringLiteral("session_page_add_audio_refused_en"));
  release();

  // The camera clip's footage import fails (the file is gone when its copy begins): it is named, and the sound
  // file picked with it is a recording.
  QMetaObject::Connection removing;
  ASSERT_NO_FATAL_FAILURE(pick(failingClip, clips.stereoToneM4a(), [&] {
    removing = QObject::connect(app.services().footageImports.get(), &desktop::DesktopSessionImport::changed, [&] {
      for (const auto& activity : app.services().footageImports->activities()) {
        if (activity.kind == desktop::DesktopImportActivityKind::pickedFiles) std::filesystem::remove(failingClip);
      }
    });
  }));
  // The note ends with the import's reason, as Background Tasks words it.
  const auto failedNote = [&](const char* file) {
    QString text = QString::fromStdString(english->sessionAudioPickedFootageFailed(file));
    if (const auto error = app.services().footageImports->errorFor(filmed.session().id)) {
      text += QLatin1Char(' ') + QString::fromStdString(desktop::desktopImportErrorMessage(*english, *error));
    }
    return text;
  };
  ASSERT_TRUE(runLoopUntil([&] {
    return app.services().footageImports->errorFor(filmed.session().id) && note() == failedNote("GX010079.MP4") &&
           recordings().size() == 2 && !audio->busy();
  }, std::chrono::seconds(60))) << note().toStdString() << "; " << recordings().size() << " recordings";
  QObject::disconnect(removing);
  EXPECT_EQ(recordings().back(), clips.stereoToneM4a().filename().string());
  EXPECT_EQ(filmed.viewModel()->videoSegments()->size(), 2u);
  runLoopUntil([&] { return !state->addingVideo(); }, std::chrono::seconds(30));

  // A camera clip copied only in part (its index lists footage past its end) is refused as cut short, and the
  // note says so.
  const auto whole = clips.make("whole_manage.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "20",
                                                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                                     "-movflags", "+faststart"});
  const auto cutClip = clips.folder() / "cut_manage.mp4";
  std::filesystem::copy_file(whole, cutClip);
  std::filesystem::resize_file(cutClip, std::filesystem::file_size(whole) / 4);
  const auto lowTone = clips.make("low_tone.wav", {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=3",
                                                  "-ac", "2", "-c:a", "pcm_s16le"});
  ASSERT_NO_FATAL_FAILURE(pick(cutClip, lowTone, [] {}));
  const QString cutShortNote = QString::fromStdString(english->sessionAudioPickedFootageFailed("cut_manage.mp4")) +
                               QLatin1Char(' ') + QString::fromStdString(std::string(english->desktopImportPickedFileCutShort()));
  ASSERT_TRUE(runLoopUntil([&] { return note() == cutShortNote && recordings().size() == 3 && !audio->busy(); },
                           std::chrono::seconds(60)))
      << note().toStdString() << "; " << recordings().size() << " recordings";
  EXPECT_EQ(filmed.viewModel()->videoSegments()->size(), 2u);
  // The note stands wholly in sight, not under the fold of the page it was put over.
  for (auto* label : app.view().findChildren<QLabel*>(QStringLiteral("desktop-snack-bar"))) {
    if (label->isVisible() && label->text() == cutShortNote) {
      EXPECT_EQ(label->visibleRegion().boundingRect(), label->rect()) << "the note is cut";
    }
  }
  shoot(QStringLiteral("session_page_add_audio_cut_short_en"));
  runLoopUntil([&] { return !state->addingVideo(); }, std::chrono::seconds(30));
  if (!folder.isEmpty()) {
    // The same note in Arabic, named by the section of the page rebuilt in that language.
    testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
    ASSERT_TRUE(runLoopUntil([&] { return filmed.controller() && filmed.controller()->attachedState(); }));
    runLoopUntil([] { return false; }, std::chrono::milliseconds(600));
    filmed.controller()->attachedState()->showRefusedPicks({busyClip.string()}, true);
    shoot(QStringLiteral("session_page_add_audio_refused_ar"));
    filmed.controller()->attachedState()->showRefusedPicks({cutClip.string()}, false);
    shoot(QStringLiteral("session_page_add_audio_cut_short_ar"));
  }
  filmed.page()->state().returnToDay();
  filmed.page()->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// A sound file added from far down the Manage view leaves the view where the driver was.
TEST(SessionAudioAppTest, AddAudioKeepsThePageWhereItWasScrolled) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display with OpenGL";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1280, 720}));
  DesktopVideoAudioExtractor hostAudio(app.hub().hostEnd());
  testing::MediaClips clips;
  testing::FilmedSessionInApp filmed;
  ASSERT_NO_FATAL_FAILURE(filmed.open(app, clips));
  ASSERT_TRUE(filmed.controller()->selectWorkspaceTab(desktop::SessionVideoWorkspaceTab::manage));
  auto* audio = filmed.controller()->attachedState()->audioController();
  ASSERT_NE(audio, nullptr);
  const auto pane = [&] { return shown<QScrollArea>(filmed.page(), QStringLiteral("desktop-session-mode-pane")); };
  QPushButton* button = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    return pane() && pane()->verticalScrollBar()->maximum() > 0 &&
           (button = shown<QPushButton>(filmed.page(), QStringLiteral("desktop-manage-add-audio"))) != nullptr &&
           button->isEnabled();
  })) << "the Manage view does not scroll in this window";
  pane()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  testing::drainEvents();
  const int scrolled = pane()->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  button = shown<QPushButton>(filmed.page(), QStringLiteral("desktop-manage-add-audio"));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  QFileDialog* panel = shownFilePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NO_FATAL_FAILURE(answerFilePanel(panel, clips.folder(),
                                          QString::fromStdString(clips.toneWav44k().filename().string())));
  const auto recorded = [&]() -> std::optional<std::string> {
    for (const auto& track : audio->tracks()) {
      if (track.kind == session_audio::SessionAudioKind::recording) return track.id;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(runLoopUntil([&] { return recorded() && !audio->busy(); }, std::chrono::seconds(60)));
  // Whatever was rebuilt on the way, the view settles where it was once the recording's row shows (the row
  // makes the view only longer).
  ASSERT_TRUE(runLoopUntil([&] {
    return shown(filmed.page(), QString::fromStdString("session-track-audio-" + *recorded())) != nullptr;
  }, std::chrono::seconds(30)));
  testing::drainEvents();
  ASSERT_NE(pane(), nullptr);
  EXPECT_EQ(pane()->verticalScrollBar()->value(), scrolled) << "of " << pane()->verticalScrollBar()->maximum();
  filmed.page()->state().returnToDay();
  filmed.page()->refresh();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

}  // namespace
}  // namespace quorvane::host
