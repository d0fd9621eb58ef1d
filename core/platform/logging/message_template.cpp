/*
 * Runs a message through a fixed chain of replacements, each working on the text the one before it
 * left. The wide patterns go first (URLs, then paths, then quotes), a table of narrower rules
 * follows in its own order, and a check on letter case catches tokens that no pattern describes.
 * The placeholders are short words without digits, so the rule table finds nothing inside them.
 * Compiled patterns sit in per-thread statics, and a separate yes-or-no test shares the extension
 * list.
 */
#include "core/platform/logging/message_template.h"

#include <vector>

#include "core/platform/logging/regex_text.h"

namespace quorvane {
namespace {

using regex_text::compile;
using regex_text::kNonSpace;
using regex_text::kSpace;
using regex_text::kSpaceChars;

constexpr qsizetype kCutLength = 1024;
constexpr qsizetype kMaxTemplateLength = 200;

// Holds no leading dot, so each user puts an escaped one ahead. The lookahead refuses a longer
// word: ".mp4" matches, ".mp4x" does not.
const QString kExtensions = QStringLiteral(
    "(?:mp4|mov|m4v|mkv|avi|lrv|thm|insv|insp|360|osv|m4a|wav|mp3|aac|jpg|jpeg|png|heic|csv|vbo|gpx|nmea|json|"
    "ndjson|zip|db|sqlite|txt|log)(?![\\p{L}\\p{N}_])");

struct Rule {
  QRegularExpression pattern;
  QString placeholder;
};

const QRegularExpression& fileNamePattern() {
  thread_local const QRegularExpression re = compile(QStringLiteral("\\.") + kExtensions, true);
  return re;
}

const QRegularExpression& urlRule() {
  thread_local const QRegularExpression re =
      compile(QStringLiteral("(?<![\\w.+-])[a-z][a-z0-9+.-]{0,31}://") + kNonSpace + QStringLiteral("+"), true);
  return re;
}

// Greedy up to the last quote of the same kind on the line, so a path with an apostrophe in it
// goes whole.
const QRegularExpression& templateQuotedAbsolutePath() {
  thread_local const QRegularExpression re =
      compile(QStringLiteral(R"((?<![\w])(['"])(?:file:)?(?:[A-Za-z]:[\\/]|\\\\|/)[^\n]*\1)"));
  return re;
}

// An unquoted path may hold spaces, so the match runs on until a quote, a line end or ": ". Thus
// "open /data/my ride.mp4: denied" becomes "open <path>: denied".
const QRegularExpression& templateBareAbsolutePath() {
  thread_local const QRegularExpression re =
      compile(QStringLiteral(R"((?<![\w.>/\\])(?:[A-Za-z]:[\\/]|\\\\|/)(?:(?:(?!: )[^'"\n])*[^)") + kSpaceChars +
              QStringLiteral(R"('".:])?)"));
  return re;
}

const std::vector<Rule>& templateRules() {
  thread_local const std::vector<Rule> rules = [] {
    // An unfinished character class: each use below adds the closing bracket, some with a dot
    // ahead of it.
    const QString fileStop = QStringLiteral("[^") + kSpaceChars + QStringLiteral(R"('"()[\]{}<>,;=)");
    std::vector<Rule> list;
    list.push_back({compile(QStringLiteral(R"((?<![\w.+-])[\w.+-]{1,64}@[\w-]{1,63}(?:\.[\w-]{1,63})+)")),
                    QStringLiteral("<email>")});
    // Needs at least two slashes: "a/b/c" is a path, "km/h" stays.
    list.push_back(
        {compile(QStringLiteral(R"((?<![\w@%+.,~-])[\w@%+.,~-]+(?:/[\w@%+.,~-]+){2,}/?)")), QStringLiteral("<path>")});
    list.push_back({compile(QStringLiteral(R"((?<=: |=|\()[^\n:;=()'"<>]*[^)") + kSpaceChars +
                                QStringLiteral(R"(:;=()'"<>.]\.)") + kExtensions,
                            true),
                    QStringLiteral("<file>")});
    list.push_back({compile(QStringLiteral("(?<!") + fileStop + QStringLiteral("])") + fileStop + QStringLiteral("]*") +
                                fileStop + QStringLiteral(R"(.]\.)") + kExtensions,
                            true),
                    QStringLiteral("<file>")});
    // Must precede the hexadecimal rules, which would otherwise take its 8-digit and 12-digit
    // groups one by one.
    list.push_back(
        {compile(
             QStringLiteral("(?<![0-9a-f-])[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}(?![0-9a-f-])"),
             true),
         QStringLiteral("<id>")});
    list.push_back({compile(QStringLiteral("(?<![0-9a-f:-])(?:[0-9a-f]{2}[:-]){5}[0-9a-f]{2}(?![0-9a-f:-])"), true),
                    QStringLiteral("<mac>")});
    list.push_back({compile(QStringLiteral(R"((?<![\w])0x[0-9a-f]+(?![\w]))"), true), QStringLiteral("<hex>")});
    // Plain digits count too: "12345678" gives "<hex>", not "<n>".
    list.push_back({compile(QStringLiteral(R"((?<![\w])[0-9a-f]{8,}(?![\w]))"), true), QStringLiteral("<hex>")});
    // Twelve characters or more with both a letter and a digit, such as "session-2024".
    list.push_back(
        {compile(QStringLiteral(
             R"((?<![A-Za-z0-9_-])(?=[A-Za-z0-9_-]*\d)(?=[A-Za-z0-9_-]*[A-Za-z])[A-Za-z0-9_-]{12,}(?![A-Za-z0-9_-]))")),
         QStringLiteral("<id>")});
    list.push_back({compile(QStringLiteral(R"((?<![A-Za-z0-9_])-?\d+(?:[.,]\d+)*(?:e[+-]?\d+)?(?:)") + kSpace +
                                QStringLiteral("?(?:ms|\\x{B5}s|us|ns|s|min|h|hz|khz|mhz|kb|mb|gb|b|%|\\x{B0}|m|km|"
                                               "kph|mph|dbm|v)\\b)?"),
                            true),
                    QStringLiteral("<n>")});
    return list;
  }();
  return rules;
}

const QRegularExpression& letterOnlyToken() {
  thread_local const QRegularExpression re =
      compile(QStringLiteral("(?<![A-Za-z0-9_-])[A-Za-z]{16,}(?![A-Za-z0-9_-])"));
  return re;
}

// After a cut the last word may be half a name or address that no rule recognises, so it is
// dropped whole. The match is empty when the text ends in white space.
const QRegularExpression& lastWord() {
  thread_local const QRegularExpression re = compile(kNonSpace + QStringLiteral("*\\z"));
  return re;
}

const QRegularExpression& spaceRun() {
  thread_local const QRegularExpression re = compile(kSpace + QStringLiteral("+"));
  return re;
}

bool isQuote(QChar c) { return c == u'\'' || c == u'"' || c == u'`'; }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Quoted text becomes "<q>"; an unterminated quote swallows the rest. An
// apostrophe inside a word (can't) is not a quote.
QString redactQuoted(const QString& text) {
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    const QChar c = text[i];
    if (isQuote(c) && (i == 0 || !isWordChar(text[i - 1]))) {
      qsizetype close = -1;
      for (qsizetype j = i + 1; j < text.size(); ++j) {
        // A closing quote must not run into a word: in 'my dog's ride' the apostrophe before "s"
        // is passed over and the last quote closes.
        if (text[j] == c && (j + 1 == text.size() || !isWordChar(text[j + 1]))) {
          close = j;
          break;
        }
      }
      out += QStringLiteral("<q>");
      if (close < 0) return out;
      i = close + 1;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

bool isAsciiUpper(QChar c) { return c >= u'A' && c <= u'Z'; }

// Long letter-only tokens whose case flips often look random (keys, tokens);
// camel-case words flip far less often and stay.
QString redactMixedCaseTokens(const QString& text) {
  QString out;
  qsizetype last = 0;
  auto it = letterOnlyToken().globalMatch(text);
  while (it.hasNext()) {
    const auto match = it.next();
    const QString token = match.captured(0);
    qsizetype changes = 0;
    for (qsizetype k = 1; k < token.size(); ++k) {
      if (isAsciiUpper(token[k - 1]) != isAsciiUpper(token[k])) ++changes;
    }
    // At least one case flip per three letters. A 16-letter token needs 6 flips (18 >= 16), while
    // "VideoMediaResourceArbiter" has 7 in 25 letters (21 < 25) and stays.
    if (3 * changes >= token.size()) {
      out += text.mid(last, match.capturedStart(0) - last);
      out += QStringLiteral("<id>");
      last = match.capturedEnd(0);
    }
  }
  out += text.mid(last);
  return out;
}

}  // namespace

std::string diagnosticMessageTemplate(std::string_view message) {
  QString text = regex_text::toQ(message);
  const bool cut = text.size() > kCutLength;
  if (cut) text.truncate(kCutLength);
  // Before the path patterns, which would match from the slashes and leave "https:<path>".
  text.replace(urlRule(), QStringLiteral("<url>"));
  text.replace(templateQuotedAbsolutePath(), QStringLiteral("<path>"));
  text.replace(templateBareAbsolutePath(), QStringLiteral("<path>"));
  text = redactQuoted(text);
  for (const auto& rule : templateRules()) text.replace(rule.pattern, rule.placeholder);
  text = redactMixedCaseTokens(text);
  if (cut) {
    const auto match = lastWord().match(text);
    if (match.hasMatch()) text.replace(match.capturedStart(0), match.capturedLength(0), QStringLiteral("…"));
  }
  // Only now, as the path and file patterns stop at line ends. Each end then has at most one space
  // to trim.
  text.replace(spaceRun(), QStringLiteral(" "));
  if (text.startsWith(u' ')) text.remove(0, 1);
  if (text.endsWith(u' ')) text.chop(1);
  if (text.size() > kMaxTemplateLength) text = text.left(kMaxTemplateLength) + QStringLiteral("…");
  if (text.isEmpty()) return "<empty>";
  return regex_text::fromQ(text);
}

bool namesFile(std::string_view text) { return fileNamePattern().match(regex_text::toQ(text)).hasMatch(); }

}  // namespace quorvane
