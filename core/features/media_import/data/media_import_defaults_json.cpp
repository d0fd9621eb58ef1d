/*
 * Converts the defaults to and from JSON by walking one table of keys and member pointers, so both
 * directions cover the same fields.
 */
#include "core/features/media_import/data/media_import_defaults_json.h"

namespace quorvane::media_import {
namespace {

// The five fields in their stored order; the JSON key is the field's name.
struct DefaultsField {
  const char* key;
  bool MediaImportDefaults::* member;
};

// The keys are also the names held in the mutation log and the cloud document; renaming one would
// orphan values already stored.
constexpr DefaultsField kDefaultsFields[] = {
    {"clipSoundBlend", &MediaImportDefaults::clipSoundBlend},
    {"clipSoundRumbleCutLeft", &MediaImportDefaults::clipSoundRumbleCutLeft},
    {"clipSoundRumbleCutRight", &MediaImportDefaults::clipSoundRumbleCutRight},
    {"clipSoundAutoBalance", &MediaImportDefaults::clipSoundAutoBalance},
    {"recordingRumbleCut", &MediaImportDefaults::recordingRumbleCut},
};

}  // namespace

Json encodeMediaImportDefaults(const MediaImportDefaults& defaults) {
  Json object = Json::object();
  for (const auto& field : kDefaultsFields) object[field.key] = defaults.*(field.member);
  return object;
}

MediaImportDefaults decodeMediaImportDefaults(const Json& object) {
  MediaImportDefaults defaults;
  for (const auto& field : kDefaultsFields) {
    // A value such as "yes" is no boolean and leaves the member as it was constructed, without
    // affecting the other fields.
    if (auto value = jsonBool(jsonMemberOrNull(object, field.key))) defaults.*(field.member) = *value;
  }
  return defaults;
}

}  // namespace quorvane::media_import
