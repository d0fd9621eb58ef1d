/*
 * Shortens texts that hold a backend exception to the text before it plus its error code. A cheap
 * substring test runs first, so ordinary messages never reach the regular expression. The field
 * variant applies the message function to each value's text form.
 */
#include "core/platform/logging/backend_error_redaction.h"

#include "core/platform/logging/regex_text.h"

namespace quorvane {
namespace {

// Compiled once per thread. Group 1 captures a bracketed code, group 2 the code of a callable
// exception; one match fills only one of them.
const QRegularExpression& backendErrorText() {
  // The backend libraries' client names, and this program's own cloud clients (CloudException).
  thread_local const QRegularExpression re = regex_text::compile(QStringLiteral(
      R"(\[((?:firebase_\w+|cloud_\w+|core|document_store|object_storage|auth|app_check)/[^\]\n]*)\][\s\S]*|)"
      R"(CallableFunctionsException\(([^:)\n]*)[\s\S]*)"));
  return re;
}

// Cheap test before the pattern: both alternatives need one of these.
bool mayHoldBackendError(std::string_view text) {
  return text.find('[') != std::string_view::npos || text.find("CallableFunctionsException(") != std::string_view::npos;
}

}  // namespace

std::string redactBackendErrors(std::string message) {
  if (!mayHoldBackendError(message)) return message;
  const QString text = regex_text::toQ(message);
  const auto match = backendErrorText().match(text);
  if (!match.hasMatch()) return message;
  // Group 1 starts at -1 when the second alternative matched.
  const QString code =
      match.capturedStart(1) >= 0 ? match.captured(1) : QStringLiteral("callable/") + match.captured(2);
  return regex_text::fromQ(text.left(match.capturedStart(0)) + code);
}

std::optional<LogFields> redactBackendErrorFields(std::optional<LogFields> fields) {
  if (!fields) return fields;
  std::optional<LogFields> copy;
  for (const auto& [key, value] : *fields) {
    const auto kind = value.kind();
    if (kind == LogValue::Kind::Null || kind == LogValue::Kind::Bool || kind == LogValue::Kind::Int ||
        kind == LogValue::Kind::Double) {
      continue;
    }
    std::string text = value.toText();
    if (!mayHoldBackendError(text)) continue;
    std::string redacted = redactBackendErrors(text);
    // A list's text form opens with '[' and so passes the quick test; this comparison keeps it a
    // list when nothing matched.
    if (redacted == text) continue;
    // Copied at the first change only, which leaves the map being iterated untouched.
    if (!copy) copy = *fields;
    copy->set(key, std::move(redacted));
  }
  return copy ? copy : fields;
}

}  // namespace quorvane
