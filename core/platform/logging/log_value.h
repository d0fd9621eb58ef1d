#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/platform/values/ordered_map.h"

namespace quorvane {

class LogValue;

using LogList = std::vector<LogValue>;

// The structured fields of a log record: a text-keyed map that keeps the
// order in which keys were first set.
using LogFields = OrderedMap<LogValue>;

// One field value: null, boolean, integer, real, text, or a list or map of these.
class LogValue {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, LogList, LogFields>;
  enum class Kind { Null, Bool, Int, Double, String, List, Map };

  LogValue() = default;
  LogValue(std::nullptr_t) {}
  LogValue(bool v) : storage_(v) {}
  LogValue(int v) : storage_(std::int64_t{v}) {}
  LogValue(long v) : storage_(static_cast<std::int64_t>(v)) {}
  LogValue(long long v) : storage_(static_cast<std::int64_t>(v)) {}
  LogValue(unsigned v) : storage_(std::int64_t{v}) {}
  LogValue(unsigned long v) : storage_(static_cast<std::int64_t>(v)) {}
  LogValue(unsigned long long v) : storage_(static_cast<std::int64_t>(v)) {}
  LogValue(double v) : storage_(v) {}
  LogValue(float v) : storage_(static_cast<double>(v)) {}
  LogValue(const char* v) : storage_(std::string(v)) {}
  LogValue(std::string v) : storage_(std::move(v)) {}
  LogValue(std::string_view v) : storage_(std::string(v)) {}
  LogValue(LogList v) : storage_(std::move(v)) {}
  LogValue(LogFields v) : storage_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  // Null, booleans, numbers and texts; lists and maps are not scalar.
  bool isScalar() const { return kind() != Kind::List && kind() != Kind::Map; }

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(storage_);
  }
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&storage_);
  }
  const std::string* asString() const { return getIf<std::string>(); }
  const LogList* asList() const { return getIf<LogList>(); }
  const LogFields* asMap() const { return getIf<LogFields>(); }

  // The plain text form: texts as they are, numbers in their shortest form
  // (reals always with a fraction or exponent), lists as "[a, b]", maps as "{k: v}".
  std::string toText() const;

  const Storage& storage() const { return storage_; }
  bool operator==(const LogValue& other) const { return storage_ == other.storage_; }

 private:
  Storage storage_;
};

// The value with every text in it, map keys included, at any depth, passed through `map`; other values
// stay as they are.
LogValue mapLogTexts(const LogValue& value, const std::function<std::string(std::string_view)>& map);
LogFields mapLogTexts(const LogFields& fields, const std::function<std::string(std::string_view)>& map);

}  // namespace quorvane
