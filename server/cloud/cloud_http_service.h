#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/http_server/http_server.h"
#include "server/auth/server_auth_service.h"
#include "server/auth/server_callables.h"
#include "server/cloud/pg_cloud_documents.h"
#include "server/cloud/pg_cloud_objects.h"

namespace quorvane::cloud_server {

// The routes of the cloud server. `handle` runs on a worker thread (it blocks on the database) and never throws:
// every failure is an answer with the error body and the status of its code, a failed allocation anywhere in the
// request's work "resource-exhausted" (503), as is a request whose body the transport found no room to work on
// (`HttpServerRequest::bodyOverBudget`).
//
//   POST   /v1/documents:get     {"path"}                      -> {"document"}
//   POST   /v1/documents:list    {"collection"}                -> {"documents"}
//   POST   /v1/documents:query   {"query"}                     -> {"documents"}
//   POST   /v1/documents:commit  {"writes", "reads"}           -> {"committed", "commitTime"}  (409 "aborted")
//   PUT    /v1/objects?path=P    body, Content-Type, X-Quorvane-Metadata -> metadata
//   GET    /v1/objects?path=P&maxBytes=N                       -> the bytes, X-Quorvane-Object: metadata
//   GET    /v1/objects:metadata?path=P                         -> metadata
//   DELETE /v1/objects?path=P
//   GET    /v1/watch  (a WebSocket; served by PgCloudWatches, pg_cloud_watches.h)
//
// Header values holding JSON are percent-encoded UTF-8; query parameters are percent-encoded bytes. Object bytes
// arrive in a file the transport wrote (`bodyFile`) and leave from one; so does a JSON body the transport kept out
// of memory, read here. Document and object routes act for the
// member whose ID token "Authorization: Bearer" carries (401 "unauthenticated" without a valid one); the sign-in
// routes (/v1/auth:…) and the callables (/functions/<name>) are the auth service's.
class CloudHttpService {
 public:
  // The largest JSON body a document route reads; object bodies are capped by the HTTP layer.
  static constexpr std::size_t kMaxJsonBody = 16 * 1'048'576;
  // What working on a JSON body takes, in bytes per byte of the body: its text, its parsed JSON, the documents
  // made of that, and their text and field index for the database, all held at once. Measured on the widest body
  // a route reads, a commit of 196,000 fields of 70-byte texts (16.3 MB): the server's peak resident memory grew
  // by 6.4 times the body reusing what an earlier one had freed, by 15 times on a server that had worked on none
  // (docs/cloud_server.md). At 8 a member's budget holds the work of as many 1 MiB bodies at once as the server
  // has workers.
  static constexpr std::uint64_t kBodyWorkFactor = 8;
  // What the transport counts against its memory of bodies while a request is worked on (docs/cloud_server.md):
  // its body times kBodyWorkFactor, nothing for an object's bytes, which stream from their file.
  static std::uint64_t bodyWorkBytes(const http_server::HttpServerRequest& head, std::uint64_t bodyBytes);

  CloudHttpService(PgCloudDocuments& documents, PgCloudObjects& objects, ServerAuthService& auth,
                   ServerCallables& callables)
      : documents_(documents), objects_(objects), auth_(auth), callables_(callables) {}

  http_server::HttpServerResponse handle(const http_server::HttpServerRequest& request);

  // Whether a request (its head) carries an object's bytes: the transport streams those to a file.
  static bool takesObjectBody(const http_server::HttpServerRequest& head);
  // The answer to an object upload that its head alone refuses (no valid ID token, a bad path, or a write the
  // members' rule refuses without reading anything), or to a document route without a valid ID token, sent before
  // any of the body is read; none for every other request, which the route checks again in full. Asked on the transport's I/O threads: it never touches the
  // database and never throws; a check that found no memory answers "resource-exhausted" (503).
  std::optional<http_server::HttpServerResponse> refusalBeforeBody(const http_server::HttpServerRequest& head) const;

 private:
  http_server::HttpServerResponse answer(const http_server::HttpServerRequest& request);
  std::optional<http_server::HttpServerResponse> headRefusal(const http_server::HttpServerRequest& head) const;
  http_server::HttpServerResponse route(const http_server::HttpServerRequest& request);
  http_server::HttpServerResponse documentRoute(std::string_view action, const http_server::HttpServerRequest& request);
  http_server::HttpServerResponse objectRoute(std::string_view action, const http_server::HttpServerRequest& request);

  PgCloudDocuments& documents_;
  PgCloudObjects& objects_;
  ServerAuthService& auth_;
  ServerCallables& callables_;
};

}  // namespace quorvane::cloud_server
