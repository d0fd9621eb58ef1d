#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "core/features/account/data/auth_repository.h"
#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/community/data/firestore_community_profile_repository.h"

namespace quorvane::community {

// The community page's own state: who is signed in and that member's profile, watched while the account stays
// the same. `changed` fires on every change, never after `dispose`. Made by the page once the community is
// prepared; main loop. Logs in scope "community".
class CommunityViewModel : public QObject {
  Q_OBJECT

 public:
  CommunityViewModel(std::shared_ptr<account::AuthRepository> auth,
                     std::shared_ptr<FirestoreCommunityProfileRepository> profiles, QObject* parent = nullptr);
  ~CommunityViewModel() override;

  // A usable sign-in.
  bool isSignedIn() const { return session_ && session_->hasUsableSession(); }
  // The current session's account id, usable or not.
  std::optional<std::string> myUid() const;
  const std::optional<CommunityProfile>& profile() const { return profile_; }
  bool isLoading() const { return loading_; }
  bool loadFailed() const { return loadFailed_; }
  bool isDisposed() const { return disposed_; }

  // Reads the profile once more; a failure keeps the profile shown and sets the failed flag.
  QCoro::Task<void> refreshProfile();
  QCoro::Task<void> retryProfileLoad();
  void dispose();

 signals:
  void changed();

 private:
  void bindProfile();
  void notify();

  std::shared_ptr<account::AuthRepository> auth_;
  std::shared_ptr<FirestoreCommunityProfileRepository> profiles_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<account::AuthSession> session_;
  std::optional<CommunityProfile> profile_;
  bool loading_ = false;
  bool loadFailed_ = false;
  std::optional<std::string> boundUid_;
  cloud::CloudListener profileWatch_;
  int watchGeneration_ = 0;
  QMetaObject::Connection authSubscription_;
  bool disposed_ = false;
};

}  // namespace quorvane::community
