#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <string>

#include "core/features/obd/domain/display_unit_preferences.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/settings/data/unit_preferences.h"

namespace quorvane::session {

// A session's streams as a screen opens them, with the display units to show them in.
struct LoadedSessionTelemetry {
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  samples::HeartRateSampleListPtr heartRate;
  SessionCanBusChannelData canBus;
  SpeedUnit speedUnit = SpeedUnit::kph;
  TemperatureUnit temperatureUnit = TemperatureUnit::celsius;
  PressureUnit pressureUnit = PressureUnit::kpa;
};

// The four stream loads and the three unit loads start at once; when one fails, the first failure (in that
// order) fails the whole, after every load ended.
QCoro::Task<LoadedSessionTelemetry> loadSessionTelemetry(std::shared_ptr<SessionStreamSource> source,
                                                         SessionRecordingSummary session,
                                                         settings::UnitPreferences::Ptr units);

// The gear source of the session's "obd" stream as stored ("obd", "synthetic", …), or "none".
std::string sessionObdGearSourceName(const SessionRecordingSummary& session);

}  // namespace quorvane::session
