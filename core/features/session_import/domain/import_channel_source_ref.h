#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

#include "core/features/session_import/domain/import_channel_target.h"

namespace quorvane::session_import {

// The file's own canonical channel of a target.
struct ImportCanonicalChannelRef {
  ImportChannelTarget target;
  bool operator==(const ImportCanonicalChannelRef&) const = default;
};

// An extra channel of the file, by the slug of its name.
struct ImportExtraChannelRef {
  std::string id;
  bool operator==(const ImportExtraChannelRef&) const = default;
};

// The source a target can be bound to. References of different kinds never compare equal.
using ImportChannelSourceRef = std::variant<ImportCanonicalChannelRef, ImportExtraChannelRef>;

// "field:oil_temperature", "extra:oil_temp_f".
std::string debugIdOf(const ImportChannelSourceRef& source);

struct ImportChannelSourceRefHash {
  size_t operator()(const ImportChannelSourceRef& source) const;
};

}  // namespace quorvane::session_import
