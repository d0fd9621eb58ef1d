/*
 * Hands the text to a replaceable writer and turns an exception from it into a logged warning, a
 * failure message and a false result.
 */
#include "desktop/features/settings/diagnostic_log_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <stdexcept>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

void writeSystemClipboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Both throws here are how a failed write is reported, and copyDiagnosticLogText depends on
  // them: a writer that returns normally counts as a success.
  if (clipboard == nullptr) throw std::runtime_error("No system clipboard.");
  clipboard->setText(text, QClipboard::Clipboard);
  if (clipboard->text(QClipboard::Clipboard) != text) throw std::runtime_error("The clipboard kept its old text.");
}

QCoro::Task<bool> copyDiagnosticLogText(QString successText, QString failureText, DesktopShowMessage snackBarHost,
                                        std::string operation, QString text, DesktopClipboardWriter writer) {
  // The writer runs at once, and what it throws is held in the outcome, so the log line and the
  // message below are still reached.
  const auto outcome = settleNow([&] { writer(text); });
  if (outcome.failed()) {
    AppLog::of("diagnostic_log")
        .warning("Diagnostic log clipboard write failed.", {{"operation", operation},
                                                            {"errorType", db::errorTypeName(outcome.error)},
                                                            {"chars", static_cast<std::int64_t>(text.size())}});
  }
  // An empty host skips only the message; the log entry and the result stay the same.
  if (snackBarHost) snackBarHost(outcome.failed() ? failureText : successText);
  co_return !outcome.failed();
}

}  // namespace quorvane::desktop
