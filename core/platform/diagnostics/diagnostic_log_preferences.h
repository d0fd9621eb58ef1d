#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The part of the preferences store the diagnostic log uses (its verbosity
// override and the legacy entry list). The composition root adapts the store
// to it; reads are immediate, writes complete when stored.
class DiagnosticLogPreferences {
 public:
  virtual ~DiagnosticLogPreferences() = default;

  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  virtual std::optional<std::int64_t> getInt(const std::string& key) const = 0;
  virtual std::optional<std::vector<std::string>> getStringList(const std::string& key) const = 0;
  virtual QCoro::Task<void> setString(std::string key, std::string value) = 0;
  virtual QCoro::Task<void> setInt(std::string key, std::int64_t value) = 0;
  virtual QCoro::Task<void> remove(std::string key) = 0;
};

}  // namespace quorvane
