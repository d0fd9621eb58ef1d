#pragma once

#include <QCoro/QCoroTask>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/secrets/secret_store_error.h"

namespace quorvane {

// The platform's secure credential store: named text entries of this
// installation (another installation on the same account, such as a second
// instance with its own data folder, has entries of its own). Values never
// reach a log line or a file of ours.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual QCoro::Task<std::optional<std::string>> read(std::string name) = 0;
  virtual QCoro::Task<void> write(std::string name, std::string value) = 0;
  // No error when the entry is absent.
  virtual QCoro::Task<void> remove(std::string name) = 0;
  // Whether entries outlive the process.
  virtual bool isPersistent() const = 0;
};

// Entries kept in this process's memory only: what the application uses when
// no Secret Service answers, and what tests use.
class InMemorySecretStore final : public SecretStore {
 public:
  QCoro::Task<std::optional<std::string>> read(std::string name) override;
  QCoro::Task<void> write(std::string name, std::string value) override;
  QCoro::Task<void> remove(std::string name) override;
  bool isPersistent() const override { return false; }

 private:
  std::map<std::string, std::string> entries_;
};

// The Secret Service store for this installation when the session has one,
// else an in-memory store (logged once as a warning). Checks the service off
// the main loop.
QCoro::Task<std::shared_ptr<SecretStore>> openSecretStore(std::string installationId);

}  // namespace quorvane
