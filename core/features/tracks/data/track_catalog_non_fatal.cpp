/*
 * Hands an error to the application's recorder under the fixed label "track_catalog", which serves
 * as both trace text and scope, and waits until the recording is done.
 */
#include "core/features/tracks/data/track_catalog_non_fatal.h"

#include "core/platform/observability/app_observability.h"

namespace quorvane {

QCoro::Task<void> reportTrackCatalogNonFatal(std::exception_ptr error, std::string reason, LogFields parameters) {
  StackTrace trace{"track_catalog"};
  auto recording = AppObservability::recordNonFatal(std::move(error), std::move(trace), std::move(reason),
                                                    "track_catalog", std::nullopt, std::move(parameters));
  co_await std::move(recording);
}

}  // namespace quorvane
