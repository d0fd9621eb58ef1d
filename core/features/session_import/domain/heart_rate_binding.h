#pragma once

#include "core/features/session_import/domain/parsed_import_extra_channel.h"
#include "core/features/session_import/domain/parsed_import_session.h"

namespace quorvane::session_import {

// Whether an extra channel is, by its unit ("bpm", "beats/min") or its name ("hr", "pulse", "heart_rate_bpm",
// …), a heart-rate channel.
bool isRecognisedHeartRateChannel(const ParsedImportExtraChannel& channel);

// Makes a parsed session's heart rate either a plausible "heart_rate" canonical series or absent: an
// existing series loses its implausible readings; otherwise exactly one recognised extra channel that reads
// like heart rate becomes the series. Dropped readings are counted in a mappedValuesOutOfRange warning. The
// session comes back unchanged when neither applies.
ParsedImportSession bindRecognisedHeartRate(ParsedImportSession session);

}  // namespace quorvane::session_import
