#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/database/table.h"

namespace quorvane::session {

// One row of the durable_operations table: one operation of the durable outbox with its retry state.
struct DurableOperationRow {
  std::string id{};
  std::string kind{};
  std::string deduplicationKey{};
  std::int64_t payloadVersion{};
  std::string payloadJson{};
  std::string phase{};
  std::int64_t revision{};
  std::int64_t attemptCount{};
  std::int64_t createdAtMs{};
  std::int64_t updatedAtMs{};
  std::optional<std::int64_t> lastAttemptAtMs;
  std::optional<std::int64_t> nextAttemptAtMs;
  std::optional<std::string> schedulingDisposition;
  std::optional<std::string> lastErrorCode;
  std::optional<std::int64_t> deadLetteredAtMs;
  bool requiresResolution{};
  std::int64_t recoveryAttemptCount{};
  std::optional<std::int64_t> recoveryExhaustedAtMs;
  std::optional<std::string> recoveryLastErrorCode;
  std::optional<std::string> recoveryClaimToken;
  std::optional<std::int64_t> recoveryClaimExpiresAtMs;

  // The declaration of the table: columns, keys, write check and reader.
  static const db::Table<DurableOperationRow>& table();

  bool operator==(const DurableOperationRow&) const = default;
  std::string toString() const { return table().toText(*this); }
  nlohmann::ordered_json toJson() const { return table().toJson(*this); }
};

// A value set for durable_operations.
struct DurableOperationsCompanion : db::Companion<DurableOperationRow> {
  // A new operation from its eight required values; every other slot stays absent,
  // so the counters take their defaults and the nullable columns stay NULL.
  static DurableOperationsCompanion insert(std::string id, std::string kind, std::string deduplicationKey,
                                           std::int64_t payloadVersion, std::string payloadJson, std::string phase,
                                           std::int64_t createdAtMs, std::int64_t updatedAtMs);
};

}  // namespace quorvane::session

template <>
struct std::hash<quorvane::session::DurableOperationRow> {
  std::size_t operator()(const quorvane::session::DurableOperationRow& row) const { return row.table().hash(row); }
};
