#include "desktop/features/export/desktop_data_export_markers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/time/clock.h"

namespace quorvane::desktop {

namespace fs = std::filesystem;

namespace {

const AppLogger& markersLog() { return AppLog::of("desktop.session_data_export"); }

constexpr int kMaxMarkersDepth = 6;
constexpr std::size_t kSuffixLength = 6;

std::string textOf(const Json& value, const char* key) {
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "<name>.XXXXXX" (libzip's partial) or ".<name>.XXXXXX" (the atomic writer's), six letters or digits.
bool isLeftoverName(const std::string& entry, const std::string& name) {
  std::string rest;
  if (entry.size() == name.size() + 1 + kSuffixLength && entry.starts_with(name + ".")) {
    rest = entry.substr(name.size() + 1);
  } else if (entry.size() == name.size() + 2 + kSuffixLength && entry.starts_with("." + name + ".")) {
    rest = entry.substr(name.size() + 2);
  } else {
    return false;
  }
  for (const char c : rest) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

}  // namespace

Json DesktopDataExportMarker::toJson() const {
  Json json{{"id", id}, {"path", path}, {"scope", scope}, {"format", format}, {"startedAtMs", startedAtMs}};
  if (droppedAtQuit) json["droppedAtQuit"] = true;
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
  if (const auto at = value.find("startedAtMs"); at != value.end() && at->is_number_integer()) {
    marker.startedAtMs = at->get<std::int64_t>();
  }
  const auto dropped = value.find("droppedAtQuit");
  marker.droppedAtQuit = dropped != value.end() && dropped->is_boolean() && dropped->get<bool>();
  return marker;
}

DesktopDataExportMarkers::DesktopDataExportMarkers(fs::path directory) : file_(std::move(directory) / kFileName) {}

void DesktopDataExportMarkers::begin(DesktopDataExportMarker marker) {
  std::erase_if(open_, [&](const auto& each) { return each.id == marker.id; });
  open_.push_back(std::move(marker));
  write();
}

void DesktopDataExportMarkers::end(const std::string& id) {
  const auto before = open_.size();
  std::erase_if(open_, [&](const auto& each) { return each.id == id; });
  if (open_.size() != before) write();
}

void DesktopDataExportMarkers::dropAtQuit() {
  if (open_.empty()) return;
  for (auto& marker : open_) marker.droppedAtQuit = true;
  write();
  markersLog().warning("The quit went ahead while data exports were still being written; they did not happen.",
                       {{"exports", static_cast<std::int64_t>(open_.size())}});
}

void DesktopDataExportMarkers::write() {
  try {
    if (open_.empty()) {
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
    aside += ".unreadable-" + std::to_string(Clock::current().nowMs());
    fs::rename(file_, aside, error);
    markersLog().warning("Set an unreadable file of data exports under way aside.",
                         {{"file", aside.filename().string()}});
    return unfinished;
  }
  for (const auto& value : *exports) {
    auto marker = DesktopDataExportMarker::fromJson(value);
    if (!marker) continue;
    DesktopUnfinishedDataExport item;
    item.end = marker->droppedAtQuit ? DesktopDataExportEnd::droppedAtQuit : DesktopDataExportEnd::cutOff;
    item.removedLeftovers = removeDataExportLeftovers(marker->path, marker->startedAtMs);
    item.marker = std::move(*marker);
    markersLog().warning("A data export of the last run did not finish.",
                         {{"scope", item.marker.scope},
                          {"format", item.marker.format},
                          {"droppedAtQuit", item.marker.droppedAtQuit},
                          {"removedLeftovers", item.removedLeftovers}});
    unfinished.push_back(std::move(item));
  }
  fs::remove(file_, error);
  return unfinished;
}

int removeDataExportLeftovers(const fs::path& chosen, std::int64_t startedAtMs) {
  const std::string name = chosen.filename().string();
  if (name.empty() || !chosen.is_absolute()) return 0;
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(chosen.parent_path(), error), end; !error && it != end; it.increment(error)) {
    const fs::path entry = it->path();
    if (!isLeftoverName(entry.filename().string(), name)) continue;
    struct stat info {};
    // Only a regular file of this user's (never through a link): what an export of ours wrote.
    if (::lstat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (static_cast<std::int64_t>(info.st_mtime) * 1000 < startedAtMs - 1000) continue;
    std::error_code failed;
    if (fs::remove(entry, failed)) ++removed;
  }
  return removed;
}

}  // namespace quorvane::desktop
