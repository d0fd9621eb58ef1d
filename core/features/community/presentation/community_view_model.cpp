/*
 * Follows the account's sign-in state and keeps a live watch on the signed-in member's profile. An
 * auth event stores the session, lets bindProfile decide whether the watched account changed, and
 * notifies; snapshots and errors from the watch then update the profile and the loading flags.
 * refreshProfile and retryProfileLoad read the profile once beside the watch, without restarting
 * it. watchGeneration_ numbers the watches, so callbacks from a replaced or disposed one are
 * dropped.
 */
#include "core/features/community/presentation/community_view_model.h"

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::community {
namespace {

const AppLogger& communityLog() { return AppLog::of("community"); }

}  // namespace

CommunityViewModel::CommunityViewModel(std::shared_ptr<account::AuthRepository> auth,
                                       std::shared_ptr<FirestoreCommunityProfileRepository> profiles, QObject* parent)
    : QObject(parent), auth_(std::move(auth)), profiles_(std::move(profiles)) {
  session_ = auth_->currentSession();
  authSubscription_ = connect(auth_.get(), &account::AuthRepository::authStateChanged, this,
                              [this](std::optional<account::AuthSession> session) {
                                // Stored first, since bindProfile reads the session through
                                // isSignedIn.
                                session_ = std::move(session);
                                bindProfile();
                                notify();
                              });
  bindProfile();
}

CommunityViewModel::~CommunityViewModel() {
  *alive_ = false;
  dispose();
}

std::optional<std::string> CommunityViewModel::myUid() const {
  if (!session_) return std::nullopt;
  return session_->uid;
}

void CommunityViewModel::notify() {
  if (!disposed_) emit changed();
}

// A new account forgets the old one's profile and watches its own; the same account keeps its watch.
void CommunityViewModel::bindProfile() {
  std::optional<std::string> wanted;
  // An unusable session counts as signed out. Going from a usable account to an unusable session
  // and back changes the binding twice, so generation 1 becomes 2 and then 3, and the profile is
  // loaded anew.
  if (isSignedIn()) wanted = session_->uid;
  if (wanted == boundUid_) return;
  boundUid_ = wanted;
  // Raised before the removal, so a callback that still arrives from the old watch no longer
  // matches.
  ++watchGeneration_;
  if (profileWatch_) profileWatch_->remove();
  profileWatch_.reset();
  profile_.reset();
  loadFailed_ = false;
  if (!wanted) {
    loading_ = false;
    return;
  }
  loading_ = true;
  const int generation = watchGeneration_;
  std::weak_ptr<bool> alive = alive_;
  cloud::CloudWatchCallbacks<std::optional<CommunityProfile>> callbacks;
  callbacks.onSnapshot = [this, alive, generation](const std::optional<CommunityProfile>& profile) {
    if (alive.expired() || generation != watchGeneration_) return;
    profile_ = profile;
    loading_ = false;
    loadFailed_ = false;
    notify();
  };
  callbacks.onError = [this, alive, generation](const cloud::CloudException& error) {
    if (alive.expired() || generation != watchGeneration_) return;
    loading_ = false;
    loadFailed_ = true;
    communityLog().warning("Profile watch failed: " + std::string(error.what()));
    notify();
  };
  profileWatch_ = profiles_->watchMyProfile(std::move(callbacks));
}

QCoro::Task<void> CommunityViewModel::refreshProfile() {
  auto alive = alive_;
  auto profiles = profiles_;
  auto loaded = co_await settle(profiles->loadMyProfile());
  if (!*alive) co_return;
  if (loaded.failed()) {
    loadFailed_ = true;
    communityLog().warning("Profile refresh failed: " + db::errorTypeAndMessage(loaded.error));
  } else {
    profile_ = std::move(loaded).get();
    loadFailed_ = false;
  }
  notify();
}

QCoro::Task<void> CommunityViewModel::retryProfileLoad() {
  auto alive = alive_;
  loading_ = true;
  loadFailed_ = false;
  notify();
  co_await refreshProfile();
  // refreshProfile also returns normally when this object was destroyed during its read, so the
  // flag is checked again before loading_ is written.
  if (!*alive) co_return;
  loading_ = false;
  notify();
}

// May run twice, since the destructor calls it too; the second pass finds no watch left to remove.
void CommunityViewModel::dispose() {
  disposed_ = true;
  ++watchGeneration_;
  if (profileWatch_) profileWatch_->remove();
  profileWatch_.reset();
  QObject::disconnect(authSubscription_);
}

}  // namespace quorvane::community
