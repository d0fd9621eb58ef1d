#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>

#include "core/features/account/data/auth_repository.h"

namespace quorvane::desktop {

// Who a command-line tool stores sessions for: the account the application last synced the data folder's
// sessions for (the sync state's active user), standing as signed in, so that what the tool stores is owned
// by that account and waits for its next pass as the window's own saves do. None (signed out) when the
// application never synced them. It signs nobody in or out anywhere else.
class DataFolderAccount final : public account::AuthRepository {
  Q_OBJECT

 public:
  using AuthRepository::AuthRepository;

  std::optional<account::AuthSession> currentSession() const override { return session_; }
  QCoro::Task<void> signOut() override;

  // Stands as the account of `uid` (none: signed out) and tells the listeners.
  void standAs(std::optional<std::string> uid);

 private:
  std::optional<account::AuthSession> session_;
};

}  // namespace quorvane::desktop
