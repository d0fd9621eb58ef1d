/*
 * Maps SessionLapRow to the session_laps table by tying each column to a struct member. Rows hang
 * on their session through local_key.
 */
#include "core/features/session/data/db/session_lap_row.h"

namespace quorvane::session {

const db::Table<SessionLapRow>& SessionLapRow::table() {
  // The key pairs local_key with ordinal, so ordinals need to be distinct only within one session:
  // two sessions can both have a lap with ordinal 0.
  static const db::Table<SessionLapRow> declaration(
      "session_laps", "SessionLapRow",
      {
          db::column("local_key", "localKey", &SessionLapRow::localKey).referencing("sessions", "local_key", "CASCADE"),
          db::column("ordinal", "ordinal", &SessionLapRow::ordinal),
          db::column("number", "number", &SessionLapRow::number),
          db::column("started_at_ms", "startedAtMs", &SessionLapRow::startedAtMs),
          db::column("ended_at_ms", "endedAtMs", &SessionLapRow::endedAtMs),
          db::column("duration_ms", "durationMs", &SessionLapRow::durationMs),
          db::column("type", "type", &SessionLapRow::type),
          db::column("missed_sectors_json", "missedSectorsJson", &SessionLapRow::missedSectorsJson),
      },
      {"local_key", "ordinal"});
  return declaration;
}

}  // namespace quorvane::session
