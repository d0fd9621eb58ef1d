#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane::session_import {

// A cursor over one line for the few fixed phrases that logger files carry ("File created on 05/03/2024 at
// 14:03"). Hand-written rather than a regular expression so that long lines of outside input cost linear
// time and no deep recursion. Each reading step consumes only when it matches.
class ImportTextScanner {
 public:
  explicit ImportTextScanner(std::string_view text, size_t position = 0) : text_(text), position_(position) {}

  bool atEnd() const { return position_ >= text_.size(); }
  size_t position() const { return position_; }

  // Skips white space; whether at least one character was skipped.
  bool spaces();
  // The text, ignoring ASCII case.
  bool literal(std::string_view word);
  bool character(char c);
  // Between `minCount` and `maxCount` digits, as many as there are; their value.
  std::optional<int> digits(size_t minCount, size_t maxCount);
  // The next character is not a letter, digit or underscore (or the text ends).
  bool atWordBoundary() const;

 private:
  std::string_view text_;
  size_t position_;
};

}  // namespace quorvane::session_import
