/*
 * Finds where missing clips have moved to and explains why a clip cannot be opened. index walks
 * the search folders into a map from file name to paths; match then takes that map and compares
 * sizes, so the folders are listed once for any number of clips. classify works without an index.
 * The file-system looks run on the file-probe workers and pass through probe, which turns a
 * timeout or an unavailable worker into no answer, so one dead drive costs waiting time but does
 * not end the search.
 */
#include "desktop/features/import/linked_footage_relocator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <regex>

#include "core/features/session_video/domain/media_scan_exclusions.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/async/worker_pool.h"

namespace quorvane::desktop {

namespace fs = std::filesystem;

bool isIdentifiable(const LinkedFootageQuery& query) {
  return query.fileName && !query.fileName->empty() && query.sizeBytes && *query.sizeBytes > 0;
}

// For /media/user/CARD/DCIM/a.mp4 the first pattern matches /media/user/CARD, which classify then
// treats as the drive.
std::vector<std::string> defaultFootageMountRoots() {
  return {"^/media/[^/]+/[^/]+", "^/run/media/[^/]+/[^/]+", "^/mnt/[^/]+", "^/Volumes/[^/]+"};
}

namespace {

// One trailing separator is dropped first, so /mnt/card/ gives card rather than an empty name.
// Both slash kinds count as separators.
std::string baseName(std::string path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

}  // namespace

struct LinkedFootageRelocator::Listing {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

LinkedFootageRelocator::LinkedFootageRelocator(Settings settings, std::shared_ptr<Clock> clock)
    : settings_(std::move(settings)), clock_(clock ? std::move(clock) : Clock::currentShared()) {}

// Turns the three expected failures into an empty answer, which each caller maps to its own
// default. Other exceptions pass through to the caller.
template <typename T>
QCoro::Task<std::optional<T>> LinkedFootageRelocator::probe(QCoro::Task<T> request) const {
  try {
    auto limited = withinTimeLimit(std::move(request), settings_.timeLimit, clock_);
    T value = co_await std::move(limited);
    co_return value;
  } catch (const TimeLimitExceeded&) {
    co_return std::nullopt;
  } catch (const WorkerUnavailableError&) {
    co_return std::nullopt;
  } catch (const std::filesystem::filesystem_error&) {
    co_return std::nullopt;
  }
}

QCoro::Task<bool> LinkedFootageRelocator::isOfKind(std::string path, bool folder) const {
  // The lambda carries its own copy of the status lookup, so the worker does not reach into the
  // relocator.
  auto testing = WorkerPool::fileProbes().run(
      [folder, statusOf = settings_.statusOf](const std::string& file) {
        struct stat status {};
        return statusOf(file.c_str(), &status) == 0 && (folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode));
      },
      std::move(path));
  auto answer = co_await probe(std::move(testing));
  co_return answer.value_or(false);
}

QCoro::Task<bool> LinkedFootageRelocator::isThere(std::string path) const {
  auto testing = WorkerPool::fileProbes().run(
      [statusOf = settings_.statusOf](const std::string& file) {
        struct stat status {};
        return statusOf(file.c_str(), &status) == 0;
      },
      std::move(path));
  auto answer = co_await probe(std::move(testing));
  co_return answer.value_or(false);
}

QCoro::Task<bool> LinkedFootageRelocator::fileExists(std::string path) const { return isOfKind(std::move(path), false); }

QCoro::Task<bool> LinkedFootageRelocator::directoryExists(std::string path) const {
  return isOfKind(std::move(path), true);
}

QCoro::Task<bool> LinkedFootageRelocator::opensForRead(std::string path) const {
  auto testing = WorkerPool::fileProbes().run(
      [](const std::string& file) {
        // Really opening the file also tests access rights, which a status lookup does not; the
        // descriptor is closed again at once.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
      },
      std::move(path));
  auto answer = co_await probe(std::move(testing));
  co_return answer.value_or(false);
}

QCoro::Task<std::optional<std::int64_t>> LinkedFootageRelocator::sizeOf(std::string path) const {
  auto reading = WorkerPool::fileProbes().run(
      [statusOf = settings_.statusOf](const std::string& file) -> std::int64_t {
        struct stat status {};
        // Minus one stands for no usable size, because a real file can have size 0; it becomes an
        // empty answer after the probe.
        if (statusOf(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
        return static_cast<std::int64_t>(status.st_size);
      },
      std::move(path));
  auto answer = co_await probe(std::move(reading));
  if (!answer || *answer < 0) co_return std::nullopt;
  co_return *answer;
}

// The result serves as the identity of a folder in index. If the path cannot be resolved in time,
// a purely textual clean-up of the absolute path is used, so the folder still gets a key.
QCoro::Task<std::string> LinkedFootageRelocator::canonical(std::string folder) const {
  auto resolving = WorkerPool::fileProbes().run(
      [](const std::string& path) -> std::string {
        std::error_code error;
        auto resolved = fs::canonical(path, error);
        return error ? std::string() : resolved.string();
      },
      folder);
  auto answer = co_await probe(std::move(resolving));
  if (answer && !answer->empty()) co_return *answer;
  std::error_code error;
  const auto absolute = fs::absolute(folder, error);
  co_return error ? folder : absolute.lexically_normal().string();
}

// One folder's files and sub-folders, links and hidden or recycle entries left out. An error part-way keeps
// what was read until then.
QCoro::Task<LinkedFootageRelocator::Listing> LinkedFootageRelocator::list(std::string folder) const {
  auto listing = WorkerPool::fileProbes().run(
      [](const std::string& path) {
        Listing found;
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) return found;
        while (const dirent* item = ::readdir(dir)) {
          const std::string name = item->d_name;
          if (name == "." || name == ".." || session_video::isExcludedFromMediaScan(baseName(name))) continue;
          struct stat status {};
          // Without following links, a symbolic link is neither a directory nor a regular file and
          // drops out below. That also keeps link cycles out of the walk.
          if (::fstatat(::dirfd(dir), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
          const std::string child = path.ends_with('/') ? path + name : path + "/" + name;
          if (S_ISDIR(status.st_mode)) {
            found.folders.push_back(child);
          } else if (S_ISREG(status.st_mode)) {
            found.files.push_back(child);
          }
        }
        ::closedir(dir);
        return found;
      },
      std::move(folder));
  auto answer = co_await probe(std::move(listing));
  co_return answer.value_or(Listing{});
}

// Works breadth first, so when a folder budget runs out the levels nearest the search folder have
// been covered. The folders come by value because the coroutine suspends while it still needs
// them.
QCoro::Task<LinkedFootageIndex> LinkedFootageRelocator::index(std::vector<std::string> searchFolders) const {
  struct Entry {
    std::string folder;
    int depth = 0;
    int limit = 0;
  };
  LinkedFootageIndex found;
  std::set<std::string> seen;
  std::map<std::string, int> visited;  // canonical folder → remaining depth it was listed with
  for (const auto& root : searchFolders) {
    if (found.foldersListed >= settings_.foldersInAll) break;
    auto exists = directoryExists(root);
    if (!co_await std::move(exists)) continue;
    std::deque<Entry> queue{{root, 0, settings_.depthLimit}};
    int rootCount = 0;
    while (!queue.empty() && rootCount < settings_.foldersPerRoot && found.foldersListed < settings_.foldersInAll) {
      Entry entry = std::move(queue.front());
      queue.pop_front();
      const int remaining = entry.limit - entry.depth;
      auto resolving = canonical(entry.folder);
      const std::string key = co_await std::move(resolving);
      const auto known = visited.find(key);
      // Skips a folder already listed with at least as many levels left. After /a with limit 2,
      // /a/b/c was listed with 0 left; as a search folder of its own it has 2 left and is listed
      // again. Skipped folders do not count against the budgets.
      if (known != visited.end() && known->second >= remaining) continue;
      visited[key] = remaining;
      ++found.foldersListed;
      ++rootCount;
      auto listing = list(entry.folder);
      const Listing listed = co_await std::move(listing);
      for (const auto& file : listed.files) {
        // A folder listed a second time reports the same paths again; without this check each file
        // would look like two candidates and match would call it ambiguous.
        if (seen.insert(file).second) found.pathsByName[baseName(file)].push_back(file);
      }
      for (const auto& folder : listed.folders) {
        const int childDepth = entry.depth + 1;
        // With limit 2, a DCIM folder found at depth 3 gets limit 4, so it and its direct
        // sub-folders are listed, while an ordinary folder at depth 3 is dropped. The name is
        // compared without regard to case.
        const int childLimit =
            upper(baseName(folder)) == "DCIM" ? std::max(entry.limit, childDepth + 1) : entry.limit;
        if (childDepth <= childLimit) queue.push_back({folder, childDepth, childLimit});
      }
    }
    ++found.rootsSearched;
  }
  co_return found;
}

// Each query ends in a relink or in one of the counters unidentifiable, notFound, ambiguous or
// unreadable. An earlier relink can still be withdrawn by a later query, so the result is final
// only after the loop.
QCoro::Task<LinkedFootageRelocation> LinkedFootageRelocator::match(std::vector<LinkedFootageQuery> queries,
                                                                   LinkedFootageIndex index,
                                                                   std::set<std::string> excludePaths) const {
  LinkedFootageRelocation result;
  std::map<std::string, std::optional<std::string>> claims;  // candidate → the query that took it, or none
  for (const auto& query : queries) {
    if (!isIdentifiable(query)) {
      ++result.unidentifiable;
      continue;
    }
    std::vector<std::string> sized;
    if (const auto named = index.pathsByName.find(*query.fileName); named != index.pathsByName.end()) {
      for (const auto& candidate : named->second) {
        if (candidate == query.path) continue;
        auto reading = sizeOf(candidate);
        const auto size = co_await std::move(reading);
        if (size && *size == *query.sizeBytes) sized.push_back(candidate);
      }
    }
    // Recorded before exclusions and ambiguity are looked at: it tells that a file of this name
    // and size exists, not that the clip was relinked.
    if (!sized.empty()) result.matchedPaths.insert(query.path);
    const auto eligible = std::count_if(sized.begin(), sized.end(),
                                        [&](const std::string& path) { return !excludePaths.contains(path); });
    if (eligible == 0) {
      ++result.notFound;
      continue;
    }
    // Excluded files count here too. Two files of the right size, one of them excluded, remain
    // ambiguous, because the size cannot tell which one is the clip.
    if (sized.size() > 1) {
      ++result.ambiguous;
      continue;
    }
    const std::string& candidate = sized.front();
    auto opening = opensForRead(candidate);
    if (!co_await std::move(opening)) {
      ++result.unreadable;
      continue;
    }
    // A second claim on a file withdraws the first and counts both. The emptied claim stays as a
    // marker, so a third query counts itself alone: three clips pointing at one file give
    // ambiguous 3 and no relink.
    if (const auto claim = claims.find(candidate); claim != claims.end()) {
      ++result.ambiguous;
      if (claim->second) {
        result.relinks.erase(*claim->second);
        ++result.ambiguous;
      }
      claim->second.reset();
      continue;
    }
    claims[candidate] = query.path;
    result.relinks[query.path] = candidate;
  }
  result.rootsSearched = index.rootsSearched;
  result.foldersListed = index.foldersListed;
  co_return result;
}

// The drive is checked before the file, so clips on an absent drive are reported as a missing
// volume and need no look of their own. Duplicate paths are answered as often as they are given.
QCoro::Task<std::vector<std::pair<std::string, LinkedFootageUnavailability>>> LinkedFootageRelocator::classify(
    std::vector<std::string> paths) const {
  std::vector<std::regex> roots;
  for (const auto& pattern : settings_.mountRoots) roots.emplace_back(pattern);
  std::map<std::string, bool> volumePresent;
  std::vector<std::pair<std::string, LinkedFootageUnavailability>> out;
  for (const auto& path : paths) {
    std::smatch found;
    const auto root = std::find_if(roots.begin(), roots.end(), [&](const std::regex& pattern) {
      // Fills found as a side effect; the search stops at the first matching pattern, so found
      // then holds that pattern's mount folder.
      return std::regex_search(path, found, pattern, std::regex_constants::match_continuous);
    });
    if (root != roots.end()) {
      const std::string folder = found.str(0);
      // Remembers the answer per mount folder: ten clips on a drive that does not respond wait for
      // one time limit instead of ten.
      if (!volumePresent.contains(folder)) {
        auto present = directoryExists(folder);
        volumePresent[folder] = co_await std::move(present);
      }
      if (!volumePresent[folder]) {
        out.emplace_back(path, LinkedFootageUnavailability{LinkedFootageUnavailableReason::volumeMissing,
                                                           baseName(folder)});
        continue;
      }
    }
    // Reached for paths outside the known mount folders and for those whose drive is present.
    // Something still there is reported as refused, and nothing there as gone.
    auto existing = isThere(path);
    const bool exists = co_await std::move(existing);
    out.emplace_back(path, LinkedFootageUnavailability{exists ? LinkedFootageUnavailableReason::permissionDenied
                                                              : LinkedFootageUnavailableReason::fileMissing,
                                                       std::nullopt});
  }
  co_return out;
}

}  // namespace quorvane::desktop
