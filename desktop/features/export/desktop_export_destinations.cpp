#include "desktop/features/export/desktop_export_destinations.h"

#include <QDir>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStringList>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/export/desktop_export_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/delivered_file_mode.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/time/clock.h"
#include "desktop/platform/native_file_panels.h"

namespace quorvane::desktop {

namespace fs = std::filesystem;

namespace {

const AppLogger& destinationLog() { return AppLog::of("desktop.export_destination"); }

// Destination files hold a few hundred entries at most; deeper text is not ours.
constexpr int kMaxDestinationsDepth = 8;
constexpr int kMaxNumberedName = 99;
// The key of the noted claims in the destinations file; queue entry ids are never this.
constexpr const char* kClaimsKey = "claims";

void recordFailure(std::exception_ptr error, const char* reason) {
  auto reporting = AppObservability::recordNonFatal(std::move(error), StackTrace{}, reason, "desktop.video_export");
}

// Nothing at all at the path: no file, no folder, no link (dangling or not).
bool nothingAt(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// An empty regular file of our own making at the path (never a link, a folder or a file with bytes).
bool emptyFileAt(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// Takes `target`'s name for an export by creating its partial, empty, exclusively (never through a link):
// nothing stands under the name itself until the finished video is moved there. 0, or the failure's errno.
int claimPartialOf(const fs::path& target) {
  const fs::path partial = exportPartialOf(target);
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace

Json DesktopExportDestination::toJson() const {
  Json json{{"path", path}, {"delivered", delivered}};
  if (claimReleased) json["claimReleased"] = true;
  return json;
}

std::optional<DesktopExportDestination> DesktopExportDestination::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto path = value.find("path");
  if (path == value.end() || !path->is_string() || path->get<std::string>().empty()) return std::nullopt;
  const auto flag = [&value](const char* key) {
    const auto it = value.find(key);
    return it != value.end() && it->is_boolean() && it->get<bool>();
  };
  return DesktopExportDestination{path->get<std::string>(), flag("delivered"), flag("claimReleased")};
}

// ---- Store.

DesktopExportDestinationStore::DesktopExportDestinationStore(fs::path directory)
    : file_(std::move(directory) / kFileName) {}

bool DesktopExportDestinationStore::ensureLoaded() {
  if (cache_) return true;
  const RegularFileRead read = readRegularFile(file_);
  if (read.status == RegularFileStatus::missing) {
    cache_.emplace();
    return true;
  }
  if (read.status != RegularFileStatus::read) {
    unreadable_ = true;
    recordFailure(std::make_exception_ptr(std::runtime_error("Export destinations file could not be read.")),
                  "export_destination_store_read_failed");
    return false;
  }
  const std::optional<Json> root = parseJsonText(read.bytes, kMaxDestinationsDepth);
  if (!root) {
    unreadable_ = true;
    recordFailure(std::make_exception_ptr(std::runtime_error("Export destinations file is not valid JSON.")),
                  "export_destination_store_read_failed");
    return false;
  }
  Entries entries;
  if (root->is_object()) {
    for (const auto& [id, value] : root->items()) {
      if (id == kClaimsKey) {
        if (!value.is_array()) continue;
        for (const auto& path : value) {
          if (path.is_string() && !path.get<std::string>().empty()) claims_.push_back(path.get<std::string>());
        }
        continue;
      }
      if (auto destination = DesktopExportDestination::fromJson(value)) entries.emplace_back(id, *destination);
    }
  } else {
    // Valid JSON of another shape holds no destination of ours; it is kept aside rather than overwritten.
    unreadable_ = true;
  }
  cache_ = std::move(entries);
  return true;
}

QCoro::Task<std::map<std::string, DesktopExportDestination>> DesktopExportDestinationStore::load() {
  std::map<std::string, DesktopExportDestination> copy;
  if (ensureLoaded()) {
    for (const auto& [id, destination] : *cache_) copy.emplace(id, destination);
  }
  co_return copy;
}

QCoro::Task<void> DesktopExportDestinationStore::record(std::string entryId, std::string path) {
  if (!ensureLoaded()) cache_.emplace();  // the unreadable file is set aside before the write below
  bool replaced = false;
  for (auto& [id, destination] : *cache_) {
    if (id == entryId) {
      destination = DesktopExportDestination{path, false};
      replaced = true;
    }
  }
  if (!replaced) cache_->emplace_back(entryId, DesktopExportDestination{path, false});
  // The claim on the name is the entry's from now on.
  std::erase(claims_, path);
  co_await save();
}

QCoro::Task<void> DesktopExportDestinationStore::markDelivered(std::string entryId) {
  auto marking = mark(std::move(entryId), &DesktopExportDestination::delivered);
  co_await std::move(marking);
}

QCoro::Task<void> DesktopExportDestinationStore::markClaimReleased(std::string entryId) {
  auto marking = mark(std::move(entryId), &DesktopExportDestination::claimReleased);
  co_await std::move(marking);
}

QCoro::Task<void> DesktopExportDestinationStore::mark(std::string entryId, bool DesktopExportDestination::*flag) {
  if (!ensureLoaded()) co_return;
  bool changed = false;
  for (auto& [id, destination] : *cache_) {
    if (id == entryId && !(destination.*flag)) {
      destination.*flag = true;
      changed = true;
    }
  }
  if (changed) co_await save();
}

QCoro::Task<bool> DesktopExportDestinationStore::claimStands(fs::path target) {
  if (!ensureLoaded()) co_return false;
  const std::string path = target.string();
  co_return std::any_of(cache_->begin(), cache_->end(), [&path](const auto& entry) {
    return entry.second.path == path && !entry.second.delivered && !entry.second.claimReleased;
  });
}

QCoro::Task<void> DesktopExportDestinationStore::claim(fs::path target) {
  if (!ensureLoaded()) cache_.emplace();  // as for record: the unreadable file is set aside before the write
  const std::string path = target.string();
  claims_.push_back(path);
  auto noting = settle(save());
  auto noted = co_await std::move(noting);
  if (noted.failed()) {
    std::erase(claims_, path);
    std::rethrow_exception(noted.error);
  }
  if (const int error = claimPartialOf(target); error != 0) {
    std::erase(claims_, path);
    auto forgetting = settle(save());
    co_await std::move(forgetting);
    if (error == EEXIST) throw DesktopSaveNameTaken(target);
    throw std::system_error(error, std::generic_category(), "cannot claim the export's name");
  }
}

QCoro::Task<void> DesktopExportDestinationStore::release(fs::path target) {
  if (!ensureLoaded()) co_return;
  const std::string path = target.string();
  if (std::find(claims_.begin(), claims_.end(), path) == claims_.end()) co_return;
  // Only the claim's own empty partial goes; anything written there since stays.
  const fs::path partial = exportPartialOf(target);
  std::error_code error;
  if (emptyFileAt(partial)) fs::remove(partial, error);
  if (error) destinationLog().debug("Unqueued export claim not removed.", {{"os_error", error.value()}});
  std::erase(claims_, path);
  co_await save();
}

QCoro::Task<int> DesktopExportDestinationStore::releaseUnqueuedClaims() {
  if (!ensureLoaded() || claims_.empty()) co_return 0;
  int removed = 0;
  for (const auto& path : std::exchange(claims_, {})) {
    const fs::path partial = exportPartialOf(fs::path(path));
    std::error_code error;
    if (emptyFileAt(partial) && fs::remove(partial, error)) ++removed;
  }
  destinationLog().info("Gave back the names the last run claimed for exports it never queued.",
                        {{"removed", removed}});
  co_await save();
  co_return removed;
}

void DesktopExportDestinationStore::setUnreadableAside() {
  if (!unreadable_) return;
  if (nothingAt(file_)) {
    unreadable_ = false;
    return;
  }
  fs::path aside = file_;
  aside += ".unreadable-" + std::to_string(Clock::current().nowMs());
  fs::rename(file_, aside);  // a failure stops the write: the file is never overwritten unread
  unreadable_ = false;
  videoExportLog().warning("Set an unreadable export destinations file aside", {{"file", aside.filename().string()}});
}

QCoro::Task<void> DesktopExportDestinationStore::save() {
  pending_ = true;
  if (saving_) {
    // The write under way is of older contents: this change is on disk once the next turn of that loop wrote.
    auto written = std::make_shared<Completer<void>>();
    waiters_.push_back(written);
    auto waiting = written->future().wait();
    co_await std::move(waiting);
    co_return;
  }
  saving_ = true;
  while (pending_) {
    pending_ = false;
    auto covered = std::exchange(waiters_, {});
    Json root = Json::object();
    for (const auto& [id, destination] : *cache_) root[id] = destination.toJson();
    if (!claims_.empty()) root[kClaimsKey] = claims_;
    auto writing = settleAction([this, text = jsonCompactText(root)]() -> QCoro::Task<void> {
      setUnreadableAside();
      auto write = atomicWriteString(file_, text);
      co_await std::move(write);
    });
    auto written = co_await std::move(writing);
    if (written.failed()) {
      pending_ = true;
      saving_ = false;
      recordFailure(written.error, "export_destination_store_write_failed");
      for (const auto& waiter : covered) waiter->fail(written.error);
      for (const auto& waiter : std::exchange(waiters_, {})) waiter->fail(written.error);
      std::rethrow_exception(written.error);
    }
    for (const auto& waiter : covered) waiter->complete();
  }
  saving_ = false;
}

// ---- Delivery.

std::string nameOf(DesktopExportDeliveryOutcome outcome) {
  return outcome == DesktopExportDeliveryOutcome::delivered ? "delivered" : "failed";
}

DesktopExportDestinationDelivery::DesktopExportDestinationDelivery(
    Watch watch, std::shared_ptr<DesktopExportDestinationStore> store, HostJobOf hostJobOf, QObject* parent)
    : QObject(parent), store_(std::move(store)), hostJobOf_(std::move(hostJobOf)) {
  subscription_ = watch([this](const DisplayJobs& jobs) { onJobs(jobs); });
}

DesktopExportDestinationDelivery::~DesktopExportDestinationDelivery() { *alive_ = false; }

std::optional<DesktopExportDeliveryOutcome> DesktopExportDestinationDelivery::outcomeFor(
    const std::string& entryId) const {
  const auto it = outcomes_.find(entryId);
  if (it == outcomes_.end()) return std::nullopt;
  return it->second;
}

void DesktopExportDestinationDelivery::onJobs(const DisplayJobs& jobs) {
  std::set<std::string> unfinished;
  for (const auto& job : jobs) {
    if (session_video::isActive(job.state)) unfinished.insert(job.jobId);
  }
  for (const auto& job : jobs) {
    if (job.state == session_video::SessionVideoExportJobState::failed ||
        job.state == session_video::SessionVideoExportJobState::cancelled) {
      if (discarded_.insert(job.jobId).second) auto discarding = discard(job.jobId, unfinished);
      continue;
    }
    if (job.state != session_video::SessionVideoExportJobState::completed || !job.exportFile) continue;
    if (!handled_.insert(job.jobId).second) continue;
    auto delivering = deliver(job.jobId, job.exportFile->path, hostJobOf_ ? hostJobOf_(job.jobId) : std::nullopt);
  }
}

QCoro::Task<void> DesktopExportDestinationDelivery::whenIdle() {
  if (running_ == 0) co_return;
  auto done = std::make_shared<Completer<void>>();
  idleWaiters_.push_back([done] { done->complete(); });
  auto waiting = done->future().wait();
  co_await std::move(waiting);
}

QCoro::Task<void> DesktopExportDestinationDelivery::deliver(std::string entryId, std::string renderedPath,
                                                           std::optional<std::string> hostJobId) {
  auto alive = alive_;
  ++running_;
  auto loading = store_->load();
  const auto destinations = co_await std::move(loading);
  if (!*alive) co_return;
  const auto it = destinations.find(entryId);
  if (it != destinations.end() && !it->second.delivered) {
    std::error_code error;
    if (!fs::is_regular_file(renderedPath, error)) {
      videoExportLog().warning("Finished export has no rendered file to deliver.", {{"entry", entryId}});
      report(entryId, DesktopExportDeliveryOutcome::failed);
    } else {
      // Across file systems the move is a copy of the whole video: it runs on a worker, never on the loop.
      auto moving = settle(WorkerPool::shared().run(
          [](const std::string& rendered, const std::string& chosen, const std::string& jobId,
             const std::optional<std::string>& hostJob) {
            // A stored path is used only when absolute with an existing folder; no folder is ever created.
            const fs::path target(chosen);
            if (!target.is_absolute() || !fs::is_directory(target.parent_path())) {
              throw fs::filesystem_error("Export destination is not an absolute path in an existing folder", target,
                                         std::make_error_code(std::errc::no_such_file_or_directory));
            }
            moveExportOnto(rendered, target);
            // The folder the job rendered into was made for it alone, named after the host's job (or the
            // entry); emptied, it goes.
            const fs::path folder = fs::path(rendered).parent_path();
            const bool ownFolder = folder.filename() == jobId || (hostJob && folder.filename() == *hostJob);
            std::error_code ignored;
            if (ownFolder && fs::is_empty(folder, ignored) && !ignored) fs::remove(folder, ignored);
          },
          renderedPath, it->second.path, entryId, hostJobId));
      const auto moved = co_await std::move(moving);
      if (!*alive) co_return;
      if (moved.failed()) {
        recordFailure(moved.error, "export_destination_delivery_failed");
        report(entryId, DesktopExportDeliveryOutcome::failed);
      } else {
        // The file is at its destination whatever the bookkeeping does: a failed write is reported and the
        // next save of the store carries the flag.
        auto marking = settle(store_->markDelivered(entryId));
        co_await std::move(marking);
        if (!*alive) co_return;
        videoExportLog().info("Export delivered to the chosen destination.", {{"entry", entryId}});
        report(entryId, DesktopExportDeliveryOutcome::delivered);
      }
    }
  }
  finishedOne();
}

void DesktopExportDestinationDelivery::finishedOne() {
  if (--running_ == 0) {
    auto waiters = std::move(idleWaiters_);
    idleWaiters_.clear();
    for (auto& waiter : waiters) waiter();
  }
}

QCoro::Task<void> DesktopExportDestinationDelivery::discard(std::string entryId, std::set<std::string> unfinished) {
  auto alive = alive_;
  auto loading = store_->load();
  const auto destinations = co_await std::move(loading);
  if (!*alive) co_return;
  const auto it = destinations.find(entryId);
  if (it == destinations.end() || it->second.delivered) co_return;
  // A retry of it still under way holds the same name with a claim of its own.
  for (const auto& id : unfinished) {
    const auto other = destinations.find(id);
    if (other != destinations.end() && other->second.path == it->second.path) co_return;
  }
  // Given back already (at an earlier start): whatever stands beside the name since is not the export's.
  if (it->second.claimReleased) co_return;
  // An export that will not come gives its name back: its empty claim goes, once. Nothing at the name itself
  // is touched: a file there is the driver's, an empty one they chose to replace among them.
  const fs::path partial = exportPartialOf(fs::path(it->second.path));
  std::error_code error;
  if (emptyFileAt(partial) && fs::remove(partial, error)) {
    videoExportLog().info("Removed what an export that did not finish held under its chosen name.",
                          {{"entry", entryId}, {"file", partial.filename().string()}});
  }
  // A partial holding bytes (a copy cut off) is still the export's own; once none stands, the claim is gone,
  // noted before the delivery counts as idle.
  if (!nothingAt(partial)) co_return;
  ++running_;
  const auto store = store_;
  auto releasing = settle(store->markClaimReleased(entryId));
  co_await std::move(releasing);
  if (*alive) finishedOne();
}

void DesktopExportDestinationDelivery::report(const std::string& entryId, DesktopExportDeliveryOutcome value) {
  outcomes_[entryId] = value;
  emit outcome(entryId, value);
}

// ---- Moving, choosing and claiming.

fs::path exportPartialOf(const fs::path& target) {
  fs::path partial = target;
  partial += ".part";
  return partial;
}

void moveExportOnto(const fs::path& file, const fs::path& target) {
  // What a copy cut off by a quit or a crash left is ours to replace.
  const fs::path partial = exportPartialOf(target);
  // It arrives with the mode of a file the user saves there, not the render's private one.
  const mode_t mode = deliveredFileMode(target);
  setDeliveredFileMode(-1, file, mode, target);
  std::error_code error;
  fs::rename(file, target, error);
  if (!error) {
    fs::remove(partial, error);
    return;
  }
  if (error != std::errc::cross_device_link) throw fs::filesystem_error("Could not move the export", file, target, error);
  copyFileAtomicallyThrough(file, target, partial, mode);
  fs::remove(file);
}

QStringList desktopSaveNameFilters(const QString& mimeType) {
  const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
  if (!type.isValid() || type.isDefault() || type.globPatterns().isEmpty()) return {};
  return {type.filterString()};
}

QStringList desktopSaveNameFiltersForName(const std::string& fileName) {
  const std::string extension = desktopFileExtensionOf(fs::path(fileName).filename().string());
  if (extension.size() < 2) return {};
  const QString pattern = QStringLiteral("*") + QString::fromStdString(extension).toLower();
  const QMimeType type = QMimeDatabase().mimeTypeForFile(pattern.mid(1), QMimeDatabase::MatchExtension);
  if (type.isValid() && !type.isDefault() && type.globPatterns().contains(pattern)) return {type.filterString()};
  return {pattern};
}

QString desktopSavePanelFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

QCoro::Task<std::optional<DesktopSaveChoice>> chooseDesktopSaveDestination(
    QPointer<QWidget> parent, std::shared_ptr<DesktopExportDestinationStore> claims, std::string suggestedName,
    QString mimeType, QFileDialog::Options options) {
  // The claim beside the name must fit the file system too.
  auto choosing = chooseDesktopSaveFile(std::move(parent), std::move(suggestedName), std::move(mimeType), options,
                                        exportPartialOf(fs::path()).string().size());
  std::optional<DesktopSaveChoice> choice = co_await std::move(choosing);
  if (!choice) co_return std::nullopt;
  // The partial beside the name keeps it taken until delivery; nothing stands under the name itself, and a
  // file the user chose to replace stays as it is until the finished video replaces it. A partial already
  // there is not ours: the name is taken.
  if (!nothingAt(exportPartialOf(choice->path))) throw DesktopSaveNameTaken(choice->path);
  if (claims) {
    auto claiming = claims->claim(choice->path);
    co_await std::move(claiming);
  } else if (const int error = claimPartialOf(choice->path); error != 0) {
    if (error == EEXIST) throw DesktopSaveNameTaken(choice->path);
    throw std::system_error(error, std::generic_category(), "cannot claim the export's name");
  }
  choice->created = true;
  co_return choice;
}

QCoro::Task<std::optional<DesktopSaveChoice>> chooseDesktopSaveFile(QPointer<QWidget> parent, std::string suggestedName,
                                                                    QString mimeType, QFileDialog::Options options,
                                                                    std::size_t room) {
  NativeFilePanelRequest request;
  request.suggestedName = QString::fromStdString(suggestedName);
  request.nameFilters =
      mimeType.isEmpty() ? desktopSaveNameFiltersForName(suggestedName) : desktopSaveNameFilters(mimeType);
  request.directory = desktopSavePanelFolder();
  request.options = options;
  auto showing = showNativeFilePanel(NativeFilePanel::saveFile, parent.data(), std::move(request));
  const NativeFilePanelAnswer answer = co_await std::move(showing);
  if (!answer || answer->empty() || answer->front().empty() || !answer->front().is_absolute()) co_return std::nullopt;
  // The panel takes any name; one the file system cannot hold is refused here, before any work is done for it.
  if (auto tooLong = fileNameTooLongFor(answer->front(), room)) throw std::move(*tooLong);
  std::optional<DesktopSaveChoice> choice = DesktopSaveChoice{answer->front(), false};
  co_return choice;
}

QCoro::Task<std::optional<fs::path>> chooseDesktopSaveFolder(QPointer<QWidget> parent) {
  auto showing = showNativeFilePanel(NativeFilePanel::chooseFolder, parent.data(), {});
  const NativeFilePanelAnswer answer = co_await std::move(showing);
  if (!answer || answer->empty() || answer->front().empty()) co_return std::nullopt;
  std::optional<fs::path> folder = answer->front();
  co_return folder;
}

QCoro::Task<void> releaseDesktopSaveChoice(std::shared_ptr<DesktopExportDestinationStore> claims,
                                           DesktopSaveChoice choice) {
  if (!choice.created || !claims) co_return;
  auto releasing = claims->release(choice.path);
  co_await std::move(releasing);
}

std::string desktopFileExtensionOf(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return fileName.substr(dot);
}

std::optional<fs::path> desktopUnclaimedPath(const fs::path& folder, const std::string& fileName) {
  const std::string extension = desktopFileExtensionOf(fileName);
  const std::string stem = fileName.substr(0, fileName.size() - extension.size());
  for (int number = 1; number <= kMaxNumberedName; ++number) {
    const std::string name = number == 1 ? stem + extension : stem + " (" + std::to_string(number) + ")" + extension;
    fs::path candidate = folder / name;
    // A name another export has claimed (its partial stands beside it) is taken too.
    if (nothingAt(candidate) && nothingAt(exportPartialOf(candidate))) return candidate;
  }
  return std::nullopt;
}

QCoro::Task<std::optional<fs::path>> claimDesktopSaveDestinationIn(std::shared_ptr<DesktopExportDestinationStore> claims,
                                                                   fs::path folder, std::string fileName) {
  const auto free = desktopUnclaimedPath(folder, fileName);
  if (!free) {
    destinationLog().warning("Batch save destination not claimed: every numbered name is taken.");
    co_return std::nullopt;
  }
  auto claiming = settle(claims->claim(*free));
  auto claimed = co_await std::move(claiming);
  if (claimed.failed()) {
    destinationLog().warning("Batch save destination not claimed: the folder refused the file.",
                             {{"errorType", db::errorTypeName(claimed.error)}});
    co_return std::nullopt;
  }
  co_return free;
}

}  // namespace quorvane::desktop
