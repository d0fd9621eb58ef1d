#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/channels/method_channel.h"

class QSettings;

namespace quorvane::host {

class DesktopMenuLocalizationController;
class DesktopPosterFrameChannel;
class DesktopFolderAccessChannel;
class DesktopRuntimeChannel;
class HostApplicationMenu;
class PowerOffWatcher;
class DesktopVideoAudioExtractor;
class DesktopVideoExportChannel;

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

  // Where the menu title tables are read from; set before setUp (tests point it elsewhere).
  void setMenuResourceRoot(QString root) { menuResourceRoot_ = std::move(root); }
  DesktopMenuLocalizationController* menuLocalization() const { return desktopMenuLocalizationController_.get(); }

  // The host's about box: name, version and build.
  void showAbout();

  // Sends "systemWillPowerOff" on the exit channel, expecting no reply.
  void notifySystemWillPowerOff();

  // How long the program may take to end once asked: the system's quit waits at most this long for the work
  // under way, and the end of the process for its workers what is left of it.
  static constexpr std::chrono::seconds kEndWait{10};
  // The system asks the program to end (a termination signal, as a logout or a shutdown sends): nothing is
  // asked, the work under way is let end whole, then the window closes; after kEndWait the event loop ends
  // whatever still holds it. A second request while one runs changes nothing.
  void endForSystem();
  // When the system asked the program to end; none before.
  std::optional<std::chrono::steady_clock::time_point> endRequestedAt() const { return endRequestedAt_; }

  // Asked before the frame is saved; a copy that gave way to another saves nothing.
  void setFrameSavingAllowed(std::function<bool()> allowed) { frameSavingAllowed_ = std::move(allowed); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyDefaultFrame();
  void restoreSavedFrame();
  // A restored frame the screens show less than half of moves onto the primary screen.
  void keepFrameOnScreen();
  void saveFrame();
  void installChannels();
  void buildMenus();

  channels::BinaryMessenger& messenger_;
  std::unique_ptr<QSettings> defaults_;
  QWidget* appView_ = nullptr;
  bool frameTracking_ = false;
  std::function<bool()> frameSavingAllowed_;
  bool quitRequested_ = false;
  std::optional<std::chrono::steady_clock::time_point> endRequestedAt_;

  QString menuResourceRoot_;
  std::unique_ptr<DesktopMenuLocalizationController> desktopMenuLocalizationController_;
  QPointer<HostApplicationMenu> applicationMenu_;

  // Channels whose handlers the window keeps; the others stay with the messenger.
  std::unique_ptr<channels::MethodChannel> appExitChannel_;
  QPointer<PowerOffWatcher> powerOffObserver_;

  QPointer<DesktopVideoExportChannel> videoExportChannel_;
  QPointer<DesktopRuntimeChannel> runtimeChannel_;
  QPointer<DesktopVideoAudioExtractor> videoAudioExtractor_;
  QPointer<DesktopPosterFrameChannel> posterFrameChannel_;
  QPointer<DesktopFolderAccessChannel> folderAccessChannel_;
};

}  // namespace quorvane::host
