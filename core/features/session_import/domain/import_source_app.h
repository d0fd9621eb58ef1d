#pragma once

#include <string_view>

namespace quorvane::session_import {

// The logger or format an imported session came from. The id is stored with the written session and read
// back by importSourceAppFromId; the label is what screens show.
enum class ImportSourceApp { raceChrono, trackAddict, harrysLapTimer, gpx, vbo, nmea, aim, unknown };

std::string_view idOf(ImportSourceApp app);
std::string_view labelOf(ImportSourceApp app);
// The value whose id equals `id`; `unknown` for any other text.
ImportSourceApp importSourceAppFromId(std::string_view id);

}  // namespace quorvane::session_import
