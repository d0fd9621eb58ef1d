#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/platform/values/ordered_map.h"

namespace quorvane::channels {

class ChannelValue;

using ChannelBytes = std::vector<std::uint8_t>;
using ChannelList = std::vector<ChannelValue>;

// A string-keyed map that keeps the order in which keys were first set.
using ChannelMap = OrderedMap<ChannelValue>;

// A list that many values hold at once without copying it (the same lap log on
// thousands of export frames). It never changes once shared.
using SharedChannelList = std::shared_ptr<const ChannelList>;

// One value of the channel encoding. Integers and doubles stay distinct, and
// typed data (bytes, int32, int64, float32, float64) never turns into a list.
// A shared list is a list in every respect (kind, asList, equality, encoding);
// only `is<ChannelList>()` and `as<ChannelList>()` tell the two apart.
class ChannelValue {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, ChannelBytes,
                               std::vector<std::int32_t>, std::vector<std::int64_t>, std::vector<float>,
                               std::vector<double>, ChannelList, ChannelMap, SharedChannelList>;

  enum class Kind {
    Null,
    Bool,
    Int,
    Double,
    String,
    Uint8Data,
    Int32Data,
    Int64Data,
    Float32Data,
    Float64Data,
    List,
    Map
  };

  ChannelValue() = default;
  ChannelValue(std::nullptr_t) {}
  ChannelValue(bool v) : storage_(v) {}
  ChannelValue(int v) : storage_(std::int64_t{v}) {}
  ChannelValue(std::int64_t v) : storage_(v) {}
  ChannelValue(double v) : storage_(v) {}
  ChannelValue(const char* v) : storage_(std::string(v)) {}
  ChannelValue(std::string v) : storage_(std::move(v)) {}
  ChannelValue(std::string_view v) : storage_(std::string(v)) {}
  ChannelValue(ChannelBytes v) : storage_(std::move(v)) {}
  ChannelValue(std::vector<std::int32_t> v) : storage_(std::move(v)) {}
  ChannelValue(std::vector<std::int64_t> v) : storage_(std::move(v)) {}
  ChannelValue(std::vector<float> v) : storage_(std::move(v)) {}
  ChannelValue(std::vector<double> v) : storage_(std::move(v)) {}
  ChannelValue(ChannelList v) : storage_(std::move(v)) {}
  ChannelValue(ChannelMap v) : storage_(std::move(v)) {}
  // A null pointer is a null value.
  ChannelValue(SharedChannelList v) {
    if (v) storage_ = std::move(v);
  }

  Kind kind() const {
    if (std::holds_alternative<SharedChannelList>(storage_)) return Kind::List;
    return static_cast<Kind>(storage_.index());
  }
  bool isNull() const { return kind() == Kind::Null; }

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(storage_);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(storage_);
  }
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&storage_);
  }

  const ChannelMap* asMap() const { return getIf<ChannelMap>(); }
  const ChannelList* asList() const {
    if (const auto* shared = getIf<SharedChannelList>()) return shared->get();
    return getIf<ChannelList>();
  }
  const std::string* asString() const { return getIf<std::string>(); }

  const Storage& storage() const { return storage_; }
  bool operator==(const ChannelValue& other) const {
    const ChannelList* list = asList();
    const ChannelList* otherList = other.asList();
    if (list || otherList) return list && otherList && *list == *otherList;
    return storage_ == other.storage_;
  }

 private:
  Storage storage_;
};

// The value, or null when there is none.
template <typename T>
ChannelValue valueOrNull(const std::optional<T>& value) {
  return value ? ChannelValue(*value) : ChannelValue();
}

// A real number, or null when it is missing, NaN or infinite (the encoding's readers take no such reals).
inline ChannelValue finiteOrNull(double value) { return std::isfinite(value) ? ChannelValue(value) : ChannelValue(); }
inline ChannelValue finiteOrNull(const std::optional<double>& value) {
  return value ? finiteOrNull(*value) : ChannelValue();
}

}  // namespace quorvane::channels
