#pragma once

// Whether one more media decoder may open beside the stage's own player: camera tile companions decode
// pictures, audio voices only sound. At most three picture decoders and 99,532,800 pixels (width × height
// summed over picture decoders) are allowed, within the decoder instances the platform offers, one of which
// is always kept for the stage.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::session_video {

enum class SessionVideoDecoderOwner { tiles, voices };

struct SessionVideoDecoderRequest {
  std::string key{};  // unique within its owner: a tile's clip group, a voice's track id, "stage"
  std::optional<std::int64_t> fileSizeBytes{};
  std::optional<std::int64_t> durationMs{};
  std::optional<std::int64_t> width{};
  std::optional<std::int64_t> height{};
  bool decodesVideo = false;

  bool operator==(const SessionVideoDecoderRequest&) const = default;
};

// heap is never produced by the budget; readers of declines still count and show it.
enum class SessionVideoDecoderDecline { unknown, decoderInstances, pixels, heap };
const char* sessionVideoDecoderDeclineName(SessionVideoDecoderDecline decline);

struct SessionVideoDecoderGrant {
  std::string key{};
  std::optional<SessionVideoDecoderDecline> decline{};  // none: granted

  bool granted() const { return !decline.has_value(); }
  bool operator==(const SessionVideoDecoderGrant&) const = default;
};

struct SessionVideoDecoderFacts {
  std::optional<std::int64_t> maxDecoders{};  // none: the platform gave no count
};

struct SessionVideoDecoderBudget {
  static constexpr std::int64_t kMaxPictureDecoders = 3;
  static constexpr std::int64_t kPixelBudget = 99'532'800;

  // One grant per request, in request order; list order is priority, and a declined request uses nothing,
  // so a later, smaller one can still be granted.
  static std::vector<SessionVideoDecoderGrant> evaluate(const SessionVideoDecoderFacts& facts,
                                                        const std::vector<SessionVideoDecoderRequest>& held,
                                                        const std::vector<SessionVideoDecoderRequest>& requests);
};

}  // namespace quorvane::session_video
