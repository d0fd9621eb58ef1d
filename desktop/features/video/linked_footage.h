#pragma once

// Linked footage that this computer cannot play: why, and where a moved file may have gone. The footage
// search itself (granted folders and their index) belongs to the footage import; until it exists the search
// finds nothing and files are only classified by what is on disk.

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvane::desktop {

enum class LinkedFootageUnavailableReason { volumeMissing, fileMissing, permissionDenied };

std::string nameOf(LinkedFootageUnavailableReason reason);

struct LinkedFootageUnavailability {
  LinkedFootageUnavailableReason reason = LinkedFootageUnavailableReason::fileMissing;
  std::optional<std::string> volumeName;
  bool operator==(const LinkedFootageUnavailability&) const = default;

  // The one that speaks for several: none for none; else permission denied when any has it, else a missing
  // file when any has it, else a missing volume, named only when all share one name.
  static std::optional<LinkedFootageUnavailability> leading(const std::vector<LinkedFootageUnavailability>& all);
};

// One link looked for elsewhere: its stored path and, when known, the file's name and size.
struct LinkedFootageQuery {
  std::string path;
  std::optional<std::string> fileName;
  std::optional<std::int64_t> sizeBytes;
  bool operator==(const LinkedFootageQuery&) const = default;
};

struct LinkedFootageRelocation {
  std::map<std::string, std::string> relinks;  // stored path → where the same file was found
  std::set<std::string> matchedPaths;          // queries for which some file of that name and size was seen
  int ambiguous = 0;
  int notFound = 0;
  int unreadable = 0;
  int unidentifiable = 0;
  int rootsSearched = 0;  // search folders that existed
  int foldersListed = 0;

  LinkedFootageRelocation copyWith(std::map<std::string, std::string> newRelinks) const {
    LinkedFootageRelocation copy = *this;
    copy.relinks = std::move(newRelinks);
    return copy;
  }
};

// Existence and open tests of footage files. A file-system error or no answer within the time limit is "no".
class LinkedFootageFiles {
 public:
  static constexpr std::chrono::seconds kTimeLimit{10};

  static QCoro::Task<bool> fileExists(std::string path);
  static QCoro::Task<bool> opensForRead(std::string path);

  // Why each path cannot be played: a path on a removable drive ("/media/<user>/<drive>/…" or
  // "/run/media/<user>/<drive>/…") whose drive folder is absent is `volumeMissing` with the drive's name
  // (each drive checked once per call); else `permissionDenied` when the file exists, else `fileMissing`.
  // In the order of the paths given. Each look runs on a worker within the time limit; no answer is "no".
  static QCoro::Task<std::vector<std::pair<std::string, LinkedFootageUnavailability>>> classify(
      std::vector<std::string> paths);

  // The removable drive a path lies on: its mount folder and name; none for other paths.
  struct Volume {
    std::string folder;
    std::string name;
  };
  static std::optional<Volume> volumeOf(const std::string& path);
};

}  // namespace quorvane::desktop
