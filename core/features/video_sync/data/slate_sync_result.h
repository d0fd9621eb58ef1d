#pragma once

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::video_sync {

enum class SlateSyncConfidence { none, medium, high };

// "none", "medium", "high".
std::string_view nameOf(SlateSyncConfidence confidence);

// One detection read as the playing of one session slate.
struct SlateSyncCandidate {
  std::string slateKind;    // the kind of the session slate it is matched to
  std::int64_t offsetMs = 0;    // positionMs minus that slate's session time
  std::int64_t positionMs = 0;  // in the clip
  double pslr = 0;
  bool identified = false;  // the detection's own kind equals slateKind
  bool ambiguous = false;   // the detection may belong to another slate

  bool operator==(const SlateSyncCandidate&) const = default;
};

// The outcome of a slate search: a clip position equals the session time of the same moment plus offsetMs.
struct SlateSyncResult {
  SlateSyncConfidence confidence = SlateSyncConfidence::none;
  std::int64_t offsetMs = 0;
  std::vector<SlateSyncCandidate> candidates;  // highest pslr first
  int agreementCount = 0;                      // distinct slate events agreeing on the offset

  bool found() const { return confidence != SlateSyncConfidence::none; }
  bool operator==(const SlateSyncResult&) const = default;
};

// Two offsets agree when they differ by at most this.
inline constexpr std::int64_t kSlateAgreementToleranceMs = 50;

// The slate's kind, ":" and its session time (positionMs − offsetMs): equal keys stand for one physical slate.
std::string slateEventKey(const SlateSyncCandidate& candidate);

// The largest set of items, one per slate event, whose offsets lie within 50 ms of some seed item's. Seeds are
// taken in order and a later seed wins only with strictly more members, so with items sorted strongest first
// ties go to the strongest seed and each event keeps its strongest member.
template <typename Item, typename EventKey, typename Offset>
std::vector<Item> largestAgreeingCluster(const std::vector<Item>& items, EventKey eventKey, Offset offsetOf) {
  if (items.empty()) return {};
  const auto independentEvents = [&](auto&& admits) {
    std::vector<Item> kept;
    std::set<std::string> seen;
    for (const auto& item : items) {
      if (admits(item) && seen.insert(eventKey(item)).second) kept.push_back(item);
    }
    return kept;
  };
  std::vector<Item> best{items.front()};
  for (const auto& seed : items) {
    const auto seedOffset = offsetOf(seed);
    auto members = independentEvents([&](const Item& item) {
      return std::llabs(static_cast<long long>(offsetOf(item) - seedOffset)) <= kSlateAgreementToleranceMs;
    });
    if (members.size() > best.size()) best = std::move(members);
  }
  return best;
}

}  // namespace quorvane::video_sync
