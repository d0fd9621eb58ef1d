/*
 * Points an update backend at the feed of the chosen track, starts checks and turns the backend's
 * callbacks into an offer that observers can follow. forHost creates the updater only when a feed
 * address resolves. arm registers the listener and hands over interval and feed; checkNow arms
 * first if that has not succeeded yet. Check results do not come back through the returned tasks
 * but through the onUpdater callbacks, which replace or clear the offer. setTrack changes track,
 * address and offer together and puts all three back if the backend refuses.
 */
#include "desktop/platform/desktop_updater.h"

#include <exception>

#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {
namespace {

const AppLogger& updaterLog() { return AppLog::of("updater"); }

// Only reported in the log when self-update is off; it does not decide whether updates run.
constexpr bool kReleaseBuild =
#ifdef NDEBUG
    true;
#else
    false;
#endif

// A failure the updater expects now and then (the feed is down, the network is off): kept in the log with
// its reason, never escalated as a fault.
void recordExpectedFailure(std::string_view reason, const std::string& message) {
  updaterLog().warning("Update check failed.", {{"reason", std::string(reason)}, {"error", message}});
}

}  // namespace

std::string_view nameOf(UpdaterDisabledReason reason) {
  return reason == UpdaterDisabledReason::unsupportedPlatform ? "unsupportedPlatform" : "noFeedConfigured";
}

// Returns null when self-update is off, so callers must check the result. makeBackend is called
// only once a feed is known, so a build without one creates no backend.
std::unique_ptr<DesktopUpdater> DesktopUpdater::forHost(ExitHook exitHook, DesktopUpdateTrack track,
                                                        const BackendFactory& makeBackend, std::string_view feedBase) {
  std::optional<UpdaterDisabledReason> reason;
  const auto feedUrl = desktopUpdateFeedUrl(track, feedBase);
  if (!desktopAppcastFileName(track)) {
    reason = UpdaterDisabledReason::unsupportedPlatform;
  } else if (!feedUrl) {
    reason = UpdaterDisabledReason::noFeedConfigured;
  }
  if (reason) {
    updaterLog().info("Self-update is off for this build.",
                      {{"reason", std::string(nameOf(*reason))},
                       {"platform", std::string(kDesktopUpdatePlatform)},
                       {"releaseBuild", kReleaseBuild}});
    return nullptr;
  }
  // With no reason set, feedUrl holds a value. The base is kept as well as the address, because
  // setTrack later resolves the other track's address from it.
  return std::make_unique<DesktopUpdater>(*feedUrl, std::move(exitHook), false, track, std::string(feedBase),
                                          makeBackend());
}

DesktopUpdater::DesktopUpdater(std::string feedUrl, ExitHook exitHook, bool quitsForInstaller,
                               DesktopUpdateTrack track, std::string feedBase,
                               std::shared_ptr<AutoUpdaterBackend> backend)
    : feedUrl_(std::move(feedUrl)),
      track_(track),
      feedBase_(std::move(feedBase)),
      backend_(std::move(backend)),
      quitsForInstaller_(quitsForInstaller),
      exitHook_(std::move(exitHook)) {}

DesktopUpdater::~DesktopUpdater() = default;

// Arming runs through starting_, which is how setTrack can tell that one is in progress.
QCoro::Task<bool> DesktopUpdater::start() {
  return starting_.run([this] { return arm(); });
}

QCoro::Task<bool> DesktopUpdater::arm() {
  // arm can run again after a failure, and the flag keeps this object from being registered twice.
  // Registering comes before the first await, so callbacks raised during the calls below are
  // received.
  if (!listening_) {
    backend_->addListener(this);
    listening_ = true;
  }
  std::exception_ptr failure;
  try {
    co_await backend_->setScheduledCheckInterval(kCheckIntervalSeconds);
    co_await backend_->setFeedURL(feedUrl_);
    // Reached only when both calls succeeded. After a failed first attempt the updater stays
    // unarmed, and the next checkNow tries again.
    armed_ = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    updaterLog().reportable(failure, StackTrace{"DesktopUpdater::arm"}, "updater_start_failed");
    co_return false;
  }
  updaterLog().info("Self-update armed.", {{"feedUrl", feedUrl_},
                                           {"checkIntervalSeconds", kCheckIntervalSeconds},
                                           {"quitsForInstaller", quitsForInstaller_}});
  co_return true;
}

QCoro::Task<void> DesktopUpdater::startAndCheckForUpdates() {
  const bool started = co_await start();
  // The failure was already logged by arm, so nothing is added here.
  if (!started) co_return;
  updaterLog().debug("Checking for updates at launch.");
  co_await checkNow(true);
}

// True means the backend accepted the request, not that an update exists. False covers both a
// failed arming and a failed check, each already logged.
QCoro::Task<bool> DesktopUpdater::checkNow(bool inBackground) {
  if (!armed_) {
    updaterLog().debug("Update check requested before the feed was armed. Re-arming.", {{"feedUrl", feedUrl_}});
    const bool started = co_await start();
    if (!started) co_return false;
  }
  std::exception_ptr failure;
  try {
    co_await backend_->checkForUpdates(inBackground);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    updaterLog().reportable(failure, StackTrace{"DesktopUpdater::checkNow"}, "updater_check_failed");
    co_return false;
  }
  co_return true;
}

// Returns applied when the requested track is in effect, including when it already was, and
// refused when no address resolves or the backend rejects it. After a refusal the track, address
// and offer are those from before the call.
QCoro::Task<UpdateTrackChange> DesktopUpdater::setTrack(DesktopUpdateTrack track) {
  // Never race the arming: a switch waits for a start that runs.
  if (starting_.isRunning()) co_await start();
  if (track == track_) co_return UpdateTrackChange::applied;
  const auto newUrl = desktopUpdateFeedUrl(track, feedBase_);
  if (!newUrl) {
    updaterLog().warning("Cannot switch update track: this build resolves no feed for it.",
                         {{"track", std::string(nameOf(track))}, {"platform", std::string(kDesktopUpdatePlatform)}});
    co_return UpdateTrackChange::refused;
  }
  // Copies for the rollback; they must be taken before the fields change.
  const DesktopUpdateTrack oldTrack = track_;
  const std::string oldUrl = feedUrl_;
  const std::optional<DesktopUpdateOffer> oldOffer = offer_;
  track_ = track;
  feedUrl_ = *newUrl;
  // The offer came from the old track's feed, so it must not remain visible for the new one.
  setOffer(std::nullopt);

  // No backend call is needed yet: arm passes on whatever feedUrl_ holds when it runs.
  if (!armed_) {
    updaterLog().info("Update track selected before the updater armed.",
                      {{"track", std::string(nameOf(track))}, {"feedUrl", feedUrl_}});
    co_return UpdateTrackChange::applied;
  }
  std::exception_ptr failure;
  try {
    co_await backend_->setFeedURL(feedUrl_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const std::string attempted(nameOf(track));
    // Copied before the rollback, since the log entry would otherwise name the restored address as
    // the one that failed.
    const std::string attemptedUrl = feedUrl_;
    track_ = oldTrack;
    feedUrl_ = oldUrl;
    // Observers were told the offer was gone, so restoring a previous one signals them again.
    setOffer(oldOffer);
    updaterLog().error("Failed to change update track; staying on the previous feed.",
                       {{"attempted", attempted}, {"feedUrl", attemptedUrl}, {"error", db::errorMessage(failure)}});
    co_return UpdateTrackChange::refused;
  }
  updaterLog().info("Update track changed.", {{"from", std::string(nameOf(oldTrack))},
                                              {"to", std::string(nameOf(track))},
                                              {"feedUrl", feedUrl_}});
  co_return UpdateTrackChange::applied;
}

void DesktopUpdater::onUpdaterUpdateAvailable(const DesktopUpdateItem& item) {
  updaterLog().info("Update available.", {{"version", item.version}, {"displayVersion", item.displayVersion}});
  // The offer carries no version from the item; its presence alone says that an update is
  // available.
  setOffer(DesktopUpdateOffer{});
}

void DesktopUpdater::onUpdaterUpdateNotAvailable(const DesktopUpdaterError& error) {
  const std::string detail = error.message.value_or("");
  updaterLog().info("No update available.", {{"detail", detail}});
  // Kept so that onUpdaterError can recognise the abort that repeats this text. A missing message
  // is stored as an empty string.
  lastNoUpdateDetail_ = detail;
  setOffer(std::nullopt);
}

void DesktopUpdater::onUpdaterError(const DesktopUpdaterError& error) {
  // Taking the detail out also clears it, so it excuses just the next error. If "up to date"
  // arrives as no-update, then as an error, then as an error again, the first error is ignored and
  // the second is logged as a failure. An error without a message never matches.
  const std::optional<std::string> noUpdateDetail = std::exchange(lastNoUpdateDetail_, std::nullopt);
  // Update frameworks end a finished check that found nothing with an abort carrying the same message.
  if (noUpdateDetail && error.message && *noUpdateDetail == *error.message) {
    updaterLog().debug("Ignoring the no-update abort that follows a completed check.", {{"detail", *noUpdateDetail}});
    return;
  }
  recordExpectedFailure("updater_error", error.message.value_or("unknown updater error"));
}

void DesktopUpdater::onUpdaterBeforeQuitForUpdate(const DesktopUpdateItem& item) {
  // Only an updater built with quitsForInstaller calls the exit hook; one made by forHost passes
  // false and just logs here.
  if (quitsForInstaller_) {
    updaterLog().info("Quitting for the update installer.", {{"version", item.version}});
    if (exitHook_) {
      auto exiting = exitHook_();
      // Runs to its end on its own; the hook logs its own outcome.
      (void)exiting;
    }
    return;
  }
  updaterLog().info("The update framework is installing the update and will relaunch the application.",
                    {{"version", item.version}});
}

void DesktopUpdater::setOffer(std::optional<DesktopUpdateOffer> offer) {
  // False only when there was no offer and there still is none. Replacing one offer with another
  // signals again, so a repeated find reaches observers too.
  const bool changed = offer.has_value() != offer_.has_value() || offer.has_value();
  // Assigned before the signal, so a directly connected slot already sees the new offer.
  offer_ = offer;
  if (changed) emit offerChanged();
}

}  // namespace quorvane::desktop
