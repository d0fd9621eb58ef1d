#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "exportkit/models/track_video_export_diagnostics.h"

namespace quorvane::testing {

// The lines the export writes to the host's log while it lives.
class CapturedExportLog {
 public:
  CapturedExportLog() {
    lines().clear();
    // The category object is a static of the export module; only its const accessor is declared.
    const_cast<QLoggingCategory&>(exportKitLog()).setEnabled(QtInfoMsg, true);
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
      if (QByteArray(context.category) == "quorvane.host.export") {
        std::lock_guard lock(mutex());
        lines().push_back(message.toStdString());
      }
    });
  }
  ~CapturedExportLog() { qInstallMessageHandler(previous_); }

  static std::vector<std::string> taken() {
    std::lock_guard lock(mutex());
    return lines();
  }
  static int count(const std::string& line) {
    const auto all = taken();
    return static_cast<int>(std::count(all.begin(), all.end(), line));
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  QtMessageHandler previous_ = nullptr;
};

}  // namespace quorvane::testing
