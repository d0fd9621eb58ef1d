/*
 * Checks that backend error texts shrink to their bare error code, in plain messages and in log
 * fields. Both forms follow the same rule: the code stays and the free text after it, which may
 * name users or documents, goes.
 */
#include "core/platform/logging/backend_error_redaction.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(BackendErrorRedactionTest, KeepsOnlyTheCodeOfABackendErrorText) {
  // Two shapes are recognised: a bracketed service/code pair and
  // CallableFunctionsException(code...). What follows the code is dropped to the end of the text,
  // across line breaks and past a closing parenthesis, and a missing parenthesis does no harm. The
  // service must be a known one: "[other/thing]" stays as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"Sync failed: [cloud_firestore/unavailable] The service is currently unavailable.\nRetry later.",
       "Sync failed: cloud_firestore/unavailable"},
      {"[firebase_auth/user-disabled] The user account has been disabled.", "firebase_auth/user-disabled"},
      {"Init: [core/no-app] No app has been created", "Init: core/no-app"},
      {"Restore: [auth/no-current-user] driver@example.com", "Restore: auth/no-current-user"},
      {"[document_store/permission-denied] users/u1/x", "document_store/permission-denied"},
      {"[object_storage/object-not-found] users/u1/bundle.zip", "object_storage/object-not-found"},
      {"[app_check/unknown] Scripted attestation failure.", "app_check/unknown"},
      {"Call failed: CallableFunctionsException(deadline-exceeded: timed out) more",
       "Call failed: callable/deadline-exceeded"},
      {"Call failed: CallableFunctionsException(unavailable)", "Call failed: callable/unavailable"},
      {"Call failed: CallableFunctionsException(not-found", "Call failed: callable/not-found"},
      {"List [1, 2] and [other/thing] stay", "List [1, 2] and [other/thing] stay"},
      {"Nothing to see", "Nothing to see"},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(redactBackendErrors(message), expected) << message;
}

TEST(BackendErrorRedactionTest, RedactsTextListAndMapFieldsAndLeavesOthers) {
  const LogFields fields{{"error", "[cloud_firestore/aborted] contention"},
                         {"causes", LogList{"ok", "CallableFunctionsException(internal: boom)"}},
                         {"count", 3},
                         {"ratio", 0.5},
                         {"flag", true},
                         {"none", nullptr},
                         {"plain", "fine"}};
  const auto redacted = redactBackendErrorFields(fields);
  ASSERT_TRUE(redacted.has_value());
  EXPECT_EQ(*redacted, (LogFields{{"error", "cloud_firestore/aborted"},
                                  {"causes", "[ok, callable/internal"},
                                  {"count", 3},
                                  {"ratio", 0.5},
                                  {"flag", true},
                                  {"none", nullptr},
                                  {"plain", "fine"}}));
  const LogFields clean{{"plain", "fine"}, {"n", 1}};
  // Fields with nothing to redact come back equal, and absent fields stay absent instead of
  // becoming an empty map.
  EXPECT_EQ(redactBackendErrorFields(clean), clean);
  EXPECT_EQ(redactBackendErrorFields(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quorvane
