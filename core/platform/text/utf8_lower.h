#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The text in lower case for case-blind filters and name orders: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic capitals map to their small letters; every
// other code point, and any byte that is not valid UTF-8, is kept as it is.
std::string lowerCaseUtf8(std::string_view text);

}  // namespace quorvane
