#pragma once

#include <QObject>

namespace quorvane::host {

// Tells when the system begins to power off, from logind's PrepareForShutdown
// signal on the system bus. Without a system bus it logs once and stays silent.
class PowerOffWatcher : public QObject {
  Q_OBJECT

 public:
  explicit PowerOffWatcher(QObject* parent = nullptr);

  bool isWatching() const { return watching_; }

 signals:
  void willPowerOff();

 private slots:
  void onPrepareForShutdown(bool starting);

 private:
  bool watching_ = false;
};

}  // namespace quorvane::host
