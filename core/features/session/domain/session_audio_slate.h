#pragma once

#include <string>

#include "core/platform/time/date_time.h"

namespace quorvane {

// An audio slate mark emitted during a recording.
struct SessionAudioSlate {
  std::string kind;    // not empty
  DateTime emittedAt;  // UTC

  bool operator==(const SessionAudioSlate&) const = default;
};

}  // namespace quorvane
