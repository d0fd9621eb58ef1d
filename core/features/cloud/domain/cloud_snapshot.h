#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/features/cloud/domain/cloud_value.h"

namespace quorvane::cloud {

// One document as read: its path and id, whether it exists and its fields.
// `updateTime` is the commit time of its last write (0 when missing).
struct DocumentSnapshot {
  std::string path;
  std::string id;
  bool exists = false;
  CloudMap data;
  CloudTimestamp updateTime;

  bool operator==(const DocumentSnapshot&) const = default;
};

// A query's or collection's documents, in the query's order.
struct QuerySnapshot {
  std::vector<DocumentSnapshot> documents;

  bool operator==(const QuerySnapshot&) const = default;
};

}  // namespace quorvane::cloud
