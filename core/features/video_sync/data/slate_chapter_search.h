#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/video_sync/data/slate_sync_detector.h"
#include "core/features/video_sync/data/slate_search_chapter.h"

namespace quorvane::video_sync {

// The candidates that make up a result's agreement: the nearest to its offset, one per slate event.
std::vector<SlateSyncCandidate> agreedSlates(const SlateSyncResult& result);

// Searches the chapters of one recording (first, last, then those between) until two slate events agree across
// them; offsets and positions of the result are measured from the first chapter's start. The request's anchor is
// the first chapter's start; its clip path and length are each chapter's. Later chapters are searched inside
// their own clip audio reuse scope and in the detector's detail mode, without the scan without an anchor. With
// no anchor or a chapter of unknown length, only the first chapter is searched. Needs at least one chapter.
QCoro::Task<SlateSyncResult> detectSlatesAcrossChapters(AsyncContext context, std::vector<SlateSearchChapter> chapters,
                                                        std::shared_ptr<const SlateSyncDetector> detector,
                                                        SlateSyncRequest request);

}  // namespace quorvane::video_sync
