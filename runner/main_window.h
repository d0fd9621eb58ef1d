#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "core/platform/channels/method_channel.h"

class QSettings;

namespace quorvane::host {

class DesktopRuntimeChannel;
class PowerOffWatcher;

// The host's one window: frame rules, the view the application library fills,
// and the host ends of the message channels. Closing it quits the program.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(channels::BinaryMessenger& messenger, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The whole set-up; runs once, before the single-instance check.
  void setUp();

  // The view the application library fills.
  QWidget* appView() const { return appView_; }

  // Sends "systemWillPowerOff" on the exit channel, expecting no reply.
  void notifySystemWillPowerOff();

  // Asked before the frame is saved; a copy that gave way to another saves nothing.
  void setFrameSavingAllowed(std::function<bool()> allowed) { frameSavingAllowed_ = std::move(allowed); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyDefaultFrame();
  void restoreSavedFrame();
  void saveFrame();
  void installChannels();

  channels::BinaryMessenger& messenger_;
  std::unique_ptr<QSettings> defaults_;
  QWidget* appView_ = nullptr;
  bool frameTracking_ = false;
  std::function<bool()> frameSavingAllowed_;
  bool quitRequested_ = false;

  // Channels whose handlers the window keeps; the others stay with the messenger.
  std::unique_ptr<channels::MethodChannel> desktopMenuLocalizationChannel_;
  std::unique_ptr<channels::MethodChannel> folderAccessChannel_;
  std::unique_ptr<channels::MethodChannel> appExitChannel_;
  QPointer<PowerOffWatcher> powerOffObserver_;

  std::vector<std::unique_ptr<channels::MethodChannel>> pendingChannels_;
  QPointer<DesktopRuntimeChannel> runtimeChannel_;
};

}  // namespace quorvane::host
