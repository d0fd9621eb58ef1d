/*
 * Reads and writes profile documents together with the handle documents that record which uid
 * holds each handle. Lookups by uid go through one cache, and the watch, saves and opt-in changes
 * put their results into it as well. Each of these paths calls checkAccountChange before touching
 * the cache, again after an awaited write, because the signed-in account can change during the
 * wait. Typed handles are normalized and validated before they become part of a document path.
 */
#include "core/features/community/data/firestore_community_profile_repository.h"

#include <QTimer>
#include <stdexcept>

#include "core/features/cloud/domain/cloud_path.h"
#include "core/features/community/data/community_member.h"
#include "core/features/community/domain/community_errors.h"
#include "core/features/community/domain/community_handle.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/ascii_trim.h"

namespace quorvane::community {

namespace {

const AppLogger& profileLog() { return AppLog::of("community_profile"); }

std::string profilePath(const std::string& uid) { return cloud::cloudDocumentPath("profiles", uid); }
std::string handlePath(const std::string& handle) { return cloud::cloudDocumentPath("handles", handle); }

const std::string* requiredText(const cloud::CloudMap& data, std::string_view key) {
  const cloud::CloudValue* value = data.find(key);
  return value == nullptr ? nullptr : value->asString();
}

// Missing and null both mean no value, but another type throws. That is stricter than
// requiredText, where a wrong type looks the same as a missing field and makes decodeProfile
// return none.
std::optional<std::string> optionalText(const cloud::CloudMap& data, std::string_view key) {
  const cloud::CloudValue* value = data.find(key);
  if (value == nullptr || value->isNull()) return std::nullopt;
  if (const std::string* text = value->asString()) return *text;
  throw std::invalid_argument("Community profile field " + std::string(key) + " is not text.");
}

// A missing flag or one of another type reads as false, so a member counts as opted in only when a
// boolean true is stored.
bool isTrue(const cloud::CloudMap& data, std::string_view key) {
  const cloud::CloudValue* value = data.find(key);
  return value != nullptr && value->asBool() != nullptr && *value->asBool();
}

std::optional<DateTime> localTime(const cloud::CloudMap& data, std::string_view key) {
  const cloud::CloudValue* value = data.find(key);
  if (value == nullptr || value->asTimestamp() == nullptr) return std::nullopt;
  return DateTime::fromEpochMicroseconds(value->asTimestamp()->micros);
}

// The "uid" of a handle document, when it is text.
std::optional<std::string> handleOwner(const cloud::DocumentSnapshot& snapshot) {
  if (!snapshot.exists) return std::nullopt;
  const std::string* uid = requiredText(snapshot.data, "uid");
  return uid == nullptr ? std::nullopt : std::optional<std::string>(*uid);
}

}  // namespace

FirestoreCommunityProfileRepository::FirestoreCommunityProfileRepository(
    std::shared_ptr<cloud::CloudDocumentStore> documents, std::shared_ptr<account::AuthRepository> auth)
    : documents_(std::move(documents)), auth_(std::move(auth)) {}

// Callers pass null for a document that does not exist, so an absent profile and one lacking a
// required text both come back as none.
std::optional<CommunityProfile> FirestoreCommunityProfileRepository::decodeProfile(const cloud::CloudMap* data) {
  if (data == nullptr) return std::nullopt;
  const std::string* uid = requiredText(*data, "uid");
  const std::string* displayName = requiredText(*data, "displayName");
  const std::string* handle = requiredText(*data, "handle");
  if (uid == nullptr || displayName == nullptr || handle == nullptr) return std::nullopt;
  CommunityProfile profile;
  profile.uid = *uid;
  profile.displayName = *displayName;
  profile.handle = *handle;
  // Without a stored display form the plain handle stands in: a document with only handle "ana"
  // gets handleDisplay "ana".
  profile.handleDisplay = optionalText(*data, "handleDisplay").value_or(*handle);
  profile.bio = optionalText(*data, "bio");
  profile.photoUrl = optionalText(*data, "photoUrl");
  profile.leaderboardOptIn = isTrue(*data, "leaderboardOptIn");
  profile.activityFeedOptIn = isTrue(*data, "activityFeedOptIn");
  profile.createdAt = localTime(*data, "createdAt");
  profile.updatedAt = localTime(*data, "updatedAt");
  return profile;
}

// A profile of the account signed in before must never be served to the next one.
void FirestoreCommunityProfileRepository::checkAccountChange() {
  // The account is compared only when a method calls this, as nothing here listens for sign-ins.
  // Signing in after being signed out counts as a change too; while the uid stays the same the
  // cache is kept.
  auto uid = currentMemberUid(*auth_);
  if (uid == lastUid_) return;
  lastUid_ = std::move(uid);
  if (cache_.length() > 0) profileLog().debug("Account changed; dropped cached profiles.");
  cache_.clear();
}

QCoro::Task<std::optional<CommunityProfile>> FirestoreCommunityProfileRepository::loadProfile(std::string uid) {
  checkAccountChange();
  auto documents = documents_;
  // The outer lambda only starts the inner coroutine and hands over its captures as arguments. A
  // coroutine keeps its parameters in its own frame but not the captures of the lambda it came
  // from, so capturing directly would leave dangling references if the lambda were destroyed while
  // the read is suspended.
  auto reading = cache_.read(uid, [documents, uid]() -> QCoro::Task<std::optional<CommunityProfile>> {
    return [](std::shared_ptr<cloud::CloudDocumentStore> store,
              std::string id) -> QCoro::Task<std::optional<CommunityProfile>> {
      const cloud::DocumentSnapshot snapshot = co_await store->get(profilePath(id));
      co_return decodeProfile(snapshot.exists ? &snapshot.data : nullptr);
    }(documents, uid);
  });
  co_return co_await std::move(reading);
}

QCoro::Task<std::optional<CommunityProfile>> FirestoreCommunityProfileRepository::loadMyProfile() {
  const auto uid = currentMemberUid(*auth_);
  if (!uid) co_return std::nullopt;
  co_return co_await loadProfile(*uid);
}

cloud::CloudListener FirestoreCommunityProfileRepository::watchMyProfile(
    cloud::CloudWatchCallbacks<std::optional<CommunityProfile>> callbacks) {
  const auto uid = currentMemberUid(*auth_);
  if (!uid) {
    // The zero timer delivers the answer from the event loop, so the callback does not run before
    // watchMyProfile has returned. Whatever the callback captures must still be usable then.
    QTimer::singleShot(0, [onSnapshot = callbacks.onSnapshot] {
      if (onSnapshot) onSnapshot(std::nullopt);
    });
    return nullptr;
  }
  cloud::CloudWatchCallbacks<cloud::DocumentSnapshot> watching;
  // The callback uses this, so the repository must outlive the watch.
  watching.onSnapshot = [this, uid = *uid, callbacks](const cloud::DocumentSnapshot& snapshot) {
    std::optional<CommunityProfile> profile;
    try {
      profile = decodeProfile(snapshot.exists ? &snapshot.data : nullptr);
    } catch (const std::invalid_argument& e) {
      // A decoding failure is turned into a CloudException because that is what onError receives.
      // The cached profile is left as it was, and the watch goes on with the next snapshot.
      if (callbacks.onError) {
        callbacks.onError(cloud::CloudException(cloud::kDocumentStoreClient, cloud::cloud_code::internal, e.what()));
      }
      return;
    }
    checkAccountChange();
    // Storing the snapshot lets later loadProfile calls see the change without a read. A deleted
    // profile is stored as none.
    cache_.put(uid, profile);
    if (callbacks.onSnapshot) callbacks.onSnapshot(profile);
  };
  watching.onError = callbacks.onError;
  return documents_->watchDocument(profilePath(*uid), std::move(watching));
}

QCoro::Task<CommunityProfile> FirestoreCommunityProfileRepository::saveProfile(std::string displayName,
                                                                               std::string handle,
                                                                               bool leaderboardOptIn,
                                                                               bool activityFeedOptIn) {
  const std::string uid = requireMemberUid(*auth_);
  const std::string normalized = CommunityHandle::normalize(handle);
  if (!CommunityHandle::isValid(normalized)) {
    // The error carries the handle as typed, not its normalized form.
    throw CommunityArgumentError("handle", "Invalid Community handle", handle);
  }
  const std::string name(trimAsciiWhitespace(displayName));
  const std::string display = CommunityHandle::displayForm(handle);
  const std::string profileDoc = profilePath(uid);
  const std::string handleDoc = handlePath(normalized);

  CommunityProfile saved;
  // The body refers to this frame's locals, which outlive the transaction; each run reads afresh.
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    // Both reads come before the first write, an order that Firestore transactions require.
    const cloud::DocumentSnapshot storedProfile = co_await transaction.get(profileDoc);
    const auto earlier = decodeProfile(storedProfile.exists ? &storedProfile.data : nullptr);
    const cloud::DocumentSnapshot storedHandle = co_await transaction.get(handleDoc);
    // A handle document without a readable uid has no owner, which also differs from this uid, so
    // such a handle counts as taken. Throwing here abandons the transaction before anything is
    // written.
    if (storedHandle.exists && handleOwner(storedHandle) != uid) throw HandleUnavailableException(normalized);
    // A handle document that exists at this point is the member's own, so it is left alone and
    // keeps its first claimedAt.
    if (!storedHandle.exists) {
      transaction.set(handleDoc, cloud::CloudMap{{"uid", uid}, {"claimedAt", cloud::CloudValue::serverTime()}});
    }
    // Changing from "ana" to "bea" claims handles/bea and removes handles/ana in the same commit;
    // saving "ana" again does neither. The stored handle is checked as an id first, because it
    // becomes part of the path to remove.
    if (earlier && !earlier->handle.empty() && earlier->handle != normalized &&
        cloud::isValidCloudId(earlier->handle)) {
      transaction.remove(handlePath(earlier->handle));
    }
    cloud::CloudMap fields{{"schemaVersion", 1},
                           {"uid", uid},
                           {"displayName", name},
                           {"handle", normalized},
                           {"handleDisplay", display},
                           {"leaderboardOptIn", leaderboardOptIn},
                           {"activityFeedOptIn", activityFeedOptIn},
                           {"updatedAt", cloud::CloudValue::serverTime()}};
    // This goes by the document's existence, not by earlier, which is also empty for a stored
    // profile that does not decode.
    if (!storedProfile.exists) fields.set("createdAt", cloud::CloudValue::serverTime());
    if (earlier && earlier->photoUrl) fields.set("photoUrl", *earlier->photoUrl);
    // Merging leaves stored fields that are not named here, such as bio, untouched.
    transaction.merge(profileDoc, std::move(fields));

    // The body may run again after a conflict, so the result is started anew each time and the
    // last run's values are returned. Server times are not known here: updatedAt stays empty, and
    // so does createdAt on a first save.
    saved = CommunityProfile{};
    saved.uid = uid;
    saved.displayName = name;
    saved.handle = normalized;
    saved.handleDisplay = display;
    saved.photoUrl = earlier ? earlier->photoUrl : std::nullopt;
    saved.leaderboardOptIn = leaderboardOptIn;
    saved.activityFeedOptIn = activityFeedOptIn;
    saved.createdAt = earlier ? earlier->createdAt : std::nullopt;
  };
  auto transacting = documents_->runTransaction(std::move(body));
  co_await std::move(transacting);
  checkAccountChange();
  cache_.put(uid, saved);
  profileLog().info("Saved Community profile (handle claimed).");
  co_return saved;
}

// The answer holds only for the moment of the read. Another member may claim the handle before the
// save, which is why saveProfile checks the owner again inside its transaction.
QCoro::Task<bool> FirestoreCommunityProfileRepository::isHandleAvailable(std::string handle) {
  const std::string normalized = CommunityHandle::normalize(handle);
  if (!CommunityHandle::isValid(normalized)) co_return false;
  const cloud::DocumentSnapshot snapshot = co_await documents_->get(handlePath(normalized));
  if (!snapshot.exists) co_return true;
  const auto uid = currentMemberUid(*auth_);
  // The test of uid matters: when signed out, a handle document without a readable owner would
  // otherwise compare two empty optionals as equal and be reported as available.
  co_return uid && handleOwner(snapshot) == uid;
}

// Typed text is checked as a handle before it becomes part of a path: "@a/b" must not address handles/a/b.
QCoro::Task<std::optional<CommunityProfile>> FirestoreCommunityProfileRepository::findByHandle(std::string handle) {
  const std::string normalized = CommunityHandle::normalize(handle);
  if (!CommunityHandle::isValid(normalized)) co_return std::nullopt;
  const cloud::DocumentSnapshot snapshot = co_await documents_->get(handlePath(normalized));
  const auto owner = handleOwner(snapshot);
  // A missing handle document ends here too, since handleOwner gives none for it. The stored uid
  // is checked as an id because it becomes part of the profile path.
  if (!owner || !cloud::isValidCloudId(*owner)) co_return std::nullopt;
  // The handle was read afresh, but the profile may come from the cache and be up to 600 s old.
  co_return co_await loadProfile(*owner);
}

QCoro::Task<void> FirestoreCommunityProfileRepository::setLeaderboardOptIn(bool value) {
  // A failed write throws out of this await, so the line is logged only for a change that was
  // stored.
  co_await setOptIn("leaderboardOptIn", value);
  profileLog().info(std::string("Updated global leaderboard opt-in: ") + (value ? "true" : "false") + ".");
}

QCoro::Task<void> FirestoreCommunityProfileRepository::setActivityFeedOptIn(bool value) {
  co_await setOptIn("activityFeedOptIn", value);
  profileLog().info(std::string("Updated activity feed opt-in: ") + (value ? "true" : "false") + ".");
}

QCoro::Task<void> FirestoreCommunityProfileRepository::setOptIn(std::string key, bool value) {
  const std::string uid = requireMemberUid(*auth_);
  auto merging = documents_->merge(profilePath(uid), cloud::CloudMap{{key, value},
                                                                      {"updatedAt", cloud::CloudValue::serverTime()}});
  co_await std::move(merging);
  checkAccountChange();
  // The outer optional tells whether an entry is cached, the inner one whether the member has a
  // profile. With either empty there is nothing to patch, and the cache is left as it is.
  if (auto cached = cache_.peek(uid); cached && *cached) {
    const bool leaderboard = key == "leaderboardOptIn";
    // Only the flag named by key is passed: leaderboardOptIn set to true gives copyWith(true,
    // none). The cached updatedAt is not refreshed, since the server sets that time.
    cache_.put(uid, (*cached)->copyWith(leaderboard ? std::optional<bool>(value) : std::nullopt,
                                        leaderboard ? std::nullopt : std::optional<bool>(value)));
  }
}

}  // namespace quorvane::community
