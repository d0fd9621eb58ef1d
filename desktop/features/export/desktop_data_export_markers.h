#pragma once

// The data exports under way, kept on disk ("data_export_in_flight.json" in the data folder) from before an
// export writes anything until it ends, so that one cut off shows at the next start: a quit that went ahead
// without waiting any longer for it (it was dropped), or a kill or crash while it ran (it was cut off). The
// next start takes the markers, removes what such an export left beside its chosen name (libzip's partial
// "<name>.XXXXXX", the atomic writer's hidden ".<name>.XXXXXX") and tells the driver which export did not
// happen or finish. Main loop only; the file is small and written whole, at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/json/json_value.h"

namespace quorvane::desktop {

enum class DesktopDataExportEnd { droppedAtQuit, cutOff };

struct DesktopDataExportMarker {
  std::string id;
  std::string path;   // the chosen file
  std::string scope;  // "session", "day" or "library"
  std::string format;  // "gpx", "vbo", "csv" or "archive"
  std::int64_t startedAtMs = 0;
  bool droppedAtQuit = false;

  Json toJson() const;
  // None for a value that is not an object with a non-empty id and path.
  static std::optional<DesktopDataExportMarker> fromJson(const Json& value);
  bool operator==(const DesktopDataExportMarker&) const = default;
};

// An export the last run did not end: its marker and how it ended.
struct DesktopUnfinishedDataExport {
  DesktopDataExportMarker marker;
  DesktopDataExportEnd end = DesktopDataExportEnd::cutOff;
  int removedLeftovers = 0;
};

class DesktopDataExportMarkers {
 public:
  static constexpr const char* kFileName = "data_export_in_flight.json";

  explicit DesktopDataExportMarkers(std::filesystem::path directory);

  const std::filesystem::path& file() const { return file_; }
  // Writes the marker of an export about to start; a failed write is logged and the export goes on.
  void begin(DesktopDataExportMarker marker);
  // The export ended (written, failed or cancelled): its marker goes.
  void end(const std::string& id);
  // The quit went ahead without the exports under way: they are told as not done at the next start.
  void dropAtQuit();
  // The markers the last run left, with what each export left beside its chosen name removed; the file goes.
  // A file that cannot be read is set aside ("….unreadable-<ms>") and gives none.
  std::vector<DesktopUnfinishedDataExport> takeUnfinished();

 private:
  void write();

  std::filesystem::path file_;
  std::vector<DesktopDataExportMarker> open_;
};

// Removes what an export cut off left beside `chosen`: regular files of this user named "<name>.XXXXXX" or
// ".<name>.XXXXXX" (six letters or digits) written since the export began (`startedAtMs`, a second's slack), so
// an older file of such a name ("library.zip.backup") stays; never the chosen file itself. The count removed.
int removeDataExportLeftovers(const std::filesystem::path& chosen, std::int64_t startedAtMs);

}  // namespace quorvane::desktop
