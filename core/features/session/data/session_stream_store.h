#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/gps/domain/gps_speed_alignment_report.h"
#include "core/features/session/data/sample_writers.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/heart_rate_sample_table.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_can_bus_channel_data.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session {

// A session's streams, handed whole to a computation over the session. Streams not asked for, or not
// found, are empty lists (never null); the lag and alignment are none unless the GPS load measured them.
struct LoadedSession {
  SessionCanBusChannelData canBusChannels;
  std::optional<gps::GpsDeliveryLagMeasurement> deliveryLag;
  samples::GpsSampleListPtr gpsRows;
  std::optional<gps::GpsSpeedAlignmentReport> speedAlignment;
  samples::HeartRateSampleListPtr heartRateSamples;
  samples::TelemetrySampleListPtr obdSamples;
};

// The streams besides GPS a computation asks for. A store that decodes everything on one worker (the file
// store) reads OBD and heart rate whenever they are present and honours only the CAN bus choice.
struct LoadedSessionStreams {
  bool obd = true;
  bool heartRate = true;
  bool canBus = false;
};

// Sessions of fewer GPS plus OBD rows than this compute inline; larger ones on a background worker.
inline constexpr std::size_t kInlineSessionComputationRowLimit = 4096;

// Where a session's samples come from: the four stream loads and computations over the loaded session.
// All operations are asynchronous and must be called on the main loop; the source must outlive every call.
class SessionStreamSource {
 public:
  virtual ~SessionStreamSource() = default;
  virtual QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary summary) = 0;
  virtual QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary summary) = 0;
  virtual QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary summary) = 0;
  virtual QCoro::Task<SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary summary) = 0;

  // Runs `computation` over the session's streams and gives its result. The computation must be a
  // self-contained function of the loaded session: it may run on a background worker with a copy of it.
  // A failed load or a failed computation reaches the caller.
  template <typename R>
  QCoro::Task<R> computeOver(SessionRecordingSummary summary, std::function<R(const LoadedSession&)> computation,
                             LoadedSessionStreams streams = {}) {
    // The result travels back in a slot of its own, so no result type is ever erased.
    auto result = std::make_shared<std::optional<R>>();
    std::function<void(const LoadedSession&)> body = [result, computation = std::move(computation)](
                                                         const LoadedSession& session) {
      result->emplace(computation(session));
    };
    auto running = runOverLoadedSession(std::move(summary), std::move(body), streams);
    co_await std::move(running);
    co_return std::move(**result);
  }

 protected:
  // Loads the streams and runs `body` over them. This general form starts every load asked for at once,
  // then runs the body here below kInlineSessionComputationRowLimit GPS plus OBD rows and on a background
  // worker from there. A store with a cheaper way of its own (decoding everything on one worker) replaces it.
  virtual QCoro::Task<void> runOverLoadedSession(SessionRecordingSummary summary,
                                                 std::function<void(const LoadedSession&)> body,
                                                 LoadedSessionStreams streams);
};

// The store of sample streams: the loads of a source, and the writers that record new streams.
class SessionStreamStore : public SessionStreamSource {
 public:
  virtual QCoro::Task<GpsSampleWriter::Ptr> openGpsSampleWriter(std::string storageKey) = 0;
  virtual QCoro::Task<ObdSampleWriter::Ptr> openObdSampleWriter(std::string storageKey) = 0;
  virtual QCoro::Task<HeartRateSampleWriter::Ptr> openHeartRateSampleWriter(std::string storageKey) = 0;
  // `columnNames` are the can_bus.csv column tokens, in column order.
  virtual QCoro::Task<CanBusSampleWriter::Ptr> openCanBusSampleWriter(std::string storageKey,
                                                                      std::vector<std::string> columnNames) = 0;
};

// The empty streams of a loaded session.
samples::GpsSampleListPtr emptyGpsRows();
samples::TelemetrySampleListPtr emptyObdRows();
samples::HeartRateSampleListPtr emptyHeartRateRows();

}  // namespace quorvane::session
