/*
 * Builds the normalized form from the display form and validates the normalized one, so all three
 * treat spaces and "@" alike.
 */
#include "core/features/community/domain/community_handle.h"

#include <algorithm>

#include "core/platform/text/ascii_trim.h"
#include "core/platform/text/utf8_lower.h"

namespace quorvane::community {

namespace {

std::string_view withoutLeadingAt(std::string_view text) {
  return text.starts_with('@') ? text.substr(1) : text;
}

bool isHandleCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::string CommunityHandle::displayForm(std::string_view raw) {
  return std::string(withoutLeadingAt(trimAsciiWhitespace(raw)));
}

std::string CommunityHandle::normalize(std::string_view raw) { return lowerCaseUtf8(displayForm(raw)); }

bool CommunityHandle::isValid(std::string_view raw) {
  const std::string handle = normalize(raw);
  // " @Max_7 " becomes "max_7" and passes; "@@max" keeps one "@" and fails. Size counts bytes,
  // which equals characters for the permitted set.
  return handle.size() >= 3 && handle.size() <= 20 && std::all_of(handle.begin(), handle.end(), isHandleCharacter);
}

}  // namespace quorvane::community
