// The layout library's push merge with every preset edited on both machines (20 presets of 30 widgets, goal
// under 5 ms) and one move of a widget in the layout editor on a layout of 50 widgets (goal under 1 ms).
#include <benchmark/benchmark.h>

#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/features/overlay_layouts/data/video_layout_library_sync_merge.h"
#include "core/features/overlay_layouts/presentation/video_layout_editor_view_model.h"

namespace {

using namespace quorvane;
using namespace quorvane::overlay_layouts;

// The id depends only on p, so copies of one preset match across libraries. Widget 0 is the
// watermark and the rest are metric values; positions repeat on a grid, so widget 25 sits at x
// 0.25, y 0.10.
SessionVideoLayoutDocumentPtr presetOf(int p, int widgets, const std::string& name) {
  auto document = std::make_shared<SessionVideoLayoutDocument>();
  document->id = "preset-" + std::to_string(p);
  document->name = name;
  for (int w = 0; w < widgets; ++w) {
    SessionVideoLayoutWidget widget;
    widget.type = w == 0 ? OverlayWidgetType::watermark : OverlayWidgetType::metricValue;
    widget.placement = OverlayBoundsPlacement{0.01 * (w % 50), 0.02 * (w % 20), 0.05, 0.05};
    widget.zIndex = w;
    document->widgets.push_back(std::move(widget));
  }
  return document;
}

// Each preset is changed in a different field on each side: the local copy loses its last widget,
// the cloud copy gets a new name. The merge therefore has two edits to reconcile for all 20 ids.
void BM_PushMergeEveryPresetEditedOnBothSides(benchmark::State& state) {
  auto base = std::make_shared<SessionVideoLayoutLibrary>();
  auto local = std::make_shared<SessionVideoLayoutLibrary>();
  auto cloudLibrary = std::make_shared<SessionVideoLayoutLibrary>();
  std::vector<std::pair<std::string, std::optional<Json>>> upserts;
  for (int p = 0; p < 20; ++p) {
    const auto original = presetOf(p, 30, "Preset");
    auto widgets = original->widgets;
    widgets.pop_back();
    local->presets.push_back(original->copyWith({.widgets = std::move(widgets)}));
    cloudLibrary->presets.push_back(original->copyWith({.name = std::string("Renamed")}));
    // The logged value is the document as it was before either edit.
    upserts.emplace_back(original->id, encodeVideoLayoutDocument(*original));
  }
  const auto log = sync::SyncMutationLog::recordUpserts(sync::SyncMutationLog::empty(), upserts);
  const DateTime t = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  // The cloud snapshot is dated 10 ms before the time handed to the merge.
  const CloudVideoLayoutLibrarySnapshot cloud{cloudLibrary, t.plusMilliseconds(-10), {}};
  for (auto _ : state) benchmark::DoNotOptimize(pushMergeVideoLayoutLibrary(cloud, *local, *log, t));
}
BENCHMARK(BM_PushMergeEveryPresetEditedOnBothSides)->Unit(benchmark::kMillisecond);

// The interaction begins before the loop, so only the moves are timed. Flipping the sign makes the
// offset swing by 0.001 and back, which keeps a long run from drifting towards an edge.
void BM_EditorMoveOnFiftyWidgets(benchmark::State& state) {
  VideoLayoutEditorViewModel editor(presetOf(0, 50, "Preset"), nullptr);
  editor.beginInteractionAt(10, {1920, 1080});
  double dx = 0.001;
  for (auto _ : state) {
    editor.moveSelected(dx, 0.0);
    dx = -dx;
  }
}
BENCHMARK(BM_EditorMoveOnFiftyWidgets)->Unit(benchmark::kMicrosecond);

}  // namespace
