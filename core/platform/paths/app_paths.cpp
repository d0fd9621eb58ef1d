/*
 * Resolves each folder from QUORVANE_HOME first and from QStandardPaths otherwise, reading the
 * environment anew on every call.
 */
#include "core/platform/paths/app_paths.h"

#include <QStandardPaths>
#include <QString>
#include <cstdlib>

namespace quorvane {
namespace {

std::filesystem::path overrideHome() {
  const char* home = std::getenv("QUORVANE_HOME");
  // A variable set to nothing counts as unset; the empty path is how callers recognise that there
  // is no override.
  if (home != nullptr && *home != '\0') return std::filesystem::path(home);
  return {};
}

std::filesystem::path standardFolder(QStandardPaths::StandardLocation location) {
  const QString base = QStandardPaths::writableLocation(location);
  // Without a standard location, data, cache and config all share one folder: HOME=/home/ana gives
  // /home/ana/.quorvane.
  if (base.isEmpty()) {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/tmp") / ".quorvane";
  }
  return std::filesystem::path(base.toStdString()) / "quorvane";
}

}  // namespace

std::filesystem::path applicationSupportDirectory() {
  if (auto home = overrideHome(); !home.empty()) return home;
  return standardFolder(QStandardPaths::GenericDataLocation);
}

std::filesystem::path applicationCacheDirectory() {
  // Under the override, data and config share the root, so the disposable cache gets its own
  // subfolder.
  if (auto home = overrideHome(); !home.empty()) return home / "cache";
  return standardFolder(QStandardPaths::GenericCacheLocation);
}

std::filesystem::path hostConfigDirectory() {
  if (auto home = overrideHome(); !home.empty()) return home;
  return standardFolder(QStandardPaths::GenericConfigLocation);
}

}  // namespace quorvane
