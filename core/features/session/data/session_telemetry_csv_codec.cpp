/*
 * Each decode call builds a fresh row decoder and hands it to decodeCsvFile, decodeCsvBytes or
 * decodeCsvPiece, which drive it over the input, so no state passes from one call to the next. OBD
 * rows can also take a split path: decodeObdCsvPiece runs for each piece, then
 * joinDecodedObdPieces appends the resulting tables into one. The join follows vector order, so
 * the caller must pass the pieces in the order they were cut.
 */
#include "core/features/session/data/session_telemetry_csv_codec.h"

#include <stdexcept>

#include "core/features/session/data/can_bus_csv_decoder.h"
#include "core/features/session/data/csv_line_reader.h"
#include "core/features/session/data/heart_rate_csv_decoder.h"
#include "core/features/session/data/obd_csv_decoder.h"
#include "core/features/session/data/obd_raw_csv_decoder.h"

namespace quorvane::session {

samples::TelemetrySampleListPtr decodeObdSamplesCsvFile(const std::filesystem::path& file) {
  ObdCsvDecoder decoder;
  return decodeCsvFile(file, decoder);
}

samples::TelemetrySampleListPtr decodeObdSamplesCsvBytes(std::span<const char> bytes) {
  ObdCsvDecoder decoder;
  return decodeCsvBytes(bytes, decoder);
}

samples::TelemetrySampleListPtr decodeObdCsvPiece(const CsvPieces& cut, std::size_t index) {
  ObdCsvDecoder decoder;
  return decodeCsvPiece(cut, index, decoder);
}

namespace {

// A null piece and a list that is not backed by an OBD table both give a null cast, and so the
// same logic_error. The returned reference is for use while the piece is still held.
const samples::ObdSampleTable& obdPieceTable(const samples::TelemetrySampleListPtr& piece) {
  const auto* list = dynamic_cast<const samples::ObdTableRows*>(piece.get());
  if (list == nullptr) throw std::logic_error("A decoded OBD piece holds no table.");
  return *list->table();
}

}  // namespace

samples::TelemetrySampleListPtr joinDecodedObdPieces(std::vector<samples::TelemetrySampleListPtr> pieces) {
  // A single piece is already the whole result and goes back as it is, without a copy or a table
  // check.
  if (pieces.size() == 1) return std::move(pieces.front());
  // The rows are counted first so the builder knows the total up front: pieces of 300 and 200 rows
  // give it 500.
  std::size_t rows = 0;
  for (const auto& piece : pieces) rows += obdPieceTable(piece).rowCount();
  samples::ObdSampleTableBuilder builder(rows);
  // Each piece is let go once appended, so the rows are held twice only at the start of the join.
  for (auto& piece : pieces) {
    builder.append(obdPieceTable(piece));
    piece.reset();
  }
  return builder.build()->rows();
}

samples::HeartRateSampleListPtr decodeHeartRateSamplesCsvFile(const std::filesystem::path& file) {
  HeartRateCsvDecoder decoder;
  return decodeCsvFile(file, decoder);
}

samples::HeartRateSampleListPtr decodeHeartRateSamplesCsvBytes(std::span<const char> bytes) {
  HeartRateCsvDecoder decoder;
  return decodeCsvBytes(bytes, decoder);
}

SessionCanBusChannelData decodeCanBusChannelsCsvFile(const std::filesystem::path& file) {
  CanBusCsvDecoder decoder;
  return decodeCsvFile(file, decoder);
}

SessionCanBusChannelData decodeCanBusChannelsCsvBytes(std::span<const char> bytes) {
  CanBusCsvDecoder decoder;
  return decodeCsvBytes(bytes, decoder);
}

ObdRawRecordTable::Ptr decodeObdRawRecordsCsvFile(const std::filesystem::path& file) {
  ObdRawCsvDecoder decoder;
  // Only the raw record decoders pass true here; theirs is the format whose torn last line is
  // dropped.
  return decodeCsvFile(file, decoder, true);
}

ObdRawRecordTable::Ptr decodeObdRawRecordsCsvBytes(std::span<const char> bytes) {
  ObdRawCsvDecoder decoder;
  return decodeCsvBytes(bytes, decoder, true);
}

}  // namespace quorvane::session
