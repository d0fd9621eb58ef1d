/*
 * Turns a set of holder addresses into single enable and disable calls on the host. The set
 * changes at once, before any waiting, while host calls pass through a serial queue, so their
 * order follows that of hold and release. A failed enable removes the holders of its round.
 */
#include "core/platform/power/screen_wake_lock.h"

#include <cstdint>
#include <map>

#include "core/platform/async/serial_queue.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane {

namespace {

struct ScreenWakeLockState {
  // Each holder with the enable it joined under: when that enable fails, everyone who joined while it
  // ran holds nothing either, and the next hold tries again.
  std::map<const void*, std::uint64_t> holders;
  std::uint64_t enableRound = 0;
  std::shared_ptr<ScreenWakeLockPlatform> platform;
  SerialQueue hostCalls;
};

ScreenWakeLockState& wakeLockState() {
  static ScreenWakeLockState state;
  return state;
}

const AppLogger& wakeLockLog() { return AppLog::of("screen_wake_lock"); }

}  // namespace

QCoro::Task<void> ScreenWakeLock::hold(const void* holder) {
  ScreenWakeLockState& state = wakeLockState();
  if (state.holders.contains(holder)) co_return;
  // Must be read before the emplace below, after which the set is never empty.
  const bool first = state.holders.empty();
  if (first) ++state.enableRound;
  const std::uint64_t round = state.enableRound;
  state.holders.emplace(holder, round);
  // Later holders return at once, without waiting for an enable still under way.
  if (!first || !state.platform) co_return;

  // The lambda keeps its own reference, so setPlatform during the wait cannot destroy the platform
  // in use.
  auto platform = state.platform;
  auto enabling = settle(state.hostCalls.run([platform] { return platform->enable(); }));
  Settled<void> outcome = co_await std::move(enabling);
  if (!outcome.failed()) {
    wakeLockLog().info("Screen wake lock enabled.");
    co_return;
  }
  // Matching the round spares newer holders: if A joins in round 1 and releases, and C then starts
  // round 2, a late failure of round 1 leaves C in place.
  std::erase_if(state.holders, [round](const auto& entry) { return entry.second == round; });
  wakeLockLog().warning("Screen wake lock enable failed: " + db::errorMessage(outcome.error));
}

QCoro::Task<void> ScreenWakeLock::release(const void* holder) {
  ScreenWakeLockState& state = wakeLockState();
  // The erase comes first, so the emptiness test already sees the set without this holder.
  if (state.holders.erase(holder) == 0 || !state.holders.empty() || !state.platform) co_return;
  auto platform = state.platform;
  auto disabling = settle(state.hostCalls.run([platform] { return platform->disable(); }));
  Settled<void> outcome = co_await std::move(disabling);
  if (outcome.failed()) {
    wakeLockLog().warning("Screen wake lock disable failed: " + db::errorMessage(outcome.error));
  } else {
    wakeLockLog().info("Screen wake lock disabled.");
  }
}

void ScreenWakeLock::setPlatform(std::shared_ptr<ScreenWakeLockPlatform> platform) {
  wakeLockState().platform = std::move(platform);
}

// Includes holders whose enable is still pending.
std::size_t ScreenWakeLock::holderCount() { return wakeLockState().holders.size(); }

}  // namespace quorvane
