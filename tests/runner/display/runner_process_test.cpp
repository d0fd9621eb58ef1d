// Starts the real host program under an X server and looks at it from outside.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>

#include "tests/support/process_waits.h"

namespace {

QString binary() { return qEnvironmentVariable("QUORVANE_BIN_DIR") + QStringLiteral("/quorvane"); }

QProcessEnvironment environmentFor(const QTemporaryDir& home) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUORVANE_HOME"), home.path());
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  return env;
}

// The frame (position and size) of the top-level window titled "Quorvane", from xwininfo, once it is mapped.
std::optional<QRect> findWindowFrame(int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 100) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Quorvane")});
    info.waitForFinished(quorvane::testing::kProcessWaitMs);
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    const auto x = QRegularExpression(QStringLiteral("Absolute upper-left X: +(-?\\d+)")).match(out);
    const auto y = QRegularExpression(QStringLiteral("Absolute upper-left Y: +(-?\\d+)")).match(out);
    const auto width = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(out);
    const auto height = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(out);
    if (out.contains(QStringLiteral("IsViewable")) && x.hasMatch() && y.hasMatch() && width.hasMatch() &&
        height.hasMatch()) {
      return QRect(x.captured(1).toInt(), y.captured(1).toInt(), width.captured(1).toInt(), height.captured(1).toInt());
    }
    QThread::msleep(100);
  }
  return std::nullopt;
}

// The size of that window once it is mapped.
std::optional<QSize> findWindowSize(int timeoutMs) {
  const auto frame = findWindowFrame(timeoutMs);
  return frame ? std::optional<QSize>(frame->size()) : std::nullopt;
}

// Files and folders under `home` that users other than the owner may read, write or enter.
QStringList openToOthers(const QString& home) {
  QStringList open;
  QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    if ((info.st_mode & 077) != 0) {
      open << QDir(home).relativeFilePath(path) + QStringLiteral(" %1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
  }
  return open;
}

TEST(RunnerProcess, OpensItsWindowAtTheDefaultSizeAndQuitsCleanly) {
  QTemporaryDir home;
  QProcess first;
  first.setProcessEnvironment(environmentFor(home));
  // The mask most desktops run with; what the program keeps in its data folder is still its user's alone.
  first.setChildProcessModifier([] { ::umask(022); });
  first.start(binary(), {});
  ASSERT_TRUE(first.waitForStarted(quorvane::testing::kProcessWaitMs));

  // The X server's screen is 1920 × 1080: the first start is capped at 1440 × 900.
  const auto size = findWindowSize(quorvane::testing::kProcessWaitMs);
  ASSERT_TRUE(size.has_value()) << first.readAllStandardError().toStdString();
  EXPECT_EQ(*size, QSize(1440, 900));
  // The window shows before start-up has opened the library; it has once it says so in its log.
  QFile log(home.filePath(QStringLiteral("diagnostics/diagnostic_log.ndjson")));
  for (int waited = 0; waited < quorvane::testing::kProcessWaitMs; waited += 100) {
    log.close();
    if (log.open(QIODevice::ReadOnly) && log.readAll().contains("Quorvane desktop starting.")) break;
    QThread::msleep(100);
  }

  first.terminate();
  ASSERT_TRUE(first.waitForFinished(quorvane::testing::kProcessWaitMs));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("host_defaults.ini"))));
  EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("sessions.db"))));
  const QStringList open = openToOthers(home.path());
  EXPECT_TRUE(open.isEmpty()) << open.join(QStringLiteral(", ")).toStdString();
}

// A frame saved on a monitor that is gone (no screen shows it) opens on the screen there is, at its size: with no
// window manager to move it, a window left at x = -3000 could not be reached at all.
TEST(RunnerProcess, AFrameSavedOffEveryScreenOpensOnTheScreen) {
  QTemporaryDir home;
  {
    QSettings defaults(home.filePath(QStringLiteral("host_defaults.ini")), QSettings::IniFormat);
    defaults.setValue(QStringLiteral("QuorvaneMainWindow"), QRect(-3000, 100, 1200, 700));
  }
  QProcess program;
  program.setProcessEnvironment(environmentFor(home));
  program.start(binary(), {});
  ASSERT_TRUE(program.waitForStarted(quorvane::testing::kProcessWaitMs));

  // The X server's one screen is 1920 × 1080, all of it available without a window manager.
  const auto frame = findWindowFrame(quorvane::testing::kProcessWaitMs);
  ASSERT_TRUE(frame.has_value()) << program.readAllStandardError().toStdString();
  EXPECT_EQ(*frame, QRect(360, 190, 1200, 700))
      << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(quorvane::testing::kProcessWaitMs));
  EXPECT_EQ(program.exitCode(), 0);
}

// Asked to quit right after its window painted the sessions page, with nothing being written, the program closes
// its stores without waiting out any bound: the exit guard's release closes them, the session database lets go
// of its file at once, and its terminal gets no developer line of the export engine on the way out.
TEST(RunnerProcess, AQuitWithNothingToFinishRunsOutNoWait) {
  QTemporaryDir home;
  QProcess program;
  auto environment = environmentFor(home);
  environment.insert(QStringLiteral("QUORVANE_STARTUP_PAINT_MARKER"), QStringLiteral("1"));
  program.setProcessEnvironment(environment);
  program.start(binary(), {});
  ASSERT_TRUE(program.waitForStarted(quorvane::testing::kProcessWaitMs));
  QByteArray out;
  for (int waited = 0; waited < quorvane::testing::kProcessWaitMs && !out.contains("quorvane: sessions page painted");
       waited += 100) {
    program.waitForReadyRead(100);
    out += program.readAllStandardOutput();
  }
  ASSERT_TRUE(out.contains("quorvane: sessions page painted")) << program.readAllStandardError().toStdString();

  program.terminate();
  ASSERT_TRUE(program.waitForFinished(quorvane::testing::kProcessWaitMs));
  EXPECT_EQ(program.exitCode(), 0);
  const QByteArray errors = program.readAllStandardError();
  EXPECT_FALSE(errors.contains("Background export capability")) << errors.toStdString();
  QFile log(home.filePath(QStringLiteral("diagnostics/diagnostic_log.ndjson")));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray lines = log.readAll();
  EXPECT_TRUE(lines.contains("Closed stores before exit.")) << lines.toStdString();
  for (const char* ranOut : {"Stores were still closing when the exit went ahead.",
                             "The session database still held its file when the quit went ahead.",
                             "had not released SQLite when the wait ended"}) {
    EXPECT_FALSE(lines.contains(ranOut)) << ranOut;
  }
}

TEST(RunnerProcess, ASecondCopyHandsOverToTheFirstAndExits) {
  QTemporaryDir home;
  QProcess first;
  first.setProcessEnvironment(environmentFor(home));
  first.start(binary(), {});
  ASSERT_TRUE(first.waitForStarted(quorvane::testing::kProcessWaitMs));
  ASSERT_TRUE(findWindowSize(quorvane::testing::kProcessWaitMs).has_value());

  QProcess second;
  second.setProcessEnvironment(environmentFor(home));
  second.start(binary(), {});
  ASSERT_TRUE(second.waitForFinished(quorvane::testing::kProcessWaitMs));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  // A copy on another data folder is another library and starts on its own.
  QTemporaryDir otherHome;
  QProcess other;
  other.setProcessEnvironment(environmentFor(otherHome));
  other.start(binary(), {});
  EXPECT_FALSE(other.waitForFinished(3000));
  other.terminate();
  other.waitForFinished(quorvane::testing::kProcessWaitMs);

  first.terminate();
  ASSERT_TRUE(first.waitForFinished(quorvane::testing::kProcessWaitMs));
  EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
