#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>

class QLocalServer;

namespace quorvane::host {

// Keeps one running copy per user (and per QUORVANE_HOME): the first copy
// listens on a local socket named after the application id; a later copy
// connects, asks the first to come forward, and gives way.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kApplicationId = "com.quorvane.desktop";

  // `lockFile` is the data folder's single-instance lock: a socket left behind is only removed when no
  // process holds that lock any more.
  explicit SingleInstance(QString serverName = defaultServerName(), std::filesystem::path lockFile = defaultLockFile(),
                          QObject* parent = nullptr);
  ~SingleInstance() override;

  static QString defaultServerName();
  static std::filesystem::path defaultLockFile();

  // True when another copy answered and was asked to bring its windows forward.
  bool activateExistingInstance(int timeoutMs = 2000);

  // Starts listening for later copies; onActivate runs on each request. Nothing is taken over while
  // another copy holds the data lock (it is alive but did not answer: stopped, or busy); false then.
  bool listen(std::function<void()> onActivate);

  // Whether some process holds an exclusive lock on the file (false when there is no such file).
  static bool isLockHeld(const std::filesystem::path& lockFile);

 private:
  QString serverName_;
  std::filesystem::path lockFile_;
  QLocalServer* server_ = nullptr;
  std::function<void()> onActivate_;
};

}  // namespace quorvane::host
