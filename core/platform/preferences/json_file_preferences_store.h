#pragma once

#include <filesystem>
#include <memory>

#include "core/platform/json/json_value.h"
#include "core/platform/preferences/preferences_store.h"

namespace quorvane {

// The preferences store kept in one JSON object file: booleans, whole numbers,
// doubles, strings and lists of strings under their keys. The file is read
// once when the store is made and written whole (temporary file and rename)
// on every change. Entries of other shapes are kept in the file untouched.
//
// A file that is not valid JSON reads as empty and is moved aside to
// "<name>.corrupt" before the first write, so its content is never lost; a
// file that exists but cannot be read makes every write fail, so it is never
// overwritten without having been read.
class JsonFilePreferencesStore : public PreferencesStore {
 public:
  enum class LoadState { Loaded, Missing, Corrupt, Unreadable };

  explicit JsonFilePreferencesStore(std::filesystem::path file);

  // The store over "preferences.json" in the host configuration folder.
  static std::shared_ptr<JsonFilePreferencesStore> openDefault();

  std::optional<PreferenceValue> value(std::string_view key) const override;
  bool setValue(std::string_view key, PreferenceValue value) override;
  bool remove(std::string_view key) override;
  // Only the keys whose values are of the five kinds; entries of other shapes stay hidden.
  std::vector<std::string> keys() const override;

  const std::filesystem::path& file() const { return file_; }
  LoadState loadState() const { return loadState_; }

 private:
  void load();
  bool persist(const nlohmann::json& next);

  std::filesystem::path file_;
  nlohmann::json doc_ = nlohmann::json::object();
  LoadState loadState_ = LoadState::Missing;
};

}  // namespace quorvane
