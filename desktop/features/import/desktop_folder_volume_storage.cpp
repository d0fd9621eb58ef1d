/*
 * Finds folders and linked footage again after their drive moved or was remounted, using grants
 * stored as a JSON object of folder path to base64 bookmark. A path is first tried as it stands;
 * if it does not read, the grants of the folders around it are restored through the host and the
 * rest of the path is joined to the folder's present place. Footage that lies elsewhere is matched
 * against an index of the readable folders. Restores and searches are held as shared futures, so
 * simultaneous callers wait for one result. No lock guards this state, so calls belong on one
 * thread.
 */
#include "desktop/features/import/desktop_folder_volume_storage.h"

#include <QByteArray>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/features/session_video/data/video_import_log_values.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/channels/method_channel_error.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

namespace {

using session_video::footagePathTag;

const AppLogger& folderLog() { return AppLog::of("desktop.import.folder"); }

// Decoding stops at the first illegal character and gives none, so a damaged text is not sent to
// the host as a shortened bookmark.
std::optional<std::vector<std::uint8_t>> strictBase64(const std::string& text) {
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return std::vector<std::uint8_t>(decoded.decoded.begin(), decoded.decoded.end());
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toBase64().toStdString();
}

// What a readability check saw: readable, gone, or an error number.
struct Readability {
  bool readable = false;
  int error = 0;
};

Readability checkReadable(const std::string& path, bool isDirectory) {
  struct stat status {};
  // A missing path is an answer, not a failure: ENOENT and ENOTDIR become error 0, which
  // isReadable does not log. Another error, such as EACCES, keeps its number.
  if (::stat(path.c_str(), &status) != 0) return {false, errno == ENOENT || errno == ENOTDIR ? 0 : errno};
  if (isDirectory) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return {false, errno};
    // readdir returns null both at the end and on an error, so errno is cleared first and saved
    // before closedir can change it. One entry is read because opendir can succeed on a folder
    // whose entries cannot be read.
    errno = 0;
    (void)::readdir(dir);
    const int error = errno;
    ::closedir(dir);
    return {error == 0, error};
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {false, errno};
  ::close(fd);
  return {true, 0};
}

}  // namespace

bool isWithinFolder(const std::string& path, const std::string& root) {
  if (path == root) return true;
  if (root.empty()) return false;
  // The slash keeps sibling names apart: root /media/card gives the prefix /media/card/, so
  // /media/card2/a.mp4 is outside. Only text is compared; links and ".." are not resolved.
  const std::string prefix = root.ends_with('/') ? root : root + "/";
  return path.starts_with(prefix);
}

// Path /media/card/DCIM/a.mp4 with root /media/card gives DCIM/a.mp4. The root itself and a path
// outside it both give an empty text, so the caller must know beforehand that the path lies
// within.
std::string relativeSuffix(const std::string& path, const std::string& root) {
  if (path == root || root.empty()) return {};
  const std::string prefix = root.ends_with('/') ? root : root + "/";
  return path.starts_with(prefix) ? path.substr(prefix.size()) : std::string();
}

// The base class is built first, before preferences and picker are moved into the members.
// relocator_ receives clock_, so clock_ must stay declared ahead of it.
DesktopFolderVolumeStorage::DesktopFolderVolumeStorage(std::shared_ptr<PreferencesStore> preferences,
                                                       std::shared_ptr<DesktopFolderBookmarkAccess> access,
                                                       Options options)
    : FolderVolumeStorage(preferences, options.plainPicker, options.workers),
      preferences_(std::move(preferences)),
      access_(std::move(access)),
      plainPicker_(std::move(options.plainPicker)),
      clock_(options.clock ? std::move(options.clock) : Clock::currentShared()),
      relocator_(std::move(options.relocator), clock_) {}

// The registry as stored: anything but a JSON object of texts reads as empty, members of another kind are
// dropped; unreadable text stays stored until the next write replaces it.
const DesktopFolderVolumeStorage::Registry& DesktopFolderVolumeStorage::readBookmarkRegistry() {
  // The preference is read once; after that the member counts, and rememberBookmark changes it in
  // place. Do not hold the returned reference over a co_await, because an added folder can move
  // the entries.
  if (bookmarkRegistry_) return *bookmarkRegistry_;
  Registry registry;
  const auto text = preferences_ ? preferences_->getString(kBookmarksPreferenceKey) : std::nullopt;
  if (text && !text->empty()) {
    const auto parsed = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
      for (const auto& [name, value] : parsed.items()) {
        if (value.is_string()) registry.emplace_back(name, value.get<std::string>());
      }
    }
  }
  bookmarkRegistry_ = std::move(registry);
  return *bookmarkRegistry_;
}

QCoro::Task<void> DesktopFolderVolumeStorage::rememberBookmark(std::string path, std::vector<std::uint8_t> bookmark) {
  // Readers await bookmarkWrites_.whenIdle() before they use the registry, so that they see grants
  // still queued here. The closure owns its path and text and does not depend on the caller's
  // values.
  auto writing = bookmarkWrites_.run([this, path = std::move(path), text = base64(bookmark)] {
    readBookmarkRegistry();
    auto& registry = *bookmarkRegistry_;
    const auto member = std::find_if(registry.begin(), registry.end(), [&](const auto& m) { return m.first == path; });
    if (member != registry.end()) {
      member->second = text;
    } else {
      registry.emplace_back(path, text);
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [folder, stored] : registry) json[folder] = stored;
    // The grant is already in memory, so a failed store leaves it usable, and the next write
    // stores the whole registry again.
    if (preferences_ && !preferences_->setString(kBookmarksPreferenceKey, json.dump())) {
      folderLog().warning("Folder grants could not be stored.");
    }
  });
  co_await std::move(writing);
}

void DesktopFolderVolumeStorage::logRestoreFailure(const std::string& path, const std::string& code,
                                                   bool quiet) const {
  const LogFields fields{{"folder", footagePathTag(path)}, {"code", code}};
  if (quiet) {
    folderLog().trace("A remembered external-folder grant could not be restored.", fields);
  } else {
    folderLog().info("A remembered external-folder grant could not be restored.", fields);
  }
}

void DesktopFolderVolumeStorage::rememberUnmounted(const std::string& path) {
  // The set also limits the log: a folder is reported once until forgetFootageSearch clears it.
  if (!unmountedRoots_.insert(path).second) return;
  folderLog().info("A remembered folder did not mount; it is looked for only on mounted volumes until Retry.",
                   {{"folder", footagePathTag(path)}});
}

QCoro::Task<DesktopFolderVolumeStorage::Grant> DesktopFolderVolumeStorage::restoreBookmark(std::string path,
                                                                                          std::string stored,
                                                                                          RestoreFlags flags) {
  // A folder that failed to mount before is still resolved, but the host is not asked to mount it
  // again.
  const bool mount = flags.mount && !unmountedRoots_.contains(path);
  if (flags.force) restores_.erase(path);
  // A caller that may not mount does not wait for a mount in progress. It goes on without the
  // folder and notes it, so that startRestore can drop a footage search made meanwhile.
  if (!flags.mount && mountingRestores_.contains(path)) {
    skippedWhileMounting_.insert(path);
    co_return std::nullopt;
  }
  // Resolved grants stay in the map, so this branch serves a finished restore as well as a running
  // one, without a new host call.
  if (const auto pending = restores_.find(path); pending != restores_.end()) {
    const SharedFuture<Grant> shared = pending->second;
    auto waiting = settle(shared.wait());
    Settled<Grant> outcome = co_await std::move(waiting);
    const auto dropShared = [&] {
      // During the wait a forced restore may have put a newer future under the same path; the
      // comparison keeps that one in place.
      if (const auto held = restores_.find(path); held != restores_.end() && held->second == shared) {
        restores_.erase(held);
      }
    };
    if (!outcome.failed()) {
      Grant grant = std::move(outcome).get();
      if (!grant) dropShared();
      co_return grant;
    }
    dropShared();
    try {
      // Each waiter logs the failure by its own quiet flag. Only channel errors end as none;
      // another exception passes on to the caller.
      std::rethrow_exception(outcome.error);
    } catch (const channels::MethodChannelError& error) {
      if (!error.isNotImplemented()) logRestoreFailure(path, error.code(), flags.quiet);
    }
    co_return std::nullopt;
  }
  auto bytes = strictBase64(stored);
  if (!bytes) co_return std::nullopt;
  auto starting = startRestore(path, std::move(*bytes), mount, flags);
  Grant grant = co_await std::move(starting);
  co_return grant;
}

QCoro::Task<DesktopFolderVolumeStorage::Grant> DesktopFolderVolumeStorage::startRestore(
    std::string path, std::vector<std::uint8_t> bytes, bool mount, RestoreFlags flags) {
  Completer<Grant> done;
  const SharedFuture<Grant> shared = done.future();
  // Entered before the first co_await, so a second caller finds this future instead of starting
  // another restore.
  restores_.insert_or_assign(path, shared);
  if (mount) mountingRestores_.insert(path);
  const std::int64_t startedAt = clock_->nowMicros();
  auto resolving = settle(access_->resolveBookmark(std::move(bytes), mount));
  Settled<Grant> outcome = co_await std::move(resolving);
  const std::int64_t elapsed = clock_->nowMicros() - startedAt;
  if (mount) {
    mountingRestores_.erase(path);
    const bool skipped = skippedWhileMounting_.erase(path) > 0;
    // A search that skipped this folder during the mount may have an index without it. Once the
    // mount gave a grant, the search is dropped and the next footageIndex call builds a new one.
    if (skipped && !outcome.failed() && outcome.value && *outcome.value) footageSearch_.reset();
  }
  const auto dropShared = [&] {
    if (const auto held = restores_.find(path); held != restores_.end() && held->second == shared) restores_.erase(held);
  };
  const auto logSlow = [&](const std::string& result) {
    // Times are in microseconds: 2,500,000 is logged as elapsedMs 2500, while 999,999 is under the
    // limit of one second and is not logged.
    if (elapsed < 1'000'000) return;
    folderLog().info("Restoring a remembered external-folder grant was slow.",
                     {{"folder", footagePathTag(path)}, {"elapsedMs", elapsed / 1000}, {"mount", mount},
                      {"outcome", result}});
  };
  if (!outcome.failed()) {
    Grant grant = *outcome.value;
    logSlow(grant ? "resolved" : "none");
    if (!grant) dropShared();
    done.complete(grant);
    co_return grant;
  }
  // The future leaves the map before it fails, so a caller that tries again on hearing of the
  // error gets a new restore, not the failed one.
  dropShared();
  done.fail(outcome.error);
  try {
    std::rethrow_exception(outcome.error);
  } catch (const channels::MethodChannelError& error) {
    if (error.isNotImplemented()) co_return std::nullopt;
    // Only a failure with mounting allowed marks the folder; without it, the same code does not
    // show that a mount would fail.
    if (mount && error.code() == "bookmark_resolution_failed") rememberUnmounted(path);
    logSlow(error.code());
    logRestoreFailure(path, error.code(), flags.quiet);
  }
  co_return std::nullopt;
}

QCoro::Task<bool> DesktopFolderVolumeStorage::isReadable(std::string path, bool isDirectory) {
  Readability seen;
  try {
    // Runs on a worker under a time limit, because a system call on a drive that no longer answers
    // can block for long.
    auto checking = WorkerPool::fileProbes().run(&checkReadable, path, isDirectory);
    auto limited = withinTimeLimit(std::move(checking), kProbeTimeLimit, clock_);
    seen = co_await std::move(limited);
  } catch (const TimeLimitExceeded&) {
    seen = Readability{false, ETIMEDOUT};
  } catch (const WorkerUnavailableError&) {
    // Without a worker the check runs on the calling thread, where no time limit applies.
    seen = checkReadable(path, isDirectory);
  }
  if (!seen.readable && seen.error != 0) {
    folderLog().info("Remembered external path is no longer readable; re-grant needed.",
                     {{"folder", footagePathTag(path)}, {"error", std::string(std::strerror(seen.error))}});
  }
  co_return seen.readable;
}

// Unlike isReadable, this neither falls back to the calling thread nor logs: a folder that cannot
// be checked is simply left out of the search.
QCoro::Task<bool> DesktopFolderVolumeStorage::isListable(std::string path) {
  try {
    auto checking = WorkerPool::fileProbes().run(&checkReadable, std::move(path), true);
    auto limited = withinTimeLimit(std::move(checking), kProbeTimeLimit, clock_);
    const Readability seen = co_await std::move(limited);
    co_return seen.readable;
  } catch (const TimeLimitExceeded&) {
    co_return false;
  } catch (const WorkerUnavailableError&) {
    co_return false;
  }
}

QCoro::Task<std::optional<std::string>> DesktopFolderVolumeStorage::readableCandidateForRestoredRoot(
    bool isDirectory, std::string root, DesktopFolderBookmarkGrant grant, std::string path) {
  // For root /media/a, grant path /media/b and path /media/a/DCIM/x.mp4 the suffix is DCIM/x.mp4
  // and the candidate /media/b/DCIM/x.mp4.
  const std::string suffix = relativeSuffix(path, root);
  const std::string candidate = suffix.empty() ? grant.path : grant.path + "/" + suffix;
  // The bookmark is kept under the old root, which stored paths still name, and under the new
  // place, whether or not the candidate then reads.
  auto remembering = rememberBookmark(root, grant.bookmark);
  co_await std::move(remembering);
  if (grant.path != root) {
    auto rememberingMoved = rememberBookmark(grant.path, grant.bookmark);
    co_await std::move(rememberingMoved);
  }
  auto checking = isReadable(candidate, isDirectory);
  if (co_await std::move(checking)) co_return candidate;
  co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> DesktopFolderVolumeStorage::resolvePersistedPath(std::string path,
                                                                                       bool isDirectory) {
  auto checking = isReadable(path, isDirectory);
  if (co_await std::move(checking)) co_return path;
  auto idle = bookmarkWrites_.whenIdle();
  co_await std::move(idle);
  Registry candidates;
  for (const auto& member : readBookmarkRegistry()) {
    if (isWithinFolder(path, member.first)) candidates.push_back(member);
  }
  // The deepest folder is tried first: for /media/card/DCIM/a.mp4, a grant on /media/card/DCIM
  // comes before one on /media/card. The candidates are copies because the loop's awaits can add
  // to the registry.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [folder, stored] : candidates) {
    // Tells a grant held from an earlier call from one just made. Only the held one is worth a
    // forced restore; after a new one that did not lead to the path, the next folder is tried.
    const bool heldBefore = restores_.contains(folder);
    auto restoring = restoreBookmark(folder, stored, {});
    Grant grant = co_await std::move(restoring);
    if (!grant) continue;
    auto trying = readableCandidateForRestoredRoot(isDirectory, folder, *grant, path);
    if (auto found = co_await std::move(trying)) {
      folderLog().info("Restored access to linked external footage.", {{"folder", footagePathTag(folder)}});
      co_return found;
    }
    restores_.erase(folder);
    if (!heldBefore) continue;
    // The grant may be from before the drive was mounted again.
    auto forcing = restoreBookmark(folder, stored, {.force = true});
    Grant fresh = co_await std::move(forcing);
    if (fresh) {
      auto retrying = readableCandidateForRestoredRoot(isDirectory, folder, *fresh, path);
      if (auto found = co_await std::move(retrying)) {
        folderLog().info("Refreshed access after an external drive remounted.", {{"folder", footagePathTag(folder)}});
        co_return found;
      }
    }
    restores_.erase(folder);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> DesktopFolderVolumeStorage::resolveLinkedFilePath(std::string path) {
  auto resolving = resolvePersistedPath(std::move(path), false);
  co_return co_await std::move(resolving);
}

QCoro::Task<std::optional<session_video::UsbVolume>> DesktopFolderVolumeStorage::resolveGrantedVolume() {
  const auto stored = preferences_ ? preferences_->getString(kFolderPreferenceKey) : std::nullopt;
  if (!stored || stored->empty()) co_return std::nullopt;
  auto resolving = resolvePersistedPath(*stored, true);
  const auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::nullopt;
  // A stored value implies that preferences_ is set. Saving the new place lets the next call
  // succeed at its first check.
  if (*resolved != *stored) preferences_->setString(kFolderPreferenceKey, *resolved);
  co_return session_video::folderVolume(*resolved);
}

QCoro::Task<std::optional<session_video::UsbVolume>> DesktopFolderVolumeStorage::requestVolumeAccess() {
  std::optional<std::string> path;
  Grant grant;
  bool noChannel = false;
  try {
    auto picking = access_->pickFolder(folderPrompt);
    grant = co_await std::move(picking);
    if (grant) path = grant->path;
  } catch (const channels::MethodChannelError& error) {
    // Only a host without the channel leads to the plain picker; another host error ends the
    // request as none.
    if (!error.isNotImplemented()) {
      folderLog().warning("The folder picker could not create a persistent grant.", {{"code", error.code()}});
      co_return std::nullopt;
    }
    noChannel = true;
  }
  if (noChannel && plainPicker_) {
    auto picking = plainPicker_();
    path = co_await std::move(picking);
  }
  if (!path || path->empty()) {
    folderLog().info("Folder grant cancelled.");
    co_return std::nullopt;
  }
  // A folder from the plain picker has no bookmark, so it is saved as the last folder but not in
  // the registry.
  if (grant) {
    auto remembering = rememberBookmark(*path, grant->bookmark);
    co_await std::move(remembering);
  }
  if (preferences_) preferences_->setString(kFolderPreferenceKey, *path);
  std::erase(recentFolders_, *path);
  recentFolders_.insert(recentFolders_.begin(), *path);
  folderLog().info("Folder granted.", {{"folder", footagePathTag(*path)}});
  // Done before the listeners run, so that a resolve started by one of them searches afresh and
  // may mount again.
  forgetFootageSearch();
  ++grantRevision_;
  for (const auto& listener : grantListeners_) listener(grantRevision_);
  co_return session_video::folderVolume(*path);
}

// A running search is not stopped and still answers its waiters, but new callers start another.
void DesktopFolderVolumeStorage::forgetFootageSearch() {
  footageSearch_.reset();
  unmountedRoots_.clear();
}

// roots belongs to the calling coroutine, which must await this call before it uses or leaves the
// list.
QCoro::Task<void> DesktopFolderVolumeStorage::addSearchRoot(std::vector<std::string>& roots, std::string path) {
  if (path.empty() || std::find(roots.begin(), roots.end(), path) != roots.end()) co_return;
  auto listing = isListable(path);
  if (co_await std::move(listing)) roots.push_back(std::move(path));
}

QCoro::Task<std::vector<std::string>> DesktopFolderVolumeStorage::readableSearchRoots() {
  std::vector<std::string> roots;
  // Iterates over a copy, since a folder granted during an await changes recentFolders_.
  for (const auto& folder : std::vector<std::string>(recentFolders_)) {
    auto adding = addSearchRoot(roots, folder);
    co_await std::move(adding);
  }
  auto idle = bookmarkWrites_.whenIdle();
  co_await std::move(idle);
  const Registry registry = readBookmarkRegistry();
  for (const auto& [folder, stored] : registry) {
    // A search must not mount drives by itself, and grants that fail here are expected, so they
    // are logged quietly.
    auto restoring = restoreBookmark(folder, stored, {.mount = false, .quiet = true});
    Grant grant = co_await std::move(restoring);
    if (!grant) continue;
    const Registry& now = readBookmarkRegistry();
    // A folder found at a new place is added only if the registry lacks that path, so repeated
    // searches do not write it again.
    const bool known = std::any_of(now.begin(), now.end(), [&](const auto& m) { return m.first == grant->path; });
    if (grant->path != folder && !known) {
      auto remembering = rememberBookmark(grant->path, grant->bookmark);
      co_await std::move(remembering);
    }
    auto adding = addSearchRoot(roots, grant->path);
    co_await std::move(adding);
  }
  if (const auto last = preferences_ ? preferences_->getString(kFolderPreferenceKey) : std::nullopt) {
    auto adding = addSearchRoot(roots, *last);
    co_await std::move(adding);
  }
  co_return roots;
}

QCoro::Task<void> DesktopFolderVolumeStorage::searchFootage(Completer<LinkedFootageIndex> done) {
  const SharedFuture<LinkedFootageIndex> mine = done.future();
  try {
    auto gathering = readableSearchRoots();
    std::vector<std::string> roots = co_await std::move(gathering);
    auto indexing = relocator_.index(std::move(roots));
    LinkedFootageIndex index = co_await std::move(indexing);
    done.complete(std::move(index));
  } catch (const std::exception& error) {
    // Only this search's own entry is removed; a newer one may have replaced it during the awaits.
    if (footageSearch_ && footageSearch_->second == mine) footageSearch_.reset();
    folderLog().warning("Search for moved footage failed; the next resolve looks again.",
                        {{"errorType", std::string(typeid(error).name())}});
    done.fail(std::current_exception());
  }
}

QCoro::Task<LinkedFootageIndex> DesktopFolderVolumeStorage::footageIndex() {
  const std::int64_t now = clock_->nowMicros();
  const std::int64_t reuse = std::chrono::duration_cast<std::chrono::microseconds>(kFootageSearchReuse).count();
  // The age counts from the start of the search, so a running search is shared as well as a
  // finished one.
  if (footageSearch_ && now - footageSearch_->first < reuse) return footageSearch_->second.wait();
  Completer<LinkedFootageIndex> done;
  // The future must be in place before searchFootage starts, because a failure there looks for it
  // in order to remove it.
  footageSearch_.emplace(now, done.future());
  // The task starts at the call and goes on after this handle is gone; its result arrives through
  // the completer.
  auto search = searchFootage(done);
  return done.future().wait();
}

QCoro::Task<LinkedFootageRelocation> DesktopFolderVolumeStorage::relocateLinkedFiles(
    std::vector<LinkedFootageQuery> queries, std::set<std::string> excludePaths) {
  LinkedFootageIndex index;
  // If no query is identifiable, the costly search is skipped and match works with an empty index.
  if (std::any_of(queries.begin(), queries.end(), &isIdentifiable)) {
    auto indexing = footageIndex();
    index = co_await std::move(indexing);
  }
  auto matching = relocator_.match(std::move(queries), std::move(index), std::move(excludePaths));
  co_return co_await std::move(matching);
}

QCoro::Task<std::vector<std::pair<std::string, LinkedFootageUnavailability>>>
DesktopFolderVolumeStorage::classifyUnavailableLinkedFiles(std::vector<std::string> paths) const {
  return relocator_.classify(std::move(paths));
}

}  // namespace quorvane::desktop
