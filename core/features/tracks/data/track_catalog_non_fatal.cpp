#include "core/features/tracks/data/track_catalog_non_fatal.h"

#include "core/platform/database/error_text.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane {

QCoro::Task<void> reportTrackCatalogNonFatal(std::exception_ptr error, std::string reason, LogFields parameters) {
  LogFields event{{"scope", "track_catalog"}, {"errorType", db::errorTypeName(error)}};
  for (const auto& [key, value] : parameters) event.set(key, value);
  const auto backend = AppObservability::backend();
  StackTrace trace{"track_catalog"};
  auto recording = backend->recordError(error, std::move(trace), reason);
  co_await std::move(recording);
  auto logging = backend->logEvent(std::move(reason), std::move(event));
  co_await std::move(logging);
}

}  // namespace quorvane
