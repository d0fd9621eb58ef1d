#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Trimmed of white space; none when empty; at most 2,000 code points, trimmed again at the end
// after cutting.
std::optional<std::string> normalizeSessionNotes(const std::optional<std::string>& notes);

// The text without leading and trailing Unicode white space (the ASCII spaces and controls, NEL,
// no-break spaces, the Unicode space separators, line and paragraph separators and the BOM).
std::string trimUnicodeWhiteSpace(std::string_view text);

}  // namespace quorvane
