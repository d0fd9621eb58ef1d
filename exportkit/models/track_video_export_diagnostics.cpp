#include "exportkit/models/track_video_export_diagnostics.h"

#include <mutex>

Q_LOGGING_CATEGORY(exportKitLog, "quorvane.host.export")

namespace quorvane::exportkit {
namespace {

std::mutex& diagnosticsMutex() {
  static std::mutex mutex;
  return mutex;
}

TrackVideoExportDiagnostics::Sink& installedSink() {
  static TrackVideoExportDiagnostics::Sink sink;
  return sink;
}

}  // namespace

void TrackVideoExportDiagnostics::setSink(Sink sink) {
  std::lock_guard lock(diagnosticsMutex());
  installedSink() = std::move(sink);
}

void TrackVideoExportDiagnostics::log(const std::string& message, const std::string& level) {
  Sink sink;
  {
    std::lock_guard lock(diagnosticsMutex());
    sink = installedSink();
  }
  // The line is an argument, never a format: its own '%' signs stay text. Where a sink carries the lines to
  // the application's diagnostic log, only warnings are also written to the host's log (and so its terminal):
  // the developer lines of every export would bury them there.
  const QString text = QString::fromStdString(message);
  if (level == "warning") {
    qCWarning(exportKitLog).noquote() << text;
  } else if (!sink) {
    if (level == "trace" || level == "debug") {
      qCDebug(exportKitLog).noquote() << text;
    } else {
      qCInfo(exportKitLog).noquote() << text;
    }
  }
  if (sink) sink(message, level);
}

}  // namespace quorvane::exportkit
