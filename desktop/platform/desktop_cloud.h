#pragma once

#include <filesystem>
#include <memory>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/cloud_object_storage.h"
#include "core/features/cloud/data/embedded_cloud.h"

namespace quorvane::desktop {

// The cloud clients of the running application. Without a configured backend
// they are the embedded cloud's, on a SQLite file in the data folder (or in
// QUORVANE_CLOUD_HOME, which lets two instances share one cloud).
struct DesktopCloud {
  std::shared_ptr<cloud::EmbeddedCloud> embedded;
  std::shared_ptr<cloud::CloudDocumentStore> documents;
  std::shared_ptr<cloud::CloudObjectStorage> objects;

  bool isAvailable() const { return documents != nullptr; }

  // Opens the embedded cloud. One that cannot be opened (a corrupt or foreign
  // database) is logged with its reason and left out: the members stay null
  // and the file stays as it was.
  static DesktopCloud open(const std::filesystem::path& dataFolder);
};

}  // namespace quorvane::desktop
