#pragma once

// The data exports under way, kept on disk ("data_export_in_flight.json" in the data folder) from before an
// export writes anything until it ends, so that one cut off shows at the next start: a quit that went ahead
// without waiting any longer for it (it was dropped), or a kill or crash while it ran (it was cut off). Each
// export writes only inside a folder of its own beside its chosen name (".<name>.export-XXXXXX",
// dataExportPartialFor), whose name is noted in its marker before the folder is made; the finished file is renamed
// out of it onto the chosen name.
// The next start takes the markers, removes each noted folder with what is in it (nothing else: a file of the
// driver's beside the name stays, whatever its name or age) and tells the driver which export did not happen
// or finish. Main loop only; the file is small and written whole, at once.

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
  // The folder the export writes in (dataExportPartialFor); empty in markers of earlier versions, whose
  // leftovers are not known by name and so stay.
  std::string partial;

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

// A name for the folder an export to `chosen` writes in, beside it: ".<name>.export-XXXXXX" (six random letters
// or digits) at which nothing stands now, <name> cut on a character boundary as far as the file system's limit on
// a name asks. Nothing is made; the caller notes the name, then makes the folder. A folder that cannot be looked
// into (any failure of the look but "nothing there") throws std::system_error.
std::filesystem::path dataExportPartialFor(const std::filesystem::path& chosen);
// Makes the noted folder, private, exclusively: anything already at the name fails (std::system_error).
void makeDataExportPartial(const std::filesystem::path& partial);
// Removes the noted folder and what is in it, when it is a folder of this user's (never through a link); the
// number of things removed, the folder among them.
int removeDataExportPartial(const std::filesystem::path& partial);

}  // namespace quorvane::desktop
