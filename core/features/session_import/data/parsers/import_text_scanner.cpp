/*
 * Each reading step tests the text at the cursor and moves it only on a match, so a caller can try
 * another phrase from the same place after a failure.
 */
#include "core/features/session_import/data/parsers/import_text_scanner.h"

#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ImportTextScanner::spaces() {
  const size_t start = position_;
  while (position_ < text_.size() && isAsciiSpace(text_[position_])) ++position_;
  return position_ > start;
}

bool ImportTextScanner::literal(std::string_view word) {
  if (text_.size() - position_ < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (lowerAscii(text_[position_ + i]) != lowerAscii(word[i])) return false;
  }
  position_ += word.size();
  return true;
}

bool ImportTextScanner::character(char c) {
  if (atEnd() || text_[position_] != c) return false;
  ++position_;
  return true;
}

// With limits 1 and 2, "2024" gives 20 and leaves "24" unread. Up to nine digits fit an int, so a
// larger maxCount could overflow.
std::optional<int> ImportTextScanner::digits(size_t minCount, size_t maxCount) {
  size_t count = 0;
  int value = 0;
  while (count < maxCount && position_ + count < text_.size() && isAsciiDigit(text_[position_ + count])) {
    value = value * 10 + (text_[position_ + count] - '0');
    ++count;
  }
  if (count < minCount) return std::nullopt;
  position_ += count;
  return value;
}

// Only ASCII letters count, so a byte of a multi-byte UTF-8 character is a boundary.
bool ImportTextScanner::atWordBoundary() const {
  if (atEnd()) return true;
  const char c = text_[position_];
  return !(isAsciiDigit(c) || c == '_' || (lowerAscii(c) >= 'a' && lowerAscii(c) <= 'z'));
}

}  // namespace quorvane::session_import
