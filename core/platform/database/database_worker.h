#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/platform/async/resume_on.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/database.h"
#include "core/platform/database/state_error.h"

namespace quorvane::db {

// A thread of its own that alone holds one SQLite connection and runs jobs on it
// one at a time, in the order they were posted. Callers await a job's result
// with co_await; results and notices come back as queued calls on the event loop
// of the thread that started the worker, so that thread never blocks.
class DatabaseWorker {
 public:
  // Notices of the worker's life, delivered on the starting thread.
  struct Notices {
    std::function<void()> started;           // the thread runs and has tried to open the connection
    std::function<void()> shutdown;          // the connection was closed on request
    std::function<void(std::string)> error;  // text of an error that escaped the worker's loop
    std::function<void()> exit;              // the thread has ended
  };

  // Runs on the worker thread before the connection opens; a throw refuses the open
  // (every job fails with it) and the file is never opened for writing.
  using OpenCheck = std::function<void(const std::filesystem::path&)>;

  // Starts the thread. Before its first job it runs `checkBeforeOpen`, creates the
  // file's missing parent folders and opens the connection; when that fails, every
  // job fails with the error. Fails (on the calling thread) only when the thread
  // cannot be started.
  static std::shared_ptr<DatabaseWorker> start(std::filesystem::path file, std::string debugName, Notices notices,
                                               OpenCheck checkBeforeOpen = {});

  ~DatabaseWorker();
  DatabaseWorker(const DatabaseWorker&) = delete;
  DatabaseWorker& operator=(const DatabaseWorker&) = delete;

  // Runs `job` on the worker with its connection and yields its result, or fails
  // with its error. A job posted after shutdown fails with a StateError.
  template <typename T>
  QCoro::Task<T> run(std::function<T(Database&)> job);

  // Lets the jobs already posted finish, then closes the connection, sends the
  // shutdown notice and ends the thread. Later jobs are refused. Safe to call twice.
  void shutdown();
  bool isAcceptingJobs() const;

  // Runs `fn` on the starting thread's event loop; callable from any thread.
  void notifyOwner(std::function<void()> fn);

 private:
  struct Job {
    std::function<void(Database&)> run;
    std::function<void(std::exception_ptr)> fail;
  };
  struct Shared;

  template <typename T>
  struct Outcome {
    Settled<T> result;
    std::coroutine_handle<> waiter;
  };

  template <typename T>
  class Awaiter;

  explicit DatabaseWorker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  bool post(Job job);
  QObject* context() const;
  static void threadMain(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

template <typename T>
class DatabaseWorker::Awaiter {
 public:
  using OutcomeType = Outcome<T>;

  Awaiter(DatabaseWorker* worker, std::function<T(Database&)> job)
      : worker_(worker), job_(std::move(job)), outcome_(std::make_shared<OutcomeType>()) {}

  bool await_ready() const noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> waiter) {
    outcome_->waiter = waiter;
    QObject* context = worker_->context();
    auto outcome = outcome_;
    Job job;
    job.run = [outcome, work = std::move(job_), context](Database& db) {
      outcome->result = settleNow([&] { return work(db); });
      resumeOn(context, outcome->waiter);
    };
    job.fail = [outcome, context](std::exception_ptr error) {
      outcome->result.error = std::move(error);
      resumeOn(context, outcome->waiter);
    };
    if (worker_->post(std::move(job))) return true;
    outcome_->result.error = std::make_exception_ptr(StateError("The database worker has stopped."));
    return false;
  }

  T await_resume() { return std::move(outcome_->result).get(); }

 private:
  DatabaseWorker* worker_;
  std::function<T(Database&)> job_;
  std::shared_ptr<OutcomeType> outcome_;
};

template <typename T>
QCoro::Task<T> DatabaseWorker::run(std::function<T(Database&)> job) {
  Awaiter<T> awaiter(this, std::move(job));
  if constexpr (std::is_void_v<T>) {
    co_await awaiter;
  } else {
    co_return co_await awaiter;
  }
}

}  // namespace quorvane::db
