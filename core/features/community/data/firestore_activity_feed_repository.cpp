/*
 * Builds one feed page by asking every author chunk for up to a full page of events, decoding the
 * answers and letting mergeFeedChunks pick what the page shows. The merge also reports how far it
 * got in each chunk, and that document becomes the chunk's cursor in the token for the next call.
 * Cursors are matched to chunks by position, so a token only fits an author list that splits into
 * the same chunks.
 */
#include "core/features/community/data/firestore_activity_feed_repository.h"

#include "core/features/community/data/community_document_fields.h"
#include "core/features/community/domain/activity_feed_merge.h"
#include "core/platform/async/settled.h"

namespace quorvane::community {

FirestoreActivityFeedRepository::FirestoreActivityFeedRepository(std::shared_ptr<cloud::CloudDocumentStore> documents)
    : documents_(std::move(documents)) {}

std::optional<ActivityEvent> FirestoreActivityFeedRepository::decodeEvent(const cloud::CloudMap& data) {
  const std::string* authorUid = requiredTextField(data, "authorUid");
  const std::string* displayName = requiredTextField(data, "displayName");
  const std::string* sessionId = requiredTextField(data, "sessionId");
  const std::string* trackId = requiredTextField(data, "trackId");
  const auto occurredAt = localTimeField(data, "occurredAt");
  if (authorUid == nullptr || displayName == nullptr || sessionId == nullptr || trackId == nullptr || !occurredAt) {
    return std::nullopt;
  }
  ActivityEvent event;
  event.authorUid = *authorUid;
  event.displayName = *displayName;
  event.sessionId = *sessionId;
  event.trackId = *trackId;
  event.occurredAt = *occurredAt;
  // A missing or non-numeric lap count reads as 0, while the best lap and sample rate stay empty,
  // which keeps unknown apart from zero.
  event.lapCount = truncatedIntegerField(data, "lapCount").value_or(0);
  event.bestLapMs = truncatedIntegerField(data, "bestLapMs");
  event.gpsNominalSampleRateHz = truncatedIntegerField(data, "gpsNominalSampleRateHz");
  constexpr std::string_view kDocument = "Activity event";
  event.handle = optionalTextField(data, "handle", kDocument);
  event.photoUrl = optionalTextField(data, "photoUrl", kDocument);
  event.trackName = optionalTextField(data, "trackName", kDocument);
  optionalTextField(data, "layoutId", kDocument);  // checked like the others, not kept
  event.layoutName = optionalTextField(data, "layoutName", kDocument);
  event.carName = optionalTextField(data, "carName", kDocument);
  return event;
}

QCoro::Task<ActivityFeedPage> FirestoreActivityFeedRepository::loadFeed(std::vector<std::string> authorUids,
                                                                         std::size_t pageSize,
                                                                         ActivityFeedPageTokenPtr pageToken) {
  const auto chunks = chunkDistinctIds(authorUids, kAuthorChunkSize);
  if (chunks.empty()) co_return ActivityFeedPage{};
  const std::vector<std::optional<cloud::DocumentSnapshot>> previous =
      pageToken ? pageToken->cursors : std::vector<std::optional<cloud::DocumentSnapshot>>{};

  std::vector<QCoro::Task<Settled<cloud::QuerySnapshot>>> running;
  running.reserve(chunks.size());
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    cloud::CloudList ids(chunks[c].begin(), chunks[c].end());
    cloud::CloudQuery query;
    query.collection = kCollection;
    // One chunk may fill the whole page, so each asks for pageSize documents. With 45 distinct
    // authors and a page size of 20, two queries of 30 and 15 ids fetch up to 40 documents for 20
    // places.
    query.where("authorUid", cloud::CloudQuery::Op::in, cloud::CloudValue(std::move(ids)))
        .order("occurredAt", true)
        .take(pageSize);
    if (c < previous.size() && previous[c]) query.after(*previous[c]);
    running.push_back(settle(documents_->query(std::move(query))));
  }
  std::vector<cloud::QuerySnapshot> results;
  std::exception_ptr failure;
  // Every query is awaited even after one has failed, and the first failure in chunk order is
  // rethrown afterwards. The empty snapshot pushed for a failed chunk keeps results aligned with
  // the chunk numbers.
  for (auto& task : running) {
    auto outcome = co_await std::move(task);
    if (outcome.failed()) {
      if (!failure) failure = outcome.error;
      results.emplace_back();
      continue;
    }
    results.push_back(std::move(*outcome.value));
  }
  if (failure) std::rethrow_exception(failure);

  std::vector<std::vector<FeedChunkDocument>> decoded(results.size());
  for (std::size_t c = 0; c < results.size(); ++c) {
    for (const auto& document : results[c].documents) {
      // A document that does not decode keeps its place as an empty event, so an index from the
      // merge still points at the right entry of results[c].documents.
      decoded[c].push_back({document.id, decodeEvent(document.data)});
    }
  }
  const FeedMerge merge = mergeFeedChunks(decoded, pageSize);

  auto token = std::make_shared<ActivityFeedPageToken>();
  token->cursors.resize(chunks.size());
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    // A chunk the merge did not advance keeps its earlier cursor, so its fetched but unused events
    // are queried again for the next page.
    if (c < previous.size()) token->cursors[c] = previous[c];
    if (merge.cursorAdvance[c]) token->cursors[c] = results[c].documents[*merge.cursorAdvance[c]];
  }
  ActivityFeedPage page;
  page.events.reserve(merge.page.size());
  // The dereference relies on the merge placing only decoded events on the page.
  for (const auto& place : merge.page) page.events.push_back(*decoded[place.chunk][place.index].event);
  page.nextPageToken = std::move(token);
  page.hasMore = merge.hasMore;
  co_return page;
}

}  // namespace quorvane::community
