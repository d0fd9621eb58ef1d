/*
 * Finds map entries by scanning them in order, so a key that is set again is replaced where it
 * stands.
 */
#include "core/platform/channels/channel_value.h"

namespace quorvane::channels {

ChannelMap::ChannelMap(std::initializer_list<Entry> entries) {
  for (const auto& entry : entries) set(entry.first, entry.second);
}

void ChannelMap::set(std::string key, ChannelValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

const ChannelValue* ChannelMap::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// Order counts: maps with the same entries set in a different order are not equal.
bool ChannelMap::operator==(const ChannelMap& other) const { return entries_ == other.entries_; }

}  // namespace quorvane::channels
