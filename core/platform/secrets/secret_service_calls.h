#pragma once

#include <optional>
#include <string>

namespace quorvane::secret_service {

// Blocking calls to the session's Secret Service (libsecret). Entries are
// keyed by this installation's id and the entry name. Each call fails with
// SecretStoreError; they run on a worker, never on the main loop.
std::optional<std::string> lookup(const std::string& installationId, const std::string& name);
void store(const std::string& installationId, const std::string& name, const std::string& value);
void clear(const std::string& installationId, const std::string& name);

}  // namespace quorvane::secret_service
