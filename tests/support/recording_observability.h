#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/platform/logging/log_facility.h"
#include "core/platform/logging/log_sink.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::testing {

// Captures what code under test logs and reports, for as long as the object lives: every AppLog record
// (all levels, trace included), and the error reports and analytics events sent to the observability backend.
class RecordingObservability {
 public:
  struct Event {
    std::string name;
    LogFields parameters;
  };
  struct Report {
    std::exception_ptr error;
    std::string reason;
  };

  RecordingObservability() {
    LogFacility::current().setLevel("quorvane", LogLevel::Trace);
    attachLogSink(sink_);
    AppObservability::setBackend(backend_);
  }
  ~RecordingObservability() {
    AppObservability::setBackend(nullptr);
    detachLogSinks();
    LogFacility::current().setLevel("quorvane", std::nullopt);
  }
  RecordingObservability(const RecordingObservability&) = delete;
  RecordingObservability& operator=(const RecordingObservability&) = delete;

  const std::vector<LogRecord>& records() const { return sink_->records; }
  const std::vector<Event>& events() const { return backend_->events; }
  const std::vector<Report>& reports() const { return backend_->reports; }
  // The records whose message starts with `prefix`, from loggers of `scope` ("quorvane." + scope).
  std::vector<LogRecord> recordsOf(const std::string& scope, const std::string& prefix = {}) const {
    std::vector<LogRecord> out;
    for (const auto& r : sink_->records) {
      if (r.loggerName == "quorvane." + scope && r.message.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }
  std::vector<std::string> reasons() const {
    std::vector<std::string> out;
    for (const auto& r : backend_->reports) out.push_back(r.reason);
    return out;
  }
  // Whether a failure was reported under `reason`: as the event of a recorded non-fatal error, or as the
  // message of an error record marked for reporting.
  bool reported(const std::string& reason) const {
    for (const auto& event : backend_->events) {
      if (event.name == reason) return true;
    }
    for (const auto& record : sink_->records) {
      if (record.level == LogLevel::Error && record.message.starts_with(reason)) return true;
    }
    return false;
  }
  void clear() {
    sink_->records.clear();
    backend_->events.clear();
    backend_->reports.clear();
  }

 private:
  struct Sink final : LogSink {
    std::vector<LogRecord> records;
    bool accepts(LogLevel) const override { return true; }
    void write(const LogRecord& record) override { records.push_back(record); }
  };
  struct Backend final : ObservabilityBackend {
    std::vector<Event> events;
    std::vector<Report> reports;
    QCoro::Task<void> setCustomKey(std::string, LogValue) override { co_return; }
    QCoro::Task<void> setTelemetryUserId(std::optional<std::string>) override { co_return; }
    QCoro::Task<void> logEvent(std::string name, std::optional<LogFields> parameters) override {
      events.push_back({std::move(name), parameters.value_or(LogFields{})});
      co_return;
    }
    QCoro::Task<void> recordError(std::exception_ptr error, StackTrace, std::string reason) override {
      reports.push_back({std::move(error), std::move(reason)});
      co_return;
    }
  };
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
  std::shared_ptr<Backend> backend_ = std::make_shared<Backend>();
};

}  // namespace quorvane::testing
