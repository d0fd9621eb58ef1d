#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/embedded_auth_backend.h"

namespace quorvane::cloud {

inline constexpr const char* kAttestationClient = "app_check";

struct AttestationToken {
  std::string token;
  std::int64_t expireTimeMillis = 0;
};

// The app attestation provider: activated once, then asked for tokens (its
// callers give it 10 s). Failures are CloudExceptions of client "app_check".
class AttestationProvider {
 public:
  virtual ~AttestationProvider() = default;
  virtual QCoro::Task<void> activate() = 0;
  virtual QCoro::Task<AttestationToken> token() = 0;
};

// Tokens from the embedded backend, answered at once. Tests script failures.
class EmbeddedAttestationProvider final : public AttestationProvider {
 public:
  explicit EmbeddedAttestationProvider(std::shared_ptr<EmbeddedAuthBackend> backend) : backend_(std::move(backend)) {}

  QCoro::Task<void> activate() override;
  QCoro::Task<AttestationToken> token() override;

  // The next `times` token requests fail with `code`.
  void failNext(std::string code, int times = 1) {
    failure_ = std::move(code);
    failures_ = times;
  }

 private:
  std::shared_ptr<EmbeddedAuthBackend> backend_;
  bool active_ = false;
  std::string failure_;
  int failures_ = 0;
};

}  // namespace quorvane::cloud
