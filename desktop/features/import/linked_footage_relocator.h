#pragma once

// The search for moved footage: an index of file names under the folders to search, matched against missing
// clips by name and size with strict rules against false matches, and why a clip cannot be opened (its drive
// is not mounted, the file is gone, or it is there but refused).

#include <QCoro/QCoroTask>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/platform/time/clock.h"
#include "desktop/features/video/linked_footage.h"

namespace quorvane::desktop {

// Whether a query carries what a match needs: a file name and a positive size.
bool isIdentifiable(const LinkedFootageQuery& query);

struct LinkedFootageIndex {
  std::map<std::string, std::vector<std::string>> pathsByName;  // exact name → paths, in discovery order
  int rootsSearched = 0;
  int foldersListed = 0;

  static LinkedFootageIndex empty() { return {}; }
};

// Where removable drives are mounted on this computer, as patterns whose match at the start of a path is the
// drive's mount folder; the drive's name is that folder's last segment.
std::vector<std::string> defaultFootageMountRoots();

// How a probe asks for a path's status: stat(2), or in tests a lookup that blocks as a hung mount does.
using FileStatusLookup = std::function<int(const char* path, struct stat* status)>;

// How far a search goes: folder levels, folders listed per search folder and in all, and the time limit of
// every file-system probe.
struct LinkedFootageSearchLimits {
  int depthLimit = 2;
  int foldersPerRoot = 64;
  int foldersInAll = 384;
  std::chrono::milliseconds timeLimit{10'000};
  std::vector<std::string> mountRoots = defaultFootageMountRoots();
  FileStatusLookup statusOf = [](const char* path, struct stat* status) { return ::stat(path, status); };
};

class LinkedFootageRelocator {
 public:
  using Settings = LinkedFootageSearchLimits;

  LinkedFootageRelocator() : LinkedFootageRelocator(Settings{}) {}
  explicit LinkedFootageRelocator(Settings settings, std::shared_ptr<Clock> clock = {});

  // Lists the search folders breadth first, two levels deep (a "DCIM" folder always with one level more),
  // never following links, skipping hidden and recycle folders, and listing a folder reached twice again only
  // when it can now be searched deeper.
  QCoro::Task<LinkedFootageIndex> index(std::vector<std::string> searchFolders) const;
  // A relink only where exactly one other file of the clip's name and size was found, it is not excluded, it
  // opens, and no other missing clip points at it.
  QCoro::Task<LinkedFootageRelocation> match(std::vector<LinkedFootageQuery> queries, LinkedFootageIndex index,
                                             std::set<std::string> excludePaths) const;
  // Why each path cannot be opened, in the order given; each drive's mount folder is looked at once. Every
  // look runs on a worker of WorkerPool::fileProbes() under the time limit: a drive that does not answer
  // counts as missing, a file that does not answer as gone.
  QCoro::Task<std::vector<std::pair<std::string, LinkedFootageUnavailability>>> classify(
      std::vector<std::string> paths) const;

  // File-system probes under the time limit; an error or no answer in time is false (or none).
  QCoro::Task<bool> fileExists(std::string path) const;
  QCoro::Task<bool> directoryExists(std::string path) const;
  QCoro::Task<bool> opensForRead(std::string path) const;

 private:
  struct Listing;
  QCoro::Task<bool> isOfKind(std::string path, bool folder) const;
  // Whether anything of that name is there, whatever it is.
  QCoro::Task<bool> isThere(std::string path) const;
  QCoro::Task<std::optional<std::int64_t>> sizeOf(std::string path) const;
  QCoro::Task<std::string> canonical(std::string folder) const;
  QCoro::Task<Listing> list(std::string folder) const;
  template <typename T>
  QCoro::Task<std::optional<T>> probe(QCoro::Task<T> request) const;

  Settings settings_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace quorvane::desktop
