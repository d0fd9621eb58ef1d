/*
 * Gives tests a throwaway PostgreSQL server reached through a Unix socket in its own folder. The
 * constructor either joins the cluster of the whole test run or creates one with initdb and starts
 * it with pg_ctl; a failed step leaves its reason in failure_ and started_ unset. The SQL methods
 * go through runSql, which opens a new connection per call and throws on errors. stop() ends and
 * deletes only a cluster this object owns, and the destructor calls it.
 */
#include "tests/support/postgres_cluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; it hands the child our environment.
extern char** environ;

namespace quorvane::testing {

namespace {

constexpr const char* kSuperuser = "quorvane";

// The first folder holding the program wins, so 15 is preferred over 17. An empty path means none
// has it.
std::filesystem::path postgresBinary(const std::string& name) {
  for (const char* folder : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"}) {
    const auto candidate = std::filesystem::path(folder) / name;
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return {};
}

// initdb and the server refuse to run as root, hence the switch of user below.
bool runningAsRoot() { return ::geteuid() == 0; }

// Under root the cluster's programs run as the postgres system user.
std::vector<std::string> asClusterOwner(std::vector<std::string> argv) {
  if (!runningAsRoot()) return argv;
  // The "--" ends runuser's own options, so "-D" and the like reach the wrapped program.
  std::vector<std::string> wrapped{"runuser", "-u", "postgres", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// A missing file reads as empty text, so a log that was never written can still be added to a
// message.
std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns the first column of the first row. A command, an empty result and an SQL NULL all come
// back as an empty string.
std::string runSql(const std::string& conninfo, const std::string& sql) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.c_str()), &PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn.get()));
  // libpq prints notices to stderr by default, such as the one DROP DATABASE IF EXISTS gives for
  // an absent database.
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
  const auto status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(conn.get()));
  if (status != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return {};
  return PQgetvalue(result.get(), 0, 0);
}

}  // namespace

// Waits for the program and returns its exit code, or -1 if it couldn't be spawned or died from a
// signal. Output is appended, so successive steps can share one log.
int runTestProgram(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in order: stdout must already point at the log when stderr is copied from it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait; giving up then would leave the child unreaped and its status
  // unknown.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PostgresCluster::available() { return !postgresBinary("initdb").empty() && !postgresBinary("pg_ctl").empty(); }

// A failed start isn't retried: later calls get the same object with its failure.
PostgresCluster& PostgresCluster::shared() {
  // Destroyed when the program ends, which stops the cluster and removes its folder.
  static PostgresCluster cluster(true);
  return cluster;
}

std::unique_ptr<PostgresCluster> PostgresCluster::startOwn() {
  return std::unique_ptr<PostgresCluster>(new PostgresCluster(false));
}

PostgresCluster::PostgresCluster(bool useRunCluster) {
#ifdef QUORVANE_TEST_POSTGRES_DIR
  if (useRunCluster) {
    // The cluster a CTest run started for all its test programs (tests/support/postgres_test_cluster.sh): used,
    // and left for the run to stop.
    const std::filesystem::path runCluster = QUORVANE_TEST_POSTGRES_DIR;
    // PostgreSQL names its socket after the port, and 5432 is the default that conninfo() relies
    // on by giving none.
    if (std::filesystem::exists(runCluster / ".s.PGSQL.5432")) {
      folder_ = runCluster;
      try {
        // A socket file can outlive a crashed server, so only an answered query counts as running.
        runSql(conninfo(), "SELECT 1");
        started_ = true;
        owned_ = false;
        return;
      } catch (const std::exception&) {
        folder_.clear();  // a stale socket: start a cluster of this program's own
      }
    }
  }
#else
  (void)useRunCluster;
#endif
  if (!available()) {
    failure_ = "PostgreSQL's server programs are not installed (scripts/deps.sh installs postgresql-15).";
    return;
  }
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real name
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-pg-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure_ = "Could not make the cluster's folder.";
    return;
  }
  folder_ = pattern;
  const auto log = folder_ / "setup.log";
  // mkdtemp makes the folder for its creator alone, so the postgres user couldn't enter it without
  // the chown.
  if (runningAsRoot()) {
    const passwd* owner = ::getpwnam("postgres");
    if (owner == nullptr || ::chown(folder_.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
      failure_ = "Running as root needs the postgres system user to own the cluster.";
      return;
    }
  }
  const auto data = (folder_ / "data").string();
  if (runTestProgram(asClusterOwner({postgresBinary("initdb").string(), "-D", data, "-U", kSuperuser, "--auth=trust",
                                     "--encoding=UTF8", "--locale=C", "--no-sync"}),
                     log) != 0) {
    failure_ = "initdb failed: " + fileText(log);
    return;
  }
  // Unix socket in the cluster's own folder only; no TCP listener, no durability wait.
  const std::string options = "-c listen_addresses='' -k " + folder_.string() + " -c fsync=off -c synchronous_commit=off -c max_connections=1000";
  // With -w, pg_ctl returns once the server accepts connections or 180 seconds have passed, so
  // started_ means ready for use.
  if (runTestProgram(asClusterOwner({postgresBinary("pg_ctl").string(), "-D", data, "-o", options, "-l",
                                     (folder_ / "server.log").string(), "-w", "-t", "180", "start"}),
                     log) != 0) {
    failure_ = "The cluster did not start: " + fileText(log) + fileText(folder_ / "server.log");
    return;
  }
  started_ = true;
}

PostgresCluster::~PostgresCluster() { stop(); }

// May be called repeatedly: started_ and the cleared folder_ make a second call do nothing. A
// folder left by a failed start is removed too.
void PostgresCluster::stop() {
  if (!owned_) return;
  if (started_) {
    // An immediate stop skips the final checkpoint, which is fine only because the data is deleted
    // next.
    runTestProgram(asClusterOwner({postgresBinary("pg_ctl").string(), "-D", (folder_ / "data").string(), "-m",
                                   "immediate", "-w", "stop"}),
                   "/dev/null");
    started_ = false;
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

// Returns an empty string on success. Unlike stop(), it uses the fast mode, which drops open
// sessions but shuts down cleanly, so the databases survive.
std::string PostgresCluster::restart() {
  if (!owned_ || !started_) return "Only a cluster this program started is restarted.";
  const auto log = folder_ / "setup.log";
  // The options of the start (socket folder, no TCP) are kept in postmaster.opts, which restart reuses.
  if (runTestProgram(asClusterOwner({postgresBinary("pg_ctl").string(), "-D", (folder_ / "data").string(), "-m", "fast",
                                     "-l", (folder_ / "server.log").string(), "-w", "-t", "180", "restart"}),
                     log) != 0) {
    return "The cluster did not restart: " + fileText(log);
  }
  return {};
}

// A host that begins with a slash is taken by libpq as a socket folder.
std::string PostgresCluster::conninfo(const std::string& database) const {
  return "host=" + folder_.string() + " user=" + kSuperuser + " dbname=" + database;
}

void PostgresCluster::createDatabase(const std::string& name) {
  // DROP and CREATE are sent separately because neither may run in a transaction block, and
  // several statements in one PQexec form one. The drop throws while another session still uses
  // the database.
  runSql(conninfo(), "DROP DATABASE IF EXISTS \"" + name + "\"");
  runSql(conninfo(), "CREATE DATABASE \"" + name + "\"");
}

void PostgresCluster::execute(const std::string& database, const std::string& sql) { runSql(conninfo(database), sql); }

std::string PostgresCluster::scalar(const std::string& database, const std::string& sql) {
  return runSql(conninfo(database), sql);
}

}  // namespace quorvane::testing
