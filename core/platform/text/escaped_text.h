#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Text from outside (a name the user typed, a file's key) made safe to print on a terminal: control characters
// (C0, DEL and the C1 range), bytes that are not well-formed UTF-8 and the backslash are written as \xNN (the
// backslash as \\), so that no escape sequence reaches the terminal and nothing printed can be mistaken for
// what was given. Other text comes back unchanged.
std::string escapedControlText(std::string_view text);

}  // namespace quorvane
