#pragma once

// The session page's view of the footage import queue: whether a session's footage is being looked for, and
// which sessions a finished import touched.

#include <QPointer>
#include <memory>

#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/session_page/session_video_workspace.h"

namespace quorvane::desktop {

class CoordinatorSessionFootageImport final : public DesktopSessionFootageImport {
  Q_OBJECT

 public:
  explicit CoordinatorSessionFootageImport(std::shared_ptr<DesktopFootageImportCoordinator> imports,
                                           QObject* parent = nullptr);

  bool isScanningFor(const std::string& sessionId) const override;

 private:
  std::shared_ptr<DesktopFootageImportCoordinator> imports_;
};

}  // namespace quorvane::desktop
