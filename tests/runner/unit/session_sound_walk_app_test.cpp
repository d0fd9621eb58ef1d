// A driver's walk through the sound of a filmed session in the real application: a camera card of three
// chapters is the session's only recording (so its background), and a sound file is added beside it. On the
// Sync tab the strip holds the card and the sound file, not the card's own chapter sound as three more
// recordings; each recording has one state on its card, in the sync bar and in the inspector; a picked sound
// file takes the alignment ribbon to the time it is heard, and takes it there again when the driver comes back to
// Sync from Manage with it still picked.
// The host's audio decoding answers on the other end of the channels, and the stage draws through OpenGL, so
// this runs under Xvfb (runner_footage_display_tests). With QUORVANE_SCREENSHOT_DIR set it saves the Sync tab
// with the strip, in the language QUORVANE_SCREENSHOT_LANGUAGE names ("ar" for Arabic; English otherwise):
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
//     QUORVANE_SCREENSHOT_DIR=/tmp/shots build/bin/runner_tests --gtest_filter='SessionSoundWalkApp*'
// (one command line).

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/data/imported_session_writer.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_page/session_page_views.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/features/video/coordinated_session_video_stage.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/signed_duration_text.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "overlay/previews/session_video_overlay_preview.h"
#include "runner/channels/desktop_video_audio_extractor.h"
#include "tests/support/library_first_day.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/window_shots.h"

namespace quorvane::host {
namespace {

using namespace quorvane::desktop;

using session_audio::SessionAudioKind;
using session_audio::SessionAudioTrack;
using testing::await;
using testing::drainEvents;
using testing::runLoopUntil;
using testing::shown;

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A camera clip of `lengthMs` made by the ffmpeg command line: a small test picture at 10 frames a second.
std::filesystem::path cameraClip(testing::MediaClips& clips, const std::string& name, std::int64_t lengthMs) {
  return clips.make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t",
                           QString::number(lengthMs / 1000.0, 'f', 3), "-c:v", "libx264", "-preset", "ultrafast",
                           "-pix_fmt", "yuv420p"});
}

class SessionSoundWalkApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stage draws through OpenGL, which the offscreen platform has not.
    if (!testing::hasOpenGlDisplay()) GTEST_SKIP() << "needs an X display with OpenGL";
  }

  // The application over one session whose camera card of three chapters is linked and aligned by hand (or
  // whose `footage` is linked, when given), opened on its page.
  // `language`: the window's language, else the one QUORVANE_SCREENSHOT_LANGUAGE names, else English.
  void start(std::function<std::vector<session_video::SessionVideoSegment>()> footage = {},
             std::optional<std::string> language = std::nullopt) {
    const QByteArray named = qgetenv("QUORVANE_SCREENSHOT_LANGUAGE");
    language_ = language ? *language : named.isEmpty() ? std::string("en") : named.toStdString();
    std::ofstream(app_.home().path() / "preferences.json") << "{\"settings.languagePreference\": \"" << language_ << "\"}";
    ASSERT_NO_FATAL_FAILURE(app_.start({1440, 900}));
    hostAudio_.emplace(app_.hub().hostEnd());
    services_ = &app_.services();
    page_ = qobject_cast<SessionsPage*>(app_.root().shell()->page(DesktopDestination::sessions));
    ASSERT_NE(page_, nullptr);
    TestTrack track;
    track.id = "synthetic";
    track.name = "Synthetic Ring";
    track.startFinishLine = testing::SyntheticTrack::circuit().startFinishLine();
    std::int64_t micros = 1'780'000'000'000'000;
    session_import::ImportedSessionWriter writer(services_->importedSessionSink,
                                                 [&micros] { return DateTime::fromEpochMicroseconds(micros++, true); });
    session_import::ImportSessionRequest request;
    testing::SyntheticSessionOptions options;
    options.rateHz = 10;
    options.laps = {{1.0}, {0.98}, {1.01}};
    request.session = testing::parsedSessionOf(testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options));
    request.track = track;
    request.carName = "GT86";
    request.startedAt = DateTime::local(2026, 6, 14, 9, 5);
    await(writer.importSession(std::move(request)));
    ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(app_, page_));
    const auto day = page_->state().openDay();
    ASSERT_TRUE(day);
    ASSERT_EQ(day->sessions.size(), 1u);
    session_ = *day->sessions.front();

    // GoPro names a recording's chapters GX01…, GX02…, GX03… with the recording's number after them.
    const std::string key = session_.localKey.value_or(session_.id);
    std::vector<session_video::SessionVideoSegment> chapters;
    for (int chapter = 1; !footage && chapter <= 3; ++chapter) {
      const std::string name = "GX0" + std::to_string(chapter) + "0012.MP4";
      const auto clip = app_.home().path() / "sessions" / key / "video" / name;
      testing::makeGeneratedVideoClip(clip);
      const std::int64_t start = (chapter - 1) * 2'000;
      chapters.push_back({.localPath = clip.string(), .sourceId = "gopro", .groupId = "GX010012",
                          .chapterIndex = chapter, .sourceFileName = name, .sessionStartMs = start,
                          .sessionEndMs = start + 2'000, .syncOffsetMs = 1'500, .syncSource = "manual"});
    }
    if (footage) chapters = footage();
    const auto links = services_->videoLinkStore;
    const auto lease = await(links->beginMutationLease(key));
    await(links->saveSegmentsWithToken(session_, chapters, lease.token));
    await(links->releaseMutationLease(lease));

    ASSERT_TRUE(page_->state().openSessionOfDay(session_.id));
    page_->refresh();
    ASSERT_TRUE(runLoopUntil([&] {
      auto* model = viewModel();
      return model && !model->isLoading() && model->selectedVideoPath() &&
             model->videoSegments()->size() == chapters.size() && shown(page_, "desktop-video-stage");
    }, std::chrono::seconds(60)));
  }

  SessionDetailPage* detail() const { return page_->findChild<SessionDetailPage*>(); }
  SessionVideoViewModel* viewModel() const {
    auto* d = detail();
    return d ? qobject_cast<SessionVideoViewModel*>(d->state().videoViewModel(d->state().shownKey())) : nullptr;
  }
  SessionVideoSectionController* controller() const {
    auto* d = detail();
    return d ? qobject_cast<SessionVideoSectionController*>(d->state().sectionController(d->state().shownKey())) : nullptr;
  }
  std::vector<SessionAudioTrack> tracksOf(SessionAudioKind kind) const {
    std::vector<SessionAudioTrack> found;
    for (const auto& track : controller()->attachedState()->audioController()->tracks()) {
      if (track.kind == kind) found.push_back(track);
    }
    return found;
  }
  // A 4 s stereo tone in a WAV file, as a sound recorder leaves one.
  static std::filesystem::path toneFile(testing::MediaClips& clips, const std::string& name) {
    return clips.make(name, {"-f", "lavfi", "-i", "sine=frequency=700:sample_rate=48000:duration=4", "-ac", "2",
                             "-c:a", "pcm_s16le"});
  }
  // The sound file added as Add audio adds it, until it is the session's one recording and the import is over.
  void addSoundFile(const std::filesystem::path& file) {
    auto* audio = controller()->attachedState()->audioController();
    importing_.emplace(audio->importAudioFiles({file.string()}, viewModel()->backgroundVideoClipGroupId(), true,
                                               *viewModel()->videoSegments(), {}, {}));
    ASSERT_TRUE(runLoopUntil([&] { return tracksOf(SessionAudioKind::recording).size() == 1 && !audio->busy(); },
                             std::chrono::seconds(60)));
  }
  // The texts of the shown widget `key` (a label or an elided label), if it shows.
  std::optional<QString> shownText(const QString& key) const {
    QWidget* widget = shown(page_, key);
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* elided = qobject_cast<DesktopElidedLabel*>(widget)) return elided->text();
    return std::nullopt;
  }
  QStringList shownCardKeys() const {
    QStringList keys;
    for (auto* widget : page_->findChildren<QWidget*>()) {
      const QString name = widget->objectName();
      if (widget->isVisible() && (name.startsWith(QLatin1String("sync-audio-card-")) ||
                                  name.startsWith(QLatin1String("sync-clip-card-")))) {
        keys << name;
      }
    }
    return keys;
  }

  testing::RunningDesktopApp app_;
  std::string language_;
  std::optional<DesktopVideoAudioExtractor> hostAudio_;
  const DesktopAppServices* services_ = nullptr;
  SessionsPage* page_ = nullptr;
  SessionRecordingSummary session_;
  std::optional<QCoro::Task<std::vector<std::string>>> importing_;  // the last sound file's import
};

TEST_F(SessionSoundWalkApp, AChapterCardBesideASoundFileShowsEachRecordingOnceWithOneState) {
  ASSERT_NO_FATAL_FAILURE(start());
  testing::MediaClips clips;
  auto* state = controller()->attachedState();
  ASSERT_NE(state, nullptr);
  auto* audio = state->audioController();
  ASSERT_NE(audio, nullptr);

  // The sound file, added as Add audio adds it: the card's own chapter sound comes into the mix with it.
  ASSERT_NO_FATAL_FAILURE(addSoundFile(toneFile(clips, "voice.wav")));
  ASSERT_EQ(tracksOf(SessionAudioKind::video).size(), 3u) << "each chapter's sound is a track of the mix";
  const SessionAudioTrack recording = tracksOf(SessionAudioKind::recording).front();
  const QString card = QString::fromStdString("sync-audio-card-" + recording.id);
  // Then Sync, as the driver goes there.
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));

  // The strip: the card, then the sound file; no chapter of the card as a recording of its own.
  ASSERT_TRUE(runLoopUntil([&] { return shown(page_, QStringLiteral("sync-clip-card-GX010012")) != nullptr; },
                           std::chrono::seconds(30)));
  EXPECT_EQ(shownCardKeys().join(QStringLiteral(", ")).toStdString(),
            "sync-clip-card-GX010012, " + card.toStdString());
  ASSERT_TRUE(runLoopUntil([&] { return shown(page_, card) != nullptr; }, std::chrono::seconds(30)))
      << "cards " << shownCardKeys().join(QStringLiteral(", ")).toStdString() << "; tab "
      << static_cast<int>(controller()->mode()) << "; sync workspace "
      << (shown(page_, QStringLiteral("desktop-sync-workspace")) != nullptr);

  // Heard from the start of the second timed lap: far from the card's first seconds, where the stage stands.
  const std::int64_t heardAtMs = session_.laps.at(2).startedAtMs;
  ASSERT_GT(heardAtMs, 20'000);
  const auto texts = l10n::appLocalizationsOrSystem(page_);
  struct Case {
    std::optional<std::string> source;
    QString state;
  };
  const std::vector<Case> cases = {
      {std::nullopt, qtext(texts->videoSyncStatusUnsynced())},
      {"recordingClock", qtext(texts->videoSyncStatusEstimated())},
      {"manual", qtext(texts->videoSyncStatusManual())},
      {"chirp", qtext(texts->videoSyncAutoButton())},
  };
  bool picked = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.value_or("no source"));
    auto placed = tracksOf(SessionAudioKind::recording).front();
    placed.mapping.offsetUs = -heardAtMs * 1000;
    placed.syncSource = c.source;
    ASSERT_TRUE(await(audio->update(placed)));
    const QString status = QString::fromStdString("sync-audio-status-" + recording.id);
    ASSERT_TRUE(runLoopUntil([&] { return shownText(status) == c.state; }, std::chrono::seconds(10)))
        << "the card says " << shownText(status).value_or(QStringLiteral("nothing")).toStdString();
    if (!picked) {
      auto* target = shown(page_, card);
      ASSERT_NE(target, nullptr);
      QTest::mouseClick(target, Qt::LeftButton);
      picked = true;
    }
    ASSERT_TRUE(runLoopUntil([&] {
      return shownText(QStringLiteral("sync-status-label")) == c.state &&
             shownText(QStringLiteral("session-sync-status")) == c.state;
    }, std::chrono::seconds(10))) << "bar " << shownText(QStringLiteral("sync-status-label")).value_or("-").toStdString()
                                  << ", inspector "
                                  << shownText(QStringLiteral("session-sync-status")).value_or("-").toStdString();
    EXPECT_EQ(shownText(status), c.state) << "the card after the pick";
    // The ribbon stands where the sound file is heard, not at the card's time.
    auto* ribbon = state->ribbon();
    ASSERT_NE(ribbon, nullptr);
    const auto at = ribbon->paintInputs();
    const std::int64_t fileMs = at.telemetryMs + at.offsetMs + at.rebaseMs;
    EXPECT_GE(fileMs, 0) << "ribbon at " << at.telemetryMs << " ms of the telemetry";
    EXPECT_LT(fileMs, recording.durationUs / 1000) << "ribbon at " << at.telemetryMs << " ms of the telemetry";
    // The picked card stays in view.
    auto* selected = shown(page_, card);
    ASSERT_NE(selected, nullptr);
    QScrollArea* list = nullptr;
    for (QWidget* up = selected->parentWidget(); up && !list; up = up->parentWidget()) {
      if (up->objectName() == QLatin1String("sync-clip-list")) list = qobject_cast<QScrollArea*>(up);
    }
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->viewport()->rect().contains(QRect(selected->mapTo(list->viewport(), QPoint(0, 0)), selected->size())));
  }

  // Back to the card: its own time and its own form again.
  QWidget* clipCard = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (clipCard = shown(page_, QStringLiteral("sync-clip-card-GX010012"))) != nullptr; }));
  QTest::mouseClick(clipCard, Qt::LeftButton);
  ASSERT_TRUE(runLoopUntil([&] { return !state->syncAudioTrackId(); }));
  EXPECT_FALSE(state->drag()->alignmentPlayhead().has_value()) << "the ribbon follows the stage again";

  if (const auto folder = testing::screenshotFolder()) {
    // The strip with the sound file picked.
    QWidget* recordingCard = nullptr;
    ASSERT_TRUE(runLoopUntil([&] { return (recordingCard = shown(page_, card)) != nullptr; }));
    QTest::mouseClick(recordingCard, Qt::LeftButton);
    ASSERT_TRUE(runLoopUntil([&] {
      auto* picked = shown(page_, card);
      return picked && picked->property("selected").toBool() &&
             shownText(QStringLiteral("session-sync-status")) == cases.back().state;
    }));
    EXPECT_TRUE(testing::saveWindowShot(
        app_.view(), *folder, QString::fromStdString("session_page_sync_chapter_card_sound_" + language_)));
  }
}

// On Sync, a video picked and then a sound file heard later than that video films: the stage shows the
// Background's picture at the time the sound is heard, not the picked video's last frame; where no video
// films that time the stage is empty and says so.
TEST_F(SessionSoundWalkApp, APickedSoundFileShowsTheBackgroundAtItsTimeOrSaysNoVideoCoversIt) {
  testing::MediaClips clips;
  std::vector<SessionLapSummary> timed;
  ASSERT_NO_FATAL_FAILURE(start([&] {
    for (const auto& lap : session_.laps) {
      if (lap.type == SessionLapType::timed) timed.push_back(lap);
    }
    const std::int64_t backgroundMs = timed.size() == 3 ? timed[2].startedAtMs : 60'000;
    const auto make = [&](const std::string& name, std::int64_t lengthMs) { return cameraClip(clips, name, lengthMs); };
    // The Background films from the session's start to lap 3; Video 4 began 30 s before the session, for 100 s.
    using session_video::SessionVideoSegment;
    return std::vector<SessionVideoSegment>{
        {.localPath = make("GX010001.MP4", backgroundMs).string(), .sourceId = "gopro", .groupId = "GX010001",
         .chapterIndex = 1, .sourceFileName = "GX010001.MP4", .sessionStartMs = 0, .sessionEndMs = backgroundMs,
         .durationMs = backgroundMs, .syncOffsetMs = 0, .syncSource = "manual"},
        {.localPath = make("GX010004.MP4", 100'000).string(), .sourceId = "gopro", .groupId = "GX010004",
         .chapterIndex = 1, .sourceFileName = "GX010004.MP4", .sessionStartMs = 0, .sessionEndMs = 100'000,
         .durationMs = 100'000, .syncOffsetMs = 30'000, .syncSource = "manual"}};
  }));
  ASSERT_EQ(timed.size(), 3u);
  ASSERT_EQ(viewModel()->backgroundVideoClipGroupId(), "GX010001");
  // Heard in lap 2, after Video 4's last frame (S 70) and where the Background films; then in lap 3, where no
  // video does.
  const std::int64_t filmedMs = timed[1].startedAtMs + 15'000;
  const std::int64_t unfilmedMs = timed[2].startedAtMs + 10'000;
  ASSERT_GT(filmedMs, 70'000);
  ASSERT_LT(filmedMs, timed[2].startedAtMs);

  auto* state = controller()->attachedState();
  ASSERT_NE(state, nullptr);
  auto* audio = state->audioController();
  ASSERT_NE(audio, nullptr);
  ASSERT_NO_FATAL_FAILURE(addSoundFile(toneFile(clips, "memo.wav")));
  const QString memoCard = QString::fromStdString("sync-audio-card-" + tracksOf(SessionAudioKind::recording).front().id);
  const auto heardAt = [&](std::int64_t ms) {
    auto placed = tracksOf(SessionAudioKind::recording).front();
    placed.mapping.offsetUs = -ms * 1000;
    placed.syncSource = "manual";
    ASSERT_TRUE(await(audio->update(placed)));
  };
  ASSERT_NO_FATAL_FAILURE(heardAt(filmedMs));
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));

  const auto stage = [&]() -> CoordinatedSessionVideoStage* {
    for (auto* candidate : page_->findChildren<CoordinatedSessionVideoStage*>()) {
      if (candidate->isVisible()) return candidate;
    }
    return nullptr;
  };
  const auto stageAt = [&] { return stage()->state().coordinator().playhead().value().telemetry; };
  const auto ready = [&] {
    return stage() && !stage()->state().resolving() &&
           stage()->state().coordinator().lifecycle().value().phase ==
               CoordinatedSessionVideoStageState::Phase::ready;
  };
  // The picture on the stage: a surface larger than the dot a player's surface starts as while it opens.
  const auto picture = [&]() -> QWidget* {
    for (auto* surface : stage()->findChildren<QWidget*>(QStringLiteral("desktop-video-surface"))) {
      if (surface->isVisible() && surface->width() > 8) return surface;
    }
    return nullptr;
  };
  const auto click = [&](const QString& key) {
    QWidget* card = nullptr;
    ASSERT_TRUE(runLoopUntil([&] { return (card = shown(page_, key)) != nullptr; }, std::chrono::seconds(30))) << key.toStdString();
    QTest::mouseClick(card, Qt::LeftButton);
  };
  // Video 4 picked and seen at S 60.
  const auto pickVideo4 = [&] {
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("sync-clip-card-GX010004")));
    ASSERT_TRUE(runLoopUntil([&] {
      return viewModel()->selectedVideoGroupId() == "GX010004" && !state->syncAudioTrackId() && ready() &&
             stage()->state().servedGroupId() == "GX010004";
    }, std::chrono::seconds(30))) << "Video 4 never took the stage";
    state->drag()->scrub(60'000);
    ASSERT_TRUE(runLoopUntil([&] { return ready() && std::chrono::abs(stageAt() - std::chrono::milliseconds(60'000)) < std::chrono::milliseconds(200); },
                             std::chrono::seconds(30)));
  };
  ASSERT_NO_FATAL_FAILURE(pickVideo4());

  // The sound file picked: the Background's frame at the time it is heard.
  ASSERT_NO_FATAL_FAILURE(click(memoCard));
  const bool background = runLoopUntil([&] {
    return state->syncAudioTrackId() && ready() && stage()->state().servedGroupId() == "GX010001" &&
           std::chrono::abs(stageAt() - std::chrono::milliseconds(filmedMs)) < std::chrono::milliseconds(200) &&
           picture() != nullptr && shown(stage(), QStringLiteral("desktop-video-uncovered")) == nullptr;
  }, std::chrono::seconds(30));
  EXPECT_TRUE(background) << "the stage shows " << stage()->state().servedGroupId().value_or("nothing") << " at "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(stageAt()).count()
                          << " ms; the sound is heard from " << filmedMs << " ms";
  EXPECT_EQ(state->drag()->alignmentPlayhead(), std::chrono::milliseconds(filmedMs));
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app_.view(), *folder,
                                        QString::fromStdString("session_page_sync_sound_background_" + language_)));
  }

  // Heard where no video films: the stage is empty and says so.
  ASSERT_NO_FATAL_FAILURE(pickVideo4());
  ASSERT_NO_FATAL_FAILURE(heardAt(unfilmedMs));
  ASSERT_NO_FATAL_FAILURE(click(memoCard));
  const auto texts = l10n::appLocalizationsOrSystem(page_);
  const bool empty = runLoopUntil([&] {
    auto* notice = stage() ? shown<QLabel>(stage(), QStringLiteral("desktop-video-uncovered")) : nullptr;
    return state->syncAudioTrackId() && notice && notice->text() == qtext(texts->desktopSessionVideoNoFootageAtTime()) &&
           stage()->state().uncoveredTelemetry() == std::chrono::milliseconds(unfilmedMs) && picture() == nullptr;
  }, std::chrono::seconds(30));
  EXPECT_TRUE(empty) << "the stage shows " << stage()->state().servedGroupId().value_or("nothing") << " at "
                     << std::chrono::duration_cast<std::chrono::milliseconds>(stageAt()).count() << " ms; notice "
                     << (shown(stage(), QStringLiteral("desktop-video-uncovered")) != nullptr) << ", picture "
                     << (picture() != nullptr) << ", uncovered at "
                     << (stage()->state().uncoveredTelemetry()
                             ? std::chrono::duration_cast<std::chrono::milliseconds>(*stage()->state().uncoveredTelemetry()).count()
                             : -1);
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app_.view(), *folder,
                                        QString::fromStdString("session_page_sync_sound_no_video_" + language_)));
  }

  // Back to Video 4: its own picture again.
  ASSERT_NO_FATAL_FAILURE(pickVideo4());
  EXPECT_TRUE(runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shown(stage(), QStringLiteral("desktop-video-uncovered")) == nullptr && picture() != nullptr;
  }, std::chrono::seconds(30)));
}

// On Sync, a sound file heard where the Background has ended but another camera films: the stage shows that camera
// at the time the sound is heard (the camera a lap's export would show there), with its picture and no notice that
// no video covers the moment.
TEST_F(SessionSoundWalkApp, APickedSoundFileHeardWhereOnlyAnotherCameraFilmsShowsThatCamera) {
  testing::MediaClips clips;
  std::vector<SessionLapSummary> timed;
  std::int64_t laterFromMs = 0;
  ASSERT_NO_FATAL_FAILURE(start([&] {
    for (const auto& lap : session_.laps) {
      if (lap.type == SessionLapType::timed) timed.push_back(lap);
    }
    const std::int64_t backgroundMs = timed.size() == 3 ? timed[1].startedAtMs : 60'000;
    laterFromMs = timed.size() == 3 ? timed[2].startedAtMs - 5'000 : 120'000;
    const auto make = [&](const std::string& name, std::int64_t lengthMs) { return cameraClip(clips, name, lengthMs); };
    // The Background films from the session's start to lap 2; Video 3 from 5 s before lap 3, for 40 s.
    using session_video::SessionVideoSegment;
    return std::vector<SessionVideoSegment>{
        {.localPath = make("GX010001.MP4", backgroundMs).string(), .sourceId = "gopro", .groupId = "GX010001",
         .chapterIndex = 1, .sourceFileName = "GX010001.MP4", .sessionStartMs = 0, .sessionEndMs = backgroundMs,
         .durationMs = backgroundMs, .syncOffsetMs = 0, .syncSource = "manual"},
        {.localPath = make("GX010003.MP4", 40'000).string(), .sourceId = "gopro", .groupId = "GX010003",
         .chapterIndex = 1, .sourceFileName = "GX010003.MP4", .sessionStartMs = 0, .sessionEndMs = 40'000,
         .durationMs = 40'000, .syncOffsetMs = -laterFromMs, .syncSource = "manual"}};
  }));
  ASSERT_EQ(timed.size(), 3u);
  ASSERT_EQ(viewModel()->backgroundVideoClipGroupId(), "GX010001");
  // Heard 10 s into Video 3, long after the Background's last frame.
  const std::int64_t heardMs = laterFromMs + 10'000;
  ASSERT_GT(heardMs, timed[1].startedAtMs + 5'000);

  auto* state = controller()->attachedState();
  ASSERT_NE(state, nullptr);
  auto* audio = state->audioController();
  ASSERT_NE(audio, nullptr);
  ASSERT_NO_FATAL_FAILURE(addSoundFile(toneFile(clips, "note.wav")));
  auto placed = tracksOf(SessionAudioKind::recording).front();
  placed.mapping.offsetUs = -heardMs * 1000;
  placed.syncSource = "manual";
  ASSERT_TRUE(await(audio->update(placed)));
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));

  const auto stage = [&]() -> CoordinatedSessionVideoStage* {
    for (auto* candidate : page_->findChildren<CoordinatedSessionVideoStage*>()) {
      if (candidate->isVisible()) return candidate;
    }
    return nullptr;
  };
  const auto stageAt = [&] { return stage()->state().coordinator().playhead().value().telemetry; };
  const auto ready = [&] {
    return stage() && !stage()->state().resolving() &&
           stage()->state().coordinator().lifecycle().value().phase == CoordinatedSessionVideoStageState::Phase::ready;
  };
  const auto picture = [&]() -> QWidget* {
    for (auto* surface : stage()->findChildren<QWidget*>(QStringLiteral("desktop-video-surface"))) {
      if (surface->isVisible() && surface->width() > 8) return surface;
    }
    return nullptr;
  };
  const QString card = QString::fromStdString("sync-audio-card-" + placed.id);
  QWidget* shownCard = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (shownCard = shown(page_, card)) != nullptr; }, std::chrono::seconds(30)));
  QTest::mouseClick(shownCard, Qt::LeftButton);
  const bool other = runLoopUntil([&] {
    return state->syncAudioTrackId() && ready() && stage()->state().servedGroupId() == "GX010003" &&
           std::chrono::abs(stageAt() - std::chrono::milliseconds(heardMs)) < std::chrono::milliseconds(200) &&
           picture() != nullptr && shown(stage(), QStringLiteral("desktop-video-uncovered")) == nullptr;
  }, std::chrono::seconds(30));
  EXPECT_TRUE(other) << "the stage shows " << (stage() ? stage()->state().servedGroupId().value_or("nothing") : "no stage")
                     << " at " << (stage() ? std::chrono::duration_cast<std::chrono::milliseconds>(stageAt()).count() : -1)
                     << " ms; the sound is heard from " << heardMs << " ms; notice "
                     << (stage() && shown(stage(), QStringLiteral("desktop-video-uncovered")) != nullptr);
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app_.view(), *folder,
                                        QString::fromStdString("session_page_sync_sound_other_camera_" + language_)));
  }
}

// The session's camera: a picture without sound that films from the session's start to lap 3 (the laps, timed,
// in `timed`). For the tests below, in `start`.
std::vector<session_video::SessionVideoSegment> silentBackgroundToLapThree(testing::MediaClips& clips,
                                                                          const SessionRecordingSummary& session,
                                                                          std::vector<SessionLapSummary>& timed) {
  for (const auto& lap : session.laps) {
    if (lap.type == SessionLapType::timed) timed.push_back(lap);
  }
  const std::int64_t backgroundMs = timed.size() == 3 ? timed[2].startedAtMs : 60'000;
  const auto clip = cameraClip(clips, "GX010001.MP4", backgroundMs);
  return {{.localPath = clip.string(), .sourceId = "gopro", .groupId = "GX010001", .chapterIndex = 1,
           .sourceFileName = "GX010001.MP4", .sessionStartMs = 0, .sessionEndMs = backgroundMs,
           .durationMs = backgroundMs, .syncOffsetMs = 0, .syncSource = "manual"}};
}

using LanguageSwitch = std::pair<const char*, const char*>;
class SessionSoundWalkLanguageSwitchApp : public SessionSoundWalkApp, public ::testing::WithParamInterface<LanguageSwitch> {};

// On Sync, a sound file heard where no video films: the stage says so, and after the language is switched with the
// page open it says so in the new language.
TEST_P(SessionSoundWalkLanguageSwitchApp, TheStagesNoVideoNoticeFollowsALiveLanguageSwitch) {
  const auto [from, to] = GetParam();
  testing::MediaClips clips;
  std::vector<SessionLapSummary> timed;
  ASSERT_NO_FATAL_FAILURE(start([&] { return silentBackgroundToLapThree(clips, session_, timed); }, from));
  ASSERT_EQ(timed.size(), 3u);
  auto* state = controller()->attachedState();
  ASSERT_NE(state, nullptr);
  auto* audio = state->audioController();
  ASSERT_NE(audio, nullptr);
  ASSERT_NO_FATAL_FAILURE(addSoundFile(toneFile(clips, "memo.wav")));
  // Heard 10 s into lap 3, where the camera no longer films.
  auto placed = tracksOf(SessionAudioKind::recording).front();
  placed.mapping.offsetUs = -(timed[2].startedAtMs + 10'000) * 1000;
  placed.syncSource = "manual";
  ASSERT_TRUE(await(audio->update(placed)));
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  const QString memoCard = QString::fromStdString("sync-audio-card-" + placed.id);
  QWidget* card = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (card = shown(page_, memoCard)) != nullptr; }, std::chrono::seconds(30)));
  QTest::mouseClick(card, Qt::LeftButton);

  const auto notice = [&]() -> QLabel* {
    for (auto* stage : page_->findChildren<CoordinatedSessionVideoStage*>()) {
      if (!stage->isVisible()) continue;
      if (auto* label = shown<QLabel>(stage, QStringLiteral("desktop-video-uncovered"))) return label;
    }
    return nullptr;
  };
  const auto says = [&](const char* language) {
    return qtext(l10n::lookupAppLocalizations(l10n::LocaleTag::language(language))->desktopSessionVideoNoFootageAtTime());
  };
  ASSERT_TRUE(runLoopUntil([&] { return notice() && notice()->text() == says(from); }, std::chrono::seconds(30)))
      << "the stage says " << (notice() ? notice()->text().toStdString() : std::string("nothing"));

  await(app_.root().setLanguagePreference(std::string_view(to) == "ar" ? settings::AppLanguagePreference::arabic
                                                                      : settings::AppLanguagePreference::english));
  EXPECT_TRUE(runLoopUntil([&] {
    return l10n::LocalizationScope::of(page_)->localizations().localeName() == to && notice() &&
           notice()->text() == says(to);
  }, std::chrono::seconds(30))) << "after the switch the stage says "
                                << (notice() ? notice()->text().toStdString() : std::string("nothing"));
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app_.view(), *folder,
                                        QStringLiteral("session_page_sync_no_video_switched_to_%1").arg(QString::fromUtf8(to))));
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, SessionSoundWalkLanguageSwitchApp,
                         ::testing::Values(LanguageSwitch{"en", "ar"}, LanguageSwitch{"ar", "en"}),
                         [](const auto& info) { return std::string(info.param.first) + "_to_" + info.param.second; });

class SessionSoundWalkVoiceNoteApp : public SessionSoundWalkApp, public ::testing::WithParamInterface<const char*> {};

// A voice note recorded as a raw AAC stream (ADTS, no index), added as Add audio adds it: its recorder wrote its
// file's time as it ended, so it started its length before that, and its length is what its frames hold (a
// thousand twenty-four samples each), not what its bitrate suggests. It is heard from 150 s into the session,
// to the millisecond, and Sync says so for it.
TEST_P(SessionSoundWalkVoiceNoteApp, ARawAacNoteIsPlacedByTheLengthItsFramesHold) {
  const std::string language = GetParam();
  testing::MediaClips clips;
  std::vector<SessionLapSummary> timed;
  ASSERT_NO_FATAL_FAILURE(start([&] { return silentBackgroundToLapThree(clips, session_, timed); }, language));
  auto* state = controller()->attachedState();
  ASSERT_NE(state, nullptr);
  auto* audio = state->audioController();
  ASSERT_NE(audio, nullptr);
  // 20 s of a 48 kHz tone: 939 frames of AAC with the encoder's first.
  const auto made = clips.make("note.aac", {"-f", "lavfi", "-i", "sine=frequency=700:sample_rate=48000:duration=20",
                                            "-ac", "2", "-c:a", "aac", "-b:a", "96k"});
  const QJsonObject probed = testing::ffprobeJson(made);
  ASSERT_EQ(probed.value("format").toObject().value("format_name").toString(), QStringLiteral("aac"));
  const auto note = app_.home().path() / "recorder" / "note.aac";
  std::filesystem::create_directories(note.parent_path());
  std::filesystem::copy_file(made, note);
  const std::int64_t lengthUs = 939LL * 1024 * 1'000'000 / 48'000;
  const std::int64_t startedUs = session_.startedAtUtc().microsecondsSinceEpoch() + 150'000'000;
  std::filesystem::last_write_time(
      note, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::microseconds>(
                std::chrono::microseconds(startedUs + lengthUs))));

  ASSERT_NO_FATAL_FAILURE(addSoundFile(note));
  const SessionAudioTrack track = tracksOf(SessionAudioKind::recording).front();
  EXPECT_NEAR(static_cast<double>(track.durationUs), static_cast<double>(lengthUs), 1'000.0)
      << "the note's length is taken as " << track.durationUs << " µs";
  EXPECT_NEAR(static_cast<double>(track.mapping.offsetUs), -150'000'000.0, 1'000.0)
      << "the note is heard from " << -track.mapping.offsetUs / 1000 << " ms of the session";

  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  const QString card = QString::fromStdString("sync-audio-card-" + track.id);
  QWidget* target = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (target = shown(page_, card)) != nullptr; }, std::chrono::seconds(30)));
  QTest::mouseClick(target, Qt::LeftButton);
  const auto texts = l10n::appLocalizationsOrSystem(page_);
  const QString expected = signedDurationText(std::chrono::microseconds(-150'000'000), texts->isRightToLeft(), true);
  EXPECT_TRUE(runLoopUntil([&] { return shownText(QStringLiteral("session-sync-offset")) == expected; },
                           std::chrono::seconds(30)))
      << "Sync says " << shownText(QStringLiteral("session-sync-offset")).value_or(QStringLiteral("nothing")).toStdString()
      << " for " << expected.toStdString();
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app_.view(), *folder,
                                        QString::fromStdString("session_page_sync_raw_aac_note_" + language)));
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, SessionSoundWalkVoiceNoteApp, ::testing::Values("en", "ar"));

class SessionSoundWalkManageRouteApp : public SessionSoundWalkApp, public ::testing::WithParamInterface<const char*> {};

// A sound note picked on Sync, then Manage with another camera's row picked there, then Sync again: the note is
// still the picked recording, and the stage, its clock, the overlay and the alignment strip stand at the note's own
// moment as they did when it was picked, not at the other camera's; the Background films that moment, so no notice
// says that no video covers it.
TEST_P(SessionSoundWalkManageRouteApp, ASoundNotePickedBeforeManageStillShowsItsOwnMomentBackOnSync) {
  const std::string language = GetParam();
  testing::MediaClips clips;
  ASSERT_NO_FATAL_FAILURE(start([&] {
    const auto make = [&](const std::string& name, std::int64_t lengthMs) { return cameraClip(clips, name, lengthMs); };
    // The Background films the session's first 120 s; the other camera 30 s from 60 s in.
    using session_video::SessionVideoSegment;
    return std::vector<SessionVideoSegment>{
        {.localPath = make("GX010001.MP4", 120'000).string(), .sourceId = "gopro", .groupId = "GX010001",
         .chapterIndex = 1, .sourceFileName = "GX010001.MP4", .sessionStartMs = 0, .sessionEndMs = 120'000,
         .durationMs = 120'000, .syncOffsetMs = 0, .syncSource = "manual"},
        {.localPath = make("GX010002.MP4", 30'000).string(), .sourceId = "gopro", .groupId = "GX010002",
         .chapterIndex = 1, .sourceFileName = "GX010002.MP4", .sessionStartMs = 0, .sessionEndMs = 30'000,
         .durationMs = 30'000, .syncOffsetMs = -60'000, .syncSource = "manual"}};
  }, language));
  ASSERT_EQ(viewModel()->backgroundVideoClipGroupId(), "GX010001");
  auto* state = controller()->attachedState();
  ASSERT_NE(state, nullptr);
  auto* audio = state->audioController();
  ASSERT_NE(audio, nullptr);
  // The note is heard from 40 s into the session: its offset is −40 s.
  ASSERT_NO_FATAL_FAILURE(addSoundFile(toneFile(clips, "note.wav")));
  auto placed = tracksOf(SessionAudioKind::recording).front();
  placed.mapping.offsetUs = -40'000'000;
  placed.syncSource = "manual";
  ASSERT_TRUE(await(audio->update(placed)));

  const auto stage = [&]() -> CoordinatedSessionVideoStage* {
    for (auto* candidate : page_->findChildren<CoordinatedSessionVideoStage*>()) {
      if (candidate->isVisible()) return candidate;
    }
    return nullptr;
  };
  const auto ready = [&] {
    return stage() && !stage()->state().resolving() &&
           stage()->state().coordinator().lifecycle().value().phase == CoordinatedSessionVideoStageState::Phase::ready;
  };
  const auto openTab = [&](SessionVideoWorkspaceTab mode) {
    SessionModeTab* tab = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      for (auto* candidate : page_->findChildren<SessionModeTab*>()) {
        if (candidate->isVisible() && candidate->mode() == mode) tab = candidate;
      }
      return tab != nullptr && tab->isEnabled();
    }, std::chrono::seconds(30)));
    tab->click();
    ASSERT_TRUE(runLoopUntil([&] { return controller()->mode() == mode; }, std::chrono::seconds(30)));
  };
  const auto click = [&](const QString& key) {
    QWidget* target = nullptr;
    ASSERT_TRUE(runLoopUntil([&] { return (target = shown(page_, key)) != nullptr; }, std::chrono::seconds(30)))
        << key.toStdString();
    QTest::mouseClick(target, Qt::LeftButton);
  };
  // What the page shows of the moment on screen: the stage's camera and clock, the overlay's lap and time, where the
  // strip stands, and whether the stage says no video covers it. The overlay may stand at the frame before.
  struct Moment {
    std::string camera;
    QString clock;
    std::string lap;
    std::string lapTime;
    std::int64_t overlayMs = -1;
    std::int64_t stripMs = -1;
    bool uncovered = false;
    bool operator==(const Moment&) const = default;
  };
  const auto moment = [&] {
    Moment m;
    if (auto* shownStage = stage()) {
      m.camera = shownStage->state().servedGroupId().value_or("");
      m.uncovered = shown(shownStage, QStringLiteral("desktop-video-uncovered")) != nullptr;
    }
    if (auto* clock = shown<QLabel>(page_, QStringLiteral("session-video-clock"))) m.clock = clock->text();
    if (auto* overlay = shown<video_overlay::SessionVideoOverlayPreview>(page_, QStringLiteral("desktop-session-video-overlay"));
        overlay && overlay->frameHolder()->frame()) {
      const auto& frame = *overlay->frameHolder()->frame();
      m.lap = frame.lap;
      m.lapTime = frame.lapTime;
      m.overlayMs = frame.telemetryMs;
    }
    if (auto* ribbon = state->ribbon()) m.stripMs = ribbon->paintInputs().telemetryMs;
    return m;
  };
  const auto describe = [](const Moment& m) {
    return "camera " + (m.camera.empty() ? std::string("none") : m.camera) + ", clock \"" + m.clock.toStdString() +
           "\", overlay " + m.lap + " " + m.lapTime + " at " + std::to_string(m.overlayMs) + " ms, strip at " +
           std::to_string(m.stripMs) + " ms" + (m.uncovered ? ", \"no video covers this moment\"" : "");
  };
  const auto standsAt = [&](const Moment& m, std::int64_t fromMs, std::int64_t toMs) {
    return ready() && m.camera == "GX010001" && !m.uncovered && m.stripMs >= fromMs && m.stripMs < toMs &&
           m.overlayMs >= fromMs - 200 && m.overlayMs < toMs && !m.clock.isEmpty() && !m.lap.empty();
  };

  // Sync → the note: the Background at the time the note is heard.
  ASSERT_NO_FATAL_FAILURE(openTab(SessionVideoWorkspaceTab::sync));
  const QString noteCard = QString::fromStdString("sync-audio-card-" + placed.id);
  ASSERT_NO_FATAL_FAILURE(click(noteCard));
  Moment picked;
  const bool heard = runLoopUntil([&] {
    picked = moment();
    return state->syncAudioTrackId() == placed.id && standsAt(picked, 40'000, 44'000);
  }, std::chrono::seconds(30));
  ASSERT_TRUE(heard) << "picked on Sync, the note shows " << describe(picked);
  testing::drainEvents();
  picked = moment();

  // Manage → the other camera's row, and the page sent to 70 s, which that camera films.
  ASSERT_NO_FATAL_FAILURE(openTab(SessionVideoWorkspaceTab::manage));
  ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("session-video-manage-clip-GX010002")));
  ASSERT_TRUE(runLoopUntil([&] { return viewModel()->selectedVideoGroupId() == "GX010002"; }, std::chrono::seconds(30)));
  controller()->seekTelemetry(70'000, true);
  ASSERT_TRUE(runLoopUntil([&] {
    return ready() && std::chrono::abs(stage()->state().coordinator().playhead().value().telemetry -
                                       std::chrono::milliseconds(70'000)) < std::chrono::milliseconds(200);
  }, std::chrono::seconds(30))) << "Manage's stage never reached 70 s: " << describe(moment()) << ", ready " << ready()
                                 << ", at " << std::chrono::duration_cast<std::chrono::milliseconds>(stage()->state().coordinator().playhead().value().telemetry).count();
  testing::drainEvents();

  // Back to Sync: the note is still the picked recording, and everything stands at its moment again.
  ASSERT_NO_FATAL_FAILURE(openTab(SessionVideoWorkspaceTab::sync));
  Moment back;
  const bool same = runLoopUntil([&] {
    back = moment();
    return state->syncAudioTrackId() == placed.id && back == picked && ready();
  }, std::chrono::seconds(30));
  const auto texts = l10n::appLocalizationsOrSystem(page_);
  const QString offset = signedDurationText(std::chrono::microseconds(-40'000'000), texts->isRightToLeft(), true);
  EXPECT_TRUE(runLoopUntil([&] { return shownText(QStringLiteral("session-sync-offset")) == offset; }, std::chrono::seconds(10)))
      << "the inspector says " << shownText(QStringLiteral("session-sync-offset")).value_or("nothing").toStdString();
  EXPECT_TRUE(same) << "back on Sync the note shows " << describe(back) << "; picked on Sync it showed "
                    << describe(picked);
  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app_.view(), *folder,
                                        QString::fromStdString("session_page_sync_note_after_manage_" + language)));
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, SessionSoundWalkManageRouteApp, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace quorvane::host
