/*
 * Checks how titles are split into lines and how the track-date and intro-title painters lay out
 * their content on a 1920 by 1080 frame. The track-date tests build a widget and a text, paint
 * them into a recording device, and then look up the recorded texts by wording and the shapes by
 * colour. Expected positions are written as fractions of the frame, so they do not depend on the
 * painter's own arithmetic. The fade test paints into a real image instead, because it has to read
 * the alpha of finished pixels.
 */
#include "overlay/painters/track_date_painters.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "tests/support/recording_paint_device.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayTextAlignment;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::TrackDateOverlayStyle;
using video_overlay::SessionVideoIntroTitleText;
using video_overlay::SessionVideoTrackDateText;
using testing::RecordingPaintDevice;

TEST(BalancedTitleLinesTest, SplitsOnlyWhatDoesNotFitAtTheMostBalancedWord) {
  // One unit per character: easy to reason about.
  auto measure = [](const QString& s) { return static_cast<double>(s.size()); };
  struct Case {
    QString text;
    double max;
    QStringList lines;
  };
  // With one unit per character, the Spa title measures 28 against 20. Its splits give 7/20, 10/17
  // and 14/13, and the last is the most even. A limit does not guarantee a fit: "b ccc" is 5 wide
  // against 4, and a single word stays whole however long it is. Empty text still yields one empty
  // line, and runs of spaces collapse to one.
  const std::vector<Case> cases = {
      {"Short", 10, {"Short"}},
      {"", 0, {""}},
      {"Circuit de Spa Francorchamps", 20, {"Circuit de Spa", "Francorchamps"}},
      {"aa bb cc dd", 5, {"aa bb", "cc dd"}},
      {"aaa b ccc", 4, {"aaa", "b ccc"}},  // equal costs: the earlier split wins
      {"Nürburgring-Nordschleife", 5, {"Nürburgring-Nordschleife"}},
      {"  Brands   Hatch  Indy ", 10, {"Brands", "Hatch Indy"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(balancedTitleLines(c.text, measure, c.max), c.lines) << c.text.toStdString();
  }
}

SessionVideoLayoutWidget trackDateWidget(TrackDateOverlayStyle style, OverlayTextAlignment alignment,
                                         bool background = true) {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::trackDate;
  widget.trackDateConfig.style = style;
  widget.trackDateConfig.alignment = alignment;
  widget.background.visible = background;
  // The formula returns pixels for this frame size, while a placement holds fractions of the
  // frame, hence the divisions. Both must use the same 1920 by 1080 as the painting device, or the
  // expected rects in the tests no longer match.
  const auto rect = overlay_layouts::formulaTrackDateRect(style, 1920, 1080);
  widget.placement = OverlayBoundsPlacement{rect.left / 1920, rect.top / 1080, rect.width / 1920, rect.height / 1080};
  return widget;
}

// Fills all five fields, so tests that need a missing one build their own text.
SessionVideoTrackDateText fullText() {
  SessionVideoTrackDateText text;
  text.track = "Brands Hatch";
  text.layout = "Indy";
  text.car = "GT86";
  text.date = "Sat 12 Apr";
  text.time = "14:05";
  return text;
}

std::unique_ptr<RecordingPaintDevice> paintTrackDate(const SessionVideoLayoutWidget& widget,
                                                     const SessionVideoTrackDateText& text) {
  // A paint device cannot be copied, so it lives on the heap and its ownership passes to the
  // caller. The painter is a later local and is destroyed before the caller reads the recording,
  // which ends the painting.
  auto device = std::make_unique<RecordingPaintDevice>(QSize(1920, 1080));
  QPainter painter(device.get());
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  TrackDateOverlayPainter().drawValues(context, widget, video_overlay::SessionVideoOverlayFrame{}, &text);
  return device;
}

TEST(TrackDatePillTest, SegmentsAreSeparatedByDividers) {
  const auto widget = trackDateWidget(TrackDateOverlayStyle::pill, OverlayTextAlignment::left);
  // Shapes are looked up by their 8-bit colour, so this must round just as the painter's colour
  // does: 0.35 of 255 gives an alpha of 89.
  const QRgb divider = QColor::fromRgbF(0x9A / 255.0f, 0xA7 / 255.0f, 0xB2 / 255.0f, 0.35f).rgba();
  SessionVideoTrackDateText trackOnly;
  trackOnly.track = "Brands Hatch";
  // A lone track name is a single segment, so there is nothing to divide.
  EXPECT_EQ(paintTrackDate(widget, trackOnly)->shapesFilled(divider).size(), 0u);
  const auto full = paintTrackDate(widget, fullText());
  // Five texts but three dividers: the content forms four segments, and two of the texts share
  // one.
  EXPECT_EQ(full->shapesFilled(divider).size(), 3u);
  QStringList texts;
  // Texts are listed in the order they were painted, so the comparison below checks the sequence
  // as well as the wording.
  for (const auto& t : full->texts()) texts << t.text;
  EXPECT_EQ(texts, QStringList({"Brands Hatch", "Indy", "GT86", "Sat 12 Apr", "14:05"}));
  // The content is centred in the pill.
  const QRectF rect(0.29 * 1920, 0.093 * 1080, 0.42 * 1920, 0.052 * 1080);
  const auto all = full->texts();
  // Relies on the first text being the leftmost and the last the rightmost. The middle of their
  // outer edges must be within a pixel of 960, the centre of a pill that starts at 556.8 and is
  // 806.4 wide.
  EXPECT_NEAR((all.front().left() + all.back().right()) / 2, rect.center().x(), 1.0);

  // Without a background each divider takes two fills, one in the label colour and one in the
  // outline colour, so each lookup finds three.
  const auto hidden = paintTrackDate(trackDateWidget(TrackDateOverlayStyle::pill, OverlayTextAlignment::left, false),
                                     fullText());
  EXPECT_EQ(hidden->shapesFilled(overlay_colors::kLabel).size(), 3u);  // opaque dividers over black
  EXPECT_EQ(hidden->shapesFilled(overlay_colors::kOutline).size(), 3u);
}

TEST(TrackDateCardTest, AlignmentPlacesEveryLineAndTheDateRowFollowsTheBackground) {
  const QRectF rect(0.781 * 1920, 0.4 * 1080, 0.202 * 1920, 0.156 * 1080);
  // 24 pixels. The card spans x = 1499.52 to 1887.36, so its content runs from 1523.52 to 1863.36.
  const double inset = 0.0125 * 1920;
  {
    const auto device = paintTrackDate(trackDateWidget(TrackDateOverlayStyle::card, OverlayTextAlignment::right),
                                       fullText());
    // Every line ends at the right inset; the date row ends there with its time.
    for (const auto& t : device->texts()) {
      // The date shares its row with the time, which stands to its right, so the date cannot reach
      // the inset itself; its order is checked after the loop.
      if (t.text == "Sat 12 Apr") continue;
      EXPECT_NEAR(t.right(), rect.right() - inset, 1.0 / 16) << t.text.toStdString();
    }
    EXPECT_LT(device->textsNamed("Sat 12 Apr").front().right(), device->textsNamed("14:05").front().left());
  }
  {
    const auto device =
        paintTrackDate(trackDateWidget(TrackDateOverlayStyle::card, OverlayTextAlignment::left), fullText());
    EXPECT_NEAR(device->textsNamed("Sat 12 Apr").front().left(), rect.left() + inset, 1.0 / 32);
    // With a background the row is spread out: the date starts at the left inset and the time ends
    // at the right one.
    EXPECT_NEAR(device->textsNamed("14:05").front().right(), rect.right() - inset, 1.0 / 16);
    EXPECT_EQ(device->shapesStroked(overlay_colors::kPanelBorder).size(), 1u);  // the rule
  }
  {
    const auto device = paintTrackDate(
        trackDateWidget(TrackDateOverlayStyle::card, OverlayTextAlignment::left, false), fullText());
    const auto date = device->textsNamed("Sat 12 Apr").front();
    const auto time = device->textsNamed("14:05").front();
    EXPECT_NEAR(date.left(), rect.left() + inset, 1.0 / 32);
    // One row after the date, not at the opposite inset.
    EXPECT_GT(time.left(), date.right());
    // The gap may be at most about 20 pixels, 0.0104 of the frame width plus a tenth of a pixel
    // for rounding.
    EXPECT_LT(time.left() - date.right(), 0.0104 * 1920 + 0.1);
    EXPECT_LT(time.right(), rect.right() - inset - 1);
    EXPECT_TRUE(device->shapesStroked(overlay_colors::kPanelBorder).empty());
  }
}

TEST(TrackDateCardTest, ContentTallerThanTheCardIsScaledAndCentred) {
  auto widget = trackDateWidget(TrackDateOverlayStyle::card, OverlayTextAlignment::center);
  // Keeps the card's position and width but cuts its height from 0.156 to 0.04 of the frame, from
  // about 168 pixels to 43.2, too little for the full text at its normal size.
  widget.placement = OverlayBoundsPlacement{0.781, 0.4, 0.202, 0.04};
  const auto device = paintTrackDate(widget, fullText());
  const QRectF rect(0.781 * 1920, 0.4 * 1080, 0.202 * 1920, 0.04 * 1080);
  const auto texts = device->texts();
  // Calling front() and back() on an empty list would be undefined, so the test stops here if
  // nothing was painted.
  ASSERT_FALSE(texts.empty());
  // A text's origin lies on its baseline, so the ascent is taken off to reach the top of the first
  // line. The bottom is the last baseline itself, and the bounds below allow 3 pixels of slack.
  const double top = texts.front().origin.y() - texts.front().ascent;
  const double bottom = texts.back().origin.y();
  EXPECT_GT(top, rect.top() - 3);
  EXPECT_LT(bottom, rect.bottom() + 3);
  EXPECT_NEAR(texts.front().centerX(), rect.center().x(), 0.5);
}

TEST(IntroTitleTest, OpacityFadesThroughALayerAndZeroDrawsNothing) {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::introTitle;
  SessionVideoIntroTitleText text;
  text.track = "Brands Hatch";
  auto paintAt = [&](double opacity) {
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const OverlayPaintContext context(painter, QSizeF(1920, 1080));
    IntroTitleOverlayPainter().drawValues(context, widget, &text, opacity);
    return image;
  };
  const QImage full = paintAt(1);
  const QImage half = paintAt(0.5);
  const QImage none = paintAt(0);
  // Truncates to pixel (537, 324), a spot in the panel near its upper left, away from the centred
  // title.
  const QPoint inPanel(static_cast<int>(0.28 * 1920), static_cast<int>(0.3 * 1080));
  EXPECT_NEAR(qAlpha(full.pixel(inPanel)), 189, 2);  // 0.74 panel
  // Half of the panel's 0.74 is 0.37, and 0.37 × 255 is about 94.
  EXPECT_NEAR(qAlpha(half.pixel(inPanel)), 95, 3);
  EXPECT_EQ(qAlpha(none.pixel(inPanel)), 0);
  // The accent bar sits above the title even without subtitle and date line.
  bool accent = false;
  // Walks down the frame's centre column from row 312 to row 630 and stops at the first pixel that
  // is strong in green and blue but weak in red. Colour ranges rather than an exact value leave
  // room for blended edges.
  for (int y = static_cast<int>(0.289 * 1080); y < static_cast<int>(0.585 * 1080) && !accent; ++y) {
    const QColor c = full.pixelColor(960, y);
    accent = c.green() > 180 && c.blue() > 160 && c.red() < 80;
  }
  EXPECT_TRUE(accent);
  {
    RecordingPaintDevice device(QSize(1920, 1080));
    QPainter painter(&device);
    const OverlayPaintContext context(painter, QSizeF(1920, 1080));
    // Opacity is 1 here, so the null text alone must be what keeps the recording empty.
    IntroTitleOverlayPainter().drawValues(context, widget, nullptr, 1);
    painter.end();
    EXPECT_TRUE(device.items().empty());
  }
}

}  // namespace
}  // namespace quorvane::video_overlay
