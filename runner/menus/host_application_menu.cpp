/*
 * Keeps the application's own menu in step with the list the application sends. A request is
 * parsed completely first; a good one replaces the stored entries and the menu is rebuilt from
 * them, between the fixed about and quit entries, while a refused one touches neither. Choosing an
 * application entry sends its id back over the same channel that delivered the list.
 */
#include "runner/menus/host_application_menu.h"

#include <QAction>
#include <QMenu>
#include <set>

#include "runner/channels/host_channel_names.h"
#include "runner/menus/menu_shortcut_title.h"

namespace quorvane::host {
namespace {

const std::string* stringField(const channels::ChannelMap& map, std::string_view key) {
  const channels::ChannelValue* value = map.find(key);
  return value != nullptr ? value->asString() : nullptr;
}

// One key combination in the portable form ("Ctrl+Shift+B"); anything else is unreadable.
std::optional<QKeySequence> readShortcut(const std::string& text) {
  // No text means no shortcut, which is a valid answer and differs from the nullopt given for
  // unreadable text.
  if (text.empty()) return QKeySequence();
  const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText);
  // A chord such as "Ctrl+K, Ctrl+B" parses to two combinations and is refused.
  if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) return std::nullopt;
  return sequence;
}

}  // namespace

// Stops at the first bad entry, leaving those already read in the list, so callers must check
// error before using entries.
ApplicationMenuRequest ApplicationMenuRequest::parse(const channels::MethodCall& call) {
  ApplicationMenuRequest request;
  const channels::ChannelValue* list = channels::argumentsMap(call).find("entries");
  if (list == nullptr || list->asList() == nullptr) {
    request.error = "The menu entries are missing.";
    return request;
  }
  std::set<std::string> ids;
  for (const channels::ChannelValue& value : *list->asList()) {
    const channels::ChannelMap* entry = value.asMap();
    const std::string* id = entry != nullptr ? stringField(*entry, "id") : nullptr;
    const std::string* text = entry != nullptr ? stringField(*entry, "text") : nullptr;
    // A value that is not a map leaves both pointers null and ends here, so entry can be
    // dereferenced below.
    if (id == nullptr || id->empty() || text == nullptr || text->empty()) {
      request.error = "A menu entry has no id or no text.";
      return request;
    }
    if (!ids.insert(*id).second) {
      request.error = "A menu entry id is repeated.";
      return request;
    }
    // A shortcut that is absent or not a text counts as none; it does not refuse the list.
    const std::string* shortcutText = stringField(*entry, "shortcut");
    const auto shortcut = readShortcut(shortcutText != nullptr ? *shortcutText : std::string());
    if (!shortcut) {
      request.error = "A menu entry shortcut is not readable.";
      return request;
    }
    // A missing or non-integer group falls back to 0.
    const channels::ChannelValue* group = entry->find("group");
    const std::int64_t* groupNumber = group != nullptr ? group->getIf<std::int64_t>() : nullptr;
    request.entries.push_back(
        {*id, QString::fromStdString(*text), *shortcut, groupNumber != nullptr ? *groupNumber : 0});
  }
  return request;
}

// The title callback must be set, as the first rebuild calls it unchecked; about and quit may be
// empty.
HostApplicationMenu::HostApplicationMenu(channels::BinaryMessenger& messenger, QMenu& menu, Actions actions,
                                         QObject* parent)
    : QObject(parent), channel_(messenger, kPlatformMenuChannel), menu_(&menu), actions_(std::move(actions)) {
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) { handle(call, std::move(result)); });
  rebuild();
}

void HostApplicationMenu::handle(const channels::MethodCall& call, channels::MethodResult result) {
  if (call.method != "setApplicationMenu") {
    result.notImplemented();
    return;
  }
  ApplicationMenuRequest request = ApplicationMenuRequest::parse(call);
  if (request.error) {
    // The menu stays as it was: a half-read list would show entries the application did not mean.
    result.error("invalid_menu", *request.error);
    return;
  }
  entries_ = std::move(request.entries);
  rebuild();
  result.success();
}

void HostApplicationMenu::rebuild() {
  if (!menu_) return;
  QMenu& menu = *menu_;
  menu.clear();
  // Set before the entries are added, because setMenuTitle is given this direction.
  if (QWidget* bar = menu.parentWidget()) menu.setLayoutDirection(bar->layoutDirection());
  QAction* about = menu.addAction(actions_.title(QStringLiteral("About APP_NAME")));
  about->setObjectName(QStringLiteral("orderFrontStandardAboutPanel:"));
  connect(about, &QAction::triggered, this, [this] {
    if (actions_.about) actions_.about();
  });
  // Starts empty, so the first entry gets a separator even in group 0. Only neighbours are
  // compared: groups 0, 0, 1, 0 put separators before the first, third and fourth entries.
  std::optional<std::int64_t> group;
  for (const auto& entry : entries_) {
    if (group != entry.group) menu.addSeparator();
    group = entry.group;
    QAction* action = menu.addAction(entry.text);
    action->setObjectName(QString::fromStdString(entry.id));
    action->setShortcut(entry.shortcut);
    setMenuTitle(*action, entry.text, menu.layoutDirection());
    // The application binds its own keys in the window; the menu shows them without binding them
    // a second time, since Qt fires neither of two shortcuts that claim one sequence.
    action->setShortcutContext(Qt::WidgetShortcut);
    // The id is captured by value because a later request replaces entries_.
    connect(action, &QAction::triggered, this, [this, id = entry.id] {
      channel_.invokeMethod("menuItemSelected", channels::ChannelMap{{"id", id}});
    });
  }
  menu.addSeparator();
  QAction* quit = menu.addAction(actions_.title(QStringLiteral("Quit APP_NAME")));
  quit->setObjectName(QStringLiteral("terminate:"));
  // Unlike the entries above, this shortcut keeps its default context and is really bound.
  quit->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)));
  setMenuTitle(*quit, quit->text(), menu.layoutDirection());
  connect(quit, &QAction::triggered, this, [this] {
    if (actions_.quit) actions_.quit();
  });
}

}  // namespace quorvane::host
