#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/channels/method_channel.h"
#include "runner/menus/desktop_menu_template.h"

class QMenuBar;
class QAction;

namespace quorvane::host {

// Retitles the host's menu bar in one of the 14 languages: at start-up in the
// stored or the system language, and whenever the application asks with
// "applyLocale" on com.quorvane.desktop/native_menu_localization. Each request
// keeps the first menu (the application menu) and replaces the others with
// fresh copies of their start-up layout before retitling, so titles always
// start again from their start-up keys. The window owns the controller.
class DesktopMenuLocalizationController : public QObject {
  Q_OBJECT

 public:
  // The title tables: "<root>/<code>/DesktopMenu.json", one object of key → title per language.
  static constexpr const char* kDefaultResourceRoot = ":/desktop_menu";
  static constexpr const char* kTableName = "DesktopMenu";
  static constexpr const char* kServicesIdentifier = "com.quorvane.desktop.menu.services";
  static constexpr const char* kWindowIdentifier = "com.quorvane.desktop.menu.window";
  static constexpr const char* kHelpIdentifier = "com.quorvane.desktop.menu.help";

  // `standardMenus` are the menus after the first as the bar has them at start-up;
  // without a bar they are dropped, as there is nothing they were copied from.
  DesktopMenuLocalizationController(QMenuBar* mainMenu, std::vector<MenuItemTemplate> standardMenus,
                                    QString resourceRoot = QString::fromLatin1(kDefaultResourceRoot),
                                    QObject* parent = nullptr);
  ~DesktopMenuLocalizationController() override;

  static const QStringList& supportedLanguageCodes();
  // The commands whose titles carry the product's name, by action name, with the key they are looked up under.
  static const QHash<QString, QString>& sourceTitleByAction();

  // The start-up language: the stored preference when it is one of the 14 codes,
  // else the first preferred language the menus have, else "en".
  static QString resolvedInitialLanguageCode(const std::filesystem::path& preferencesFile,
                                             const QStringList& preferredLanguages);
  // The same over the application's preferences file and the system's languages.
  static QString resolvedInitialLanguageCode();

  // Retitles the whole bar; false (and nothing changed) when the language's table cannot be read.
  bool localize(QMenuBar* menu, const QString& languageCode);

  // Serves "applyLocale" on the localisation channel from now on.
  void registerWith(channels::BinaryMessenger& messenger);

  // The title of a key in the language last applied; without one, the key with the product name filled in.
  QString title(const QString& key) const;

  const std::vector<MenuItemTemplate>& standardMenuTemplates() const { return standardMenuTemplates_; }

 private:
  void handle(const channels::MethodCall& call, channels::MethodResult result);
  void localizeItems(const QList<QAction*>& items, const QHash<QString, QString>& table);
  std::optional<QHash<QString, QString>> readTable(const QString& languageCode) const;

  QPointer<QMenuBar> mainMenu_;
  std::vector<MenuItemTemplate> standardMenuTemplates_;
  QString resourceRoot_;
  QHash<QString, QString> currentTable_;
  Qt::LayoutDirection direction_ = Qt::LeftToRight;
  std::unique_ptr<channels::MethodChannel> channel_;
};

}  // namespace quorvane::host
