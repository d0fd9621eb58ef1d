#include "core/platform/database/database_worker.h"

#include <pthread.h>

#include <thread>

#include "core/platform/database/error_text.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::db {

struct DatabaseWorker::Shared {
  std::filesystem::path file;
  std::string debugName;
  Notices notices;
  OpenCheck checkBeforeOpen;
  std::unique_ptr<QObject, void (*)(QObject*)> context{nullptr, [](QObject* o) { o->deleteLater(); }};

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool accepting = true;
  bool stopRequested = false;

  void notify(std::function<void()> fn) {
    if (!fn) return;
    QMetaObject::invokeMethod(context.get(), std::move(fn), Qt::QueuedConnection);
  }
};

std::shared_ptr<DatabaseWorker> DatabaseWorker::start(std::filesystem::path file, std::string debugName,
                                                      Notices notices, OpenCheck checkBeforeOpen) {
  auto shared = std::make_shared<Shared>();
  shared->file = std::move(file);
  shared->debugName = std::move(debugName);
  shared->notices = std::move(notices);
  shared->checkBeforeOpen = std::move(checkBeforeOpen);
  shared->context.reset(new QObject());
  std::thread thread(&DatabaseWorker::threadMain, shared);
  thread.detach();
  return std::shared_ptr<DatabaseWorker>(new DatabaseWorker(std::move(shared)));
}

DatabaseWorker::~DatabaseWorker() { shutdown(); }

QObject* DatabaseWorker::context() const { return shared_->context.get(); }

bool DatabaseWorker::post(Job job) {
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->accepting) return false;
    shared_->jobs.push_back(std::move(job));
  }
  shared_->wake.notify_one();
  return true;
}

void DatabaseWorker::shutdown() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->accepting = false;
    shared_->stopRequested = true;
  }
  shared_->wake.notify_one();
}

void DatabaseWorker::notifyOwner(std::function<void()> fn) { shared_->notify(std::move(fn)); }

bool DatabaseWorker::isAcceptingJobs() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->accepting;
}

void DatabaseWorker::threadMain(std::shared_ptr<Shared> shared) {
  pthread_setname_np(pthread_self(), shared->debugName.substr(0, 15).c_str());
  try {
    std::unique_ptr<Database> db;
    std::exception_ptr openError;
    try {
      if (shared->checkBeforeOpen) shared->checkBeforeOpen(shared->file);
      if (shared->file.has_parent_path()) createPrivateFolders(shared->file.parent_path());
      db = std::make_unique<Database>(shared->file);
    } catch (...) {
      openError = std::current_exception();
    }
    shared->notify(shared->notices.started);
    for (;;) {
      Job job;
      {
        std::unique_lock lock(shared->mutex);
        shared->wake.wait(lock, [&] { return !shared->jobs.empty() || shared->stopRequested; });
        if (shared->jobs.empty()) break;
        job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
      }
      if (db) {
        job.run(*db);
      } else {
        job.fail(openError);
      }
    }
    db.reset();
    shared->notify(shared->notices.shutdown);
  } catch (...) {
    const auto error = std::current_exception();
    std::deque<Job> orphans;
    {
      std::lock_guard lock(shared->mutex);
      shared->accepting = false;
      orphans.swap(shared->jobs);
    }
    for (auto& job : orphans) job.fail(error);
    const std::string text = describeError(error);
    auto onError = shared->notices.error;
    if (onError) shared->notify([onError, text] { onError(text); });
  }
  shared->notify(shared->notices.exit);
}

}  // namespace quorvane::db
