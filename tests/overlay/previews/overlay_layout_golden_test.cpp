// Whole layouts drawn by the overlay painter with the previews' sample frame, traces and texts, against
// stored pictures: the built-in default layout and a layout of every kind at its default place, on the three
// canvas shapes an export meets, offscreen with the bundled faces.
//
// Refresh the pictures deliberately, after a change meant to alter what is drawn:
//   QUORVANE_UPDATE_GOLDENS=1 build/bin/overlay_tests --gtest_filter='OverlayLayoutGoldenTest.*'

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>

#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/video_overlay_labels.h"
#include "overlay/painters/overlay_fonts.h"
#include "overlay/previews/video_overlay_static_preview.h"
#include "tests/support/overlay_goldens.h"

namespace quorvane::video_overlay {
namespace {

using namespace testing::overlay_goldens;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;

SessionVideoLayoutDocument everyKindLayout() {
  SessionVideoLayoutDocument layout;
  layout.id = "every-kind";
  for (int i = 0; i <= static_cast<int>(OverlayWidgetType::currentCorner); ++i) {
    SessionVideoLayoutWidget widget;
    widget.type = static_cast<OverlayWidgetType>(i);
    widget.zIndex = i;
    if (widget.type == OverlayWidgetType::metricValue) widget.channelId = "recorded.coolantTemperature";
    layout.widgets.push_back(widget);
  }
  return layout;
}

QImage paintLayout(const SessionVideoLayoutDocument& layout, QSize size) {
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  auto labelContext = l10n::VideoOverlayLabelContext{};
  labelContext.alwaysUse24HourFormat = true;
  const auto labels = l10n::buildVideoOverlayLabels(*texts, labelContext);
  const SessionVideoOverlayPainter painter(videoOverlayStaticPainterInputs(*texts, labels, layout));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter canvas(&image);
  painter.paint(canvas, QSizeF(size));
  return image;
}

QString goldenPath(QSize canvas, const char* name) {
  return QString::fromLocal8Bit(qgetenv("QUORVANE_SOURCE_DIR")) +
         QStringLiteral("/tests/overlay/previews/goldens/%1x%2/%3.png")
             .arg(canvas.width())
             .arg(canvas.height())
             .arg(QString::fromLatin1(name));
}

TEST(OverlayLayoutGoldenTest, DefaultAndEveryKindLayoutsDrawAsTheirStoredPictures) {
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    GTEST_SKIP() << "the stored pictures are made on the offscreen platform";
  }
  ASSERT_TRUE(registerOverlayFonts());
  const std::vector<std::pair<const char*, SessionVideoLayoutDocument>> layouts = {
      {"default_layout", *overlay_layouts::builtInDefaultVideoOverlayLayout()}, {"every_kind_layout", everyKindLayout()}};
  for (const QSize size : {QSize(1920, 1080), QSize(1280, 720), QSize(1080, 1920)}) {
    for (const auto& [name, layout] : layouts) {
      const QString path = goldenPath(size, name);
      SCOPED_TRACE(path.toStdString());
      const QImage canvas = paintLayout(layout, size);
      expectMatchesGolden(canvas, path);
    }
  }
}

}  // namespace
}  // namespace quorvane::video_overlay
