/*
 * Reads, writes and removes one entry of the secret store, turning a SecretStoreError into a
 * logged warning so that the caller carries on. Without a store the three methods return before
 * touching anything. Exceptions of other types still reach whoever awaits the task.
 */
#include "core/features/cloud/data/cloud_sign_in_keeper.h"

#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

namespace {
const AppLogger& keeperLog() { return AppLog::of("cloud.auth"); }
}  // namespace

QCoro::Task<std::optional<std::string>> CloudSignInKeeper::stored() const {
  if (!secrets_) co_return std::nullopt;
  try {
    // g++ 12: tasks are bound to a name before awaiting (docs/async.md).
    auto reading = secrets_->read(entry_);
    co_return co_await std::move(reading);
  } catch (const SecretStoreError& e) {
    keeperLog().warning("The stored sign-in could not be read.", {{"error", e.what()}});
  }
  // Reached after a failed read, which the caller therefore cannot tell from having no store.
  co_return std::nullopt;
}

QCoro::Task<void> CloudSignInKeeper::keep(std::string refreshToken) const {
  if (!secrets_) co_return;
  try {
    auto writing = secrets_->write(entry_, std::move(refreshToken));
    co_await std::move(writing);
  } catch (const SecretStoreError& e) {
    // Signed in for this run; the next launch starts signed out.
    keeperLog().warning("The sign-in could not be kept for the next launch.", {{"error", e.what()}});
  }
}

// The pointer is held across the wait, so its text must live until the task ends, as a string
// literal does.
QCoro::Task<void> CloudSignInKeeper::forget(const char* failureLog) const {
  if (!secrets_) co_return;
  try {
    auto removing = secrets_->remove(entry_);
    co_await std::move(removing);
  } catch (const SecretStoreError& e) {
    keeperLog().warning(failureLog, {{"error", e.what()}});
  }
}

}  // namespace quorvane::cloud
