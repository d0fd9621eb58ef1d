#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/platform/json/json_value.h"

namespace quorvane::session_video {

// A stored video value whose key holds another kind of JSON value where a number belongs ("zoomScale":
// "2"). Unlike the keys that read leniently, such a value fails the whole read. `code()` is
// "video-json-type".
class VideoJsonTypeError : public std::runtime_error {
 public:
  VideoJsonTypeError(std::string key, std::string foundType)
      : std::runtime_error("\"" + key + "\" holds " + foundType + " where a number belongs"),
        key_(std::move(key)),
        foundType_(std::move(foundType)) {}

  // The key's path from the value that was read ("segments[2].format.displayWidth").
  const std::string& key() const { return key_; }
  // The same error for a key inside `parent`.
  VideoJsonTypeError within(std::string_view parent) const {
    return VideoJsonTypeError(std::string(parent) + "." + key_, foundType_);
  }
  static constexpr const char* code() { return "video-json-type"; }

 private:
  std::string key_;
  std::string foundType_;
};

// The number under `key` of `object`: none when the key is missing or null; a VideoJsonTypeError for any
// other value that is not a number.
std::optional<double> videoJsonNumber(const Json& object, std::string_view key);

}  // namespace quorvane::session_video
