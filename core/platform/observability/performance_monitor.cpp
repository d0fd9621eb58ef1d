/*
 * Supplies the non-template half of tracing: the recorder slot, the cleaning of names, attributes
 * and metrics, and the start and stop steps that trace in the header awaits around the body. Both
 * steps swallow recorder failures, so tracing cannot change the body's outcome. The slot has no
 * lock; recorder() reads it on the main thread alone, so setRecorder belongs there too.
 */
#include "core/platform/observability/performance_monitor.h"

#include <QDebug>
#include <cctype>

#include "core/platform/async/main_thread.h"

namespace quorvane {
namespace {

std::shared_ptr<PerformanceTraceRecorder>& recorderSlot() {
  static std::shared_ptr<PerformanceTraceRecorder> recorder;
  return recorder;
}

// Maps the characters that become "_", then collapses runs of "_" and strips
// them at both ends.
template <typename ToUnderscore>
std::string cleanIdentifier(std::string_view text, ToUnderscore toUnderscore) {
  std::string out;
  for (char c : text) {
    // Literal underscores take the same path as mapped ones. With outsideIdentifier, "  load
    // cart__v2 " becomes "load_cart_v2".
    const char mapped = toUnderscore(static_cast<unsigned char>(c)) ? '_' : c;
    if (mapped == '_' && (out.empty() || out.back() == '_')) continue;
    out += mapped;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// The 0x80 test keeps the locale out of it: every byte of a multi-byte character counts as
// outside, so "café menu" gives "caf_menu".
bool outsideIdentifier(unsigned char c) { return !(c < 0x80 && (std::isalnum(c) != 0 || c == '_')); }
bool whiteSpace(unsigned char c) { return std::isspace(c) != 0; }

// Cuts UTF-8 text to at most n characters without splitting one.
std::string cutCharacters(std::string text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only lead bytes count. For "aéb" and n =
    // 2 the cut falls at byte 3, leaving "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) {
        text.resize(i);
        break;
      }
      ++count;
    }
  }
  return text;
}

}  // namespace

std::shared_ptr<PerformanceTraceRecorder> PerformanceMonitor::recorder() { return isMainThread() ? recorderSlot() : nullptr; }

void PerformanceMonitor::setRecorder(std::shared_ptr<PerformanceTraceRecorder> recorder) {
  recorderSlot() = std::move(recorder);
}

std::string PerformanceMonitor::traceName(std::string_view text) {
  std::string name = cutCharacters(cleanIdentifier(text, outsideIdentifier), 100);
  return name.empty() ? "unnamed_trace" : name;
}

TraceAttributes PerformanceMonitor::sanitizeTraceAttributes(const TraceAttributes& attributes) {
  TraceAttributes kept;
  for (const auto& [rawKey, rawValue] : attributes) {
    // Counts kept entries, so dropped or duplicate ones use up no place.
    if (kept.size() >= 5) break;
    std::string key = cutCharacters(traceName(rawKey), 40);
    std::string value = cutCharacters(cleanIdentifier(rawValue, whiteSpace), 100);
    if (key.empty() || value.empty()) continue;
    bool present = false;
    // Keys are compared after cleaning and cutting, so two that differ only past character 40
    // count as one.
    for (const auto& entry : kept) present = present || entry.first == key;
    if (!present) kept.emplace_back(std::move(key), std::move(value));
  }
  return kept;
}

TraceMetrics PerformanceMonitor::sanitizeTraceMetrics(const TraceMetrics& metrics) {
  TraceMetrics clean;
  for (const auto& [rawKey, value] : metrics) {
    std::string key = traceName(rawKey);
    bool replaced = false;
    for (auto& entry : clean) {
      if (entry.first == key) {
        // Overwrites in place, keeping the first position: "load ms" = 5 followed by "load-ms" = 7
        // yields a single "load_ms" = 7.
        entry.second = value;
        replaced = true;
      }
    }
    if (!replaced) clean.emplace_back(std::move(key), value);
  }
  return clean;
}

QCoro::Task<std::unique_ptr<PerformanceTrace>> PerformanceMonitor::startQuietly(
    std::shared_ptr<PerformanceTraceRecorder> recorder, std::string name, TraceAttributes attributes,
    TraceMetrics metrics) {
  try {
    // Called inside the try so that a throw from start itself is caught as well as a failure of
    // its task.
    auto started = recorder->start(std::move(name), std::move(attributes), std::move(metrics));
    co_return co_await std::move(started);
  } catch (...) {
    // A trace that cannot start leaves the body untraced.
  }
  co_return std::unique_ptr<PerformanceTrace>();
}

QCoro::Task<void> PerformanceMonitor::stopQuietly(std::unique_ptr<PerformanceTrace> trace) {
  // Null is the ordinary result of a trace that did not start.
  if (!trace) co_return;
  std::string failure;
  try {
    auto stopping = trace->stop();
    co_await std::move(stopping);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.empty()) qDebug().noquote() << "Performance trace did not stop: " + QString::fromStdString(failure);
}

}  // namespace quorvane
