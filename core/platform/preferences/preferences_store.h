#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane {

// One stored preference value: the five kinds the store keeps.
using PreferenceValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

// The application's key-value preferences: small typed settings under dotted
// keys ("desktop.shell.sidebarWidth"). Reads answer at once from memory;
// writes persist before they return and answer whether they did. The
// composition root creates one store and hands it to whoever keeps settings.
// All calls come from the main thread.
class PreferencesStore {
 public:
  using Ptr = std::shared_ptr<PreferencesStore>;

  virtual ~PreferencesStore() = default;

  // The stored value of key, or nothing when the key is unset.
  virtual std::optional<PreferenceValue> value(std::string_view key) const = 0;
  // Stores value under key; false when it could not be persisted (the
  // in-memory value is then left as it was).
  virtual bool setValue(std::string_view key, PreferenceValue value) = 0;
  // Removes key; true when the key is absent afterwards and that is persisted.
  virtual bool remove(std::string_view key) = 0;
  // Every stored key, values of any kind; for code that has to find keys by
  // prefix, such as a one-time move of old settings.
  virtual std::vector<std::string> keys() const = 0;

  // Typed reads: nothing when the key is unset or holds another kind. A
  // whole number reads as a double too, as files written by hand often have it.
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<std::int64_t> getInt(std::string_view key) const;
  std::optional<double> getDouble(std::string_view key) const;
  std::optional<std::string> getString(std::string_view key) const;
  std::optional<std::vector<std::string>> getStringList(std::string_view key) const;
  bool contains(std::string_view key) const { return value(key).has_value(); }

  bool setBool(std::string_view key, bool v) { return setValue(key, v); }
  bool setInt(std::string_view key, std::int64_t v) { return setValue(key, v); }
  bool setDouble(std::string_view key, double v) { return setValue(key, v); }
  bool setString(std::string_view key, std::string v) { return setValue(key, std::move(v)); }
  bool setStringList(std::string_view key, std::vector<std::string> v) { return setValue(key, std::move(v)); }
};

// A store that keeps everything in memory; for tests and for runs without a
// writable configuration folder.
class InMemoryPreferencesStore : public PreferencesStore {
 public:
  std::optional<PreferenceValue> value(std::string_view key) const override;
  bool setValue(std::string_view key, PreferenceValue value) override;
  bool remove(std::string_view key) override;
  std::vector<std::string> keys() const override;

 private:
  std::vector<std::pair<std::string, PreferenceValue>> values_;
};

}  // namespace quorvane
