#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>

#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "tests/support/main_loop.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::cloud::testing {

// One device of the embedded cloud: its own connection to a shared folder,
// signed in as `uid`, on a virtual clock.
struct CloudDevice {
  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  std::shared_ptr<EmbeddedCloud> cloud;
  std::unique_ptr<EmbeddedDocumentStore> store;
  std::unique_ptr<EmbeddedObjectStorage> objects;

  explicit CloudDevice(const std::filesystem::path& folder, std::string uid = "u1") {
    cloud = EmbeddedCloud::open(folder, clock);
    cloud->setSignedInUid(std::move(uid));
    store = std::make_unique<EmbeddedDocumentStore>(cloud);
    objects = std::make_unique<EmbeddedObjectStorage>(cloud);
  }
};

// The code of the CloudException a task fails with ("" when it succeeds or
// fails otherwise).
template <typename Task>
std::string failureCode(Task&& task) {
  try {
    quorvane::testing::await(std::forward<Task>(task));
  } catch (const CloudException& e) {
    return e.code();
  } catch (...) {
    return "other";
  }
  return "";
}

}  // namespace quorvane::cloud::testing
