#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/method_channel.h"
#include "desktop/platform/method_channel_desktop_menu_localizer.h"

namespace quorvane::desktop {

// The application's actions for its menu. The update check is always there; the
// others only while a member is signed in.
struct DesktopMenuBarInputs {
  std::function<void()> checkForUpdates;
  std::function<void()> openBackgroundTasks;
  std::function<void()> openSettings;
  std::function<void()> signOut;
};

// Which entries a build offers; two builds with the same signature and locale are the same menu.
struct DesktopMenuSignature {
  bool updateCheck = true;
  bool backgroundTasks = false;
  bool settings = false;
  bool signOut = false;

  friend bool operator==(const DesktopMenuSignature&, const DesktopMenuSignature&) = default;
};

// One entry of the application menu as it is sent to the host.
struct DesktopMenuEntry {
  std::string id;
  std::string text;
  std::string shortcut;  // portable form, "Ctrl+Shift+B"; empty for none
  int group = 0;
};

// Gives the host the entries of the application menu ("Quorvane") on
// quorvane/platform_menu, in the language of the nearest localisation scope,
// and after each change tells the host's own menus the language. It lives
// below the root view and follows its language changes.
class DesktopMenuBar : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kChannelName = "quorvane/platform_menu";

  // `context` is the root view: the menu reads its language from there and dies with it.
  DesktopMenuBar(channels::BinaryMessenger& messenger, QObject& context);

  // New inputs from the root view; the menu is rebuilt only when its signature or locale changed.
  void setInputs(DesktopMenuBarInputs inputs);
  void refresh();

  const std::vector<DesktopMenuEntry>& entries() const { return entries_; }

 private:
  void scheduleNativeSync();
  void runNativeSync();
  void select(const std::string& id);

  QObject& context_;
  channels::MethodChannel channel_;
  MethodChannelDesktopMenuLocalizer localizer_;
  DesktopMenuBarInputs inputs_;
  std::vector<DesktopMenuEntry> entries_;
  std::optional<std::string> builtLocale_;
  std::optional<DesktopMenuSignature> builtSignature_;
  bool nativeSyncScheduled_ = false;
};

// The entries of the application menu for a signature, with their texts.
struct DesktopMenuTexts {
  std::string checkForUpdates;
  std::string backgroundTasks;
  std::string settings;
  std::string signOut;
};
std::vector<DesktopMenuEntry> desktopMenuEntries(const DesktopMenuSignature& signature, const DesktopMenuTexts& texts);

}  // namespace quorvane::desktop
