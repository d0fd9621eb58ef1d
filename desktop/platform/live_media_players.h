#pragma once

#include <map>
#include <string>

namespace quorvane::desktop {

// How many media players of each role (stage, companion, audio, ...) are
// alive in the process, so that reports about a stalled main thread can tell
// how much decoding was going on. A role without a live player has no entry.
// Main thread only; the counts live for the whole process.
class LiveMediaPlayers {
 public:
  static void opened(const std::string& role);
  // Closing a role that has no entry changes nothing.
  static void closed(const std::string& role);
  static std::map<std::string, int> byRole();
};

}  // namespace quorvane::desktop
