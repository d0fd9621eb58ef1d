// Encoding and decoding the layout library (20 presets of 30 widgets, goal under 5 ms each way) and refusing a
// 1 MB hostile layout text (goal under 50 ms).
#include <benchmark/benchmark.h>

#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/platform/json/json_text.h"

namespace {

using namespace quorvane;
using namespace quorvane::overlay_layouts;

// Builds 600 widgets in all, each with a channel, a camera zoom and one extra key. The encode and
// decode benchmarks call it before their timed loops, so building the library is not part of
// either measurement.
SessionVideoLayoutLibraryPtr fullLibrary() {
  auto library = std::make_shared<SessionVideoLayoutLibrary>();
  for (int p = 0; p < 20; ++p) {
    auto document = std::make_shared<SessionVideoLayoutDocument>();
    document->id = "preset-" + std::to_string(p);
    document->name = "Preset " + std::to_string(p);
    for (int w = 0; w < 30; ++w) {
      SessionVideoLayoutWidget widget;
      // Widgets 0, 3, 6 and so on are cameras, which gives ten cameras and twenty metric values in
      // each preset.
      widget.type = w % 3 == 0 ? OverlayWidgetType::camera : OverlayWidgetType::metricValue;
      // The boxes overlap but stay inside the unit square: x ends at 0.29 + 0.05 and y at 0.38 +
      // 0.05.
      widget.placement = OverlayBoundsPlacement{0.01 * w, 0.02 * (w % 20), 0.05, 0.05};
      widget.zIndex = w;
      widget.channelId = "recorded.altitude";
      widget.cameraConfig.zoomScale = 2.0;
      widget.extraConfig = Json{{"tint", "blue"}};
      document->widgets.push_back(std::move(widget));
    }
    library->presets.push_back(std::move(document));
  }
  return library;
}

void BM_EncodeLibrary(benchmark::State& state) {
  const auto library = fullLibrary();
  for (auto _ : state) benchmark::DoNotOptimize(jsonCompactText(encodeVideoLayoutLibrary(*library)));
}
BENCHMARK(BM_EncodeLibrary)->Unit(benchmark::kMillisecond);

void BM_DecodeLibrary(benchmark::State& state) {
  // Encoded once outside the loop, so an iteration times only parsing the text and decoding the
  // result.
  const std::string text = jsonCompactText(encodeVideoLayoutLibrary(*fullLibrary()));
  for (auto _ : state) benchmark::DoNotOptimize(decodeVideoLayoutLibrary(*parseVideoLayoutLibraryText(text)));
}
BENCHMARK(BM_DecodeLibrary)->Unit(benchmark::kMillisecond);

void BM_RefuseHostileDocument(benchmark::State& state) {
  const std::size_t half = kMaxVideoLayoutDocumentTextBytes / 2;
  // The brackets balance and the length does not exceed the limit, so the nesting, one level per
  // opening bracket, is what makes this text hostile.
  const std::string text = std::string(half, '[') + std::string(half, ']');
  for (auto _ : state) benchmark::DoNotOptimize(parseVideoLayoutDocumentText(text));
}
BENCHMARK(BM_RefuseHostileDocument)->Unit(benchmark::kMillisecond);

}  // namespace
