/*
 * Turns the authentication service's provider ids, error codes and messages into the account
 * domain's own enums, and decides which sessions count as signed in. Unrecognised input falls to a
 * catch-all value instead of failing. The functions are stateless, so the results depend on their
 * arguments alone.
 */
#include "core/features/account/domain/auth_session.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvane::account {

std::string_view authProviderTypeName(AuthProviderType type) {
  switch (type) {
    case AuthProviderType::google: return "google";
    case AuthProviderType::apple: return "apple";
    case AuthProviderType::emailPassword: return "emailPassword";
    case AuthProviderType::unknown: break;
  }
  // Reached for unknown and for a value outside the enum; leaving the switch without a default
  // lets the compiler point out an enumerator that was forgotten.
  return "unknown";
}

// Ids are matched exactly, including case, so "Google.com" is unknown.
AuthProviderType authProviderTypeFromId(std::string_view providerId) {
  if (providerId == "password") return AuthProviderType::emailPassword;
  if (providerId == "google.com") return AuthProviderType::google;
  if (providerId == "apple.com") return AuthProviderType::apple;
  return AuthProviderType::unknown;
}

// Duplicates collapse in the set: "password", "google.com", "password" gives google and
// emailPassword. An empty list gives unknown, which keeps the set from being empty; an
// unrecognised id adds unknown beside the recognised ones.
std::set<AuthProviderType> authProviderTypesFromIds(const std::vector<std::string>& providerIds) {
  std::set<AuthProviderType> types;
  for (const auto& id : providerIds) types.insert(authProviderTypeFromId(id));
  if (types.empty()) types.insert(AuthProviderType::unknown);
  return types;
}

// Google or Apple is tested first, so an account that links Google and an unverified password is
// usable. With the password provider alone the verified flag decides, and an account with only
// unknown providers is not usable.
bool AuthSession::hasUsableSession() const {
  if (providers.contains(AuthProviderType::google) || providers.contains(AuthProviderType::apple)) return true;
  if (providers.contains(AuthProviderType::emailPassword)) return isEmailVerified;
  return false;
}

// Two absent sessions are equivalent, and an absent one never equals a present one. A changed
// display name alone still compares as equivalent, while a newly linked provider or a verified
// address does not.
bool equivalentSessions(const std::optional<AuthSession>& a, const std::optional<AuthSession>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->uid == b->uid && a->isEmailVerified == b->isEmailVerified &&
         a->hasUsableSession() == b->hasUsableSession() && a->providers == b->providers;
}

std::string_view authUserErrorName(AuthUserError error) {
  switch (error) {
    case AuthUserError::invalidCredentials: return "invalidCredentials";
    case AuthUserError::emailAlreadyInUse: return "emailAlreadyInUse";
    case AuthUserError::weakPassword: return "weakPassword";
    case AuthUserError::tooManyRequests: return "tooManyRequests";
    case AuthUserError::networkUnavailable: return "networkUnavailable";
    case AuthUserError::accountDisabled: return "accountDisabled";
    case AuthUserError::signInUnavailable: return "signInUnavailable";
    case AuthUserError::authenticationFailed: return "authenticationFailed";
    case AuthUserError::accountConflict: return "accountConflict";
    case AuthUserError::deviceVerificationFailed: return "deviceVerificationFailed";
  }
  // A value outside the enum reads as the general refusal, so the exception built from this name
  // has a text in every case.
  return "authenticationFailed";
}

bool messageMentionsAppCheck(const std::optional<std::string>& message) {
  if (!message) return false;
  std::string lower = *message;
  // Lower-casing makes the search ignore case. The unsigned char parameter matters because tolower
  // is undefined for negative values, which bytes of non-ASCII text can be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("app check") != std::string::npos;
}

// The whole text must match one of the two generic sentences; a message with anything added counts
// as carrying a reason. An absent message gives false, not true.
bool messageCarriesNoReason(const std::optional<std::string>& message) {
  return message && (*message == "An internal error has occurred." ||
                     *message ==
                         "An internal error has occurred, print and inspect the error details for more information.");
}

AuthUserError authUserErrorForCode(std::string_view code, const std::optional<std::string>& message) {
  struct Row {
    std::string_view code;
    AuthUserError error;
  };
  static constexpr std::array<Row, 14> kTable{{
      {"invalid-email", AuthUserError::invalidCredentials},
      {"invalid-credential", AuthUserError::invalidCredentials},
      {"user-not-found", AuthUserError::invalidCredentials},
      {"wrong-password", AuthUserError::invalidCredentials},
      {"email-already-in-use", AuthUserError::emailAlreadyInUse},
      {"weak-password", AuthUserError::weakPassword},
      {"too-many-requests", AuthUserError::tooManyRequests},
      {"network-request-failed", AuthUserError::networkUnavailable},
      {"user-disabled", AuthUserError::accountDisabled},
      {"operation-not-allowed", AuthUserError::signInUnavailable},
      {"invalid-custom-token", AuthUserError::authenticationFailed},
      {"custom-token-mismatch", AuthUserError::authenticationFailed},
      {"account-exists-with-different-credential", AuthUserError::accountConflict},
      {"credential-already-in-use", AuthUserError::accountConflict},
  }};
  // The table wins over the message: "too-many-requests" stays tooManyRequests even if its text
  // mentions App Check. Only a code without a row is judged by its message, so "internal-error"
  // with "App Check token is invalid" becomes deviceVerificationFailed.
  for (const auto& row : kTable) {
    if (row.code == code) return row.error;
  }
  return messageMentionsAppCheck(message) ? AuthUserError::deviceVerificationFailed
                                          : AuthUserError::authenticationFailed;
}

std::string_view anonymousProvisioningOutcomeName(AnonymousProvisioningOutcome outcome) {
  switch (outcome) {
    case AnonymousProvisioningOutcome::ready: return "ready";
    case AnonymousProvisioningOutcome::retryable: return "retryable";
    case AnonymousProvisioningOutcome::permanent: break;
  }
  // Anything other than ready or retryable is named permanent, including a value outside the enum.
  return "permanent";
}

}  // namespace quorvane::account
