#pragma once

// The JSON form in which the cloud server stores documents and in which it and the application's HTTP clients
// exchange values, snapshots, queries and writes. Every kind stays apart: an integer is a plain JSON integer, a
// double {"d": …} (its non-finite values and negative zero as text), a timestamp {"t": µs}, a list {"l": […]},
// a map {"m": [key, value, key, value, …]} in its own order, a server-time marker {"st": true}. Text that JSON
// text in a PostgreSQL column cannot hold (a NUL character, bytes that are not UTF-8) travels as {"x": base64}.
// Readers are strict: a value of another shape, or an unknown member, fails with a CloudException
// "invalid-argument" of the given client.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/cloud_object_storage.h"
#include "core/platform/json/json_value.h"

namespace quorvane::cloud {

// The deepest nesting of JSON text either side reads from the other.
inline constexpr int kCloudWireMaxDepth = 64;
// The most keys one map value, or one document's data, may hold; a map of more is refused before any of it is
// read. Far above what the application writes: a document of 100,000 fields is stored and read as any other.
inline constexpr std::size_t kCloudWireMaxMapKeys = 250'000;

Json cloudValueToWire(const CloudValue& value);
CloudValue cloudValueFromWire(const Json& wire, const char* client);
Json cloudMapToWire(const CloudMap& map);
CloudMap cloudMapFromWire(const Json& wire, const char* client);
// A document's data as the server stored it, whatever its keys: for a commit that replaces or deletes a document
// stored before writes were held to kCloudWireMaxMapKeys. Every other reader refuses such a map.
CloudMap storedCloudMapFromWire(const Json& wire, const char* client);

// {key: inner}, built so that a failed allocation on the way leaves `inner` to go without allocating (JsonRelease):
// for a wide value put in an object of its own.
Json cloudWireTagged(const char* key, Json inner);

// A snapshot with the version the store gave its document (0 when missing).
Json documentSnapshotToWire(const DocumentSnapshot& snapshot, std::int64_t version);
DocumentSnapshot documentSnapshotFromWire(const Json& wire, const char* client, std::int64_t* version = nullptr);

Json cloudQueryToWire(const CloudQuery& query);
CloudQuery cloudQueryFromWire(const Json& wire, const char* client);

Json cloudWriteToWire(const CloudWrite& write);
CloudWrite cloudWriteFromWire(const Json& wire, const char* client);

Json objectMetadataToWire(const CloudObjectMetadata& metadata);
CloudObjectMetadata objectMetadataFromWire(const Json& wire, const char* client);
Json customMetadataToWire(const std::map<std::string, std::string>& metadata);
std::map<std::string, std::string> customMetadataFromWire(const Json& wire, const char* client);

// Parses JSON text from the other side, nesting capped at kCloudWireMaxDepth; invalid-argument otherwise.
Json parseCloudWireText(std::string_view text, const char* client);

// The entries of a map's wire text (a stored document's data) whose keys are among `keys`, each decoded as
// cloudMapFromWire decodes it, without decoding the others: a look at a few fields of a wide document costs a pass
// over its text, not the whole map. Of a repeated key the first entry is taken. None when the text is not JSON;
// invalid-argument when it is not a map's form (an array of text keys and values) or holds more than
// kCloudWireMaxMapKeys keys.
std::optional<CloudMap> cloudMapEntriesFromWireText(std::string_view text, const std::set<std::string>& keys,
                                                    const char* client);

// The HTTP status the server answers a failure code with, and the code a client reads from a status when the body
// names none it knows.
int httpStatusForCloudCode(std::string_view code);
const char* cloudCodeForHttpStatus(int status, const char* client);
// Whether a failure code is one of the landed codes.
bool isKnownCloudCode(std::string_view code);

// The error body both sides use: {"error": {"code": …, "message": …}}.
Json cloudErrorToWire(const std::string& code, const std::string& message);

}  // namespace quorvane::cloud
