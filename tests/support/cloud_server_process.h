#pragma once

#include <cstdint>

#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorvane::testing {

class PostgresCluster;

struct CloudServerOptions {
  // The certificate chain and key files (PEM): the server speaks HTTPS only and its URL is https.
  std::optional<std::pair<QString, QString>> tls;
  // Where the server keeps its temporary files (TMPDIR); empty: the inherited one.
  QString temporaryFolder;
  // The cluster holding the database; none: the test program's shared one.
  PostgresCluster* cluster = nullptr;
  // The loopback port to listen on; 0: one the system picks. A server started again on the port of one that
  // stopped is the same server to its clients.
  int port = 0;
  // More options of `serve` (its limits: --max-connections-per-address N, ...).
  QStringList serveArguments;
  // Variables added to the server's environment, as "NAME=value".
  QStringList environment;
  // The server's test build (quorvane-server-test-hooks), which takes the QUORVANE_SERVER_* hooks of `environment`;
  // the installed server reads none of them.
  bool testHooks = false;
  // The address-space limit (RLIMIT_AS) the server starts under, in bytes; 0: the test program's own.
  std::uint64_t addressSpaceLimit = 0;
};

// A quorvane-server process (from QUORVANE_BIN_DIR; its test build when asked) serving a database of the test program's PostgreSQL cluster
// on 127.0.0.1 at a port the system picks. Terminated when destroyed.
class CloudServerProcess {
 public:
  // Initialises the database's tables (`init`), then serves it; `failure()` says why when it could not.
  explicit CloudServerProcess(std::string database, CloudServerOptions options = {});
  ~CloudServerProcess();
  CloudServerProcess(const CloudServerProcess&) = delete;
  CloudServerProcess& operator=(const CloudServerProcess&) = delete;

  bool running() const { return url_.isValid(); }
  const std::string& failure() const { return failure_; }
  QUrl url() const { return url_; }
  // The server's process id; 0 when it is not running.
  qint64 pid() const { return process_ ? process_->processId() : 0; }
  // Ends the server at once (SIGKILL), as a crash or a lost machine would: nothing it holds is finished.
  void kill();
  // Stops the server as a service manager does (SIGTERM) and waits up to `waitMs` for its end: its exit status,
  // none when it did not end by then (it is then killed) or ended by a signal.
  std::optional<int> stop(int waitMs);

  // One server of this test program on `sharedCloudDatabase()`, started on first use; its data is emptied by
  // `clearSharedCloudServer` between tests, and the database dropped when the program ends.
  static CloudServerProcess& shared();

 private:
  std::unique_ptr<QProcess> process_;
  QUrl url_;
  std::string failure_;
};

// The database of the shared server in the cluster: one of this process's own, as test processes may share a
// cluster.
std::string sharedCloudDatabase();

// Removes every document, object, member, sign-in and device link of the shared server's database (its signing
// keys stay).
void clearSharedCloudServer();

// Runs quorvane-server with the arguments; answers its exit status and what it printed.
std::pair<int, std::string> runCloudServerCommand(const QStringList& arguments);

// Adds a member to the shared server's database with the server's command; answers the one-time password it
// printed (empty, with a test failure, when it printed none).
std::string addSharedServerMember(const std::string& name);
// The same for the database at `conninfo`.
std::string addServerMember(const std::string& conninfo, const std::string& name);

// The uid the shared server's database gave the member.
std::string sharedServerMemberUid(const std::string& name);

// As the member's phone would: `quorvane-member link approve CODE --server URL --member NAME` with the password
// on standard input, from a data folder of its own. Answers the tool's exit status and what it printed.
std::pair<int, std::string> approveDeviceLink(const QUrl& server, const std::string& code, const std::string& member,
                                              const std::string& password);

}  // namespace quorvane::testing
