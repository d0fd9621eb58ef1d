#include "core/platform/secrets/secret_store.h"

#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/secrets/secret_service_calls.h"

namespace quorvane {

QCoro::Task<std::optional<std::string>> InMemorySecretStore::read(std::string name) {
  const auto it = entries_.find(name);
  if (it == entries_.end()) co_return std::nullopt;
  // A copy: QCoro moves from an lvalue given to co_return, which would empty the entry.
  std::optional<std::string> value = it->second;
  co_return value;
}

QCoro::Task<void> InMemorySecretStore::write(std::string name, std::string value) {
  entries_[std::move(name)] = std::move(value);
  co_return;
}

QCoro::Task<void> InMemorySecretStore::remove(std::string name) {
  entries_.erase(name);
  co_return;
}

namespace {

// The session's Secret Service; every call runs on the store's own worker, in
// call order, so the main loop never waits on D-Bus.
class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::string installationId) : installationId_(std::move(installationId)) {}

  QCoro::Task<std::optional<std::string>> read(std::string name) override {
    co_return co_await worker_.run(&secret_service::lookup, installationId_, std::move(name));
  }
  QCoro::Task<void> write(std::string name, std::string value) override {
    co_await worker_.run(&secret_service::store, installationId_, std::move(name), std::move(value));
  }
  QCoro::Task<void> remove(std::string name) override {
    co_await worker_.run(&secret_service::clear, installationId_, std::move(name));
  }
  bool isPersistent() const override { return true; }

 private:
  std::string installationId_;
  WorkerPool worker_{"secret-service", 1};
};

// A lookup of an entry nobody writes: it succeeds (finding nothing) only when
// a Secret Service answers.
void probe(const std::string& installationId) { secret_service::lookup(installationId, "probe"); }

}  // namespace

QCoro::Task<std::shared_ptr<SecretStore>> openSecretStore(std::string installationId) {
  bool available = false;
  std::string reason;
  try {
    co_await WorkerPool::shared().run(&probe, installationId);
    available = true;
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (available) co_return std::make_shared<SecretServiceStore>(std::move(installationId));
  AppLog::of("secrets").warning("No Secret Service answered; secrets are kept in memory for this run only.",
                                {{"reason", reason}});
  co_return std::make_shared<InMemorySecretStore>();
}

}  // namespace quorvane
