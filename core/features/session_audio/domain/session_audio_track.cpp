/*
 * Reads, writes, copies and validates the stored form of an audio track. Reading goes through
 * small typed helpers that throw on a wrong kind of value, so a malformed field rejects the whole
 * track. Both fromJson and copyWith end in checked(), which holds the rules on ranges and on
 * fields that belong together. The channel levels and filter flags kept here are later turned into
 * a mix by channelMix().
 */
#include "core/features/session_audio/domain/session_audio_track.h"

#include <cmath>

#include "core/features/session_audio/domain/session_audio_exception.h"

namespace quorvane::session_audio {

namespace {

// Being noreturn, it lets the helpers use a value right after their check without another branch.
[[noreturn]] void trackError() { throw SessionAudioFormatError(SessionAudioFormatError::kTrack); }

// A stored number truncated toward zero; a value of another kind, or one no 64-bit integer holds, breaks the
// track.
std::int64_t truncatedNumberOrError(const Json& value) {
  // Truncation happens before the range rules: a duration of 0.9 becomes 0 and is then rejected by
  // checked().
  const std::optional<std::int64_t> number = jsonTruncatedNumber(value);
  if (!number) trackError();
  return *number;
}

const Json& required(const Json& json, std::string_view key) {
  const Json* value = jsonMember(json, key);
  if (value == nullptr) trackError();
  return *value;
}

std::string requiredText(const Json& json, std::string_view key) {
  const Json& value = required(json, key);
  if (!value.is_string()) trackError();
  return value.get<std::string>();
}

bool requiredBool(const Json& json, std::string_view key) {
  const Json& value = required(json, key);
  if (!value.is_boolean()) trackError();
  return value.get<bool>();
}

double number(const Json& value) {
  // Accepts whole and fractional JSON numbers alike, so 3 and 3.0 both read as 3.0; numeric text
  // is an error.
  if (!value.is_number()) trackError();
  return value.get<double>();
}

std::optional<std::string> optionalText(const Json& json, std::string_view key) {
  const Json& value = jsonMemberOrNull(json, key);
  // Null means no value, while an empty text is kept as a value.
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) trackError();
  return value.get<std::string>();
}

std::optional<std::int64_t> optionalInteger(const Json& json, std::string_view key) {
  const Json& value = jsonMemberOrNull(json, key);
  if (value.is_null()) return std::nullopt;
  return truncatedNumberOrError(value);
}

// Unlike requiredBool(), null reads as false here. A value such as 1 is still an error, not a
// true.
bool flag(const Json& json, std::string_view key) {
  const Json& value = jsonMemberOrNull(json, key);
  if (value.is_null()) return false;
  if (!value.is_boolean()) trackError();
  return value.get<bool>();
}

// The default of 0 dB leaves the channel's level unchanged.
double level(const Json& json, std::string_view key) {
  const Json& value = jsonMemberOrNull(json, key);
  return value.is_null() ? 0.0 : number(value);
}

// Both ends are allowed, so -60 and 12 pass. NaN and infinity fail, which keeps them out of the
// gain calculations.
bool isLevel(double db) { return std::isfinite(db) && db >= -60.0 && db <= 12.0; }

}  // namespace

// These names are stored, and fromJson() accepts exactly these two, so changing one makes existing
// tracks unreadable.
std::string_view sessionAudioKindName(SessionAudioKind kind) {
  return kind == SessionAudioKind::video ? "video" : "recording";
}

Json AudioTimeMapping::toJson() const { return Json{{"offsetUs", offsetUs}}; }

AudioTimeMapping AudioTimeMapping::fromJson(const Json& json) {
  if (!json.is_object()) trackError();
  // A rate may be absent or null, or must equal 1, since the mapping holds nothing but an offset.
  // A rate of 1.5 or the text "1" throws with the separate rate reason, so callers can tell it
  // from a damaged track.
  const Json& rate = jsonMemberOrNull(json, "rate");
  if (!rate.is_null() && (!rate.is_number() || rate.get<double>() != 1.0)) {
    throw SessionAudioFormatError(SessionAudioFormatError::kRate);
  }
  // A missing offset means the file starts at session time 0.
  return AudioTimeMapping{optionalInteger(json, "offsetUs").value_or(0)};
}

// Takes the track by value and hands the same values back, so it can wrap a construction directly.
// The chain id and chain position must be both set or both unset, and a source length may be unset
// but not zero. An empty label is allowed; an empty id or fingerprint is not.
SessionAudioTrack SessionAudioTrack::checked(SessionAudioTrack track) {
  const bool valid = !track.id.empty() && !track.fingerprint.empty() && track.durationUs > 0 &&
                     (!track.sourceDurationUs || *track.sourceDurationUs > 0) && track.streamIndex >= 0 &&
                     track.chainId.has_value() == track.chainPositionUs.has_value() &&
                     (track.channels == 1 || track.channels == 2) && isLevel(track.gainDb) &&
                     isLevel(track.leftGainDb) && isLevel(track.rightGainDb);
  if (!valid) trackError();
  return track;
}

// The keys must stay in step with fromJson(). Unset optional fields are passed through
// jsonOrNull(), and the reader takes null in those fields as unset.
Json SessionAudioTrack::toJson() const {
  return Json{{"id", id},
              {"label", label},
              {"fingerprint", fingerprint},
              {"durationUs", durationUs},
              {"kind", sessionAudioKindName(kind)},
              {"streamIndex", streamIndex},
              {"channels", channels},
              {"enabled", enabled},
              {"gainDb", gainDb},
              {"leftGainDb", leftGainDb},
              {"rightGainDb", rightGainDb},
              {"blendChannels", blendChannels},
              {"channelLevelsAuto", channelLevelsAuto},
              {"leftRumbleCut", leftRumbleCut},
              {"rightRumbleCut", rightRumbleCut},
              {"mapping", mapping.toJson()},
              {"syncSource", jsonOrNull(syncSource)},
              {"autoOffsetUs", jsonOrNull(autoOffsetUs)},
              {"autoSyncSource", jsonOrNull(autoSyncSource)},
              {"videoGroupId", jsonOrNull(videoGroupId)},
              {"videoChapterIndex", jsonOrNull(videoChapterIndex)},
              {"sourceDurationUs", jsonOrNull(sourceDurationUs)},
              {"recordingStartedAtMs", jsonOrNull(recordingStartedAtMs)},
              {"chainId", jsonOrNull(chainId)},
              {"chainPositionUs", jsonOrNull(chainPositionUs)}};
}

SessionAudioTrack SessionAudioTrack::fromJson(const Json& json) {
  if (!json.is_object()) trackError();
  const std::string kindName = requiredText(json, "kind");
  // Checked up front because the choice below treats whatever is not "video" as a recording, which
  // would let an unknown kind through.
  if (kindName != "recording" && kindName != "video") trackError();
  // Identity, length, stream, channel count, enabled, gainDb and mapping must be present. Side
  // levels fall back to 0 dB, the blend, auto and rumble flags to false, and the rest to unset.
  // Checks across fields wait until the whole track is built.
  return checked(SessionAudioTrack{
      .id = requiredText(json, "id"),
      .label = requiredText(json, "label"),
      .fingerprint = requiredText(json, "fingerprint"),
      .durationUs = truncatedNumberOrError(required(json, "durationUs")),
      .kind = kindName == "video" ? SessionAudioKind::video : SessionAudioKind::recording,
      .streamIndex = truncatedNumberOrError(required(json, "streamIndex")),
      .channels = truncatedNumberOrError(required(json, "channels")),
      .enabled = requiredBool(json, "enabled"),
      .gainDb = number(required(json, "gainDb")),
      .leftGainDb = level(json, "leftGainDb"),
      .rightGainDb = level(json, "rightGainDb"),
      .blendChannels = flag(json, "blendChannels"),
      .channelLevelsAuto = flag(json, "channelLevelsAuto"),
      .leftRumbleCut = flag(json, "leftRumbleCut"),
      .rightRumbleCut = flag(json, "rightRumbleCut"),
      .mapping = AudioTimeMapping::fromJson(required(json, "mapping")),
      .syncSource = optionalText(json, "syncSource"),
      .autoOffsetUs = optionalInteger(json, "autoOffsetUs"),
      .autoSyncSource = optionalText(json, "autoSyncSource"),
      .videoGroupId = optionalText(json, "videoGroupId"),
      .videoChapterIndex = optionalInteger(json, "videoChapterIndex"),
      .sourceDurationUs = optionalInteger(json, "sourceDurationUs"),
      .recordingStartedAtMs = optionalInteger(json, "recordingStartedAtMs"),
      .chainId = optionalText(json, "chainId"),
      .chainPositionUs = optionalInteger(json, "chainPositionUs"),
  });
}

// The id, fingerprint, kind, stream, channel count and video chapter cannot be replaced, so a copy
// still refers to the same sound.
SessionAudioTrack SessionAudioTrack::copyWith(const SessionAudioTrackUpdate& update) const {
  SessionAudioTrack copy = *this;
  // A replacement that is not set leaves the field as it was.
  auto take = [](auto& field, const auto& replacement) {
    if (replacement) field = *replacement;
  };
  take(copy.label, update.label);
  take(copy.durationUs, update.durationUs);
  take(copy.enabled, update.enabled);
  take(copy.gainDb, update.gainDb);
  take(copy.leftGainDb, update.leftGainDb);
  take(copy.rightGainDb, update.rightGainDb);
  take(copy.blendChannels, update.blendChannels);
  take(copy.channelLevelsAuto, update.channelLevelsAuto);
  take(copy.leftRumbleCut, update.leftRumbleCut);
  take(copy.rightRumbleCut, update.rightRumbleCut);
  take(copy.mapping, update.mapping);
  take(copy.syncSource, update.syncSource);
  take(copy.autoOffsetUs, update.autoOffsetUs);
  take(copy.autoSyncSource, update.autoSyncSource);
  take(copy.sourceDurationUs, update.sourceDurationUs);
  take(copy.recordingStartedAtMs, update.recordingStartedAtMs);
  // Giving only one of the two chain fields to a track that has neither fails in checked().
  take(copy.chainId, update.chainId);
  take(copy.chainPositionUs, update.chainPositionUs);
  // Validation runs once after all replacements, so the fields may pass through combinations that
  // would be invalid on their own. An update that breaks a rule throws, and the original track is
  // untouched.
  return checked(std::move(copy));
}

SessionAudioChannelMix SessionAudioTrack::channelMix(bool unityCeiling) const {
  // With one source channel there is no left and right to balance, so side levels and blending are
  // ignored. A rumble cut set on either side applies to both, which keeps the two outputs equal.
  // The track's overall gainDb is not part of the mix in either case.
  if (channels == 1) {
    return leftRumbleCut || rightRumbleCut ? SessionAudioChannelMix::identityWithRumbleCut()
                                           : SessionAudioChannelMix::identity();
  }
  return SessionAudioChannelMix::fromLevels(blendChannels, leftRumbleCut, rightRumbleCut, unityCeiling, leftGainDb,
                                            rightGainDb);
}

}  // namespace quorvane::session_audio
