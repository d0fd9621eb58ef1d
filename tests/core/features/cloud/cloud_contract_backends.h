#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/features/cloud/data/remote_cloud_document_store.h"
#include "core/features/cloud/data/remote_cloud_object_storage.h"
#include "server/auth/server_tokens.h"
#include "tests/core/features/cloud/cloud_test_support.h"
#include "tests/support/cloud_server_process.h"
#include "tests/support/postgres_cluster.h"

namespace quorvane::cloud::testing {

// The clouds the contract tests run against: the embedded cloud of a fresh folder, signed in as "u1", and
// quorvane-server on the test program's PostgreSQL cluster (emptied before each test) through the app's HTTP
// clients. A second client of the same cloud is another device (embedded) or another connection (server).
enum class CloudBackendKind { embedded, server };

// An ID token of `uid` signed with the keys of the shared server's database, as a member signed in through it
// holds; it runs on the machine's clock, whatever clock a test installs.
inline std::string sharedServerIdToken(const std::string& uid) {
  pg::PgConnection connection(quorvane::testing::PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()));
  const cloud_server::ServerTokens tokens(cloud_server::SigningKeys::load(connection), std::make_shared<SystemClock>());
  CloudAuthUser user;
  user.uid = uid;
  return tokens.mintIdToken(user, "password").token;
}

// A token source that always gives `token`.
inline RemoteCloudTokenSource fixedIdToken(std::string token) {
  return [token = std::move(token)]() -> QCoro::Task<std::optional<std::string>> {
    return [](std::string given) -> QCoro::Task<std::optional<std::string>> { co_return given; }(token);
  };
}

// The clients of the shared server for the member `uid`.
inline std::unique_ptr<RemoteCloudDocumentStore> serverStoreOf(const QUrl& url, const std::string& uid) {
  return std::make_unique<RemoteCloudDocumentStore>(url, fixedIdToken(sharedServerIdToken(uid)));
}
inline std::unique_ptr<RemoteCloudObjectStorage> serverObjectsOf(const QUrl& url, const std::string& uid) {
  return std::make_unique<RemoteCloudObjectStorage>(url, fixedIdToken(sharedServerIdToken(uid)));
}

inline std::string cloudBackendName(const ::testing::TestParamInfo<CloudBackendKind>& info) {
  return info.param == CloudBackendKind::embedded ? "Embedded" : "Server";
}

class CloudContractBackend {
 public:
  explicit CloudContractBackend(CloudBackendKind kind) : kind_(kind) {
    if (kind == CloudBackendKind::embedded) {
      folder_ = std::filesystem::path(dir_.path().toStdString()) / "cloud";
      device_ = std::make_unique<CloudDevice>(folder_);
      return;
    }
    if (!quorvane::testing::PostgresCluster::available()) {
      skipReason_ = "PostgreSQL's server programs are not installed here (scripts/deps.sh)";
    } else if (auto& server = quorvane::testing::CloudServerProcess::shared(); !server.running()) {
      failure_ = server.failure();
    } else {
      quorvane::testing::clearSharedCloudServer();
      url_ = server.url();
      token_ = sharedServerIdToken("u1");
    }
    // Made in every case, so a skipped or failed test still has clients to name (it never uses them).
    remoteStore_ = std::make_unique<RemoteCloudDocumentStore>(url_, fixedIdToken(token_));
    remoteObjects_ = std::make_unique<RemoteCloudObjectStorage>(url_, fixedIdToken(token_));
  }

  const std::string& skipReason() const { return skipReason_; }
  const std::string& failure() const { return failure_; }

  CloudDocumentStore& store() {
    return kind_ == CloudBackendKind::embedded ? static_cast<CloudDocumentStore&>(*device_->store) : *remoteStore_;
  }
  CloudObjectStorage& objects() {
    return kind_ == CloudBackendKind::embedded ? static_cast<CloudObjectStorage&>(*device_->objects) : *remoteObjects_;
  }

  // Another client of the same cloud, signed in as the same account.
  std::shared_ptr<CloudDocumentStore> otherStore() {
    if (kind_ == CloudBackendKind::server) return std::make_shared<RemoteCloudDocumentStore>(url_, fixedIdToken(token_));
    auto other = std::make_shared<CloudDevice>(folder_);
    return std::shared_ptr<CloudDocumentStore>(other, other->store.get());
  }

 private:
  CloudBackendKind kind_;
  QTemporaryDir dir_;
  std::filesystem::path folder_;
  std::unique_ptr<CloudDevice> device_;
  QUrl url_;
  std::string token_;
  std::unique_ptr<RemoteCloudDocumentStore> remoteStore_;
  std::unique_ptr<RemoteCloudObjectStorage> remoteObjects_;
  std::string skipReason_;
  std::string failure_;
};

// A test fixture over both clouds: it skips when the server cannot run here and fails when it should but does not.
class CloudContractTest : public ::testing::TestWithParam<CloudBackendKind> {
 protected:
  void SetUp() override {
    if (!backend.skipReason().empty()) GTEST_SKIP() << backend.skipReason();
    ASSERT_TRUE(backend.failure().empty()) << backend.failure();
  }

  CloudContractBackend backend{GetParam()};
};

}  // namespace quorvane::cloud::testing
