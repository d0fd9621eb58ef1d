#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::session {

// Turns SQL text into what a log record may carry about it: a hash of its
// normalised text and the table it names, never the text or its values.
struct SqlSanitizer {
  static constexpr std::size_t kHashInputLimit = 1048576;

  // White-space runs become one blank, the ends are trimmed, and the result is
  // cut to `maxLength` UTF-16 code units.
  static std::string normalize(std::string_view sql, std::size_t maxLength);
  // 32-bit FNV-1a over the UTF-16 code units of the normalised text, as 8 lower-case hex digits.
  static std::string hash(std::string_view sql);
  // The table (or pragma) the statement names, or "unknown".
  static std::string tableHint(std::string_view sql);
};

}  // namespace quorvane::session
