/*
 * Places a recording split into chapters on the session by running the slate detector over one
 * chapter at a time. Each chapter's agreed slates are shifted by the chapter's start, gathered in
 * one list and clustered by recording offset; the loop ends at the first cluster of two or more.
 * The first chapter's own result is kept throughout and is the answer unless a cluster reaches
 * beyond that chapter. A single chapter, a missing anchor or an unknown length goes to the
 * detector with the first chapter alone.
 */
#include "core/features/video_sync/data/slate_chapter_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "core/features/session_video/domain/camera_clip_chapter.h"
#include "core/features/video_sync/data/clip_audio_reuse.h"

namespace quorvane::video_sync {
namespace {

// One agreed slate of one chapter, placed on the recording.
struct ChapterSlate {
  SlateSyncCandidate candidate;  // in the chapter's own terms
  std::size_t chapterIndex = 0;
  // The offset of the chapter's result plus the chapter's start: a chapter that starts at 600,000
  // ms with an offset of -590,000 gives 10,000.
  std::int64_t recordingOffsetMs = 0;
};

SlateSyncRequest forChapter(const SlateSyncRequest& request, const SlateSearchChapter& chapter) {
  auto chapterRequest = request;
  chapterRequest.clipPath = chapter.path;
  chapterRequest.clipDurationMs = chapter.durationMs;
  return chapterRequest;
}

}  // namespace

std::vector<SlateSyncCandidate> agreedSlates(const SlateSyncResult& result) {
  if (!result.found() || result.agreementCount < 1) return {};
  auto byDistance = result.candidates;
  // Stable, so candidates equally far from the offset keep the order the detector gave them.
  std::stable_sort(byDistance.begin(), byDistance.end(), [&](const auto& a, const auto& b) {
    return std::llabs(a.offsetMs - result.offsetMs) < std::llabs(b.offsetMs - result.offsetMs);
  });
  std::vector<SlateSyncCandidate> kept;
  std::set<std::string> events;
  for (const auto& candidate : byDistance) {
    if (static_cast<int>(kept.size()) >= result.agreementCount) break;
    // The nearest candidate claims its event, and insert() turns down later ones with the same
    // key. Fewer than agreementCount can come back when the events run out.
    if (events.insert(slateEventKey(candidate)).second) kept.push_back(candidate);
  }
  return kept;
}

QCoro::Task<SlateSyncResult> detectSlatesAcrossChapters(AsyncContext context, std::vector<SlateSearchChapter> chapters,
                                                        std::shared_ptr<const SlateSyncDetector> detector,
                                                        SlateSyncRequest request) {
  // Thrown inside a coroutine, so the caller meets it when awaiting the task, not at the call.
  if (chapters.empty()) throw std::invalid_argument("A slate search across chapters needs at least one chapter");
  const auto& log = AppLog::of("audio_slate");
  const auto firstOnly = forChapter(request, chapters.front());
  if (chapters.size() < 2) co_return co_await detector->detect(context, firstOnly);
  const bool unknownLength = std::any_of(chapters.begin(), chapters.end(), [](const auto& chapter) {
    return !chapter.durationMs || *chapter.durationMs < 1;
  });
  // A later chapter can be placed only if the lengths before it are known, and its anchor is
  // derived from the request's. A length below 1 counts as unknown.
  if (!request.wallClockAnchor || unknownLength) {
    log.debug("Chirp search reads only the first chapter of a split recording",
              {{"chapters", chapters.size()}, {"reason", !request.wallClockAnchor ? "noAnchor" : "unknownChapterLength"}});
    co_return co_await detector->detect(context, firstOnly);
  }

  std::vector<std::optional<std::int64_t>> lengths;
  for (const auto& chapter : chapters) lengths.push_back(chapter.durationMs);
  const auto ranges = session_video::chapterRangesForRecording(0, lengths, [](std::size_t, std::int64_t) { return 1; });
  // Four chapters are searched in the order 0, 3, 1, 2; with two, the loop below adds nothing.
  std::vector<std::size_t> order{0, chapters.size() - 1};
  for (std::size_t k = 1; k + 1 < chapters.size(); ++k) order.push_back(k);

  const auto bySlateStrength = [](const ChapterSlate& a, const ChapterSlate& b) {
    return a.candidate.pslr > b.candidate.pslr;
  };
  const auto eventKey = [](const ChapterSlate& slate) { return slateEventKey(slate.candidate); };
  const auto recordingOffset = [](const ChapterSlate& slate) { return slate.recordingOffsetMs; };

  SlateSyncResult firstResult;
  std::vector<ChapterSlate> gathered;
  std::vector<ChapterSlate> cluster;
  int searched = 0;
  int chaptersWithSlates = 0;
  for (const auto k : order) {
    const auto chapterStart = ranges[k].startMs;
    auto chapterRequest = forChapter(request, chapters[k]);
    // The chapter begins chapterStart after the recording does, so its anchor moves by the same
    // amount and the detector can work in the chapter's own time.
    chapterRequest.wallClockAnchor = request.wallClockAnchor->plusMilliseconds(chapterStart);
    if (k != 0) chapterRequest.unanchoredScanBudget = std::chrono::milliseconds(0);
    SlateSyncResult result;
    if (k == 0) {
      result = co_await detector->detect(context, chapterRequest);
      firstResult = result;
    } else {
      // Both lambdas copy the detector pointer and the request, so the search owns what it uses
      // while this coroutine is suspended.
      ClipAudioReuse::Body<SlateSyncResult> search = [detector, chapterRequest](AsyncContext scoped) {
        return SlateSyncDetector::detailAtTrace<SlateSyncResult>(
            std::move(scoped), [detector, chapterRequest](AsyncContext detailed) {
              return detector->detect(std::move(detailed), chapterRequest);
            });
      };
      auto searching = ClipAudioReuse::run<SlateSyncResult>(context, chapters[k].path, std::move(search));
      result = co_await std::move(searching);
    }
    ++searched;
    const auto agreed = agreedSlates(result);
    if (!agreed.empty()) ++chaptersWithSlates;
    for (const auto& candidate : agreed) gathered.push_back({candidate, k, result.offsetMs + chapterStart});
    log.trace("Chirp search read one chapter of a split recording",
              {{"chapter", k + 1},
               {"chapterStartMs", chapterStart},
               {"chapterMs", *chapters[k].durationMs},
               {"found", result.found()},
               {"confidence", std::string(nameOf(result.confidence))},
               {"agreement", result.agreementCount},
               {"recordingOffsetMs", result.found() ? LogValue(result.offsetMs + chapterStart) : LogValue()}});
    // Sorted again after each chapter, strongest first, because the new slates were appended at
    // the end. The result's candidates keep this order.
    std::stable_sort(gathered.begin(), gathered.end(), bySlateStrength);
    cluster = largestAgreeingCluster(gathered, eventKey, recordingOffset);
    if (cluster.size() >= 2) break;
  }

  std::set<std::size_t> across;
  for (const auto& slate : cluster) across.insert(slate.chapterIndex);
  SlateSyncResult result = firstResult;
  // A cluster wholly inside chapter 0 adds nothing to that chapter's own result, whose times
  // already count from the recording's start. Without a cluster of two the first result also
  // stands, even if a later chapter held a lone slate.
  if (cluster.size() >= 2 && !(across.size() == 1 && *across.begin() == 0)) {
    double sum = 0;
    for (const auto& slate : cluster) sum += static_cast<double>(slate.recordingOffsetMs);
    std::vector<SlateSyncCandidate> candidates;
    // All gathered slates are reported, not just the cluster, so the candidates can outnumber the
    // agreement count.
    for (const auto& slate : gathered) {
      auto candidate = slate.candidate;
      candidate.offsetMs = slate.recordingOffsetMs;
      candidate.positionMs += ranges[slate.chapterIndex].startMs;
      candidates.push_back(std::move(candidate));
    }
    result = SlateSyncResult{SlateSyncConfidence::high,
                             static_cast<std::int64_t>(std::llround(sum / static_cast<double>(cluster.size()))),
                             std::move(candidates), static_cast<int>(cluster.size())};
  }
  log.debug("Chirp search read a split recording",
            {{"chapters", chapters.size()},
             {"searched", searched},
             {"chaptersWithSlates", chaptersWithSlates},
             {"agreement", result.agreementCount},
             {"acrossChapters", across.size()},
             {"confidence", std::string(nameOf(result.confidence))},
             {"offsetMs", result.found() ? LogValue(result.offsetMs) : LogValue()}});
  co_return result;
}

}  // namespace quorvane::video_sync
