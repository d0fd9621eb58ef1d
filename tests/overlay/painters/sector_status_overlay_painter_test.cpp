/*
 * Checks the sector status widget by recording what it draws, shapes and text runs with their
 * geometry and colours, instead of comparing pixels. Each values test builds a frame with
 * frameWith, changes the fields it is about, and paints it through paintValues, which returns the
 * recording. The widget is placed so that one grid unit is one pixel, so expected positions are
 * the canvas offset (100, 200) plus grid units. Chrome is painted and checked on its own in the
 * last test.
 */
#include "overlay/painters/sector_status_overlay_painter.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "tests/support/recording_paint_device.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayWidgetType;
using video_overlay::SessionVideoOverlayFrame;
using lap_timing::SessionVideoSectorStatus;
using testing::RecordingPaintDevice;
using S = SessionVideoSectorStatus;

constexpr QRgb kPendingCell = 0xFF141A20;

// The widget at exactly 606 × 84 pixels at (100, 200), so one grid unit is one pixel.
SessionVideoLayoutWidget gridWidget(bool background = true) {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::sectorStatus;
  widget.placement = OverlayBoundsPlacement{100.0 / 1920, 200.0 / 1080, 606.0 / 1920, 84.0 / 1080};
  widget.background.visible = background;
  return widget;
}

struct Painted {
  // Held by pointer because a paint device can't be copied, and because the device must keep its
  // address: the QPainter in paintValues still points at it while the result is being returned.
  std::unique_ptr<RecordingPaintDevice> device = std::make_unique<RecordingPaintDevice>(QSize(1920, 1080));

  // Recognises cells by geometry alone: filled shapes whose top is at y 246, 46 units below the
  // widget's top. Moving the widget in gridWidget or the row in the painter makes this come back
  // empty.
  std::vector<testing::RecordedShape> cells() const {
    std::vector<testing::RecordedShape> out;
    for (const auto& s : device->shapes()) {
      if (s.fill && std::abs(s.bounds.top() - 246) < 0.01) out.push_back(s);
    }
    return out;
  }
  // Gives the first match in drawing order. Where the same text can be drawn more than once, read
  // textsNamed instead.
  std::optional<testing::RecordedText> text(const QString& t) const {
    const auto found = device->textsNamed(t);
    if (found.empty()) return std::nullopt;
    return found.front();
  }
  // The first run of a text that a fallback face may have split into runs ("Δ" is not in every face).
  std::optional<testing::RecordedText> firstRunOf(const QString& t) const {
    for (const auto& run : device->texts()) {
      // The empty check matters because every string starts with the empty string, so an empty run
      // would otherwise match any text.
      if (!run.text.isEmpty() && t.startsWith(run.text)) return run;
    }
    return std::nullopt;
  }
};

Painted paintValues(const SessionVideoOverlayFrame& frame, bool background = true) {
  Painted painted;
  QPainter painter(painted.device.get());
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  SectorStatusOverlayPainter().drawValues(context, gridWidget(background), frame);
  return painted;
}

// Fills only the session-best slot. With no summary, progress or held result set, a test adds just
// the fields that select the mode it wants.
SessionVideoOverlayFrame frameWith(std::vector<S> states) {
  SessionVideoOverlayFrame frame;
  frame.sectorComparisons.sessionBestSlot.label = "VS BEST";
  frame.sectorComparisons.sessionBestSlot.states = std::move(states);
  return frame;
}

TEST(SectorStatusTest, CellsSpanTheRowWithGapsAndTheLastEndsAtTheRowEnd) {
  struct Case {
    std::vector<S> states;
    double gap;
  };
  // The row runs from 125 to 560, 435 pixels. Three cells with two gaps of 6 leave 423, so each is
  // 141 wide: 125 to 266, 272 to 413 and 419 to 560. A single cell has no gap and takes the full
  // 435.
  for (const Case& c : std::vector<Case>{{{S::sessionBest}, 0}, {{S::pending, S::offTarget, S::allTimeBest}, 6}}) {
    const Painted painted = paintValues(frameWith(c.states));
    const auto cells = painted.cells();
    ASSERT_EQ(cells.size(), c.states.size());
    EXPECT_NEAR(cells.front().bounds.left(), 125, 1e-6);
    EXPECT_NEAR(cells.back().bounds.right(), 560, 1e-6);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].fill->rgba(), sectorStatusColor(c.states[i]).rgba());
      EXPECT_NEAR(cells[i].bounds.height(), 12, 1e-6);
      if (i > 0) {
        EXPECT_NEAR(cells[i].bounds.left() - cells[i - 1].bounds.right(), c.gap, 1e-6);
      }
    }
  }
  // The loop above compares cells with sectorStatusColor itself, so these two lines tie that
  // function to fixed colours.
  EXPECT_EQ(sectorStatusColor(S::pending).rgba(), kPendingCell);
  EXPECT_EQ(sectorStatusColor(S::allTimeBest).rgba(), overlay_colors::kPurple);
}

TEST(SectorStatusTest, TheReadoutModeDecidesLabelValueAndColour) {
  // The loop dereferences label, value and both colours without testing them, so each row has to
  // fill them in. benchmarkLabel says whether "VS BEST" is drawn.
  struct Case {
    std::string name;
    std::function<void(SessionVideoOverlayFrame&)> setUp;
    std::optional<QString> label;
    std::optional<QRgb> labelColour;
    std::optional<QString> value;
    std::optional<QRgb> valueColour;
    bool benchmarkLabel;
  };
  // Three modes show up here. A running sector uses the accent colour; a held result takes the
  // colour of its status, but only if its delta isn't empty; a lap summary replaces the benchmark
  // label with deltas and colours the total by sign, "+0.25" as a loss and "--" as neutral.
  const std::vector<Case> cases = {
      {"running",
       [](SessionVideoOverlayFrame& f) {
         f.sectorProgress.currentSectorLabel = "S2";
         f.sectorProgress.currentSectorElapsed = "12.34";
       },
       "S2", overlay_colors::kAccent, "12.34", overlay_colors::kAccent, true},
      {"held latest",
       [](SessionVideoOverlayFrame& f) {
         f.sectorProgress.holdLatestResult = true;
         f.sectorComparisons.sessionBestSlot.latestSectorLabel = "S1";
         f.sectorComparisons.sessionBestSlot.latestDelta = "-0.12";
         f.sectorProgress.latestCompletedStatus = S::allTimeBest;
       },
       "S1 Δ", overlay_colors::kPurple, "-0.12", overlay_colors::kPurple, true},
      {"held latest without a status, all pending",
       [](SessionVideoOverlayFrame& f) {
         f.sectorProgress.holdLatestResult = true;
         f.sectorComparisons.sessionBestSlot.latestSectorLabel = "S1";
         f.sectorComparisons.sessionBestSlot.latestDelta = "+0.30";
       },
       "S1 Δ", kPendingCell, "+0.30", kPendingCell, true},
      {"held latest with an empty delta runs",
       [](SessionVideoOverlayFrame& f) {
         f.sectorProgress.holdLatestResult = true;
         f.sectorComparisons.sessionBestSlot.latestSectorLabel = "S1";
         f.sectorComparisons.sessionBestSlot.latestDelta = "";
         f.sectorProgress.currentSectorLabel = "S2";
         f.sectorProgress.currentSectorElapsed = "3.10";
       },
       "S2", overlay_colors::kAccent, "3.10", overlay_colors::kAccent, true},
      {"summary",
       [](SessionVideoOverlayFrame& f) {
         f.sectorComparisons.sessionBestSlot.lapSummaryDeltas = {"-0.10", std::nullopt};
         f.sectorComparisons.sessionBestSlot.lapSummaryTotalDelta = "+0.25";
       },
       "Δ", overlay_colors::kLabel, "+0.25", overlay_colors::kLoss, false},
      {"summary with a missing total",
       [](SessionVideoOverlayFrame& f) {
         f.sectorComparisons.sessionBestSlot.lapSummaryDeltas = {"-0.10"};
         f.sectorComparisons.sessionBestSlot.lapSummaryTotalDelta = "--";
       },
       "Δ", overlay_colors::kLabel, "--", overlay_colors::kValue, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = frameWith({S::pending, S::pending, S::pending});
    c.setUp(frame);
    const Painted painted = paintValues(frame);
    const auto label = painted.firstRunOf(*c.label);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->color.rgba(), *c.labelColour);
    // If "Δ" came from a fallback face, the run found is only part of the label and its centre
    // says nothing about the whole. The expected centre, 545.5, is midway between the divider at
    // 485 and the widget's right edge at 606.
    if (label->text == *c.label) {
      EXPECT_NEAR(label->centerX(), 100 + 545.5, 0.5);
    }
    EXPECT_NEAR(label->origin.y(), 233, 1e-6);
    EXPECT_NEAR(label->size, 18, 1e-9);
    // The readout's value is drawn last.
    const auto values = painted.device->textsNamed(*c.value);
    ASSERT_FALSE(values.empty());
    const auto value = std::optional(values.back());
    EXPECT_EQ(value->color.rgba(), *c.valueColour);
    EXPECT_NEAR(value->origin.y(), 263, 1e-6);
    EXPECT_EQ(painted.text("VS BEST").has_value(), c.benchmarkLabel);
  }
}

TEST(SectorStatusTest, SummaryDeltasSitOverTheirCellsAndMissingOnesAreGrey) {
  auto frame = frameWith({S::sessionBest, S::offTarget, S::pending});
  frame.sectorComparisons.sessionBestSlot.lapSummaryDeltas = {"-0.10", std::nullopt};
  frame.sectorComparisons.sessionBestSlot.lapSummaryTotalDelta = "-0.05";
  // Set on purpose: with a current sector present, the missing outline checked at the end can only
  // be due to summary mode.
  frame.sectorProgress.currentSectorIndex = 1;
  const Painted painted = paintValues(frame);
  const auto cells = painted.cells();
  ASSERT_EQ(cells.size(), 3u);
  const auto first = painted.text("-0.10");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->color.rgba(), overlay_colors::kGain);
  EXPECT_NEAR(first->centerX(), cells[0].bounds.center().x(), 0.5);
  EXPECT_NEAR(first->origin.y(), 233, 1e-6);
  const auto missing = painted.device->textsNamed("--");
  // One is the explicit nullopt for the second cell; the other is the third cell, which lies past
  // the end of the two-entry delta list.
  ASSERT_EQ(missing.size(), 2u);
  for (const auto& m : missing) EXPECT_EQ(m.color.rgba(), overlay_colors::kLabel);
  EXPECT_EQ(painted.text("-0.05")->color.rgba(), overlay_colors::kGain);
  // No current-sector outline in summary mode.
  EXPECT_TRUE(painted.device->shapesStroked(overlay_colors::kAccent).empty());
}

TEST(SectorStatusTest, TheCurrentSectorCarriesATealOutlineInsideItsCell) {
  auto frame = frameWith({S::sessionBest, S::pending});
  frame.sectorProgress.currentSectorIndex = 1;
  const Painted painted = paintValues(frame);
  const auto outlines = painted.device->shapesStroked(overlay_colors::kAccent);
  ASSERT_EQ(outlines.size(), 1u);
  const auto cells = painted.cells();
  EXPECT_NEAR(outlines[0].strokeWidth, 2, 1e-9);
  EXPECT_TRUE(cells[1].bounds.contains(outlines[0].bounds));
  EXPECT_NEAR(outlines[0].bounds.left(), cells[1].bounds.left() + 1, 1e-6);

  // Without an index no cell is marked, even though the cells are still drawn.
  frame.sectorProgress.currentSectorIndex.reset();
  EXPECT_TRUE(paintValues(frame).device->shapesStroked(overlay_colors::kAccent).empty());
}

TEST(SectorStatusTest, LongValuesShrinkByLengthThenByWidthAndHiddenBackgroundsOutline) {
  auto frame = frameWith({});
  frame.sectorProgress.currentSectorLabel = "S1";
  frame.sectorProgress.currentSectorElapsed = "1:02.34";  // 7 code points
  const Painted painted = paintValues(frame);
  const auto value = painted.text("1:02.34");
  ASSERT_TRUE(value);
  // The base size 26 is scaled by 6 over the number of code points, so 7 of them give about 22.29.
  EXPECT_NEAR(value->size, 26.0 * 6 / 7, 1e-9);
  EXPECT_TRUE(painted.cells().empty());
  ASSERT_TRUE(painted.text("VS BEST"));

  // Twelve code points bring the size down to 13 by length. The width limit then applies: 121 is
  // the column from the divider at 485 to the edge at 606, less 4 for margin.
  frame.sectorProgress.currentSectorElapsed = "12:34:56.789";
  const Painted wide = paintValues(frame, false);
  const auto shrunk = wide.text("12:34:56.789");
  ASSERT_TRUE(shrunk);
  EXPECT_LE(shrunk->width, 121 - 4 + 0.01);
  // Outlined: a black stroke under each of the three texts.
  EXPECT_EQ(wide.device->shapesStroked(0xFF000000).size(), 3u);
}

TEST(SectorStatusTest, ChromeIsAPanelAndTheDivider) {
  RecordingPaintDevice device(QSize(1920, 1080));
  QPainter painter(&device);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  SectorStatusOverlayPainter().drawChrome(context, gridWidget());
  // Ends painting before the recording is read.
  painter.end();
  const auto dividers = device.shapesStroked(overlay_colors::kPanelBorder);
  ASSERT_EQ(dividers.size(), 1u);  // the panel's border is translucent
  // In grid units the divider stands at x 485 and runs from 20 to 65 down the widget.
  EXPECT_NEAR(dividers[0].bounds.left(), 585, 1e-6);
  EXPECT_NEAR(dividers[0].bounds.top(), 220, 1e-6);
  EXPECT_NEAR(dividers[0].bounds.bottom(), 265, 1e-6);
  EXPECT_NEAR(dividers[0].strokeWidth, 2, 1e-9);
}

}  // namespace
}  // namespace quorvane::video_overlay
