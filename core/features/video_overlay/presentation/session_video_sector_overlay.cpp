/*
 * Turns the sector times of a session's laps into the values a sector widget shows for a single
 * frame. The constructor prepares one plan per lap, with the running end times of its sectors,
 * plus the per-lap contexts that supply statuses and benchmarks. For each frame, at() places the
 * time within the lap's plan, decides whether this lap or the one just finished is shown, and
 * passes the result to comparison(). optimalAt() does the same for a composed lap, using a card
 * built once in the constructor and elapsed time alone. Laps and the session clock are in
 * milliseconds, sector times in microseconds, so conversions between the two sit at the
 * boundaries.
 */
#include "core/features/video_overlay/presentation/session_video_sector_overlay.h"

#include <algorithm>
#include <cstdio>

namespace quorvane::video_overlay {

namespace sector_overlay {

std::string secondsWithMillis(std::int64_t micros) {
  // Thousandths of a second, rounded half up on the absolute value.
  const std::int64_t millis = (micros + 500) / 1000;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld.%03lld", static_cast<long long>(millis / 1000),
                static_cast<long long>(millis % 1000));
  return buffer;
}

// Rounds towards positive infinity for either sign: 1,001 gives 2, and -1,500 gives -1 because the
// division truncates.
std::int64_t ceilDiv1000(std::int64_t us) { return us >= 0 ? (us + 999) / 1000 : -((-us) / 1000); }

// The window is half open: a result from 10,000 ms holds through 12,999 ms and is gone at 13,000
// ms. A missing start time counts as not held.
bool holdActive(std::optional<std::int64_t> atMs, std::int64_t t) {
  return atMs && t - *atMs >= 0 && t - *atMs < SessionVideoSectorOverlay::kHoldMs;
}

// Gives no value for a missing, negative or too large index, so callers can look up a sector
// without checking the list's length first.
std::optional<std::int64_t> entry(const session_video::SectorMicrosList& list, std::optional<int> index) {
  if (!index || *index < 0 || static_cast<std::size_t>(*index) >= list.size()) return std::nullopt;
  return list[static_cast<std::size_t>(*index)];
}

}  // namespace sector_overlay

std::string formatSectorElapsedMicros(std::int64_t micros) {
  // Clamping first keeps the division and remainder below from seeing a negative value.
  micros = std::max<std::int64_t>(micros, 0);
  if (micros < 60'000'000) return sector_overlay::secondsWithMillis(micros);
  const auto minutes = micros / 60'000'000;
  auto seconds = sector_overlay::secondsWithMillis(micros % 60'000'000);
  // Pads the seconds to two digits before the point: 62,384,000 µs leaves "2.384", five
  // characters, which becomes "02.384" and then "1:02.384".
  if (seconds.size() < 6) seconds.insert(0, 6 - seconds.size(), '0');
  return std::to_string(minutes) + ":" + seconds;
}

std::string formatSectorDeltaMicros(std::int64_t micros) {
  // Zero has its own case so that it carries a plus sign. Otherwise the sign is written separately
  // and the magnitude formatted as positive.
  if (micros == 0) return "+0.000";
  return (micros < 0 ? "-" : "+") + sector_overlay::secondsWithMillis(micros < 0 ? -micros : micros);
}

// Splits a lap's sectors into the unbroken run from the first sector, whose end times can be
// summed, and whatever follows a gap. Times of 30 s, 31 s and none give run ends of 30 s and 61 s,
// and the last result falls at 61 s. Times of 30 s, none and 29 s give one run end, 30 s, and the
// last result has to wait for the lap's end.
SessionVideoSectorOverlay::Plan SessionVideoSectorOverlay::planOf(int sectorCount,
                                                                  const session_video::SectorMicrosList& times) {
  Plan plan;
  plan.sectorCount = sectorCount;
  plan.sectorTimesUs = times;
  bool inRun = true;
  std::int64_t sum = 0;
  for (int i = 0; i < sectorCount; ++i) {
    const auto t = sector_overlay::entry(times, i);
    // A missing or non-positive time ends the run for good, since the start of each later sector
    // is then unknown. Later timed sectors still move lastTimedIndex.
    if (!t || *t <= 0) {
      inRun = false;
      continue;
    }
    plan.lastTimedIndex = i;
    if (inRun) {
      sum += *t;
      plan.runEndsUs.push_back(sum);
      plan.partialEndUs = sum;
      plan.resultAtLapEnd = false;
    } else {
      plan.partialEndUs.reset();
      plan.resultAtLapEnd = true;
    }
  }
  // When the final sector is timed, its result belongs to the lap's recorded end rather than to
  // the sum of the sectors, which may differ slightly from it.
  if (plan.lastTimedIndex && *plan.lastTimedIndex == sectorCount - 1) {
    plan.partialEndUs.reset();
    plan.resultAtLapEnd = true;
  }
  return plan;
}

// Locates t before, during or after the lap. The returned Position points at the given plan, so
// the plan must outlive it.
SessionVideoSectorOverlay::Position SessionVideoSectorOverlay::positionAt(const Plan& plan, const SessionLapSummary& lap,
                                                                          std::int64_t t) {
  Position at;
  at.plan = &plan;
  const auto runLength = static_cast<int>(plan.runEndsUs.size());
  // Before the start there is a plan but no current sector, no latest result and no elapsed time.
  if (t < lap.startedAtMs) return at;
  if (t < lap.endedAtMs) {
    const std::int64_t e = (t - lap.startedAtMs) * 1000;
    // upper_bound counts the ends at or before e, so a sector is complete at the exact instant of
    // its end. With ends of 30 s and 61 s, e = 30 s gives 1.
    int completed = static_cast<int>(std::upper_bound(plan.runEndsUs.begin(), plan.runEndsUs.end(), e) -
                                     plan.runEndsUs.begin());
    // With every sector timed, the last one stays current until the lap itself ends, even if the
    // summed times run out earlier. With a shorter run, the first sector after it stays current.
    if (completed == runLength) completed = runLength < plan.sectorCount ? runLength : plan.sectorCount - 1;
    at.completedCount = completed;
    at.currentIndex = completed;
    if (completed > 0) {
      at.latestIndex = completed - 1;
      // Rounding up gives the first whole millisecond at which the count above includes this
      // sector: an end of 30,000,400 µs is reached at 30,001 ms, not 30,000.
      at.latestAtMs = lap.startedAtMs + sector_overlay::ceilDiv1000(plan.runEndsUs[static_cast<std::size_t>(completed - 1)]);
    }
    const std::int64_t before = completed > 0 ? plan.runEndsUs[static_cast<std::size_t>(completed - 1)] : 0;
    at.currentElapsedUs = std::max<std::int64_t>(e - before, 0);
    return at;
  }
  at.lapFinished = true;
  at.completedCount = runLength;
  at.latestIndex = plan.lastTimedIndex;
  if (plan.lastTimedIndex) {
    at.latestAtMs = lap.endedAtMs;
    // When the timed sectors stop before the lap does, the latest result dates from the end of the
    // run, capped at the lap's end, so its hold is not restarted when the lap finishes.
    if (!plan.resultAtLapEnd && plan.partialEndUs) {
      at.latestAtMs = std::min(lap.endedAtMs, lap.startedAtMs + sector_overlay::ceilDiv1000(*plan.partialEndUs));
    }
  }
  return at;
}

bool SessionVideoSectorOverlay::Position::isCompleted(int index) const {
  if (!plan || index < 0 || index >= plan->sectorCount) return false;
  // After the lap each sector is judged by its own time, so one that follows a gap counts as
  // completed. During the lap only the unbroken run counts.
  if (lapFinished) {
    const auto t = sector_overlay::entry(plan->sectorTimesUs, index);
    return t && *t > 0;
  }
  return index < completedCount;
}

// Relies on the ends being in ascending order, as it stops at the first one after us. An end equal
// to us counts as reached.
int SessionVideoSectorOverlay::Card::completedCountAt(std::int64_t us) const {
  int count = 0;
  for (const auto end : endsUs) {
    if (end > us) break;
    ++count;
  }
  return count;
}

SessionVideoSectorOverlay::SessionVideoSectorOverlay(const SessionRecordingSummary& session,
                                                     std::optional<session_video::SessionVideoSectorTimingSnapshot> snapshot,
                                                     const SessionVideoOverlayLabels& labels, bool optimalLapTarget,
                                                     std::int64_t optimalLapDurationMs)
    : snapshot_(std::move(snapshot)), vsSessionBest_(labels.sectorVsSessionBest), labels_(labels) {
  if (!hasSectors()) return;
  const int count = snapshot_->sectorCount();
  for (const auto& lap : session.laps) {
    // The first lap with a given number supplies the plan; later laps with the same number are
    // ignored here.
    if (const auto* times = snapshot_->durationsForLap(lap.number); times && !plans_.count(lap.number)) {
      plans_.emplace(lap.number, planOf(count, *times));
    }
    // Indexed by end time so that at() can find the lap that finished exactly when the next one
    // started. Laps of other types are left out and so are not carried over into the next lap.
    if (lap.type == SessionLapType::timed) countedLapEndingAt_.try_emplace(lap.endedAtMs, lap);
  }
  contexts_ = session_video::buildSessionVideoSectorCausalContexts(session, *snapshot_);
  if (!optimalLapTarget) return;
  Card card;
  std::int64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    const auto optimal = sector_overlay::entry(snapshot_->optimal(), i);
    // One missing optimal sector leaves card_ unset, and optimalAt() then returns empty values.
    if (!optimal) return;
    auto state = SessionVideoSectorStatus::offTarget;
    for (const auto& lap : session.laps) {
      const auto* times = snapshot_->durationsForLap(lap.number);
      // The sector takes its status from the first lap whose time equals the optimal one. If no
      // lap matches, or that lap has no status for it, offTarget stays.
      if (!times || sector_overlay::entry(*times, i) != optimal) continue;
      const auto context = contexts_.find(lap.number);
      if (context != contexts_.end() && static_cast<std::size_t>(i) < context->second.statuses.size()) {
        state = context->second.statuses[static_cast<std::size_t>(i)];
      }
      break;
    }
    sum += *optimal;
    card.states.push_back(state);
    card.sectorTimesUs.push_back(*optimal);
    card.endsUs.push_back(sum);
  }
  const std::int64_t total = optimalLapDurationMs * 1000;
  if (total > 0 && !card.endsUs.empty()) {
    // Ties the last end to the stated lap duration. If the sectors sum to 90,001,200 µs and the
    // duration is 90,001 ms, the last end becomes 90,001,000 µs, so the lap is done at its
    // displayed length. The sector times stay unchanged for the deltas.
    for (auto& end : card.endsUs) end = std::min(end, total);
    card.endsUs.back() = total;
  }
  card_ = std::move(card);
}

std::optional<std::string> SessionVideoSectorOverlay::sectorLabel(std::optional<int> index) const {
  if (!index) return std::nullopt;
  return labels_.sectorLabel(*index + 1);
}

SessionVideoSectorOverlay::Position SessionVideoSectorOverlay::progressAt(const std::optional<SessionLapSummary>& lap,
                                                                          std::int64_t t) const {
  if (!lap) return {};
  const auto plan = plans_.find(lap->number);
  // The empty Position has no plan, so isCompleted() is false for each index.
  if (plan == plans_.end()) return {};
  return positionAt(plan->second, *lap, t);
}

SessionVideoSectorComparison SessionVideoSectorOverlay::comparison(bool summary, const session_video::SectorMicrosList* times,
                                                                   std::optional<int> latest,
                                                                   const session_video::SectorMicrosList& benchmark,
                                                                   std::vector<SessionVideoSectorStatus> states) const {
  SessionVideoSectorComparison out;
  out.label = vsSessionBest_;
  out.latestSectorLabel = sectorLabel(latest);
  if (times) {
    const auto time = sector_overlay::entry(*times, latest);
    const auto bench = sector_overlay::entry(benchmark, latest);
    if (time && bench) out.latestDelta = formatSectorDeltaMicros(*time - *bench);
  }
  if (summary) {
    // The total starts at zero only when there is something to add up. A single sector without a
    // time or benchmark clears it for the rest of the loop, so a partial sum is not shown as the
    // lap's total.
    std::optional<std::int64_t> total = states.empty() || !times ? std::nullopt : std::optional<std::int64_t>(0);
    for (std::size_t i = 0; i < states.size(); ++i) {
      const auto time = times ? sector_overlay::entry(*times, static_cast<int>(i)) : std::nullopt;
      const auto bench = sector_overlay::entry(benchmark, static_cast<int>(i));
      if (time && bench) {
        if (times) out.lapSummaryDeltas.push_back(formatSectorDeltaMicros(*time - *bench));
        if (total) *total += *time - *bench;
      } else {
        if (times) out.lapSummaryDeltas.push_back(std::nullopt);
        total.reset();
      }
    }
    out.lapSummaryTotalDelta = total ? formatSectorDeltaMicros(*total) : std::string(kMissingOverlayValue);
  }
  // Moved last because the loop above still needs the number of states.
  out.states = std::move(states);
  return out;
}

SessionVideoSectorValues SessionVideoSectorOverlay::at(const std::optional<SessionLapSummary>& lap, std::int64_t t) {
  if (!hasSectors()) return {};
  const int count = snapshot_->sectorCount();
  const auto now = progressAt(lap, t);
  bool hold = sector_overlay::holdActive(now.latestAtMs, t);
  std::optional<SessionLapSummary> shownLap = lap;
  Position shown = now;
  // In a lap's first three seconds, before it has a result of its own, the preceding counted lap
  // stays on show. If that lap ended and this one began at 100,000 ms, it is shown through 102,999
  // ms, provided its final sector was timed.
  if (lap && !now.latestIndex && t >= lap->startedAtMs && t - lap->startedAtMs < kHoldMs) {
    const auto previous = countedLapEndingAt_.find(lap->startedAtMs);
    if (previous != countedLapEndingAt_.end()) {
      const auto previousAt = progressAt(previous->second, previous->second.endedAtMs);
      if (previousAt.latestIndex == count - 1) {
        shownLap = previous->second;
        shown = previousAt;
        hold = true;
      }
    }
  }
  const auto latest = shown.latestIndex;
  if (!latest) {
    hold = false;
    shownLap.reset();
  }
  // The summary needs the final sector's result and lasts from the lap's end until just under
  // kHoldMs later. The carried-over lap above meets this condition too.
  const bool summary = shownLap && latest == count - 1 && t - shownLap->endedAtMs >= 0 && t - shownLap->endedAtMs < kHoldMs;

  SessionVideoSectorValues values;
  auto& progress = values.progress;
  // While a summary is up, the current sector and its running time are left blank although the
  // next lap may already be under way.
  if (!summary) progress.currentSectorIndex = now.currentIndex;
  progress.currentSectorLabel = sectorLabel(progress.currentSectorIndex ? std::optional<int>(static_cast<int>(*progress.currentSectorIndex)) : std::nullopt);
  if (!summary && now.currentElapsedUs) progress.currentSectorElapsed = formatSectorElapsedMicros(*now.currentElapsedUs);
  progress.holdLatestResult = hold;
  if (shownLap && latest) {
    const auto context = contexts_.find(shownLap->number);
    if (context != contexts_.end() && static_cast<std::size_t>(*latest) < context->second.statuses.size()) {
      progress.latestCompletedStatus = context->second.statuses[static_cast<std::size_t>(*latest)];
    }
  }

  const auto lapKey = [](const std::optional<SessionLapSummary>& l) {
    return l ? std::optional(std::make_tuple(l->number, l->startedAtMs, l->endedAtMs)) : std::nullopt;
  };
  // Holds what the comparisons depend on, since plans and contexts do not change after
  // construction. Progress is filled in before this check because its elapsed time differs from
  // frame to frame.
  const Key key{lapKey(lap), now.latestIndex, lapKey(shownLap), latest, summary};
  if (lastKey_ && *lastKey_ == key) {
    values.comparisons = lastComparisons_;
    return values;
  }
  // A summary shows the statuses of the finished lap; otherwise they come from the lap being
  // driven.
  const auto& judged = summary ? shown : now;
  const auto& contextLap = summary ? shownLap : lap;
  const auto context = contextLap ? contexts_.find(contextLap->number) : contexts_.end();
  std::vector<SessionVideoSectorStatus> states;
  for (int i = 0; i < count; ++i) {
    if (!judged.isCompleted(i)) {
      states.push_back(SessionVideoSectorStatus::pending);
    } else if (context != contexts_.end() && static_cast<std::size_t>(i) < context->second.statuses.size()) {
      states.push_back(context->second.statuses[static_cast<std::size_t>(i)]);
    } else {
      states.push_back(SessionVideoSectorStatus::offTarget);
    }
  }
  const auto shownContext = shownLap ? contexts_.find(shownLap->number) : contexts_.end();
  const auto* shownTimes = shown.plan && shownLap ? &shown.plan->sectorTimesUs : nullptr;
  // With an empty benchmark each lookup finds nothing, so no delta is produced.
  static const session_video::SectorMicrosList kNoBenchmark;
  values.comparisons.sessionBestSlot =
      comparison(summary, shownTimes, latest,
                 shownContext != contexts_.end() ? shownContext->second.referenceMicros : kNoBenchmark,
                 std::move(states));
  lastKey_ = key;
  lastComparisons_ = values.comparisons;
  return values;
}

// Works like at() without laps or remembered frames. With ends of 30 s, 61 s and 90 s, 45,000 ms
// gives one completed sector, the second as current and "15.000" as its running time.
SessionVideoSectorValues SessionVideoSectorOverlay::optimalAt(std::int64_t elapsedMs) const {
  if (!card_) return {};
  const int count = static_cast<int>(card_->states.size());
  const std::int64_t us = elapsedMs * 1000;
  const int completed = card_->completedCountAt(us);
  const std::optional<int> latest = completed > 0 ? std::optional<int>(completed - 1) : std::nullopt;
  const bool done = completed >= count;
  const std::optional<int> current = done ? std::nullopt : std::optional<int>(completed);
  std::vector<SessionVideoSectorStatus> states;
  for (int i = 0; i < count; ++i) {
    states.push_back(i < completed ? card_->states[static_cast<std::size_t>(i)] : SessionVideoSectorStatus::pending);
  }
  SessionVideoSectorValues values;
  values.comparisons.sessionBestSlot =
      comparison(done, &card_->sectorTimesUs, latest, snapshot_->sessionBest(), std::move(states));
  auto& progress = values.progress;
  if (current) {
    progress.currentSectorIndex = *current;
    progress.currentSectorLabel = sectorLabel(current);
    const std::int64_t before = *current > 0 ? card_->endsUs[static_cast<std::size_t>(*current - 1)] : 0;
    progress.currentSectorElapsed = formatSectorElapsedMicros(us - before);
  }
  if (latest) {
    // The microsecond form of the same half-open three-second window that holdActive() applies.
    progress.holdLatestResult = us - card_->endsUs[static_cast<std::size_t>(*latest)] <= 2'999'999;
    progress.latestCompletedStatus = card_->states[static_cast<std::size_t>(*latest)];
  }
  return values;
}

}  // namespace quorvane::video_overlay
