#pragma once

#include "core/platform/preferences/preferences_store.h"

namespace quorvane::testing {

// An in-memory preferences store whose writes are refused (answered false, nothing kept) while told to.
class RefusingPreferences final : public InMemoryPreferencesStore {
 public:
  bool refuse = false;
  bool setValue(std::string_view key, PreferenceValue value) override {
    if (refuse) return false;
    return InMemoryPreferencesStore::setValue(key, std::move(value));
  }
};

}  // namespace quorvane::testing
