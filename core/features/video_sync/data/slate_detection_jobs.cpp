/*
 * Turns channel messages into calls of detectSlates and its results back into channel values. The
 * three entries share the validators, which throw SlateJobMessageError at the first bad field,
 * before a search that depends on it runs. One entry looks for a single kind, one for a list of
 * kinds, and one repeats the latter over ranges of the same audio with shared references. Nothing
 * is kept between calls.
 */
#include "core/features/video_sync/data/slate_detection_jobs.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/features/video_sync/data/slate_pair_detection.h"

namespace quorvane::video_sync {
namespace {

using channels::ChannelList;
using channels::ChannelMap;

// Returns a reference into the message, which must outlive every value read from it.
const ChannelMap& messageMap(const ChannelValue& message) {
  const auto* map = message.asMap();
  if (map == nullptr) throw SlateJobMessageError("Slate detection message is not a map");
  return *map;
}

// The value has to pass is<T>() as it stands; no conversion is tried here. The result refers into
// the map, so the audio vector is read in place.
template <typename T>
const T& required(const ChannelMap& map, std::string_view key) {
  const auto* value = map.find(key);
  if (value == nullptr || !value->is<T>()) {
    throw SlateJobMessageError("Slate detection message: \"" + std::string(key) + "\" is missing or of another type");
  }
  return value->as<T>();
}

int64_t requiredInteger(const ChannelValue& value, std::string_view key) {
  if (!value.is<std::int64_t>()) {
    throw SlateJobMessageError("Slate detection message: \"" + std::string(key) + "\" is not an integer");
  }
  return value.as<std::int64_t>();
}

// Clamped before the cast so that a large 64-bit count can't wrap: 5,000,000,000 becomes
// 1,000,000. Any negative count becomes -1, for which detectSlates selects no detections although
// its candidate counts may still be filled.
int requiredCount(const ChannelMap& map, std::string_view key) {
  return static_cast<int>(std::clamp<int64_t>(required<std::int64_t>(map, key), -1, 1'000'000));
}

// An empty list is accepted, and the names are not checked here: patternsForSlateKinds skips those
// it doesn't know.
std::vector<std::string> slateKinds(const ChannelMap& map) {
  const auto* list = map.find("slateKinds") != nullptr ? map.find("slateKinds")->asList() : nullptr;
  if (list == nullptr) throw SlateJobMessageError("Slate detection message: \"slateKinds\" is not a list");
  std::vector<std::string> kinds;
  for (const auto& kind : *list) {
    const auto* text = kind.asString();
    if (text == nullptr) throw SlateJobMessageError("Slate detection message: \"slateKinds\" holds a non-text");
    kinds.push_back(*text);
  }
  return kinds;
}

// An unidentified slate keeps its key in the reply, with an empty value.
ChannelValue kindValue(const std::optional<std::string>& kind) { return kind ? ChannelValue(*kind) : ChannelValue(); }

// The detections as maps; the single-kind entry adds each one's "identityConflict".
ChannelList detectionMaps(const std::vector<SlateDetection>& slates, bool withConflict) {
  ChannelList detections;
  for (const auto& slate : slates) {
    ChannelMap detection;
    detection.set("offsetMicros", slate.offsetMicros);
    detection.set("pslr", slate.pslr);
    detection.set("identifiedSlateKind", kindValue(slate.identifiedSlateKind));
    if (withConflict) detection.set("identityConflict", slate.identityConflict);
    detections.emplace_back(std::move(detection));
  }
  return detections;
}

ChannelValue slateSearchPayload(const SlatePairSearch& search) {
  ChannelList detections = detectionMaps(search.detections, false);
  ChannelMap payload;
  payload.set("detections", std::move(detections));
  payload.set("directionalChirpCandidates", std::int64_t{search.directionalChirpCandidates});
  payload.set("pairCandidates", std::int64_t{search.pairCandidates});
  return payload;
}

}  // namespace

ChannelValue detectSlateEntry(const ChannelValue& message) {
  const auto& map = messageMap(message);
  const auto& audio = required<std::vector<float>>(map, "audio");
  const auto rate = required<std::int64_t>(map, "sampleRate");
  const double minPslr = required<double>(map, "minPslr");
  const auto& kind = required<std::string>(map, "slateKind");
  // All patterns are searched, not just the wanted kind, so a slate of another kind can be
  // recognised and dropped. At most 16 detections are returned.
  const auto search = detectSlates(audio, 16, {std::begin(kSyncSlatePatterns), std::end(kSyncSlatePatterns)},
                                   static_cast<int>(rate), minPslr, {.acceptedSlateKind = kind});
  ChannelMap reply;
  // True even if every find was filtered out, as long as one single-chirp peak was seen. The
  // second test covers detections without such peaks, since the combined correlation is searched
  // separately.
  reply.set("rawCandidatesFound", search.directionalChirpCandidates >= 1 || !search.detections.empty());
  reply.set("detections", detectionMaps(search.detections, true));
  return reply;
}

ChannelValue detectAllSlatesEntry(const ChannelValue& message) {
  const auto& map = messageMap(message);
  const auto& audio = required<std::vector<float>>(map, "audio");
  const auto rate = required<std::int64_t>(map, "sampleRate");
  const double minPslr = required<double>(map, "minPslr");
  const int maxResults = requiredCount(map, "maxResults");
  const auto patterns = patternsForSlateKinds(slateKinds(map));
  return slateSearchPayload(detectSlates(audio, maxResults, patterns, static_cast<int>(rate), minPslr));
}

ChannelValue detectAllSlatesInChunksEntry(const ChannelValue& message) {
  const auto& map = messageMap(message);
  const auto& audio = required<std::vector<float>>(map, "audio");
  const auto rate = static_cast<int>(required<std::int64_t>(map, "sampleRate"));
  const double minPslr = required<double>(map, "minPslr");
  const auto patterns = patternsForSlateKinds(slateKinds(map));
  const auto* chunks = map.find("chunks") != nullptr ? map.find("chunks")->asList() : nullptr;
  if (chunks == nullptr) throw SlateJobMessageError("Slate detection message: \"chunks\" is not a list");
  // Rendered once and lent to each chunk's search along with the spectra. Both are locals, which
  // is enough because detectSlates returns before they go out of scope.
  const auto bank = SlateReferenceBank::render(rate);
  ChirpReferenceSpectra spectra;
  const auto length = static_cast<int64_t>(audio.size());
  ChannelList payloads;
  for (const auto& chunk : *chunks) {
    const auto* fields = chunk.asList();
    if (fields == nullptr || fields->size() != 3) {
      throw SlateJobMessageError("Slate detection message: a chunk is not three integers");
    }
    // The start is clamped first and the count then to what is left, so the window stays inside
    // the audio. With 1,000 samples, [900, 300, 4] searches 900 to 999, and a start past the end
    // gives an empty window.
    const int64_t start = std::clamp<int64_t>(requiredInteger((*fields)[0], "chunks"), 0, length);
    const int64_t count = std::clamp<int64_t>(requiredInteger((*fields)[1], "chunks"), 0, length - start);
    // The same limits as requiredCount, applied to each chunk separately.
    const auto maxResults = static_cast<int>(std::clamp<int64_t>(requiredInteger((*fields)[2], "chunks"), -1, 1'000'000));
    const std::span<const float> window(audio.data() + start, static_cast<size_t>(count));
    payloads.push_back(slateSearchPayload(detectSlates(
        window, maxResults, patterns, rate, minPslr, {.referenceBank = &bank, .referenceSpectra = &spectra})));
  }
  return payloads;
}

}  // namespace quorvane::video_sync
