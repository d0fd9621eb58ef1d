#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/domain/cloud_value.h"

namespace quorvane::cloud {

// One access the cloud is asked to allow: who asks, where (a document, a collection being listed, or an
// object of object storage), and what the document holds before and after. A rule may read other documents
// through `readDocument`; the cloud answers those from the same consistent view (the same SQLite
// transaction for a commit) that the access itself sees.
struct CloudAccessRequest {
  enum class Kind { read, write };
  enum class Target { document, collection, object };

  std::optional<std::string> uid;
  std::vector<std::string> segments;
  Kind kind = Kind::read;
  Target target = Target::document;
  // The stored document; null when it does not exist, and for collections and objects.
  const CloudMap* stored = nullptr;
  // The document as a write leaves it; null for a delete and for every read.
  const CloudMap* written = nullptr;
  // The fields of another document by its path, none when it does not exist; unset where nothing can be read.
  std::function<std::optional<CloudMap>(const std::string& path)> readDocument;

  bool isRead() const { return kind == Kind::read; }
  bool isDelete() const { return kind == Kind::write && target == Target::document && written == nullptr; }
  bool isCreate() const { return kind == Kind::write && stored == nullptr && written != nullptr; }
};

}  // namespace quorvane::cloud
