#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/community/domain/community_profile.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/presentation/reference_laps.h"

namespace quorvane::community {

// A friend who shares sessions with the member; no profile when its load failed.
struct SharedFriend {
  std::string uid;
  std::optional<CommunityProfile> profile;

  // The profile's display name, else the uid.
  std::string shownName() const;
  // "@" and the handle as typed; none without a profile or handle.
  std::optional<std::string> handleLine() const;

  bool operator==(const SharedFriend&) const = default;
};

// The state behind the Shared surface: the friends who share their sessions with the member, with their
// profiles (loaded side by side; a failed profile only leaves that friend without one), and a friend's shared
// sessions. `changed` fires after each change and never after `dispose`. Main loop only.
class SharedViewModel : public QObject {
  Q_OBJECT

 public:
  using ProfileLoader = std::function<QCoro::Task<std::optional<CommunityProfile>>(std::string uid)>;

  SharedViewModel(std::shared_ptr<session::DataShareRepository> shares,
                  std::shared_ptr<FirestoreCommunityProfileRepository> profiles, QObject* parent = nullptr);
  SharedViewModel(std::shared_ptr<session::DataShareRepository> shares, ProfileLoader loadProfile,
                  QObject* parent = nullptr);
  ~SharedViewModel() override;

  const std::vector<SharedFriend>& friends() const { return friends_; }
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  bool isDisposed() const { return disposed_; }

  // Reloads the sharing friends; a failure keeps the earlier list and sets `failed`.
  QCoro::Task<void> load();
  // The friend's shared sessions, newest first; fails with the repository's error (logged).
  QCoro::Task<std::vector<SessionRecordingSummary>> loadSharedSessions(std::string friendUid);
  std::shared_ptr<session::DataShareRepository> shares() const { return shares_; }
  void dispose();

 signals:
  void changed();

 private:
  void notify();

  std::shared_ptr<session::DataShareRepository> shares_;
  ProfileLoader loadProfile_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<SharedFriend> friends_;
  bool loading_ = true;
  bool failed_ = false;
  bool disposed_ = false;
};

}  // namespace quorvane::community
