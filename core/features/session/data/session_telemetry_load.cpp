/*
 * Gathers what a screen needs to open a session by starting seven loads, waiting for each to
 * settle, and only then unwrapping the results. Splitting the waiting from the unwrapping keeps a
 * failure from ending the coroutine while other loads still run.
 */
#include "core/features/session/data/session_telemetry_load.h"

#include "core/platform/async/settled.h"

namespace quorvane::session {

QCoro::Task<LoadedSessionTelemetry> loadSessionTelemetry(std::shared_ptr<SessionStreamSource> source,
                                                         SessionRecordingSummary session,
                                                         settings::UnitPreferences::Ptr units) {
  // Each load takes its own copy of the session, as all four are started before one is awaited.
  auto gpsLoad = source->loadGpsSamples(session);
  auto obdLoad = source->loadObdSamples(session);
  auto heartRateLoad = source->loadHeartRateSamples(session);
  auto canBusLoad = source->loadCanBusChannels(session);
  auto speedLoad = units->loadSpeedUnit();
  auto temperatureLoad = units->loadTemperatureUnit();
  auto pressureLoad = units->loadPressureUnit();
  auto gps = co_await settle(std::move(gpsLoad));
  auto obd = co_await settle(std::move(obdLoad));
  auto heartRate = co_await settle(std::move(heartRateLoad));
  auto canBus = co_await settle(std::move(canBusLoad));
  auto speed = co_await settle(std::move(speedLoad));
  auto temperature = co_await settle(std::move(temperatureLoad));
  auto pressure = co_await settle(std::move(pressureLoad));
  LoadedSessionTelemetry loaded;
  // get() rethrows a settled failure, so this order picks the one reported: if OBD and the speed
  // unit both failed, the caller sees the OBD failure.
  loaded.gps = std::move(gps).get();
  loaded.obd = std::move(obd).get();
  loaded.heartRate = std::move(heartRate).get();
  loaded.canBus = std::move(canBus).get();
  loaded.speedUnit = std::move(speed).get();
  loaded.temperatureUnit = std::move(temperature).get();
  loaded.pressureUnit = std::move(pressure).get();
  co_return loaded;
}

std::string sessionObdGearSourceName(const SessionRecordingSummary& session) {
  const auto stream = session.streamById("obd");
  // A session without an "obd" stream and a stream without a gear source give the same answer.
  if (!stream || !stream->gearSource) return "none";
  return std::string(storageValueOf(*stream->gearSource));
}

}  // namespace quorvane::session
