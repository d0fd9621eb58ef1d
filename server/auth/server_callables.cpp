/*
 * Serves the callables that link a device, mint app check tokens and take in bug reports. After
 * handle's guard against exhausted memory, answer checks the envelope, dispatches on the name in
 * the path and wraps the result, or the CallableRefusal thrown on the way. A link is a row of
 * desktop_links going from pending to approved to used: a device starts it and polls
 * redeemDesktopLink, while a signed-in member approves it. A bug report goes from staging to
 * uploaded, and completeBugReport checks the stored bundle in between.
 */
#include "server/auth/server_callables.h"

#include <QByteArray>

#include <cctype>

#include "core/features/cloud/data/callable_envelope.h"
#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"

namespace quorvane::cloud_server {

using http_server::HttpServerRequest;
using http_server::HttpServerResponse;

using cloud::CallableRefusal;

namespace {

const AppLogger& callablesLog() { return AppLog::of("cloud_server.callables"); }

HttpServerResponse answerOf(const HttpPostResponse& response) {
  return HttpServerResponse{response.status, {{"Content-Type", "application/json"}}, response.body};
}

std::string hexDigest(const std::string& text) { return cloud::lowerHex(cloud::sha256(text)); }

std::vector<std::uint8_t> bytesOfHex(const std::string& text) {
  // QByteArray::fromHex skips characters that are not hex digits instead of failing, so the text
  // must be known to be hex, as what PostgreSQL's encode returns is.
  const auto bytes = QByteArray::fromHex(QByteArray::fromStdString(text));
  return {bytes.begin(), bytes.end()};
}

// The unit of desktop_links.expires_at. The link callables write and compare expiry by this clock,
// not by the database's, so the two must not be mixed.
std::int64_t nowMicros() { return Clock::current().nowMicros(); }

// Unknown, used, expired and wrong-secret codes all answer alike, so a caller learns nothing about which exist.
const CallableRefusal kUnusableCode{"failed-precondition", "The code is not valid."};

}  // namespace

HttpServerResponse ServerCallables::handle(const HttpServerRequest& request) {
  // A failed allocation anywhere in the work is the server's failure, never the caller's: "resource-exhausted" with
  // the status the cloud routes answer it with (503, where the envelope's own mapping would say 429, too many
  // requests of the caller's); a server that cannot even make that answer answers with its status alone.
  const int outOfMemory = cloud::httpStatusForCloudCode(cloud::cloud_code::resourceExhausted);
  try {
    // The refusal is built only after the empty catch has ended the failed work, so it can use the
    // memory that work gave back.
    try {
      return answer(request);
    } catch (const std::bad_alloc&) {
    }
    auto refusal = answerOf(cloud::callableErrorResponse(cloud::cloud_code::resourceExhausted,
                                                         "The server ran out of memory; try again later."));
    refusal.status = outOfMemory;
    return refusal;
  } catch (const std::bad_alloc&) {
    return HttpServerResponse{outOfMemory, {}, {}, {}};
  }
}

HttpServerResponse ServerCallables::answer(const HttpServerRequest& request) {
  // Taken before the try so that the handlers below can log it. The path must already start with
  // the prefix: "/functions/stageBugReport" leaves "stageBugReport", and a path shorter than the
  // prefix makes substr throw.
  const std::string name(request.path().substr(std::string_view("/functions/").size()));
  try {
    if (request.method != "POST") throw CallableRefusal{"invalid-argument", "Callables take POST."};
    if (request.bodyTooLarge) throw CallableRefusal{"invalid-argument", "The request body is larger than callables accept."};
    // Emptied leaf first however the callable ends: the library's own destruction of a container allocates, and a
    // failed allocation there, while another unwinds, would end the server.
    auto body = parseSortedKeyJsonText(request.body, cloud::kCloudWireMaxDepth).value_or(nullptr);
    const JsonRelease released(body);
    // Both branches give an iterator of the same body, so one comparison with end() covers a body
    // without "data", one that is no object, and text that did not parse and became null.
    const auto found = body.is_object() ? body.find("data") : body.end();
    if (found == body.end() || !found->is_object()) {
      throw CallableRefusal{"invalid-argument", "The request must be a JSON object with a data object."};
    }
    const nlohmann::json& data = *found;
    nlohmann::json result;
    // The callables that need a member also get the request and check its token themselves.
    // Starting and redeeming a link take the data alone, as the device doing so has no sign-in
    // yet.
    if (name == "startDesktopLink") {
      result = startDesktopLink(data);
    } else if (name == "approveDesktopLink") {
      result = approveDesktopLink(data, request);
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
    return HttpServerResponse{200, {{"Content-Type", "application/json"}}, nlohmann::json{{"result", result}}.dump()};
  } catch (const CallableRefusal& refusal) {
    callablesLog().info("A callable refused a request.", {{"callable", name}, {"code", refusal.code}});
    return answerOf(cloud::callableErrorResponse(refusal.code, refusal.message));
  } catch (const pg::PgException& error) {
    callablesLog().warning("A callable failed.", {{"callable", name}, {"sqlState", error.sqlState()}});
    return answerOf(cloud::callableErrorResponse(error.isConnectionFailure() ? "unavailable" : "internal",
                                                 "The callable failed."));
  } catch (const std::bad_alloc&) {
    // Listed before std::exception, its base class, so that handle gets to answer it.
    throw;
  } catch (const std::exception& error) {
    callablesLog().warning("A callable failed unexpectedly.", {{"callable", name}, {"error", std::string(error.what())}});
    return answerOf(cloud::callableErrorResponse("internal", "The callable failed."));
  }
}

// ServerAuthService::callerOf makes the same check but throws a CloudException, for which answer
// has no handler of its own; a CallableRefusal keeps the "unauthenticated" code in the envelope.
std::string ServerCallables::callerUid(const HttpServerRequest& request) const {
  const auto token = bearerToken(request);
  const auto uid = token ? auth_.verifiedUid(*token) : std::nullopt;
  if (!uid) throw CallableRefusal{"unauthenticated", "A valid ID token is required."};
  return *uid;
}

nlohmann::json ServerCallables::startDesktopLink(const nlohmann::json& data) {
  const auto* appId = cloud::callableTextField(data, "appId");
  if (appId == nullptr || *appId != kAppId) throw CallableRefusal{"invalid-argument", "Unknown or missing appId."};
  if (data.contains("needsSdkAppCheck") && !data["needsSdkAppCheck"].is_boolean()) {
    throw CallableRefusal{"invalid-argument", "needsSdkAppCheck must be a boolean."};
  }
  const auto code = cloud::newDesktopLinkCode();
  const auto secret = cloud::newDesktopLinkSecret();
  const auto now = nowMicros();
  auto connection = pool_.acquire();
  // Clears expired links whoever started them, so that a dead row holding the same code cannot
  // block the insert below.
  connection->exec("DELETE FROM desktop_links WHERE expires_at < $1", {std::to_string(now)});
  // Only the SHA-256 of the secret is stored. The secret itself leaves in this one answer and
  // cannot be given out again, so a device that loses it has to start over. The lifetime is in
  // milliseconds and the column in microseconds, hence the factor: 1,000 ms adds 1,000,000.
  const auto inserted = connection->exec(
      "INSERT INTO desktop_links(code, secret_hash, expires_at, state) VALUES ($1, decode($2, 'hex'), $3, 'pending') "
      "ON CONFLICT (code) DO NOTHING",
      {code, hexDigest(secret), std::to_string(now + kLinkLifetimeMillis * 1000)});
  // One in 2^40: a live code drawn again is refused rather than overwritten.
  if (inserted.affected() == 0) throw CallableRefusal{"aborted", "Start the link again."};
  callablesLog().info("A device link was started.");
  return {{"userCode", code},
          {"secret", secret},
          {"expiresInMillis", kLinkLifetimeMillis},
          {"pollIntervalMillis", kLinkPollIntervalMillis},
          {"approvedGraceMillis", 0}};
}

nlohmann::json ServerCallables::approveDesktopLink(const nlohmann::json& data, const HttpServerRequest& request) {
  const auto uid = callerUid(request);
  const auto* code = cloud::callableTextField(data, "userCode");
  if (code == nullptr) throw CallableRefusal{"invalid-argument", "userCode is required."};
  std::string normalized;
  // Makes a typed code comparable with the stored one: "ab12-cd 34" becomes "AB12CD34". The cast
  // to unsigned char is needed because std::toupper is undefined for a negative char.
  for (const char c : *code) {
    if (c != '-' && c != ' ') normalized += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  auto connection = pool_.acquire();
  // Check and change are one statement, so when two members approve the same code at once, the
  // second finds no pending row and is refused; so is a member who approves twice. The uid stored
  // here is the one redeemDesktopLink mints its token for.
  const auto rows = connection->exec(
      "UPDATE desktop_links SET state = 'approved', uid = $2 WHERE code = $1 AND state = 'pending' AND expires_at > $3",
      {normalized, uid, std::to_string(nowMicros())});
  if (rows.affected() == 0) throw kUnusableCode;
  callablesLog().info("A member approved a device link.");
  return {{"status", "approved"}};
}

nlohmann::json ServerCallables::redeemDesktopLink(const nlohmann::json& data) {
  const auto* code = cloud::callableTextField(data, "userCode");
  const auto* secret = cloud::callableTextField(data, "secret");
  if (code == nullptr || secret == nullptr) throw CallableRefusal{"invalid-argument", "userCode and secret are required."};
  auto connection = pool_.acquire();
  pg::PgTransaction transaction(*connection);
  // FOR UPDATE holds the row until the transaction ends. Two polls of an approved link therefore
  // run one after the other, and the second reads "used" instead of getting a token too. The code
  // is taken as sent, without the clean-up approveDesktopLink does, so the device must send back
  // exactly the userCode it was given.
  const auto rows = connection->exec(
      "SELECT encode(secret_hash, 'hex'), expires_at, state, uid FROM desktop_links WHERE code = $1 FOR UPDATE", {*code});
  if (rows.rows() == 0) throw kUnusableCode;
  // The stored digest is compared with the digest of the secret offered, as raw bytes and in
  // constant time.
  const bool secretMatches = cloud::constantTimeEquals(bytesOfHex(rows.text(0, 0)), cloud::sha256(*secret));
  const auto state = rows.text(0, 2);
  // A link is dead from the very microsecond of expires_at, which agrees with the approval's
  // expires_at > now. A used link fails on its state, even with the right secret.
  if (!secretMatches || nowMicros() >= rows.int64(0, 1) || (state != "pending" && state != "approved")) {
    throw kUnusableCode;
  }
  // Leaves without a commit, as nothing was written; the row stays pending for the next poll.
  if (state == "pending") return {{"status", "pending"}};
  // Filled in by the approval, so it is read only once the pending case has returned.
  const auto uid = rows.text(0, 3);
  connection->exec("UPDATE desktop_links SET state = 'used' WHERE code = $1", {*code});
  // The link is spent before the token is minted. If minting or the answer then fails, the device
  // has to start a new link; the other order could give out two tokens for one approval.
  transaction.commit();
  callablesLog().info("A device link was redeemed.");
  return {{"status", "approved"}, {"token", auth_.tokens().mintCustomToken(uid)}};
}

nlohmann::json ServerCallables::mintDesktopAppCheckToken(const nlohmann::json& data, const HttpServerRequest& request) {
  // Called for its exception alone: a member must be signed in, but the token is minted from the
  // app id and does not take the uid.
  callerUid(request);
  const auto* appId = cloud::callableTextField(data, "appId");
  if (appId == nullptr || *appId != kAppId) throw CallableRefusal{"invalid-argument", "Unknown or missing appId."};
  const auto [token, expiresMicros] = auth_.tokens().mintAttestationToken(*appId);
  // The division rounds down, so the client sees the expiry up to a millisecond early rather than
  // late: 1,999,999 microseconds give 1,999.
  return {{"token", token}, {"expireTimeMillis", expiresMicros / 1000}, {"ttlMillis", kAttestationTtlMillis}};
}

// Staging is idempotent: asking again for a staged report answers its state, which is how the uploader probes
// after a lost completion answer.
nlohmann::json ServerCallables::stageBugReport(const nlohmann::json& data, const HttpServerRequest& request) {
  const auto uid = callerUid(request);
  const auto staging = cloud::parseBugReportStaging(data, kMaxBugReportBytes);
  const auto& reportId = staging.reportId;
  const auto& checksum = staging.checksumSha256;
  auto connection = pool_.acquire();
  pg::PgTransaction transaction(*connection);
  // Either adds the row or leaves the one already there untouched; the select below then reads
  // whichever stands, so a first request and a repeated one follow the same path.
  connection->exec(
      "INSERT INTO bug_reports(uid, report_id, storage_path, size_bytes, checksum_sha256, status) "
      "VALUES ($1, $2, $3, $4, $5, 'staging') ON CONFLICT DO NOTHING",
      {uid, reportId, cloud::bugReportBundlePath(uid, reportId), std::to_string(staging.sizeBytes), checksum});
  const auto rows = connection->exec(
      "SELECT storage_path, size_bytes, checksum_sha256, status FROM bug_reports WHERE uid = $1 AND report_id = $2",
      {uid, reportId});
  transaction.commit();
  // Tells a repeat from a clash under the same id. A report staged with 500 bytes and asked for
  // again with 600 is refused, and the first row keeps its values.
  if (rows.int64(0, 1) != staging.sizeBytes || rows.text(0, 2) != checksum) {
    throw CallableRefusal{"already-exists", "Another bundle was staged under this report id."};
  }
  // Path and status come from the row, not from this request, so a report already completed
  // answers "uploaded" here.
  return cloud::bugReportStagedAnswer(reportId, rows.text(0, 0), checksum, rows.text(0, 3));
}

nlohmann::json ServerCallables::completeBugReport(const nlohmann::json& data, const HttpServerRequest& request) {
  const auto uid = callerUid(request);
  const auto completion = cloud::parseBugReportCompletion(data);
  const auto& reportId = completion.reportId;
  // The connection goes back before the bundle is read with one of its own.
  const auto rows = [&] {
    auto connection = pool_.acquire();
    return connection->exec(
        "SELECT storage_path, size_bytes, checksum_sha256, status FROM bug_reports WHERE uid = $1 AND report_id = $2",
        {uid, reportId});
  }();
  if (rows.rows() == 0) throw CallableRefusal{"not-found", "No bug report was staged under this id."};
  const auto path = rows.text(0, 0);
  const auto size = rows.int64(0, 1);
  const auto checksum = rows.text(0, 2);
  // A repeated completion ends here, without reading the bundle or comparing its generation again.
  if (rows.text(0, 3) == "uploaded") return {{"reportId", reportId}, {"status", "uploaded"}};

  std::string bundle;
  cloud::CloudObjectMetadata metadata;
  try {
    // Reads as the server's own caller, which requireServerAccess lets through; that the report is
    // the member's follows from the uid in the query above. The staged size is passed as the
    // limit, so a larger object fails instead of being read whole.
    bundle = objects_.get(path, size, CloudCaller::server(), &metadata);
  } catch (const cloud::CloudException& e) {
    // Only a bundle missing or past its staged size is the caller's; a database that cannot be reached, gave way
    // or failed says nothing of the upload, and is answered as the server's failure it is.
    if (e.code() == cloud::cloud_code::objectNotFound || e.code() == cloud::cloud_code::downloadSizeExceeded) {
      throw CallableRefusal{"failed-precondition", "The bundle was not uploaded whole: " + e.code()};
    }
    if (e.code() == cloud::cloud_code::unavailable || e.code() == cloud::cloud_code::aborted) {
      throw CallableRefusal{e.code(), "The bundle could not be read now."};
    }
    // The remaining codes go to the log, and the caller learns only "internal".
    callablesLog().warning("A staged bug report's bundle could not be read.", {{"code", e.code()}});
    throw CallableRefusal{cloud::cloud_code::internal, "The bundle could not be read."};
  }
  // A client that names the generation it uploaded must have named the one just read, compared as
  // decimal text. Without one, size and checksum decide alone.
  if (completion.generation && *completion.generation != std::to_string(metadata.generation)) {
    throw CallableRefusal{"failed-precondition", "The bundle changed after the upload being completed."};
  }
  // The limit above stops only a larger bundle, so a shorter one is caught here, before any
  // hashing. The digest is compared as lower-case hex, so the staged checksum has to be in that
  // form.
  if (static_cast<std::int64_t>(bundle.size()) != size || hexDigest(bundle) != checksum) {
    throw CallableRefusal{"failed-precondition", "The bundle does not match its staged size and checksum."};
  }
  auto connection = pool_.acquire();
  // Does not depend on the current status, so two completions that both passed the checks end in
  // the same state and both succeed.
  connection->exec("UPDATE bug_reports SET status = 'uploaded' WHERE uid = $1 AND report_id = $2", {uid, reportId});
  callablesLog().info("A bug report was completed.");
  return {{"reportId", reportId}, {"status", "uploaded"}};
}

}  // namespace quorvane::cloud_server
