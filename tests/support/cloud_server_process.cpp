/*
 * Runs the quorvane-server and quorvane-member programs as child processes against databases of a
 * PostgreSQL test cluster. A server object first runs `init` to its end, then starts `serve` and
 * reads its output until the line naming the port, from which it builds its URL. One lazily
 * started server is shared by the test program; the helpers for it work on its database directly
 * or through the server's command line. Failures to start are kept as text in the object, while
 * the member helpers throw.
 */
#include "tests/support/cloud_server_process.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <stdexcept>

#include <unistd.h>

#include "tests/support/postgres_cluster.h"
#include "tests/support/process_waits.h"

namespace quorvane::testing {

namespace {

// The folder comes from the environment at each call, so QUORVANE_BIN_DIR must be set before a
// program is started.
QString serverProgram(bool testHooks = false) {
  return qEnvironmentVariable("QUORVANE_BIN_DIR") + (testHooks ? QStringLiteral("/quorvane-server-test-hooks") : QStringLiteral("/quorvane-server"));
}

}  // namespace

std::pair<int, std::string> runCloudServerCommand(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(serverProgram(), arguments);
  // A program that could not be started ends up here too, since the wait then fails as well. The
  // second wait collects the killed process before `process` is destroyed.
  if (!process.waitForFinished(kProcessWaitMs)) {
    process.kill();
    process.waitForFinished(kProcessWaitMs);
    return {-1, "quorvane-server did not finish"};
  }
  // An exit code means something only after a normal exit, so an end by a signal is answered as
  // -1. The merged channels put error messages into the returned text.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll().toStdString()};
}

// Each failure leaves `url_` invalid, which is how `running()` tells it. The first two returns
// also leave `process_` null, so the other methods check it before use.
CloudServerProcess::CloudServerProcess(std::string database, CloudServerOptions options) {
  auto& cluster = options.cluster != nullptr ? *options.cluster : PostgresCluster::shared();
  if (!cluster.started()) {
    failure_ = cluster.failure();
    return;
  }
  const auto conninfo = QString::fromStdString(cluster.conninfo(database));
  const auto [status, output] = runCloudServerCommand({"init", "--db", conninfo});
  if (status != 0) {
    failure_ = "quorvane-server init failed: " + output;
    return;
  }
  process_ = std::make_unique<QProcess>();
  // Errors of the server go to the test program's own standard error; standard output stays
  // readable here for the listening line.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (!options.temporaryFolder.isEmpty() || !options.environment.isEmpty()) {
    // Setting an environment replaces the inherited one whole, so it starts as a copy of it. The
    // variables are inserted after TMPDIR and win over it when they name it too. Only the first
    // equals sign splits: "A=b=c" sets A to "b=c".
    auto environment = QProcessEnvironment::systemEnvironment();
    if (!options.temporaryFolder.isEmpty()) environment.insert(QStringLiteral("TMPDIR"), options.temporaryFolder);
    for (const auto& variable : options.environment) {
      const auto equals = variable.indexOf(QLatin1Char('='));
      environment.insert(variable.left(equals), variable.mid(equals + 1));
    }
    process_->setProcessEnvironment(environment);
  }
  QStringList arguments{"serve", "--db", conninfo, "--listen", QStringLiteral("127.0.0.1:%1").arg(options.port)};
  if (options.tls) arguments << "--tls-cert" << options.tls->first << "--tls-key" << options.tls->second;
  arguments << options.serveArguments;
  if (options.addressSpaceLimit > 0) {
    // The modifier runs in the child before the server program is loaded, so the limit binds the
    // server and not the test program. It has to be set before `start`.
    process_->setChildProcessModifier([bytes = static_cast<rlim_t>(options.addressSpaceLimit)] {
      const rlimit cap{bytes, bytes};
      ::setrlimit(RLIMIT_AS, &cap);
    });
  }
  process_->start(serverProgram(options.testHooks), arguments);
  static const QRegularExpression listening(QStringLiteral("^Listening on 127\\.0\\.0\\.1:(\\d+)$"));
  // Lines already buffered are still read after the server has ended. The wait limits each
  // silence, not the whole start. A server still alive when the loop gives up stays in `process_`
  // and is ended by the destructor.
  while (process_->state() != QProcess::NotRunning || process_->canReadLine()) {
    if (!process_->canReadLine() && !process_->waitForReadyRead(kProcessWaitMs)) break;
    while (process_->canReadLine()) {
      const auto line = QString::fromUtf8(process_->readLine()).trimmed();
      const auto match = listening.match(line);
      if (match.hasMatch()) {
        url_ = QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(options.tls ? "https" : "http", match.captured(1)));
        return;
      }
    }
  }
  failure_ = "quorvane-server did not start listening";
}

void CloudServerProcess::kill() {
  if (!process_ || process_->state() == QProcess::NotRunning) return;
  process_->kill();
  // Waiting makes sure the process is gone when this returns, so a test can start another server
  // on the same port.
  process_->waitForFinished(kProcessWaitMs);
}

// A server that handles SIGTERM and exits with 0 gives 0; one that the signal itself ends gives
// none, as does one that was not running.
std::optional<int> CloudServerProcess::stop(int waitMs) {
  if (!process_ || process_->state() == QProcess::NotRunning) return std::nullopt;
  process_->terminate();
  if (!process_->waitForFinished(waitMs)) {
    kill();
    return std::nullopt;
  }
  if (process_->exitStatus() != QProcess::NormalExit) return std::nullopt;
  return process_->exitCode();
}

// Asks with SIGTERM first, so that the server can finish its work, and kills it only when the wait
// runs out.
CloudServerProcess::~CloudServerProcess() {
  if (process_ && process_->state() != QProcess::NotRunning) {
    process_->terminate();
    if (!process_->waitForFinished(kProcessWaitMs)) {
      process_->kill();
      process_->waitForFinished(kProcessWaitMs);
    }
  }
}

// Process 4242 gets "cloud_4242". The name stays the same for the life of the process, so the
// helpers can rebuild it instead of storing it.
std::string sharedCloudDatabase() { return "cloud_" + std::to_string(::getpid()); }

namespace {
std::unique_ptr<CloudServerProcess> sharedServer;
// Stopped while the application object still exists, before the cluster goes at exit.
void stopSharedServer() {
  // The server goes first, so that its own connections are closed before its database is dropped.
  sharedServer.reset();
  try {
    PostgresCluster::shared().execute("postgres", "DROP DATABASE IF EXISTS \"" + sharedCloudDatabase() + "\" WITH (FORCE)");
  } catch (const std::exception&) {
    // The cluster is going anyway.
  }
}
}  // namespace

// When the cluster did not start, the server object is made all the same and carries the cluster's
// failure. A server that failed is kept, so later callers get the same failure rather than a new
// attempt.
CloudServerProcess& CloudServerProcess::shared() {
  if (!sharedServer) {
    auto& cluster = PostgresCluster::shared();
    if (cluster.started()) cluster.createDatabase(sharedCloudDatabase());
    sharedServer = std::make_unique<CloudServerProcess>(sharedCloudDatabase());
    // Qt runs this routine when the application object is destroyed.
    qAddPostRoutine(stopSharedServer);
  }
  return *sharedServer;
}

void clearSharedCloudServer() {
  // A server running a backend job keeps its transaction open while its reads wait on another connection: a
  // TRUNCATE queued behind that transaction would hold those reads, and so the job, for ever. The clear gives
  // way after a moment instead, and tries again once the job had its turn.
  constexpr int kTries = 30;
  // Leaves by the return or by the last attempt's exception. Other database errors are retried as
  // well, so a lasting one surfaces after the thirtieth try.
  for (int attempt = 1;; ++attempt) {
    try {
      // The large objects are unlinked before the TRUNCATE, because their oids are found only in
      // the rows of `objects`; emptied first, the table would leave them behind.
      PostgresCluster::shared().execute(
          sharedCloudDatabase(),
          "SET lock_timeout = '1s'; SELECT lo_unlink(oid) FROM objects; TRUNCATE documents, document_fields, objects, "
          "members, refresh_tokens, desktop_links, bug_reports, changes, cloud_jobs, sign_in_failures");
      return;
    } catch (const std::exception&) {
      if (attempt == kTries) throw;
    }
  }
}

// `shared()` must have run before this, as it creates the database and has its tables laid.
std::string addSharedServerMember(const std::string& name) {
  return addServerMember(PostgresCluster::shared().conninfo(sharedCloudDatabase()), name);
}

std::string addServerMember(const std::string& conninfo, const std::string& name) {
  const auto [status, output] = runCloudServerCommand(
      {"members", "add", QString::fromStdString(name), "--db", QString::fromStdString(conninfo)});
  // The pattern may match anywhere in the output, which holds the command's error text too. The
  // newline straight after the twenty characters keeps a longer password from being cut short.
  static const QRegularExpression password(QStringLiteral("One-time password: ([0-9A-Z]{20})\n"));
  const auto match = password.match(QString::fromStdString(output));
  // Also linked into the server's benchmark, which has no test framework: a failure is thrown.
  if (status != 0 || !match.hasMatch()) throw std::runtime_error("members add " + name + " failed: " + output);
  return match.captured(1).toStdString();
}

std::string sharedServerMemberUid(const std::string& name) {
  return PostgresCluster::shared().scalar(sharedCloudDatabase(), "SELECT uid FROM members WHERE name = '" + name + "'");
}

std::pair<int, std::string> approveDeviceLink(const QUrl& server, const std::string& code, const std::string& member,
                                              const std::string& password) {
  // A fresh folder for each call, so no data of the tool carries over between approvals. Declared
  // before `process`, it is removed after the process object is gone.
  QTemporaryDir toolHome;
  QProcess process;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QUORVANE_HOME", toolHome.path());
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(qEnvironmentVariable("QUORVANE_BIN_DIR") + "/quorvane-member",
                {"link", "approve", QString::fromStdString(code), "--server", server.toString(), "--member",
                 QString::fromStdString(member)});
  process.write(QByteArray::fromStdString(password + "\n"));
  // Closing the channel gives the tool an end of input after the password line, so a further read
  // does not block until the wait runs out.
  process.closeWriteChannel();
  if (!process.waitForFinished(kProcessWaitMs)) {
    process.kill();
    process.waitForFinished(kProcessWaitMs);
    return {-1, "quorvane-member did not finish"};
  }
  return {process.exitCode(), process.readAll().toStdString()};
}

}  // namespace quorvane::testing
