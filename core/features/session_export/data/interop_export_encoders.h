#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/heart_rate_sample_table.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_can_bus_channel_data.h"
#include "core/features/session/domain/session_recording_summary.h"

// Texts of the files other lap-timing and overlay tools read: a GPX track, a VBO file and a RaceRender CSV.
// Pure functions of the session's summary and loaded streams; they never fail on sample content: absent or
// non-finite values are written as each format's default and samples without a usable position are left out.
namespace quorvane::session_export {

enum class InteropExportFormat { vbo, raceRenderCsv, gpx };

// "vbo", "csv", "gpx": the file name extension.
std::string_view extensionOf(InteropExportFormat format);
// "VBO", "RaceRender CSV", "GPX".
std::string_view labelOf(InteropExportFormat format);
// "InteropExportFormat.vbo" and so on.
std::string textOf(InteropExportFormat format);

// One OBD channel that VBO and RaceRender files carry as a column.
struct InteropVehicleChannel {
  std::string key;
  std::string unit;
  std::string vboColumnName;
  std::string raceRenderLabel;
  // None when the sample has no finite value for the channel. Reads the sample's values, taken once per row.
  std::function<std::optional<double>(const samples::TelemetrySampleFields&)> read;
  int decimals = 0;
};

// The 27 channels, always in this order.
const std::vector<InteropVehicleChannel>& interopVehicleChannels();

// The channels with a value in at least one OBD sample, in table order.
std::vector<const InteropVehicleChannel*> presentVehicleChannels(const samples::TelemetrySampleList& obdSamples);

std::string encodeGpx(const samples::GpsSampleList& gpsSamples,
                      const SessionRecordingSummary& summary);

std::string encodeVbo(const session::SessionCanBusChannelData& canBus, const samples::GpsSampleList& gpsSamples,
                      const samples::HeartRateSampleList& heartRateSamples,
                      const samples::TelemetrySampleList& obdSamples,
                      const SessionRecordingSummary& summary);

std::string encodeRaceRenderCsv(const session::SessionCanBusChannelData& canBus,
                                const samples::GpsSampleList& gpsSamples,
                                const samples::HeartRateSampleList& heartRateSamples,
                                const samples::TelemetrySampleList& obdSamples,
                                const SessionRecordingSummary& summary);

std::string encodeInteropSession(InteropExportFormat format, const session::SessionCanBusChannelData& canBus,
                                 const samples::GpsSampleList& gpsSamples,
                                 const samples::HeartRateSampleList& heartRateSamples,
                                 const samples::TelemetrySampleList& obdSamples,
                                 const SessionRecordingSummary& summary);

}  // namespace quorvane::session_export
