/*
 * Replaces absolute paths in a text and builds stack-frame names from free text.
 * redactAbsolutePaths goes from the most specific rule to the most general, each pass working on
 * what the one before left: known paths as literal strings, then the patterns for home
 * directories, quoted paths and bare paths. The patterns are compiled once per thread and kept.
 */
#include "core/platform/logging/absolute_path_redaction.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/platform/logging/regex_text.h"

namespace quorvane {
namespace {

using regex_text::compile;
using regex_text::kSpaceChars;

// The rest of a path after its first separator, possibly empty. It may hold spaces, but stops
// before a quote, a line feed or a colon followed by a space, and cannot end in a dot or colon:
// "/a/b.txt: No such file" loses only "/a/b.txt".
const QString kPathTail = QStringLiteral(R"((?:(?:(?!: )[^'"\n])*[^)") + kSpaceChars + QStringLiteral(R"('".:])?)");

const QRegularExpression& windowsDrive() {
  thread_local const QRegularExpression re = compile(QStringLiteral(R"(^[A-Za-z]:[\\/])"));
  return re;
}

bool isAbsolute(const QString& path) {
  return path.startsWith(u'/') || path.startsWith(QStringLiteral("\\\\")) || windowsDrive().match(path).hasMatch();
}

QString parentOf(const QString& path) {
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return slash <= 0 ? QString() : path.left(slash);
}

// The environment is read on a thread's first call, so later changes to these variables go unseen
// there.
const std::vector<QRegularExpression>& homePatterns() {
  thread_local const std::vector<QRegularExpression> patterns = [] {
    std::vector<QRegularExpression> list;
    for (const char* name : {"HOME", "USERPROFILE"}) {
      const char* value = std::getenv(name);
      if (value == nullptr) continue;
      const QString home = QString::fromUtf8(value);
      // A home such as "/" would match nearly every path, and a relative one would match ordinary
      // words.
      if (home.size() <= 3 || !isAbsolute(home)) continue;
      // The lookahead keeps a home of /home/me from matching the start of /home/me2 or
      // /home/me-old.
      list.push_back(compile(QRegularExpression::escape(home) + QStringLiteral(R"((?![\w-])(?:[\\/])") + kPathTail +
                             QStringLiteral(")?")));
    }
    return list;
  }();
  return patterns;
}

// Runs to the last quote of the same kind on the line, so a path with a quote inside, as in
// '/a/it's.mp4', goes as a whole.
const QRegularExpression& quotedAbsolutePath() {
  thread_local const QRegularExpression re =
      compile(QStringLiteral(R"((['"])(?:file:)?(?:[A-Za-z]:[\\/]|\\\\|/)[^\n\r\x{2028}\x{2029}]*\1)"));
  return re;
}

// The lookbehind passes over separators inside relative paths and words ("./a", "and/or") and
// right after a "<path>" already put in.
const QRegularExpression& bareAbsolutePath() {
  thread_local const QRegularExpression re =
      compile(QStringLiteral(R"((?<![\w.>])(?:[A-Za-z]:[\\/]|\\\\|/))") + kPathTail);
  return re;
}

}  // namespace

std::string redactAbsolutePaths(std::string_view input, const std::vector<std::string>& knownPaths) {
  // Every path this looks for holds a separator; most texts have none and are passed over cheaply.
  if (input.find_first_of("/\\") == std::string_view::npos) return std::string(input);
  QString text = regex_text::toQ(input);
  std::set<QString> collected;
  for (const auto& known : knownPaths) {
    const QString path = regex_text::toQ(known);
    if (!isAbsolute(path)) continue;
    collected.insert(path);
    collected.insert(parentOf(path));
  }
  std::vector<QString> ordered;
  for (const auto& path : collected) {
    // Drops the empty parent of a path like "/clip" and very short ones like "C:\", which as
    // literal strings would match far too much.
    if (path.size() > 3) ordered.push_back(path);
  }
  // Longest first: were "/data" replaced before "/data/a.mp4", the longer path would no longer be
  // found and its file name would stay.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const auto& path : ordered) text.replace(path, QStringLiteral("<path>"));
  for (const auto& home : homePatterns()) text.replace(home, QStringLiteral("<path>"));
  text.replace(quotedAbsolutePath(), QStringLiteral("\\1<path>\\1"));
  text.replace(bareAbsolutePath(), QStringLiteral("<path>"));
  return regex_text::fromQ(text);
}

std::string stackFrameIdentifier(std::string_view text, std::string_view fallback,
                                 std::optional<std::size_t> maxLength) {
  std::string id;
  for (char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    const char out = keep ? c : '_';
    // Folds runs and drops leading underscores: "--disk  full!" becomes "disk_full_" here and
    // "disk_full" after the trim below.
    if (out == '_' && (id.empty() || id.back() == '_')) continue;
    id += out;
  }
  while (!id.empty() && id.back() == '_') id.pop_back();
  if (id.empty()) return std::string(fallback);
  if (maxLength && id.size() > *maxLength) id.resize(*maxLength);
  return id;
}

// The reason becomes part of the frame's name, so "disk full" gives the frame
// VideoExportFailure.disk_full, and its place in the file is constant.
StackTrace markerStackTrace(std::string_view reason) {
  return StackTrace{"#0      " + stackFrameIdentifier("VideoExportFailure", "UnknownError") + "." +
                    stackFrameIdentifier(reason, "error", 120) +
                    " (quorvane_core/features/session/data/video_export_failure_report.cpp:1:1)"};
}

}  // namespace quorvane
