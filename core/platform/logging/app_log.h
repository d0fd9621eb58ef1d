#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Numeric levels shared by every logger and the diagnostic log.
enum class LogLevel : int { Trace = 400, Debug = 500, Info = 800, Warning = 900, Error = 1000 };

// A named logger ("quorvane.<scope>"). Cheap to copy; create through AppLog::of.
class AppLogger {
 public:
  explicit AppLogger(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  void log(LogLevel level, std::string_view message) const;
  void trace(std::string_view message) const { log(LogLevel::Trace, message); }
  void debug(std::string_view message) const { log(LogLevel::Debug, message); }
  void info(std::string_view message) const { log(LogLevel::Info, message); }
  void warning(std::string_view message) const { log(LogLevel::Warning, message); }
  void error(std::string_view message) const { log(LogLevel::Error, message); }

 private:
  std::string name_;
};

struct AppLog {
  static AppLogger of(std::string_view scope);
};

}  // namespace quorvane
