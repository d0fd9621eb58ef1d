/*
 * Decides which decoder requests may open by pricing them against what is already held, greedily
 * and in list order. Three running balances (instances, picture decoders and pixels) start from
 * the platform facts less the held list, and a grant debits them for the requests after it. No
 * state survives a call, so the held list passed in must be current each time.
 */
#include "core/features/session_video/domain/session_video_decoder_budget.h"

#include <algorithm>

namespace quorvane::session_video {

namespace {

std::optional<std::int64_t> picturePixels(const SessionVideoDecoderRequest& request) {
  if (!request.width || !request.height || *request.width < 1 || *request.height < 1) return std::nullopt;
  return *request.width * *request.height;
}

}  // namespace

const char* sessionVideoDecoderDeclineName(SessionVideoDecoderDecline decline) {
  switch (decline) {
    case SessionVideoDecoderDecline::unknown: return "unknown";
    case SessionVideoDecoderDecline::decoderInstances: return "decoderInstances";
    case SessionVideoDecoderDecline::pixels: return "pixels";
    case SessionVideoDecoderDecline::heap: return "heap";
  }
  return "unknown";
}

std::vector<SessionVideoDecoderGrant> SessionVideoDecoderBudget::evaluate(
    const SessionVideoDecoderFacts& facts, const std::vector<SessionVideoDecoderRequest>& held,
    const std::vector<SessionVideoDecoderRequest>& requests) {
  std::vector<SessionVideoDecoderGrant> grants;
  grants.reserve(requests.size());
  std::int64_t instancesLeft = 0;
  if (facts.maxDecoders && *facts.maxDecoders > 0) {
    // Sound-only holders count here too: 4 decoders with 1 held leave 4 - 1 - 1 = 2. The lower
    // clamp turns an overcommitted platform into 0.
    instancesLeft = std::clamp<std::int64_t>(*facts.maxDecoders - static_cast<std::int64_t>(held.size()) - 1, 0,
                                             *facts.maxDecoders);
  }
  std::int64_t picturesLeft = kMaxPictureDecoders;
  std::int64_t pixelsLeft = kPixelBudget;
  for (const auto& request : held) {
    if (!request.decodesVideo) continue;
    --picturesLeft;
    // A held picture decoder of unknown size still takes a picture slot but costs no pixels.
    pixelsLeft -= picturePixels(request).value_or(0);
  }
  for (const auto& request : requests) {
    SessionVideoDecoderGrant grant{request.key, std::nullopt};
    // Sound costs 0, while a picture without usable dimensions has no price and is declined as
    // pixels.
    const auto price = request.decodesVideo ? picturePixels(request) : std::optional<std::int64_t>(0);
    // Tested first because a missing count also leaves instancesLeft at 0, which would otherwise
    // be reported as decoderInstances.
    if (!facts.maxDecoders) {
      grant.decline = SessionVideoDecoderDecline::unknown;
    } else if (instancesLeft <= 0 || (request.decodesVideo && picturesLeft <= 0)) {
      grant.decline = SessionVideoDecoderDecline::decoderInstances;
    } else if (!price || *price > pixelsLeft) {
      grant.decline = SessionVideoDecoderDecline::pixels;
    } else {
      pixelsLeft -= *price;
      --instancesLeft;
      if (request.decodesVideo) --picturesLeft;
    }
    grants.push_back(std::move(grant));
  }
  return grants;
}

}  // namespace quorvane::session_video
