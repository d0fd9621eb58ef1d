#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/data/db/drift_durable_operation_outbox.h"
#include "core/features/session/data/db/session_database.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::testing {

// A real sessions.db in a temporary folder with the durable outbox over it and a virtual clock (the
// installed clock while this lives). `row` reads a stored row as it is, `put` writes one as it is, so a
// test can set up states the outbox would take several steps to reach.
class DurableOutboxOnDisk {
 public:
  DurableOutboxOnDisk()
      : clock(std::make_shared<VirtualClock>()),
        database(session::SessionDatabase::open(home.path() / "sessions.db")),
        outbox(std::make_shared<session::DriftDurableOperationOutbox>(database)) {
    Clock::install(clock);
  }
  ~DurableOutboxOnDisk() {
    Clock::install(nullptr);
    await(database->close());
  }
  DurableOutboxOnDisk(const DurableOutboxOnDisk&) = delete;
  DurableOutboxOnDisk& operator=(const DurableOutboxOnDisk&) = delete;

  std::int64_t nowMs() const { return clock->nowMs(); }

  std::optional<session::DurableOperationRow> row(const std::string& id) {
    auto rows = await(database->selectRows<session::DurableOperationRow>("WHERE id = ?", {id}));
    if (rows.empty()) return std::nullopt;
    return rows.front();
  }
  std::vector<session::DurableOperationRow> rows() {
    return await(database->selectRows<session::DurableOperationRow>("ORDER BY id"));
  }

  // Inserts a row with every column as given.
  void put(const session::DurableOperationRow& stored) {
    db::Companion<session::DurableOperationRow> values;
    for (const auto& column : session::DurableOperationRow::table().columns()) {
      values.setColumn(column.name, column.get(stored));
    }
    await(database->insert(std::move(values)));
  }

  // A live operation due now, as enqueue would store it.
  static session::DurableOperationRow liveRow(std::string id, std::string key, std::int64_t createdAtMs,
                                              std::string kind = "session.delete") {
    session::DurableOperationRow stored;
    stored.id = std::move(id);
    stored.kind = std::move(kind);
    stored.deduplicationKey = std::move(key);
    stored.payloadVersion = 1;
    stored.payloadJson = R"({"sessionId":"s"})";
    stored.phase = "remote_pending";
    stored.createdAtMs = createdAtMs;
    stored.updatedAtMs = createdAtMs;
    return stored;
  }

  TempHome home;
  std::shared_ptr<VirtualClock> clock;
  std::shared_ptr<session::SessionDatabase> database;
  std::shared_ptr<session::DriftDurableOperationOutbox> outbox;
};

}  // namespace quorvane::testing
