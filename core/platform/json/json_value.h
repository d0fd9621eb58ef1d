#pragma once

// The JSON value type of the code base and the lenient readers that codecs use on it. `Json` keeps
// object keys in insertion order and tells integers (5) from other numbers (5.0). The readers never
// throw: a value of the wrong kind reads as none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane {

using Json = nlohmann::ordered_json;

namespace json_detail {

// The nesting a Json value's destructor empties in place (below): far past what any reader of the application's
// accepts, and shallow enough for any thread's stack.
inline constexpr int kEmptiedLevels = 1024;
inline thread_local int emptyingLevels = 0;

}  // namespace json_detail

}  // namespace quorvane

// Every Json value destroys what it holds in place, each item by its own destructor and so leaf first, before the
// library's destruction of the container runs: that first moves the items into a vector of their count, an
// allocation that, failing for want of memory, leaves a destructor, which ends the process (a server's piece of
// work fails each allocation once memory runs out). Levels past the 1,024th are left to the library. Declared here,
// with the type's name, so that every translation unit that can destroy a Json value sees it (nothing else in the
// code base includes the library's header itself).
static_assert(NLOHMANN_JSON_VERSION_MAJOR == 3, "the destructor below follows version 3 of the JSON library");
template <>
inline nlohmann::ordered_json::~basic_json() noexcept {
  using quorvane::json_detail::emptyingLevels;
  if ((is_array() || is_object()) && emptyingLevels < quorvane::json_detail::kEmptiedLevels) {
    ++emptyingLevels;
    if (is_array()) {
      get_ref<array_t&>().clear();
    } else {
      get_ref<object_t&>().clear();
    }
    --emptyingLevels;
  }
  assert_invariant(false);
  // From 3.11.3 on, the library destroys the value in its member's destructor, after this.
#if NLOHMANN_JSON_VERSION_MINOR < 11 || (NLOHMANN_JSON_VERSION_MINOR == 11 && NLOHMANN_JSON_VERSION_PATCH < 3)
  m_value.destroy(m_type);
#endif
}

namespace quorvane {

// An integer unchanged; any other finite number rounded to the nearest integer (halves away from
// zero); text parsed as an integer (decimal digits with an optional sign, or hexadecimal digits
// after 0x); none for anything else, for NaN and the infinities, and for values beyond 64 bits.
std::optional<std::int64_t> jsonInt(const Json& value);

// Only a number written without fraction or exponent (5, not 5.0); none beyond 64 bits.
std::optional<std::int64_t> jsonInteger(const Json& value);

// Any number, as a double.
std::optional<double> jsonNumber(const Json& value);

// Any finite number truncated toward zero (2.9 → 2, -2.9 → -2); none for text and other kinds, for NaN and the
// infinities, and for values beyond 64 bits.
std::optional<std::int64_t> jsonTruncatedNumber(const Json& value);

// Any finite number rounded to the nearest integer (halves away from zero); none for text and other
// kinds, for NaN and the infinities, and for values beyond 64 bits.
std::optional<std::int64_t> jsonRoundedNumber(const Json& value);

// A boolean.
std::optional<bool> jsonBool(const Json& value);

// The text of a string value, or null for any other kind.
const std::string* jsonText(const Json& value);

// A string that is not empty; an empty string, or any other kind, gives none.
std::optional<std::string> jsonNonEmptyText(const Json& value);

// An index: an integer unchanged, a finite number without fraction part converted, any other
// number none; a string parsed as a decimal integer ("3" → 3, "3.5" → none); anything else none.
std::optional<std::int64_t> jsonIndex(const Json& value);

// A finite number, as a double; numbers written beyond the double range read as infinities and give none.
std::optional<double> jsonFiniteNumber(const Json& value);

// The value, or null when there is none.
template <typename T>
Json jsonOrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The member `key` of an object, or null when the value is not an object or lacks the key.
const Json* jsonMember(const Json& object, std::string_view key);

// The member `key`, or a shared null value when it is missing (handy with the readers above).
const Json& jsonMemberOrNull(const Json& object, std::string_view key);

}  // namespace quorvane
