#pragma once

// What a GoPro camera's JSON answers say about its media: the media list, per-file media info, and the
// conversion of the camera's zone-less clock to UTC. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/import_media_values.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session_video {

struct GoProMediaList {
  std::vector<ImportMediaFile> files;
  // Folders or files whose name could not safely become a path segment (empty, ".", "..", "/", "\",
  // control characters); they are left out.
  std::int64_t unsafeEntries = 0;
};

// The listing's files in listing order; unreadable elements are skipped.
GoProMediaList parseGoProMediaList(const Json& listing);
// The listed file with the facts the media info adds (the listed size wins; the info's times and
// duration win); the file unchanged when the info is not an object.
ImportMediaFile mergeGoProMediaInfo(const ImportMediaFile& file, const Json& info);
// The info's creation time ("cre", "created_at", "created"); none for anything else.
std::optional<DateTime> goProMediaInfoCreatedAt(const Json& info);

// A time value: seconds or (above 1e11) milliseconds since the epoch as UTC, or an ISO-8601 text (zone-less
// texts in this computer's zone) as UTC.
std::optional<DateTime> goProJsonTime(const Json& value);

// One file as loaded: the enriched file, the info's creation time, and the file as listed.
struct GoProLoadedMedia {
  ImportMediaFile enriched;
  std::optional<DateTime> infoCreatedAt;
  ImportMediaFile listed;
};

struct GoProListTimes {
  std::vector<ImportMediaFile> files;
  std::vector<std::int64_t> offsetsMinutes;  // distinct, first met first
  std::int64_t placedFromList = 0;           // listed creation time, no info time
  bool someWithoutOffset = false;            // such a file found no offset at all
};

// The camera's offset from UTC, in whole quarter hours, learnt from first chapters that have both a listed
// and an info creation time, applied to the files whose times came from the list.
GoProListTimes goProListTimesToUtc(const std::vector<GoProLoadedMedia>& entries);

}  // namespace quorvane::session_video
