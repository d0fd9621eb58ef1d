#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/method_channel.h"

class QMenu;

namespace quorvane::host {

// One entry the application asks for in its menu.
struct ApplicationMenuEntry {
  std::string id;
  QString text;
  QKeySequence shortcut;
  std::int64_t group = 0;
};

// The entries of a "setApplicationMenu" call, or the reason they were refused.
struct ApplicationMenuRequest {
  std::vector<ApplicationMenuEntry> entries;
  std::optional<std::string> error;

  static ApplicationMenuRequest parse(const channels::MethodCall& call);
};

// The first menu of the bar, "Quorvane": the host's about entry, the entries the
// application sends on quorvane/platform_menu with "setApplicationMenu", grouped
// in the order given, and quit. A chosen application entry goes back as
// "menuItemSelected" {id}.
class HostApplicationMenu : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> about;
    std::function<void()> quit;
    // The title of a fixed key ("About APP_NAME") in the language the menus are in.
    std::function<QString(const QString&)> title;
  };

  static constexpr const char* kIdentifier = "com.quorvane.desktop.menu.application";

  HostApplicationMenu(channels::BinaryMessenger& messenger, QMenu& menu, Actions actions, QObject* parent = nullptr);

  // Lays the menu out with the current entries.
  void rebuild();

 private:
  void handle(const channels::MethodCall& call, channels::MethodResult result);

  channels::MethodChannel channel_;
  QPointer<QMenu> menu_;
  Actions actions_;
  std::vector<ApplicationMenuEntry> entries_;
};

}  // namespace quorvane::host
