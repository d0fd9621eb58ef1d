#pragma once

#include <QCoro/QCoroTask>
#include <functional>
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
  // A failure as a log line gives it: its code and message.
  static std::string describeFailure(const std::exception_ptr& error);

 private:
  struct Function {
    std::string name;
    Trigger trigger;
    Body body;
  };
  std::vector<Function> functions_;
};

}  // namespace quorvane::cloud
