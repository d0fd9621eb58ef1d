/*
 * Keeps a per-thread tree of named loggers and delivers records to its listeners. The tree exists
 * only in the names: both the level lookup and the delivery start at the record's logger and strip
 * one dotted part at a time until the root.
 */
#include "core/platform/logging/log_facility.h"

#include <algorithm>

namespace quorvane {

std::string logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::All:
      return "ALL";
    case LogLevel::Finest:
      return "FINEST";
    case LogLevel::Trace:
      return "FINER";
    case LogLevel::Debug:
      return "FINE";
    case LogLevel::Config:
      return "CONFIG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARNING";
    case LogLevel::Error:
      return "SEVERE";
    case LogLevel::Shout:
      return "SHOUT";
    case LogLevel::Off:
      return "OFF";
  }
  return "LEVEL_" + std::to_string(logLevelValue(level));
}

LogFacility& LogFacility::current() {
  // One instance per thread, created at first use, so its maps need no lock.
  thread_local LogFacility facility;
  return facility;
}

void LogFacility::setLevel(const std::string& loggerName, std::optional<LogLevel> level) {
  if (level) {
    levels_[loggerName] = *level;
  } else {
    // Without an entry the logger inherits again, which differs from storing a level equal to its
    // parent's.
    levels_.erase(loggerName);
  }
}

std::optional<LogLevel> LogFacility::level(const std::string& loggerName) const {
  auto it = levels_.find(loggerName);
  if (it == levels_.end()) return std::nullopt;
  return it->second;
}

namespace {

// "a.b.c" → "a.b" → "a" → "" (the root), and "" has no parent.
bool toParent(std::string_view& name) {
  if (name.empty()) return false;
  auto dot = name.rfind('.');
  name = dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
  return true;
}

}  // namespace

// With only "quorvane" set to Debug, "quorvane.sync" misses, moves to its parent and returns
// Debug; a name with no match up to the root gets Info.
LogLevel LogFacility::effectiveLevel(std::string_view loggerName) const {
  std::string_view name = loggerName;
  do {
    auto it = levels_.find(name);
    if (it != levels_.end()) return it->second;
  } while (toParent(name));
  return LogLevel::Info;
}

LogFacility::SubscriptionId LogFacility::subscribe(std::string loggerName, Listener listener) {
  const SubscriptionId id = nextId_++;
  subscriptions_.push_back({id, std::move(loggerName), std::move(listener)});
  return id;
}

// Ids count upwards and are not handed out again, so an id already removed matches nothing.
void LogFacility::unsubscribe(SubscriptionId id) {
  std::erase_if(subscriptions_, [id](const Subscription& s) { return s.id == id; });
}

void LogFacility::publish(const LogRecord& record) {
  // Only the level of the record's own logger decides. With "quorvane.sync" at Warning (900), its
  // Debug record (500) is dropped even for a listener on "quorvane" set to Debug.
  if (logLevelValue(record.level) < logLevelValue(effectiveLevel(record.loggerName))) return;
  if (subscriptions_.empty()) return;
  // Listeners may subscribe or unsubscribe while they run; work on a copy.
  std::vector<std::pair<std::string, Listener>> targets;
  std::string_view name = record.loggerName;
  do {
    for (const auto& s : subscriptions_) {
      if (s.loggerName == name) targets.emplace_back(s.loggerName, s.listener);
    }
  } while (toParent(name));
  // Because of the copy, a listener removed during this loop still gets the record, and one added
  // gets only later records.
  for (const auto& target : targets) target.second(record);
}

}  // namespace quorvane
