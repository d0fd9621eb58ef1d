#include "core/platform/logging/app_log.h"

#include <cstdio>

namespace quorvane {

void AppLogger::log(LogLevel level, std::string_view message) const {
  if (level < LogLevel::Info) return;
  std::fprintf(stderr, "[%d] %s: %.*s\n", static_cast<int>(level), name_.c_str(), static_cast<int>(message.size()),
               message.data());
}

AppLogger AppLog::of(std::string_view scope) { return AppLogger("quorvane." + std::string(scope)); }

}  // namespace quorvane
