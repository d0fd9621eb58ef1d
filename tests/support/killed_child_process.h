#pragma once

// Work ended by kill -9: a child run of this test program (the one child test chosen by its name) tells the
// parent on its standard output how far it got ("started", a "progress" line per step, "done"), and the parent
// kills it (SIGKILL) at a point it chooses.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdio>
#include <map>

#include "tests/support/process_waits.h"

namespace quorvane::testing {

// In the child: one line to the parent, at once.
inline void tellParent(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// Runs the child test `childTest` ("Suite.Name") with the variables `environment` added to this process's, and
// kills it once it printed `progressLines` progress lines after "started" and then `afterMs` went by, or lets it
// end when it says "done" first. True when it was killed.
inline bool runChildAndKill(const QString& childTest, const std::map<QString, QString>& environment,
                            int progressLines, int afterMs) {
  QProcess child;
  auto variables = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : environment) variables.insert(name, value);
  child.setProcessEnvironment(variables);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + childTest, "--gtest_brief=1"});
  if (!child.waitForStarted(kProcessWaitMs)) {
    ADD_FAILURE() << "the child did not start";
    return false;
  }
  bool started = false;
  int progress = 0;
  QByteArray pending;
  while (child.state() != QProcess::NotRunning) {
    if (!child.waitForReadyRead(kProcessWaitMs)) break;
    pending += child.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = pending.indexOf('\n')) >= 0) {
      const QByteArray line = pending.left(end).trimmed();
      pending.remove(0, end + 1);
      if (line == "started") started = true;
      if (line == "progress" && started) ++progress;
      if (line == "done") {
        child.waitForFinished(kProcessWaitMs);
        return false;
      }
    }
    if (started && progress >= progressLines) {
      if (afterMs > 0) QThread::msleep(static_cast<unsigned long>(afterMs));
      child.kill();
      child.waitForFinished(kProcessWaitMs);
      return true;
    }
  }
  child.waitForFinished(kProcessWaitMs);
  return false;
}

}  // namespace quorvane::testing
