// Starts the real host program under an X server and looks at it from outside.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>

namespace {

QString binary() { return qEnvironmentVariable("QUORVANE_BIN_DIR") + QStringLiteral("/quorvane"); }

QProcessEnvironment environmentFor(const QTemporaryDir& home) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUORVANE_HOME"), home.path());
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  return env;
}

// The size of the top-level window titled "Quorvane", from xwininfo, once it is mapped.
std::optional<QSize> findWindowSize(int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 100) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Quorvane")});
    info.waitForFinished(5000);
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    const auto width = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(out);
    const auto height = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(out);
    if (out.contains(QStringLiteral("IsViewable")) && width.hasMatch() && height.hasMatch()) {
      return QSize(width.captured(1).toInt(), height.captured(1).toInt());
    }
    QThread::msleep(100);
  }
  return std::nullopt;
}

TEST(RunnerProcess, OpensItsWindowAtTheDefaultSizeAndQuitsCleanly) {
  QTemporaryDir home;
  QProcess first;
  first.setProcessEnvironment(environmentFor(home));
  first.start(binary(), {});
  ASSERT_TRUE(first.waitForStarted(10000));

  // The X server's screen is 1920 × 1080: the first start is capped at 1440 × 900.
  const auto size = findWindowSize(20000);
  ASSERT_TRUE(size.has_value()) << first.readAllStandardError().toStdString();
  EXPECT_EQ(*size, QSize(1440, 900));

  first.terminate();
  ASSERT_TRUE(first.waitForFinished(10000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("host_defaults.ini"))));
}

TEST(RunnerProcess, ASecondCopyHandsOverToTheFirstAndExits) {
  QTemporaryDir home;
  QProcess first;
  first.setProcessEnvironment(environmentFor(home));
  first.start(binary(), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  ASSERT_TRUE(findWindowSize(20000).has_value());

  QProcess second;
  second.setProcessEnvironment(environmentFor(home));
  second.start(binary(), {});
  ASSERT_TRUE(second.waitForFinished(20000));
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
  other.waitForFinished(10000);

  first.terminate();
  ASSERT_TRUE(first.waitForFinished(10000));
  EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
