/*
 * Splits a locale name into language, script and region, and joins them again. Subtags after the
 * language are recognised by their length and characters, and each is brought to its usual letter
 * case so that tags can be compared field by field.
 */
#include "l10n/locale_tag.h"

#include <cctype>
#include <vector>

namespace quorvane::l10n {

namespace {

// True for an empty text as well, so callers check the length too. The cast matters because a
// negative char passed to std::isalpha is undefined behaviour.
bool allAlpha(std::string_view s) {
  for (const char c : s) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool allDigits(std::string_view s) {
  for (const char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

LocaleTag LocaleTag::parse(std::string_view text) {
  // POSIX names may carry an encoding or modifier ("de_DE.UTF-8@euro"); neither matters here.
  if (const auto cut = text.find_first_of(".@"); cut != std::string_view::npos) text = text.substr(0, cut);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // With "<=" an empty text or a trailing separator still yields an empty last part, so "en_"
  // gives "en" and "".
  while (start <= text.size()) {
    const auto end = text.find_first_of("_-", start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  LocaleTag tag;
  if (parts.empty()) return tag;
  // Language codes compare in lower case; the locales of the platform already carry them so.
  for (const char c : parts[0]) tag.languageCode.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    // A script counts only before a region, and the first of each wins: "zh-hant-tw" becomes zh,
    // Hant, TW. Three digits are also a region, as in "es_419". Parts that fit neither shape are
    // dropped.
    if (part.size() == 4 && allAlpha(part) && tag.scriptCode.empty() && tag.countryCode.empty()) {
      tag.scriptCode.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(part[0]))));
      for (std::size_t j = 1; j < 4; ++j) tag.scriptCode.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(part[j]))));
    } else if (((part.size() == 2 && allAlpha(part)) || (part.size() == 3 && allDigits(part))) &&
               tag.countryCode.empty()) {
      for (const char c : part) tag.countryCode.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    // Variants and extensions play no part in choosing a language.
  }
  return tag;
}

// A tag made by parse reads back from this text as an equal tag.
std::string LocaleTag::toString() const {
  std::string out = languageCode;
  if (!scriptCode.empty()) out += "_" + scriptCode;
  if (!countryCode.empty()) out += "_" + countryCode;
  return out;
}

}  // namespace quorvane::l10n
