/*
 * Hands the host's observability services to process-wide facades and logs what the build can do.
 * install runs both halves in order; a start-up that calls them separately can fill in later
 * members, such as callables, between the two, because logCapabilities reads the record as it
 * stands when called.
 */
#include "desktop/platform/desktop_composition_root.h"

#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::desktop {

void DesktopCompositionRoot::install() const {
  installBackends();
  logCapabilities();
}

void DesktopCompositionRoot::installBackends() const {
  // A null backend is not passed on, so the facade's present one stays.
  if (observability) AppObservability::setBackend(observability);
  // Passed on even when null, which replaces an earlier recorder with none.
  PerformanceMonitor::setRecorder(performanceRecorder);
}

void DesktopCompositionRoot::logCapabilities() const {
  // The video export service is not built yet; it joins this record as a
  // member and reports here whether start-up gave it.
  const bool installedCallables = callables != nullptr;
  const bool installedChasePrerenderer = chasePrerenderer;
  constexpr bool installedVideoExport = false;
  const bool installedUpdater = updater != nullptr;

  // The "installed" fields tell what start-up supplied, the others what the build claims. With
  // selfUpdate true and no updater, the record shows selfUpdate true beside installedUpdater
  // false.
  AppLog::of("startup").info("Desktop capabilities resolved.",
                             {
                                 {"callableFunctions", capabilities.callableFunctions},
                                 {"crashReporting", capabilities.crashReporting},
                                 {"socialSignIn", capabilities.socialSignIn},
                                 {"chaseMapExport", capabilities.chaseMapExport},
                                 {"selfUpdate", capabilities.selfUpdate},
                                 {"installedCallables", installedCallables},
                                 {"installedObservability", observability != nullptr},
                                 {"installedPerformance", performanceRecorder != nullptr},
                                 {"installedChasePrerenderer", installedChasePrerenderer},
                                 {"nativeVideoExport", capabilities.nativeVideoExport},
                                 {"installedVideoExport", installedVideoExport},
                                 {"installedUpdater", installedUpdater},
                             });
}

}  // namespace quorvane::desktop
