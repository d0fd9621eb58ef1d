/*
 * Holds the session in memory only: standAs builds it from a bare uid, and signing out is standAs
 * without one.
 */
#include "desktop/platform/data_folder_account.h"

#include <utility>

namespace quorvane::desktop {

QCoro::Task<void> DataFolderAccount::signOut() {
  standAs(std::nullopt);
  co_return;
}

void DataFolderAccount::standAs(std::optional<std::string> uid) {
  std::optional<account::AuthSession> session;
  if (uid) {
    session.emplace();
    session->uid = std::move(*uid);
    session->providers = {account::AuthProviderType::unknown};
  }
  // Standing again as the same account stops here, so listeners hear only changes.
  if (account::equivalentSessions(session, session_)) return;
  session_ = std::move(session);
  emit authStateChanged(session_);
}

}  // namespace quorvane::desktop
