#pragma once

#include <QMetaObject>

namespace quorvane::desktop {

// Keeps the app_lifecycle report tag on the application's current lifecycle
// state (active, inactive, hidden, suspended) while it lives.
class AppLifecycleReport {
 public:
  AppLifecycleReport();
  ~AppLifecycleReport();
  AppLifecycleReport(const AppLifecycleReport&) = delete;
  AppLifecycleReport& operator=(const AppLifecycleReport&) = delete;

  void dispose();

 private:
  QMetaObject::Connection listener_;
};

}  // namespace quorvane::desktop
