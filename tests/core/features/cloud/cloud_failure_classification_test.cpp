/*
 * Wraps cloud, schema, state and file failures in exception pointers and checks what the
 * classification functions make of them. One table checks the code and three separate yes-or-no
 * judgements for a failure, and a second follows failures through recordCloudSyncFailure to the
 * log records and events that come out. Between them, small lambdas stand in for the session and
 * user lookups, so that a lookup that throws can be tried too.
 */
#include "core/features/cloud/data/cloud_failure_classification.h"

#include <gtest/gtest.h>

#include <system_error>

#include "core/features/cloud/data/https_callable_functions.h"
#include "core/features/cloud/domain/cloud_document_schema.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/database/state_error.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;

// Captures the static type E, so callers pass the concrete exception; an object seen through a
// base type would be cut down to that base.
template <typename E>
std::exception_ptr error(E e) {
  return std::make_exception_ptr(std::move(e));
}

// The message is a parameter because the code alone does not settle the verdict: "unauthenticated"
// and "unknown" both appear below with two messages and two outcomes.
std::exception_ptr store(const std::string& code, const std::string& message = "refused") {
  return error(CloudException(kDocumentStoreClient, code, message));
}
std::exception_ptr objects(const std::string& code) { return error(CloudException(kObjectStorageClient, code, "x")); }

// The three flags are independent, not steps on one scale. A bare "unauthenticated" is transient,
// refused and spends an attempt all at once, while a newer schema is transient and refused yet
// spends none.
TEST(CloudFailureClassificationTest, FailuresAreNamedAndJudgedAlike) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    // Empty when the failure carries no document store or object storage code, which includes a
    // failed callable.
    std::optional<std::string> code;
    bool transient;
    bool refused;
    bool spendsAttempt;
  };
  const std::optional<std::string> none;
  // Order matters at the ends: the checks after the loop use the first row as a document store
  // failure and the last as a callable one. Spelling matters too, since object storage's
  // "canceled" is transient and "cancelled" is not.
  const std::vector<Case> cases{
      {"store unavailable", store("unavailable"), "document_store/unavailable", true, false, false},
      {"store deadline", store("deadline-exceeded"), "document_store/deadline-exceeded", true, false, false},
      {"bare unauthenticated", store("unauthenticated", "  unauthenticated "), "document_store/unauthenticated", true,
       true, true},
      {"explained unauthenticated", store("unauthenticated", "Token expired for user"),
       "document_store/unauthenticated", false, true, true},
      {"permission denied", store("permission-denied"), "document_store/permission-denied", false, true, true},
      {"unnamed network failure",
       store("unknown", "FAILED (SUCH AS TIMEOUT, INTERRUPTED CONNECTION OR UNREACHABLE HOST)"),
       "document_store/unknown", true, false, false},
      {"unknown otherwise", store("unknown", "boom"), "document_store/unknown", false, false, true},
      {"objects canceled", objects("canceled"), "object_storage/canceled", true, false, false},
      {"objects cancelled is not theirs", objects("cancelled"), "object_storage/cancelled", false, false, true},
      {"objects retry limit", objects("retry-limit-exceeded"), "object_storage/retry-limit-exceeded", true, false,
       false},
      {"objects unauthorized", objects("unauthorized"), "object_storage/unauthorized", false, true, true},
      {"newer schema", error(CloudDocumentSchemaNewerException("session document")), none, true, true, false},
      {"state error", error(db::StateError("closed")), none, false, false, true},
      {"file error", error(std::system_error(std::make_error_code(std::errc::io_error))), none, false, false, true},
      {"callable", error(CallableFunctionsException("unavailable", "offline")), none, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cloudFailureCode(c.error), c.code);
    EXPECT_EQ(isExpectedTransientCloudFailure(c.error), c.transient);
    EXPECT_EQ(isPermanentlyRefusedCloudFailure(c.error), c.refused);
    EXPECT_EQ(cloudFailureSpendsRetryAttempt(c.error), c.spendsAttempt);
  }
  // remoteFailureCode covers more than cloudFailureCode: for this same callable failure the loop
  // expected no code, and here it is "callable/unavailable".
  EXPECT_EQ(remoteFailureCode(cases.back().error), "callable/unavailable");
  EXPECT_EQ(remoteFailureCode(cases.front().error), "document_store/unavailable");
  EXPECT_FALSE(isUnexplainedFirestoreUnauthenticated(store("unauthenticated", "")));
}

TEST(CloudFailureClassificationTest, ReportFieldsSurviveFailingLookups) {
  // The result holds either a bool or a text, so a lookup that throws is reported as "unavailable"
  // and stays distinct from a plain false.
  EXPECT_EQ(describeLocalSessionPresence([] { return true; }), (std::variant<bool, std::string>(true)));
  EXPECT_EQ(describeLocalSessionPresence([]() -> bool { throw std::runtime_error("store closed"); }),
            (std::variant<bool, std::string>(std::string("unavailable"))));
  // A different user and a missing user both count as a change. A lookup that throws does not, so
  // an unreadable identity is not mistaken for a switch of user.
  EXPECT_TRUE(cloudUserChanged("u1", [] { return std::optional<std::string>("u2"); }));
  EXPECT_TRUE(cloudUserChanged("u1", [] { return std::optional<std::string>(); }));
  EXPECT_FALSE(cloudUserChanged("u1", [] { return std::optional<std::string>("u1"); }));
  EXPECT_FALSE(cloudUserChanged("u1", []() -> std::optional<std::string> { throw std::runtime_error("gone"); }));
}

TEST(CloudFailureClassificationTest, OnlyUnexpectedFailuresBecomeErrorReports) {
  // recordCloudSyncFailure is not handed this recorder, so it has to exist before the first call.
  quorvane::testing::RecordingObservability observed;
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool expected;
    bool reported;
    const char* errorCode;
  };
  const std::vector<Case> cases{
      {"transient", store("unavailable"), false, false, "document_store/unavailable"},
      {"explained refusal", store("unauthenticated", "Token expired"), false, true, "document_store/unauthenticated"},
      {"state error", error(db::StateError("closed")), false, true, "none"},
      {"state error the caller expected", error(db::StateError("closed")), true, false, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the previous row left, so the report count and the last event belong to this row.
    observed.clear();
    await(recordCloudSyncFailure(c.error, StackTrace{}, LogFields{{"has_user", true}}, "session_metadata_sync_failed",
                                 "sessions_sync", c.expected));
    // A report is an escalated error record; an expected failure stays a warning.
    std::size_t reports = 0;
    // A record counts only if it carries an error and has level Error; the bool adds 0 or 1.
    for (const auto& record : observed.recordsOf("sessions_sync")) reports += record.error && record.level == LogLevel::Error;
    EXPECT_EQ(reports, c.reported ? 1u : 0u);
    // The event is required even for rows that expect no report. The assertion also guards back(),
    // which is undefined on an empty list, and ends the whole test rather than one row.
    ASSERT_FALSE(observed.events().empty());
    const LogFields& parameters = observed.events().back().parameters;
    ASSERT_TRUE(parameters.find("error_code"));
    EXPECT_EQ(*parameters.find("error_code"), LogValue(c.errorCode));
    // has_user came in with the caller's fields and must survive; app_check and auth_identity were
    // not passed in, so the recording adds them.
    EXPECT_TRUE(parameters.find("has_user"));
    EXPECT_TRUE(parameters.find("app_check"));
    EXPECT_TRUE(parameters.find("auth_identity"));
  }
}

}  // namespace
}  // namespace quorvane::cloud
