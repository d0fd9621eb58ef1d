/*
 * Passes a shared import coordinator's signals on as the session page's own, with each outcome
 * reduced to the ids of the sessions it touched.
 */
#include "desktop/features/video_overlay/coordinator_session_footage_import.h"

namespace quorvane::desktop {

CoordinatorSessionFootageImport::CoordinatorSessionFootageImport(
    std::shared_ptr<DesktopFootageImportCoordinator> imports, QObject* parent)
    : DesktopSessionFootageImport(parent), imports_(std::move(imports)) {
  // Without a coordinator nothing is connected, so no signal comes and isScanningFor() answers
  // false.
  if (!imports_) return;
  connect(imports_.get(), &DesktopFootageImportCoordinator::changed, this, [this] { emit changed(); });
  connect(imports_.get(), &DesktopFootageImportCoordinator::outcome, this, [this](const DesktopImportOutcome& outcome) {
    QStringList sessions;
    for (const auto& id : outcome.activity.sessionIds) sessions << QString::fromStdString(id);
    emit importFinished(sessions);
  });
}

bool CoordinatorSessionFootageImport::isScanningFor(const std::string& sessionId) const {
  return imports_ && imports_->isScanningFor(sessionId);
}

}  // namespace quorvane::desktop
