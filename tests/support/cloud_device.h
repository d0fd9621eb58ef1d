#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/support/fake_sign_in.h"

namespace quorvane::testing {

// One device of a member in a sync test: its own preferences, its connection to the cloud folder that the
// devices share, and its sign-in (quietly signed in as `uid`, when given, before anything listens).
struct CloudDevice {
  std::shared_ptr<cloud::EmbeddedCloud> cloud;
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents;
  std::shared_ptr<InMemoryPreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>();

  CloudDevice(const std::filesystem::path& folder, std::shared_ptr<Clock> clock, std::optional<std::string> uid) {
    cloud = cloud::EmbeddedCloud::open(folder, std::move(clock));
    cloud->setSignedInUid(uid);
    documents = std::make_shared<cloud::EmbeddedDocumentStore>(cloud);
    if (uid) auth->setQuietly(uid);
  }
};

}  // namespace quorvane::testing
