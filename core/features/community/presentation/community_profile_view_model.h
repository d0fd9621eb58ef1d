#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "core/features/community/data/firestore_community_profile_repository.h"

namespace quorvane::community {

// Where the check of a typed username stands.
enum class HandleStatus { unknown, checking, available, taken, invalid };

// The state behind the profile pane: the username check while the member types, the first-time save and the
// opt-in saves. `changed` fires on every change of the status or the flags, never after `dispose`. Main loop;
// no operation throws. Logs in scope "community_profile".
class CommunityProfileViewModel : public QObject {
  Q_OBJECT

 public:
  explicit CommunityProfileViewModel(std::shared_ptr<FirestoreCommunityProfileRepository> profiles,
                                     QObject* parent = nullptr);
  ~CommunityProfileViewModel() override;

  HandleStatus handleStatus() const { return handleStatus_; }
  bool isSaving() const { return saving_; }
  bool saveFailed() const { return saveFailed_; }

  // Text that does not form a valid handle is judged without a read; earlier checks are not cancelled.
  QCoro::Task<void> checkHandle(std::string text);
  // The first save of the profile; none while another save runs, when the handle is taken (status `taken`)
  // or on any other failure (`saveFailed`).
  QCoro::Task<std::optional<CommunityProfile>> save(std::string displayName, std::string handle,
                                                    bool leaderboardOptIn, bool activityFeedOptIn);
  // Writes the given opt-ins, the leaderboard's first; none means unchanged. False while saving or on a
  // failure (a failed first write skips the second).
  QCoro::Task<bool> saveOptIns(std::optional<bool> leaderboardOptIn, std::optional<bool> activityFeedOptIn);
  void dispose() { disposed_ = true; }

 signals:
  void changed();

 private:
  void notify();

  std::shared_ptr<FirestoreCommunityProfileRepository> profiles_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HandleStatus handleStatus_ = HandleStatus::unknown;
  bool saving_ = false;
  bool saveFailed_ = false;
  bool disposed_ = false;
};

}  // namespace quorvane::community
