// Starts two copies of the real program on one data folder under an X server:
// the second must stop at the single-instance lock.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "tests/support/process_waits.h"

namespace {

QString binary() { return qEnvironmentVariable("QUORVANE_BIN_DIR") + QStringLiteral("/quorvane"); }

QProcessEnvironment environmentFor(const QString& home) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUORVANE_HOME"), home);
  env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  env.remove(QStringLiteral("LC_ALL"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  return env;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 100) {
    if (done()) return true;
    QThread::msleep(100);
  }
  return done();
}

QString xdotool(const QStringList& arguments) {
  QProcess tool;
  tool.start(QStringLiteral("xdotool"), arguments);
  tool.waitForFinished(quorvane::testing::kProcessWaitMs);
  return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The first window the process shows. xdotool's search reads every window on the display and ends
// with a BadWindow error when one of them goes while it reads (a program that is starting makes and
// drops windows of its own), so a search that comes back empty is made again.
QString shownWindowOf(qint64 processId) {
  QString window;
  waitUntil(
      [&] {
        window = xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(processId), QStringLiteral("--name"),
                          QStringLiteral("Quorvane")})
                     .section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
      },
      quorvane::testing::kProcessWaitMs);
  return window;
}

// The application's files under the data folder with a digest of each and its
// modification time. The host's own window-frame file is left out: every copy
// of the host keeps its frame there, whichever data folder it serves.
QMap<QString, QString> applicationFiles(const QString& home) {
  QMap<QString, QString> files;
  QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(home).relativeFilePath(path);
    if (relative == QStringLiteral("host_defaults.ini")) continue;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    files[relative] =
        QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()) +
        QLatin1Char(' ') + QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
  }
  return files;
}

// The host's own check keys on the spelling of QUORVANE_HOME, so a second copy
// that reaches the same folder through another path passes it: exactly the
// case the application's lock on the folder is there for.
TEST(StartupProcess, ASecondCopyOnTheSameFolderShowsTheAlreadyRunningPageAndLeavesTheFirstAlone) {
  QTemporaryDir home;
  const QString logFile = home.filePath(QStringLiteral("diagnostics/diagnostic_log.ndjson"));

  QProcess first;
  first.setProcessEnvironment(environmentFor(home.path()));
  first.start(binary(), {});
  ASSERT_TRUE(first.waitForStarted(quorvane::testing::kProcessWaitMs));
  ASSERT_TRUE(waitUntil(
      [&] {
        QFile file(logFile);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("Quorvane desktop starting.");
      },
      quorvane::testing::kProcessWaitMs))
      << first.readAllStandardError().toStdString();
  // The first copy is held still while the second one runs: it keeps its lock, and whatever changes in the
  // folder meanwhile is the second copy's doing, however late the first would otherwise write on a loaded
  // machine.
  ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);
  const QMap<QString, QString> before = applicationFiles(home.path());
  ASSERT_TRUE(before.contains(QStringLiteral("single_instance.lock")));

  QProcess second;
  second.setProcessEnvironment(environmentFor(home.path() + QStringLiteral("/.")));
  second.start(binary(), {});
  ASSERT_TRUE(second.waitForStarted(quorvane::testing::kProcessWaitMs));
  QByteArray secondErrors;
  ASSERT_TRUE(waitUntil(
      [&] {
        second.waitForReadyRead(50);
        secondErrors += second.readAllStandardError();
        return secondErrors.contains("Another Quorvane instance holds the data directory. Refusing to start.");
      },
      quorvane::testing::kProcessWaitMs))
      << secondErrors.toStdString();

  // The page's only control is its button, which has the keyboard: Space presses it.
  const QString window = shownWindowOf(second.processId());
  ASSERT_FALSE(window.isEmpty());
  EXPECT_EQ(second.state(), QProcess::Running);
  xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  QThread::msleep(300);
  xdotool({QStringLiteral("key"), QStringLiteral("space")});

  ASSERT_TRUE(second.waitForFinished(quorvane::testing::kProcessWaitMs)) << "the already-running page did not end its process";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);

  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(applicationFiles(home.path()), before);
  ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGCONT), 0);

  first.terminate();
  ASSERT_TRUE(first.waitForFinished(quorvane::testing::kProcessWaitMs));
  EXPECT_EQ(first.exitCode(), 0);
}

// A data folder that cannot carry the lock (a folder where its lock file goes fails as a read-only drive or
// another user's folder does) is no other copy: the program says which folder and why, shows the page that says
// so rather than the already-running one, and ends at its button.
TEST(StartupProcess, ADataFolderThatCannotBeWrittenIsSaidAsSuchAndEndsAtItsButton) {
  QTemporaryDir home;
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("single_instance.lock")));

  QProcess app;
  app.setProcessEnvironment(environmentFor(home.path()));
  app.start(binary(), {});
  ASSERT_TRUE(app.waitForStarted(quorvane::testing::kProcessWaitMs));
  QByteArray errors;
  ASSERT_TRUE(waitUntil(
      [&] {
        app.waitForReadyRead(50);
        errors += app.readAllStandardError();
        return errors.contains("The data directory cannot be written. Refusing to start.");
      },
      quorvane::testing::kProcessWaitMs))
      << errors.toStdString();
  EXPECT_TRUE(errors.contains(("storageRoot: " + home.path() + " reason: Is a directory").toUtf8())) << errors.toStdString();
  EXPECT_FALSE(errors.contains("Another Quorvane instance")) << errors.toStdString();

  const QString window = shownWindowOf(app.processId());
  ASSERT_FALSE(window.isEmpty());
  xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  QThread::msleep(300);
  xdotool({QStringLiteral("key"), QStringLiteral("space")});
  ASSERT_TRUE(app.waitForFinished(quorvane::testing::kProcessWaitMs)) << "the page did not end its process";
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
  EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("diagnostics/diagnostic_log.ndjson"))));
}

// The operating system drops the lock with the process that held it, so the
// lock file a crashed copy leaves behind never blocks the next start.
TEST(StartupProcess, AfterACrashTheNextStartTakesTheLockAtOnce) {
  QTemporaryDir home;
  const QString logFile = home.filePath(QStringLiteral("diagnostics/diagnostic_log.ndjson"));
  const auto startsLogged = [&] {
    QFile file(logFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count("Quorvane desktop starting.") : 0;
  };

  QProcess crashed;
  crashed.setProcessEnvironment(environmentFor(home.path()));
  crashed.start(binary(), {});
  ASSERT_TRUE(crashed.waitForStarted(quorvane::testing::kProcessWaitMs));
  ASSERT_TRUE(waitUntil([&] { return startsLogged() == 1; }, quorvane::testing::kProcessWaitMs));
  crashed.kill();
  ASSERT_TRUE(crashed.waitForFinished(quorvane::testing::kProcessWaitMs));
  ASSERT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("single_instance.lock"))));

  QProcess next;
  next.setProcessEnvironment(environmentFor(home.path()));
  next.start(binary(), {});
  ASSERT_TRUE(next.waitForStarted(quorvane::testing::kProcessWaitMs));
  EXPECT_TRUE(waitUntil([&] { return startsLogged() == 2; }, quorvane::testing::kProcessWaitMs));
  next.terminate();
  ASSERT_TRUE(next.waitForFinished(quorvane::testing::kProcessWaitMs));
  EXPECT_EQ(next.exitCode(), 0);
  EXPECT_FALSE(next.readAllStandardError().contains("Refusing to start"));
}

}  // namespace
