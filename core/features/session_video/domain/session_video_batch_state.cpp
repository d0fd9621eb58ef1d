/*
 * Plans which footage each session gets and derives every later state from an earlier one by
 * copying. planSessionVideoBatch strips what a session already holds, then shares the remaining
 * video files out so that no file key lies in two planned choices. The const methods of
 * SessionVideoBatchState return a changed copy, the per-session ones through replacingEntries, so
 * a caller has to keep the returned value. Both copyWith and replacingEntries reset the progress,
 * which therefore never carries over from one state to the next.
 */
#include "core/features/session_video/domain/session_video_batch_state.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "core/features/session_video/domain/audio_import_planning.h"
#include "core/features/session_video/domain/session_video_footage.h"

namespace quorvane::session_video {

namespace session_video_batch {

// Compared with a video match's confidence and an audio match's coveredFraction. Both tests admit
// the limit itself: 0.5 is chosen, 0.49 is not.
constexpr double kClaimCoverage = 0.5;

// Counts chosen video matches, not their files: one match made of three segments adds 1. An entry
// with only audio chosen adds 0.
std::int64_t videoCountOf(const std::vector<SessionVideoBatchEntry>& entries) {
  std::int64_t count = 0;
  for (const auto& entry : entries) count += static_cast<std::int64_t>(entry.selectedMatches.size());
  return count;
}

// The match set without the video chapters and audio files the session already holds.
SessionVideoMatchSet withoutHeldFootage(const SessionVideoMatchSet& set) {
  if (set.linkedSegments.empty() && set.audioTracks.empty()) return set;
  SessionVideoMatchSet filtered = set;
  // The copy keeps the session, the flag and the linked segments that linkedVideo() reads later.
  // Its matches have to be emptied first, or the kept ones would be added behind the originals.
  filtered.matches.clear();
  for (const auto& match : set.matches) {
    // An empty result drops the match. The kept ones stay in their old order, which planning
    // relies on when it takes the front as the best.
    if (auto kept = withoutLinkedChapters(match, set.linkedSegments)) filtered.matches.push_back(std::move(*kept));
  }
  const auto start = set.session.startedAtUtc();
  const auto lengthMs = set.session.stoppedAtUtc().microsecondsSince(start) / 1000;
  filtered.audioMatches.clear();
  for (const auto& match : set.audioMatches) {
    if (auto kept = withoutHeldAudio(match, set.audioTracks, lengthMs, start)) {
      filtered.audioMatches.push_back(std::move(*kept));
    }
  }
  return filtered;
}

}  // namespace session_video_batch

SessionLinkedVideo SessionVideoMatchSet::linkedVideo() const {
  if (!hasLinkedVideo) return SessionLinkedVideo::none;
  // Has to come before the all_of below, which is true for an empty list and would report a phone
  // recording without a single segment to show for it.
  if (linkedSegments.empty()) return SessionLinkedVideo::imported;
  const auto start = session.startedAtUtc();
  const bool phoneOnly = std::ranges::all_of(
      linkedSegments, [&](const SessionVideoSegment& segment) { return isSessionPhoneRecording(segment, start); });
  return phoneOnly ? SessionLinkedVideo::phoneRecordingOnly : SessionLinkedVideo::imported;
}

std::string_view nameOf(SessionVideoBatchEntryResult result) {
  switch (result) {
    case SessionVideoBatchEntryResult::pending: return "SessionVideoBatchEntryResult.pending";
    case SessionVideoBatchEntryResult::importing: return "SessionVideoBatchEntryResult.importing";
    case SessionVideoBatchEntryResult::imported: return "SessionVideoBatchEntryResult.imported";
    case SessionVideoBatchEntryResult::skipped: return "SessionVideoBatchEntryResult.skipped";
    case SessionVideoBatchEntryResult::failed: return "SessionVideoBatchEntryResult.failed";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // checks enum switches can report an enumerator added without a name.
  return "SessionVideoBatchEntryResult.pending";
}

std::string_view nameOf(SessionVideoBatchStatus status) {
  switch (status) {
    case SessionVideoBatchStatus::idle: return "SessionVideoBatchStatus.idle";
    case SessionVideoBatchStatus::loadingMatches: return "SessionVideoBatchStatus.loadingMatches";
    case SessionVideoBatchStatus::ready: return "SessionVideoBatchStatus.ready";
    case SessionVideoBatchStatus::downloading: return "SessionVideoBatchStatus.downloading";
    case SessionVideoBatchStatus::complete: return "SessionVideoBatchStatus.complete";
    case SessionVideoBatchStatus::failed: return "SessionVideoBatchStatus.failed";
    case SessionVideoBatchStatus::cancelled: return "SessionVideoBatchStatus.cancelled";
  }
  return "SessionVideoBatchStatus.idle";
}

// The session, both candidate lists and footageAlreadyLinked have no counterpart in the update, so
// they always carry over. An optional holding an empty vector is still a given value and clears
// the choice.
SessionVideoBatchEntry SessionVideoBatchEntry::copyWith(const SessionVideoBatchEntryUpdate& update) const {
  auto next = *this;
  // Tests whether a value was given, not the value itself: an optional holding false gets through
  // and unticks the entry.
  if (update.isChecked) next.isChecked = *update.isChecked;
  if (update.linkedVideo) next.linkedVideo = *update.linkedVideo;
  if (update.result) next.result = *update.result;
  if (update.selectedAudioMatches) next.selectedAudioMatches = *update.selectedAudioMatches;
  if (update.selectedMatches) next.selectedMatches = *update.selectedMatches;
  return next;
}

// The import result plays no part here, so an entry already marked imported still counts while it
// is ticked and has a chosen match left.
std::vector<SessionVideoBatchEntry> SessionVideoBatchState::checkedEntries() const {
  std::vector<SessionVideoBatchEntry> checked;
  std::ranges::copy_if(entries, std::back_inserter(checked), [](const auto& entry) { return entry.willImport(); });
  return checked;
}

std::int64_t SessionVideoBatchState::checkedVideoCount() const {
  return session_video_batch::videoCountOf(checkedEntries());
}

std::vector<SessionVideoBatchEntry> SessionVideoBatchState::pendingImports() const {
  std::vector<SessionVideoBatchEntry> pending;
  // Only the imported result excludes an entry, so a failed, skipped or importing one that is
  // still ticked is returned again.
  std::ranges::copy_if(entries, std::back_inserter(pending), [](const auto& entry) {
    return entry.isChecked && (entry.hasMatch() || entry.hasAudioMatch()) &&
           entry.result != SessionVideoBatchEntryResult::imported;
  });
  return pending;
}

// Shrinks as withImportedVideo removes matches: an entry that failed after one of its three videos
// was imported adds 2.
std::int64_t SessionVideoBatchState::pendingVideoCount() const {
  return session_video_batch::videoCountOf(pendingImports());
}

// Looks at the candidates offered, not at ticks or choices, so a fully unticked list can still
// answer true.
bool SessionVideoBatchState::hasImportableSessions() const {
  return std::ranges::any_of(entries, [](const auto& entry) { return entry.isEligible(); });
}

SessionVideoBatchState SessionVideoBatchState::copyWith(const SessionVideoBatchStateUpdate& update) const {
  auto next = *this;
  if (update.entries) next.entries = *update.entries;
  if (update.status) next.status = *update.status;
  if (update.currentSessionId) next.currentSessionId = update.currentSessionId;
  // Has to follow the assignment above, or an id given together with the flag would survive.
  if (update.clearCurrentSessionId) next.currentSessionId.reset();
  if (update.currentIndex) next.currentIndex = *update.currentIndex;
  if (update.selectedTotal) next.selectedTotal = *update.selectedTotal;
  if (update.completedCount) next.completedCount = *update.completedCount;
  next.progress = {};
  return next;
}

namespace session_video_batch {

// The change receives the old entry and returns its replacement. An id that matches no entry is no
// error: the result then differs from the given state in its progress alone.
template <typename Change>
SessionVideoBatchState replacingEntries(const SessionVideoBatchState& state, const std::string& sessionId,
                                        Change change) {
  auto next = state;
  next.progress = {};
  for (auto& entry : next.entries) {
    if (entry.session.id == sessionId) entry = change(entry);
  }
  return next;
}

}  // namespace session_video_batch

SessionVideoBatchState SessionVideoBatchState::withEntryResult(const std::string& sessionId,
                                                               SessionVideoBatchEntryResult result) const {
  return session_video_batch::replacingEntries(*this, sessionId,
                                               [&](const auto& entry) { return entry.copyWith({.result = result}); });
}

// Removes every chosen match equal to the imported one and marks the session as having imported
// video, even if no match was equal. The result stays as it was; withEntryResult sets that
// separately.
SessionVideoBatchState SessionVideoBatchState::withImportedVideo(const std::string& sessionId,
                                                                 const VideoImportMatch& match) const {
  return session_video_batch::replacingEntries(*this, sessionId, [&](const SessionVideoBatchEntry& entry) {
    auto remaining = entry.selectedMatches;
    std::erase(remaining, match);
    return entry.copyWith({.linkedVideo = SessionLinkedVideo::imported, .selectedMatches = std::move(remaining)});
  });
}

// Leaves linkedVideo alone, unlike withImportedVideo, because an audio file gives the session no
// video.
SessionVideoBatchState SessionVideoBatchState::withImportedAudio(const std::string& sessionId,
                                                                 const AudioImportMatch& match) const {
  return session_video_batch::replacingEntries(*this, sessionId, [&](const SessionVideoBatchEntry& entry) {
    auto remaining = entry.selectedAudioMatches;
    std::erase(remaining, match);
    return entry.copyWith({.selectedAudioMatches = std::move(remaining)});
  });
}

SessionVideoBatchState SessionVideoBatchState::withChosenMatches(const std::string& sessionId,
                                                                 std::vector<VideoImportMatch> matches) const {
  const auto chosen = withoutSharedFootage(matches);
  return session_video_batch::replacingEntries(*this, sessionId, [&](const SessionVideoBatchEntry& entry) {
    // Reads the entry before the new choice is stored. An unticked entry with no video becomes
    // ticked when it has candidates; one that already had a video keeps its tick as it was, so
    // swapping videos does not undo an untick.
    const bool tick = !matches.empty() && !entry.hasMatch();
    return entry.copyWith({.isChecked = tick ? entry.isEligible() : entry.isChecked, .selectedMatches = chosen});
  });
}

SessionVideoBatchState SessionVideoBatchState::withChosenAudioMatches(const std::string& sessionId,
                                                                      std::vector<AudioImportMatch> matches) const {
  return session_video_batch::replacingEntries(*this, sessionId, [&](const SessionVideoBatchEntry& entry) {
    // Stricter than the video rule: a chosen video also blocks the automatic tick. Adding audio to
    // an entry that was unticked with its video still chosen leaves it unticked.
    const bool tick = !matches.empty() && !entry.hasMatch() && !entry.hasAudioMatch();
    return entry.copyWith({.isChecked = tick ? entry.isEligible() : entry.isChecked, .selectedAudioMatches = matches});
  });
}

// Keeps the tick, but without chosen audio willImport() turns false and the entry drops out of the
// import.
SessionVideoBatchState SessionVideoBatchState::withoutChosenVideo(const std::string& sessionId) const {
  return session_video_batch::replacingEntries(
      *this, sessionId, [](const auto& entry) { return entry.copyWith({.selectedMatches = std::vector<VideoImportMatch>{}}); });
}

SessionVideoBatchState SessionVideoBatchState::withSessionChecked(const std::string& sessionId, bool checked) const {
  return session_video_batch::replacingEntries(*this, sessionId, [&](const SessionVideoBatchEntry& entry) {
    // Eligibility asks for candidates, not choices, so an entry with nothing chosen can be ticked
    // and still not import.
    return entry.copyWith({.isChecked = checked && entry.isEligible()});
  });
}

std::vector<SessionVideoBatchEntry> planSessionVideoBatch(const std::vector<SessionVideoMatchSet>& matchSets) {
  using namespace session_video_batch;
  std::vector<SessionVideoMatchSet> filtered;
  // Adds one element per input set, so the same index names the same session in matchSets,
  // filtered and claimed.
  for (const auto& set : matchSets) filtered.push_back(withoutHeldFootage(set));

  // Indices are sorted instead of the sets, which lets the entries come out in the given order.
  // The sort is stable, so sessions with the same start keep their input order.
  std::vector<std::size_t> order(filtered.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    const auto& sa = filtered[a];
    const auto& sb = filtered[b];
    if (sa.hasLinkedVideo != sb.hasLinkedVideo) return !sa.hasLinkedVideo;
    return sa.session.startedAtUtc().isBefore(sb.session.startedAtUtc());
  });

  std::set<std::string> claimedFiles;
  // Holds pointers into the match vectors of filtered, which must not be changed or copied
  // elsewhere from here on.
  std::vector<std::vector<const VideoImportMatch*>> claimed(filtered.size());
  const auto claim = [&](std::size_t set, const VideoImportMatch& match) {
    if (match.confidence < kClaimCoverage) return;
    std::vector<std::string> keys;
    for (const auto& segment : match.segments) keys.push_back(segment.file.key());
    // Tests all keys before inserting any. If a match has files a and b and b is taken, a stays
    // free for another match. A match without segments is never claimed.
    if (keys.empty() || std::ranges::any_of(keys, [&](const auto& key) { return claimedFiles.contains(key); })) return;
    claimedFiles.insert(keys.begin(), keys.end());
    claimed[set].push_back(&match);
  };
  for (const auto set : order) {
    // First pass: a session whose best match is refused gets no second try until the other matches
    // are offered below.
    if (!filtered[set].matches.empty()) claim(set, filtered[set].matches.front());
  }
  struct Other {
    std::size_t set;
    std::size_t position;
    const VideoImportMatch* match;
  };
  std::vector<Other> others;
  for (std::size_t position = 0; position < order.size(); ++position) {
    const auto& matches = filtered[order[position]].matches;
    // Starts at 1 because the front was already offered above, whether or not it was claimed.
    for (std::size_t i = 1; i < matches.size(); ++i) others.push_back({order[position], position, &matches[i]});
  }
  // Coverage outranks session order here: a 0.9 match of a later session goes before a 0.7 match
  // of an earlier one. Equal values fall back to session order, then to the order within the
  // session.
  std::ranges::stable_sort(others, [](const Other& a, const Other& b) {
    if (a.match->confidence != b.match->confidence) return a.match->confidence > b.match->confidence;
    return a.position < b.position;
  });
  for (const auto& other : others) claim(other.set, *other.match);

  std::vector<SessionVideoBatchEntry> entries;
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    const auto& set = filtered[i];
    SessionVideoBatchEntry entry{.session = set.session, .matches = set.matches};
    for (const auto& match : set.matches) {
      // Compares addresses, so set has to stay a reference into filtered. Walking the matches
      // rather than the claims keeps the chosen ones in match order.
      if (std::ranges::find(claimed[i], &match) != claimed[i].end()) entry.selectedMatches.push_back(match);
    }
    entry.linkedVideo = set.linkedVideo();
    // Compares counts, so only a match that vanished entirely sets the flag: three offered and two
    // left gives true.
    entry.footageAlreadyLinked = set.matches.size() < matchSets[i].matches.size();
    entry.audioMatches = set.audioMatches;
    // Audio has no claiming step; each session's tracks are judged on coverage alone, without
    // regard to other sessions.
    std::ranges::copy_if(set.audioMatches, std::back_inserter(entry.selectedAudioMatches),
                         [](const auto& match) { return match.coveredFraction >= kClaimCoverage; });
    entry.isChecked = entry.hasMatch() || entry.hasAudioMatch();
    // Skipped needs linked video and no candidates left. A session with linked video and a single
    // 0.3 match is pending, though nothing is chosen and it is unticked.
    const bool pending = !set.matches.empty() || !set.audioMatches.empty() || !set.hasLinkedVideo;
    entry.result = pending ? SessionVideoBatchEntryResult::pending : SessionVideoBatchEntryResult::skipped;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace quorvane::session_video
