/*
 * Builds the application menu from the root view's actions and the current language, sends it to
 * the host over a method channel, and runs the matching action when the host reports a selection.
 * New inputs and language changes both lead to refresh, which stops when signature and locale
 * equal those last sent. Otherwise it sends the entries at once and queues a language request for
 * the host's own menus on a later turn of the event loop. Selections read inputs_ when they
 * arrive, so replaced callbacks take effect even when no menu is sent.
 */
#include "desktop/app/desktop_menu_bar.h"

#include <QTimer>

#include "core/platform/logging/app_log.h"
#include "l10n/language_code_aliases.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

const AppLogger& menuLog() { return AppLog::of("desktop.menu"); }

// The code is taken by value so that the coroutine's frame keeps it across the wait for the reply,
// after the caller's temporary is gone.
QCoro::Task<void> applyLocaleToHost(MethodChannelDesktopMenuLocalizer* localizer, std::string code) {
  const channels::MethodReply reply = co_await localizer->applyLocale(code);
  if (reply.isSuccess()) {
    menuLog().debug("Applied the selected locale to the native Linux menus.", {{"locale", code}});
    co_return;
  }
  // The host's menus stay in their previous language until the next change.
  const std::string error = reply.isError() ? reply.code : std::string("not_implemented");
  menuLog().warning("Could not apply the selected locale to the native Linux menus.",
                    {{"locale", code}, {"error", error}});
}

}  // namespace

// Each id must match a comparison in select, or choosing the entry does nothing. With only
// updateCheck set, the result is the single checkForUpdates entry.
std::vector<DesktopMenuEntry> desktopMenuEntries(const DesktopMenuSignature& signature, const DesktopMenuTexts& texts) {
  // The host adds its about entry before these and quit after them.
  std::vector<DesktopMenuEntry> entries;
  if (signature.updateCheck) entries.push_back({"checkForUpdates", texts.checkForUpdates, "", 2});
  if (signature.backgroundTasks) entries.push_back({"backgroundTasks", texts.backgroundTasks, "Ctrl+Shift+B", 3});
  if (signature.settings) entries.push_back({"settings", texts.settings, "Ctrl+,", 3});
  if (signature.signOut) entries.push_back({"signOut", texts.signOut, "", 4});
  return entries;
}

DesktopMenuBar::DesktopMenuBar(channels::BinaryMessenger& messenger, QObject& context)
    : QObject(&context), context_(context), channel_(messenger, kChannelName), localizer_(messenger) {
  channel_.setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
    if (call.method != "menuItemSelected") {
      result.notImplemented();
      return;
    }
    const channels::ChannelValue* id = channels::argumentsMap(call).find("id");
    // A missing id, or one that is not a string, runs nothing, and the host still gets a success
    // reply.
    if (id != nullptr && id->asString() != nullptr) select(*id->asString());
    result.success();
  });
  if (auto* scope = l10n::LocalizationScope::of(&context)) {
    connect(scope, &l10n::LocalizationScope::localizationsChanged, this, &DesktopMenuBar::refresh);
  }
}

void DesktopMenuBar::setInputs(DesktopMenuBarInputs inputs) {
  inputs_ = std::move(inputs);
  refresh();
}

void DesktopMenuBar::refresh() {
  const l10n::AppLocalizations& texts = l10n::l10n(&context_);
  const std::string locale = texts.localeName();
  DesktopMenuSignature signature;
  signature.updateCheck = true;
  signature.backgroundTasks = static_cast<bool>(inputs_.openBackgroundTasks);
  signature.settings = static_cast<bool>(inputs_.openSettings);
  signature.signOut = static_cast<bool>(inputs_.signOut);
  // Both optionals start empty, so the first call always goes on to send a menu.
  if (builtLocale_ == locale && builtSignature_ == signature) return;
  builtLocale_ = locale;
  builtSignature_ = signature;
  entries_ = desktopMenuEntries(
      signature, {std::string(texts.desktopCheckForUpdates()), std::string(texts.desktopNavBackgroundTasks()),
                  std::string(texts.desktopMenuSettingsEllipsis()), std::string(texts.signOut())});
  channels::ChannelList list;
  for (const auto& entry : entries_) {
    list.push_back(channels::ChannelMap{
        {"id", entry.id}, {"text", entry.text}, {"shortcut", entry.shortcut}, {"group", entry.group}});
  }
  channel_.invokeMethod("setApplicationMenu", channels::ChannelMap{{"entries", std::move(list)}},
                        [](channels::MethodReply reply) {
                          if (reply.isError()) {
                            menuLog().warning("The host refused the application menu.", {{"error", reply.code}});
                          }
                        });
  scheduleNativeSync();
}

void DesktopMenuBar::scheduleNativeSync() {
  // Three refreshes before the timer fires, say, share that one timer, and runNativeSync reads
  // builtLocale_ only then.
  if (nativeSyncScheduled_) return;
  nativeSyncScheduled_ = true;
  // After the next frame: every change made before it ends in one request with the latest locale.
  QTimer::singleShot(0, this, [this] { runNativeSync(); });
}

void DesktopMenuBar::runNativeSync() {
  // Cleared before the request goes out, so a change made while the host's reply is pending can
  // queue another.
  nativeSyncScheduled_ = false;
  if (!builtLocale_) return;
  applyLocaleToHost(&localizer_, std::string(l10n::canonicalLanguageCode(*builtLocale_)));
}

void DesktopMenuBar::select(const std::string& id) {
  // A known id can still point at an empty function, for instance when settings is chosen just
  // after that input was cleared, so the function itself is tested as well as the pointer.
  const std::function<void()>* action = nullptr;
  if (id == "checkForUpdates") action = &inputs_.checkForUpdates;
  if (id == "backgroundTasks") action = &inputs_.openBackgroundTasks;
  if (id == "settings") action = &inputs_.openSettings;
  if (id == "signOut") action = &inputs_.signOut;
  // An id this menu never sent is ignored.
  if (action != nullptr && *action) (*action)();
}

}  // namespace quorvane::desktop
