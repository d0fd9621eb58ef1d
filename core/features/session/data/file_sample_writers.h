#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/data/sample_writers.h"

// The sample writers of a session folder `<root>/sessions/<key>/`. Opening creates the folder but not the
// file: the file is created (truncating any earlier one) at the first row, so a writer that gets no row
// leaves no file. Result paths are "sessions/<key>/<file name>". A key that names no session folder throws
// InvalidSessionStorageKey.
namespace quorvane::session {

GpsSampleWriter::Ptr openGpsSampleFileWriter(const std::filesystem::path& root, std::string_view key);
ObdSampleWriter::Ptr openObdSampleFileWriter(const std::filesystem::path& root, std::string_view key);
HeartRateSampleWriter::Ptr openHeartRateSampleFileWriter(const std::filesystem::path& root, std::string_view key);
// `columnNames` are the can_bus.csv column tokens ("oil_pressure(bar)", "lap_beacon"), in column order.
CanBusSampleWriter::Ptr openCanBusSampleFileWriter(const std::filesystem::path& root, std::string_view key,
                                                   std::vector<std::string> columnNames);

}  // namespace quorvane::session
