/*
 * Judges a device id by its shape alone: the prefix "DUAL|", or a complete UUID in 8-4-4-4-12 hex
 * digits of either case.
 */
#include "core/features/gps/domain/gps_time_placement.h"

#include <regex>

namespace quorvane::gps {

bool looksLikeIosDeviceId(const std::optional<std::string>& id) {
  if (!id) return false;
  if (id->starts_with("DUAL|")) return true;
  static const std::regex uuid(
      "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$");
  return std::regex_match(*id, uuid);
}

}  // namespace quorvane::gps
