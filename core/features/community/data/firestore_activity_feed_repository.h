#pragma once

#include <QCoro/QCoroTask>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/community/domain/activity_event.h"

namespace quorvane::community {

// Where the next feed page starts: per author chunk, the last document of that chunk a page has passed.
// Opaque to callers; a page hands out a new one and callers compare them by identity.
struct ActivityFeedPageToken {
  std::vector<std::optional<cloud::DocumentSnapshot>> cursors;
};
using ActivityFeedPageTokenPtr = std::shared_ptr<const ActivityFeedPageToken>;

struct ActivityFeedPage {
  std::vector<ActivityEvent> events;  // newest first
  ActivityFeedPageTokenPtr nextPageToken;  // null only for the empty page of an empty author list
  bool hasMore = false;
};

// The events of chosen authors (activityEvents), newest first, a page at a time. The authors are queried
// in chunks of 30 side by side and merged into one page. Keeps no state between calls; main loop.
class FirestoreActivityFeedRepository {
 public:
  static constexpr std::size_t kAuthorChunkSize = 30;
  static constexpr const char* kCollection = "activityEvents";

  explicit FirestoreActivityFeedRepository(std::shared_ptr<cloud::CloudDocumentStore> documents);

  // A failing chunk query fails the load; so does an event whose optional text field holds another type
  // (std::invalid_argument). Documents lacking a required field are skipped.
  QCoro::Task<ActivityFeedPage> loadFeed(std::vector<std::string> authorUids, std::size_t pageSize,
                                         ActivityFeedPageTokenPtr pageToken = nullptr);

  // The event a document holds; none when a required field is missing or of another type. Throws
  // std::invalid_argument for an optional text field of another type.
  static std::optional<ActivityEvent> decodeEvent(const cloud::CloudMap& data);

 private:
  std::shared_ptr<cloud::CloudDocumentStore> documents_;
};

}  // namespace quorvane::community
