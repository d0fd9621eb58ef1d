/*
 * Splits slash-separated text into checked segments and joins them again, throwing
 * invalid-argument for text that breaks the id rules. CloudPath::document and
 * CloudPath::collection both go through parse, then test whether the segment count is even or odd.
 */
#include "core/features/cloud/domain/cloud_path.h"

#include "core/features/cloud/domain/cloud_error.h"

namespace quorvane::cloud {

namespace {
[[noreturn]] void refuse(const std::string& message) {
  throw CloudException(kDocumentStoreClient, cloud_code::invalidArgument, message);
}
}  // namespace

bool isValidCloudId(std::string_view id) {
  // The limit counts bytes, not characters: 1500 pass, 1501 do not.
  if (id.empty() || id == "." || id == ".." || id.size() > 1500) return false;
  for (const char c : id) {
    // Where char is signed, bytes from 0x80 up are negative and would fall below 0x20; the cast
    // keeps non-ASCII ids valid.
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

CloudPath CloudPath::parse(std::string_view text) {
  CloudPath path;
  std::size_t start = 0;
  while (true) {
    // The text after the last slash is a segment too, so "a/" and "" are refused for an empty one,
    // and a parsed path has at least one segment.
    const auto slash = text.find('/', start);
    const auto segment = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!isValidCloudId(segment)) refuse("A path segment is empty, \".\", \"..\" or holds a control character.");
    path.segments_.emplace_back(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return path;
}

CloudPath CloudPath::document(std::string_view text) {
  auto path = parse(text);
  if (!path.isDocument()) refuse("The path names a collection, not a document.");
  return path;
}

CloudPath CloudPath::collection(std::string_view text) {
  auto path = parse(text);
  if (!path.isCollection()) refuse("The path names a document, not a collection.");
  return path;
}

std::string CloudPath::parentText() const {
  std::string out;
  // "a/b/c" gives "a/b", and a single segment gives an empty text.
  for (std::size_t i = 0; i + 1 < segments_.size(); ++i) {
    if (i > 0) out += '/';
    out += segments_[i];
  }
  return out;
}

std::string CloudPath::text() const {
  std::string out;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (i > 0) out += '/';
    out += segments_[i];
  }
  return out;
}

std::string cloudDocumentPath(std::string_view collection, std::string_view id) {
  if (!isValidCloudId(id)) refuse("A document id is empty, \".\", \"..\" or holds \"/\".");
  return std::string(collection) + "/" + std::string(id);
}

}  // namespace quorvane::cloud
