#pragma once

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::account {

// The kind of a sign-in provider linked to an account.
enum class AuthProviderType { google, apple, emailPassword, unknown };

std::string_view authProviderTypeName(AuthProviderType type);
// The authentication service's provider id: "password" is e-mail and
// password; anything unrecognised is unknown.
AuthProviderType authProviderTypeFromId(std::string_view providerId);
// The set of an account's providers; an account without any holds only unknown.
std::set<AuthProviderType> authProviderTypesFromIds(const std::vector<std::string>& providerIds);

// The signed-in member the application works for.
struct AuthSession {
  std::string uid;
  std::optional<std::string> email;
  std::optional<std::string> displayName;
  std::set<AuthProviderType> providers;  // never empty
  bool isEmailVerified = false;

  // Google or Apple always; e-mail and password only once the address is verified.
  bool hasUsableSession() const;

  bool operator==(const AuthSession&) const = default;
};

// Whether two session values describe the same sign-in state; the address
// and the display name do not count.
bool equivalentSessions(const std::optional<AuthSession>& a, const std::optional<AuthSession>& b);

// A sign-in failure in terms a screen can show.
enum class AuthUserError {
  invalidCredentials,
  emailAlreadyInUse,
  weakPassword,
  tooManyRequests,
  networkUnavailable,
  accountDisabled,
  signInUnavailable,
  authenticationFailed,
  accountConflict,
  deviceVerificationFailed,
};

std::string_view authUserErrorName(AuthUserError error);

// The user error an authentication-service code means before any attestation
// check: a code outside the table is a device-verification refusal when the
// message mentions attestation, else a plain refusal.
AuthUserError authUserErrorForCode(std::string_view code, const std::optional<std::string>& message);

// Whether a service message blames attestation ("App Check"), and whether it
// says nothing at all about the reason.
bool messageMentionsAppCheck(const std::optional<std::string>& message);
bool messageCarriesNoReason(const std::optional<std::string>& message);

class AuthUserFacingException : public std::runtime_error {
 public:
  explicit AuthUserFacingException(AuthUserError error)
      : std::runtime_error(std::string(authUserErrorName(error))), error_(error) {}
  AuthUserError error() const { return error_; }

 private:
  AuthUserError error_;
};

// A sign-in the user or the platform cancelled; not an error to show.
class AuthSignInCancelledException : public std::runtime_error {
 public:
  AuthSignInCancelledException() : std::runtime_error("sign-in cancelled") {}
};

// How one attempt to give the device an anonymous guest account ended.
enum class AnonymousProvisioningOutcome { ready, retryable, permanent };

std::string_view anonymousProvisioningOutcomeName(AnonymousProvisioningOutcome outcome);

}  // namespace quorvane::account
