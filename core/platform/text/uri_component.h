#pragma once

// Percent-encoding of one URI component. `encodeUriComponent` keeps the letters, digits and
// - _ . ! ~ * ' ( ) and writes every other UTF-8 byte as %XX (upper-case hex), so a space becomes
// %20. `decodeUriComponent` undoes it ("+" stays "+"); a broken escape or bytes that are not UTF-8
// give none.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

std::string encodeUriComponent(std::string_view text);
std::optional<std::string> decodeUriComponent(std::string_view text);

}  // namespace quorvane
