#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/features/community/domain/activity_event.h"

namespace quorvane::community {

// One document a chunk's feed query returned, in the query's order: its id and its event, none when it
// did not decode.
struct FeedChunkDocument {
  std::string id;
  std::optional<ActivityEvent> event;
};

// Where one document of the merged page came from.
struct FeedPagePlace {
  std::size_t chunk = 0;
  std::size_t index = 0;  // in the chunk's returned documents
};

struct FeedMerge {
  std::vector<FeedPagePlace> page;  // newest first
  // Per chunk: the index of the returned document its cursor moves to, none when it stays.
  std::vector<std::optional<std::size_t>> cursorAdvance;
  bool hasMore = false;
};

// Merges the chunks' newest documents into one page: occurredAt descending, equal times by document id
// descending (code units), at most `pageSize` events. Each chunk's cursor moves over the longest prefix of
// its documents that made the page or did not decode, so a run of undecodable documents is stepped over
// instead of being read again for ever, and an event left off the page is read again next time.
// `hasMore` when more events decoded than the page holds, or when any chunk returned a full page.
FeedMerge mergeFeedChunks(const std::vector<std::vector<FeedChunkDocument>>& chunks, std::size_t pageSize);

// Ids without repeats, first occurrence kept, cut into chunks of at most `chunkSize` in order.
std::vector<std::vector<std::string>> chunkDistinctIds(const std::vector<std::string>& ids, std::size_t chunkSize);

}  // namespace quorvane::community
