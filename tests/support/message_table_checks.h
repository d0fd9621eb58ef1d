// Helpers shared by the message table tests: a catalogue per language, tables of expected texts,
// and the plural forms a key gives, read from the message tables themselves.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"

namespace quorvane::l10n::table_checks {

inline std::unique_ptr<AppLocalizations> catalogue(std::string_view language) {
  return lookupAppLocalizations(LocaleTag::language(std::string(language)));
}

inline const std::vector<std::string>& allLanguages() {
  static const std::vector<std::string> codes = {"ar", "de", "en", "es", "fr", "hu", "id",
                                                 "it", "ja", "nl", "pl", "pt", "th", "zh"};
  return codes;
}

using Text = std::function<std::string(const AppLocalizations&)>;

struct Quoted {
  const char* language;
  Text text;
  std::string expected;
};

inline void expectQuoted(const std::vector<Quoted>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto l10n = catalogue(cases[i].language);
    EXPECT_EQ(cases[i].text(*l10n), cases[i].expected) << "case " << i << " (" << cases[i].language << ")";
  }
}

template <typename Member>
Text constant(Member member) {
  return [member](const AppLocalizations& l) { return std::string((l.*member)()); };
}

// The plural categories each language gives for a key; empty when no table holds the key.
inline std::map<std::string, std::set<std::string>> pluralForms(const std::string& key) {
  const QByteArray fromEnv = qgetenv("QUORVANE_SOURCE_DIR");
  const std::filesystem::path source = fromEnv.isEmpty()
                                           ? std::filesystem::path(__FILE__).parent_path().parent_path().parent_path()
                                           : std::filesystem::path(fromEnv.toStdString());
  const QDir messages(QString::fromStdString((source / "l10n/messages").string()));
  for (const QString& name : messages.entryList({"*.json"}, QDir::Files)) {
    QFile file(messages.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QJsonObject entry =
        QJsonDocument::fromJson(file.readAll()).object().value(QString::fromStdString(key)).toObject();
    if (entry.isEmpty()) continue;
    std::map<std::string, std::set<std::string>> forms;
    for (const auto& language : allLanguages()) {
      for (const QString& category : entry.value(QString::fromStdString(language)).toObject().keys()) {
        forms[language].insert(category.toStdString());
      }
    }
    return forms;
  }
  return {};
}

using PluralCategories = std::map<std::string, std::set<std::string>>;

// Checks the categories each key gives in each language; a language its shape does not name gives
// one and other.
inline void expectPluralShapes(const std::vector<std::pair<std::string, PluralCategories>>& shapes) {
  const std::set<std::string> oneOther = {"one", "other"};
  for (const auto& [key, designed] : shapes) {
    const auto forms = pluralForms(key);
    ASSERT_FALSE(forms.empty()) << key;
    for (const auto& language : allLanguages()) {
      const auto it = designed.find(language);
      EXPECT_EQ(forms.at(language), it != designed.end() ? it->second : oneOther) << key << " " << language;
    }
  }
}

}  // namespace quorvane::l10n::table_checks
