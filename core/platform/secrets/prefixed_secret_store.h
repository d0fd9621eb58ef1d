#pragma once

#include <memory>
#include <string>

#include "core/platform/secrets/secret_store.h"

namespace quorvane {

// The entries of another store whose names start with a prefix: what one of several accounts of an
// installation (a cloud server's sign-in beside the embedded cloud's) keeps apart from the others.
class PrefixedSecretStore final : public SecretStore {
 public:
  PrefixedSecretStore(std::shared_ptr<SecretStore> inner, std::string prefix)
      : inner_(std::move(inner)), prefix_(std::move(prefix)) {}
  QCoro::Task<std::optional<std::string>> read(std::string name) override { return inner_->read(prefix_ + name); }
  QCoro::Task<void> write(std::string name, std::string value) override {
    return inner_->write(prefix_ + name, std::move(value));
  }
  QCoro::Task<void> remove(std::string name) override { return inner_->remove(prefix_ + name); }
  bool isPersistent() const override { return inner_->isPersistent(); }

 private:
  std::shared_ptr<SecretStore> inner_;
  std::string prefix_;
};

}  // namespace quorvane
