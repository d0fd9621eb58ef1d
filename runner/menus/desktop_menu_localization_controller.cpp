#include "runner/menus/desktop_menu_localization_controller.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>

#include "core/platform/paths/app_paths.h"
#include "runner/channels/host_channel_names.h"
#include "runner/host_log.h"
#include "runner/menus/menu_shortcut_title.h"

namespace quorvane::host {
namespace {

// Menu titles are small; a table file larger than this is not one of ours.
constexpr qint64 kMaxTableBytes = 256 * 1024;
// The application's preferences file stays far below this.
constexpr qint64 kMaxPreferencesBytes = 16 * 1024 * 1024;

// The object in a small JSON file; empty when the file is missing, not a regular file, too large or not an object.
QJsonObject readJsonObject(const QString& path, qint64 maxBytes) {
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > maxBytes) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.read(maxBytes), &error);
  return error.error == QJsonParseError::NoError && document.isObject() ? document.object() : QJsonObject();
}

QString languageOf(const QString& identifier) {
  return identifier.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
}

}  // namespace

DesktopMenuLocalizationController::DesktopMenuLocalizationController(QMenuBar* mainMenu,
                                                                     std::vector<MenuItemTemplate> standardMenus,
                                                                     QString resourceRoot, QObject* parent)
    : QObject(parent), mainMenu_(mainMenu), resourceRoot_(std::move(resourceRoot)) {
  // This platform has no system Services, Window or Help menus to mark or rebind;
  // the templates carry their identifiers from the layout.
  if (mainMenu != nullptr) standardMenuTemplates_ = std::move(standardMenus);
}

DesktopMenuLocalizationController::~DesktopMenuLocalizationController() = default;

const QStringList& DesktopMenuLocalizationController::supportedLanguageCodes() {
  static const QStringList codes = {"ar", "de", "en", "es", "fr", "hu", "id", "it", "ja", "nl", "pl", "pt", "th", "zh"};
  return codes;
}

const QHash<QString, QString>& DesktopMenuLocalizationController::sourceTitleByAction() {
  static const QHash<QString, QString> keys = {
      {"orderFrontStandardAboutPanel:", "About APP_NAME"},
      {"hide:", "Hide APP_NAME"},
      {"hideOtherApplications:", "Hide Others"},
      {"unhideAllApplications:", "Show All"},
      {"terminate:", "Quit APP_NAME"},
  };
  return keys;
}

QString DesktopMenuLocalizationController::resolvedInitialLanguageCode(const std::filesystem::path& preferencesFile,
                                                                       const QStringList& preferredLanguages) {
  // Read only: the application owns the file, and a missing or unreadable one counts as no preference.
  const QString code = readJsonObject(QString::fromStdString(preferencesFile.string()), kMaxPreferencesBytes)
                           .value(QStringLiteral("settings.languagePreference"))
                           .toString();
  if (supportedLanguageCodes().contains(code)) return code;
  for (const QString& preferred : preferredLanguages) {
    const QString code = languageOf(preferred);
    if (supportedLanguageCodes().contains(code)) return code;
  }
  return QStringLiteral("en");
}

QString DesktopMenuLocalizationController::resolvedInitialLanguageCode() {
  return resolvedInitialLanguageCode(hostConfigDirectory() / "preferences.json", QLocale::system().uiLanguages());
}

std::optional<QHash<QString, QString>> DesktopMenuLocalizationController::readTable(const QString& languageCode) const {
  const QString path = resourceRoot_ + QLatin1Char('/') + languageCode + QLatin1Char('/') + QLatin1String(kTableName) +
                       QStringLiteral(".json");
  const QJsonObject object = readJsonObject(path, kMaxTableBytes);
  // A table that cannot be read is no table; an empty object would silently keep every key as its title.
  if (object.isEmpty()) return std::nullopt;
  QHash<QString, QString> table;
  for (auto it = object.begin(); it != object.end(); ++it) {
    // A title that is not a text is treated as missing, so the key stays the title.
    if (it.value().isString() && !it.value().toString().isEmpty()) table.insert(it.key(), it.value().toString());
  }
  return table;
}

bool DesktopMenuLocalizationController::localize(QMenuBar* menu, const QString& languageCode) {
  if (menu == nullptr) return false;
  auto table = readTable(languageCode);
  if (!table) return false;
  currentTable_ = std::move(*table);
  // Arabic menus read from the right, as the application's own views do.
  direction_ = languageCode == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight;
  menu->setLayoutDirection(direction_);
  localizeItems(menu->actions(), currentTable_);
  return true;
}

void DesktopMenuLocalizationController::localizeItems(const QList<QAction*>& items,
                                                      const QHash<QString, QString>& table) {
  for (QAction* item : items) {
    if (item->isSeparator()) continue;
    QString key;
    if (item->objectName() == QLatin1String(kServicesIdentifier)) {
      key = QStringLiteral("Services");
    } else if (auto fixed = sourceTitleByAction().constFind(item->objectName());
               fixed != sourceTitleByAction().constEnd()) {
      key = *fixed;
    } else {
      key = menuTitleOf(*item);
    }
    const QString title = table.value(key, key);
    setMenuTitle(*item, title, direction_);
    if (QMenu* submenu = item->menu()) {
      submenu->setTitle(title);
      submenu->setLayoutDirection(direction_);
      // Qt's style sheets lay a right-to-left menu item out without the gap before its shortcut; the
      // extra padding on the far side restores it.
      submenu->setStyleSheet(direction_ == Qt::RightToLeft ? QStringLiteral("QMenu::item { padding-right: 40px; }")
                                                           : QString());
      localizeItems(submenu->actions(), table);
    }
  }
}

QString DesktopMenuLocalizationController::title(const QString& key) const {
  // Before any table was read the fixed keys still read as titles.
  return currentTable_.value(key, QString(key).replace(QStringLiteral("APP_NAME"), QStringLiteral("Quorvane")));
}

void DesktopMenuLocalizationController::registerWith(channels::BinaryMessenger& messenger) {
  channel_ = std::make_unique<channels::MethodChannel>(messenger, kNativeMenuLocalizationChannel);
  // The channel lives inside the controller, so the handler never outlives it.
  channel_->setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) { handle(call, std::move(result)); });
}

void DesktopMenuLocalizationController::handle(const channels::MethodCall& call, channels::MethodResult result) {
  if (call.method != "applyLocale") {
    result.notImplemented();
    return;
  }
  const channels::ChannelMap& arguments = channels::argumentsMap(call);
  const channels::ChannelValue* value = arguments.find("languageCode");
  const std::string* code = value != nullptr ? value->asString() : nullptr;
  if (code == nullptr || !supportedLanguageCodes().contains(QString::fromStdString(*code))) {
    result.error("invalid_locale", "The native menu locale is not supported.");
    return;
  }
  QMenuBar* bar = mainMenu_.data();
  if (bar == nullptr || bar->actions().isEmpty()) {
    result.error("menu_unavailable", "The Linux main menu is unavailable.");
    return;
  }
  // Only the application menu stays; the others come back fresh from their start-up layout.
  while (bar->actions().size() > 1) {
    QAction* item = bar->actions().at(1);
    bar->removeAction(item);
    if (QMenu* menu = item->menu()) menu->deleteLater();
  }
  for (const auto& menu : standardMenuTemplates_) appendMenu(*bar, menu);
  if (!localize(bar, QString::fromStdString(*code))) {
    qCWarning(hostLog) << "No menu titles for" << QString::fromStdString(*code);
    result.error("localization_resource_unavailable", "The native menu localization resource is unavailable.");
    return;
  }
  result.success();
}

}  // namespace quorvane::host
