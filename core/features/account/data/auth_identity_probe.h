#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_auth_client.h"
#include "core/platform/json/json_value.h"

namespace quorvane::account {

// What kind of identity the device uses ("signed_out", "guest",
// "linked_guest:email", "member:custom", "token_error:<code>", ...), kept as
// the error reports' auth identity status. Reads the ID token's claims for
// reports only: nothing here decides access, so the token is not verified.
class AuthIdentityProbe {
 public:
  explicit AuthIdentityProbe(std::shared_ptr<cloud::CloudAuthClient> client);

  // Sets the status; never fails.
  QCoro::Task<void> refresh() const;

 private:
  std::shared_ptr<cloud::CloudAuthClient> client_;
};

// The description from the token's claims, else from the token's own payload.
std::string describeAuthIdentityFromToken(const std::optional<nlohmann::json>& claims,
                                          const std::optional<std::string>& token);
std::string describeAuthIdentity(const std::vector<std::string>& identities, const std::optional<std::string>& provider);

}  // namespace quorvane::account
