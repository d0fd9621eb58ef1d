#include "desktop/features/account/desktop_link_qr_code.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include "core/features/account/domain/desktop_link.h"
#include "tests/support/process_waits.h"

namespace quorvane::desktop {
namespace {

// Reads the drawn card back with zbar, a reader that shares nothing with the drawing.
TEST(DesktopLinkQrCodeTest, TheDrawnCodeDecodesToTheLinkOfTheCode) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("card.png"));
  // zbar wants the quiet zone a white page gives; the card's padding is the code's own margin.
  QImage card = DesktopLinkQrCode::render("ABCDEFGH", 240);
  EXPECT_EQ(card.size(), QSize(272, 272));
  EXPECT_EQ(card.pixelColor(card.width() / 2, 4), QColor(Qt::white));
  EXPECT_EQ(card.pixelColor(0, 0).alpha(), 0) << "the corners are rounded";
  QImage page(card.width() + 64, card.height() + 64, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter(&page).drawImage(32, 32, card);
  ASSERT_TRUE(page.save(file));

  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
  ASSERT_TRUE(zbar.waitForFinished(quorvane::testing::kProcessWaitMs));
  EXPECT_EQ(zbar.readAllStandardOutput().trimmed().toStdString(), account::desktop_link_code::encode("ABCDEFGH"));
}

}  // namespace
}  // namespace quorvane::desktop
