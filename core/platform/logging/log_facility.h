#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/logging/log_record.h"

namespace quorvane {

// Named loggers in a dot-separated hierarchy ("quorvane" is the parent of
// "quorvane.sync"). A logger without a level of its own inherits its nearest
// ancestor's; the root ("") starts at Info. Listening to a logger also hears
// every descendant's records. Each thread has its own hierarchy, so records
// made on a worker never reach the main loop's listeners directly.
class LogFacility {
 public:
  using Listener = std::function<void(const LogRecord&)>;
  using SubscriptionId = std::uint64_t;

  static LogFacility& current();

  void setLevel(const std::string& loggerName, std::optional<LogLevel> level);
  std::optional<LogLevel> level(const std::string& loggerName) const;
  LogLevel effectiveLevel(std::string_view loggerName) const;

  SubscriptionId subscribe(std::string loggerName, Listener listener);
  void unsubscribe(SubscriptionId id);

  // Delivers the record to the listeners of its logger and of every ancestor,
  // nearest first, unless its level is below the logger's effective level.
  void publish(const LogRecord& record);

 private:
  struct Subscription {
    SubscriptionId id;
    std::string loggerName;
    Listener listener;
  };

  std::map<std::string, LogLevel, std::less<>> levels_;
  std::vector<Subscription> subscriptions_;
  SubscriptionId nextId_ = 1;
};

}  // namespace quorvane
