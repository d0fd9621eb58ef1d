#pragma once

#include <QCoro/QCoroTask>
#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/gps/domain/gps_speed_alignment_report.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/heart_rate_sample_table.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/data/sample_writers.h"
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

// A self-contained function of the loaded session. It may run on a background worker with a copy of the
// session, so it must not touch anything else that is shared.
using SessionComputation = std::function<std::any(const LoadedSession&)>;

// The stream loads of a source of session data.
class SessionStreamSource {
 public:
  virtual ~SessionStreamSource() = default;
  virtual QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary summary) = 0;
  virtual QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary summary) = 0;
  virtual QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary summary) = 0;
  virtual QCoro::Task<SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary summary) = 0;
};

// A source that runs computations over a loaded session its own way (OBD and heart rate always included).
class SessionStreamsWorker {
 public:
  virtual ~SessionStreamsWorker() = default;
  virtual QCoro::Task<std::any> computeOverLoadedSession(SessionRecordingSummary summary,
                                                         SessionComputation computation, bool includeCanBus) = 0;
};

// What every session store serves: its summaries, the sample streams of a session, the writers that record
// new streams, and computations over a loaded session. All operations are asynchronous and must be called on
// the main loop; the store must outlive every call.
class SessionRecordingRepository : public SessionStreamSource {
 public:
  virtual QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() = 0;
  virtual QCoro::Task<void> saveSession(SessionRecordingSummary summary) = 0;
  virtual QCoro::Task<void> deleteSession(SessionRecordingSummary summary) = 0;

  virtual QCoro::Task<GpsSampleWriter::Ptr> openGpsSampleWriter(std::string storageKey) = 0;
  virtual QCoro::Task<ObdSampleWriter::Ptr> openObdSampleWriter(std::string storageKey) = 0;
  virtual QCoro::Task<HeartRateSampleWriter::Ptr> openHeartRateSampleWriter(std::string storageKey) = 0;
  // `columnNames` are the can_bus.csv column tokens, in column order.
  virtual QCoro::Task<CanBusSampleWriter::Ptr> openCanBusSampleWriter(std::string storageKey,
                                                                      std::vector<std::string> columnNames) = 0;

  virtual QCoro::Task<std::any> computeOverLoadedSession(SessionRecordingSummary summary,
                                                         SessionComputation computation, bool includeCanBus) = 0;
};

// The repository's own copy of a session: the first loaded summary with the same storage key. A failure of
// loadSessions reaches the caller.
QCoro::Task<std::optional<SessionRecordingSummary>> loadSessionCopy(SessionRecordingRepository& repository,
                                                                    SessionRecordingSummary summary);

// Sessions of fewer GPS plus OBD rows than this compute inline; larger ones on a background worker.
inline constexpr std::size_t kInlineSessionComputationRowLimit = 4096;

// Runs `computation` over the session's streams. A SessionStreamsWorker computes its own way; any other
// source loads the streams asked for at once, then computes inline below kInlineSessionComputationRowLimit
// GPS plus OBD rows and on a background worker from there. `source` must outlive the call.
QCoro::Task<std::any> computeOverLoadedSession(SessionStreamSource& source, SessionRecordingSummary summary,
                                               SessionComputation computation, bool includeObd = true,
                                               bool includeHeartRate = true, bool includeCanBus = false);

// The same with a typed result.
template <typename R>
QCoro::Task<R> computeOverLoadedSessionAs(SessionStreamSource& source, SessionRecordingSummary summary,
                                          std::function<R(const LoadedSession&)> computation, bool includeObd = true,
                                          bool includeHeartRate = true, bool includeCanBus = false) {
  SessionComputation erased = [computation = std::move(computation)](const LoadedSession& session) -> std::any {
    return computation(session);
  };
  std::any result = co_await computeOverLoadedSession(source, std::move(summary), std::move(erased), includeObd,
                                                      includeHeartRate, includeCanBus);
  co_return std::any_cast<R>(std::move(result));
}

// The empty streams of a loaded session.
samples::GpsSampleListPtr emptyGpsRows();
samples::TelemetrySampleListPtr emptyObdRows();
samples::HeartRateSampleListPtr emptyHeartRateRows();

}  // namespace quorvane::session
