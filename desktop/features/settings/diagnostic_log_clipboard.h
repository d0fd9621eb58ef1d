#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <string>

namespace quorvane::desktop {

// Shows a short note that closes by itself; the shell's snack bar.
using DesktopShowMessage = std::function<void(const QString&)>;

// Puts plain text on the system clipboard; throws when it could not.
using DesktopClipboardWriter = std::function<void(const QString&)>;

// The system clipboard through QClipboard. The write is read back, since a clipboard the application could
// not take over leaves the old text in place without saying so.
void writeSystemClipboard(const QString& text);

// Copies the text and, with a host, shows the success or the failure text. A failure is logged with the
// operation name and the text's length only, never the text. Answers whether the copy worked.
QCoro::Task<bool> copyDiagnosticLogText(QString successText, QString failureText, DesktopShowMessage snackBarHost,
                                        std::string operation, QString text,
                                        DesktopClipboardWriter writer = writeSystemClipboard);

}  // namespace quorvane::desktop
