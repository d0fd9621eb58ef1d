/*
 * Keeps a small JSON file listing the exports now running, and clears up after those the last run
 * left in it. begin, end and dropAtQuit change the list in memory and write the file anew, or
 * remove it once the list is empty. takeUnfinished has to run before the first begin, whose write
 * would replace the last run's list. The free functions name, make and remove the folder an export
 * writes in, and the name's pattern is what lets a later start recognise a noted folder as its
 * own.
 */
#include "desktop/features/export/desktop_data_export_markers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string_view>
#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/file_name_limits.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/text/valid_utf8.h"
#include "core/platform/time/clock.h"

namespace quorvane::desktop {

namespace fs = std::filesystem;

namespace {

const AppLogger& markersLog() { return AppLog::of("desktop.session_data_export"); }

constexpr int kMaxMarkersDepth = 6;
constexpr int kSuffixLength = 6;

// A missing key and a value of another type both read as empty, so a marker whose id is a number
// is dropped like one without an id.
std::string textOf(const Json& value, const char* key) {
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// ".<name>.export-" of the chosen file, its name cut (on a character boundary) as far as the folder's name, with its
// six letters, must be to stay within the file system's limit: a name of 241 bytes or more would pass 255.
std::string partialStemOf(const fs::path& chosen) {
  // One byte for the dot, eight for ".export-" and six for the letters make 15. Under a limit of
  // 255, 240 bytes of the name are kept: a plain 250-byte name gives a stem of 249 and a full name
  // of exactly 255.
  constexpr std::size_t kAround = std::string_view(".").size() + std::string_view(".export-").size() + kSuffixLength;
  const std::string name = chosen.filename().string();
  const std::size_t limit = fileNameLimitsIn(chosen.parent_path()).nameBytes;
  // A limit of 15 or less keeps nothing of the name; the check stops the unsigned subtraction from
  // wrapping round.
  return "." + name.substr(0, utf8PrefixLength(name, limit > kAround ? limit - kAround : 0)) + ".export-";
}

}  // namespace

Json DesktopDataExportMarker::toJson() const {
  Json json{{"id", id}, {"path", path}, {"scope", scope}, {"format", format}, {"startedAtMs", startedAtMs}};
  // The optional fields are written only when they say something; fromJson reads their absence as
  // false and empty.
  if (droppedAtQuit) json["droppedAtQuit"] = true;
  if (!partial.empty()) json["partial"] = partial;
  return json;
}

std::optional<DesktopDataExportMarker> DesktopDataExportMarker::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  DesktopDataExportMarker marker;
  marker.id = textOf(value, "id");
  marker.path = textOf(value, "path");
  if (marker.id.empty() || marker.path.empty()) return std::nullopt;
  marker.scope = textOf(value, "scope");
  marker.format = textOf(value, "format");
  // A start time that is missing or not an integer leaves 0 and does not cost the marker.
  if (const auto at = value.find("startedAtMs"); at != value.end() && at->is_number_integer()) {
    marker.startedAtMs = at->get<std::int64_t>();
  }
  const auto dropped = value.find("droppedAtQuit");
  marker.droppedAtQuit = dropped != value.end() && dropped->is_boolean() && dropped->get<bool>();
  marker.partial = textOf(value, "partial");
  return marker;
}

DesktopDataExportMarkers::DesktopDataExportMarkers(fs::path directory) : file_(std::move(directory) / kFileName) {}

void DesktopDataExportMarkers::begin(DesktopDataExportMarker marker) {
  // An id stands in the list at most once: beginning it again replaces the older marker.
  std::erase_if(open_, [&](const auto& each) { return each.id == marker.id; });
  open_.push_back(std::move(marker));
  write();
}

void DesktopDataExportMarkers::end(const std::string& id) {
  const auto before = open_.size();
  std::erase_if(open_, [&](const auto& each) { return each.id == id; });
  // An unknown id, or one ended already, leaves the file untouched.
  if (open_.size() != before) write();
}

// Only marks the exports; they stay listed, so the file still names them at the next start. One
// that does end before the process is gone can still be taken off by end.
void DesktopDataExportMarkers::dropAtQuit() {
  if (open_.empty()) return;
  for (auto& marker : open_) marker.droppedAtQuit = true;
  write();
  markersLog().warning("The quit went ahead while data exports were still being written; they did not happen.",
                       {{"exports", static_cast<std::int64_t>(open_.size())}});
}

// Writes the whole list every time. Exceptions end here as a warning, so trouble with this file
// does not stop an export or a quit.
void DesktopDataExportMarkers::write() {
  try {
    if (open_.empty()) {
      // No file means nothing was under way, which takeUnfinished takes as the ordinary start.
      std::error_code ignored;
      fs::remove(file_, ignored);
      return;
    }
    Json list = Json::array();
    for (const auto& marker : open_) list.push_back(marker.toJson());
    writeStringAtomically(file_, jsonCompactText(Json{{"version", 1}, {"exports", list}}));
  } catch (const std::exception& error) {
    markersLog().warning("The data exports under way could not be noted on disk.", {{"error", error.what()}});
  }
}

namespace {

// A noted folder is trusted only as the name this program gives one beside the chosen file: a marker file
// edited to name some other folder removes nothing.
bool isNotedPartialOf(const fs::path& partial, const fs::path& chosen) {
  // The stem is worked out afresh from the chosen path by the same function that named the folder.
  // For "/data/day.csv" the partial must lie in "/data" and be ".day.csv.export-" plus six more
  // bytes; which six is not checked.
  const std::string name = partial.filename().string();
  const std::string stem = partialStemOf(chosen);
  return chosen.is_absolute() && !chosen.filename().empty() && partial.parent_path() == chosen.parent_path() &&
         name.size() == stem.size() + kSuffixLength && name.starts_with(stem);
}

}  // namespace

// Tells three cases apart: no file gives an empty list, a file without a usable "exports" array is
// renamed and gives an empty list, and any other is worked through entry by entry and then
// removed. Only "exports" is read; the version is not looked at.
std::vector<DesktopUnfinishedDataExport> DesktopDataExportMarkers::takeUnfinished() {
  std::vector<DesktopUnfinishedDataExport> unfinished;
  const RegularFileRead read = readRegularFile(file_);
  if (read.status == RegularFileStatus::missing) return unfinished;
  std::optional<Json> root;
  if (read.status == RegularFileStatus::read) root = parseJsonText(read.bytes, kMaxMarkersDepth);
  const Json* exports = nullptr;
  if (root && root->is_object()) {
    const auto it = root->find("exports");
    if (it != root->end() && it->is_array()) exports = &*it;
  }
  std::error_code error;
  if (exports == nullptr) {
    fs::path aside = file_;
    // The time in the name keeps files set aside at different moments apart. A rename that fails
    // is passed over.
    aside += ".unreadable-" + std::to_string(Clock::current().nowMs());
    fs::rename(file_, aside, error);
    markersLog().warning("Set an unreadable file of data exports under way aside.",
                         {{"file", aside.filename().string()}});
    return unfinished;
  }
  for (const auto& value : *exports) {
    auto marker = DesktopDataExportMarker::fromJson(value);
    // A malformed entry is skipped without touching any folder, and the entries after it still
    // count.
    if (!marker) continue;
    DesktopUnfinishedDataExport item;
    item.end = marker->droppedAtQuit ? DesktopDataExportEnd::droppedAtQuit : DesktopDataExportEnd::cutOff;
    if (const fs::path partial(marker->partial); isNotedPartialOf(partial, fs::path(marker->path))) {
      item.removedLeftovers = removeDataExportPartial(partial);
    }
    // Moved only now, since the lines above still read the marker.
    item.marker = std::move(*marker);
    markersLog().warning("A data export of the last run did not finish.",
                         {{"scope", item.marker.scope},
                          {"format", item.marker.format},
                          {"droppedAtQuit", item.marker.droppedAtQuit},
                          {"removedLeftovers", item.removedLeftovers}});
    unfinished.push_back(std::move(item));
  }
  // Last on purpose: if the process dies while folders are being removed, the markers are still
  // there and the next start goes through them again.
  fs::remove(file_, error);
  return unfinished;
}

// Draws names until one is free.
fs::path dataExportPartialFor(const fs::path& chosen) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  const std::string stem = partialStemOf(chosen);
  for (;;) {
    std::string name = stem;
    // The array's size counts its closing zero byte, hence the minus one: 62 letters and digits to
    // draw from.
    for (int i = 0; i < kSuffixLength; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    fs::path candidate = chosen.parent_path() / name;
    struct stat info {};
    // lstat looks at the entry itself, so even a link that points nowhere counts as taken.
    if (::lstat(candidate.c_str(), &info) == 0) continue;  // taken: another name
    const int error = errno;
    if (error == ENOENT) return candidate;
    // No other name fares better in a folder that cannot be looked into (gone, not to be searched, a loop of
    // links, a failing disk): the export fails.
    throw std::system_error(error, std::generic_category(),
                            "cannot find a name for the export's folder in " + chosen.parent_path().string());
  }
}

void makeDataExportPartial(const fs::path& partial) {
  // mkdir fails when anything stands at the name, a link included, so success means this call made
  // the folder.
  if (::mkdir(partial.c_str(), kPrivateFolderMode) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot make the export's folder " + partial.string());
  }
}

int removeDataExportPartial(const fs::path& partial) {
  struct stat info {};
  // Only a folder of this user's at the noted name (a link there is never followed).
  if (::lstat(partial.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return 0;
  int removed = 0;
  std::error_code error;
  // The entries are listed first and removed afterwards, because changing a folder while iterating
  // over it may or may not show in the iteration.
  std::vector<fs::path> inside;
  for (fs::directory_iterator it(partial, error), end; !error && it != end; it.increment(error)) {
    inside.push_back(it->path());
  }
  for (const auto& entry : inside) {
    std::error_code failed;
    // What the export's writers made in it: files, and nothing they make is a folder.
    if (!fs::is_directory(fs::symlink_status(entry, failed)) && fs::remove(entry, failed)) ++removed;
  }
  // rmdir takes only an empty folder, so one that still holds something stays and is not counted.
  // Three files and their folder give 4.
  if (::rmdir(partial.c_str()) == 0) ++removed;
  return removed;
}

}  // namespace quorvane::desktop
