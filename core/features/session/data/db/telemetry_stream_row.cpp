/*
 * Declares how a telemetry stream row maps to its database table, tying a column name and a
 * camel-case name to each struct member. The row's toString, toJson and std::hash all go through
 * this one declaration, so a member missing here would be missing from them too, while operator==
 * compares the members directly.
 */
#include "core/features/session/data/db/telemetry_stream_row.h"

namespace quorvane::session {

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// C++ makes the initialisation of a local static run once even when threads race for it.
const db::Table<TelemetryStreamRow>& TelemetryStreamRow::table() {
  // A new member needs its own entry here. The local_key column refers to the sessions row that
  // owns the stream, and the closing list pairs it with stream_id as the key.
  static const db::Table<TelemetryStreamRow> declaration(
      "telemetry_streams", "TelemetryStreamRow",
      {
          db::column("local_key", "localKey", &TelemetryStreamRow::localKey)
              .referencing("sessions", "local_key", "CASCADE"),
          db::column("stream_id", "streamId", &TelemetryStreamRow::streamId),
          db::column("ordinal", "ordinal", &TelemetryStreamRow::ordinal).withDefault("0"),
          db::column("device_type", "deviceType", &TelemetryStreamRow::deviceType),
          db::column("format", "format", &TelemetryStreamRow::format),
          db::column("schema_version", "schemaVersion", &TelemetryStreamRow::schemaVersion),
          db::column("local_path", "localPath", &TelemetryStreamRow::localPath),
          db::column("storage_path", "storagePath", &TelemetryStreamRow::storagePath),
          db::column("content_type", "contentType", &TelemetryStreamRow::contentType),
          db::column("encoding", "encoding", &TelemetryStreamRow::encoding),
          db::column("sample_count", "sampleCount", &TelemetryStreamRow::sampleCount),
          db::column("file_size_bytes", "fileSizeBytes", &TelemetryStreamRow::fileSizeBytes),
          db::column("storage_size_bytes", "storageSizeBytes", &TelemetryStreamRow::storageSizeBytes),
          db::column("nominal_sample_rate_hz", "nominalSampleRateHz", &TelemetryStreamRow::nominalSampleRateHz),
          db::column("gear_source", "gearSource", &TelemetryStreamRow::gearSource),
          db::column("capture_clock", "captureClock", &TelemetryStreamRow::captureClock),
          db::column("gps_time_calibration", "gpsTimeCalibration", &TelemetryStreamRow::gpsTimeCalibration),
          db::column("checksum_sha256", "checksumSha256", &TelemetryStreamRow::checksumSha256),
          db::column("uploaded_at_ms", "uploadedAtMs", &TelemetryStreamRow::uploadedAtMs),
      },
      {"local_key", "stream_id"});
  return declaration;
}

}  // namespace quorvane::session
