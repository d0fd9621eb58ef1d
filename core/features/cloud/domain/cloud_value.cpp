/*
 * Keeps map entries in a vector in written order, with a hash index from key to position beside it
 * once there are 16 of them, and gives values a sort order, a looser query equality and a
 * server-time stamping pass. Lookups go through position(), so whatever changes the vector's keys
 * must leave the index agreeing with it or absent. Comparison ranks the kinds first, then recurses
 * into lists and maps.
 */
#include "core/features/cloud/domain/cloud_value.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorvane::cloud {

CloudMap::CloudMap(std::initializer_list<Entry> entries) {
  // Going through set() keeps keys unique: {a: 1, b: 2, a: 3} becomes {a: 3, b: 2}, with the first
  // place and the last value.
  for (const auto& entry : entries) set(entry.first, entry.second);
}

// The index holds positions rather than pointers into the vector, so a plain copy of it fits the
// copied entries.
CloudMap::CloudMap(const CloudMap& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

CloudMap& CloudMap::operator=(const CloudMap& other) {
  if (this != &other) {
    // The copy is finished before anything is moved in, so a copy that throws leaves this map
    // unchanged.
    CloudMap copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CloudMap::~CloudMap() = default;

std::ptrdiff_t CloudMap::position(std::string_view key) const {
  if (index_) {
    const auto found = index_->find(key);
    return found == index_->end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

const CloudValue* CloudMap::find(std::string_view key) const {
  const auto at = position(key);
  return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].second;
}

CloudValue* CloudMap::find(std::string_view key) {
  const auto at = position(key);
  return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].second;
}

// The key must not be in the map yet, which set() makes sure of by looking first. The index would
// ignore a second emplace of the same key while the vector still grew.
void CloudMap::append(std::string key, CloudValue value) {
  entries_.emplace_back(std::move(key), std::move(value));
  try {
    if (index_) {
      // The key is read back from the stored entry because the parameter has been moved from.
      index_->emplace(entries_.back().first, entries_.size() - 1);
    } else if (entries_.size() >= kIndexedFrom) {
      reindex();
    }
  } catch (...) {
    // An entry the index does not know could be added again: the map stays as it was.
    entries_.pop_back();
    throw;
  }
}

void CloudMap::reindex() {
  if (entries_.size() < kIndexedFrom) {
    index_.reset();
    return;
  }
  // The new index is completed before it replaces the old one, so running out of memory here
  // cannot leave a half-filled index in use.
  auto index = std::make_unique<Index>();
  index->reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) index->emplace(entries_[i].first, i);
  index_ = std::move(index);
}

void CloudMap::set(std::string key, CloudValue value) {
  if (auto* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  append(std::move(key), std::move(value));
}

bool CloudMap::erase(std::string_view key) {
  const auto at = position(key);
  if (at < 0) return false;
  entries_.erase(entries_.begin() + at);
  // The entries after it moved up one place; until the index is built again the map walks its entries.
  index_.reset();
  reindex();
  return true;
}

// Order counts: {a: 1, b: 2} and {b: 2, a: 1} are unequal. The index is derived from the entries
// and needs no comparison.
bool CloudMap::operator==(const CloudMap& other) const { return entries_ == other.entries_; }

std::optional<double> CloudValue::number() const {
  if (const auto* i = asInt()) return static_cast<double>(*i);
  if (const auto* d = asDouble()) return *d;
  return std::nullopt;
}

namespace {

// Rank of a kind in the cross-kind order; both number kinds share one rank.
int kindRank(CloudValue::Kind kind) {
  switch (kind) {
    case CloudValue::Kind::null: return 0;
    case CloudValue::Kind::boolean: return 1;
    case CloudValue::Kind::integer:
    case CloudValue::Kind::real: return 2;
    case CloudValue::Kind::timestamp: return 3;
    case CloudValue::Kind::serverTime: return 4;
    case CloudValue::Kind::string: return 5;
    case CloudValue::Kind::list: return 6;
    case CloudValue::Kind::map: return 7;
  }
  return 8;
}

template <typename T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const CloudValue& a, const CloudValue& b) {
  const auto* ai = a.asInt();
  const auto* bi = b.asInt();
  // Two integers are compared as integers because doubles cannot tell large neighbours apart:
  // 9007199254740993 would round to 9007199254740992 and seem equal to it.
  if (ai && bi) return threeWay(*ai, *bi);
  const double x = *a.number();
  const double y = *b.number();
  // NaN sorts before every other number so the order stays total.
  if (std::isnan(x) || std::isnan(y)) return threeWay(!std::isnan(x), !std::isnan(y));
  return threeWay(x, y);
}

}  // namespace

int compareCloudValues(const CloudValue& a, const CloudValue& b) {
  const int rankA = kindRank(a.kind());
  const int rankB = kindRank(b.kind());
  if (rankA != rankB) return threeWay(rankA, rankB);
  switch (a.kind()) {
    case CloudValue::Kind::null:
    case CloudValue::Kind::serverTime: return 0;
    case CloudValue::Kind::boolean: return threeWay(*a.asBool(), *b.asBool());
    case CloudValue::Kind::integer:
    case CloudValue::Kind::real: return compareNumbers(a, b);
    case CloudValue::Kind::timestamp: return threeWay(a.asTimestamp()->micros, b.asTimestamp()->micros);
    case CloudValue::Kind::string: return threeWay(*a.asString(), *b.asString());
    case CloudValue::Kind::list: {
      const auto& x = *a.asList();
      const auto& y = *b.asList();
      // The first differing element decides, and otherwise the shorter list sorts first: [1, 9] <
      // [2], and [1, 2] < [1, 2, 0].
      for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (const int c = compareCloudValues(x[i], y[i]); c != 0) return c;
      }
      return threeWay(x.size(), y.size());
    }
    case CloudValue::Kind::map: {
      const auto& x = *a.asMap();
      const auto& y = *b.asMap();
      auto i = x.begin();
      auto j = y.begin();
      // Entries are paired by position, key before value, so field order affects the result: {a:
      // 1, b: 2} sorts before {b: 2, a: 1} at the first key.
      for (; i != x.end() && j != y.end(); ++i, ++j) {
        if (const int c = threeWay(i->first, j->first); c != 0) return c;
        if (const int c = compareCloudValues(i->second, j->second); c != 0) return c;
      }
      return threeWay(x.size(), y.size());
    }
  }
  return 0;
}

bool cloudValuesMatch(const CloudValue& a, const CloudValue& b) {
  // 1 matches 1.0 here, and NaN matches nothing, itself included. The leniency covers top-level
  // numbers only: the lists [1] and [1.0] fall through to exact equality and differ.
  if (a.number() && b.number()) return compareNumbers(a, b) == 0 && !std::isnan(*a.number());
  return a == b;
}

namespace {
void stampValue(CloudValue& value, CloudTimestamp now) {
  // Only values are replaced, never keys, so the index of each visited map stays valid.
  if (value.kind() == CloudValue::Kind::serverTime) {
    value = CloudValue(now);
  } else if (auto* map = value.asMap()) {
    stampServerTime(*map, now);
  } else if (auto* list = value.asList()) {
    for (auto& item : *list) stampValue(item, now);
  }
}
}  // namespace

void stampServerTime(CloudMap& fields, CloudTimestamp now) {
  for (auto& entry : fields) stampValue(entry.second, now);
}

}  // namespace quorvane::cloud
