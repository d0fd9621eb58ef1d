#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/async/single_flight.h"
#include "desktop/platform/auto_updater_backend.h"
#include "desktop/platform/desktop_update_feed.h"
#include "desktop/shell/desktop_shell_services.h"

namespace quorvane::desktop {

enum class UpdateTrackChange { applied, refused };

// Why a build has no updater; logged by name.
enum class UpdaterDisabledReason { noFeedConfigured, unsupportedPlatform };
std::string_view nameOf(UpdaterDisabledReason reason);

// Marks that a newer build is on offer; it carries nothing else.
struct DesktopUpdateOffer {};

// Arms the update framework with the feed of the chosen track and the six-hour check interval, runs the
// launch check and the checks the user starts, keeps the latest offer for the shell, and switches feeds
// when the user changes the track. Installing is not its job on this host: the package manager owns the
// installed files, so the framework only announces updates and never asks to quit for an installer.
class DesktopUpdater : public DesktopUpdateOfferSource, public AutoUpdaterListener {
  Q_OBJECT

 public:
  static constexpr int kCheckIntervalSeconds = 21'600;

  // Asks the exit guard before the process ends for an installer; only hosts that must quit for their
  // installer call it.
  using ExitHook = std::function<QCoro::Task<void>()>;
  using BackendFactory = std::function<std::shared_ptr<AutoUpdaterBackend>()>;

  // The updater for this build, or none (logged) when the build has no usable feed for the track.
  static std::unique_ptr<DesktopUpdater> forHost(ExitHook exitHook, DesktopUpdateTrack track,
                                                 const BackendFactory& makeBackend,
                                                 std::string_view feedBase = desktopUpdateFeedBase());

  DesktopUpdater(std::string feedUrl, ExitHook exitHook, bool quitsForInstaller, DesktopUpdateTrack track,
                 std::string feedBase, std::shared_ptr<AutoUpdaterBackend> backend);
  ~DesktopUpdater() override;

  // Arms the framework; true once armed. Callers during a running start share it.
  QCoro::Task<bool> start();
  // The launch check: arms, then checks in the background.
  QCoro::Task<void> startAndCheckForUpdates();
  // True when a check was handed to the framework. Re-arms first when a start failed or has not run.
  QCoro::Task<bool> checkNow(bool inBackground = false);
  QCoro::Task<UpdateTrackChange> setTrack(DesktopUpdateTrack track);

  const std::string& feedUrl() const { return feedUrl_; }
  DesktopUpdateTrack track() const { return track_; }
  bool armed() const { return armed_; }
  bool quitsForInstaller() const { return quitsForInstaller_; }
  const std::optional<DesktopUpdateOffer>& offer() const { return offer_; }
  bool updateOffered() const override { return offer_.has_value(); }

  void onUpdaterUpdateAvailable(const DesktopUpdateItem& item) override;
  void onUpdaterUpdateNotAvailable(const DesktopUpdaterError& error) override;
  void onUpdaterError(const DesktopUpdaterError& error) override;
  void onUpdaterBeforeQuitForUpdate(const DesktopUpdateItem& item) override;

 private:
  QCoro::Task<bool> arm();
  void setOffer(std::optional<DesktopUpdateOffer> offer);

  std::string feedUrl_;
  DesktopUpdateTrack track_;
  std::string feedBase_;
  std::shared_ptr<AutoUpdaterBackend> backend_;
  bool quitsForInstaller_;
  ExitHook exitHook_;
  bool armed_ = false;
  bool listening_ = false;
  SingleFlight<bool> starting_;
  std::optional<std::string> lastNoUpdateDetail_;
  std::optional<DesktopUpdateOffer> offer_;
};

}  // namespace quorvane::desktop
