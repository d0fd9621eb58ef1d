// The layout previews: the sample frame, the sample texts, the composite stage and the camera placeholder;
// with QUORVANE_SCREENSHOT_DIR set under Xvfb, screenshots of the preview in English and Arabic.

#include "overlay/previews/video_overlay_static_preview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/video_overlay_labels.h"
#include "l10n/localization_scope.h"
#include "overlay/painters/overlay_fonts.h"
#include "tests/support/main_loop.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using lap_timing::SessionVideoSectorStatus;

std::shared_ptr<const l10n::AppLocalizations> english() {
  return l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
}

// The default label context leaves every formatting option at its own default, and expected values
// below are built from these same labels, so a reworded translation does not break a test.
video_overlay::SessionVideoOverlayLabels labelsOf(const l10n::AppLocalizations& texts) {
  return l10n::buildVideoOverlayLabels(texts, l10n::VideoOverlayLabelContext{});
}

// Sets the type and nothing else. The remaining fields keep the widget's defaults, visibility
// included, so a test spells out just what it depends on.
SessionVideoLayoutWidget widgetOf(OverlayWidgetType type) {
  SessionVideoLayoutWidget widget;
  widget.type = type;
  return widget;
}

TEST(VideoOverlayStaticPreviewTest, SampleFrameHoldsTheFixedValuesAndOneReadingPerChannel) {
  const auto texts = english();
  const auto labels = labelsOf(*texts);
  SessionVideoLayoutDocument layout;
  auto coolant = widgetOf(OverlayWidgetType::metricValue);
  coolant.channelId = "recorded.coolantTemperature";
  auto extra = widgetOf(OverlayWidgetType::metricValue);
  extra.channelId = "can.oil_pressure";
  // Coolant appears twice on purpose: three widgets name two distinct channels, so the frame must
  // hold two readings, in the order the channels first appear.
  layout.widgets = {coolant, extra, coolant};
  const auto frame = videoOverlaySampleFrame(*texts, labels, layout);

  EXPECT_EQ(frame.telemetryMs, 60'000);
  // Expected metrics go through labelledMetric with the labels handed to the frame, so the check
  // covers the sample value and the choice of label, not the wording.
  EXPECT_EQ(frame.speed, video_overlay::labelledMetric(labels.speed, "124 kph"));
  EXPECT_EQ(frame.revs, video_overlay::labelledMetric(labels.revs, "6200"));
  EXPECT_EQ(frame.lap, video_overlay::labelledMetric(labels.lap, "6"));
  EXPECT_EQ(frame.lapTime, video_overlay::labelledMetric(labels.lapTime, "1:24.32"));
  EXPECT_EQ(frame.corner, video_overlay::labelledMetric(labels.corner, "T3"));
  // Unset optionals, not zeros: the sample frame carries no export clock and no throttle reading.
  EXPECT_FALSE(frame.exportElapsedMs);
  EXPECT_FALSE(frame.throttlePercent);
  ASSERT_EQ(frame.lapLog.size(), 5u);
  // The log runs from the newest lap to the oldest, and the last column is the gap to the quickest
  // lap: 1:24.08 − 1:23.09 = 0.99. Lap 1 is that quickest lap, so its own gap is 0.00.
  EXPECT_EQ(frame.lapLog.front(), (video_overlay::SessionVideoLapLogEntry{"5", "1:24.08", "+0.99"}));
  EXPECT_EQ(frame.lapLog.back(), (video_overlay::SessionVideoLapLogEntry{"1", "1:23.09", "0.00"}));
  EXPECT_EQ(frame.sectorComparisons.sessionBestSlot.states.size(), 11u);
  // States are indexed from zero while sector labels count from one, so index 9 is the sector that
  // sectorLabel(10) names below as the current one. It is still pending because it is being
  // driven.
  EXPECT_EQ(frame.sectorComparisons.optimalSlot.states[9], SessionVideoSectorStatus::pending);
  EXPECT_EQ(frame.sectorComparisons.allTimeBestSlot.latestDelta, "+0.118");
  EXPECT_EQ(frame.sectorProgress.currentSectorLabel, labels.sectorLabel(10));
  // One reading per distinct channel: the recorded one by its unit, the extra one "4.2" under its id's label.
  ASSERT_EQ(frame.channelValues.size(), 2u);
  EXPECT_EQ(frame.channelValues[0].first, "recorded.coolantTemperature");
  EXPECT_NE(frame.channelValues[0].second.find("92°C"), std::string::npos);
  // The label comes from the id itself: "can.oil_pressure" loses its prefix and its underscore
  // becomes a space.
  EXPECT_EQ(frame.channelValues[1].second, video_overlay::labelledMetric("oil pressure", "4.2"));

  EXPECT_TRUE(videoOverlaySampleFrame(*texts, labels, SessionVideoLayoutDocument{}).channelValues.empty());
}

TEST(VideoOverlayStaticPreviewTest, SampleTextsOnlyForLayoutsWithTrackOrIntroWidgets) {
  const auto texts = english();
  const auto labels = labelsOf(*texts);
  SessionVideoLayoutDocument plain;
  plain.widgets = {widgetOf(OverlayWidgetType::speedGauge)};
  EXPECT_FALSE(videoOverlayStaticPainterInputs(*texts, labels, plain).trackText);

  SessionVideoLayoutDocument titled;
  titled.widgets = {widgetOf(OverlayWidgetType::trackDate), widgetOf(OverlayWidgetType::introTitle)};
  const auto inputs = videoOverlayStaticPainterInputs(*texts, labels, titled);
  // The chained check has to be fatal, since the next line dereferences trackDate.
  ASSERT_TRUE(inputs.trackText && inputs.trackText->trackDate && inputs.trackText->introTitle);
  // Compared in lower case, so the test holds however the sample text is capitalised.
  EXPECT_EQ(QString::fromStdString(inputs.trackText->trackDate->track).toLower(), "track name");
  EXPECT_EQ(inputs.timelineMode, OverlayTimelineMode::design);
  EXPECT_EQ(inputs.route->points().size(), 7u);
  EXPECT_EQ(inputs.heartRateTrace->points().back().heartRateBpm, 154);
}

TEST(VideoOverlayStaticPreviewTest, CompositeStageHoldsBackgroundPreviewAndLayersAtItsAspect) {
  auto layout = overlay_layouts::builtInDefaultVideoOverlayLayout();
  auto* background = new QWidget;
  auto* preview = new VideoOverlayStaticPreview(layout);
  VideoOverlayCompositePreview plain(16.0 / 9.0, background, preview, 8);
  // Shown before it is resized: Qt holds back the resize event of a hidden widget until it is
  // shown, and the stage geometry is read right after the resize.
  plain.show();
  plain.resize(400, 400);
  // Width is the limit here: 400 × 9 / 16 = 225 high. The 175 left over is split above and below,
  // and 87.5 rounds to 88.
  EXPECT_EQ(plain.stageRect(), QRect(0, 88, 400, 225));
  EXPECT_EQ(plain.stageChildren(), (std::vector<QWidget*>{background, preview}));
  EXPECT_EQ(preview->size(), QSize(400, 225));

  QWidget* made = nullptr;
  QSize lastStage;
  VideoOverlayCompositePreview layered(9.0 / 16.0, nullptr, new VideoOverlayStaticPreview(layout), 2,
                                       [&](QSize stage, QWidget* parent) {
                                         // Both captures are overwritten on each call, so they
                                         // describe the latest stage even if the layers are built
                                         // more than once.
                                         made = new QWidget(parent);
                                         lastStage = stage;
                                         return std::vector<QWidget*>{made};
                                       });
  layered.show();
  layered.resize(300, 160);
  // Height is the limit this time: 160 × 9 / 16 = 90 wide, well inside the 300 available.
  EXPECT_EQ(lastStage, QSize(90, 160));
  // A null background adds no child, which leaves the preview and the made layer. The layer comes
  // last, so it lies above the preview.
  ASSERT_EQ(layered.stageChildren().size(), 2u);
  EXPECT_EQ(layered.stageChildren().back(), made);
}

TEST(VideoOverlayStaticPreviewTest, CameraPlaceholderDrawsOnlyForAVisibleCameraWidget) {
  auto camera = widgetOf(OverlayWidgetType::camera);
  camera.cameraConfig.sourceId = "phoneRear";
  auto hidden = camera;
  hidden.visible = false;
  auto layout = std::make_shared<SessionVideoLayoutDocument>();
  layout->widgets = {camera, hidden, widgetOf(OverlayWidgetType::speedGauge)};
  // Below the list, the hidden camera, a widget that is no camera, and one past the end of three
  // widgets: each must give an empty placeholder, not an out-of-range read.
  for (const std::int64_t index : {-1, 1, 2, 3}) {
    SCOPED_TRACE(index);
    const VideoOverlayCameraPlaceholder placeholder(layout, index);
    EXPECT_FALSE(placeholder.cameraWidget());
    EXPECT_EQ(placeholder.size(), QSize(0, 0));
  }
  // Without localisations the raw id; with them the tile's kind.
  const VideoOverlayCameraPlaceholder bare(layout, 0);
  EXPECT_EQ(bare.sourceLabel(), "phoneRear");
  QWidget window;
  l10n::LocalizationScope::install(&window, english());
  // The scope is found through the parent, so it is installed on the window first. The window is
  // also declared first, so this child on the stack is destroyed before its parent, which would
  // otherwise try to delete it.
  const VideoOverlayCameraPlaceholder localised(layout, 0, &window);
  EXPECT_NE(localised.sourceLabel(), "phoneRear");
  EXPECT_FALSE(localised.sourceLabel().isEmpty());
}

TEST(VideoOverlayStaticPreviewTest, ScreenshotsOfThePreviewInEnglishAndArabic) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  registerOverlayFonts();
  // A layout of every kind the previews draw alone.
  auto titled = std::make_shared<SessionVideoLayoutDocument>(*overlay_layouts::builtInDefaultVideoOverlayLayout());
  for (const auto type : {OverlayWidgetType::topTimingPill, OverlayWidgetType::sectorStatus, OverlayWidgetType::trackDate,
                          OverlayWidgetType::introTitle}) {
    // Appended to a copy, so the shared built-in layout stays as it is for the "default" pictures.
    titled->widgets.push_back(widgetOf(type));
  }
  for (const char* language : {"en", "ar"}) {
    const std::shared_ptr<const l10n::AppLocalizations> texts =
        l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    // Both pairs must have one type for the braced list to compile, hence the explicit conversion
    // of the non-const pointer.
    for (const auto& [name, layout] : {std::pair{"default", overlay_layouts::builtInDefaultVideoOverlayLayout()},
                                       std::pair{"titled", overlay_layouts::SessionVideoLayoutDocumentPtr(titled)}}) {
      QWidget window;
      l10n::LocalizationScope::install(&window, texts);
      window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(16, 16, 16, 16);
      column->addWidget(new VideoOverlayCompositePreview(16.0 / 9.0, nullptr, new VideoOverlayStaticPreview(layout), 8));
      // The extra 32 is the two 16-pixel margins, leaving the stage exactly 1280 × 720.
      window.resize(1280 + 32, 720 + 32);
      window.show();
      // The condition is never met, so the loop runs for the full 300 ms, giving the window time
      // to be mapped and painted before the grab.
      testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
      QPixmap shot = window.screen()->grabWindow(window.winId());
      // Where the screen cannot be grabbed the pixmap is null, and the widget is rendered directly
      // instead.
      if (shot.isNull()) shot = window.grab();
      const QString path = folder + QStringLiteral("/overlay_preview_%1_%2.png").arg(name, language);
      ASSERT_TRUE(shot.save(path)) << path.toStdString();
    }
  }
}

}  // namespace
}  // namespace quorvane::video_overlay
