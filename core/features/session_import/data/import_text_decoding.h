#pragma once

#include <string>
#include <string_view>

namespace quorvane::session_import {

// A picked file's bytes as text: a leading UTF-8 byte-order mark dropped, then UTF-8 when the bytes are
// valid UTF-8, else Latin-1 (every byte one character), returned as UTF-8.
std::string decodeImportText(std::string_view bytes);
// The same, taking the bytes over: UTF-8 bytes become the text in place, so a large file is held once.
std::string decodeImportText(std::string&& bytes);
inline std::string decodeImportText(const char* bytes) { return decodeImportText(std::string_view(bytes)); }

}  // namespace quorvane::session_import
