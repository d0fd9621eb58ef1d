#include "core/features/session/data/session_telemetry_csv_codec.h"

#include "core/features/session/data/can_bus_csv_decoder.h"
#include "core/features/session/data/csv_line_reader.h"

namespace quorvane::session {

SessionCanBusChannelData decodeCanBusChannelsCsvFile(const std::filesystem::path& file) {
  CanBusCsvDecoder decoder;
  return decodeCsvFile(file, decoder);
}

SessionCanBusChannelData decodeCanBusChannelsCsvBytes(std::span<const char> bytes) {
  CanBusCsvDecoder decoder;
  return decodeCsvBytes(bytes, decoder);
}

}  // namespace quorvane::session
