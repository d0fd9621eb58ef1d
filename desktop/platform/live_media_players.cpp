/*
 * Keeps one process-wide count per role, raised by opened and lowered by closed; byRole hands out
 * a copy that later changes do not touch.
 */
#include "desktop/platform/live_media_players.h"

namespace quorvane::desktop {
namespace {

std::map<std::string, int>& liveMediaPlayerCounts() {
  static std::map<std::string, int> counts;
  return counts;
}

}  // namespace

void LiveMediaPlayers::opened(const std::string& role) { ++liveMediaPlayerCounts()[role]; }

void LiveMediaPlayers::closed(const std::string& role) {
  auto& counts = liveMediaPlayerCounts();
  const auto entry = counts.find(role);
  if (entry == counts.end()) return;
  // The last player takes its entry along, so no role stays listed with zero.
  if (entry->second > 1) {
    --entry->second;
  } else {
    counts.erase(entry);
  }
}

std::map<std::string, int> LiveMediaPlayers::byRole() { return liveMediaPlayerCounts(); }

}  // namespace quorvane::desktop
