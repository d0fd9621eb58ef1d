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
  // The line is an argument, never a format: its own '%' signs stay text.
  const QString text = QString::fromStdString(message);
  if (level == "warning") {
    qCWarning(exportKitLog).noquote() << text;
  } else if (level == "trace" || level == "debug") {
    qCDebug(exportKitLog).noquote() << text;
  } else {
    qCInfo(exportKitLog).noquote() << text;
  }
  Sink sink;
  {
    std::lock_guard lock(diagnosticsMutex());
    sink = installedSink();
  }
  if (sink) sink(message, level);
}

}  // namespace quorvane::exportkit
