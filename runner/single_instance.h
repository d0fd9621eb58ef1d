#pragma once

#include <QObject>
#include <QString>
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

  explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
  ~SingleInstance() override;

  static QString defaultServerName();

  // True when another copy answered and was asked to bring its windows forward.
  bool activateExistingInstance(int timeoutMs = 2000);

  // Starts listening for later copies; onActivate runs on each request.
  bool listen(std::function<void()> onActivate);

 private:
  QString serverName_;
  QLocalServer* server_ = nullptr;
  std::function<void()> onActivate_;
};

}  // namespace quorvane::host
