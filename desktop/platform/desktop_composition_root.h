#pragma once

#include <memory>

#include "core/platform/observability/observability_backend.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::cloud {
class HttpsCallableFunctions;
}

namespace quorvane::desktop {

class DesktopUpdater;

// What this build and host can do. The root view receives the set as it is.
struct DesktopCapabilities {
  bool callableFunctions = true;  // backend callable functions can be used
  bool crashReporting = true;     // error reports can be sent, with consent
  bool socialSignIn = true;       // accounts of any sign-in provider, through the device link
  bool chaseMapExport = true;     // exports can carry chase-map frames
  bool selfUpdate = true;         // the application can update itself
  bool nativeVideoExport = true;  // videos are rendered by the host's export engine

  static DesktopCapabilities host() { return {}; }

  bool operator==(const DesktopCapabilities&) const = default;
};

// The record through which start-up installs the host's implementations of
// cross-cutting services into the process-wide facades, and states once in
// the log what the build and host can do. Made and installed once, after the
// media services and before the session library, so that everything created
// later reports errors and traces through what it installed.
struct DesktopCompositionRoot {
  DesktopCapabilities capabilities;
  std::shared_ptr<ObservabilityBackend> observability;            // none: the facade keeps its backend
  std::shared_ptr<PerformanceTraceRecorder> performanceRecorder;  // none: traces are not recorded
  DesktopUpdater* updater = nullptr;                              // none: the build has no update feed
  const cloud::HttpsCallableFunctions* callables = nullptr;       // none: the backend did not start
  bool chasePrerenderer = false;                                  // exports draw chase-map frames

  // Installs the backends, then logs the record. Does not fail.
  void install() const;
  // The two halves, for a start-up that installs the backends before the
  // backend's clients exist and states the record once they do.
  void installBackends() const;
  // Logs "Desktop capabilities resolved." (scope "startup").
  void logCapabilities() const;
};

}  // namespace quorvane::desktop
