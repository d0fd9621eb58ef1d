#include "desktop/platform/app_lifecycle_report.h"

#include <QGuiApplication>

#include "core/platform/observability/app_observability.h"
#include "desktop/platform/error_reporting_client.h"

namespace quorvane::desktop {

AppLifecycleReport::AppLifecycleReport() {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (application == nullptr) return;
  auto setting = AppObservability::setAppLifecycle(std::string(applicationStateName(QGuiApplication::applicationState())));
  listener_ = QObject::connect(application, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
    auto changing = AppObservability::setAppLifecycle(std::string(applicationStateName(state)));
  });
}

AppLifecycleReport::~AppLifecycleReport() { dispose(); }

void AppLifecycleReport::dispose() { QObject::disconnect(listener_); }

}  // namespace quorvane::desktop
