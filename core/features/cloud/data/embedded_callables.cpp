/*
 * Answers the backend's callable requests from the embedded cloud's database and object storage.
 * EmbeddedCallablesHttpClient picks the route by URL; answer checks the envelope, dispatches on
 * the callable's name and turns thrown refusals into error responses. A device link goes from
 * start through two redeeming polls to a custom token. A bug report is staged, uploaded separately
 * and then completed, with its row in bug_reports carrying the expected size, checksum and status
 * between the calls.
 */
#include "core/features/cloud/data/embedded_callables.h"

#include <algorithm>
#include <cctype>

#include "core/features/cloud/data/callable_envelope.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/transaction.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

namespace {

HttpPostResponse errorResponse(const CallableRefusal& refusal) {
  return callableErrorResponse(refusal.code, refusal.message);
}

// Header names compare without regard to case and the first match wins; a missing header gives an
// empty string, the same as an empty value.
std::string headerValue(const HttpPostRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    // The sizes must match first, since std::equal reads as many characters from name as key has.
    // The casts matter because std::tolower is undefined for negative char values.
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return {};
}

}  // namespace

// The storage needs a pointer to the cloud, which the backend hands out by reference. The aliasing
// shared_ptr points at the cloud but shares ownership of the backend. It reads backend_, not the
// parameter, which has been moved from by then; this relies on backend_ being declared before
// objects_.
EmbeddedCallables::EmbeddedCallables(std::shared_ptr<EmbeddedAuthBackend> backend)
    : backend_(std::move(backend)),
      objects_(std::shared_ptr<EmbeddedCloud>(backend_, &backend_->cloud()), EmbeddedObjectStorage::Access::backend) {}

// Searching backwards from position 0 can match only at the start, so this is a prefix test.
bool EmbeddedCallables::handles(const std::string& url) { return url.rfind(kBaseUrl, 0) == 0; }

HttpPostResponse EmbeddedCallables::answer(const HttpPostRequest& request) {
  // Call this only for a URL that handles accepts. All that follows the base URL is the name, so
  // "startDesktopLink/" or an added query is answered with not-found.
  const std::string name = request.url.substr(std::string(kBaseUrl).size());
  try {
    // With exceptions turned off, malformed JSON comes back as a discarded value and is refused
    // below like a wrong shape. The handlers can therefore rely on data being an object.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("data") || !body["data"].is_object()) {
      throw CallableRefusal{"invalid-argument", "The request must be a JSON object with a data object."};
    }
    const auto& data = body["data"];
    nlohmann::json result;
    if (name == "startDesktopLink") {
      result = startDesktopLink(data);
    } else if (name == "redeemDesktopLink") {
      result = redeemDesktopLink(data);
    } else if (name == "mintDesktopAppCheckToken") {
      result = mintDesktopAppCheckToken(data, request);
    } else if (name == "stageBugReport") {
      result = stageBugReport(data, request);
    } else if (name == "completeBugReport") {
      result = completeBugReport(data, request);
    } else {
      throw CallableRefusal{"not-found", "No such callable."};
    }
    return {200, nlohmann::json{{"result", result}}.dump()};
  } catch (const CallableRefusal& refusal) {
    AppLog::of("cloud.callables").info("Embedded callable refused a request.",
                                       {{"callable", name}, {"code", refusal.code}});
    return errorResponse(refusal);
  } catch (const db::SqliteException& e) {
    // The database's message goes to the log only; the caller gets a general internal error.
    // Exceptions of types not caught here pass on to the caller of answer.
    AppLog::of("cloud.callables").warning("Embedded callable failed.", {{"callable", name}, {"error", e.message()}});
    return errorResponse({"internal", "The callable failed."});
  } catch (const CloudException& e) {
    AppLog::of("cloud.callables").warning("Embedded callable failed.", {{"callable", name}, {"code", e.code()}});
    return errorResponse({"internal", "The callable failed."});
  }
}

nlohmann::json EmbeddedCallables::startDesktopLink(const nlohmann::json& data) {
  const auto* appId = callableTextField(data, "appId");
  if (appId == nullptr || *appId != kAppId) throw CallableRefusal{"invalid-argument", "Unknown or missing appId."};
  if (data.contains("needsSdkAppCheck") && !data["needsSdkAppCheck"].is_boolean()) {
    throw CallableRefusal{"invalid-argument", "needsSdkAppCheck must be a boolean."};
  }
  const std::string code = newDesktopLinkCode();
  const std::string secret = newDesktopLinkSecret();
  auto& cloud = backend_->cloud();
  // The clock counts microseconds and the lifetime is in milliseconds: 300,000 * 1000 adds
  // 300,000,000 microseconds, which is five minutes.
  const auto expiresAt = cloud.clock().nowMicros() + kLinkLifetimeMillis * 1000;
  auto& db = cloud.database();
  // Expired links are cleared whenever a new one starts. A link expiring at exactly this instant
  // stays, but redeeming refuses it, as it tests with >=.
  db.run("DELETE FROM desktop_links WHERE expires_at < ?", {cloud.clock().nowMicros()});
  // Only the hash of the secret is stored, so the answer below is the one place the plain secret
  // appears. The code is the primary key: a duplicate fails the insert and is answered as an
  // internal error.
  db.run("INSERT INTO desktop_links(code, secret_hash, expires_at, polls, state) VALUES (?, ?, ?, 0, 'pending')",
         {code, sha256(secret), expiresAt});
  AppLog::of("cloud.callables").info("Embedded device link started.");
  return {{"userCode", code},
          {"secret", secret},
          {"expiresInMillis", kLinkLifetimeMillis},
          {"pollIntervalMillis", kLinkPollIntervalMillis},
          {"approvedGraceMillis", 0}};
}

nlohmann::json EmbeddedCallables::redeemDesktopLink(const nlohmann::json& data) {
  const auto* code = callableTextField(data, "userCode");
  const auto* secret = callableTextField(data, "secret");
  if (code == nullptr || secret == nullptr) throw CallableRefusal{"invalid-argument", "userCode and secret are required."};
  // Unknown, used, expired and wrong-secret all answer alike, so a caller
  // learns nothing about which codes exist.
  const CallableRefusal unusable{"failed-precondition", "The code is not valid."};
  auto& cloud = backend_->cloud();
  auto& db = cloud.database();
  // Immediate mode takes the write lock before the read, so two polls cannot both see the same
  // pending row and each receive a token.
  db::Transaction transaction(db, db::Transaction::Mode::Immediate);
  auto row = db.cached("SELECT secret_hash, expires_at, polls, state FROM desktop_links WHERE code = ?");
  row->bindAll({*code});
  if (!row->step()) throw unusable;
  const auto storedHash = row->blob(0);
  const auto expiresAt = row->int64(1);
  const auto polls = row->int64(2);
  const auto state = row->text(3);
  row->reset();
  // Hashes are compared, as the plain secret is not in the row.
  const bool secretMatches = constantTimeEquals(storedHash, sha256(*secret));
  if (!secretMatches || state != "pending" || cloud.clock().nowMicros() >= expiresAt) throw unusable;
  // The first valid poll finds polls 0, stores 1 and answers pending. The second finds 1, sets the
  // state to used with polls 2 and gets the token. A third fails the state test above.
  if (polls == 0) {
    db.run("UPDATE desktop_links SET polls = 1 WHERE code = ?", {*code});
    transaction.commit();
    return {{"status", "pending"}};
  }
  // The member approves on the phone; here the local member stands for that
  // approval. The code is spent with it.
  db.run("UPDATE desktop_links SET state = 'used', polls = polls + 1 WHERE code = ?", {*code});
  transaction.commit();
  // The token is minted after the commit, so none is handed out while the code could still be
  // redeemed.
  const auto member = backend_->localMember();
  AppLog::of("cloud.callables").info("Embedded device link approved.");
  return {{"status", "approved"}, {"token", backend_->mintCustomToken(member.uid)}};
}

std::string EmbeddedCallables::callerUid(const HttpPostRequest& request) {
  const std::string authorization = headerValue(request, "Authorization");
  const std::string prefix = "Bearer ";
  std::optional<nlohmann::json> claims;
  // The scheme must be spelled exactly "Bearer " with its space. Without the header the text is
  // empty, claims stays unset and the request is refused below.
  if (authorization.rfind(prefix, 0) == 0) claims = backend_->verifyIdToken(authorization.substr(prefix.size()));
  if (!claims || !claims->contains("sub") || !(*claims)["sub"].is_string()) {
    throw CallableRefusal{"unauthenticated", "A valid ID token is required."};
  }
  return (*claims)["sub"].get<std::string>();
}

nlohmann::json EmbeddedCallables::mintDesktopAppCheckToken(const nlohmann::json& data, const HttpPostRequest& request) {
  // Called for its refusal alone: the token depends on the app id, but a signed-in caller is
  // required.
  callerUid(request);
  const auto* appId = callableTextField(data, "appId");
  if (appId == nullptr || *appId != kAppId) throw CallableRefusal{"invalid-argument", "Unknown or missing appId."};
  const auto [token, expiresMicros] = backend_->mintAttestationToken(*appId);
  return {{"token", token}, {"expireTimeMillis", expiresMicros / 1000}, {"ttlMillis", kAttestationTtlMillis}};
}

// Staging is idempotent: asking again for a staged report answers its state,
// which is how the uploader probes after a lost completion answer.
nlohmann::json EmbeddedCallables::stageBugReport(const nlohmann::json& data, const HttpPostRequest& request) {
  const auto uid = callerUid(request);
  const auto staging = parseBugReportStaging(data, kMaxBugReportBytes);
  const auto& reportId = staging.reportId;
  const auto& checksum = staging.checksumSha256;
  auto& db = backend_->cloud().database();
  // The lookup and the insert share one write lock, so two requests staging the same report cannot
  // both find it missing.
  db::Transaction transaction(db, db::Transaction::Mode::Immediate);
  auto existing = db.cached(
      "SELECT storage_path, size_bytes, checksum_sha256, status FROM bug_reports WHERE uid = ? AND report_id = ?");
  existing->bindAll({uid, reportId});
  if (existing->step()) {
    const auto path = existing->text(0);
    // A repeat must name the same bundle. If 500 bytes were staged, asking again with 500 and the
    // same checksum returns the stored status, while 600 is refused.
    const bool same = existing->int64(1) == staging.sizeBytes && existing->text(2) == checksum;
    const auto status = existing->text(3);
    existing->reset();
    if (!same) throw CallableRefusal{"already-exists", "Another bundle was staged under this report id."};
    // Returns without a commit because nothing was written. The status comes from the row, so a
    // finished report answers uploaded, not staging.
    return bugReportStagedAnswer(reportId, path, checksum, status);
  }
  existing->reset();
  const std::string path = bugReportBundlePath(uid, reportId);
  db.run("INSERT INTO bug_reports(uid, report_id, storage_path, size_bytes, checksum_sha256, status, staged) "
         "VALUES (?, ?, ?, ?, ?, 'staging', ?)",
         {uid, reportId, path, staging.sizeBytes, checksum, backend_->cloud().clock().nowMicros()});
  transaction.commit();
  AppLog::of("cloud.callables").info("Embedded intake staged a bug report.");
  return bugReportStagedAnswer(reportId, path, checksum, "staging");
}

nlohmann::json EmbeddedCallables::completeBugReport(const nlohmann::json& data, const HttpPostRequest& request) {
  const auto uid = callerUid(request);
  const auto completion = parseBugReportCompletion(data);
  const auto& reportId = completion.reportId;
  auto& db = backend_->cloud().database();
  auto row = db.cached(
      "SELECT storage_path, size_bytes, checksum_sha256, status FROM bug_reports WHERE uid = ? AND report_id = ?");
  row->bindAll({uid, reportId});
  if (!row->step()) throw CallableRefusal{"not-found", "No bug report was staged under this id."};
  const auto path = row->text(0);
  const auto size = row->int64(1);
  const auto checksum = row->text(2);
  const auto status = row->text(3);
  row->reset();
  // A repeated completion succeeds at once, before the object is read or the generation compared,
  // so a client that lost the first answer can ask again.
  if (status == "uploaded") return {{"reportId", reportId}, {"status", "uploaded"}};

  std::vector<std::uint8_t> bundle;
  CloudObjectMetadata metadata;
  try {
    metadata = objects_.metadataNow(path);
    bundle = objects_.getNow(path, size);
  } catch (const CloudException& e) {
    // A storage error while reading the bundle becomes a refusal here; otherwise answer would
    // report it as an internal failure.
    throw CallableRefusal{"failed-precondition", "The bundle was not uploaded whole: " + e.code()};
  }
  // The generation is optional and arrives as text, so the stored number is turned into decimal: 7
  // matches "7" but not "07". Without one, only size and checksum decide.
  if (completion.generation && *completion.generation != std::to_string(metadata.generation)) {
    throw CallableRefusal{"failed-precondition", "The bundle changed after the upload being completed."};
  }
  const std::string_view bytes(reinterpret_cast<const char*>(bundle.data()), bundle.size());
  // The size is tested first, so 499 bytes against a staged 500 are refused without hashing. The
  // checksum is compared as text and matches only in lower-case hex.
  if (static_cast<std::int64_t>(bundle.size()) != size || lowerHex(sha256(bytes)) != checksum) {
    throw CallableRefusal{"failed-precondition", "The bundle does not match its staged size and checksum."};
  }
  // Reached only once the stored bytes match what was staged; any refusal above leaves the status
  // as it was, so the client can upload and complete again.
  db.run("UPDATE bug_reports SET status = 'uploaded' WHERE uid = ? AND report_id = ?", {uid, reportId});
  AppLog::of("cloud.callables").info("Embedded intake completed a bug report.");
  return {{"reportId", reportId}, {"status", "uploaded"}};
}

EmbeddedCallablesHttpClient::EmbeddedCallablesHttpClient(std::shared_ptr<EmbeddedCallables> callables,
                                                         std::shared_ptr<HttpPostClient> network)
    : callables_(std::move(callables)), network_(std::move(network)) {}

// Embedded requests are answered synchronously, without suspending, so the caller waits for the
// database and hashing work. A null network client is allowed and matters only for other URLs,
// which then throw a transport error.
QCoro::Task<HttpPostResponse> EmbeddedCallablesHttpClient::post(HttpPostRequest request) {
  if (EmbeddedCallables::handles(request.url)) co_return callables_->answer(request);
  if (!network_) throw HttpTransportError(HttpTransportError::Kind::client, "No backend is configured for this URL.");
  co_return co_await network_->post(std::move(request));
}

}  // namespace quorvane::cloud
