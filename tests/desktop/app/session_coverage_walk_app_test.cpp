// A driver's walk through what a session's footage covers, in the real application: two camera clips made by
// the ffmpeg command line, linked where they lie, each placed by its sync away from where its camera's clock
// put it. The lap table's camera marks, the inspector's "Coverage" and the lap page's tiles say what the
// synced clips cover: when the session opens, after an offset typed and saved on Sync, after a restart of the
// application over the same data folder, and after the other clip is made the Background in Manage. A clip cut
// short on disk after it came in covers, on the lap page's tile, only the frames it decodes, and the session
// page's stage spans those frames.
// The stage draws through OpenGL, so this runs under Xvfb (desktop_footage_display_tests). With
// QUORVANE_SCREENSHOT_DIR set it saves the session page with its lap table and inspector, in the language
// QUORVANE_SCREENSHOT_LANGUAGE names ("ar" for Arabic; English otherwise):
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
//     QUORVANE_SCREENSHOT_DIR=/tmp/shots build/bin/desktop_tests --gtest_filter='SessionCoverageWalkApp*'
// (one command line).

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_review_rows.h"
#include "core/features/session_import/data/imported_session_writer.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/mp4_cut_short.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/features/video/coordinated_session_video_stage.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/features/video/session_video_playback_controls.h"
#include "overlay/previews/session_video_overlay_preview.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/ffmpeg_packet_read.h"
#include "tests/support/lap_table_rows.h"
#include "tests/support/library_first_day.h"
#include "tests/support/main_loop.h"
#include "tests/support/test_files.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/window_shots.h"

namespace quorvane::desktop {
namespace {

using session::SessionLapFootageCoverage;
using session_video::SessionVideoSegment;
using testing::await;
using testing::drainEvents;
using testing::runLoopUntil;
using testing::shown;

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const char* nameOf(SessionLapFootageCoverage coverage) {
  switch (coverage) {
    case SessionLapFootageCoverage::unknown: return "unknown";
    case SessionLapFootageCoverage::none: return "none";
    case SessionLapFootageCoverage::partial: return "partial";
    case SessionLapFootageCoverage::noSingleCamera: return "noSingleCamera";
    case SessionLapFootageCoverage::full: return "full";
  }
  return "?";
}

// A clip's place on the telemetry timeline, worked out here from its stored offset: a single file shows
// telemetry t at position t + offset (less the phone-clock lag).
struct Span {
  std::string group;
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
};

class SessionCoverageWalkApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::hasOpenGlDisplay()) GTEST_SKIP() << "needs an X display with OpenGL";
    const QByteArray language = qgetenv("QUORVANE_SCREENSHOT_LANGUAGE");
    language_ = language.isEmpty() ? std::string("en") : language.toStdString();
  }

  // Starts the application, over `copy` of an earlier data folder when given.
  void start(const std::optional<std::filesystem::path>& copy = std::nullopt) {
    app_.emplace();
    if (copy) testing::copyFolder(*copy, app_->home().path());
    std::ofstream(app_->home().path() / "preferences.json")
        << "{\"settings.languagePreference\": \"" << language_ << "\"}";
    ASSERT_NO_FATAL_FAILURE(app_->start({1440, 900}));
    services_ = &app_->services();
  }

  // The session of three laps and its two clips, linked where they lie with their own offsets, each made with
  // `clipOptions` ffmpeg options besides.
  void importSessionAndClips(const QStringList& clipOptions = {}) {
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
    options.laps = {{1.0}, {1.0}, {1.0}};
    request.session =
        testing::parsedSessionOf(testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options));
    request.track = track;
    request.carName = "GT86";
    request.startedAt = DateTime::local(2026, 6, 14, 9, 5);
    await(writer.importSession(std::move(request)));
    ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(*app_, page_));
    const auto day = page_->state().openDay();
    ASSERT_TRUE(day && day->sessions.size() == 1u);
    session_ = *day->sessions.front();
    const auto lap2 = timedLap(2);
    const auto lap3 = timedLap(3);
    ASSERT_TRUE(lap2 && lap3);

    // A: from 5 s before lap 2 to 5 s after it; B: 20 s from 10 s into lap 3. Each file's own clock starts
    // it at the session's start.
    const std::int64_t aMs = lap2->endedAtMs - lap2->startedAtMs + 10'000;
    const std::int64_t bMs = 20'000;
    const auto make = [&](const std::string& name, std::int64_t lengthMs) {
      QStringList arguments{"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t",
                            QString::number(lengthMs / 1000.0, 'f', 3), "-c:v", "libx264", "-preset",
                            "ultrafast", "-pix_fmt", "yuv420p"};
      return clips_.make(name, arguments << clipOptions);
    };
    const auto linked = [&](const std::filesystem::path& file, const std::string& group, std::int64_t lengthMs,
                            std::int64_t offsetMs) {
      return SessionVideoSegment{.localPath = file.string(), .sourceId = "gopro", .groupId = group,
                                 .chapterIndex = 1, .sourceFileName = file.filename().string(),
                                 .sessionStartMs = 0, .sessionEndMs = lengthMs, .durationMs = lengthMs,
                                 .syncOffsetMs = offsetMs, .syncSource = "manual"};
    };
    const std::vector<SessionVideoSegment> segments{
        linked(make("GX010001.MP4", aMs), "GX010001", aMs, -(lap2->startedAtMs - 5'000)),
        linked(make("GX010002.MP4", bMs), "GX010002", bMs, -(lap3->startedAtMs + 10'000))};
    const auto links = services_->videoLinkStore;
    const auto key = session_.localKey.value_or(session_.id);
    const auto lease = await(links->beginMutationLease(key));
    await(links->saveSegmentsWithToken(session_, segments, lease.token));
    await(links->releaseMutationLease(lease));
  }

  void openSession() {
    if (!page_) ASSERT_NO_FATAL_FAILURE(testing::openLibrarysFirstDay(*app_, page_));
    ASSERT_TRUE(page_->state().openSessionOfDay(session_.id));
    page_->refresh();
    ASSERT_TRUE(runLoopUntil([&] {
      auto* model = viewModel();
      return model && !model->isLoading() && model->playableVideoSegments().size() == 2u &&
             model->sessionPlaybackData() && reviewModel() && !reviewModel()->rows().empty() &&
             reviewModel()->rows().front().coverage != SessionLapFootageCoverage::unknown &&
             shown(page_, QStringLiteral("desktop-video-stage"));
    }, std::chrono::seconds(60))) << "the session's clips never played";
  }

  std::optional<SessionLapSummary> timedLap(int number) const {
    for (const auto& lap : session_.laps) {
      if (lap.type == SessionLapType::timed && lap.number == number) return lap;
    }
    return std::nullopt;
  }
  SessionDetailPage* detail() const { return page_->findChild<SessionDetailPage*>(); }
  SessionVideoViewModel* viewModel() const {
    auto* d = detail();
    return d ? qobject_cast<SessionVideoViewModel*>(d->state().videoViewModel(d->state().shownKey())) : nullptr;
  }
  SessionReviewModel* reviewModel() const {
    auto* d = detail();
    return d ? d->state().reviewModel(d->state().shownKey()) : nullptr;
  }
  SessionVideoSectionController* controller() const {
    auto* d = detail();
    return d ? qobject_cast<SessionVideoSectionController*>(d->state().sectionController(d->state().shownKey()))
             : nullptr;
  }

  // Where the stored offsets place the clips now.
  std::vector<Span> syncedSpans() {
    std::vector<Span> spans;
    const std::int64_t lagMs = viewModel()->sessionPlaybackData()->phoneClockLagMs();
    for (const auto& segment : await(services_->videoLinkStore->loadSegments(session_))) {
      EXPECT_TRUE(segment.syncOffsetMs.has_value()) << segment.groupId;
      const std::int64_t start = -segment.syncOffsetMs.value_or(0) + lagMs;
      spans.push_back({segment.groupId, start, start + segment.sessionEndMs - segment.sessionStartMs});
    }
    return spans;
  }
  static std::vector<SessionVideoSegment> asSegments(const std::vector<Span>& spans) {
    std::vector<SessionVideoSegment> segments;
    for (const auto& span : spans) {
      segments.push_back({.groupId = span.group, .sessionStartMs = span.startMs, .sessionEndMs = span.endMs});
    }
    return segments;
  }

  // The lap table's rows, the camera mark of each, the inspector's Coverage of each lap picked in the table
  // and, for `lapPage`, each timed lap opened: all as the synced clips `spans` cover the laps.
  void expectCoverageOf(const std::vector<Span>& spans, const std::string& step, bool lapPage) {
    SCOPED_TRACE(step);
    std::string placed;
    for (const auto& s : spans) placed += " " + s.group + " " + std::to_string(s.startMs) + "–" + std::to_string(s.endMs);
    SCOPED_TRACE("clips at" + placed);
    const auto segments = asSegments(spans);
    const auto texts = l10n::appLocalizationsOrSystem(page_);
    auto* table = shown<SessionLapTable>(page_, QStringLiteral("session-lap-table"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(runLoopUntil([&] {
      const auto rows = table->sortedRows();
      return std::all_of(rows.begin(), rows.end(), [&](const session::SessionReviewLapRow& row) {
        return row.coverage == session::sessionLapFootageCoverage(row.lap, segments);
      });
    }, std::chrono::seconds(20))) << "the lap table never followed the clips";
    const auto rows = table->sortedRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      table = shown<SessionLapTable>(page_, QStringLiteral("session-lap-table"));
      ASSERT_NE(table, nullptr);
      const auto& lap = rows[i].lap;
      SCOPED_TRACE("lap " + std::to_string(lap.number) + " " + std::to_string(lap.startedAtMs) + "–" +
                   std::to_string(lap.endedAtMs));
      const auto expected = session::sessionLapFootageCoverage(lap, segments);
      // The camera mark: its tooltip over its cell says whether the footage covers the lap (a row below the
      // panel's whole rows scrolled to first).
      const double y = testing::shownRowMiddle(*table, static_cast<int>(i));
      const QString covered = qtext(texts->desktopSessionLapFootageCovered());
      const QString missing = qtext(texts->desktopSessionLapFootageMissing());
      // Filmed only by the cameras together, the mark says that no one camera films all of it.
      const QString together = expected == SessionLapFootageCoverage::noSingleCamera
                                   ? QString::fromStdString(sessionLapFootageNoSingleCameraText(*texts, rows[i], *reviewModel()))
                                   : QString();
      QString mark;
      for (double x = 0; x < table->width() && mark.isEmpty(); x += 3) {
        const QString tip = table->toolTipAt({x, y});
        if (tip == covered || tip == missing || (!together.isEmpty() && tip == together)) mark = tip;
      }
      EXPECT_EQ(mark.toStdString(), (expected == SessionLapFootageCoverage::none             ? missing
                                     : expected == SessionLapFootageCoverage::noSingleCamera
                                ? qtext(texts->desktopSessionVideoCoverageSplit())
                                                                                             : covered)
                                        .toStdString());

      // The inspector of the lap picked in the table.
      QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(20, static_cast<int>(y)));
      // A pick may build the page again: the table is found anew for the next row.
      drainEvents();
      const QString label = expected == SessionLapFootageCoverage::full      ? qtext(texts->desktopSessionVideoCoverageFull())
                            : expected == SessionLapFootageCoverage::partial ? qtext(texts->desktopSessionVideoCoveragePartial())
                            : expected == SessionLapFootageCoverage::noSingleCamera
                                ? qtext(texts->desktopSessionVideoCoverageSplit())
                                                                             : qtext(texts->desktopSessionVideoCoverageNone());
      QString said;
      const bool follows = runLoopUntil([&] {
        auto* field = shown<DesktopInspectorField>(page_, QStringLiteral("session-review-video-coverage"));
        said = field ? field->valueText()->text() : QString();
        return reviewModel()->selectedLapKey() == sessionLapKey(lap) && said == label;
      }, std::chrono::seconds(10));
      EXPECT_TRUE(follows) << "expected " << nameOf(expected) << ", the inspector says " << said.toStdString()
                           << ", the lap picked is " << reviewModel()->selectedLapKey().value_or("none")
                           << ", the lap clicked is " << sessionLapKey(lap);
    }
    if (!lapPage) return;

    const std::int64_t lagMs = viewModel()->sessionPlaybackData()->phoneClockLagMs();
    for (const int number : {1, 2, 3}) {
      const auto lap = timedLap(number);
      ASSERT_TRUE(lap);
      SCOPED_TRACE("lap page of lap " + std::to_string(number));
      const auto expected = session::sessionLapFootageCoverage(*lap, segments);
      const bool atStart = std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
        return s.startMs <= lap->startedAtMs + lagMs && lap->startedAtMs + lagMs < s.endMs;
      });
      ASSERT_TRUE(page_->state().openLapByKey(sessionLapKey(*lap)));
      page_->refresh();
      DesktopLapAnalysisPage* lapPage = nullptr;
      ASSERT_TRUE(runLoopUntil([&] {
        lapPage = nullptr;
        for (auto* candidate : page_->findChildren<DesktopLapAnalysisPage*>()) {
          if (candidate->isVisible()) lapPage = candidate;
        }
        return lapPage && lapPage->videoBand() && !lapPage->videoBand()->loading() &&
               !lapPage->videoBand()->clips().empty() && shown(lapPage, QStringLiteral("lap-video-tile"));
      }, std::chrono::seconds(60))) << "the lap page's band never resolved its clips";
      EXPECT_EQ(lapPage->videoBand()->lapHasAnyFootage(*lap), expected != SessionLapFootageCoverage::none)
          << nameOf(expected);
      // The tile at the lap's start: its picture where a clip covers that moment, else the notice (with Add
      // footage only when nothing of the lap is filmed).
      EXPECT_TRUE(runLoopUntil([&] {
        return (shown(lapPage, QStringLiteral("lap-video-no-footage")) == nullptr) == atStart &&
               (shown(lapPage, QStringLiteral("lap-video-add-footage")) != nullptr) ==
                   (expected == SessionLapFootageCoverage::none);
      }, std::chrono::seconds(20))) << "covered at its start: " << atStart << ", notice shown: "
                                    << (shown(lapPage, QStringLiteral("lap-video-no-footage")) != nullptr);
      page_->state().returnToSession();
      page_->refresh();
      drainEvents();
    }
    ASSERT_TRUE(runLoopUntil([&] { return shown<SessionLapTable>(page_, QStringLiteral("session-lap-table")); },
                             std::chrono::seconds(30)));
  }

  // Back to the day, the session page let go, and the library closed; then the stores, so the data folder
  // can be copied.
  void closeApp() {
    page_->state().returnToDay();
    page_->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    await(services_->sessionLibrary->close());
    app_->startup().closeStores(std::chrono::minutes(1));
  }

  testing::MediaClips clips_;
  std::string language_;
  std::optional<testing::RunningDesktopApp> app_;
  const DesktopAppServices* services_ = nullptr;
  SessionsPage* page_ = nullptr;
  SessionRecordingSummary session_;
};

TEST_F(SessionCoverageWalkApp, TheLapsCoverageFollowsWhereTheSyncPutTheClips) {
  ASSERT_NO_FATAL_FAILURE(start());
  page_ = qobject_cast<SessionsPage*>(app_->root().shell()->page(DesktopDestination::sessions));
  ASSERT_NO_FATAL_FAILURE(importSessionAndClips());
  ASSERT_NO_FATAL_FAILURE(openSession());

  // The clips where their sync put them cover other laps than the cameras' clocks say.
  auto spans = syncedSpans();
  ASSERT_EQ(spans.size(), 2u);
  std::vector<Span> unsynced;
  for (const auto& s : spans) unsynced.push_back({s.group, 0, s.endMs - s.startMs});
  bool differs = false;
  for (const auto& lap : session_.laps) {
    differs = differs || session::sessionLapFootageCoverage(lap, asSegments(spans)) !=
                             session::sessionLapFootageCoverage(lap, asSegments(unsynced));
  }
  ASSERT_TRUE(differs) << "the fixture does not tell a synced clip from an unsynced one";
  ASSERT_NO_FATAL_FAILURE(expectCoverageOf(spans, "as linked", true));

  // An offset typed and saved on Sync for the Background (A): 30 s later.
  const auto background = viewModel()->backgroundVideoClipGroupId();
  ASSERT_EQ(background, "GX010001");
  const std::int64_t moved = viewModel()->videoSyncOffset().count() - 30'000;
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  QToolButton* enter = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    return (enter = shown<QToolButton>(page_, QStringLiteral("sync-ribbon-enter-offset"))) && enter->isEnabled();
  }, std::chrono::seconds(30)));
  enter->click();
  QLineEdit* field = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (field = shown<QLineEdit>(page_->window(), QStringLiteral("sync-ribbon-offset-field"))); }));
  field->setText(QString::number(static_cast<double>(moved) / 1000.0, 'f', 3));
  shown<QPushButton>(page_->window(), QStringLiteral("sync-ribbon-offset-apply"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return viewModel()->videoSyncOffset().count() == moved; }));
  // Shown before it is saved, then saved.
  auto working = spans;
  for (auto& s : working) {
    if (s.group == "GX010001") {
      s.startMs += 30'000;
      s.endMs += 30'000;
    }
  }
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::view));
  drainEvents();
  ASSERT_NO_FATAL_FAILURE(expectCoverageOf(working, "with the offset typed on Sync", false));
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  QPushButton* save = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    return (save = shown<QPushButton>(page_, QStringLiteral("sync-save"))) && save->isEnabled();
  }, std::chrono::seconds(30)));
  save->click();
  ASSERT_TRUE(runLoopUntil([&] {
    const auto now = syncedSpans();
    return !viewModel()->isSavingVideoSyncOffset() && !viewModel()->hasUnsavedVideoSyncOffset() &&
           now.size() == 2u && now.front().startMs == working.front().startMs;
  }, std::chrono::seconds(30))) << "the offset was not saved";
  spans = syncedSpans();
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::view));
  drainEvents();
  ASSERT_NO_FATAL_FAILURE(expectCoverageOf(spans, "after the offset was saved on Sync", true));

  // A restart over the same data folder.
  ASSERT_NO_FATAL_FAILURE(closeApp());
  const auto kept = clips_.folder() / "home";
  testing::copyFolder(app_->home().path(), kept);
  page_ = nullptr;
  app_.reset();
  ASSERT_NO_FATAL_FAILURE(start(kept));
  ASSERT_NO_FATAL_FAILURE(openSession());
  ASSERT_NO_FATAL_FAILURE(expectCoverageOf(spans, "after a restart", true));

  // B made the Background in Manage: each clip keeps its place.
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::manage));
  QComboBox* picker = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    return (picker = shown<QComboBox>(page_, QStringLiteral("session-video-manage-assignment-GX010002"))) &&
           picker->isEnabled();
  }, std::chrono::seconds(30)));
  const auto texts = l10n::appLocalizationsOrSystem(page_);
  const int choice = picker->findText(qtext(texts->videoOverlaySlotBackground()));
  ASSERT_GE(choice, 0);
  picker->setCurrentIndex(choice);
  emit picker->activated(choice);
  ASSERT_TRUE(runLoopUntil([&] {
    return viewModel()->referenceSegment() && viewModel()->referenceSegment()->groupId == "GX010002" &&
           viewModel()->manageMutationsRunning() == 0;
  }, std::chrono::seconds(30))) << "B never became the background";
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::view));
  drainEvents();
  const auto afterRole = syncedSpans();
  ASSERT_NO_FATAL_FAILURE(expectCoverageOf(afterRole, "after B was made the Background", true));

  if (const auto folder = testing::screenshotFolder()) {
    // Lap 2, part of which A films, picked, with the lap table in view.
    auto* table = shown<SessionLapTable>(page_, QStringLiteral("session-lap-table"));
    ASSERT_NE(table, nullptr);
    if (auto* scroll = shown<QScrollArea>(page_, QStringLiteral("desktop-session-review-scroll"))) {
      scroll->ensureWidgetVisible(table, 0, 0);
    }
    table = shown<SessionLapTable>(page_, QStringLiteral("session-lap-table"));
    const auto rows = table->sortedRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].lap.type != SessionLapType::timed || rows[i].lap.number != 2) continue;
      const double y = testing::shownRowMiddle(*table, static_cast<int>(i));
      QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(20, static_cast<int>(y)));
    }
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app_->view(), *folder,
                                        QString::fromStdString("session_page_lap_coverage_synced_" + language_)));
  }
  ASSERT_NO_FATAL_FAILURE(closeApp());
}

// Clip A, written with its index first, is cut to 40 % of its bytes on disk after it came in (a copy broken
// off), its cut inside lap 2. The lap page's tile counted A for its index: past the cut it showed the clip's
// first frame while the lap ran on. Now the band counts A for the frames it decodes, and past the cut the tile
// says there is no footage, as for any moment no clip films.
TEST_F(SessionCoverageWalkApp, TheLapPagesTileCountsAClipCutShortOnDiskForTheFramesItDecodes) {
  ASSERT_NO_FATAL_FAILURE(start());
  page_ = qobject_cast<SessionsPage*>(app_->root().shell()->page(DesktopDestination::sessions));
  ASSERT_NO_FATAL_FAILURE(importSessionAndClips({"-g", "10", "-bf", "2", "-movflags", "+faststart"}));
  const auto cut = clips_.folder() / "GX010001.MP4";
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 2 / 5);
  const std::int64_t decodedMs = std::int64_t{testing::ffprobeDecodedFrameCount(cut)} * 100;
  ASSERT_GT(decodedMs, 0);
  ASSERT_NO_FATAL_FAILURE(openSession());

  const auto lap = timedLap(2);
  ASSERT_TRUE(lap);
  std::optional<Span> a;
  for (const auto& span : syncedSpans()) {
    if (span.group == "GX010001") a = span;
  }
  ASSERT_TRUE(a);
  // Where the footage A decodes ends, on the telemetry timeline; the lap runs on well past it.
  const std::int64_t cutAt = a->startMs + decodedMs;
  const std::int64_t lagMs = viewModel()->sessionPlaybackData()->phoneClockLagMs();
  ASSERT_LT(lap->startedAtMs + lagMs + 5'000, cutAt);
  ASSERT_LT(cutAt + 10'000, lap->endedAtMs + lagMs);

  ASSERT_TRUE(page_->state().openLapByKey(sessionLapKey(*lap)));
  page_->refresh();
  DesktopLapAnalysisPage* lapPage = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    lapPage = nullptr;
    for (auto* candidate : page_->findChildren<DesktopLapAnalysisPage*>()) {
      if (candidate->isVisible()) lapPage = candidate;
    }
    return lapPage && lapPage->videoBand() && !lapPage->videoBand()->loading() &&
           !lapPage->videoBand()->clips().empty() && shown(lapPage, QStringLiteral("lap-video-tile"));
  }, std::chrono::seconds(60))) << "the lap page's band never resolved its clips";
  for (const auto& clip : lapPage->videoBand()->clips()) {
    if (clip.groupId != "GX010001") continue;
    EXPECT_NEAR(static_cast<double>(clip.sessionEndMs - clip.sessionStartMs), static_cast<double>(decodedMs), 200.0)
        << "the band counts A for " << clip.sessionEndMs - clip.sessionStartMs << " ms";
  }

  // The cursor on lap 2's telemetry: before the cut the tile shows A, past it the notice.
  auto* clock = lapPage->clock();
  ASSERT_NE(clock, nullptr);
  const auto seekTelemetry = [&](std::int64_t telemetryMs) {
    clock->seekTo(std::chrono::milliseconds(telemetryMs) - clock->windowStart());
  };
  for (const auto& [telemetryMs, footage] :
       std::vector<std::pair<std::int64_t, bool>>{{cutAt - 3'000, true}, {cutAt + 5'000, false}, {cutAt - 4'000, true}}) {
    SCOPED_TRACE("at " + std::to_string(telemetryMs) + " ms, A's footage ends at " + std::to_string(cutAt) + " ms");
    seekTelemetry(telemetryMs - lagMs);
    EXPECT_TRUE(runLoopUntil([&] {
      // A rebuilt tile's predecessor goes at the next deferred delete.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return (shown(lapPage, QStringLiteral("lap-video-no-footage")) == nullptr) == footage &&
             (shown(lapPage, QStringLiteral("lap-video-surface")) != nullptr) == footage;
    }, std::chrono::seconds(20))) << "footage expected: " << footage << ", notice shown: "
                                  << (shown(lapPage, QStringLiteral("lap-video-no-footage")) != nullptr);
  }
  page_->state().returnToSession();
  page_->refresh();
  drainEvents();
  ASSERT_NO_FATAL_FAILURE(closeApp());
}

// Clip A, written with its index first and linked where it lies, is cut to 40 % of its bytes on disk after it came
// in. The stage's bar spanned A's index (1:04 where A decodes 0:31) and a click past the cut put the playhead and the
// overlay half a minute past the last picture decoded. Now the stage spans what A decodes, as Manage and the
// export count it: the bar ends at the cut, and a click at its end stands the playhead and the overlay at A's last
// picture.
TEST_F(SessionCoverageWalkApp, TheStageOfAClipCutShortOnDiskEndsAtItsLastDecodedPicture) {
  ASSERT_NO_FATAL_FAILURE(start());
  page_ = qobject_cast<SessionsPage*>(app_->root().shell()->page(DesktopDestination::sessions));
  ASSERT_NO_FATAL_FAILURE(importSessionAndClips({"-g", "10", "-bf", "2", "-movflags", "+faststart"}));
  const auto cut = clips_.folder() / "GX010001.MP4";
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 2 / 5);
  // 10 frames a second from 0: the last picture that decodes is shown at (count - 1) × 100 ms.
  const std::int64_t lastPictureMs = (std::int64_t{testing::ffprobeDecodedFrameCount(cut)} - 1) * 100;
  ASSERT_GT(lastPictureMs, 5'000);
  ASSERT_NO_FATAL_FAILURE(openSession());
  std::int64_t heldMs = 0;
  for (const auto& segment : viewModel()->playableVideoSegments()) {
    if (segment.groupId == "GX010001") heldMs = segment.durationMs.value_or(0);
  }
  ASSERT_NEAR(static_cast<double>(heldMs), static_cast<double>(lastPictureMs), 300.0)
      << "the session counts A for " << heldMs << " ms";

  // The telemetry time of A's start: a single file shows telemetry t at position t + offset (less the lag).
  std::optional<Span> a;
  for (const auto& span : syncedSpans()) {
    if (span.group == "GX010001") a = span;
  }
  ASSERT_TRUE(a);
  const std::int64_t aStartMs = a->startMs - viewModel()->sessionPlaybackData()->phoneClockLagMs();

  auto* stage = shown<CoordinatedSessionVideoStage>(page_, QStringLiteral("desktop-video-stage"));
  ASSERT_NE(stage, nullptr);
  QSlider* bar = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    bar = shown<QSlider>(stage, QStringLiteral("session-video-scrubber"));
    return bar && bar->isEnabled() && bar->maximum() > 1 && stage->state().servedGroupId() == std::string("GX010001") &&
           stage->state().currentPlayheadSnapshot().entryKey.has_value();
  }, std::chrono::seconds(60))) << "the stage never played A with its bar";
  // Where the stage's playhead and the overlay over it stand, in ms of A.
  std::int64_t playheadMs = -1;
  std::int64_t overlayMs = -1;
  const auto standsAt = [&](std::int64_t expectedMs) {
    return runLoopUntil([&] {
      playheadMs = session_video::wholeMs(stage->state().currentPlayheadSnapshot().filePosition);
      auto* overlay = shown<video_overlay::SessionVideoOverlayPreview>(stage, QStringLiteral("desktop-session-video-overlay"));
      overlayMs = overlay ? static_cast<std::int64_t>(overlay->inputs().position.count() / 1000) - aStartMs : -1;
      return std::abs(playheadMs - expectedMs) <= 300 && std::abs(overlayMs - expectedMs) <= 300;
    }, std::chrono::seconds(20));
  };
  // A click on the bar at `valueMs` of its range (at its end when the range ends before).
  const auto clickAt = [&](std::int64_t valueMs) {
    bar = shown<QSlider>(stage, QStringLiteral("session-video-scrubber"));
    ASSERT_NE(bar, nullptr);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    // Right to left (Arabic), the bar runs from the right.
    option.upsideDown = bar->invertedAppearance() != (bar->layoutDirection() == Qt::RightToLeft);
    const QRect groove = bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, bar);
    const QRect handle = bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar);
    const int x = groove.x() + handle.width() / 2 +
                  QStyle::sliderPositionFromValue(bar->minimum(), bar->maximum(),
                                                  static_cast<int>(std::min<std::int64_t>(valueMs, bar->maximum())),
                                                  groove.width() - handle.width(), option.upsideDown);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
  };

  // The bar spans what A decodes, and its clock says so.
  ASSERT_NO_FATAL_FAILURE(clickAt(heldMs / 4));
  EXPECT_TRUE(standsAt(heldMs / 4)) << "the playhead stands at " << playheadMs << " ms of A, the overlay at " << overlayMs;
  bar = shown<QSlider>(stage, QStringLiteral("session-video-scrubber"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), heldMs) << "the bar spans " << bar->maximum() << " ms; A decodes to " << lastPictureMs;
  auto* clock = shown<QLabel>(stage, QStringLiteral("session-video-clock"));
  ASSERT_NE(clock, nullptr);
  EXPECT_TRUE(clock->text().endsWith(QStringLiteral(" / ") +
                                     sessionVideoPlaybackClockText(std::chrono::milliseconds(heldMs))))
      << clock->text().toStdString();

  // A click just past the cut (the bar's end, as it ends there): the playhead and the overlay at the last picture
  // decoded, with A's picture and no failure on the stage.
  ASSERT_NO_FATAL_FAILURE(clickAt(heldMs + 1'000));
  EXPECT_TRUE(standsAt(lastPictureMs)) << "the playhead stands at " << playheadMs << " ms of A, the overlay at "
                                       << overlayMs << "; its last picture is at " << lastPictureMs;
  EXPECT_LE(session_video::wholeMs(stage->state().currentPlayheadSnapshot().fileDuration), heldMs);
  EXPECT_EQ(shown<QPushButton>(stage, QStringLiteral("desktop-video-retry")), nullptr);
  EXPECT_NE(shown<DesktopVideoSurface>(stage, QStringLiteral("desktop-video-surface")), nullptr);

  if (const auto folder = testing::screenshotFolder()) {
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(app_->view(), *folder,
                                        QString::fromStdString("session_page_stage_cut_short_" + language_)));
  }

  // The telemetry sought past the cut (as a lap row or the chart seeks): the stage stands at A's last picture, as
  // at the end of a clip that ends there, and the overlay with it; sought before the cut, at that moment of A.
  for (const auto& [atMs, expectedMs] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {heldMs + 3'000, lastPictureMs}, {heldMs - 2'000, heldMs - 2'000}}) {
    SCOPED_TRACE("telemetry sought at " + std::to_string(atMs) + " ms of A, cut at " + std::to_string(heldMs));
    controller()->seekTelemetry(aStartMs + atMs, true);
    EXPECT_TRUE(standsAt(expectedMs)) << "the playhead stands at " << playheadMs << " ms of A, the overlay at "
                                      << overlayMs;
  }
  ASSERT_NO_FATAL_FAILURE(closeApp());
}


// How many of FFmpeg's errors about a cut file ("…: partial file") the app log holds.
std::size_t partialFileLinesLogged() {
  std::size_t logged = 0;
  for (const auto& entry : DiagnosticLog::instance().visibleEntriesSnapshot()) {
    if (entry.scope == "ffmpeg" && entry.formatted().find("partial file") != std::string::npos) ++logged;
  }
  return logged;
}

// A session whose Background is a card recording of two chapter files from the session's start, with two more
// clips linked as other cameras, one of which (failsrc.mp4, written with its index first) is cut to 40 % of its
// bytes on disk after it came in, while a reader elsewhere in the program (here as a lap export's does) reads it
// to its end. libmpv hands every FFmpeg line of the program to the stage's player, which took FFmpeg's "stream 1,
// offset 0x…: partial file" for its own failure: the Background's stage went black with "Could not read the video
// for this session." and the demuxer's line over it, at a moment the cut clip does not film, on every open. Now
// the Background plays on each open; put on the stage itself where it fails, a clip is named in words.
TEST_F(SessionCoverageWalkApp, OneClipCutOnDiskNeverDarkensTheBackgroundsStage) {
  ASSERT_NO_FATAL_FAILURE(start());
  page_ = qobject_cast<SessionsPage*>(app_->root().shell()->page(DesktopDestination::sessions));
  ASSERT_NO_FATAL_FAILURE(importSessionAndClips());
  const std::int64_t sessionMs =
      (session_.stoppedAtUtc().microsecondsSinceEpoch() - session_.startedAtUtc().microsecondsSinceEpoch()) / 1000;
  const auto lap3 = timedLap(3);
  ASSERT_TRUE(lap3);
  const auto make = [&](const std::string& name, std::int64_t lengthMs, const QStringList& more) {
    QStringList arguments{"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000", "-t", QString::number(lengthMs / 1000.0, 'f', 3),
                          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "10", "-c:a", "aac"};
    return clips_.make(name, arguments << more);
  };
  const std::int64_t firstMs = sessionMs / 2;
  const std::int64_t secondMs = sessionMs - firstMs + 5'000;
  const std::int64_t failMs = 30'000;
  const auto failsrc = make("failsrc.mp4", failMs, {"-movflags", "+faststart"});
  const auto segmentOf = [](const std::filesystem::path& file, const std::string& group, std::int64_t chapter,
                            std::int64_t fromMs, std::int64_t lengthMs, std::int64_t offsetMs) {
    return SessionVideoSegment{.localPath = file.string(), .sourceId = "gopro", .groupId = group,
                               .chapterIndex = chapter, .sourceFileName = file.filename().string(),
                               .sessionStartMs = fromMs, .sessionEndMs = fromMs + lengthMs, .durationMs = lengthMs,
                               .syncOffsetMs = offsetMs, .syncSource = "manual"};
  };
  // The card first, so it is the Background; A and B of the fixture, and failsrc.mp4 over lap 3.
  std::vector<SessionVideoSegment> segments{
      segmentOf(make("GX010007.MP4", firstMs, {}), "GX010007", 1, 0, firstMs, 0),
      segmentOf(make("GX020007.MP4", secondMs, {}), "GX010007", 2, firstMs, secondMs, 0)};
  for (const auto& kept : await(services_->videoLinkStore->loadSegments(session_))) {
    if (kept.groupId == "GX010002") segments.push_back(kept);
  }
  segments.push_back(segmentOf(failsrc, "failsrc", 1, 0, failMs, -lap3->startedAtMs));
  const auto links = services_->videoLinkStore;
  const auto key = session_.localKey.value_or(session_.id);
  const auto lease = await(links->beginMutationLease(key));
  await(links->saveSegmentsWithToken(session_, segments, lease.token));
  await(links->releaseMutationLease(lease));
  std::filesystem::resize_file(failsrc, std::filesystem::file_size(failsrc) * 2 / 5);
  ASSERT_TRUE(session_video::mp4CutShort(failsrc).has_value());

  for (int open = 1; open <= 2; ++open) {
    SCOPED_TRACE("open " + std::to_string(open));
    ASSERT_TRUE(page_->state().openSessionOfDay(session_.id));
    page_->refresh();
    CoordinatedSessionVideoStage* stage = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      auto* model = viewModel();
      stage = shown<CoordinatedSessionVideoStage>(page_, QStringLiteral("desktop-video-stage"));
      return model && !model->isLoading() && model->playableVideoSegments().size() == 4u && stage &&
             stage->state().servedGroupId() == std::string("GX010007") &&
             stage->state().currentPlayheadSnapshot().entryKey.has_value();
    }, std::chrono::seconds(60))) << "the Background never came on the stage";
    EXPECT_EQ(viewModel()->backgroundVideoClipGroupId(), "GX010007");
    // The session's start: the card films it, failsrc.mp4 does not.
    ASSERT_LT(session_video::wholeMs(stage->state().currentPlayheadSnapshot().filePosition), lap3->startedAtMs);

    // A reader elsewhere in the program meets the cut.
    const std::size_t loggedBefore = partialFileLinesLogged();
    ASSERT_GT(testing::readEveryPacketWithFfmpeg(failsrc, "mov"), 0);
    // FFmpeg's error is in the app log, or the player that took it failed.
    ASSERT_TRUE(runLoopUntil([&] {
      return partialFileLinesLogged() > loggedBefore || shown(stage, QStringLiteral("desktop-video-retry"));
    }, std::chrono::seconds(30))) << "FFmpeg's error about the cut file reached neither the log nor a player";
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* reason = shown<QLabel>(stage, QStringLiteral("desktop-video-failure-reason"));
    EXPECT_EQ(shown(stage, QStringLiteral("desktop-video-retry")), nullptr)
        << "the Background's stage failed: " << (reason ? reason->text().toStdString() : std::string("no reason"));
    // The Background's picture is drawn.
    EXPECT_TRUE(runLoopUntil([&] {
      for (auto* surface : stage->findChildren<DesktopVideoSurface*>()) {
        if (surface->isVisible() && surface->width() > 2 && surface->framesDrawn() > 0) return true;
      }
      return false;
    }, std::chrono::seconds(30))) << "the Background's picture is not drawn";
    if (const auto folder = testing::screenshotFolder(); folder && open == 2) {
      testing::settleForShot();
      EXPECT_TRUE(testing::saveWindowShot(app_->view(), *folder,
                                          QString::fromStdString("session_page_stage_beside_cut_clip_" + language_)));
    }
    page_->state().returnToDay();
    page_->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
  }
  ASSERT_NO_FATAL_FAILURE(closeApp());
}

}  // namespace
}  // namespace quorvane::desktop
