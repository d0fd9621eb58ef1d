/*
 * Holds one telemetry stream record as a plain value that can be compared, hashed and turned into
 * text or JSON. Equality comes from the members themselves, while the other three operations
 * delegate to the static table declaration, so the members and the declared columns have to be
 * changed together.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/database/table.h"

namespace quorvane::session {

// One row of the telemetry_streams table: one telemetry stream of a session.
struct TelemetryStreamRow {
  std::string localKey{};
  std::string streamId{};
  std::int64_t ordinal{};
  std::string deviceType{};
  std::string format{};
  std::int64_t schemaVersion{};
  // From here on the members are optional, which keeps "not known" apart from a real value: an
  // empty sampleCount is not equal to a count of 0.
  std::optional<std::string> localPath;
  std::optional<std::string> storagePath;
  std::optional<std::string> contentType;
  std::optional<std::string> encoding;
  std::optional<std::int64_t> sampleCount;
  std::optional<std::int64_t> fileSizeBytes;
  std::optional<std::int64_t> storageSizeBytes;
  std::optional<std::int64_t> nominalSampleRateHz;
  std::optional<std::string> gearSource;
  std::optional<std::string> captureClock;
  std::optional<std::string> gpsTimeCalibration;
  std::optional<std::string> checksumSha256;
  std::optional<std::int64_t> uploadedAtMs;

  // The declaration of the table: columns, keys, write check and reader.
  static const db::Table<TelemetryStreamRow>& table();

  // Memberwise, so two empty optionals are equal and an empty one differs from one that holds a
  // value.
  bool operator==(const TelemetryStreamRow&) const = default;
  std::string toString() const { return table().toText(*this); }
  nlohmann::ordered_json toJson() const { return table().toJson(*this); }
};

using TelemetryStreamsCompanion = db::Companion<TelemetryStreamRow>;

}  // namespace quorvane::session

template <>
struct std::hash<quorvane::session::TelemetryStreamRow> {
  std::size_t operator()(const quorvane::session::TelemetryStreamRow& row) const { return row.table().hash(row); }
};
