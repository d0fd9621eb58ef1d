/*
 * Hands the diagnostic log's writes to the preferences store and turns a false result into a
 * warning that names the key but not the value. The tasks finish without suspending, and a refusal
 * does not reach the caller.
 */
#include "desktop/platform/store_diagnostic_log_preferences.h"

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {
namespace {

void reportRefused(const std::string& key) {
  AppLog::of("diagnostics").warning("The preferences store refused a diagnostic log setting.", {{"key", key}});
}

}  // namespace

QCoro::Task<void> StoreDiagnosticLogPreferences::setString(std::string key, std::string value) {
  // Only the value is moved; the warning still needs `key`.
  if (!store_->setString(key, std::move(value))) reportRefused(key);
  co_return;
}

QCoro::Task<void> StoreDiagnosticLogPreferences::setInt(std::string key, std::int64_t value) {
  if (!store_->setInt(key, value)) reportRefused(key);
  co_return;
}

QCoro::Task<void> StoreDiagnosticLogPreferences::remove(std::string key) {
  if (!store_->remove(key)) reportRefused(key);
  co_return;
}

}  // namespace quorvane::desktop
