/*
 * Places a right-aligned import button above the placeholder sessions page and starts the import
 * dialog when it is pressed. The button stays disabled during a run and command_ is asked first,
 * so one host has one import going at a time. The run is a coroutine that may outlast the widget,
 * so host and button are held through guarded pointers.
 */
#include "desktop/features/import/desktop_sessions_import_host.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/platform/logging/app_log.h"
#include "desktop/shell/desktop_placeholder_page.h"

namespace quorvane::desktop {

DesktopSessionsImportHost::DesktopSessionsImportHost(const QString& title, const QString& importLabel,
                                                     DesktopShellLayoutStore* layoutStore,
                                                     std::shared_ptr<session_import::SessionImportController> controller,
                                                     QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  setObjectName(QStringLiteral("desktop-sessions-import-host"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* commands = new QHBoxLayout();
  commands->setContentsMargins(16, 12, 16, 0);
  commands->addStretch(1);
  auto* import = new QPushButton(importLabel, this);
  import->setObjectName(QStringLiteral("sessions-import"));
  import->setProperty("variant", QStringLiteral("tonal"));
  commands->addWidget(import);
  column->addLayout(commands);
  column->addWidget(new DesktopPlaceholderPage(QStringLiteral("desktop-page-sessions"), title, layoutStore, this), 1);

  QPointer<QPushButton> button(import);
  connect(import, &QPushButton::clicked, this, [this, button] {
    if (command_.importing()) return;
    button->setEnabled(false);
    // The state goes in as parameters, which are copied into the coroutine frame; captures would
    // live in the lambda object, which is gone after this statement while the coroutine may still
    // be suspended.
    [](DesktopSessionsImportHost* host, QPointer<QPushButton> pressed) -> QCoro::Task<void> {
      QPointer<DesktopSessionsImportHost> self(host);
      // No library view here yet: the imported sessions show up once the sessions page lists them.
      auto running = host->command_.run(QPointer<QWidget>(host), host->controller_, nullptr);
      try {
        co_await std::move(running);
      } catch (const std::exception& error) {
        AppLog::of("desktop.session_import").warning("Session import dialog failed.", {{"error", error.what()}});
      }
      // Reached after a failure too, because the exception ends in the catch above; otherwise the
      // button would stay disabled.
      if (self && pressed) pressed->setEnabled(true);
    }(this, button);
  });
}

}  // namespace quorvane::desktop
