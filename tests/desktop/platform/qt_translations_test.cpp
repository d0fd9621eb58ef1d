#include "desktop/platform/qt_translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace quorvane::desktop {
namespace {

QString lookIn() { return QCoreApplication::translate("QFileDialog", "Look in:"); }

TEST(QtOwnTranslations, QtsOwnTextsFollowTheLanguageAndEnglishOrAMissingCatalogueLeaveQtsEnglish) {
  EXPECT_TRUE(applyQtOwnTranslations("ar"));
  const QString arabic = lookIn();
  EXPECT_NE(arabic, QStringLiteral("Look in:"));
  EXPECT_TRUE(arabic.contains(QChar(0x0627)) || arabic.contains(QChar(0x0644))) << arabic.toStdString();

  // Another language replaces it; the region-less codes find Qt's regional catalogues.
  EXPECT_TRUE(applyQtOwnTranslations("de"));
  EXPECT_NE(lookIn(), arabic);
  EXPECT_TRUE(applyQtOwnTranslations("pt"));
  EXPECT_TRUE(applyQtOwnTranslations("zh"));

  EXPECT_FALSE(applyQtOwnTranslations("en"));
  EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
  // Thai has no catalogue of Qt's: its texts stay English rather than those of the language before.
  EXPECT_TRUE(applyQtOwnTranslations("ar"));
  EXPECT_FALSE(applyQtOwnTranslations("th"));
  EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
}

}  // namespace
}  // namespace quorvane::desktop
