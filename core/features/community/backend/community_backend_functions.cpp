/*
 * Keeps activity events and leaderboard entries in step with members' sessions and profiles. addTo
 * registers three handlers by path, and each runs a transaction that reads its sources, works out
 * how the documents should look and lets putIfChanged write, remove or leave them. A session write
 * refreshes its event and the layouts it touches, a profile write refreshes the copied member
 * fields, and a backfill works through all of a member's layouts. Results are recomputed from
 * stored data rather than adjusted, so a repeated run arrives at the same documents. Within a
 * body, all reads come before the first write.
 */
#include "core/features/community/backend/community_backend_functions.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <map>
#include <set>
#include <utility>

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/features/community/data/firestore_activity_feed_repository.h"
#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/community/data/firestore_leaderboard_repository.h"
#include "core/features/community/domain/activity_event.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::community {

namespace {

using cloud::CloudMap;
using cloud::CloudQuery;
using cloud::CloudTransaction;
using cloud::CloudValue;
using cloud::DocumentSnapshot;

const AppLogger& backendLog() { return AppLog::of("community_backend"); }

constexpr const char* kEvents = FirestoreActivityFeedRepository::kCollection;
constexpr const char* kEntries = FirestoreLeaderboardRepository::kEntries;

std::string profilePath(const std::string& uid) { return cloud::cloudDocumentPath("profiles", uid); }
// The id is derived from member and session, so handling the same session again reaches the same
// event instead of adding another.
std::string eventPath(const std::string& uid, const std::string& sessionId) {
  return cloud::cloudDocumentPath(kEvents, ActivityEvent::idFor(uid, sessionId));
}
std::string entryPath(const std::string& uid, const std::string& trackId, const std::string& layoutId) {
  return cloud::cloudDocumentPath(kEntries, CommunityBackendFunctions::entryId(uid, trackId, layoutId));
}
std::string sessionsOf(const std::string& uid) { return "users/" + uid + "/sessions"; }

// The profile as the backend takes it: none when missing or unreadable (then the member shows nowhere).
std::optional<CommunityProfile> readProfile(const DocumentSnapshot& snapshot) {
  // Only std::invalid_argument becomes "no profile"; any other exception leaves the transaction
  // body. The difference matters because the callers remove a member's events and entries when
  // there is no profile.
  try {
    return FirestoreCommunityProfileRepository::decodeProfile(snapshot.exists ? &snapshot.data : nullptr);
  } catch (const std::invalid_argument&) {
    backendLog().warning("Community profile could not be read; treating the member as without one.");
    return std::nullopt;
  }
}

std::optional<SessionRecordingSummary> decodeSession(const CloudMap& data) {
  // Unlike the profile reader, this turns every standard exception into none, so one bad session
  // does not stop a pass over a member's sessions.
  try {
    return session::SessionRecordingCodec::decodeSession(cloud::cloudValueToJson(CloudValue(data)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

CloudValue timestampOf(const DateTime& time) { return CloudValue(cloud::CloudTimestamp{time.microsecondsSinceEpoch()}); }

std::optional<std::int64_t> gpsRateOf(const SessionRecordingSummary& session) {
  // The rate of the "gps" stream wins. A missing stream, or one without a rate, falls back to the
  // session's own field.
  if (auto gps = session.streamById("gps"); gps && gps->nominalSampleRateHz) return gps->nominalSampleRateHz;
  return session.gpsNominalSampleRateHz;
}

void setOptionalText(CloudMap& data, const char* key, const std::optional<std::string>& text) {
  // A text that is present but empty is still written here, whereas setText leaves empty texts
  // out.
  if (text) data.set(key, *text);
}
void setText(CloudMap& data, const char* key, const std::string& text) {
  if (!text.empty()) data.set(key, text);
}

CloudMap eventDocument(const CommunityProfile& profile, const SessionRecordingSummary& session) {
  // The order of the set calls is part of the result: CloudMap equality goes by position, so
  // moving a field makes stored documents in the old order count as changed.
  CloudMap data;
  data.set("authorUid", profile.uid);
  data.set("displayName", profile.displayName);
  data.set("handle", profile.handleDisplay);
  setOptionalText(data, "photoUrl", profile.photoUrl);
  data.set("sessionId", session.id);
  data.set("trackId", session.trackId);
  setText(data, "trackName", session.trackName);
  setOptionalText(data, "layoutId", session.layoutId);
  setOptionalText(data, "layoutName", session.layoutName);
  setText(data, "carName", session.carName);
  data.set("lapCount", static_cast<std::int64_t>(session.laps.size()));
  if (auto best = session.bestLapMs()) data.set("bestLapMs", *best);
  if (auto rate = gpsRateOf(session)) data.set("gpsNominalSampleRateHz", *rate);
  // The time comes from the session, not from the clock, so rebuilding the event later gives the
  // same value.
  data.set("occurredAt", timestampOf(session.startedAtUtc()));
  return data;
}

CloudMap entryDocument(const CommunityProfile& profile, const SessionRecordingSummary& session, std::int64_t lapMs) {
  CloudMap data;
  data.set("uid", profile.uid);
  data.set("displayName", profile.displayName);
  data.set("handle", profile.handleDisplay);
  data.set("trackId", session.trackId);
  // A session without a layout is stored with "", the same form LayoutKey uses, so an entry can be
  // traced back to its key. Events leave the field out instead.
  data.set("layoutId", session.layoutId.value_or(""));
  setText(data, "trackName", session.trackName);
  setOptionalText(data, "layoutName", session.layoutName);
  setText(data, "carName", session.carName);
  data.set("bestLapMs", lapMs);
  data.set("sessionId", session.id);
  if (auto rate = gpsRateOf(session)) data.set("gpsNominalSampleRateHz", *rate);
  // Opting out of leaderboards hides an entry through this flag and does not remove it, unlike an
  // event, which goes when the feed is turned off.
  data.set("isPublic", profile.leaderboardOptIn);
  data.set("achievedAt", timestampOf(session.startedAtUtc()));
  return data;
}

// A member's best lap on one layout: the session holding it and its time.
struct BestLap {
  SessionRecordingSummary session;
  std::int64_t lapMs = 0;
};
using LayoutKey = std::pair<std::string, std::string>;  // track id, layout id

LayoutKey layoutOf(const SessionRecordingSummary& session) { return {session.trackId, session.layoutId.value_or("")}; }

// Only laps that count for leaderboards: timed, clean, and never from an imported session. Ties go to the
// earlier session, then the smaller id, so every run picks the same one.
void consider(std::map<LayoutKey, BestLap>& best, const SessionRecordingSummary& session) {
  if (session.trackId.empty()) return;
  const auto lap = session.leaderboardEligibleLapMs();
  if (!lap) return;
  const auto key = layoutOf(session);
  const auto it = best.find(key);
  if (it != best.end()) {
    const auto& held = it->second;
    const auto heldStart = held.session.startedAtUtc().microsecondsSinceEpoch();
    const auto start = session.startedAtUtc().microsecondsSinceEpoch();
    // Against a held lap of 61,200 ms from a session begun at 10:00, a lap of 61,199 ms wins
    // whatever its start, and 61,200 ms wins if its session began at 09:00. With equal starts, the
    // id "a" beats "b". The outcome therefore does not depend on the order in which sessions
    // arrive.
    const bool better = *lap < held.lapMs ||
                        (*lap == held.lapMs && (start < heldStart || (start == heldStart && session.id < held.session.id)));
    if (!better) return;
  }
  best.insert_or_assign(key, BestLap{session, *lap});
}

// Writes the document when it differs from what is stored, removes it when `data` is none and it exists.
void putIfChanged(CloudTransaction& transaction, const DocumentSnapshot& stored, const std::optional<CloudMap>& data) {
  // The snapshot supplies the path even when the document does not exist, so callers pass one
  // obtained for the very path they want written.
  if (!data) {
    if (stored.exists) transaction.remove(stored.path);
    return;
  }
  // The comparison is exact, so a number stored as 1.0 differs from 1 and causes a write.
  if (stored.exists && stored.data == *data) return;
  transaction.set(stored.path, *data);
}

// The store is taken by value so that the coroutine itself keeps it alive while the query is
// awaited.
QCoro::Task<std::vector<DocumentSnapshot>> queryAll(std::shared_ptr<cloud::CloudDocumentStore> documents,
                                                    CloudQuery query) {
  const cloud::QuerySnapshot snapshot = co_await documents->query(std::move(query));
  co_return snapshot.documents;
}

CloudQuery whereEquals(const char* collection, const char* field, std::string value) {
  CloudQuery query;
  query.collection = collection;
  query.where(field, CloudQuery::Op::equal, std::move(value));
  return query;
}

// The layouts a member's entries name, from the entries' own fields.
void addEntryLayouts(std::set<LayoutKey>& layouts, const std::vector<DocumentSnapshot>& entries) {
  for (const auto& entry : entries) {
    const CloudValue* track = entry.data.find("trackId");
    const CloudValue* layout = entry.data.find("layoutId");
    // Without a text track id the entry names no layout to work out, so it is passed over. A
    // missing layout id reads as "", as it does for sessions.
    if (track == nullptr || track->asString() == nullptr) continue;
    const std::string* layoutText = layout == nullptr ? nullptr : layout->asString();
    layouts.insert({*track->asString(), layoutText == nullptr ? std::string() : *layoutText});
  }
}

}  // namespace

CommunityBackendFunctions::CommunityBackendFunctions(std::shared_ptr<cloud::CloudDocumentStore> documents)
    : documents_(std::move(documents)) {}

std::string CommunityBackendFunctions::entryId(const std::string& uid, const std::string& trackId,
                                               const std::string& layoutId) {
  // The zero byte separates the two ids: without it, track "ab" with layout "c" and track "a" with
  // layout "bc" would hash alike. The first 32 hex digits are 16 bytes of the digest. Changing any
  // of this moves entries to new ids, and those stored under the old ids are no longer found.
  QByteArray key = QByteArray::fromStdString(trackId);
  key.append('\0');
  key.append(QByteArray::fromStdString(layoutId));
  const auto digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32).toStdString();
  return uid + "__" + digest;
}

void CommunityBackendFunctions::addTo(cloud::CloudFunctions& functions,
                                      std::shared_ptr<cloud::CloudDocumentStore> documents) {
  // Each handler holds its own share of the backend, which therefore lives as long as any
  // registered handler does.
  auto backend = std::make_shared<CommunityBackendFunctions>(std::move(documents));
  functions.add(
      kSessionFunction,
      [](const std::vector<std::string>& s) { return s.size() == 4 && s[0] == "users" && s[2] == "sessions"; },
      [backend](std::string path) {
        // The matcher has already required four segments, so "users/u1/sessions/s9" safely gives
        // "u1" and "s9".
        const auto segments = cloud::CloudPath::document(path).segments();
        return backend->sessionWritten(segments[1], segments[3]);
      });
  functions.add(
      kProfileFunction, [](const std::vector<std::string>& s) { return s.size() == 2 && s[0] == "profiles"; },
      [backend](std::string path) { return backend->profileWritten(cloud::CloudPath::document(path).id()); });
  functions.add(
      kBackfillFunction,
      [](const std::vector<std::string>& s) {
        return s.size() == 2 && s[0] == FirestoreLeaderboardRepository::kBackfillRequests;
      },
      [backend](std::string path) { return backend->backfillRequested(cloud::CloudPath::document(path).id()); });
}

QCoro::Task<void> CommunityBackendFunctions::sessionWritten(std::string uid, std::string sessionId) {
  auto documents = documents_;
  const std::string sessionPath = session::FirestoreSessionRecordingCloudStore::sessionPath(uid, sessionId);
  bool undecodable = false;
  // The body refers to this coroutine's variables by reference. That holds because runTransaction
  // is awaited below, before they go out of scope.
  cloud::CloudDocumentStore::TransactionBody body = [&](CloudTransaction& transaction) -> QCoro::Task<void> {
    // Reset on entry, so that if the body runs more than once the flag describes the last run
    // only.
    undecodable = false;
    const DocumentSnapshot stored = co_await transaction.get(sessionPath);
    std::optional<SessionRecordingSummary> written;
    // A deleted session is not an error: the work goes on without it, which removes its event and
    // gives its layouts to the next best lap. A session that cannot be decoded stops the run and
    // leaves the existing event and entries as they are.
    if (stored.exists) {
      written = decodeSession(stored.data);
      if (!written) {
        undecodable = true;
        co_return;
      }
    }
    const auto profile = readProfile(co_await transaction.get(profilePath(uid)));

    // The layouts to work out again: the session's own, and those whose entry it holds now.
    std::set<LayoutKey> layouts;
    if (written && !written->trackId.empty()) layouts.insert(layoutOf(*written));
    // Entries that name this session matter even if it no longer belongs there. If it moved from
    // layout A to B, A's entry still shows its lap and has to be worked out again along with B's.
    CloudQuery holding = whereEquals(kEntries, "uid", uid);
    holding.where("sessionId", CloudQuery::Op::equal, sessionId);
    addEntryLayouts(layouts, co_await queryAll(documents, std::move(holding)));

    std::map<LayoutKey, BestLap> best;
    std::set<std::string> tracks;
    // Sessions are queried by track, so two layouts of one track cost a single query. The query
    // may also bring in other layouts of that track; their best laps are collected but not used
    // below.
    for (const auto& layout : layouts) tracks.insert(layout.first);
    for (const auto& track : tracks) {
      for (const auto& document : co_await queryAll(documents, whereEquals(sessionsOf(uid).c_str(), "trackId", track))) {
        if (auto session = decodeSession(document.data)) consider(best, *session);
      }
    }

    const DocumentSnapshot event = co_await transaction.get(eventPath(uid, sessionId));
    std::vector<std::pair<DocumentSnapshot, std::optional<CloudMap>>> entries;
    for (const auto& layout : layouts) {
      DocumentSnapshot entry = co_await transaction.get(entryPath(uid, layout.first, layout.second));
      std::optional<CloudMap> data;
      // Without a profile or an eligible lap the data stays none, which tells putIfChanged to
      // remove the entry.
      if (const auto it = best.find(layout); profile && it != best.end()) {
        data = entryDocument(*profile, it->second.session, it->second.lapMs);
      }
      entries.emplace_back(std::move(entry), std::move(data));
    }

    std::optional<CloudMap> eventData;
    // Each condition that fails leaves the event data none, so turning off the feed or deleting
    // the session takes an existing event away.
    if (written && profile && profile->activityFeedOptIn && !written->trackId.empty()) {
      eventData = eventDocument(*profile, *written);
    }
    putIfChanged(transaction, event, eventData);
    for (const auto& [entry, data] : entries) putIfChanged(transaction, entry, data);
  };
  co_await documents_->runTransaction(std::move(body));
  // Logged after the transaction rather than inside it, so a body that runs again does not repeat
  // the warning.
  if (undecodable) {
    backendLog().warning("Session document could not be read as a session; no event or entry written.",
                         {{"uid", uid}, {"session", sessionId}});
  }
}

QCoro::Task<void> CommunityBackendFunctions::profileWritten(std::string uid) {
  auto documents = documents_;
  cloud::CloudDocumentStore::TransactionBody body = [&](CloudTransaction& transaction) -> QCoro::Task<void> {
    const auto profile = readProfile(co_await transaction.get(profilePath(uid)));
    const auto events = co_await queryAll(documents, whereEquals(kEvents, "authorUid", uid));
    const auto entries = co_await queryAll(documents, whereEquals(kEntries, "uid", uid));
    std::vector<std::pair<DocumentSnapshot, std::optional<CloudMap>>> changes;
    for (const auto& listed : events) {
      // The list came from a query on the store, not through the transaction. Reading each
      // document again bases the change on the transaction's own view, and one that has gone
      // meanwhile is neither rewritten nor removed.
      DocumentSnapshot event = co_await transaction.get(listed.path);
      std::optional<CloudMap> data;
      // Only events that already exist are considered, so turning the feed on does not create
      // events for earlier sessions here.
      if (event.exists && profile && profile->activityFeedOptIn) {
        // Starting from the stored fields keeps the session's part of the event, so no session has
        // to be read again.
        data = event.data;
        data->set("displayName", profile->displayName);
        data->set("handle", profile->handleDisplay);
        if (profile->photoUrl) {
          data->set("photoUrl", *profile->photoUrl);
        } else {
          // The field has to be erased explicitly, because the copied event would otherwise keep
          // showing a photo the member has removed.
          data->erase("photoUrl");
        }
      }
      changes.emplace_back(std::move(event), std::move(data));
    }
    for (const auto& listed : entries) {
      DocumentSnapshot entry = co_await transaction.get(listed.path);
      std::optional<CloudMap> data;
      // The entry survives an opt-out with "isPublic" false and is removed only when there is no
      // readable profile.
      if (entry.exists && profile) {
        data = entry.data;
        data->set("displayName", profile->displayName);
        data->set("handle", profile->handleDisplay);
        data->set("isPublic", profile->leaderboardOptIn);
      }
      changes.emplace_back(std::move(entry), std::move(data));
    }
    for (const auto& [stored, data] : changes) putIfChanged(transaction, stored, data);
  };
  co_await documents_->runTransaction(std::move(body));
}

QCoro::Task<void> CommunityBackendFunctions::backfillRequested(std::string uid) {
  auto documents = documents_;
  const std::string requestPath =
      cloud::cloudDocumentPath(FirestoreLeaderboardRepository::kBackfillRequests, uid);
  bool completed = false;
  cloud::CloudDocumentStore::TransactionBody body = [&](CloudTransaction& transaction) -> QCoro::Task<void> {
    completed = false;
    const DocumentSnapshot request = co_await transaction.get(requestPath);
    // The merge at the end writes this same request document, whose path the handler is registered
    // for. A run for a request already marked complete ends here and does not repeat the work.
    if (!request.exists || FirestoreLeaderboardRepository::backfillCompleted(request)) co_return;
    const auto profile = readProfile(co_await transaction.get(profilePath(uid)));

    std::map<LayoutKey, BestLap> best;
    const cloud::QuerySnapshot sessions = co_await documents->getCollection(sessionsOf(uid));
    for (const auto& document : sessions.documents) {
      if (auto session = decodeSession(document.data)) consider(best, *session);
    }
    std::set<LayoutKey> layouts;
    // Layouts with a best lap are joined with those that already have an entry. The second group
    // matters where no eligible lap is left: the entry finds no best lap and is removed.
    for (const auto& [layout, lap] : best) layouts.insert(layout);
    addEntryLayouts(layouts, co_await queryAll(documents, whereEquals(kEntries, "uid", uid)));

    std::vector<std::pair<DocumentSnapshot, std::optional<CloudMap>>> changes;
    for (const auto& layout : layouts) {
      DocumentSnapshot entry = co_await transaction.get(entryPath(uid, layout.first, layout.second));
      std::optional<CloudMap> data;
      if (const auto it = best.find(layout); profile && it != best.end()) {
        data = entryDocument(*profile, it->second.session, it->second.lapMs);
      }
      changes.emplace_back(std::move(entry), std::move(data));
    }
    for (const auto& [stored, data] : changes) putIfChanged(transaction, stored, data);
    // Marking the request in the same transaction ties the status to the entry changes. A member
    // without a profile also ends up complete, with the entries removed.
    transaction.merge(requestPath, CloudMap{{"status", "complete"},
                                            {"statusSchemaVersion", FirestoreLeaderboardRepository::kBackfillStatusSchemaVersion},
                                            {"completedAt", CloudValue::serverTime()}});
    completed = true;
  };
  co_await documents_->runTransaction(std::move(body));
  // The flag stays false when the request was missing or already complete, so only a run that did
  // the work is logged.
  if (completed) backendLog().info("Leaderboard backfill complete.", {{"uid", uid}});
}

}  // namespace quorvane::community
