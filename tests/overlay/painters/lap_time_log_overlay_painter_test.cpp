/*
 * Checks the lap time log: the geometry of its title, session best line, column headers and rows,
 * and the texts and bands painted into it. The helpers build a widget and a frame, paint either
 * the chrome or the values onto a recording device, and return the records with the geometry
 * computed from the same context. The tests then compare recorded positions, sizes and colours
 * with that geometry. Long words in other languages get special attention, since they have to
 * shrink or be shortened without running into their neighbours. One test writes pictures instead
 * and is skipped unless a folder is set.
 */
#include "overlay/painters/lap_time_log_overlay_painter.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "tests/support/recording_paint_device.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayWidgetType;
using video_overlay::labelledMetric;
using video_overlay::SessionVideoOverlayFrame;
using testing::RecordingPaintDevice;

SessionVideoLayoutWidget logWidget(int rows = 5, bool title = true, bool background = true) {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::lapTimeLog;
  widget.lapTimeLogConfig = {rows, title};
  widget.background.visible = background;
  return widget;
}

// Lap 9 is running and laps 8 to 6 are in the log, newest first. The session best time equals that
// of lap 8, so looking up "1:31.20" finds two texts when the log rows are shown.
SessionVideoOverlayFrame logFrame(std::string sessionBestLabel = "Session best") {
  SessionVideoOverlayFrame frame;
  frame.sessionBestLap = labelledMetric(sessionBestLabel, "1:31.20");
  frame.lap = labelledMetric("Lap", "9");
  frame.lapTime = labelledMetric("Time", "0:45.10");
  frame.delta = labelledMetric("Delta", "+0.30");
  frame.lapIsTimed = true;
  frame.lapLog = {{"8", "1:31.20", "-0.50"}, {"7", "1:31.70", "--"}, {"6", "1:32.00", "+0.80"}};
  return frame;
}

struct Painted {
  // Held by pointer so that its address stays the same when the struct is moved; the painter in
  // paintLog still refers to the device while the result is being returned.
  std::unique_ptr<RecordingPaintDevice> device = std::make_unique<RecordingPaintDevice>(QSize(1920, 1080));
  LapTimeLogGeometry geometry;
};

// Paints one layer only, so tests can count the chrome's shapes without texts or outlines among
// them. The frame is not used for the chrome.
Painted paintLog(const SessionVideoLayoutWidget& widget, const SessionVideoOverlayFrame& frame, bool chrome) {
  Painted painted;
  QPainter painter(painted.device.get());
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  const LapTimeLogOverlayPainter log("Lap times");
  if (chrome) {
    log.drawChrome(context, widget);
  } else {
    log.drawValues(context, widget, frame);
  }
  painted.geometry = lapTimeLogGeometry(context, widget);
  // The local painter is destroyed as the function returns, so callers read a device that is no
  // longer being painted on.
  return painted;
}

TEST(LapTimeLogTest, TheReferenceRectGrowsWhenTheTitleOrRowsAreLeftOut) {
  RecordingPaintDevice device(QSize(1920, 1080));
  QPainter painter(&device);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  const double height = context.rectOf(logWidget()).height();
  struct Case {
    int rows;
    bool title;
    double factor;
    double sessionBestTop;
  };
  // The factor is the share of the reference height that the shown parts fill. Leaving out the
  // title takes off 0.1 (0.815 to 0.715), and each row left out takes off 0.095, so one row
  // instead of five gives 0.815 − 4 × 0.095 = 0.435. Dividing the unchanged widget height by a
  // smaller factor makes the reference rect taller.
  for (const Case& c : std::vector<Case>{{5, true, 0.815, 0.1}, {5, false, 0.715, 0.0}, {1, true, 0.435, 0.1}}) {
    const auto g = lapTimeLogGeometry(context, logWidget(c.rows, c.title));
    EXPECT_NEAR(g.reference.height(), height / c.factor, 1e-9);
    EXPECT_EQ(g.title.has_value(), c.title);
    EXPECT_EQ(g.rows.size(), static_cast<std::size_t>(c.rows));
    // Without a title the session best line moves up to the very top of the reference rect.
    EXPECT_NEAR(g.sessionBest.top() - g.reference.top(), c.sessionBestTop * g.reference.height(), 1e-9);
    // Whatever is left out, the last row has to end at the widget's bottom edge, so the log fills
    // its box.
    EXPECT_NEAR(g.rows.back().bottom(), context.rectOf(logWidget()).bottom(), 1e-9);
  }
  // At its default place on a landscape canvas the log has scale 1.
  EXPECT_NEAR(lapTimeLogGeometry(context, logWidget()).scale, 1.0, 1e-9);
}

TEST(LapTimeLogTest, RowsShowTheCurrentLapThenTheLogWithDeltaColours) {
  const Painted painted = paintLog(logWidget(), logFrame(), false);
  const auto& g = painted.geometry;
  // Expects the text exactly once. If it is missing, an empty record is returned, so the test
  // reports failures instead of indexing into an empty list.
  auto only = [&](const QString& t) {
    const auto found = painted.device->textsNamed(t);
    EXPECT_EQ(found.size(), 1u) << t.toStdString();
    return found.empty() ? testing::RecordedText{} : found.front();
  };
  EXPECT_EQ(only("LAP TIMES").color.rgba(), overlay_colors::kValue);
  EXPECT_NEAR(only("LAP TIMES").centerX(), g.reference.center().x(), 0.5);
  EXPECT_NEAR(only("9").left(), g.lapX, 1.0 / 32);  // glyph positions are in 1/64 px
  EXPECT_NEAR(only("0:45.10").left(), g.timeX, 1.0 / 32);
  EXPECT_EQ(only("+0.30").color.rgba() == overlay_colors::kLoss, true);
  EXPECT_NEAR(only("8").left(), g.lapX, 1.0 / 32);
  EXPECT_EQ(only("-0.50").color.rgba(), overlay_colors::kGain);
  // Deltas are aligned by their right edge, unlike the lap and time columns, which are aligned by
  // their left edge.
  EXPECT_NEAR(only("-0.50").right(), g.deltaRightX, 1.0 / 32);
  // A placeholder delta is neither gain nor loss and keeps the plain value colour.
  EXPECT_EQ(only("--").color.rgba(), overlay_colors::kValue);
  for (const QString header : {"LAP", "TIME", "DELTA"}) EXPECT_EQ(only(header).color.rgba(), overlay_colors::kLabel);
  // The default widget has scale 1, so the row size is 0.0135 × 1920 = 25.92 px with no further
  // factor.
  const double rowSize = 0.0135 * 1920;
  EXPECT_NEAR(only("8").size, rowSize, 1e-9);
  // Row j + 1 holds entry j: "6" is the fourth row.
  const auto six = only("6");
  EXPECT_GT(six.origin.y(), g.rows[3].top());
  EXPECT_LT(six.origin.y(), g.rows[3].bottom());
}

TEST(LapTimeLogTest, AnUntimedLapOrASingleRowShowsOnlyTheCurrentLap) {
  auto frame = logFrame();
  frame.lapIsTimed = false;
  // The running lap loses its time and delta when it is not timed, but the logged rows stay, as
  // "+0.80" of lap 6 shows.
  const Painted untimed = paintLog(logWidget(), frame, false);
  EXPECT_TRUE(untimed.device->textsNamed("0:45.10").empty());
  EXPECT_TRUE(untimed.device->textsNamed("+0.30").empty());
  EXPECT_EQ(untimed.device->textsNamed("+0.80").size(), 1u);
  // The first row belongs to the running lap, so a log of one row has no room for entries and lap
  // 8 disappears.
  const Painted single = paintLog(logWidget(1), logFrame(), false);
  EXPECT_TRUE(single.device->textsNamed("8").empty());
  EXPECT_EQ(single.device->textsNamed("9").size(), 1u);
}

TEST(LapTimeLogTest, ALongSessionBestLabelKeepsItsLastWordThenShrinksWithItsValue) {
  struct Case {
    SessionVideoLayoutWidget widget;
    std::string label;
    QString drawn;
    bool shrunk;
  };
  // A label that does not fit beside its value is first cut to its last word, "FAR" here, which
  // then fits at full size. Only a single word that is still too wide makes the line shrink.
  const std::vector<Case> cases = {
      {logWidget(), "Best", "BEST", false},
      {logWidget(), "Best lap of the whole session so far", "FAR", false},
      // One word too long to give way: label and value shrink together.
      {logWidget(), "Allerschnellsterundenzeitdersitzung", "ALLERSCHNELLSTERUNDENZEITDERSITZUNG", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Painted painted = paintLog(c.widget, logFrame(c.label), false);
    const auto label = painted.device->textsNamed(c.drawn);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].color.rgba(), overlay_colors::kAccent);
    // Lap 8 has the same time in the log, so there are two matches. The session best is the first
    // one drawn, and index 0 relies on that order.
    const auto value = painted.device->textsNamed("1:31.20");
    ASSERT_FALSE(value.empty());
    const double s = painted.geometry.scale;
    // Actual size over designed size: 1 means not shrunk. The value has its own designed size,
    // 0.02 against 0.011 of the width, so equal ratios prove a common factor.
    const double ratio = label[0].size / (0.011 * 1920 * s);
    EXPECT_NEAR(value[0].size / (0.02 * 1920 * s), ratio, 1e-9);  // both by the same factor
    EXPECT_EQ(ratio < 1 - 1e-9, c.shrunk);
    EXPECT_LE(value[0].right(), painted.geometry.deltaRightX + 0.05);
  }
}

TEST(LapTimeLogTest, ColumnHeadersShrinkTogetherUntilNoneRunsIntoTheNext) {
  struct Case {
    std::string lap;
    std::string time;
    std::string delta;
    bool shrunk;
  };
  // Whether the headers shrink depends on the words together. "vs session" fits beside "Lap time"
  // but not beside "Temps au tour", and one overlong lap header shrinks the short "Time" and
  // "Delta" with it.
  const std::vector<Case> cases = {
      {"Lap", "Time", "Delta", false},
      {"Lap", "Lap time", "vs session", false},
      {"Tour", "Temps au tour", "vs session", true},
      {"Vuelta", "Tiempo de vuelta", "vs. sesión", true},
      {"Allerschnellsterundenbezeichnung", "Time", "Delta", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    auto frame = logFrame();
    frame.lap = labelledMetric(c.lap, "9");
    frame.lapTime = labelledMetric(c.time, "0:45.10");
    frame.delta = labelledMetric(c.delta, "+0.30");
    const Painted painted = paintLog(logWidget(), frame, false);
    const auto& g = painted.geometry;
    auto header = [&](const std::string& text) {
      // Upper-cased through QString, which also handles accented letters: "vs. sesión" is looked
      // up as "VS. SESIÓN".
      const auto found = painted.device->textsNamed(QString::fromStdString(text).toUpper());
      EXPECT_EQ(found.size(), 1u) << text;
      return found.empty() ? testing::RecordedText{} : found.front();
    };
    const auto lap = header(c.lap);
    const auto time = header(c.time);
    const auto delta = header(c.delta);
    EXPECT_LT(lap.right(), time.left());
    EXPECT_LT(time.right(), delta.left());
    // Shrinking must not move the columns: the delta header stays on its right edge and the time
    // header on its left edge, in line with the values below them.
    EXPECT_NEAR(delta.right(), g.deltaRightX, 0.05);
    EXPECT_NEAR(time.left(), g.timeX, 0.05);
    // One size for the three; smaller than the designed one only where the words need it.
    EXPECT_EQ(lap.size, time.size);
    EXPECT_EQ(time.size, delta.size);
    // The designed size is 0.0105 × 1920 = 20.16 px at scale 1; the small tolerance keeps rounding
    // from counting as shrinking.
    EXPECT_EQ(time.size < 0.0105 * 1920 * g.scale - 1e-9, c.shrunk);
    EXPECT_GT(time.size, 0.0);
  }
}

// Pictures of the log with the French and Spanish headers, when QUORVANE_SCREENSHOT_DIR names a folder.
TEST(LapTimeLogTest, HeaderPicturesInFrenchAndSpanish) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  // The pictures are for viewing. Apart from saving them, nothing is checked, so an ordinary run
  // skips the test.
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  struct Words {
    const char* language;
    std::string title, bestLabel, lap, time, delta;
  };
  for (const Words& w : std::vector<Words>{
           {"fr", "Temps au tour", "Meilleur de la session", "Tour", "Temps au tour", "vs session"},
           {"es", "Tiempos por vuelta", "Mejor de la sesión", "Vuelta", "Tiempo de vuelta", "vs. sesión"}}) {
    auto frame = logFrame(w.bestLabel);
    frame.lap = labelledMetric(w.lap, "9");
    frame.lapTime = labelledMetric(w.time, "0:45.10");
    frame.delta = labelledMetric(w.delta, "+0.30");
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    // An opaque colour stands in for the video, so the translucent bands can be judged against
    // something.
    image.fill(QColor(40, 90, 60));
    QRect shown;
    {
      // The inner block ends the painter before the image is cropped and replaced below; the rect
      // is declared outside because the context ends with the block.
      QPainter painter(&image);
      const OverlayPaintContext context(painter, QSizeF(1920, 1080));
      const LapTimeLogOverlayPainter log(QString::fromStdString(w.title));
      log.drawChrome(context, logWidget());
      log.drawValues(context, logWidget(), frame);
      // The log's box with a 16 px margin on each side, rounded outwards to whole pixels.
      shown = context.rectOf(logWidget()).toAlignedRect().adjusted(-16, -16, 16, 16);
    }
    image = image.copy(shown);
    // One file per language, such as overlay_lap_log_header_fr.png. Saving does not create the
    // folder, so a missing one fails here.
    ASSERT_TRUE(image.save(folder + QStringLiteral("/overlay_lap_log_header_%1.png").arg(QLatin1String(w.language))));
  }
}

TEST(LapTimeLogTest, ChromeDrawsBandsOnlyOverAVisibleBackground) {
  const Painted visible = paintLog(logWidget(3), logFrame(), true);
  // Rows count from 0, so three rows give two even bands (0 and 2) and one odd band (1).
  EXPECT_EQ(visible.device->shapesFilled(0xCC0A0D10).size(), 2u);  // even rows
  EXPECT_EQ(visible.device->shapesFilled(0xCC11161B).size(), 1u);  // odd rows
  EXPECT_EQ(visible.device->shapesFilled(overlay_colors::kAccent).size(), 1u);
  EXPECT_EQ(visible.device->shapesFilled(0xE60A0D10).size(), 2u);  // title and column header
  const Painted untitled = paintLog(logWidget(3, false), logFrame(), true);
  // Without a title only the column header band is left in this colour.
  EXPECT_EQ(untitled.device->shapesFilled(0xE60A0D10).size(), 1u);
  const Painted hidden = paintLog(logWidget(5, true, false), logFrame(), true);
  // Hiding the background removes all the chrome, title and header bands included; the outlines
  // checked next keep the values readable without it.
  EXPECT_TRUE(hidden.device->shapes().empty());
  const Painted hiddenValues = paintLog(logWidget(5, true, false), logFrame(), false);
  // Every text outlined.
  EXPECT_EQ(hiddenValues.device->shapesStroked(0xFF000000).size(), hiddenValues.device->texts().size());
}

TEST(LapTimeLogTest, AnEmptyLogAndEmptyTitleDrawNoTextForThem) {
  auto frame = logFrame();
  frame.lapLog.clear();
  // Painted by hand because paintLog always passes a title. The block ends the painter before the
  // texts are counted.
  Painted painted;
  {
    QPainter painter(painted.device.get());
    const OverlayPaintContext context(painter, QSizeF(1920, 1080));
    LapTimeLogOverlayPainter("").drawValues(context, logWidget(), frame);
  }
  // Session best (label and value), three headers and the current lap's three cells.
  EXPECT_EQ(painted.device->texts().size(), 8u);
}

}  // namespace
}  // namespace quorvane::video_overlay
