/*
 * Builds a sink over the application log whose writer closure owns the scope's logger, so the
 * scope is resolved once rather than per record.
 */
#include "core/features/session/data/db/session_database_log_sink.h"

namespace quorvane::session {

SessionDatabaseLogSink SessionDatabaseLogSink::forScope(std::string scope) {
  SessionDatabaseLogSink sink;
  sink.isEnabled = [](LogLevel level) { return level >= LogLevel::Debug; };
  sink.verbosityIsTrace = [] { return false; };
  sink.write = [logger = AppLog::of(scope)](LogLevel level, std::string_view message,
                                            const nlohmann::ordered_json& fields) {
    // A record without fields is logged as its bare message, with no empty JSON object trailing
    // it.
    if (fields.empty()) {
      logger.log(level, message);
    } else {
      logger.log(level, std::string(message) + " " + fields.dump());
    }
  };
  return sink;
}

}  // namespace quorvane::session
