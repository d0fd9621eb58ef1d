/*
 * Decides whether a request on a document, a listing or an object is allowed, from the member's
 * id, the path segments and the stored and written fields. communityAccessAllowed routes by the
 * first segment to one predicate per collection, after checking the path length that most of them
 * rely on. The field helpers treat an absent document, a missing field and a value of another kind
 * alike, so malformed data fails the comparison instead of needing its own branch.
 */
#include "core/features/cloud/domain/community_access_rules.h"

#include <algorithm>
#include <string_view>

namespace quorvane::cloud {

namespace {

using Request = CloudAccessRequest;

const std::string* textAt(const CloudMap* data, std::string_view key) {
  if (data == nullptr) return nullptr;
  const CloudValue* value = data->find(key);
  return value == nullptr ? nullptr : value->asString();
}

bool textEquals(const CloudMap* data, std::string_view key, std::string_view expected) {
  const std::string* text = textAt(data, key);
  return text != nullptr && *text == expected;
}

// The two member ids of a friendship document, when it holds exactly two texts and nothing else.
std::optional<std::pair<std::string, std::string>> friendshipMembers(const CloudMap* data) {
  if (data == nullptr) return std::nullopt;
  const CloudValue* value = data->find("members");
  const CloudList* list = value == nullptr ? nullptr : value->asList();
  if (list == nullptr || list->size() != 2) return std::nullopt;
  const std::string* first = (*list)[0].asString();
  const std::string* second = (*list)[1].asString();
  if (first == nullptr || second == nullptr) return std::nullopt;
  return std::make_pair(*first, *second);
}

bool isMember(const std::optional<std::pair<std::string, std::string>>& members, const std::string& uid) {
  return members && (members->first == uid || members->second == uid);
}

// "a__b" names the pair (a, b) in ascending order, one of them the member.
bool pairIdNames(const std::string& id, const std::string& uid) {
  // For the member "b", "b__c" and "a__b" pass, while "c__b" fails the ascending order. The size
  // checks refuse a bare "b__" or "__b", which names no second member.
  const std::string prefix = uid + "__";
  const std::string suffix = "__" + uid;
  if (id.size() > prefix.size() && id.starts_with(prefix)) return id.substr(prefix.size()) > uid;
  if (id.size() > suffix.size() && id.ends_with(suffix)) return id.substr(0, id.size() - suffix.size()) < uid;
  return false;
}

bool profiles(const Request& r, const std::string& uid) {
  if (r.isRead()) return true;
  const std::string& owner = r.segments[1];
  if (owner != uid) return false;
  // With nothing written there is no field to check, and owning the path is enough.
  return r.written == nullptr || textEquals(r.written, "uid", uid);
}

bool handles(const Request& r, const std::string& uid) {
  if (r.isRead()) return true;
  // Deleting a handle that is not stored is refused too, since an absent document has no "uid" to
  // match.
  if (r.isDelete()) return textEquals(r.stored, "uid", uid);
  // A claim is made once, by the member it names, and then only removed.
  return r.stored == nullptr && textEquals(r.written, "uid", uid);
}

// Whether the member's id is among the texts of "members", whatever else the list holds.
bool listsMember(const CloudMap* data, const std::string& uid) {
  if (data == nullptr) return false;
  const CloudValue* value = data->find("members");
  const CloudList* list = value == nullptr ? nullptr : value->asList();
  if (list == nullptr) return false;
  return std::any_of(list->begin(), list->end(), [&](const CloudValue& item) {
    const std::string* text = item.asString();
    return text != nullptr && *text == uid;
  });
}

bool friendships(const Request& r, const std::string& uid) {
  const std::string& id = r.segments[1];
  // Without a stored document the id decides; with one, its member list does. The list is read
  // more loosely than for writes, so a member can still read or delete a friendship whose list
  // does not hold exactly two texts.
  if (r.isRead() || r.isDelete()) return r.stored == nullptr ? pairIdNames(id, uid) : listsMember(r.stored, uid);
  const auto after = friendshipMembers(r.written);
  // The strict order also rules out a friendship with oneself. Members ["a", "b"] fit only the id
  // "a__b", and ["b", "a"] is refused under any id.
  if (!after || !(after->first < after->second) || id != after->first + "__" + after->second) return false;
  if (!isMember(after, uid)) return false;
  const std::string* status = textAt(r.written, "status");
  const std::string* requestedBy = textAt(r.written, "requestedBy");
  if (status == nullptr || requestedBy == nullptr || !isMember(after, *requestedBy)) return false;
  const auto before = friendshipMembers(r.stored);
  const std::string* statusBefore = textAt(r.stored, "status");
  if (!before || statusBefore == nullptr || textAt(r.stored, "requestedBy") == nullptr) {
    // A new request (or one replacing a document that does not read as a friendship) comes from its sender.
    return *requestedBy == uid && *status == "pending";
  }
  // An existing friendship keeps its members and its requester, whichever of the two members
  // writes.
  if (before != after || !textEquals(r.stored, "requestedBy", *requestedBy)) return false;
  // With the status unchanged, either member may rewrite the remaining fields.
  if (*statusBefore == *status) return true;
  // Only the member who was asked accepts; nobody writes any other change of status.
  return *status == "accepted" && *statusBefore == "pending" && *requestedBy != uid;
}

bool dataShares(const Request& r, const std::string& uid) {
  const std::string& id = r.segments[1];
  if (r.isRead()) {
    if (r.stored == nullptr) return id.starts_with(uid + "__") || id.ends_with("__" + uid);
    return textEquals(r.stored, "ownerUid", uid) || textEquals(r.stored, "viewerUid", uid);
  }
  // The stored owner is checked before the written fields, so nobody can take over another
  // member's share by writing their own id into it.
  if (r.stored != nullptr && !textEquals(r.stored, "ownerUid", uid)) return false;
  if (r.isDelete()) return r.stored != nullptr || id.starts_with(uid + "__");
  // The owner "a" sharing with "b" must write the id "a__b". A share with an empty viewer or with
  // oneself is refused.
  const std::string* viewer = textAt(r.written, "viewerUid");
  return textEquals(r.written, "ownerUid", uid) && viewer != nullptr && !viewer->empty() && *viewer != uid &&
         id == uid + "__" + *viewer;
}

bool memberData(const Request& r, const std::string& uid) {
  // A path of just "users" names no owner, so listing the members is refused here.
  if (r.segments.size() < 2) return false;
  const std::string& owner = r.segments[1];
  if (owner == uid) return true;
  // Other members can at most read, and only when the request brings a way to look up the share.
  if (!r.isRead() || !r.readDocument) return false;
  // Ids never hold a "/", so the share's path is exactly the two segments.
  const auto share = r.readDocument("dataShares/" + owner + "__" + uid);
  if (!share) return false;
  const CloudValue* active = share->find("active");
  // The id alone is not proof: "a__b__c" could mean owner "a" with viewer "b__c", or owner "a__b"
  // with viewer "c". The two fields settle which. "active" must be a true boolean; the text "true"
  // does not count.
  return active != nullptr && active->asBool() != nullptr && *active->asBool() &&
         textEquals(&*share, "ownerUid", owner) && textEquals(&*share, "viewerUid", uid);
}

bool backfillRequests(const Request& r, const std::string& uid) {
  if (r.target == Request::Target::collection) return r.isRead();
  if (r.segments[1] != uid) return false;
  if (r.isRead() || r.isDelete()) return true;
  // The backend alone reports how the backfill went.
  return !r.written->contains("status") && !r.written->contains("statusSchemaVersion");
}

}  // namespace

bool communityAccessAllowed(const CloudAccessRequest& request) {
  // An empty id is treated as signed out; in the pair checks it would turn the prefix into a bare
  // "__".
  if (!request.uid || request.uid->empty() || request.segments.empty()) return false;
  const std::string& uid = *request.uid;
  const std::string& collection = request.segments[0];
  if (request.target == Request::Target::object) return collection == "users" && memberData(request, uid);
  // Member data is routed before the length checks below because its paths may be deeper than two
  // segments.
  if (collection == "users") return memberData(request, uid);
  static constexpr std::string_view kReadOnly[] = {"activityEvents", "leaderboardEntries"};
  if (std::find(std::begin(kReadOnly), std::end(kReadOnly), collection) != std::end(kReadOnly)) {
    return request.isRead();
  }
  const bool community = collection == "profiles" || collection == "handles" || collection == "friendships" ||
                         collection == "dataShares" || collection == "leaderboardBackfillRequests";
  if (!community) return false;
  // Listing is allowed; each document a query returns is checked on its own.
  if (request.target == Request::Target::collection) return request.isRead() && request.segments.size() == 1;
  // The predicates below index segments[1] without checking, so this test must stay ahead of them.
  // It also refuses anything nested under a community document.
  if (request.segments.size() != 2) return false;
  if (collection == "profiles") return profiles(request, uid);
  if (collection == "handles") return handles(request, uid);
  if (collection == "friendships") return friendships(request, uid);
  if (collection == "dataShares") return dataShares(request, uid);
  return backfillRequests(request, uid);
}

}  // namespace quorvane::cloud
