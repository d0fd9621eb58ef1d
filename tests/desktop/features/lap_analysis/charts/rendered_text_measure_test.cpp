/*
 * Measures text on a plain QWidget and compares the results mostly with one another, so that
 * hardly any expected width depends on the font in use. The unwrapped one-line width serves as the
 * yardstick for the bold, wrapped and large-font cases.
 */
#include "ui/text/rendered_text_measure.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace quorvane::text {
namespace {

// The preference outlives a single measurement, so the destructor sets it back to false on every
// way out of the test. It does not bring back an earlier true.
struct BoldTextPreference {
  explicit BoldTextPreference(bool bold) { setBoldTextPreferred(bold); }
  ~BoldTextPreference() { setBoldTextPreferred(false); }
};

TEST(RenderedTextMeasure, BoldTextPreferenceMeasuresWider) {
  QWidget place;
  const QString text = QStringLiteral("Align the camera with the data");
  const double regular = measureRenderedText(&place, text, 1).width;
  BoldTextPreference bold(true);
  EXPECT_GT(measureRenderedText(&place, text, 1).width, regular);
}

TEST(RenderedTextMeasure, WrappingBeyondTheLineLimitIsReported) {
  QWidget place;
  const QString text = QStringLiteral("one two three four five six seven eight nine ten");
  const double natural = measureRenderedText(&place, text, 1).width;
  // Ten words squeezed into a quarter of their one-line width need at least four lines, so a limit
  // of two must be exceeded.
  const auto wrapped = measureRenderedText(&place, text, 2, QFont(), natural / 4);
  EXPECT_TRUE(wrapped.exceededMaxLines);
  EXPECT_LE(wrapped.width, natural / 4);
  EXPECT_FALSE(measureRenderedText(&place, text, 0, QFont(), natural / 4).exceededMaxLines);  // no limit

  // Unbounded, a text without line breaks is one line; a line feed makes a second.
  EXPECT_FALSE(measureRenderedText(&place, text, 1).exceededMaxLines);
  EXPECT_TRUE(measureRenderedText(&place, QStringLiteral("Sync\nnow"), 1).exceededMaxLines);
}

TEST(RenderedTextMeasure, TheGivenStyleOverridesOnlyWhatItSets) {
  QWidget place;
  QFont large;
  large.setPixelSize(40);
  QFont placeFont = place.font();
  placeFont.setPixelSize(10);
  place.setFont(placeFont);
  const QString text = QStringLiteral("1:23.456");
  // 40 px against the widget's 10 px gives about four times the width; the factor 3 leaves room
  // for hinting and rounding.
  EXPECT_GT(measureRenderedText(&place, text, 1, large).width, 3 * measureRenderedText(&place, text, 1).width);
  EXPECT_EQ(measureRenderedText(&place, QString(), 1).width, 0);
}

}  // namespace
}  // namespace quorvane::text
