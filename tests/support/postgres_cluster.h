#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::testing {

// A throwaway PostgreSQL cluster for one test program (or, under CTest, one shared by the run's test programs,
// each test process keeping to databases of its own): initdb into a fresh temporary folder, the server listening
// on a Unix socket in that folder only (no TCP), stopped and the folder removed when the program ends.
// PostgreSQL refuses to run as root, so under root the folder is handed to the "postgres" system user and every
// cluster program runs through `runuser -u postgres`.
class PostgresCluster {
 public:
  // The cluster of this test program, started on first use; fails the calling test when it cannot start.
  static PostgresCluster& shared();
  // Whether PostgreSQL's server programs are installed here.
  static bool available();
  // A cluster of the caller's own, never the run's shared one: for tests that restart it or cut its connections
  // wholesale, which would fail other programs' tests on a shared cluster. Stopped and removed when destroyed.
  static std::unique_ptr<PostgresCluster> startOwn();

  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  bool started() const { return started_; }
  const std::string& failure() const { return failure_; }
  // libpq connection text for a database of the cluster.
  std::string conninfo(const std::string& database = "postgres") const;
  // Creates a database (dropping one of that name first).
  void createDatabase(const std::string& name);
  // Runs SQL in a database; throws std::runtime_error with the server's message on failure.
  void execute(const std::string& database, const std::string& sql);
  // The first column of the first row of a query, as text ("" when there is no row).
  std::string scalar(const std::string& database, const std::string& sql);
  // Restarts the server of a cluster this program started (pg_ctl restart, fast: every connection is ended),
  // waiting until it accepts connections again. Answers why it could not ("" when it did).
  std::string restart();

 private:
  explicit PostgresCluster(bool useRunCluster);
  void stop();

  std::filesystem::path folder_;
  bool started_ = false;
  bool owned_ = true;  // started by this program, so stopped and removed by it
  std::string failure_;
};

// Runs a program (argv[0] found on PATH or given whole) and answers its exit status; its output goes to `log`.
int runTestProgram(const std::vector<std::string>& argv, const std::filesystem::path& log);

}  // namespace quorvane::testing
