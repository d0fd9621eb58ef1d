// The texts of a screen that stayed English in another language: each shown text (window title, label,
// button, elided label, tooltip) that equals a catalogue text in English whose entry gives the language a text of its own.
#pragma once

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>

#include "desktop/widgets/desktop_elided_label.h"

namespace quorvane::testing {

// The English constant texts (messages without parameters, plural forms aside) that `language` translates.
inline QSet<QString> englishTextsTranslatedInto(const QString& language) {
  const QByteArray fromEnv = qgetenv("QUORVANE_SOURCE_DIR");
  const std::filesystem::path source = fromEnv.isEmpty()
                                           ? std::filesystem::path(__FILE__).parent_path().parent_path().parent_path()
                                           : std::filesystem::path(fromEnv.toStdString());
  const QDir messages(QString::fromStdString((source / "l10n/messages").string()));
  QSet<QString> english;
  for (const QString& name : messages.entryList({"*.json"}, QDir::Files)) {
    QFile file(messages.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
      const QJsonObject texts = entry.value().toObject();
      const QJsonValue same = texts.value(QStringLiteral("sameAsEnglish"));
      if (same.toString() == QStringLiteral("all") || same.toArray().contains(language)) continue;
      if (!texts.value(QStringLiteral("en")).isString() || !texts.value(language).isString()) continue;
      const QString text = texts.value(QStringLiteral("en")).toString();
      if (text != texts.value(language).toString()) english.insert(text);
    }
  }
  return english;
}

// The texts of `root` and the widgets shown in it that read as English catalogue texts which `language`
// translates. Widgets kept hidden (a page level not on screen) are left out.
inline QStringList untranslatedTextsIn(const QWidget& root, const QString& language) {
  static QSet<QString> english;
  static QString read;
  if (read != language) {
    english = englishTextsTranslatedInto(language);
    read = language;
  }
  QStringList found;
  const auto check = [&](const QString& text) {
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    if (english.contains(text) || english.contains(plain)) found << text;
  };
  QList<const QWidget*> widgets{&root};
  for (const QWidget* child : root.findChildren<QWidget*>()) widgets << child;
  for (const QWidget* widget : widgets) {
    if (!widget->isVisible()) continue;
    if (widget->isWindow()) check(widget->windowTitle());
    check(widget->toolTip());
    if (const auto* label = qobject_cast<const QLabel*>(widget)) check(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) check(button->text());
    if (const auto* elided = qobject_cast<const desktop::DesktopElidedLabel*>(widget)) check(elided->text());
  }
  return found;
}

}  // namespace quorvane::testing
