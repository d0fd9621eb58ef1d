#pragma once

// The JSON forms of an overlay layout (schemaVersion 1) and of the layout library (schemaVersion 2; 1 is
// still read). The layout form is what the library, a session's video composition, the export queue, the
// layout assets and the host's painter all read, so it is defined here once. Readers never fail on a wrong
// value: it falls back to its default; keys and widget objects they do not understand are kept and
// written back. Keys are written in a fixed order (the writer's order is the format).

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/overlay_layouts/domain/session_video_layout_library.h"
#include "core/platform/json/json_value.h"

namespace quorvane::overlay_layouts {

inline constexpr int kVideoLayoutDocumentSchemaVersion = 1;
inline constexpr int kVideoLayoutLibrarySchemaVersion = 2;

// Texts from outside (assets, the preferences, the cloud) are refused beyond these limits, as if they were
// no JSON at all: a hostile text must not exhaust the stack or the memory.
inline constexpr std::size_t kMaxVideoLayoutDocumentTextBytes = 1024 * 1024;
inline constexpr std::size_t kMaxVideoLayoutLibraryTextBytes = 8 * 1024 * 1024;
inline constexpr int kMaxVideoLayoutJsonDepth = 64;

Json encodeVideoLayoutDocument(const SessionVideoLayoutDocument& document);
// Null when the value is no layout document (not an object, schemaVersion not 1, no id, no widget list).
SessionVideoLayoutDocumentPtr decodeVideoLayoutDocument(const Json& value);

Json encodeVideoLayoutLibrary(const SessionVideoLayoutLibrary& library);
// Null when the value is no library (not an object, schemaVersion not 1 or 2, no preset list).
SessionVideoLayoutLibraryPtr decodeVideoLayoutLibrary(const Json& value);

// The parsed text; none when it is no JSON, nests deeper than 64 levels or is longer than the limit.
std::optional<Json> parseVideoLayoutDocumentText(std::string_view text);
std::optional<Json> parseVideoLayoutLibraryText(std::string_view text);

}  // namespace quorvane::overlay_layouts
