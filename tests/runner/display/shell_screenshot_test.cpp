// Starts the real program under an X server, takes screenshots of its window
// with xwd and checks where the sign-in page and, once the embedded backend
// has approved the code, the shell draw their parts.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/process_waits.h"

namespace {

const QColor kSurface(0x0A, 0x0D, 0x10);
const QColor kContainer(0x14, 0x1A, 0x20);

QString binary() { return qEnvironmentVariable("QUORVANE_BIN_DIR") + QStringLiteral("/quorvane"); }

QProcessEnvironment environmentFor(const QTemporaryDir& home) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUORVANE_HOME"), home.path());
  env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  env.remove(QStringLiteral("LC_ALL"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  return env;
}

bool windowIsMapped(int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 100) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Quorvane")});
    info.waitForFinished(quorvane::testing::kProcessWaitMs);
    if (QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("IsViewable"))) return true;
    QThread::msleep(100);
  }
  return false;
}

// Reads an X window dump (ZPixmap, 24 or 32 bits per pixel, true colour).
std::optional<QImage> readXwd(const QByteArray& data) {
  if (data.size() < 100) return std::nullopt;
  const auto field = [&](int i) { return qFromBigEndian<quint32>(data.constData() + 4 * i); };
  const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5);
  const quint32 byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
  const quint32 redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
  if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24)) return std::nullopt;
  const qsizetype offset = headerSize + colours * 12;
  if (data.size() < offset + static_cast<qsizetype>(bytesPerLine) * height) return std::nullopt;
  const auto shiftOf = [](quint32 mask) {
    int s = 0;
    while (mask != 0 && (mask & 1u) == 0) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  const int bytes = static_cast<int>(bitsPerPixel / 8);
  for (quint32 y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uchar*>(data.constData() + offset + y * bytesPerLine);
    for (quint32 x = 0; x < width; ++x) {
      const uchar* p = row + x * bytes;
      quint32 v = 0;
      for (int b = 0; b < bytes; ++b) {
        v |= static_cast<quint32>(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bytes - 1 - b));
      }
      image.setPixel(static_cast<int>(x), static_cast<int>(y),
                     qRgb((v & redMask) >> shiftOf(redMask), (v & greenMask) >> shiftOf(greenMask),
                          (v & blueMask) >> shiftOf(blueMask)));
    }
  }
  return image;
}

// The window as it is drawn now.
std::optional<QImage> screenshotOfWindow() {
  QProcess dump;
  dump.start(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-name"), QStringLiteral("Quorvane")});
  if (!dump.waitForFinished(quorvane::testing::kProcessWaitMs)) return std::nullopt;
  return readXwd(dump.readAllStandardOutput());
}

// The first picture of the window that shows what `shows` looks for, taken again and again until it does
// (a loaded machine may take long to draw), and, with `settled`, until two pictures in a row agree, so that
// nothing is caught half laid out. The last picture when the wait ends without one.
std::optional<QImage> screenshotShowing(const std::function<bool(const QImage&)>& shows, bool settled) {
  std::optional<QImage> previous;
  for (int waited = 0; waited < quorvane::testing::kProcessWaitMs; waited += 250) {
    QThread::msleep(250);
    auto shot = screenshotOfWindow();
    if (shot && shows(*shot) && (!settled || (previous && *previous == *shot))) return shot;
    previous = shot;
  }
  return previous;
}

// The window once the shell shows: its status bar along the bottom edge.
std::optional<QImage> screenshotOfShell() {
  return screenshotShowing(
      [](const QImage& shot) { return shot.pixelColor(shot.width() / 2, shot.height() - 3) == kContainer; }, true);
}

void keepForInspection(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) image.save(QDir(dir).filePath(name));
}

// The length of the run of colour starting at (x, y) and going in direction dx.
int runLength(const QImage& image, int x, int y, int dx, const QColor& colour) {
  int n = 0;
  while (x >= 0 && x < image.width() && image.pixelColor(x, y) == colour) {
    ++n;
    x += dx;
  }
  return n;
}

// Where that run ends and on what colour, for a failure's message.
std::string runEndOf(const QImage& image, int x, int y, int dx, const QColor& colour) {
  const int end = x + dx * runLength(image, x, y, dx, colour);
  if (end < 0 || end >= image.width()) return "the run reaches the window's edge";
  return "the run ends at x=" + std::to_string(end) + " on " + image.pixelColor(end, y).name().toStdString();
}

int runDown(const QImage& image, int x, int y, const QColor& colour) {
  int n = 0;
  while (y < image.height() && image.pixelColor(x, y) == colour) {
    ++n;
    ++y;
  }
  return n;
}

// Where the shell begins below the window's menu bar: the first row of the toolbar's colour at x.
int shellTop(const QImage& image, int x) {
  int y = 0;
  while (y < image.height() && image.pixelColor(x, y) != kContainer) ++y;
  return y;
}

struct Started {
  QTemporaryDir home;
  QProcess process;
};

void start(Started& s, const QByteArray& preferences) {
  if (!preferences.isEmpty()) {
    QFile file(s.home.filePath(QStringLiteral("preferences.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(preferences);
  }
  s.process.setProcessEnvironment(environmentFor(s.home));
  s.process.start(binary(), {});
  ASSERT_TRUE(s.process.waitForStarted(quorvane::testing::kProcessWaitMs));
  ASSERT_TRUE(windowIsMapped(quorvane::testing::kProcessWaitMs)) << s.process.readAllStandardError().toStdString();
}

void stop(Started& s) {
  s.process.terminate();
  s.process.waitForFinished(quorvane::testing::kProcessWaitMs);
}

// The error-report question answered, so that its dialog does not stand over the shell being measured.
constexpr const char* kAnswered = R"({"desktopDiagnostics.errorReports": "declined"})";

TEST(ShellScreenshot, LeftToRightPutsTheSidebarOnTheLeftUnderTheToolbar) {
  Started s;
  start(s, kAnswered);
  const auto shot = screenshotOfShell();
  stop(s);
  ASSERT_TRUE(shot.has_value());
  keepForInspection(*shot, QStringLiteral("shell-en.png"));
  ASSERT_EQ(shot->size(), QSize(1440, 900));

  const int middle = 450;
  // The sidebar: 240 wide on the container colour from the left edge, then the page's surface,
  // and the page's inspector, 300 wide, at the right edge.
  EXPECT_EQ(runLength(*shot, 0, middle, +1, kContainer), 240) << runEndOf(*shot, 0, middle, +1, kContainer);
  EXPECT_EQ(shot->pixelColor(1000, middle), kSurface);
  EXPECT_EQ(runLength(*shot, shot->width() - 1, middle, -1, kContainer), 300);
  // The menu bar across the top, then the toolbar across the whole width, 38 high over the page.
  const int top = shellTop(*shot, 1000);
  EXPECT_GT(top, 15);
  EXPECT_LT(top, 40);
  EXPECT_EQ(runDown(*shot, 1000, top, kContainer), 38);
  EXPECT_EQ(shot->pixelColor(shot->width() - 3, top + 2), kContainer);
  // The status bar along the bottom.
  EXPECT_EQ(shot->pixelColor(1000, shot->height() - 3), kContainer);
}

TEST(ShellScreenshot, ArabicMirrorsTheShellWithTheSidebarOnTheRight) {
  Started s;
  start(s, R"({"settings.languagePreference": "ar", "desktopDiagnostics.errorReports": "declined"})");
  const auto shot = screenshotOfShell();
  stop(s);
  ASSERT_TRUE(shot.has_value());
  keepForInspection(*shot, QStringLiteral("shell-ar.png"));
  ASSERT_EQ(shot->size(), QSize(1440, 900));

  const int middle = 450;
  EXPECT_EQ(runLength(*shot, shot->width() - 1, middle, -1, kContainer), 240)
      << runEndOf(*shot, shot->width() - 1, middle, -1, kContainer);
  EXPECT_EQ(shot->pixelColor(400, middle), kSurface);
  EXPECT_EQ(runLength(*shot, 0, middle, +1, kContainer), 300);
  const int top = shellTop(*shot, 400);
  EXPECT_GT(top, 15);
  EXPECT_LT(top, 40);
  EXPECT_EQ(runDown(*shot, 400, top, kContainer), 38);
  EXPECT_EQ(shot->pixelColor(2, top + 2), kContainer);
  EXPECT_EQ(shot->pixelColor(400, shot->height() - 3), kContainer);
}

// The rows of the window's middle column that are white: the QR code's card.
int whiteRowsOf(const QImage& shot) {
  int whiteRows = 0;
  for (int y = 0; y < shot.height(); ++y) whiteRows += shot.pixelColor(shot.width() / 2, y) == QColor(Qt::white) ? 1 : 0;
  return whiteRows;
}

// With the embedded cloud a new user's start signs the machine's local member in by itself: from the window's map
// to the shell, no frame shows the sign-in page's code (its white QR card). The page itself is pictured by the
// account page's own screenshot test.
TEST(SignInScreenshot, ANewUserOfTheEmbeddedCloudGoesToTheShellWithoutTheCodeInEnglishAndInArabic) {
  for (const auto& [preferences, name] :
       {std::pair{QByteArray(kAnswered), QStringLiteral("first-start-en.png")},
        std::pair{QByteArray(R"({"settings.languagePreference": "ar", "desktopDiagnostics.errorReports": "declined"})"),
                  QStringLiteral("first-start-ar.png")}}) {
    SCOPED_TRACE(name.toStdString());
    Started s;
    start(s, preferences);
    int codeShots = 0;
    const auto shot = screenshotShowing(
        [&](const QImage& shot) {
          if (whiteRowsOf(shot) > 20) ++codeShots;
          return shot.pixelColor(shot.width() / 2, shot.height() - 3) == kContainer;
        },
        false);
    stop(s);
    ASSERT_TRUE(shot.has_value());
    keepForInspection(*shot, name);
    EXPECT_EQ(shot->pixelColor(shot->width() / 2, shot->height() - 3), kContainer) << "the shell's status bar";
    EXPECT_EQ(codeShots, 0) << "frames that showed the sign-in code";
  }
}

// A cloud database that cannot be opened: the application still starts, signed out, and the page says
// that the cloud data is damaged; the file stays as it was.
TEST(SignInScreenshot, WithABrokenCloudThePageSaysItsDataIsDamaged) {
  Started s;
  ASSERT_TRUE(QDir(s.home.path()).mkpath(QStringLiteral("cloud")));
  QFile broken(s.home.filePath(QStringLiteral("cloud/cloud.db")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a database");
  broken.close();
  start(s, kAnswered);
  // The failure text, drawn in the error colour somewhere in the middle of the window.
  const auto shot = screenshotShowing(
      [](const QImage& shot) {
        for (int y = 0; y < shot.height(); y += 2) {
          for (int x = shot.width() / 2 - 200; x < shot.width() / 2 + 200; x += 2) {
            const QColor colour = shot.pixelColor(x, y);
            if (colour.red() > 150 && colour.green() < 120 && colour.blue() < 120) return true;
          }
        }
        return false;
      },
      true);
  stop(s);
  ASSERT_TRUE(shot.has_value());
  keepForInspection(*shot, QStringLiteral("sign-in-unavailable.png"));
  EXPECT_EQ(shot->pixelColor(4, shot->height() - 3), kSurface);
  ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
  EXPECT_EQ(broken.readAll(), QByteArray("not a database"));
}

}  // namespace
