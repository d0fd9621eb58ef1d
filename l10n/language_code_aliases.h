#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane::l10n {

// The current code for a deprecated language code ("in" → "id", "iw" → "he"); any other
// code comes back unchanged. Exact and case-sensitive.
std::string_view canonicalLanguageCode(std::string_view code);

std::size_t languageCodeAliasCount();

}  // namespace quorvane::l10n
