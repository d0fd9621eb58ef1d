#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::cloud {

class CloudValue;

// A point in time as the cloud keeps it: microseconds since the epoch, UTC.
struct CloudTimestamp {
  std::int64_t micros = 0;
  auto operator<=>(const CloudTimestamp&) const = default;
};

// Written in place of a value, replaced by the store's clock at commit.
struct CloudServerTime {
  bool operator==(const CloudServerTime&) const = default;
};

struct CloudNull {
  bool operator==(const CloudNull&) const = default;
};

using CloudList = std::vector<CloudValue>;

// The fields of a document or map value, in the order they were written. Keys
// are unique; assigning an existing key keeps its place. A map of many keys
// indexes them, so that finding or setting one key costs the same whatever
// the map's size: building a map of n keys, or merging one into another, is
// linear in n. The iterators may change values, never keys.
class CloudMap {
 public:
  using Entry = std::pair<std::string, CloudValue>;

  CloudMap() = default;
  CloudMap(std::initializer_list<Entry> entries);
  CloudMap(const CloudMap& other);
  CloudMap(CloudMap&& other) noexcept = default;
  CloudMap& operator=(const CloudMap& other);
  CloudMap& operator=(CloudMap&& other) noexcept = default;
  ~CloudMap();

  const CloudValue* find(std::string_view key) const;
  CloudValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string key, CloudValue value);
  bool erase(std::string_view key);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

  bool operator==(const CloudMap& other) const;

 private:
  // From this many keys on, a map finds its keys through the index rather than by walking its entries.
  static constexpr std::size_t kIndexedFrom = 16;

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  // Where each key stands in `entries_`.
  using Index = std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>;

  std::ptrdiff_t position(std::string_view key) const;
  void append(std::string key, CloudValue value);
  void reindex();

  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;  // none below kIndexedFrom keys
};

// One value of a cloud document. Integers and doubles stay apart (1 is not
// 1.0 when stored and read back), as do every other kind.
class CloudValue {
 public:
  enum class Kind { null, boolean, integer, real, string, timestamp, list, map, serverTime };
  using Storage =
      std::variant<CloudNull, bool, std::int64_t, double, std::string, CloudTimestamp, CloudList, CloudMap, CloudServerTime>;

  CloudValue() = default;
  CloudValue(std::nullptr_t) {}
  CloudValue(bool value) : value_(value) {}
  CloudValue(int value) : value_(std::int64_t{value}) {}
  CloudValue(std::int64_t value) : value_(value) {}
  CloudValue(double value) : value_(value) {}
  CloudValue(const char* value) : value_(std::string(value)) {}
  CloudValue(std::string value) : value_(std::move(value)) {}
  CloudValue(CloudTimestamp value) : value_(value) {}
  CloudValue(CloudList value) : value_(std::move(value)) {}
  CloudValue(CloudMap value) : value_(std::move(value)) {}
  CloudValue(CloudServerTime value) : value_(value) {}

  static CloudValue serverTime() { return CloudValue(CloudServerTime{}); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::null; }

  const bool* asBool() const { return std::get_if<bool>(&value_); }
  const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&value_); }
  const double* asDouble() const { return std::get_if<double>(&value_); }
  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  const CloudTimestamp* asTimestamp() const { return std::get_if<CloudTimestamp>(&value_); }
  const CloudList* asList() const { return std::get_if<CloudList>(&value_); }
  const CloudMap* asMap() const { return std::get_if<CloudMap>(&value_); }
  CloudMap* asMap() { return std::get_if<CloudMap>(&value_); }
  CloudList* asList() { return std::get_if<CloudList>(&value_); }

  // A number of either kind as a double; none for other kinds.
  std::optional<double> number() const;

  const Storage& storage() const { return value_; }

  // Exact equality: the kinds must match too (1 != 1.0).
  bool operator==(const CloudValue& other) const { return value_ == other.value_; }

 private:
  Storage value_;
};

// The order queries sort by: null < bool < numbers < timestamps < strings <
// lists < maps. Integers and doubles compare by their numeric value.
int compareCloudValues(const CloudValue& a, const CloudValue& b);
// Equality as queries see it: numbers compare by value across kinds.
bool cloudValuesMatch(const CloudValue& a, const CloudValue& b);

// Replaces every server-time marker, at any depth, by `now`.
void stampServerTime(CloudMap& fields, CloudTimestamp now);

}  // namespace quorvane::cloud
