#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/lap_analysis/lap_analysis_charts_area.h"
#include "desktop/features/lap_analysis/lap_analysis_inspector.h"
#include "desktop/features/lap_analysis/lap_analysis_page_layout.h"
#include "desktop/features/lap_analysis/video/lap_video_tile.h"
#include "desktop/features/overlay_layouts/desktop_video_layout_dropdown.h"
#include "desktop/features/overlay_layouts/layout_editor_fields.h"
#include "desktop/features/overlay_layouts/unrecorded_overlay_channels_notice.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "desktop/shell/desktop_pane_splitter.h"
#include "tests/desktop/features/lap_analysis/lap_analysis_page_fixture.h"
#include "tests/desktop/features/lap_analysis/video/lap_video_band_rig.h"
#include "tests/desktop/features/lap_analysis/video/lap_video_set_ups.h"
#include "tests/support/sample_tables.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

// The page hands its drawn laps to the band's engine, which resolves the footage but opens no player while
// the band has no view.
TEST(LapVideoBandPageTest, ThePageFeedsTheDrawnLapsToTheBandKeptOffStage) {
  testing::LapPageWorld world;
  testing::LapVideoBandRig rig;
  auto in = world.inputs(1);
  in.clipResolver = rig.resolver;
  in.videoServices = [&rig] { return rig.services(); };
  in.clock = rig.time;
  auto page = std::make_unique<DesktopLapAnalysisPage>(std::move(in));
  ASSERT_TRUE(testing::runLoopUntil([&] { return !page->viewModel()->isLoading(); }));
  testing::drainEvents();

  auto* band = page->videoBand();
  ASSERT_NE(band, nullptr);
  EXPECT_FALSE(band->onStage());
  EXPECT_EQ(band->clips().size(), 1u);
  auto* vm = page->viewModel();
  for (const auto& lap : vm->comparisonLaps()) {
    if (lap.lap() == testing::lapPageTimedLap(2) && !vm->isShown(lap)) vm->toggleShownLap(lap);
  }
  testing::drainEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  std::vector<std::string> drawn;
  for (const auto& lap : page->drawnLaps()) drawn.push_back(lap_analysis::lapVideoEntryIdOf(lap.lap.lap()));
  std::vector<std::string> shown;
  for (const auto& entry : band->shown()) shown.push_back(entry.id());
  EXPECT_EQ(shown, drawn);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front(), lap_analysis::lapVideoEntryIdOf(testing::lapPageTimedLap(1)));

  // The distance alignment places a time of the analysed lap on the compared lap, within that lap.
  const auto& analysed = testing::lapPageTimedLap(1);
  const auto& compared = testing::lapPageTimedLap(2);
  const auto entries = band->shown();
  const auto other = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& e) { return e.id() == lap_analysis::lapVideoEntryIdOf(compared); });
  ASSERT_NE(other, entries.end());
  const auto aligned = band->inputs().alignTelemetryMs(*other, analysed.startedAtMs + analysed.durationMs / 2);
  ASSERT_TRUE(aligned.has_value());
  EXPECT_GT(*aligned, compared.startedAtMs);
  EXPECT_LT(*aligned, compared.endedAtMs);

  page->clock()->play();
  rig.run(std::chrono::milliseconds(500));
  EXPECT_TRUE(rig.made.empty());
  page.reset();
}

// A page in a window of its own over the rig's scripted players.
struct ShownLapPage {
  testing::LapPageWorld world;
  testing::LapVideoBandRig rig;
  QWidget window;
  DesktopLapAnalysisPage* page = nullptr;

  void open(const std::function<void(DesktopLapAnalysisPageInputs&)>& adjust = {}) {
    auto in = world.inputs(1);
    in.clipResolver = rig.resolver;
    in.videoServices = [this] { return rig.services(); };
    in.clock = rig.time;
    if (adjust) adjust(in);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    page = new DesktopLapAnalysisPage(std::move(in), &window);
    column->addWidget(page);
    window.resize(1200, 900);
    window.show();
    ASSERT_TRUE(testing::runLoopUntil([this] { return !page->viewModel()->isLoading(); }));
    settle();
  }
  // Opens the page over the session's video set-up with the lap overlays on or off, once the set-up has the
  // session's playback data.
  void openWithVideoSetUp(testing::LapVideoSetUps& setUps, bool overlays,
                          const std::function<void(DesktopLapAnalysisPageInputs&)>& adjust = {}) {
    world.layoutStore.writeLapVideoOverlays(overlays);
    testing::drainEvents();
    open([&](DesktopLapAnalysisPageInputs& in) {
      in.createVideoViewModel = setUps.factory(world.source);
      if (adjust) adjust(in);
    });
    ASSERT_EQ(setUps.made.size(), 1u);
    auto model = setUps.made.front();
    ASSERT_TRUE(testing::runLoopUntil([&] { return model && !model->isLoading() && model->sessionPlaybackData(); }));
    settle();
  }
  // Plays, seeks 5 s on and gives the tile of `id` as it then is.
  LapVideoTile* playOnAndSeek(const std::string& id) {
    page->clock()->play();
    settle();
    page->clock()->seekTo(page->clock()->position() + std::chrono::seconds(5));
    settle();
    return page->videoBandView()->tile(id);
  }
  // Deletes the page and lets what it leaves go.
  void close() {
    delete page;
    page = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
  }
  void settle() {
    rig.run(std::chrono::milliseconds(100));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
  }
  // Drags the seam by `dy` in steps, then lets go unless asked to hold on.
  // The pointer's travel counts from where it was pressed, on the screen (the seam itself moves with the band).
  void dragSeam(int dy, bool release = true) {
    auto* seam = page->videoSeam();
    const QPointF at(20, 3);
    pressedAt = seam->mapToGlobal(at);
    QMouseEvent down(QEvent::MouseButtonPress, at, pressedAt, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(seam, &down);
    QMouseEvent move(QEvent::MouseMove, at + QPointF(0, dy), pressedAt + QPointF(0, dy), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(seam, &move);
    if (release) releaseSeam(dy);
  }
  void releaseSeam(int dy) {
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(20, 3 + dy), pressedAt + QPointF(0, dy), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(page->videoSeam(), &up);
    settle();
  }
  QPointF pressedAt;
  std::optional<double> stored() const { return world.layoutStore.readLapVideoBandHeight(); }
};

TEST(LapVideoBandPageTest, TheSeamResizesTheBandUnderItsLimitAndStoresTheHeightOnlyWhenTheDragEnds) {
  ShownLapPage t;
  t.open();
  ASSERT_NE(t.page->videoSeam(), nullptr);
  EXPECT_EQ(t.page->videoSeam()->objectName(), QStringLiteral("lap-analysis-video-splitter"));
  EXPECT_FALSE(t.page->videoBandHeight().has_value());
  const double automatic = automaticBandHeight(static_cast<int>(t.page->drawnLaps().size()));
  EXPECT_DOUBLE_EQ(t.page->videoSeam()->value(), automatic);

  // While dragged every value shows at once and nothing is written.
  t.dragSeam(-60, false);
  t.settle();
  ASSERT_TRUE(t.page->videoBandHeight().has_value());
  EXPECT_DOUBLE_EQ(*t.page->videoBandHeight(), automatic - 60);
  EXPECT_EQ(t.page->videoBandView()->inputs().bandHeight, std::optional<double>(automatic - 60));
  EXPECT_FALSE(t.stored().has_value());
  t.releaseSeam(-60);
  EXPECT_EQ(t.stored(), std::optional<double>(automatic - 60));

  // Far down the band stops where the charts keep their room; far up at the least height.
  const double content = t.page->shownBody()->height();
  const double limit = *lapVideoBandLimit(content, t.page->charts()->minimumPinnedHeight());
  struct Case {
    int dy;
    double expected;
  };
  for (const auto& c : {Case{3000, std::min(limit, kLapVideoBandMaxHeight)}, Case{-3000, kLapVideoBandMinHeight}}) {
    SCOPED_TRACE(c.dy);
    t.dragSeam(c.dy);
    EXPECT_DOUBLE_EQ(t.page->videoBandHeight().value_or(-1), c.expected);
    EXPECT_EQ(t.stored(), std::optional<double>(c.expected));
    EXPECT_LE(t.page->videoBandView()->height(), static_cast<int>(std::ceil(c.expected)));
  }
}

TEST(LapVideoBandPageTest, FootageAddedFromTheBandMakesItLookForTheSessionsClipsAgain) {
  ShownLapPage t;
  t.rig.resolver->answers = {testing::bandResolution({}),
                             testing::bandResolution({testing::bandClip("a.mp4", "G", 0, 0, 3'600'000, 0)})};
  int asked = 0;
  t.open([&asked](DesktopLapAnalysisPageInputs& in) { in.onAddFootage = [&asked] { ++asked; }; });
  auto* band = t.page->videoBandView();
  ASSERT_EQ(band->state(), QStringLiteral("absent"));
  auto* add = band->findChild<QPushButton*>(QStringLiteral("lap-video-add-session-footage"));
  ASSERT_NE(add, nullptr);
  add->click();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(t.rig.logged("Add footage requested from lap comparison."), 1u);

  // The opener tells the page once the import brought footage; the band resolves again and shows its tiles.
  const int calls = t.rig.resolver->calls;
  t.page->setFootageRevision(1);
  t.settle();
  EXPECT_EQ(t.rig.resolver->calls, calls + 1);
  EXPECT_EQ(band->state(), QStringLiteral("tiles"));
  t.page->setFootageRevision(1);
  t.settle();
  EXPECT_EQ(t.rig.resolver->calls, calls + 1);
}

TEST(LapVideoBandPageTest, TheSessionsVideoSetUpDrawsTheOverlayOverTheTilesFootageAndGoesWithThePage) {
  for (const bool overlays : {true, false}) {
    SCOPED_TRACE(overlays ? "overlays on" : "overlays off");
    testing::LapVideoSetUps setUps;
    ShownLapPage t;
    ASSERT_NO_FATAL_FAILURE(t.openWithVideoSetUp(setUps, overlays));
    auto model = setUps.made.front();
    EXPECT_EQ(t.page->overlayViewModel(), model.data());
    // The band's composition is the set-up's.
    ASSERT_TRUE(t.page->videoBand()->inputs().composition.has_value());
    EXPECT_EQ(t.page->videoBand()->inputs().composition->layout, model->layout());

    const auto id = lap_analysis::lapVideoEntryIdOf(testing::lapPageTimedLap(1));
    auto* tile = t.page->videoBandView()->tile(id);
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->body(), QStringLiteral("footage"));
    if (!overlays) {
      EXPECT_EQ(tile->overlay(), nullptr);
      continue;
    }
    ASSERT_NE(tile->overlay(), nullptr);
    const auto player = t.page->videoBand()->side(id)->player;
    ASSERT_NE(player, nullptr);
    // One recording of the whole session: the overlay shows the telemetry time of the frame on screen.
    const auto frameMs = std::chrono::duration_cast<std::chrono::milliseconds>(player->position());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(tile->overlay()->inputs().position), frameMs);
    t.page->clock()->seekTo(t.page->clock()->position() + std::chrono::seconds(5));
    t.settle();
    tile = t.page->videoBandView()->tile(id);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->overlay(), nullptr);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(tile->overlay()->inputs().position),
              std::chrono::duration_cast<std::chrono::milliseconds>(player->position()));
    EXPECT_NE(std::chrono::duration_cast<std::chrono::milliseconds>(player->position()), frameMs);

    // The page disposes of its set-up when it goes.
    delete t.page;
    t.page = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
    EXPECT_TRUE(model.isNull());
  }
}

// The inspector's Settings section turns the band's overlays off and on again: the tiles lose and regain
// them, the choice is stored and logged, and the notice of the layout's unrecorded channels shows only while
// overlays do. The layout picker there is the session's.
TEST(LapVideoBandPageTest, TheSettingsSwitchTurnsTheTileOverlaysOffAndOnAndStoresTheChoice) {
  testing::LapVideoSetUps setUps;
  ShownLapPage t;
  // A logger that recorded only the brake: the default layout's revs, throttle and gear stay blank.
  t.world.source->obd = testing::obdTableOf({{.elapsedMs = 0, .brakePositionPercent = 10},
                                             {.elapsedMs = 20 * 60 * 1000, .brakePositionPercent = 0}});
  ASSERT_NO_FATAL_FAILURE(t.openWithVideoSetUp(setUps, true));
  auto model = setUps.made.front();
  const auto id = lap_analysis::lapVideoEntryIdOf(testing::lapPageTimedLap(1));
  const auto settings = [&] { return t.page->inspector()->settings(); };
  ASSERT_NE(t.page->inspector()->settingsSection(), nullptr);
  ASSERT_NE(settings(), nullptr);
  EXPECT_EQ(settings()->layoutPicker()->objectName(), QStringLiteral("lap-analysis-layout-picker"));
  EXPECT_GT(settings()->layoutPicker()->count(), 0);
  const auto unrecorded = model->unrecordedOverlayChannelIds();
  ASSERT_FALSE(unrecorded.empty());

  const auto toggled = [&] {
    return t.rig.logging.recordsOf("desktop.lap_analysis", "Lap analysis video overlays toggled.");
  };
  for (const bool visible : {false, true}) {
    SCOPED_TRACE(visible ? "turned on" : "turned off");
    auto* overlaySwitch = settings()->overlaySwitch();
    ASSERT_NE(overlaySwitch, nullptr);
    EXPECT_EQ(overlaySwitch->objectName(), QStringLiteral("lap-analysis-show-overlays"));
    EXPECT_EQ(overlaySwitch->isChecked(), !visible);
    ASSERT_TRUE(overlaySwitch->isVisible());
    QTest::mouseClick(overlaySwitch, Qt::LeftButton);
    t.settle();

    EXPECT_EQ(t.page->showsOverlays(), visible);
    EXPECT_EQ(t.world.layoutStore.readLapVideoOverlays(), visible);
    auto* tile = t.page->videoBandView()->tile(id);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->overlay() != nullptr, visible);
    EXPECT_EQ(settings()->overlaySwitch()->isChecked(), visible);
    auto* notice = settings()->notice();
    EXPECT_EQ(notice != nullptr, visible);
    if (notice) {
      EXPECT_EQ(notice->objectName(), QStringLiteral("lap-analysis-unrecorded-channels"));
      EXPECT_EQ(notice->button(), nullptr) << "the notice is the full line, not the compact button";
    }
    const auto logged = toggled();
    ASSERT_FALSE(logged.empty());
    const Json fields = logged.back().toJson()["fields"];
    EXPECT_EQ(fields["visible"], visible);
    EXPECT_EQ(fields["session"], t.page->analysedLap().session().id);
  }
  EXPECT_EQ(toggled().size(), 2u);
  delete t.page;
  t.page = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();
}

// Pictures of the page with the inspector's Settings section open, in English and Arabic, when
// QUORVANE_SCREENSHOT_DIR names a folder (under Xvfb).
TEST(LapVideoBandPageTest, TheSettingsSectionScreenshot) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  for (const char* language : {"en", "ar"}) {
    testing::LapVideoSetUps setUps;
    ShownLapPage t;
    l10n::LocalizationScope::install(&t.window, l10n::lookupAppLocalizations(l10n::LocaleTag::language(language)));
    t.window.setLayoutDirection(std::string(language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    t.world.source->obd = testing::obdTableOf({{.elapsedMs = 0, .brakePositionPercent = 10},
                                               {.elapsedMs = 20 * 60 * 1000, .brakePositionPercent = 0}});
    ASSERT_NO_FATAL_FAILURE(t.openWithVideoSetUp(setUps, true));
    ASSERT_NE(t.page->inspector()->settings(), nullptr);
    t.settle();
    EXPECT_TRUE(t.window.grab().save(folder + QStringLiteral("/lap_analysis_settings_%1.png").arg(language)));
    delete t.page;
    t.page = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
  }
}

// An OBD sample more than a day into the session: the session's traces cannot span it whole, the lap's tile
// draws its overlay over its own lap.
TEST(LapVideoBandPageTest, ALapOfASessionOverADayLongGetsItsOverlay) {
  testing::LapVideoSetUps setUps;
  ShownLapPage t;
  t.world.source->obd = testing::obdTableOf({{.elapsedMs = 0, .brakePositionPercent = 10},
                                             {.elapsedMs = 25LL * 3600 * 1000, .brakePositionPercent = 0}});
  ASSERT_NO_FATAL_FAILURE(t.openWithVideoSetUp(setUps, true));

  const auto& lap = testing::lapPageTimedLap(1);
  const auto id = lap_analysis::lapVideoEntryIdOf(lap);
  auto* tile = t.page->videoBandView()->tile(id);
  ASSERT_NE(tile, nullptr);
  ASSERT_EQ(tile->body(), QStringLiteral("footage"));
  ASSERT_NE(tile->overlay(), nullptr);
  const auto source = tile->overlay()->inputs().frameSource;
  ASSERT_NE(source, nullptr);
  // The traces are the lap's, drawn where the lap was driven.
  const auto& inputs = source->inputTrace();
  ASSERT_FALSE(inputs.empty());
  EXPECT_GE(inputs.front().elapsedMs, lap.startedAtMs / video_overlay::SessionVideoOverlayFrameSource::kTraceStepMs *
                                   video_overlay::SessionVideoOverlayFrameSource::kTraceStepMs);
  EXPECT_LE(inputs.back().elapsedMs, lap.endedAtMs);
  tile = t.playOnAndSeek(id);
  ASSERT_NE(tile, nullptr);
  EXPECT_NE(tile->overlay(), nullptr);
  EXPECT_TRUE(t.rig.logging.recordsOf("desktop.lap_analysis.video", "Lap video overlay dropped; it could not be built")
                  .empty());
  t.close();
}

// A lap whose own window runs more than a day (a wrong lap end over a sample a day in) leaves the overlay
// without traces it can build: the tile shows its footage without the overlay, says so once in the log, and
// plays on without a line per frame.
TEST(LapVideoBandPageTest, AnOverlayThatCannotBeBuiltIsDroppedWithOneLogLineAndTheTilePlaysOn) {
  testing::LapVideoSetUps setUps;
  ShownLapPage t;
  t.world.source->obd = testing::obdTableOf({{.elapsedMs = 0, .brakePositionPercent = 10},
                                             {.elapsedMs = 26LL * 3600 * 1000, .brakePositionPercent = 0}});
  const auto& analysed = testing::lapPageTimedLap(1);
  const auto overADay = [&](SessionLapSummary& lap) {
    if (lap.number == analysed.number && lap.startedAtMs == analysed.startedAtMs) {
      lap.endedAtMs = lap.startedAtMs + 25LL * 3600 * 1000;
    }
  };
  ASSERT_NO_FATAL_FAILURE(t.openWithVideoSetUp(setUps, true, [&](DesktopLapAnalysisPageInputs& in) {
    overADay(in.lap);
    for (auto& lap : in.session.laps) overADay(lap);
  }));

  const auto id = lap_analysis::lapVideoEntryIdOf(analysed);
  auto* tile = t.page->videoBandView()->tile(id);
  ASSERT_NE(tile, nullptr);
  ASSERT_EQ(tile->body(), QStringLiteral("footage"));
  EXPECT_EQ(tile->overlay(), nullptr);
  const auto dropped = [&] {
    return t.rig.logging.recordsOf("desktop.lap_analysis.video", "Lap video overlay dropped; it could not be built").size();
  };
  // One line for each tile the band made while the page loaded, none for the frames played after.
  const std::size_t logged = dropped();
  EXPECT_GE(logged, 1u);
  tile = t.playOnAndSeek(id);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->overlay(), nullptr);
  EXPECT_EQ(dropped(), logged);
  t.close();
}

}  // namespace
}  // namespace quorvane::desktop
