#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/platform/async/resume_on.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log_capture.h"

namespace quorvane {

// Thrown by WorkerPool::run when the pool takes no more work (it was shut
// down, or there is no event loop to bring the result back to).
class WorkerUnavailableError : public std::runtime_error {
 public:
  explicit WorkerUnavailableError(const std::string& pool) : std::runtime_error("worker_unavailable: " + pool) {}
};

namespace detail {

// A QRunnable that owns a move-only callable.
template <typename F>
class CallableRunnable final : public QRunnable {
 public:
  explicit CallableRunnable(F f) : f_(std::move(f)) { setAutoDelete(true); }
  void run() override { f_(); }

 private:
  F f_;
};

template <typename R>
struct WorkerOutcome {
  std::vector<CapturedLogLine> lines;
  Settled<R> result;
};

}  // namespace detail

// Background threads for long work. A job gets copies of its inputs, runs on
// a pool thread and hands back a plain value; the caller awaits it on its own
// event loop:
//
//   const Summary summary = co_await WorkerPool::shared().run(&summarise, rows);
//
// What the job logs is captured on the worker and logged again on the
// caller's loop once the result is back (also when it failed). Jobs must not
// touch shared mutable state: they see only their copied arguments.
class WorkerPool {
 public:
  // maxThreads is clamped to at least 1. A pool of one thread runs its jobs
  // one after another on that thread.
  WorkerPool(std::string name, int maxThreads);
  // Stops taking work and waits for the running jobs.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process-wide pool for short, independent jobs (one thread per core).
  static WorkerPool& shared();

  // The process-wide pool for looks at files and folders the user picked (cards, drives, network shares),
  // which a hung mount can hold for good: such a probe holds one of these few threads, never one of
  // shared()'s, whose saves and deliveries then still run. Probes beyond them wait their turn (their callers
  // give up after their time limit). Never destroyed, so leaving never waits on a thread stuck in a mount.
  static WorkerPool& fileProbes();
  static constexpr int kFileProbeThreads = 8;

  const std::string& name() const { return name_; }
  int maxThreads() const { return pool_.maxThreadCount(); }
  // New work is refused from now on; jobs already queued still run.
  void shutdown() { accepting_ = false; }
  bool isAccepting() const { return accepting_; }

  // Ends the work of every pool of the process, for a program that is ending: no pool takes work from now on,
  // the jobs already queued run, and every pool thread is back from its last job. Each program calls it before
  // its application object goes: a job hands its result back by posting to the caller's loop and then waking
  // that loop's event dispatcher, and a thread still in that call as the application (its dispatcher) and the
  // statics after it went would touch freed memory. The file probes, which a hung mount may hold for good, lose
  // the jobs not yet started and are waited for at most `stuckProbeLimit`; `limit` bounds the whole wait (none:
  // as long as the work takes). True when no pool has work left.
  static bool finishAll(std::optional<std::chrono::milliseconds> limit = std::nullopt,
                        std::chrono::milliseconds stuckProbeLimit = kStuckProbeLimit);
  static constexpr std::chrono::milliseconds kStuckProbeLimit{2'000};

  // Runs fn(args...) on a pool thread. Fails with WorkerUnavailableError when
  // the pool cannot start it, or with the job's own exception.
  template <typename Fn, typename... Args>
  auto run(Fn fn, Args... args) -> QCoro::Task<std::invoke_result_t<Fn&, Args&...>> {
    return start<false>(std::move(fn), std::move(args)...);
  }

  // run(), but the job goes ahead of every job still waiting for a thread: for the one step a caller waits
  // on while more jobs are queued behind it.
  template <typename Fn, typename... Args>
  auto runFirst(Fn fn, Args... args) -> QCoro::Task<std::invoke_result_t<Fn&, Args&...>> {
    return startOn<false>(this, kAheadPriority, std::move(fn), std::move(args)...);
  }

  // The same, but when the pool cannot start the job it runs inline on the
  // calling thread instead.
  template <typename Fn, typename... Args>
  auto runOrInline(Fn fn, Args... args) -> QCoro::Task<std::invoke_result_t<Fn&, Args&...>> {
    return start<true>(std::move(fn), std::move(args)...);
  }

 private:
  static constexpr int kAheadPriority = 1;

  // Hands the job to a pool thread, ahead of waiting jobs of a lower priority; false when the pool cannot
  // take it.
  bool submit(QRunnable* runnable, int priority);

  template <typename R>
  struct Awaiter {
    WorkerPool* pool;
    QObject* context;  // lives on the awaiting thread; the result is delivered there
    // Pointers into the awaiting coroutine's frame only: g++ 12 may await a
    // copy of a named awaiter, so the awaiter itself holds no state.
    std::function<void()>* body;
    bool* started;
    int priority;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
      auto job = [body = std::move(*body), context = context, handle]() {
        body();
        resumeOn(context, handle);
      };
      auto* runnable = new detail::CallableRunnable<decltype(job)>(std::move(job));
      *started = pool->submit(runnable, priority);
      if (!*started) delete runnable;
      return *started;
    }
    void await_resume() const noexcept {}
  };

  template <bool inlineFallback, typename Fn, typename... Args>
  static QCoro::Task<std::invoke_result_t<Fn&, Args&...>> startOn(WorkerPool* pool, int priority, Fn fn,
                                                                   Args... args) {
    using R = std::invoke_result_t<Fn&, Args&...>;
    static_assert(!std::is_reference_v<R>, "a worker hands back a value, never a reference into its memory");
    detail::WorkerOutcome<R> outcome;
    auto call = [&fn, &args...]() -> decltype(auto) { return fn(args...); };
    QObject context;
    bool started = false;
    std::function<void()> body = [&outcome, &call] {
      AppLogLineCapture capture;
      outcome.result = settleNow(call);
      outcome.lines = capture.take();
    };
    Awaiter<R> awaiter{pool, &context, &body, &started, priority};
    co_await awaiter;
    if (!started) {
      if constexpr (!inlineFallback) {
        throw WorkerUnavailableError(pool->name());
      } else {
        co_return call();
      }
    }
    replayAppLogLines(outcome.lines);
    if constexpr (std::is_void_v<R>) {
      std::move(outcome.result).get();
    } else {
      co_return std::move(outcome.result).get();
    }
  }

  template <bool inlineFallback, typename Fn, typename... Args>
  auto start(Fn fn, Args... args) {
    return startOn<inlineFallback>(this, 0, std::move(fn), std::move(args)...);
  }

  std::string name_;
  QThreadPool pool_;
  std::atomic<bool> accepting_{true};
  // The file probes: work a hung mount may hold for good.
  bool mayHang_ = false;
};

}  // namespace quorvane
