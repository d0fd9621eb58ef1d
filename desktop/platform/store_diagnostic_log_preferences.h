#pragma once

#include <memory>

#include "core/platform/diagnostics/diagnostic_log_preferences.h"
#include "core/platform/preferences/preferences_store.h"

namespace quorvane::desktop {

// The diagnostic log's view of the application's preferences store. A write
// the store refuses is logged and otherwise ignored: the log keeps working
// with the value in memory.
class StoreDiagnosticLogPreferences : public DiagnosticLogPreferences {
 public:
  explicit StoreDiagnosticLogPreferences(std::shared_ptr<PreferencesStore> store) : store_(std::move(store)) {}

  std::optional<std::string> getString(const std::string& key) const override { return store_->getString(key); }
  std::optional<std::int64_t> getInt(const std::string& key) const override { return store_->getInt(key); }
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const override {
    return store_->getStringList(key);
  }
  QCoro::Task<void> setString(std::string key, std::string value) override;
  QCoro::Task<void> setInt(std::string key, std::int64_t value) override;
  QCoro::Task<void> remove(std::string key) override;

 private:
  std::shared_ptr<PreferencesStore> store_;
};

}  // namespace quorvane::desktop
