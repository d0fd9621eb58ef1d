#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/domain/cloud_path.h"

namespace quorvane::cloud {

// The backend's triggered functions, whichever cloud runs them: work that follows commits of chosen documents,
// as a hosted backend's document triggers would. A cloud queues a job (the function's name and the written
// document's path) in the same transaction as a member's commit, and runs queued jobs later; a job may run
// twice, so a function reads the current documents and writes what follows from them. Functions are added
// before the cloud first commits or drains; from then on the table is only read (from any thread).
class CloudFunctions {
 public:
  // Whether a document path (its segments) starts the function.
  using Trigger = std::function<bool(const std::vector<std::string>& segments)>;
  // The function's work for the document at `path` that a commit wrote.
  using Body = std::function<QCoro::Task<void>(std::string path)>;

  // What became of a job that was run.
  enum class JobOutcome {
    finished,   // done, or failed for good (logged): the job goes
    postponed,  // failed for a passing reason (the database busy, the store unavailable): the job stays queued
    unknown,    // no function of this build has the job's name: it waits for a build that has
  };

  virtual ~CloudFunctions() = default;

  // Registers a function by a name stored in its job rows.
  void add(std::string name, Trigger trigger, Body body);
  // The names of the functions a document written at `path` starts.
  std::vector<std::string> functionsStartedBy(const CloudPath& path) const;
  // Runs the function a job names for its path; the caller keeps this object alive until it settles.
  QCoro::Task<JobOutcome> runJob(std::string function, std::string path) const;

 protected:
  // One queued job: its row's id, the function it names and the path of the document written.
  struct Job {
    std::int64_t id = 0;
    std::string function;
    std::string path;
  };

  // A failure as a log line gives it: its code and message.
  static std::string describeFailure(const std::exception_ptr& error);

  // Runs the queued jobs in the order of their ids until none is left past the last one taken. A drain asked
  // for while one runs joins it: the running drain looks past its last job again once it is through. A queue
  // that cannot be read ends the drain (logged); a job that cannot be ended stays queued (logged). The caller
  // keeps this object alive until it settles.
  QCoro::Task<void> drainJobs();
  // A drain is running.
  bool isDraining() const { return draining_; }
  // The first job queued after the id `after` that this process may run; none when none is left.
  virtual QCoro::Task<std::optional<Job>> takeJob(std::int64_t after) = 0;
  // Ends a job that ran: `finished` says whether it leaves the queue.
  virtual QCoro::Task<void> endJob(Job job, bool finished) = 0;

 private:
  struct Function {
    std::string name;
    Trigger trigger;
    Body body;
  };
  std::vector<Function> functions_;
  bool draining_ = false;
  bool drainAgain_ = false;
};

}  // namespace quorvane::cloud
