#include "core/platform/logging/ffmpeg_log_route.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstdarg>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "core/platform/logging/app_log.h"
#include "core/platform/logging/log_sink.h"

namespace quorvane {

namespace {

void logFfmpegLine(int level, const std::string& text) {
  const AppLogger& log = AppLog::of("ffmpeg");
  LogFields fields{{"detail", text}, {"ffmpegLevel", static_cast<std::int64_t>(level)}};
  if (level <= AV_LOG_ERROR) {
    log.warning("FFmpeg reported an error.", std::move(fields));
  } else {
    log.debug("FFmpeg reported.", std::move(fields));
  }
}

// The least a line is kept at: warnings. libmpv raises FFmpeg's level for its own log and leaves it raised once
// its player ends; below warnings a demuxer writes a line for every sample it reads.
constexpr int kKeptFfmpegLevel = AV_LOG_WARNING;

void appLogFfmpegLine(void* object, int level, const char* format, va_list arguments) {
  if (level > std::min(av_log_get_level(), kKeptFfmpegLevel)) return;
  // FFmpeg writes some lines in pieces; the object's name opens only the first piece of each line.
  thread_local int printPrefix = 1;
  char line[1024];
  av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  if (isAppLoggingInstalled()) {
    logFfmpegLine(level, text);
    return;
  }
  // Demuxers, decoders and encoders run on workers, whose records reach no sink of their own.
  if (auto* application = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(application, [level, text] { logFfmpegLine(level, text); }, Qt::QueuedConnection);
    return;
  }
  logFfmpegLine(level, text);
}

}  // namespace

void routeFfmpegLogToAppLog() { av_log_set_callback(&appLogFfmpegLine); }

}  // namespace quorvane
