#pragma once

// Reading and writing JSON text. `jsonCompactText` writes without white space, keys in the value's
// own order, integers in plain decimal and other numbers in the shortest text that reads back as
// the same double (see shortestDoubleText: 51.0, 1e-7, 1e+21); strings escape only the quotation
// mark, the backslash and control characters (\b \t \n \f \r, else \u00XX in lower-case hex).
// Non-finite numbers, which JSON cannot hold, are written as null.

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/json/json_value.h"

namespace quorvane {

std::string jsonCompactText(const Json& value);

// The quoted, escaped form of a string as jsonCompactText writes it, appended to `out`.
void appendJsonString(std::string_view text, std::string& out);

// Parses JSON text; none when it is not well-formed JSON. Of repeated keys the last value wins, in the place
// of the first. Linear in the text, whatever its shape.
std::optional<Json> parseJsonText(std::string_view text);

// The same for text from outside the application: none as well when arrays and objects nest more
// than `maxDepth` levels deep (the root container is level 1), so a hostile document cannot make
// the recursive code that walks or writes it run out of stack.
std::optional<Json> parseJsonText(std::string_view text, int maxDepth);

// The same into the library's plain JSON type, whose objects keep their keys sorted: for the stores and
// clients that hold their documents in it.
std::optional<nlohmann::json> parseSortedKeyJsonText(std::string_view text, int maxDepth);

// Empties `value` leaf first, each container once what it holds is plain or empty, so that destroying it allocates
// nothing. The library's own destruction of a container first moves its items into a vector of their count: in a
// process out of memory that allocation fails in a destructor, which ends the process. Levels past the 1,024th are
// left to the library. The same for the library's plain type, which needs it most: a Json value's own destructor
// empties it so too (json_value.h).
void releaseJson(Json& value) noexcept;
void releaseJson(nlohmann::json& value) noexcept;

// Releases a value (releaseJson) when destroyed: always, or only while a failure unwinds past it (a value being
// built, which is returned whole otherwise). Declared after the value, it runs before the value is destroyed.
class JsonRelease {
 public:
  enum class When { always, onFailure };
  explicit JsonRelease(Json& value, When when = When::always) noexcept;
  explicit JsonRelease(nlohmann::json& value, When when = When::always) noexcept;
  ~JsonRelease();
  JsonRelease(const JsonRelease&) = delete;
  JsonRelease& operator=(const JsonRelease&) = delete;

 private:
  Json* value_ = nullptr;
  nlohmann::json* sortedValue_ = nullptr;
  When when_;
  int failures_;
};

}  // namespace quorvane
