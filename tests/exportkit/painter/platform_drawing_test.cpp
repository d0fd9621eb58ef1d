#include "exportkit/painter/platform_drawing.h"

#include <gtest/gtest.h>

#include <QColorSpace>

#include "exportkit/painter/platform_host.h"

namespace quorvane::exportkit {
namespace {

TEST(UIGraphicsImageRendererTest, RoundsPixelSizesHalfAwayFromZeroAndAtLeastOne) {
  struct Case {
    QSizeF size;
    double scale;
    QSize pixels;
  };
  const std::vector<Case> cases = {
      {{0.4, 0.4}, 1, {1, 1}},     {{2.5, 2.5}, 1, {3, 3}},     {{2.4, 0}, 1, {2, 1}},
      {{10, 20}, 0, {10, 20}},     {{10, 20}, -2, {10, 20}},    {{10.25, 3}, 2, {21, 6}},
      {{std::nan(""), 4}, 1, {1, 4}},
  };
  for (const auto& c : cases) {
    UIGraphicsImageRendererFormat format;
    format.scale = c.scale;
    const UIGraphicsImageRenderer renderer(c.size, format);
    EXPECT_EQ(renderer.pixelSize(), c.pixels) << c.size.width() << "x" << c.size.height() << " @" << c.scale;
    const UIImage image = renderer.image({});
    ASSERT_TRUE(image.cgImage());
    EXPECT_EQ(image.cgImage()->size(), c.pixels);
  }
}

TEST(UIGraphicsImageRendererTest, DrawsInPointsOnATransparentPremultipliedSrgbBitmap) {
  UIGraphicsImageRendererFormat format;
  format.scale = 2;
  format.opaque = true;  // only the scale changes the bitmap
  const UIImage image = UIGraphicsImageRenderer(QSizeF(10, 10), format).image([](UIGraphicsImageRendererContext& context) {
    EXPECT_EQ(currentGraphicsContext(), &context.cgContext());
    context.cgContext().fillRect(QRectF(0, 0, 5, 5), QColor(255, 0, 0, 128));
  });
  EXPECT_EQ(currentGraphicsContext(), nullptr) << "the previous context comes back";
  const QImage& bitmap = *image.cgImage();
  EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(bitmap.colorSpace(), QColorSpace(QColorSpace::SRgb));
  EXPECT_EQ(image.size(), QSizeF(10, 10));
  // The top-left 5 × 5 points are the top-left 10 × 10 pixels, premultiplied.
  EXPECT_EQ(qAlpha(bitmap.pixel(9, 9)), 128);
  EXPECT_EQ(qRed(bitmap.pixel(9, 9)), 128);
  EXPECT_EQ(bitmap.pixel(10, 10), 0u);
  EXPECT_EQ(bitmap.pixel(19, 0), 0u);
}

TEST(UIGraphicsImageRendererTest, NestedRenderersRestoreTheOuterContext) {
  QPainter* outer = nullptr;
  QPainter* afterInner = nullptr;
  const UIImage image = UIGraphicsImageRenderer(QSizeF(4, 4)).image([&](UIGraphicsImageRendererContext&) {
    outer = currentGraphicsContext();
    const UIImage red = UIGraphicsImageRenderer(QSizeF(1, 1)).image([](UIGraphicsImageRendererContext& inner) {
      inner.cgContext().fillRect(QRectF(0, 0, 1, 1), Qt::red);
    });
    afterInner = currentGraphicsContext();
    red.draw(QRectF(0, 0, 4, 2));  // stretched over the top half
  });
  EXPECT_NE(outer, nullptr);
  EXPECT_EQ(afterInner, outer);
  EXPECT_EQ(image.cgImage()->pixel(3, 1), qRgba(255, 0, 0, 255));
  EXPECT_EQ(image.cgImage()->pixel(3, 2), 0u);

  // Without a current context an image draws nothing, and does not fail.
  UIImage(QImage(1, 1, QImage::Format_ARGB32_Premultiplied)).draw(QRectF(0, 0, 1, 1));
  UIImage().draw(QRectF(0, 0, 1, 1));
}

TEST(UIDeviceTest, SystemVersionHasThreeNumbers) {
  struct Case {
    const char* osRelease;
    const char* version;
  };
  const std::vector<Case> cases = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12.0.0"},
      {"VERSION_ID=22.04\nID=ubuntu", "22.04.0"},
      {"VERSION_ID='15.5.1'", "15.5.1"},
      {"VERSION_ID=\"1.2.3.4\"", "1.2.3"},
      {"VERSION_ID=\"rolling\"", "0.0.0"},
      {"NAME=Arch\n", "0.0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(UIDevice::systemVersionFromOsRelease(c.osRelease), c.version) << c.osRelease;
  const std::string current = UIDevice::current().systemVersion;
  EXPECT_EQ(std::count(current.begin(), current.end(), '.'), 2) << current;
}

TEST(HostSystemLogFieldsTest, NamesTheDistributionAndTheKernelAsOneWordEach) {
  struct Case {
    const char *type, *version, *kernel, *release, *fields;
  };
  for (const Case& c : {Case{"debian", "12", "linux", "6.1.0-18-amd64", "os=debian-12 kernel=linux-6.1.0-18-amd64"},
                        Case{"ubuntu", "24.04", "linux", "6.8.0", "os=ubuntu-24.04 kernel=linux-6.8.0"},
                        Case{"arch", "", "linux", "6.9.1-arch1", "os=arch kernel=linux-6.9.1-arch1"},
                        Case{"", "", "", "", "os=unknown kernel=unknown"},
                        Case{"opensuse tumbleweed", "2024 06", "linux", "6.9", "os=opensuse_tumbleweed-2024_06 kernel=linux-6.9"}}) {
    EXPECT_EQ(hostSystemLogFieldsOf(c.type, c.version, c.kernel, c.release), c.fields);
  }
  const std::string running = hostSystemLogFields();
  EXPECT_TRUE(running.starts_with("os=")) << running;
  EXPECT_NE(running.find(" kernel=linux-"), std::string::npos) << running;
  EXPECT_EQ(std::count(running.begin(), running.end(), ' '), 1) << running;
}

}  // namespace
}  // namespace quorvane::exportkit
