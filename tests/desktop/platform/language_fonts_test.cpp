// Every character of every text in every catalogue language has a face on the machine, so no page and no entry
// of the language list shows boxes. A missing face (Japanese, Chinese or Thai without their fonts) names the
// language and the first characters nothing can draw: scripts/deps.sh installs the faces.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>
#include <QSet>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

#include "l10n/app_language.h"

namespace quorvane::desktop {
namespace {

// The code points of every text, plural forms included, by language code.
std::map<QString, QSet<char32_t>> catalogueCharacters() {
  std::map<QString, QSet<char32_t>> characters;
  const QDir messages(qEnvironmentVariable("QUORVANE_SOURCE_DIR") + QStringLiteral("/l10n/messages"));
  for (const QString& name : messages.entryList({QStringLiteral("*.json")}, QDir::Files)) {
    QFile file(messages.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    for (const auto& entry : table) {
      const QJsonObject texts = entry.toObject();
      for (auto language = texts.begin(); language != texts.end(); ++language) {
        if (language.key().size() != 2) continue;
        QStringList forms;
        if (language.value().isString()) forms << language.value().toString();
        for (const auto& form : language.value().toObject()) forms << form.toString();
        for (const QString& text : forms) {
          for (const char32_t c : text.toUcs4()) characters[language.key()].insert(c);
        }
      }
    }
  }
  return characters;
}

bool needsAFace(char32_t c) {
  const QChar::Category category = QChar::category(c);
  return category != QChar::Separator_Space && category != QChar::Other_Control && category != QChar::Other_Format &&
         category != QChar::Separator_Line && category != QChar::Separator_Paragraph;
}

TEST(LanguageFonts, EveryCatalogueLanguageHasAFaceForEachOfItsCharacters) {
  std::vector<QRawFont> faces;
  for (const QString& family : QFontDatabase::families()) {
    QFont font(family);
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont face = QRawFont::fromFont(font);
    if (face.isValid()) faces.push_back(face);
  }
  ASSERT_FALSE(faces.empty());
  const auto characters = catalogueCharacters();
  ASSERT_EQ(characters.size(), l10n::kAppLanguageCount);
  for (const auto& [language, used] : characters) {
    QString missing;
    for (const char32_t c : used) {
      if (!needsAFace(c)) continue;
      bool drawn = false;
      for (const auto& face : faces) {
        if (face.supportsCharacter(c)) {
          drawn = true;
          break;
        }
      }
      if (!drawn && missing.size() < 24) missing += QString::fromUcs4(&c, 1);
    }
    EXPECT_TRUE(missing.isEmpty()) << language.toStdString() << ": no installed face draws \""
                                   << missing.toStdString() << "\"";
  }
}

}  // namespace
}  // namespace quorvane::desktop
