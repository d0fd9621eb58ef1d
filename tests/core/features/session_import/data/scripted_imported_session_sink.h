/*
 * Stands in for the session store in import tests, with failures and delays that a test switches
 * on through public fields. Everything that is not made to fail ends up in the in-memory sink,
 * which a test can inspect directly.
 */
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/async/completer.h"
#include "tests/core/features/session_import/data/memory_imported_session_sink.h"

namespace quorvane::session_import::testing {

// Passes every call to a memory sink; the save named by `failSave` (1 is the first) fails, and while `gate`
// is set every save waits for it.
class ScriptedImportedSessionSink final : public ImportedSessionSink {
 public:
  MemoryImportedSessionSink memory;
  // Zero never matches, because the counter is raised before it is compared.
  int failSave = 0;
  int saves = 0;
  bool failLoad = false;
  std::shared_ptr<Completer<void>> gate;

  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() override {
    // This method is not a coroutine, so the exception leaves the call itself instead of waiting
    // in the returned task.
    if (failLoad) throw std::runtime_error("library unreadable");
    return memory.loadSessions();
  }
  QCoro::Task<bool> isSessionIdTaken(std::string id) override { return memory.isSessionIdTaken(std::move(id)); }
  QCoro::Task<void> saveImportedSession(SessionRecordingSummary summary) override {
    // The wait comes before the count, so a save held at the gate is not yet in `saves`. A save
    // that fails is counted but never reaches the memory sink.
    if (gate) co_await gate->future().wait();
    if (++saves == failSave) throw std::runtime_error("disk full");
    co_await memory.saveImportedSession(std::move(summary));
  }
  QCoro::Task<session::GpsSampleWriter::Ptr> openGpsSampleWriter(std::string id) override {
    return memory.openGpsSampleWriter(std::move(id));
  }
  QCoro::Task<session::ObdSampleWriter::Ptr> openObdSampleWriter(std::string id) override {
    return memory.openObdSampleWriter(std::move(id));
  }
  QCoro::Task<session::HeartRateSampleWriter::Ptr> openHeartRateSampleWriter(std::string id) override {
    return memory.openHeartRateSampleWriter(std::move(id));
  }
  QCoro::Task<session::CanBusSampleWriter::Ptr> openCanBusSampleWriter(std::string id,
                                                                       std::vector<std::string> columns) override {
    return memory.openCanBusSampleWriter(std::move(id), std::move(columns));
  }
};

}  // namespace quorvane::session_import::testing
