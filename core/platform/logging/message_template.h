#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Turns a log message into a grouping key without personal data: URLs, paths,
// quoted text, e-mail addresses, file names, identifiers, hardware addresses,
// hexadecimal runs and numbers become placeholders ("<url>", "<path>", "<q>",
// "<email>", "<file>", "<id>", "<mac>", "<hex>", "<n>"), white space collapses,
// long messages end in "…", and an empty result reads "<empty>".
std::string diagnosticMessageTemplate(std::string_view message);

// Whether a text names a media or data file by its extension (".mp4", ".csv", ...).
bool namesFile(std::string_view text);

}  // namespace quorvane
