#pragma once

// Stream sources and unit preferences for lap analysis tests: streams handed out from memory, each load
// optionally held until the test opens a gate, failing on request, counting the loads.

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/features/session/data/session_stream_store.h"
#include "core/features/settings/data/unit_preferences.h"
#include "core/platform/async/completer.h"

namespace quorvane::testing {

class GatedStreamSource : public session::SessionStreamSource {
 public:
  samples::GpsSampleListPtr gps = session::emptyGpsRows();
  samples::TelemetrySampleListPtr obd = session::emptyObdRows();
  samples::HeartRateSampleListPtr heartRate = session::emptyHeartRateRows();
  session::SessionCanBusChannelData canBus;
  bool failGps = false;
  int gpsLoads = 0;

  // While held, every GPS load waits for its own gate, opened oldest first by `releaseNext()`.
  void hold() { holding_ = true; }
  void releaseNext() {
    if (gates_.empty()) return;
    auto gate = gates_.front();
    gates_.erase(gates_.begin());
    gate.complete();
  }
  void releaseAll() {
    holding_ = false;
    while (!gates_.empty()) releaseNext();
  }
  std::size_t waiting() const { return gates_.size(); }

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary) override {
    ++gpsLoads;
    const bool fails = failGps;
    if (holding_) {
      gates_.emplace_back();
      auto waiting = gates_.back().future().wait();
      co_await std::move(waiting);
    }
    if (fails) throw std::runtime_error("gps stream unreadable");
    samples::GpsSampleListPtr copy = gps;  // QCoro moves from a named member in co_return
    co_return copy;
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    samples::TelemetrySampleListPtr copy = obd;
    co_return copy;
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    samples::HeartRateSampleListPtr copy = heartRate;
    co_return copy;
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    session::SessionCanBusChannelData copy = canBus;
    co_return copy;
  }

 private:
  bool holding_ = false;
  std::vector<Completer<void>> gates_;
};

class FixedUnitPreferences : public settings::UnitPreferences {
 public:
  SpeedUnit speed = SpeedUnit::kph;
  TemperatureUnit temperature = TemperatureUnit::celsius;
  PressureUnit pressure = PressureUnit::kpa;

  QCoro::Task<SpeedUnit> loadSpeedUnit() override { co_return SpeedUnit(speed); }
  QCoro::Task<TemperatureUnit> loadTemperatureUnit() override { co_return TemperatureUnit(temperature); }
  QCoro::Task<PressureUnit> loadPressureUnit() override { co_return PressureUnit(pressure); }
};

}  // namespace quorvane::testing
