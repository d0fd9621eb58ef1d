#pragma once

// Tolerant readers of instants in stored cloud documents. Older builds and other clients wrote times
// either as the store's timestamp kind or as ISO-8601 text, so decoders accept both and treat
// anything else as absent.

#include <map>
#include <optional>
#include <string>

#include "core/features/cloud/domain/cloud_value.h"
#include "core/platform/time/date_time.h"

namespace quorvane::cloud {

// A timestamp's instant; a text parsed as ISO 8601 (a text without a zone offset is local time) and
// converted to UTC; none for a text that does not parse and for every other kind. The result is UTC.
std::optional<DateTime> readFirestoreTimestamp(const CloudValue& value);

// A map of id → deletion time: the entries of a map value whose value reads as an instant; entries
// that do not read are skipped. Any other value gives an empty map.
std::map<std::string, DateTime> readFirestoreTombstones(const CloudValue& value);

}  // namespace quorvane::cloud
