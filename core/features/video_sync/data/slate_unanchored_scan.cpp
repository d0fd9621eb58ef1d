/*
 * Plans a clip scan that has no wall-clock anchor and gathers its hits. Chunk starts are listed in
 * scan order and grouped into tiles, each tile's decoded window is cut back into one slice per
 * chunk, and detections go into a position-sorted hit list. The functions keep no state between
 * calls, so the grouping must be given the same chunk length and clip duration that produced the
 * starts.
 */
#include "core/features/video_sync/data/slate_unanchored_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace quorvane::video_sync {
namespace {

// Two hits of one place: the stronger of equal kinds; a coded one over an uncoded one; of two different kinds
// the clearly stronger (1.2 times), else an uncoded hit where the stronger was.
UnanchoredHit reconcile(const UnanchoredHit& existing, const UnanchoredHit& added) {
  if (existing.slateKind == added.slateKind) return added.pslr > existing.pslr ? added : existing;
  // A coded hit replaces an uncoded one whatever their strengths, so a place that lost its kind in
  // a conflict takes one again from the next coded hit there.
  if (!existing.slateKind) return added;
  if (!added.slateKind) return existing;
  const bool addedStronger = added.pslr > existing.pslr;
  const auto& stronger = addedStronger ? added : existing;
  const auto& weaker = addedStronger ? existing : added;
  // With strengths 13 and 10 the stronger keeps its kind; with 11 and 10 it falls short of 12 and
  // the kind is dropped.
  if (stronger.pslr >= 1.2 * weaker.pslr) return stronger;
  return UnanchoredHit{stronger.positionMs, stronger.pslr, std::nullopt};
}

void sortByPosition(std::vector<UnanchoredHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.positionMs < b.positionMs; });
}

}  // namespace

std::vector<std::int64_t> unanchoredChunkStarts(std::int64_t chunkMs, std::int64_t clipDurationMs,
                                                std::int64_t overlapMs) {
  std::vector<std::int64_t> taken;
  for (std::int64_t s = 0; s < clipDurationMs; s += std::max<std::int64_t>(chunkMs - overlapMs, 1)) {
    taken.push_back(s);
    if (s + chunkMs >= clipDurationMs) break;
  }
  // Usually off the regular grid. It may repeat a start already listed, as in a clip shorter than
  // one chunk, where both are 0; `seen` removes the repeat.
  taken.push_back(std::max<std::int64_t>(clipDurationMs - chunkMs, 0));

  std::vector<std::int64_t> head;
  std::vector<std::int64_t> tail;
  for (const auto s : taken) {
    if (s < kUnanchoredEdgeSpanMs) head.push_back(s);
  }
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (*it + chunkMs > clipDurationMs - kUnanchoredEdgeSpanMs) tail.push_back(*it);
  }
  std::vector<std::int64_t> order;
  std::set<std::int64_t> seen;
  const auto take = [&](std::int64_t s) {
    if (seen.insert(s).second) order.push_back(s);
  };
  // For 60 s chunks, 10 s overlap and a 150 s clip, `taken` is 0, 50, 100, 90 s and the order
  // becomes 0, 90, 50, 100 s.
  for (size_t k = 0; k < std::max(head.size(), tail.size()); ++k) {
    if (k < head.size()) take(head[k]);
    if (k < tail.size()) take(tail[k]);
  }
  for (const auto s : taken) take(s);
  return order;
}

std::vector<UnanchoredTile> unanchoredTiles(const std::vector<std::int64_t>& scanOrder, std::int64_t chunkMs,
                                            std::int64_t clipDurationMs) {
  const std::set<std::int64_t> ascending(scanOrder.begin(), scanOrder.end());
  std::vector<UnanchoredTile> tiles;
  std::map<std::int64_t, size_t> tileOf;
  for (const auto s : ascending) {
    const auto end = std::min(clipDurationMs, s + chunkMs);
    // Measured from the tile's first start, so overlap is not counted twice. A chunk longer than
    // the span still gets a tile of its own.
    if (tiles.empty() || end - tiles.back().startMs > kUnanchoredTileSpanMs) {
      tiles.push_back({s, end, {}});
    } else {
      tiles.back().endMs = std::max(tiles.back().endMs, end);
    }
    tileOf[s] = tiles.size() - 1;
  }
  std::vector<size_t> tileOrder;
  for (const auto s : scanOrder) {
    const auto index = tileOf.at(s);
    // Must be tested before the push below: an empty list marks the tile's first appearance in the
    // scan, so each index enters `tileOrder` once and can be moved from later.
    if (tiles[index].chunkStarts.empty()) tileOrder.push_back(index);
    if (std::find(tiles[index].chunkStarts.begin(), tiles[index].chunkStarts.end(), s) ==
        tiles[index].chunkStarts.end()) {
      tiles[index].chunkStarts.push_back(s);
    }
  }
  std::vector<UnanchoredTile> ordered;
  for (const auto index : tileOrder) ordered.push_back(std::move(tiles[index]));
  return ordered;
}

std::optional<std::vector<UnanchoredSlice>> sliceTile(const VideoAudioWindow& window,
                                                      const std::vector<UnanchoredChunk>& chunks,
                                                      std::int64_t slateDurationMs) {
  const auto rate = static_cast<double>(window.sampleRate);
  const auto available = static_cast<std::int64_t>(window.samples.size());
  std::vector<UnanchoredSlice> slices;
  for (const auto& chunk : chunks) {
    const auto startSample =
        static_cast<std::int64_t>(std::llround(static_cast<double>(chunk.startMs - window.startMs) * rate / 1000.0));
    if (startSample < 0) return std::nullopt;
    auto count = static_cast<std::int64_t>(std::llround(rate * static_cast<double>(chunk.durationMs) / 1000.0));
    count = std::min(count, std::max<std::int64_t>(available - startSample, 0));
    // A 1,600 ms slate at 8,000 Hz needs 12,800 samples. The slice is still added with a count of
    // 0, which keeps slices and chunks matched by index.
    if (static_cast<double>(count) * 1000.0 < static_cast<double>(slateDurationMs) * rate) count = 0;
    const auto startMs =
        window.startMs + static_cast<std::int64_t>(std::llround(static_cast<double>(startSample) * 1000.0 / rate));
    slices.push_back({startSample, count, startMs});
  }
  return slices;
}

void mergeUnanchoredHit(std::vector<UnanchoredHit>& hits, UnanchoredHit hit, std::int64_t slateDurationMs) {
  const auto apart = [&](const UnanchoredHit& other) { return std::llabs(other.positionMs - hit.positionMs); };
  for (auto& existing : hits) {
    if (apart(existing) <= kSlateAgreementToleranceMs) {
      existing = reconcile(existing, hit);
      return;
    }
  }
  // Runs only after the whole list was checked for a hit of the same place, so an earlier
  // overlapping hit cannot take a detection that belongs to a nearer one.
  for (auto& existing : hits) {
    if (apart(existing) < slateDurationMs) {
      existing = reconcile(existing, hit);
      sortByPosition(hits);
      return;
    }
  }
  hits.push_back(std::move(hit));
  sortByPosition(hits);
}

}  // namespace quorvane::video_sync
