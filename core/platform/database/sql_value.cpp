/*
 * Names a value's kind by its position in the SqlValue variant, so the cases must follow that
 * order.
 */
#include "core/platform/database/sql_value.h"

namespace quorvane::db {

const char* sqlValueKind(const SqlValue& value) {
  switch (value.index()) {
    case 0:
      return "null";
    case 1:
      return "integer";
    case 2:
      return "real";
    case 3:
      return "text";
    case 4:
      return "blob";
    default:
      return "boolean";
  }
}

}  // namespace quorvane::db
