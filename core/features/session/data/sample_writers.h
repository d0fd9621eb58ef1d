#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/samples/domain/session_heart_rate_sample.h"
#include "core/features/samples/domain/session_telemetry_sample.h"
#include "core/features/session/domain/session_can_bus_sample.h"
#include "core/features/session/domain/session_telemetry_stream_summary.h"

namespace quorvane::session {

// What a closed stream file holds. Without a file (no row was ever appended) there is no path and size 0.
struct GpsSampleFileResult {
  std::optional<std::string> relativePath;
  int64_t fileSizeBytes = 0;
  int64_t sampleCount = 0;
  bool operator==(const GpsSampleFileResult&) const = default;
};

struct ObdSampleFileResult {
  std::optional<std::string> relativePath;
  int64_t fileSizeBytes = 0;
  // Rows that are not gap rows.
  int64_t sampleCount = 0;
  int nominalSampleRateHz = 20;
  SessionGearSource gearSource = SessionGearSource::none;
  std::optional<SessionCaptureClock> captureClock;
  bool operator==(const ObdSampleFileResult&) const = default;
};

struct HeartRateSampleFileResult {
  std::optional<std::string> relativePath;
  int64_t fileSizeBytes = 0;
  int64_t sampleCount = 0;
  std::optional<int> nominalSampleRateHz;
  bool operator==(const HeartRateSampleFileResult&) const = default;
};

struct CanBusSampleFileResult {
  std::optional<std::string> relativePath;
  int64_t fileSizeBytes = 0;
  int64_t sampleCount = 0;
  bool operator==(const CanBusSampleFileResult&) const = default;
};

// Streams one kind of sample into its session file. `append` completes when the row is written (and handed
// to the file system, when a flush was due); appends and close run strictly in call order, and a failed
// append fails only its own caller. After `close` every append fails; a second close gives the result again.
template <typename Sample, typename Result>
class SampleWriter {
 public:
  using Ptr = std::shared_ptr<SampleWriter>;
  virtual ~SampleWriter() = default;
  virtual QCoro::Task<void> append(Sample sample) = 0;
  // Appends the rows in order and leaves the file exactly as one `append` per row would, flushes included.
  // A row that fails ends the call with its failure; the rows before it stay written, the rows after it are
  // dropped. Writers that can take many rows in one queued step override it: a long recording then costs a
  // handful of event-loop turns instead of one per row.
  virtual QCoro::Task<void> appendAll(std::vector<Sample> samples) {
    for (auto& sample : samples) co_await append(std::move(sample));
  }
  virtual QCoro::Task<Result> close() = 0;
};

using GpsSampleWriter = SampleWriter<samples::SessionGpsSample, GpsSampleFileResult>;
using ObdSampleWriter = SampleWriter<samples::SessionTelemetrySample, ObdSampleFileResult>;
using HeartRateSampleWriter = SampleWriter<samples::SessionHeartRateSample, HeartRateSampleFileResult>;
using CanBusSampleWriter = SampleWriter<SessionCanBusSample, CanBusSampleFileResult>;

}  // namespace quorvane::session
