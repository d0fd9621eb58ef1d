#pragma once

#include "core/features/media_import/domain/media_import_defaults.h"
#include "core/platform/json/json_value.h"

namespace quorvane::media_import {

// {"clipSoundBlend":…,"clipSoundRumbleCutLeft":…,"clipSoundRumbleCutRight":…,"clipSoundAutoBalance":…,
//  "recordingRumbleCut":…}, in that order, each a boolean.
Json encodeMediaImportDefaults(const MediaImportDefaults& defaults);

// Reads field by field: a key whose value is not a boolean, or a missing key, gives that field's built-in
// default; other keys are ignored; anything but an object gives the built-in defaults.
MediaImportDefaults decodeMediaImportDefaults(const Json& object);

}  // namespace quorvane::media_import
