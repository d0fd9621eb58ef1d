/*
 * Keeps the list of admitted decoder requests for the two owners, tiles and voices. admit() waits
 * for the facts, weighs the requests against what is held, stores the granted ones and returns the
 * grants. The release methods take entries out again. Each of these raises the revision only when
 * the stored entries really changed, and noteStage() raises it when the stage's own request
 * becomes a different one.
 */
#include "core/features/playback/presentation/session_video_decoder_ledger.h"

#include <algorithm>

namespace quorvane::playback {

using session_video::SessionVideoDecoderBudget;

SessionVideoDecoderLedger::SessionVideoDecoderLedger(SessionVideoDecoderFactsSource decoderFacts)
    : decoderFacts_(std::move(decoderFacts)) {}

void SessionVideoDecoderLedger::raise() {
  // The notifier is gone after dispose(), so later changes to the held lists pass without a
  // signal.
  if (disposed_) return;
  revision_.set(revision_.value() + 1);
}

QCoro::Task<SessionVideoDecoderAdmission> SessionVideoDecoderLedger::admit(Owner owner, std::vector<Request> requests,
                                                                           bool /*alreadyRunning*/, bool replace) {
  const auto facts = co_await decoderFacts_();
  // From here on nothing waits: the admission sees one consistent state.
  const auto requested = [&requests](const std::string& key) {
    return std::any_of(requests.begin(), requests.end(), [&key](const Request& r) { return r.key == key; });
  };
  std::vector<Request> held;
  for (const auto heldOwner : {Owner::tiles, Owner::voices}) {
    for (const auto& [key, request] : heldOf(heldOwner)) {
      // The owner's own entries that are being asked for again must not count against themselves.
      // If tiles hold A and B and ask for A without replace, only B and the voices count as held.
      if (heldOwner == owner && (replace || requested(key))) continue;
      held.push_back(request);
    }
  }
  auto grants = SessionVideoDecoderBudget::evaluate(facts, held, requests);

  auto& mine = heldOf(owner);
  const Held before = mine;
  if (replace) std::erase_if(mine, [&requested](const auto& entry) { return !requested(entry.first); });
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Grants are matched to requests by index, so grants[i] judges requests[i].
    if (!grants[i].granted()) continue;
    auto found = std::find_if(mine.begin(), mine.end(), [&](const auto& entry) { return entry.first == requests[i].key; });
    if (found != mine.end()) {
      found->second = requests[i];
    } else {
      mine.emplace_back(requests[i].key, requests[i]);
    }
  }
  // Keys are unique within a list, so equal sizes plus a match for each old entry mean nothing
  // changed. Replacing A by B keeps the size at 1, but A is no longer found, so it counts as a
  // change.
  bool changed = before.size() != mine.size();
  for (std::size_t i = 0; !changed && i < before.size(); ++i) {
    auto found = std::find_if(mine.begin(), mine.end(), [&](const auto& entry) { return entry.first == before[i].first; });
    changed = found == mine.end() || !(found->second == before[i].second);
  }
  if (changed) raise();
  co_return SessionVideoDecoderAdmission{facts, std::move(grants)};
}

void SessionVideoDecoderLedger::release(Owner owner, const std::string& key) {
  if (std::erase_if(heldOf(owner), [&key](const auto& entry) { return entry.first == key; }) > 0) raise();
}

void SessionVideoDecoderLedger::releaseOwner(Owner owner) {
  auto& held = heldOf(owner);
  // Nothing was freed, so owners waiting for room are not woken.
  if (held.empty()) return;
  held.clear();
  raise();
}

void SessionVideoDecoderLedger::retainOnly(const std::set<std::string>& keys) {
  if (std::erase_if(tiles_, [&keys](const auto& entry) { return !keys.contains(entry.first); }) > 0) raise();
}

std::size_t SessionVideoDecoderLedger::heldBy(Owner owner) const { return heldOf(owner).size(); }

void SessionVideoDecoderLedger::noteStage() {
  if (!stageRequestSource_) return;
  const auto request = stageRequestSource_();
  if (!request || !request->durationMs) return;
  if (lastStage_ && *lastStage_ == *request) return;
  const bool first = !lastStage_;
  lastStage_ = request;
  if (!first) raise();
}

void SessionVideoDecoderLedger::dispose() {
  if (disposed_) return;
  disposed_ = true;
  revision_.dispose();
}

}  // namespace quorvane::playback
