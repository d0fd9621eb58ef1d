/*
 * Stands in for the session storage in tests: sessions, sample rows and writer states go into
 * public fields that a test can set up or inspect. Opening a writer, adding a row, closing and
 * saving all pass through one shared call counter, which throws at the chosen call. Writers push
 * their rows straight into the sink's vectors through raw pointers, so the sink must outlive them.
 */
#pragma once

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/session_import/data/imported_session_sink.h"

namespace quorvane::session_import::testing {

// A sink that keeps everything in memory and can fail at its k-th call (opens, appended rows, closes and
// the save all count; 1 is the first call). A batch append counts one call per row and keeps the rows
// before a failing one, as the file writers do.
class MemoryImportedSessionSink final : public ImportedSessionSink {
 public:
  // One entry per opened writer, in opening order; it stays after the writer itself is gone.
  struct WriterLog {
    std::string kind;  // "gps", "obd", "heart_rate" or "can_bus"
    bool closed = false;
  };

  int failAtCall = 0;  // 0: never
  int calls = 0;
  // Compared with calls, this shows batching: one appendAll of 500 rows adds 1 here and 500 to
  // calls.
  int awaitedAppends = 0;  // append and appendAll calls, whatever their size
  std::set<std::string> takenIds;  // library sessions and leftover folders alike
  std::vector<SessionRecordingSummary> saved;
  std::vector<WriterLog> writers;
  // The row vectors belong to the sink, not to a writer, so two writers of one kind add to the
  // same vector whatever their session ids.
  std::vector<samples::SessionGpsSample> gpsRows;
  std::vector<samples::SessionTelemetrySample> obdRows;
  std::vector<samples::SessionHeartRateSample> heartRateRows;
  std::vector<SessionCanBusSample> canBusRows;
  std::vector<std::string> canBusColumns;

  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() override { co_return saved; }
  QCoro::Task<bool> isSessionIdTaken(std::string sessionId) override { co_return takenIds.contains(sessionId); }
  QCoro::Task<void> saveImportedSession(SessionRecordingSummary summary) override {
    // Counted before the summary is stored, so a failing save leaves saved unchanged.
    step();
    saved.push_back(std::move(summary));
    co_return;
  }
  QCoro::Task<session::GpsSampleWriter::Ptr> openGpsSampleWriter(std::string sessionId) override {
    // Counted before the writer exists, so a failing open adds no entry to writers.
    step();
    co_return std::make_shared<Writer<samples::SessionGpsSample, session::GpsSampleFileResult>>(this, "gps", sessionId,
                                                                                               &gpsRows);
  }
  QCoro::Task<session::ObdSampleWriter::Ptr> openObdSampleWriter(std::string sessionId) override {
    step();
    co_return std::make_shared<Writer<samples::SessionTelemetrySample, session::ObdSampleFileResult>>(
        this, "obd", sessionId, &obdRows);
  }
  QCoro::Task<session::HeartRateSampleWriter::Ptr> openHeartRateSampleWriter(std::string sessionId) override {
    step();
    co_return std::make_shared<Writer<samples::SessionHeartRateSample, session::HeartRateSampleFileResult>>(
        this, "heart_rate", sessionId, &heartRateRows);
  }
  QCoro::Task<session::CanBusSampleWriter::Ptr> openCanBusSampleWriter(std::string sessionId,
                                                                       std::vector<std::string> columns) override {
    step();
    canBusColumns = std::move(columns);
    co_return std::make_shared<Writer<SessionCanBusSample, session::CanBusSampleFileResult>>(this, "can_bus",
                                                                                            sessionId, &canBusRows);
  }

  // Also true when no writer was opened, so a test that expects writers should check their number
  // too.
  bool everyWriterClosed() const {
    for (const auto& writer : writers) {
      if (!writer.closed) return false;
    }
    return true;
  }

 private:
  void step() {
    // The count moves on even when it throws, so just one call fails. With failAtCall 3, the open
    // is call 1, the first row call 2, and the second row throws; a close after that is call 4 and
    // succeeds.
    if (++calls == failAtCall) throw std::runtime_error("sink failed at call " + std::to_string(calls));
  }

  template <typename Sample, typename Result>
  class Writer final : public session::SampleWriter<Sample, Result> {
   public:
    Writer(MemoryImportedSessionSink* sink, std::string kind, std::string sessionId, std::vector<Sample>* rows)
        : sink_(sink), index_(sink->writers.size()), rows_(rows) {
      // index_ was taken from the size before this push, so it names the new entry. An index stays
      // valid when a later open makes the vector reallocate; a pointer to the entry would not.
      sink->writers.push_back({kind, false});
      path_ = "sessions/" + sessionId + "/" + kind + ".csv";
    }
    QCoro::Task<void> append(Sample sample) override {
      ++sink_->awaitedAppends;
      add(std::move(sample));
      co_return;
    }
    QCoro::Task<void> appendAll(std::vector<Sample> samples) override {
      ++sink_->awaitedAppends;
      for (auto& sample : samples) add(std::move(sample));
      co_return;
    }
    QCoro::Task<Result> close() override {
      // Marked before the counted step, so a close that fails still counts as closed.
      sink_->writers[index_].closed = true;
      sink_->step();
      Result result;
      // Without rows the path keeps its default value, so a caller can tell that no file came of
      // this writer.
      if (count_ > 0) result.relativePath = path_;
      result.sampleCount = count_;
      // A made-up size of 10 bytes per row: 3 rows report 30.
      result.fileSizeBytes = count_ * 10;
      co_return result;
    }

   private:
    void add(Sample sample) {
      // The step comes first, so the failing row reaches neither the sink's vector nor count_.
      sink_->step();
      rows_->push_back(std::move(sample));
      ++count_;
    }

    MemoryImportedSessionSink* sink_;
    std::size_t index_;
    std::vector<Sample>* rows_;
    std::string path_;
    std::int64_t count_ = 0;
  };
};

}  // namespace quorvane::session_import::testing
