#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "core/features/samples/domain/heart_rate_sample_table.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/data/csv_line_reader.h"
#include "core/features/session/domain/obd_raw_record_table.h"
#include "core/features/session/domain/session_can_bus_channel_data.h"

// Decoders of a session's per-stream sample files. Every decoder exists over a file (read in chunks) and over
// bytes held in memory; both give the same result. They keep no shared state, so decodes may run in parallel
// on workers. A timestamp beyond the date range fails the decode with std::range_error; a file that cannot be
// read fails with std::system_error.
namespace quorvane::session {

// OBD rows (one per recorder tick), as the read-only rows of a new table.
samples::TelemetrySampleListPtr decodeObdSamplesCsvFile(const std::filesystem::path& file);
samples::TelemetrySampleListPtr decodeObdSamplesCsvBytes(std::span<const char> bytes);

// obd.csv decoded in pieces (cutCsvLines) that may run on several threads at once: the pieces joined in order
// give the very rows of the one-piece decode, storage forms included. A piece's failure propagates.
samples::TelemetrySampleListPtr decodeObdCsvPiece(const CsvPieces& cut, std::size_t index);
samples::TelemetrySampleListPtr joinDecodedObdPieces(std::vector<samples::TelemetrySampleListPtr> pieces);

samples::HeartRateSampleListPtr decodeHeartRateSamplesCsvFile(const std::filesystem::path& file);
samples::HeartRateSampleListPtr decodeHeartRateSamplesCsvBytes(std::span<const char> bytes);

SessionCanBusChannelData decodeCanBusChannelsCsvFile(const std::filesystem::path& file);
SessionCanBusChannelData decodeCanBusChannelsCsvBytes(std::span<const char> bytes);

// Raw vehicle records; a torn last line (no final LF) is dropped, as it may be a record cut off mid-write.
ObdRawRecordTable::Ptr decodeObdRawRecordsCsvFile(const std::filesystem::path& file);
ObdRawRecordTable::Ptr decodeObdRawRecordsCsvBytes(std::span<const char> bytes);

}  // namespace quorvane::session
