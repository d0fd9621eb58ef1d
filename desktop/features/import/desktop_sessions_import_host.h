#pragma once
// Until the sessions destination has its own page, it shows its empty workbench with the "Import session"
// command above it, so logger files can be imported from the running application.

#include <QWidget>
#include <memory>

#include "core/features/session_import/presentation/session_import_controller.h"
#include "desktop/features/import/desktop_session_import_dialog.h"

namespace quorvane::desktop {

class DesktopShellLayoutStore;

class DesktopSessionsImportHost : public QWidget {
  Q_OBJECT

 public:
  DesktopSessionsImportHost(const QString& title, const QString& importLabel, DesktopShellLayoutStore* layoutStore,
                            std::shared_ptr<session_import::SessionImportController> controller,
                            QWidget* parent = nullptr);

  const DesktopSessionImportCommand& command() const { return command_; }

 private:
  std::shared_ptr<session_import::SessionImportController> controller_;
  DesktopSessionImportCommand command_;
};

}  // namespace quorvane::desktop
