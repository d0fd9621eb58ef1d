#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/platform/logging/log_value.h"
#include "core/platform/logging/stack_trace.h"

namespace quorvane::cloud {

// How every store that talks to the cloud names, judges and reports a failure.

// "<client>/<code>" for a cloud client's exception, else none.
std::optional<std::string> cloudFailureCode(const std::exception_ptr& error);
// "callable/<code>" for a failed callable, else cloudFailureCode.
std::optional<std::string> remoteFailureCode(const std::exception_ptr& error);
// The document store refused with a bare "UNAUTHENTICATED": the service gave no reason.
bool isUnexplainedFirestoreUnauthenticated(const std::exception_ptr& error);
// The document store's "unknown" code for a connection that broke without a name.
bool isUnnamedFirestoreNetworkFailure(const std::exception_ptr& error);
// A failure that passes by itself (offline, time-out, cancelled, newer schema).
bool isExpectedTransientCloudFailure(const std::exception_ptr& error);
// A refusal that retrying will not change (no access, signed out, newer schema).
bool isPermanentlyRefusedCloudFailure(const std::exception_ptr& error);
// Whether the failure counts against a store's retry budget.
bool cloudFailureSpendsRetryAttempt(const std::exception_ptr& error);

// The "has_user" report field: true or false, or "unavailable" when the lookup fails.
std::variant<bool, std::string> describeLocalSessionPresence(const std::function<bool()>& hasSignedInSession);
// The "user_changed" report field: whether the account differs from the one an
// operation started with; false when the account cannot be read.
bool cloudUserChanged(const std::optional<std::string>& accountAtStart,
                      const std::function<std::optional<std::string>()>& currentAccount);

// Reports a cloud failure with the attestation and identity context: a
// non-fatal error report, or only an expected-failure record when `expected`
// is set or the failure is expected and transient.
QCoro::Task<void> recordCloudSyncFailure(std::exception_ptr error, StackTrace stackTrace, LogFields fields,
                                         std::string operation, std::string scope, bool expected = false);

}  // namespace quorvane::cloud
