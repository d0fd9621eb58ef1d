/*
 * Merges what a stored cloud document holds into the one about to be written, so that members this
 * build does not know survive, and throws when data of a newer schema would be lost.
 * preserveUnknownFields first copies top-level fields, then takes the lists named in listSpecs,
 * pairs their elements by id and passes each outgoing one to preserveElement. It does not judge
 * the version of the document itself; cloudDocumentSchemaIsNewer answers that, so a caller that
 * must refuse a newer document asks it as well.
 */
#include "core/features/cloud/domain/cloud_document_schema.h"

#include <unordered_map>
#include <unordered_set>

namespace quorvane::cloud {

namespace {

std::string quotedSubject(const std::string& text) { return "\"" + text + "\""; }

// Gives none both for a missing version and for one that is not an integer, such as the text "3",
// so the comparisons below never take such data for newer.
std::optional<std::int64_t> schemaVersionOf(const CloudMap& fields) {
  const CloudValue* version = fields.find(kSchemaVersionKey);
  if (version == nullptr || version->asInt() == nullptr) return std::nullopt;
  return *version->asInt();
}

// The element's id when it is a map whose id member is text.
const std::string* elementId(const CloudValue& element, const std::string& idKey) {
  const CloudMap* fields = element.asMap();
  if (fields == nullptr) return nullptr;
  const CloudValue* id = fields->find(idKey);
  return id == nullptr ? nullptr : id->asString();
}

using StoredElements = std::unordered_map<std::string, const CloudMap*>;

// The outgoing element completed from the stored element of its id.
CloudValue preserveElement(CloudValue element, const StoredElements& stored, const UnknownFieldListSpec& spec) {
  const std::string* id = elementId(element, spec.idKey);
  // An element without a text id cannot be paired, so it goes out unchanged, as does one whose id
  // the stored list lacks.
  if (id == nullptr) return element;
  const auto match = stored.find(*id);
  if (match == stored.end()) return element;
  const CloudMap& storedFields = *match->second;
  CloudMap& fields = *element.asMap();

  const auto storedVersion = schemaVersionOf(storedFields);
  const auto outgoingVersion = schemaVersionOf(fields);
  // Refuses only when both sides carry a version and the stored one is higher: stored 3 against
  // outgoing 2 throws, 2 against 2 goes on.
  if (storedVersion && outgoingVersion && *storedVersion > *outgoingVersion) {
    throw CloudDocumentSchemaNewerException::element(*id);
  }

  // id points into the outgoing fields and the loop may still need it for the exception, so new
  // members are gathered here and set only after the loop.
  std::vector<CloudMap::Entry> carried;
  for (const auto& [member, storedValue] : storedFields) {
    // A member on both sides keeps its outgoing value whole; nested maps are compared by version,
    // one level deep, and not merged.
    if (const CloudValue* outgoingValue = fields.find(member)) {
      const CloudMap* storedObject = storedValue.asMap();
      const CloudMap* outgoingObject = outgoingValue->asMap();
      if (storedObject != nullptr && outgoingObject != nullptr) {
        const auto storedMemberVersion = schemaVersionOf(*storedObject);
        const auto outgoingMemberVersion = schemaVersionOf(*outgoingObject);
        if (storedMemberVersion && outgoingMemberVersion && *storedMemberVersion > *outgoingMemberVersion) {
          throw CloudDocumentSchemaNewerException::field(member, *id);
        }
      }
      continue;
    }
    // With knownFields {id, name} and a stored {id, name, color}, an outgoing {id} gains color but
    // not name, unless carriedKnownFields lists name.
    if (spec.knownFields.contains(member) && !spec.carriedKnownFields.contains(member)) continue;
    carried.emplace_back(member, storedValue);
  }
  for (auto& [member, value] : carried) fields.set(std::move(member), std::move(value));
  return element;
}

}  // namespace

// The base class is initialised first, so the message is built from subject before the move into
// subject_ empties it.
CloudDocumentSchemaNewerException::CloudDocumentSchemaNewerException(std::string subject)
    : std::runtime_error("CloudDocumentSchemaNewerException: " + subject +
                         " is newer than this build supports; update the app to push this change."),
      subject_(std::move(subject)) {}

CloudDocumentSchemaNewerException CloudDocumentSchemaNewerException::listElement(const std::string& listKey,
                                                                                 const std::string& id) {
  return CloudDocumentSchemaNewerException("list " + quotedSubject(listKey) + " element " + quotedSubject(id));
}

CloudDocumentSchemaNewerException CloudDocumentSchemaNewerException::element(const std::string& id) {
  return CloudDocumentSchemaNewerException("element " + quotedSubject(id));
}

CloudDocumentSchemaNewerException CloudDocumentSchemaNewerException::field(const std::string& member,
                                                                           const std::string& id) {
  return CloudDocumentSchemaNewerException("field " + quotedSubject(member) + " of element " + quotedSubject(id));
}

bool cloudDocumentSchemaIsNewer(const CloudMap* stored, std::int64_t supportedVersion) {
  if (stored == nullptr) return false;
  const auto version = schemaVersionOf(*stored);
  // The comparison is strict: with 2 supported, a stored 2 is accepted and a stored 3 is newer.
  return version && *version > supportedVersion;
}

CloudMap preserveUnknownFields(CloudMap outgoing, const std::set<std::string>& knownFields, const CloudMap* stored,
                               const UnknownFieldListSpecs& listSpecs) {
  if (stored == nullptr || stored->empty()) return outgoing;

  for (const auto& [key, value] : *stored) {
    if (knownFields.contains(key) || outgoing.contains(key)) continue;
    outgoing.set(key, value);
  }

  for (const auto& [listKey, spec] : listSpecs) {
    CloudValue* outgoingList = outgoing.find(listKey);
    const CloudValue* storedList = stored->find(listKey);
    if (outgoingList == nullptr || storedList == nullptr || outgoingList->asList() == nullptr ||
        storedList->asList() == nullptr) {
      continue;
    }

    // Holds pointers into the stored document, which stays unchanged here. When two stored
    // elements share an id, the later one replaces the earlier and is the one merged from.
    StoredElements storedById;
    for (const auto& element : *storedList->asList()) {
      if (const std::string* id = elementId(element, spec.idKey)) storedById[*id] = element.asMap();
    }
    if (storedById.empty()) continue;

    // Looks for stored elements the outgoing list drops: with a maximum of 2, dropping a stored
    // "p1" of version 3 throws, while one of version 2 may go. Ids are read here, before the
    // elements are moved out below.
    if (spec.maxSchemaVersion) {
      std::unordered_set<std::string> outgoingIds;
      for (const auto& element : *outgoingList->asList()) {
        if (const std::string* id = elementId(element, spec.idKey)) outgoingIds.insert(*id);
      }
      // In stored order, so the refusal names the first element that would be lost.
      for (const auto& element : *storedList->asList()) {
        const std::string* id = elementId(element, spec.idKey);
        // at() finds every id, since the loop above entered them from this same list. The pointer
        // test skips an element whose id occurs again later in the list.
        if (id == nullptr || outgoingIds.contains(*id) || storedById.at(*id) != element.asMap()) continue;
        const auto version = schemaVersionOf(*element.asMap());
        if (version && *version > *spec.maxSchemaVersion) {
          throw CloudDocumentSchemaNewerException::listElement(listKey, *id);
        }
      }
    }

    // Rebuilt one for one, so length and order stay those of the outgoing list, and stored
    // elements it dropped are not brought back.
    CloudList preserved;
    preserved.reserve(outgoingList->asList()->size());
    for (auto& element : *outgoingList->asList()) preserved.push_back(preserveElement(std::move(element), storedById, spec));
    *outgoingList = CloudValue(std::move(preserved));
  }
  return outgoing;
}

}  // namespace quorvane::cloud
