/*
 * Maps a scope row to its table through one shared declaration: three text columns, keyed by owner
 * and scope together, so an owner can hold several scopes.
 */
#include "core/features/session/data/db/session_scope_row.h"

namespace quorvane::session {

const db::Table<SessionScopeRow>& SessionScopeRow::table() {
  static const db::Table<SessionScopeRow> declaration(
      "session_scopes", "SessionScopeRow",
      {
          db::column("owner_uid", "ownerUid", &SessionScopeRow::ownerUid),
          db::column("scope_key", "scopeKey", &SessionScopeRow::scopeKey),
          db::column("scope_hash", "scopeHash", &SessionScopeRow::scopeHash),
      },
      {"owner_uid", "scope_key"});
  return declaration;
}

}  // namespace quorvane::session
