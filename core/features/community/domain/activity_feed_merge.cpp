/*
 * Merges the results of several feed queries into one page and works out how far each query's
 * cursor may move. Sorting handles places, not copies of events, so the page can be mapped back to
 * its chunks.
 */
#include "core/features/community/domain/activity_feed_merge.h"

#include <algorithm>
#include <unordered_set>

namespace quorvane::community {

FeedMerge mergeFeedChunks(const std::vector<std::vector<FeedChunkDocument>>& chunks, std::size_t pageSize) {
  std::vector<FeedPagePlace> decoded;
  bool anyFull = false;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    // The guard matters for a page size of 0, where even an empty chunk would count as full.
    if (pageSize > 0 && chunks[c].size() >= pageSize) anyFull = true;
    for (std::size_t i = 0; i < chunks[c].size(); ++i) {
      if (chunks[c][i].event) decoded.push_back({c, i});
    }
  }
  const auto newerFirst = [&](const FeedPagePlace& a, const FeedPagePlace& b) {
    const auto& x = chunks[a.chunk][a.index];
    const auto& y = chunks[b.chunk][b.index];
    const auto tx = x.event->occurredAt.microsecondsSinceEpoch();
    const auto ty = y.event->occurredAt.microsecondsSinceEpoch();
    if (tx != ty) return tx > ty;
    return x.id > y.id;
  };
  std::stable_sort(decoded.begin(), decoded.end(), newerFirst);

  FeedMerge merge;
  merge.hasMore = decoded.size() > pageSize || anyFull;
  if (decoded.size() > pageSize) decoded.resize(pageSize);
  merge.page = decoded;

  merge.cursorAdvance.assign(chunks.size(), std::nullopt);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    std::vector<bool> placed(chunks[c].size(), false);
    for (const auto& place : merge.page) {
      if (place.chunk == c) placed[place.index] = true;
    }
    for (std::size_t i = 0; i < chunks[c].size(); ++i) {
      // Stops at the first event left off the page. With document 0 placed, 1 undecodable and 2
      // left off, the cursor moves to index 1; if document 0 is left off, it stays none.
      if (!placed[i] && chunks[c][i].event) break;
      merge.cursorAdvance[c] = i;
    }
  }
  return merge;
}

std::vector<std::vector<std::string>> chunkDistinctIds(const std::vector<std::string>& ids, std::size_t chunkSize) {
  std::vector<std::vector<std::string>> chunks;
  std::unordered_set<std::string> seen;
  for (const auto& id : ids) {
    if (!seen.insert(id).second) continue;
    // Ids a, b, a, c with size 2 give [a, b] and [c]. A size of 0 puts each id in its own chunk.
    if (chunks.empty() || chunks.back().size() >= chunkSize) chunks.emplace_back();
    chunks.back().push_back(id);
  }
  return chunks;
}

}  // namespace quorvane::community
