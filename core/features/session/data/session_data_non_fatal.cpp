/*
 * Turns a failure into three records: a warning in the log, an escalated error report and an
 * analytics event. The exception is first unpacked into a type and a message, which the warning
 * and the event then share out along with the caller's parameters.
 */
#include "core/features/session/data/session_data_non_fatal.h"

#include <typeinfo>

#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::session {
namespace {

struct FailureDescription {
  std::string type = "unknown";
  std::string message;
};

// Rethrowing is the only way to look inside an exception_ptr. A null pointer, or a thrown value
// that is no std::exception, keeps the type "unknown" and an empty message.
FailureDescription describeFailure(const std::exception_ptr& error) {
  FailureDescription out;
  if (!error) return out;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    out.type = typeid(e).name();
    out.message = e.what();
  } catch (...) {
  }
  return out;
}

}  // namespace

void recordSessionDataNonFatal(std::exception_ptr error, const std::string& reason, const std::string& scope,
                               LogFields parameters) {
  try {
    const FailureDescription described = describeFailure(error);
    LogFields fields;
    fields.set("reason", reason);
    fields.set("error", described.message);
    for (const auto& [key, value] : parameters) fields.set(key, value);
    AppLog::of(scope).warning("Recorded a non-fatal failure.", fields);

    LogFields event;
    // The event carries the error's type but not its message.
    event.set("scope", scope);
    event.set("error_type", described.type);
    for (const auto& [key, value] : parameters) event.set(key, value);
    // Fire and forget: the backend's calls never fail and nobody waits for a report.
    auto report = AppObservability::escalateForHandler(error, StackTrace{scope}, reason);
    auto logged = AppObservability::logEvent(reason, std::move(event));
  } catch (...) {
    // Reporting a failure must never become one.
  }
}

}  // namespace quorvane::session
