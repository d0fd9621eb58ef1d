/*
 * Reduces SQL text to a short fingerprint and a table name. normalize and hash share
 * normalizedUnits, which decodes UTF-8 into UTF-16 and collapses white space, so statements that
 * differ just in the length or kind of their white-space runs get the same hash. tableHint
 * searches the text as given, since its patterns accept runs of white space themselves.
 */
#include "core/features/session/data/db/sql_sanitizer.h"

#include <QRegularExpression>
#include <QString>
#include <array>
#include <cstdint>
#include <cstdio>

namespace quorvane::session {

namespace {

// The white space of ECMAScript's \s: ASCII blanks, line terminators and the Unicode space separators.
bool isEcmaSpace(char16_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Works in one pass: a blank is held back until a further character arrives, so "  a \n b "
// becomes "a b" and trailing white space is dropped.
std::u16string normalizedUnits(std::string_view sql, std::size_t maxLength) {
  const QString text = QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size()));
  std::u16string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  bool pendingBlank = false;
  for (const QChar qc : text) {
    const char16_t c = qc.unicode();
    if (isEcmaSpace(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(u' ');
    pendingBlank = false;
    out.push_back(c);
  }
  // The limit applies to the collapsed text, so dropped white space uses up none of it.
  if (out.size() > maxLength) out.resize(maxLength);
  return out;
}

}  // namespace

std::string SqlSanitizer::normalize(std::string_view sql, std::size_t maxLength) {
  const std::u16string units = normalizedUnits(sql, maxLength);
  return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
}

std::string SqlSanitizer::hash(std::string_view sql) {
  std::uint32_t value = 0x811c9dc5u;
  for (const char16_t unit : normalizedUnits(sql, kHashInputLimit)) {
    // A whole 16-bit unit goes in per step, not a byte, so a byte-wise FNV-1a can give other
    // digits for the same text. The product wraps modulo 2^32.
    value ^= unit;
    value *= 16777619u;
  }
  std::array<char, 9> text{};
  std::snprintf(text.data(), text.size(), "%08x", value);
  return std::string(text.data(), 8);
}

std::string SqlSanitizer::tableHint(std::string_view sql) {
  // Order decides the hint: "INSERT INTO a SELECT x FROM b" must give "a", so the bare FROM
  // pattern stands after the writing statements.
  static const std::array<QRegularExpression, 5> patterns = {
      QRegularExpression(R"(INSERT\s+(?:OR\s+\w+\s+)?INTO\s+"?(\w+))", QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(R"(UPDATE\s+(?:OR\s+\w+\s+)?"?(\w+))", QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(R"(DELETE\s+FROM\s+"?(\w+))", QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(R"(FROM\s+"?(\w+))", QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(R"(PRAGMA\s+"?(\w+))", QRegularExpression::CaseInsensitiveOption),
  };
  const QString text = QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size()));
  for (const auto& pattern : patterns) {
    const auto match = pattern.match(text);
    if (match.hasMatch()) return match.captured(1).toStdString();
  }
  return "unknown";
}

}  // namespace quorvane::session
