#include "core/features/cloud/domain/cloud_value.h"

#include <algorithm>
#include <cmath>

namespace quorvane::cloud {

CloudMap::CloudMap(std::initializer_list<Entry> entries) {
  for (const auto& entry : entries) set(entry.first, entry.second);
}

const CloudValue* CloudMap::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

CloudValue* CloudMap::find(std::string_view key) {
  for (auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void CloudMap::set(std::string key, CloudValue value) {
  if (auto* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

bool CloudMap::erase(std::string_view key) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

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
  if (a.number() && b.number()) return compareNumbers(a, b) == 0 && !std::isnan(*a.number());
  return a == b;
}

namespace {
void stampValue(CloudValue& value, CloudTimestamp now) {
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
