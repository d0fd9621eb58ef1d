#pragma once

// Rules that keep this build from destroying what a newer build wrote into a shared cloud document:
// documents and list elements carry an integer "schemaVersion"; a writer refuses to rewrite anything
// of a newer schema and carries over every field it does not know. Every store that rewrites a shared
// document reads it, checks it and writes the preserved result in one document-store transaction.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "core/features/cloud/domain/cloud_value.h"

namespace quorvane::cloud {

inline constexpr const char* kSchemaVersionKey = "schemaVersion";

// A list-valued field whose elements are matched between the stored and the outgoing document by id.
struct UnknownFieldListSpec {
  std::string idKey;                         // the element member holding the element's id
  std::set<std::string> knownFields;         // the element members this build writes
  std::optional<std::int64_t> maxSchemaVersion;  // none: stored elements the outgoing list drops are never refused
  std::set<std::string> carriedKnownFields;  // known members still taken from the stored element when missing
};

using UnknownFieldListSpecs = std::map<std::string, UnknownFieldListSpec>;

// The refusal to rewrite data of a newer schema. The subject says what was newer: a document's label
// ("session document"), `list "presets" element "p1"`, `element "p1"` or `field "x" of element "p1"`.
class CloudDocumentSchemaNewerException : public std::runtime_error {
 public:
  explicit CloudDocumentSchemaNewerException(std::string subject);

  static CloudDocumentSchemaNewerException listElement(const std::string& listKey, const std::string& id);
  static CloudDocumentSchemaNewerException element(const std::string& id);
  static CloudDocumentSchemaNewerException field(const std::string& member, const std::string& id);

  const std::string& subject() const { return subject_; }

 private:
  std::string subject_;
};

// Whether the stored document declares an integer "schemaVersion" above the supported one. No stored
// document, a missing version or one that is not an integer is never newer.
bool cloudDocumentSchemaIsNewer(const CloudMap* stored, std::int64_t supportedVersion);

// The document to write: `outgoing` plus every stored field outside `knownFields` that it lacks (a
// known field the outgoing document lacks was removed on purpose), and in each list of `listSpecs`
// every outgoing element completed from the stored element of the same id. Throws
// CloudDocumentSchemaNewerException rather than drop or overwrite a stored element or member of a
// newer schema. Malformed stored content (a list that is not a list, elements that are not maps, ids
// that are not text) is skipped.
CloudMap preserveUnknownFields(CloudMap outgoing, const std::set<std::string>& knownFields, const CloudMap* stored,
                               const UnknownFieldListSpecs& listSpecs = {});

}  // namespace quorvane::cloud
