#include "exportkit/painter/track_video_overlay_fonts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

#include "exportkit/render/track_video_export_renderer.h"
#include "tests/support/captured_export_log.h"

namespace quorvane::exportkit {
namespace {

class TrackVideoOverlayFontsTest : public ::testing::Test {
 protected:
  void SetUp() override { TrackVideoOverlayFonts::resetForTesting(); }
  void TearDown() override {
    QuorvaneExportKit::setAssetPathResolver({});
    TrackVideoOverlayFonts::resetForTesting();
  }
};

// The drawing core's shipped faces, as the host's resolver names them.
std::optional<std::filesystem::path> shippedFont(std::string_view key) {
  return std::filesystem::path(":/overlay") / std::string(key);
}

TEST_F(TrackVideoOverlayFontsTest, ALateResolverStillLoadsAndAFailureIsWrittenOncePerKey) {
  testing::CapturedExportLog log;
  QuorvaneExportKit::setAssetPathResolver({});
  EXPECT_FALSE(TrackVideoOverlayFonts::valueFontName());
  EXPECT_FALSE(TrackVideoOverlayFonts::valueFontName());
  EXPECT_FALSE(TrackVideoOverlayFonts::labelFontName());
  EXPECT_EQ(testing::CapturedExportLog::count(
                "[Quorvane VideoExport] overlay font load failed: fonts/JetBrainsMono-Bold.ttf (using system fallback)"),
            1);
  EXPECT_EQ(testing::CapturedExportLog::count(
                "[Quorvane VideoExport] overlay font load failed: fonts/ChakraPetch-SemiBold.ttf (using system fallback)"),
            1);

  QuorvaneExportKit::setAssetPathResolver(shippedFont);
  EXPECT_EQ(TrackVideoOverlayFonts::valueFontName(), QStringLiteral("JetBrains Mono"));
  EXPECT_EQ(TrackVideoOverlayFonts::labelFontName(), QStringLiteral("Chakra Petch"));
  EXPECT_EQ(TrackVideoOverlayFonts::wordmarkFontName(), QStringLiteral("Chakra Petch"));
  // Once found, a name stays: the resolver is not asked again.
  QuorvaneExportKit::setAssetPathResolver({});
  EXPECT_EQ(TrackVideoOverlayFonts::valueFontName(), QStringLiteral("JetBrains Mono"));
}

TEST_F(TrackVideoOverlayFontsTest, FilesThatAreMissingOrNotFontsGiveNoName) {
  QTemporaryDir folder;
  const std::filesystem::path notAFont = folder.filePath("not-a-font.ttf").toStdString();
  std::ofstream(notAFont) << "this is not a font";
  for (const auto& path : {notAFont, std::filesystem::path(folder.filePath("absent.ttf").toStdString())}) {
    QuorvaneExportKit::setAssetPathResolver([path](std::string_view) { return path; });
    EXPECT_FALSE(TrackVideoOverlayFonts::registerBundledFont(kOverlayWordmarkFontAsset)) << path;
  }
}

}  // namespace
}  // namespace quorvane::exportkit
