#pragma once

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "core/platform/secrets/secret_store.h"

namespace quorvane::cloud {

// Where an authentication client keeps its member's refresh token between launches: one entry of the secret
// store (never a file of ours). A secret store that fails never fails the sign-in: the failure is logged and
// the member is signed in for this run only. Without a store (a tool that signs in for one run) it keeps nothing.
class CloudSignInKeeper {
 public:
  CloudSignInKeeper(std::shared_ptr<SecretStore> secrets, std::string entry)
      : secrets_(std::move(secrets)), entry_(std::move(entry)) {}

  // The kept refresh token; none when there is none or it cannot be read.
  QCoro::Task<std::optional<std::string>> stored() const;
  QCoro::Task<void> keep(std::string refreshToken) const;
  // Removes the kept token; `failureLog` is the log line should that fail.
  QCoro::Task<void> forget(const char* failureLog) const;

 private:
  std::shared_ptr<SecretStore> secrets_;
  std::string entry_;
};

}  // namespace quorvane::cloud
