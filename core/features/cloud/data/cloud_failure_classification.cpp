/*
 * Sorts failures held as exception pointers and reports them. A typed lookup copies the exception
 * out, its client and code are joined into one string, and the predicates match that string
 * against fixed lists or look at the message text. The retry and reporting decisions are built on
 * those predicates, so a change to a list alters both. A failure can be transient and permanently
 * refused at once, as a newer schema is.
 */
#include "core/features/cloud/data/cloud_failure_classification.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "core/features/cloud/data/https_callable_functions.h"
#include "core/features/cloud/domain/cloud_document_schema.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::cloud {

namespace {

// The object storage client spells "canceled" with one l, the document store "cancelled" with two.
constexpr std::array<std::string_view, 5> kExpectedTransient = {
    "document_store/unavailable", "document_store/deadline-exceeded", "document_store/cancelled",
    "object_storage/retry-limit-exceeded", "object_storage/canceled"};
// Entries are compared whole and case-sensitively, so the client prefix must match as well as the
// code.
constexpr std::array<std::string_view, 4> kPermanentlyRefused = {
    "document_store/permission-denied", "document_store/unauthenticated", "object_storage/unauthorized",
    "object_storage/unauthenticated"};

// Rethrowing is how the type behind an exception_ptr is tested. The match is copied into the
// caller's `holder`, so the returned pointer stays valid after the catch block ends, for as long
// as the holder lives. A null pointer or another type gives nullptr.
template <typename E>
const E* as(const std::exception_ptr& error, std::optional<E>& holder) {
  if (!error) return nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    holder.emplace(e);
    return &*holder;
  } catch (...) {
  }
  return nullptr;
}

bool isSchemaNewer(const std::exception_ptr& error) {
  std::optional<CloudDocumentSchemaNewerException> holder;
  return as(error, holder) != nullptr;
}

// An exception that is not a CloudException has no code and so matches no list.
template <std::size_t N>
bool codeIn(const std::exception_ptr& error, const std::array<std::string_view, N>& codes) {
  const auto code = cloudFailureCode(error);
  return code && std::find(codes.begin(), codes.end(), *code) != codes.end();
}

// Text made only of whitespace becomes empty; " unauthenticated\n" becomes "UNAUTHENTICATED".
std::string trimmedUpper(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  std::string out = text.substr(first, last - first + 1);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> cloudFailureCode(const std::exception_ptr& error) {
  std::optional<CloudException> holder;
  if (const auto* e = as(error, holder)) return e->client() + "/" + e->code();
  return std::nullopt;
}

// The callable type is tried first, and everything else falls through to the cloud client's
// naming.
std::optional<std::string> remoteFailureCode(const std::exception_ptr& error) {
  std::optional<CallableFunctionsException> holder;
  if (const auto* e = as(error, holder)) return "callable/" + e->code();
  return cloudFailureCode(error);
}

// The whole trimmed message must be that one word, in any case; a message with any further
// explanation does not match.
bool isUnexplainedFirestoreUnauthenticated(const std::exception_ptr& error) {
  std::optional<CloudException> holder;
  const auto* e = as(error, holder);
  return e != nullptr && e->client() == kDocumentStoreClient && e->code() == "unauthenticated" &&
         trimmedUpper(e->message()) == "UNAUTHENTICATED";
}

// The code "unknown" alone says too little, so the message must also contain the network wording,
// compared in lower case.
bool isUnnamedFirestoreNetworkFailure(const std::exception_ptr& error) {
  std::optional<CloudException> holder;
  const auto* e = as(error, holder);
  if (e == nullptr || e->client() != kDocumentStoreClient || e->code() != "unknown") return false;
  std::string lower = e->message();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("(such as timeout, interrupted connection or unreachable host)") != std::string::npos;
}

// The first three tests cover failures that the code list alone cannot single out: a separate
// exception type and two codes that count only with a certain message.
bool isExpectedTransientCloudFailure(const std::exception_ptr& error) {
  return isSchemaNewer(error) || isUnnamedFirestoreNetworkFailure(error) ||
         isUnexplainedFirestoreUnauthenticated(error) || codeIn(error, kExpectedTransient);
}

bool isPermanentlyRefusedCloudFailure(const std::exception_ptr& error) {
  return isSchemaNewer(error) || codeIn(error, kPermanentlyRefused);
}

// The bare refusal has to be tested first, because it also counts as transient and would otherwise
// cost nothing. So "document_store/unavailable" and a newer schema spend no attempt, while
// "document_store/permission-denied" and an exception of an unrecognised type do.
bool cloudFailureSpendsRetryAttempt(const std::exception_ptr& error) {
  // A bare refusal may be a token that is about to refresh, but a store that
  // keeps meeting it must still run out of attempts.
  if (isUnexplainedFirestoreUnauthenticated(error)) return true;
  return !isExpectedTransientCloudFailure(error);
}

std::variant<bool, std::string> describeLocalSessionPresence(const std::function<bool()>& hasSignedInSession) {
  try {
    return hasSignedInSession();
  } catch (...) {
    // The explicit std::string makes sure the text alternative is chosen, since a bare literal is
    // a pointer and can convert to bool.
    return std::string("unavailable");
  }
}

// No account is a value like any other here: none to none is unchanged, while none to an account,
// or the reverse, is a change.
bool cloudUserChanged(const std::optional<std::string>& accountAtStart,
                      const std::function<std::optional<std::string>()>& currentAccount) {
  try {
    return currentAccount() != accountAtStart;
  } catch (...) {
    return false;
  }
}

QCoro::Task<void> recordCloudSyncFailure(std::exception_ptr error, StackTrace stackTrace, LogFields fields,
                                         std::string operation, std::string scope, bool expected) {
  // Both refreshes are created before either is awaited, and both must finish before the status
  // fields below are read, or the report would carry older values.
  auto appCheck = AppObservability::refreshAppCheckStatus();
  auto identity = AppObservability::refreshAuthIdentityStatus();
  co_await std::move(appCheck);
  co_await std::move(identity);

  LogFields parameters = std::move(fields);
  // A failure that is not a CloudException, a failed callable for one, is filed under "none".
  parameters.set("error_code", cloudFailureCode(error).value_or("none"));
  for (const auto& [key, value] : AppObservability::appCheckReportParameters()) parameters.set(key, value);
  parameters.set("auth_identity", AppObservability::authIdentityStatus());
  parameters.set("auth_identity_age_s", AppObservability::authIdentityStatusAgeSeconds());
  AppObservability::publishAppCheckAge();

  // The caller's flag can only lower a report to an expected one; passing false does not force a
  // non-fatal for a transient failure. The context is published in full before the non-fatal is
  // recorded.
  if (!expected && !isExpectedTransientCloudFailure(error)) {
    auto publishing = AppObservability::publishCloudFailureContext(parameters, operation, scope);
    co_await std::move(publishing);
    auto recording = AppObservability::recordNonFatal(error, std::move(stackTrace), operation, scope, std::nullopt,
                                                      parameters);
    co_await std::move(recording);
  } else {
    auto recording = AppObservability::recordExpectedFailure(error, operation, scope, parameters);
    co_await std::move(recording);
  }
}

}  // namespace quorvane::cloud
