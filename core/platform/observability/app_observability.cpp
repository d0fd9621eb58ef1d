#include "core/platform/observability/app_observability.h"

#include "core/platform/async/main_thread.h"

namespace quorvane {
namespace {

std::shared_ptr<ObservabilityBackend>& backendSlot() {
  static std::shared_ptr<ObservabilityBackend> backend = std::make_shared<NoopObservabilityBackend>();
  return backend;
}

std::shared_ptr<ObservabilityBackend> workerBackend() {
  static const auto backend = std::make_shared<NoopObservabilityBackend>();
  return backend;
}

}  // namespace

std::shared_ptr<ObservabilityBackend> AppObservability::backend() { return isMainThread() ? backendSlot() : workerBackend(); }

void AppObservability::setBackend(std::shared_ptr<ObservabilityBackend> backend) {
  backendSlot() = backend ? std::move(backend) : std::make_shared<NoopObservabilityBackend>();
}

QCoro::Task<void> AppObservability::escalateForHandler(std::exception_ptr error, StackTrace stackTrace,
                                                       std::string reason) {
  auto target = backend();
  co_await target->recordError(std::move(error), std::move(stackTrace), std::move(reason));
}

QCoro::Task<void> AppObservability::logEvent(std::string name, std::optional<LogFields> parameters) {
  auto target = backend();
  co_await target->logEvent(std::move(name), std::move(parameters));
}

}  // namespace quorvane
