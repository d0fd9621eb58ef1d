/*
 * Posts a JSON object to a named backend function and turns the answer into a value or a coded
 * exception. A call builds the address and body, fetches the identity token and then the
 * attestation token, and posts under a time limit; a 200 answer is unwrapped, and other statuses
 * are mapped to a code from the body or, failing that, from the HTTP status. The two tokens differ
 * in weight: without attestation the call goes on, but a failed identity fetch ends it before
 * anything is sent. Calls share one immutable options object.
 */
#include "core/features/cloud/data/https_callable_functions.h"

#include <QUrl>
#include <array>
#include <string_view>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/database/error_text.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/backend_error_redaction.h"

namespace quorvane::cloud {

namespace {

using Options = HttpsCallableFunctions::Options;

const AppLogger& callablesLog() { return AppLog::of("desktop.callables"); }

constexpr std::array<std::string_view, 17> kKnownCodes = {
    "ok",        "cancelled",          "unknown",           "invalid-argument", "deadline-exceeded", "not-found",
    "already-exists", "permission-denied", "resource-exhausted", "failed-precondition", "aborted",
    "out-of-range", "unimplemented",   "internal",          "unavailable",       "data-loss",        "unauthenticated"};

// Fallback for answers whose body names no known code. It is coarser than the body: 400 alone can
// only mean "invalid-argument" here, and an unlisted status such as 500 becomes "internal".
std::string codeForHttpStatus(int status) {
  switch (status) {
    case 400: return "invalid-argument";
    case 401: return "unauthenticated";
    case 403: return "permission-denied";
    case 404: return "not-found";
    case 409: return "aborted";
    case 429: return "resource-exhausted";
    case 499: return "cancelled";
    case 501: return "unimplemented";
    case 503: return "unavailable";
    case 504: return "deadline-exceeded";
    default: return "internal";
  }
}

std::optional<nlohmann::json> decodeBody(const std::string& body) {
  if (body.empty()) return std::nullopt;
  // The server's answer, nested at most as deep as any cloud wire text.
  return parseSortedKeyJsonText(body, kCloudWireMaxDepth);
}

// A null "result" counts as absent, so {"result": null, "data": 5} gives 5. Other falsy values are
// real results: false, 0 and "" are returned as they are.
std::optional<nlohmann::json> resultOf(const std::optional<nlohmann::json>& body) {
  if (!body || !body->is_object()) return std::nullopt;
  const auto result = body->find("result");
  if (result != body->end() && !result->is_null()) return *result;
  const auto data = body->find("data");
  if (data != body->end() && !data->is_null()) return *data;
  return std::nullopt;
}

// No source and a source that gives none both mean an unauthenticated call, which is allowed. A
// source that fails is different: the caller believed it was signed in, so the call must not go
// out anonymously.
QCoro::Task<std::optional<std::string>> identityToken(std::shared_ptr<const Options> options) {
  if (!options->idToken) co_return std::nullopt;
  auto fetching = settleAction(options->idToken);
  auto outcome = co_await std::move(fetching);
  if (!outcome.failed()) co_return std::move(*outcome.value);
  try {
    std::rethrow_exception(outcome.error);
  } catch (const CallableFunctionsException&) {
    // A source that already speaks in callable codes keeps its own code and message; other errors
    // become "unauthenticated" below, with their text redacted because it ends up in the
    // exception.
    throw;
  } catch (...) {
  }
  callablesLog().warning("Could not obtain a Firebase ID token for a callable.",
                         {{"callableAuth", "id_token_unavailable"}});
  throw CallableFunctionsException("unauthenticated", "Could not obtain a Firebase ID token: " +
                                                          redactBackendErrors(db::errorMessage(outcome.error)));
}

// Unlike the identity token, a failure here is only logged, and the server is left to decide
// whether it accepts a call without attestation.
QCoro::Task<std::optional<std::string>> attestationToken(std::shared_ptr<const Options> options) {
  if (!options->appCheckToken) co_return std::nullopt;
  auto fetching = settleAction(options->appCheckToken);
  auto outcome = co_await std::move(fetching);
  if (!outcome.failed()) co_return std::move(*outcome.value);
  callablesLog().warning("App Check token unavailable; sending the callable without one.",
                         {{"callableAuth", "app_check_unavailable"}});
  co_return std::nullopt;
}

// The options come in by value so that the coroutine frame holds its own reference and the client
// object may be destroyed while the call runs. The timeout covers the post alone; the token
// fetches come before it and are not counted.
QCoro::Task<std::optional<nlohmann::json>> callWith(std::shared_ptr<const Options> options, std::string name, nlohmann::json data,
                                          std::chrono::milliseconds timeout) {
  if (!data.is_object()) throw std::invalid_argument("Callable data must be a JSON object.");
  HttpPostRequest request;
  request.url = HttpsCallableFunctions::functionUri(options->baseUrl, name);
  request.body = nlohmann::json{{"data", std::move(data)}}.dump();
  request.totalLimit = timeout;

  auto idFetch = identityToken(options);
  const std::optional<std::string> idToken = co_await std::move(idFetch);
  auto attestationFetch = attestationToken(options);
  const std::optional<std::string> appCheck = co_await std::move(attestationFetch);

  request.headers.emplace_back("Content-Type", "application/json");
  if (idToken && !idToken->empty()) request.headers.emplace_back("Authorization", "Bearer " + *idToken);
  if (appCheck && !appCheck->empty()) request.headers.emplace_back("X-Firebase-AppCheck", *appCheck);

  auto clock = options->clock ? options->clock : Clock::currentShared();
  // The same limit is given to the transport through totalLimit and enforced here on the clock, so
  // either may fire first; both end as "deadline-exceeded".
  auto posting = withinTimeLimit(options->http->post(std::move(request)), timeout, clock);
  auto outcome = co_await settle(std::move(posting));
  if (outcome.failed()) {
    try {
      std::rethrow_exception(outcome.error);
    } catch (const TimeLimitExceeded&) {
      throw CallableFunctionsException("deadline-exceeded", "The callable did not respond in time.");
    } catch (const HttpTransportError& e) {
      if (e.kind() == HttpTransportError::Kind::timeout) {
        throw CallableFunctionsException("deadline-exceeded", "The callable did not respond in time.");
      }
      throw CallableFunctionsException("unavailable", e.what());
    }
  }
  const HttpPostResponse& response = *outcome.value;
  const std::optional<nlohmann::json> body = decodeBody(response.body);
  // The body is decoded before the status is checked because a failed answer carries its code
  // there. On a 200, a body that is empty or not JSON gives none.
  if (response.status != 200) throw HttpsCallableFunctions::errorFrom(response.status, body);
  co_return resultOf(body);
}

}  // namespace

// The base class is initialised first, so the text is built from code and message before they are
// moved into the members.
CallableFunctionsException::CallableFunctionsException(std::string code, std::string message,
                                                       std::optional<nlohmann::json> details)
    : std::runtime_error("CallableFunctionsException(" + code + ": " + message + ")"),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

HttpsCallableFunctions::HttpsCallableFunctions(Options options)
    : options_(std::make_shared<const Options>(std::move(options))) {}

QCoro::Task<std::optional<nlohmann::json>> HttpsCallableFunctions::call(std::string name, nlohmann::json data) const {
  return callWith(options_, std::move(name), std::move(data), options_->timeout);
}

QCoro::Task<std::optional<nlohmann::json>> HttpsCallableFunctions::call(std::string name, nlohmann::json data,
                                                                        std::chrono::milliseconds timeout) const {
  return callWith(options_, std::move(name), std::move(data), timeout);
}

// Empty segments are dropped, so doubled or trailing slashes in the base do no harm: path
// "/api//v1/" with name "sync" gives "/api/v1/sync", and an empty path gives "/sync".
std::string HttpsCallableFunctions::functionUri(const std::string& baseUrl, const std::string& name) {
  QUrl url(QString::fromStdString(baseUrl));
  QStringList segments;
  for (const QString& segment : url.path().split(u'/')) {
    if (!segment.isEmpty()) segments.append(segment);
  }
  segments.append(QString::fromStdString(name));
  url.setPath(u'/' + segments.join(u'/'));
  return url.toString(QUrl::FullyEncoded).toStdString();
}

// Each field of the error object is read on its own, so a missing or mistyped one does not cost
// the others. The body's code wins over the HTTP status: a 400 with "FAILED_PRECONDITION" gives
// "failed-precondition", where the status alone would give "invalid-argument".
CallableFunctionsException HttpsCallableFunctions::errorFrom(int status, const std::optional<nlohmann::json>& body) {
  std::optional<std::string> statusText;
  std::optional<std::string> message;
  std::optional<nlohmann::json> details;
  if (body && body->is_object()) {
    const auto error = body->find("error");
    if (error != body->end() && error->is_object()) {
      const auto s = error->find("status");
      if (s != error->end() && s->is_string() && !s->get<std::string>().empty()) {
        std::string text = s->get<std::string>();
        // Turns the wire spelling into the one in kKnownCodes, "NOT_FOUND" into "not-found". The
        // cast to unsigned char is needed because tolower is undefined for negative values, which
        // bytes outside ASCII can be.
        for (char& c : text) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        statusText = std::move(text);
      }
      const auto m = error->find("message");
      if (m != error->end() && m->is_string()) message = m->get<std::string>();
      const auto d = error->find("details");
      if (d != error->end() && !d->is_null()) details = *d;
    }
  }
  std::string code;
  // An unknown code is not passed on, so callers meet only the listed ones: "BUSY" with a 503
  // becomes "unavailable".
  if (statusText && std::find(kKnownCodes.begin(), kKnownCodes.end(), *statusText) != kKnownCodes.end()) {
    code = *statusText;
  } else {
    code = codeForHttpStatus(status);
  }
  return CallableFunctionsException(
      std::move(code), message.value_or("Callable failed with HTTP " + std::to_string(status) + "."), std::move(details));
}

}  // namespace quorvane::cloud
