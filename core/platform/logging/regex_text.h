#pragma once

#include <QRegularExpression>
#include <QString>
#include <string>
#include <string_view>

namespace quorvane::regex_text {

// The white space of the redaction patterns: Unicode spaces and line
// terminators, while \w and \d stay ASCII. PCRE's own \s is ASCII-only, so
// patterns spell the set out with these.
inline const QString kSpaceChars = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}");
inline const QString kSpace = QStringLiteral("[") + kSpaceChars + QStringLiteral("]");
inline const QString kNonSpace = QStringLiteral("[^") + kSpaceChars + QStringLiteral("]");

// Callers keep compiled patterns in thread_local statics: compiled once per
// thread, never shared between threads (loggers run on workers too).
// An invalid pattern is a programming error caught by the tests.
inline QRegularExpression compile(const QString& pattern, bool caseInsensitive = false) {
  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
  if (caseInsensitive) options |= QRegularExpression::CaseInsensitiveOption;
  QRegularExpression re(pattern, options);
  re.optimize();
  return re;
}

inline QString toQ(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string fromQ(const QString& text) { return text.toStdString(); }

}  // namespace quorvane::regex_text
