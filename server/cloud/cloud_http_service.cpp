#include "server/cloud/cloud_http_service.h"

#include <QByteArray>

#include <charconv>
#include <optional>

#include "core/features/cloud/data/cloud_member_access.h"
#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/memory/memory_reserve.h"
#include "core/platform/storage/regular_file.h"

namespace quorvane::cloud_server {

using namespace quorvane::cloud;
using http_server::HttpServerRequest;
using http_server::HttpServerResponse;

namespace {

const AppLogger& serviceLog() { return AppLog::of("cloud_server"); }

// The answer of a JSON body, which is emptied leaf first once written (releaseJson): the library's own destruction of
// a container allocates, and a failed allocation in a destructor would end the server.
HttpServerResponse jsonAnswer(Json body, int status = 200) {
  const JsonRelease released(body);
  return HttpServerResponse{status, {{"Content-Type", "application/json"}}, jsonCompactText(body)};
}

HttpServerResponse errorAnswer(const std::string& code, const std::string& message) {
  return jsonAnswer(cloudErrorToWire(code, message), httpStatusForCloudCode(code));
}

// The answer to a request the server found no memory for, or refused in a shortage of memory.
HttpServerResponse outOfMemoryAnswer() {
  return errorAnswer(cloud_code::resourceExhausted, "The server ran out of memory working on the request; try again later.");
}

std::string percentDecoded(std::string_view text) {
  const auto bytes = QByteArray::fromPercentEncoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string percentEncoded(std::string_view text) {
  const auto bytes = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toPercentEncoding();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A query parameter of the target, percent-decoded; none when absent.
std::optional<std::string> queryParameter(const HttpServerRequest& request, std::string_view name) {
  const std::string_view target(request.target);
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(question + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto pair = rest.substr(0, amp);
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == name) return percentDecoded(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return std::nullopt;
}

[[noreturn]] void refuse(const char* client, const std::string& message) {
  throw CloudException(client, cloud_code::invalidArgument, message);
}

std::string requiredParameter(const HttpServerRequest& request, std::string_view name, const char* client) {
  auto value = queryParameter(request, name);
  if (!value) refuse(client, "The request lacks the \"" + std::string(name) + "\" parameter.");
  return std::move(*value);
}

Json requestJson(const HttpServerRequest& request, std::initializer_list<std::string_view> allowed) {
  if (request.body.size() > CloudHttpService::kMaxJsonBody) refuse(kDocumentStoreClient, "The request body is too large.");
  auto body = parseCloudWireText(request.body, kDocumentStoreClient);
  const JsonRelease released(body, JsonRelease::When::onFailure);
  if (!body.is_object()) refuse(kDocumentStoreClient, "The request body must be a JSON object.");
  for (const auto& [key, value] : body.items()) {
    bool known = false;
    for (const auto name : allowed) known = known || key == name;
    if (!known) refuse(kDocumentStoreClient, "Unknown field \"" + key + "\" in the request.");
  }
  return body;
}

const Json& requiredMember(const Json& body, std::string_view key) {
  const auto* found = jsonMember(body, key);
  if (found == nullptr) refuse(kDocumentStoreClient, "The request lacks \"" + std::string(key) + "\".");
  return *found;
}

std::string requiredText(const Json& body, std::string_view key) {
  const auto* text = jsonText(requiredMember(body, key));
  if (text == nullptr) refuse(kDocumentStoreClient, "\"" + std::string(key) + "\" must be text.");
  return *text;
}

Json documentsJson(const std::vector<VersionedDocument>& documents) {
  Json list = Json::array();
  const JsonRelease released(list, JsonRelease::When::onFailure);
  // Room for every document first: a push that allocates could fail with a wide document in hand.
  list.get_ref<Json::array_t&>().reserve(documents.size());
  for (const auto& document : documents) list.push_back(documentSnapshotToWire(document.snapshot, document.version));
  return cloudWireTagged("documents", std::move(list));
}

}  // namespace

HttpServerResponse CloudHttpService::handle(const HttpServerRequest& request) {
  // A failed allocation anywhere in the request's work ends that request; the answer saying so is small, and a
  // server that cannot even make it answers with its status alone. In a shortage of memory no new work starts
  // (memory_reserve.h). The answer is made once the work is over, off the work's allocations, so that it is given
  // the reserve's kept room where the memory has not come back yet.
  {
    const memory::MemoryReserve::Admission admitted;
    try {
      if (admitted.granted()) return answer(request);
    } catch (const std::bad_alloc&) {
    }
  }
  try {
    return outOfMemoryAnswer();
  } catch (const std::bad_alloc&) {
    return HttpServerResponse{httpStatusForCloudCode(cloud_code::resourceExhausted), {}, {}, {}};
  }
}

HttpServerResponse CloudHttpService::answer(const HttpServerRequest& request) {
  if (request.bodyOverBudget) {
    return errorAnswer(cloud_code::resourceExhausted,
                       "The server is working on too many large requests at once; try again shortly.");
  }
  if (request.bodyFile && !takesObjectBody(request)) {
    // A body the transport kept out of memory past its budget, read now that a worker has the request.
    auto read = readRegularFile(request.bodyFile->path(), kMaxJsonBody);
    if (read.status != RegularFileStatus::read) {
      serviceLog().warning("A request body could not be read back from its temporary file.");
      return errorAnswer(cloud_code::internal, "The server could not answer the request.");
    }
    HttpServerRequest loaded = request;
    loaded.body = std::move(read.bytes);
    loaded.bodyFile.reset();
    return answer(loaded);
  }
  if (ServerAuthService::handles(request.path())) return auth_.handle(request);
  if (ServerCallables::handles(request.path())) return callables_.handle(request);
  const char* client = request.path().starts_with("/v1/objects") ? kObjectStorageClient : kDocumentStoreClient;
  try {
    if (request.bodyTooLarge) refuse(client, "The request body is larger than this server accepts.");
    return route(request);
  } catch (const CloudException& error) {
    if (error.code() == cloud_code::internal || error.code() == cloud_code::unavailable) {
      serviceLog().warning("A cloud request failed.", {{"code", error.code()}, {"message", error.message()}});
    }
    return errorAnswer(error.code(), error.message());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    serviceLog().warning("A cloud request failed unexpectedly.", {{"error", std::string(error.what())}});
    return errorAnswer(cloud_code::internal, "The server could not answer the request.");
  }
}

std::uint64_t CloudHttpService::bodyWorkBytes(const HttpServerRequest& head, std::uint64_t bodyBytes) {
  return takesObjectBody(head) ? 0 : bodyBytes * kBodyWorkFactor;
}

bool CloudHttpService::takesObjectBody(const HttpServerRequest& head) {
  return head.method == "PUT" && head.path() == "/v1/objects";
}

std::optional<HttpServerResponse> CloudHttpService::refusalBeforeBody(const HttpServerRequest& head) const {
  // A check of the head (its ID token's among it) that found no memory says nothing of the caller: the request is
  // refused as the routes refuse it then, before its body comes.
  try {
    // In a shortage of memory the request's work would be refused: it is refused on its head, before a
    // body of up to 16 MB is read into memory that the work unwinding elsewhere needs (under a tight address-space
    // limit the transport's threads reading forty such bodies at once waited on each other for memory until one
    // gave up inside Asio, where nothing may throw).
    if (!memory::MemoryReserve::admitting()) {
      return outOfMemoryAnswer();
    }
    try {
      return headRefusal(head);
    } catch (const std::bad_alloc&) {
    }
    return outOfMemoryAnswer();
  } catch (const std::bad_alloc&) {
    return HttpServerResponse{httpStatusForCloudCode(cloud_code::resourceExhausted), {}, {}, {}};
  }
}

std::optional<HttpServerResponse> CloudHttpService::headRefusal(const HttpServerRequest& head) const {
  if (head.path().starts_with("/v1/documents:")) {
    // A document body is large only for a member: nobody else's is read.
    try {
      auth_.callerOf(head, kDocumentStoreClient);
      return std::nullopt;
    } catch (const CloudException& error) {
      return errorAnswer(error.code(), error.message());
    }
  }
  if (!takesObjectBody(head)) return std::nullopt;
  const char* client = kObjectStorageClient;
  try {
    CloudAccessRequest access;
    access.uid = auth_.callerOf(head, client).uid;
    const auto path = requiredParameter(head, "path", client);
    try {
      access.segments = CloudPath::parse(path).segments();
    } catch (const CloudException& error) {
      refuse(client, error.message());
    }
    access.kind = CloudAccessRequest::Kind::write;
    access.target = CloudAccessRequest::Target::object;
    // A rule that wants to read a document needs the database: the route decides that one.
    bool readsDocuments = false;
    access.readDocument = [&readsDocuments](const std::string&) -> std::optional<CloudMap> {
      readsDocuments = true;
      return std::nullopt;
    };
    if (cloudMemberAccessAllowed(access) || readsDocuments) return std::nullopt;
    return errorAnswer(cloud_code::permissionDenied, "Missing or insufficient permissions.");
  } catch (const CloudException& error) {
    return errorAnswer(error.code(), error.message());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    serviceLog().warning("An upload's head could not be checked.", {{"error", std::string(error.what())}});
    return errorAnswer(cloud_code::internal, "The server could not answer the request.");
  }
}

HttpServerResponse CloudHttpService::route(const HttpServerRequest& request) {
  const auto path = request.path();
  constexpr std::string_view kDocuments = "/v1/documents:";
  constexpr std::string_view kObjects = "/v1/objects";
  if (path.starts_with(kDocuments)) {
    if (request.method != "POST") return errorAnswer(cloud_code::invalidArgument, "Document routes take POST.");
    return documentRoute(path.substr(kDocuments.size()), request);
  }
  if (path.starts_with(kObjects)) return objectRoute(path.substr(kObjects.size()), request);
  return jsonAnswer(cloudErrorToWire(cloud_code::notFound, "No such route."), 404);
}

HttpServerResponse CloudHttpService::documentRoute(std::string_view action, const HttpServerRequest& request) {
  const auto caller = auth_.callerOf(request, kDocumentStoreClient);
  // Each parsed body is emptied leaf first however its route ends (jsonAnswer says why).
  if (action == "get") {
    auto body = requestJson(request, {"path"});
    const JsonRelease released(body);
    const auto document = documents_.get(requiredText(body, "path"), caller);
    return jsonAnswer(cloudWireTagged("document", documentSnapshotToWire(document.snapshot, document.version)));
  }
  if (action == "list") {
    auto body = requestJson(request, {"collection"});
    const JsonRelease released(body);
    return jsonAnswer(documentsJson(documents_.collection(requiredText(body, "collection"), caller)));
  }
  if (action == "query") {
    auto body = requestJson(request, {"query"});
    const JsonRelease released(body);
    return jsonAnswer(documentsJson(documents_.query(cloudQueryFromWire(requiredMember(body, "query"), kDocumentStoreClient), caller)));
  }
  if (action == "commit") {
    auto body = requestJson(request, {"writes", "reads"});
    const JsonRelease released(body);
    const auto& writesJson = requiredMember(body, "writes");
    if (!writesJson.is_array()) refuse(kDocumentStoreClient, "\"writes\" must be an array.");
    std::vector<CloudWrite> writes;
    for (const auto& write : writesJson) writes.push_back(cloudWriteFromWire(write, kDocumentStoreClient));
    std::vector<std::pair<std::string, std::int64_t>> reads;
    if (const auto* readsJson = jsonMember(body, "reads")) {
      if (!readsJson->is_array()) refuse(kDocumentStoreClient, "\"reads\" must be an array.");
      for (const auto& read : *readsJson) {
        if (!read.is_object() || read.size() != 2 || !jsonText(read.value("path", Json())) ||
            !jsonInteger(read.value("version", Json()))) {
          refuse(kDocumentStoreClient, "A read must be {\"path\", \"version\"}.");
        }
        reads.emplace_back(*jsonText(read["path"]), *jsonInteger(read["version"]));
      }
    }
    const auto [committed, commitTime] = documents_.commit(writes, reads, caller);
    if (!committed) {
      return errorAnswer(cloud_code::aborted, "A document the transaction read changed before its commit.");
    }
    return jsonAnswer(Json{{"committed", true}, {"commitTime", commitTime}});
  }
  return jsonAnswer(cloudErrorToWire(cloud_code::notFound, "No such route."), 404);
}

HttpServerResponse CloudHttpService::objectRoute(std::string_view action, const HttpServerRequest& request) {
  const char* client = kObjectStorageClient;
  const auto caller = auth_.callerOf(request, client);
  const auto path = requiredParameter(request, "path", client);
  if (action.empty() && request.method == "PUT") {
    std::map<std::string, std::string> custom;
    if (const auto* header = request.header("x-quorvane-metadata")) {
      auto wire = parseCloudWireText(percentDecoded(*header), client);
      const JsonRelease released(wire);
      custom = customMetadataFromWire(wire, client);
    }
    const auto* contentType = request.header("content-type");
    const std::string type = contentType != nullptr ? *contentType : "";
    const auto metadata = request.bodyFile ? objects_.putFile(path, request.bodyFile->path(), type, custom, caller)
                                           : objects_.put(path, request.body, type, custom, caller);
    return jsonAnswer(objectMetadataToWire(metadata));
  }
  if (action.empty() && request.method == "GET") {
    const auto limitText = requiredParameter(request, "maxBytes", client);
    std::int64_t maxBytes = 0;
    const auto [end, error] = std::from_chars(limitText.data(), limitText.data() + limitText.size(), maxBytes);
    if (error != std::errc() || end != limitText.data() + limitText.size() || maxBytes < 0) {
      refuse(client, "\"maxBytes\" must be a count of bytes.");
    }
    // The bytes go out from a temporary file, read from the database a chunk at a time.
    std::shared_ptr<http_server::HttpServerBodyFile> staged;
    try {
      staged = http_server::HttpServerBodyFile::create();
    } catch (const std::system_error& error) {
      serviceLog().warning("An answer's temporary file could not be made.", {{"error", std::string(error.what())}});
      throw CloudException(client, cloud_code::internal, "The server could not answer the request.");
    }
    const auto metadata = objects_.getToFile(path, maxBytes, staged->path(), caller);
    auto wire = objectMetadataToWire(metadata);
    const JsonRelease released(wire);
    return HttpServerResponse{200,
                              {{"Content-Type", "application/octet-stream"},
                               {"X-Quorvane-Object", percentEncoded(jsonCompactText(wire))}},
                              {},
                              std::move(staged)};
  }
  if (action.empty() && request.method == "DELETE") {
    objects_.remove(path, caller);
    return jsonAnswer(Json::object());
  }
  if (action == ":metadata" && request.method == "GET") return jsonAnswer(objectMetadataToWire(objects_.metadata(path, caller)));
  return jsonAnswer(cloudErrorToWire(cloud_code::notFound, "No such route."), 404);
}

}  // namespace quorvane::cloud_server
