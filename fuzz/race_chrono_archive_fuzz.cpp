// Session archives read from the input bytes as they are: the zip reader and the archive parser must answer
// a session or none, within their memory bounds, whatever the directory, the members and the columns say.
// A session that comes back must hold what every import promises: strictly increasing, non-negative times,
// at most 64 extra channels and laps inside the session.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/features/session_import/data/parsers/race_chrono_session_archive.h"
#include "core/features/session_import/domain/import_channel_inventory.h"

using namespace quorvane::session_import;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto session = RaceChronoSessionArchive::parse(bytes, "fuzz.rcz");
  if (!session) return 0;
  std::int64_t previous = -1;
  for (const auto& sample : session->samples) {
    if (sample.elapsedMs <= previous) std::abort();
    previous = sample.elapsedMs;
  }
  if (session->extraChannels.size() > kMaxImportExtraChannels) std::abort();
  for (auto boundary : session->lapBoundaries) {
    if (boundary <= 0 || boundary > session->durationMs()) std::abort();
  }
  return 0;
}
