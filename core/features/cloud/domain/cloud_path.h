#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::cloud {

// A slash-separated path of a document (an even number of segments) or a
// collection (an odd number). Every segment is a checked id.
class CloudPath {
 public:
  // Fails with invalid-argument for an empty path or a bad segment.
  static CloudPath parse(std::string_view text);

  const std::vector<std::string>& segments() const { return segments_; }
  bool isDocument() const { return segments_.size() % 2 == 0; }
  bool isCollection() const { return !isDocument(); }
  // The last segment: a document's id or a collection's name.
  const std::string& id() const { return segments_.back(); }
  // The collection a document lives in.
  std::string parentText() const;
  std::string text() const;

  // The document path that fails with invalid-argument unless it names a document.
  static CloudPath document(std::string_view text);
  // The collection path that fails with invalid-argument unless it names a collection.
  static CloudPath collection(std::string_view text);

  bool operator==(const CloudPath&) const = default;

 private:
  std::vector<std::string> segments_;
};

// Whether an id may name a document or collection: not empty, not "." or
// "..", no "/" and no control character.
bool isValidCloudId(std::string_view id);
// `collection` + "/" + `id`, failing with invalid-argument for a bad id.
std::string cloudDocumentPath(std::string_view collection, std::string_view id);

}  // namespace quorvane::cloud
