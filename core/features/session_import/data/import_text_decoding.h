#pragma once

#include <string>
#include <string_view>

namespace quorvane::session_import {

// A picked file's bytes as text: a leading UTF-8 byte-order mark dropped, then UTF-8 when the bytes are
// valid UTF-8, else Latin-1 (every byte one character), returned as UTF-8.
std::string decodeImportText(std::string_view bytes);

}  // namespace quorvane::session_import
