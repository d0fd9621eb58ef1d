/*
 * Decodes recorded GPS and motion CSV data and prepares the GPS rows for use. Motion is decoded
 * first, and its rows are passed to GpsCsvDecoder while the GPS rows are read. A file cut into
 * pieces is decoded piece by piece without motion and put together by joinDecodedGpsPieces. Either
 * way decodeJoinedGpsStream then runs the load chain and gathers rows, counts and measurements
 * into the stream that finishGpsStreamLoad takes.
 */
#include "core/features/session/data/recorded_gps_stream_codec.h"

#include <stdexcept>

#include "core/features/gps/domain/gps_load_chain.h"
#include "core/features/session/data/csv_line_reader.h"
#include "core/features/session/data/motion_csv_decoder.h"

namespace quorvane::session {

namespace {

// The pointer leads into the caller's motion object, which must therefore outlive the decoder that
// receives it. Null means decoding without motion.
const RecordedMotionRows* motionRowsOf(const std::optional<DecodedMotionStream>& motion) {
  if (!motion || motion->unreadable || !motion->rows) return nullptr;
  return &*motion->rows;
}

DecodedGpsStream withMotionFacts(DecodedGpsStream decoded, const std::optional<DecodedMotionStream>& motion) {
  // Stays false when no motion was supplied; only a failed decode sets it.
  decoded.motionUnreadable = motion && motion->unreadable;
  return decoded;
}

}  // namespace

RecordedMotionRows decodeRecordedMotionRowsCsvFile(const std::filesystem::path& file) {
  MotionCsvDecoder decoder;
  return decodeCsvFile(file, decoder, true);
}

RecordedMotionRows decodeRecordedMotionRowsCsvBytes(std::span<const char> bytes) {
  MotionCsvDecoder decoder;
  return decodeCsvBytes(bytes, decoder, true);
}

DecodedMotionStream decodeMotionStreamCsvFile(const std::filesystem::path& file) {
  try {
    return {decodeRecordedMotionRowsCsvFile(file), false};
  } catch (...) {
    // A failed motion decode becomes a flag instead of an exception, so the GPS stream can still
    // load without it. The GPS decoders below don't catch, and their errors reach the caller.
    return {std::nullopt, true};
  }
}

DecodedMotionStream decodeMotionStreamCsvBytes(std::span<const char> bytes) {
  try {
    return {decodeRecordedMotionRowsCsvBytes(bytes), false};
  } catch (...) {
    return {std::nullopt, true};
  }
}

DecodedGpsStream decodeRecordedGpsStreamCsvFile(const std::filesystem::path& file,
                                                const std::optional<DecodedMotionStream>& motion) {
  GpsCsvDecoder decoder(motionRowsOf(motion));
  return withMotionFacts(decodeCsvFile(file, decoder), motion);
}

DecodedGpsStream decodeRecordedGpsStreamCsvBytes(std::span<const char> bytes,
                                                 const std::optional<DecodedMotionStream>& motion) {
  GpsCsvDecoder decoder(motionRowsOf(motion));
  return withMotionFacts(decodeCsvBytes(bytes, decoder), motion);
}

DecodedGpsStream decodeGpsCsvPiece(const CsvPieces& cut, std::size_t index) {
  GpsCsvDecoder decoder(nullptr);
  return decodeCsvPiece(cut, index, decoder);
}

namespace {

// The reference is used only while the piece still holds its rows. Null rows and lists not backed
// by a table both end in the exception.
const samples::GpsSampleTable& pieceTable(const DecodedGpsStream& piece) {
  const auto* list = dynamic_cast<const samples::GpsTableRows*>(piece.rows.get());
  if (list == nullptr) throw std::logic_error("A decoded GPS piece holds no table.");
  return *list->table();
}

}  // namespace

DecodedGpsStream joinDecodedGpsPieces(std::vector<DecodedGpsStream> pieces) {
  // A lone piece passes through whole, with its motion counts and without the table check.
  if (pieces.size() == 1) return std::move(pieces.front());
  std::size_t rows = 0;
  // Counting first lets the builder be sized for the whole file. Pieces must arrive in file order,
  // as they are appended in the order given; an empty vector yields a list without rows.
  for (const DecodedGpsStream& piece : pieces) rows += pieceTable(piece).rowCount();
  samples::GpsSampleTableBuilder builder(rows);
  // Each piece is let go once appended, so the whole file is held twice only at the start of the join.
  for (DecodedGpsStream& piece : pieces) {
    builder.append(pieceTable(piece));
    piece.rows.reset();
  }
  DecodedGpsStream joined;
  joined.rows = builder.build()->rows();
  return joined;
}

JoinedGpsStream decodeJoinedGpsStream(const DecodedGpsStream& decoded, const gps::GpsTimePlacementInput& placement,
                                      const std::optional<gps::GpsSpeedLagMeasurement>& speedLag) {
  // The chain's rows, not the decoded ones, become the samples, while the motion counts are
  // carried over from decoding unchanged.
  gps::GpsLoadChainResult chain = gps::runGpsLoadChain(decoded.rows, placement, speedLag);
  JoinedGpsStream joined;
  joined.deliveryLag = std::move(chain.deliveryLag);
  joined.droppedMotionRowCount = decoded.droppedMotionRowCount;
  joined.joinedMotionRowCount = decoded.joinedMotionRowCount;
  joined.motionUnreadable = decoded.motionUnreadable;
  joined.repairedRowCount = chain.repairedRowCount;
  joined.samples = std::move(chain.rows);
  joined.speedAlignment = std::move(chain.speedAlignment);
  return joined;
}

}  // namespace quorvane::session
