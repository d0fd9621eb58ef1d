#pragma once

#include <string>
#include <string_view>

#include "core/platform/text/uri_component.h"

namespace quorvane {

// The text with every ill-formed sequence replaced by U+FFFD; valid text
// comes back unchanged.
std::string toValidUtf8(std::string text);

}  // namespace quorvane
