// The overlay painter asks the label set for a sector text every frame, and the activity feed
// labels every row when it rebuilds; both must stay far below a frame's budget.
#include <benchmark/benchmark.h>

#include <vector>

#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/video_overlay_labels.h"

namespace {

using namespace quorvane;
using namespace quorvane::l10n;

void BM_OverlaySectorLabel(benchmark::State& state) {
  const auto catalogue = lookupAppLocalizations(LocaleTag::language("de"));
  const auto labels = buildVideoOverlayLabels(*catalogue, {LocaleTag::parse("de_DE"), true});
  std::int64_t sector = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(labels.sectorLabel(sector));
    sector = sector % 12 + 1;
  }
}
BENCHMARK(BM_OverlaySectorLabel);

// 500 feed rows spread over the last three weeks: a few recent ones, most told as dates.
void BM_ActivityFeedLabels500Rows(benchmark::State& state) {
  const auto catalogue = lookupAppLocalizations(LocaleTag::language("en"));
  const auto now = DateTime::utc(2026, 6, 20, 18, 0);
  std::vector<DateTime> events;
  for (int row = 0; row < 500; ++row) events.push_back(now.plusMilliseconds(-static_cast<std::int64_t>(row) * 3'600'000));
  // The formatter of the locale is made once, before the measured runs.
  benchmark::DoNotOptimize(activityFeedRelativeTime(*catalogue, events.back(), now));
  for (auto _ : state) {
    for (const auto& event : events) benchmark::DoNotOptimize(activityFeedRelativeTime(*catalogue, event, now));
  }
}
BENCHMARK(BM_ActivityFeedLabels500Rows)->Unit(benchmark::kMillisecond);

}  // namespace
