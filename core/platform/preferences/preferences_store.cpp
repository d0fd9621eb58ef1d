/*
 * Builds typed reads on top of the one virtual value() call, and implements the in-memory store
 * over a vector of key and value pairs. A getter asks whichever store it belongs to for the value
 * and picks out one kind, so a store need not override the getters. The in-memory store searches
 * linearly and overwrites on a repeated key, which keeps keys unique.
 */
#include "core/platform/preferences/preferences_store.h"

#include <algorithm>

namespace quorvane {
namespace {

template <typename T>
std::optional<T> as(const std::optional<PreferenceValue>& v) {
  if (!v) return std::nullopt;
  if (const auto* p = std::get_if<T>(&*v)) return *p;
  return std::nullopt;
}

}  // namespace

std::optional<bool> PreferencesStore::getBool(std::string_view key) const { return as<bool>(value(key)); }

std::optional<std::int64_t> PreferencesStore::getInt(std::string_view key) const {
  return as<std::int64_t>(value(key));
}

// Reads the value once and tries both kinds on it: a stored whole number 3 comes back as 3.0. The
// widening goes one way, so getInt on a stored 3.0 gives nothing.
std::optional<double> PreferencesStore::getDouble(std::string_view key) const {
  const auto v = value(key);
  if (auto d = as<double>(v)) return d;
  if (auto i = as<std::int64_t>(v)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<std::string> PreferencesStore::getString(std::string_view key) const {
  return as<std::string>(value(key));
}

std::optional<std::vector<std::string>> PreferencesStore::getStringList(std::string_view key) const {
  return as<std::vector<std::string>>(value(key));
}

std::optional<PreferenceValue> InMemoryPreferencesStore::value(std::string_view key) const {
  const auto it = std::find_if(values_.begin(), values_.end(), [&](const auto& e) { return e.first == key; });
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool InMemoryPreferencesStore::setValue(std::string_view key, PreferenceValue value) {
  const auto it = std::find_if(values_.begin(), values_.end(), [&](const auto& e) { return e.first == key; });
  if (it == values_.end()) {
    // The key is copied into a string because the view does not own its characters.
    values_.emplace_back(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
  return true;
}

bool InMemoryPreferencesStore::remove(std::string_view key) {
  std::erase_if(values_, [&](const auto& e) { return e.first == key; });
  return true;
}

std::vector<std::string> InMemoryPreferencesStore::keys() const {
  std::vector<std::string> out;
  out.reserve(values_.size());
  for (const auto& entry : values_) out.push_back(entry.first);
  return out;
}

}  // namespace quorvane
