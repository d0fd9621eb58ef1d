#include "core/features/video_overlay/presentation/optimal_lap_overlay_source.h"

#include <limits>

#include "core/features/video_export/presentation/day_optimal_geometry.h"
#include "core/features/video_export/presentation/day_optimal_video_export.h"
#include "core/features/video_overlay/presentation/session_video_overlay_timeline_builder.h"

namespace quorvane::video_overlay {

std::shared_ptr<OptimalLapOverlaySource> OptimalLapOverlaySource::session(playback::SessionPlaybackData::Ptr playback,
                                                                          session_video::OptimalLapVideoPlan plan,
                                                                          SessionRecordingSummary session) {
  std::shared_ptr<OptimalLapOverlaySource> source(new OptimalLapOverlaySource());
  source->plan_ = std::move(plan);
  source->anchorKey_ = session.storageKey();
  source->sessions_.emplace(source->anchorKey_, DayOptimalExportSession{std::move(session), std::move(playback)});
  return source;
}

std::shared_ptr<OptimalLapOverlaySource> OptimalLapOverlaySource::day(std::string anchorKey,
                                                                      lap_timing::DayOptimalLapAnalysis dayAnalysis,
                                                                      session_video::OptimalLapVideoPlan plan,
                                                                      DayOptimalContributors sessions) {
  std::shared_ptr<OptimalLapOverlaySource> source(new OptimalLapOverlaySource());
  source->plan_ = std::move(plan);
  source->anchorKey_ = std::move(anchorKey);
  source->dayAnalysis_ = std::move(dayAnalysis);
  source->sessions_ = std::move(sessions);
  return source;
}

OptimalLapOverlaySource::FrameSource OptimalLapOverlaySource::frameSourceFor(
    const std::optional<std::string>& sessionKey, const Labels& labels,
    const std::vector<std::string>& overlayChannelIds, const Snapshot& snapshot) {
  // The cache holds for these very labels and snapshot objects only.
  if (!labelsRemembered_ || labels != frameSourceLabels_ || snapshot != frameSourceSnapshot_) {
    frameSources_.clear();
    frameSourceLabels_ = labels;
    frameSourceSnapshot_ = snapshot;
    labelsRemembered_ = true;
  }
  const std::string key = sessionKey.value_or(anchorKey_);
  const auto entry = sessions_.find(key);
  if (entry == sessions_.end() || !labels) return nullptr;
  if (const auto cached = frameSources_.find(key); cached != frameSources_.end()) return cached->second;

  FrameSource built;
  if (!dayAnalysis_) {
    SessionVideoOverlayFrameSourceOptions options;
    if (snapshot) options.sectorTimingSnapshot = *snapshot;
    options.overlayChannelIds = overlayChannelIds;
    built = std::make_shared<SessionVideoOverlayFrameSource>(
        *labels, entry->second.data, entry->second.summary,
        SessionVideoOverlayTimelineBuilder::overlayTargetOf(plan_.exportTarget()), std::move(options));
  } else {
    DayOptimalFrameSourceOptions options;
    if (const auto& best = dayAnalysis_->analysis.bestLapDuration) options.dayBestLapDurationMs = best->count() / 1000;
    options.sharedGeometry = sharedGeometry();
    options.deltaReference = dayDeltaReference();
    options.overlayChannelIds = overlayChannelIds;
    built = FrameSource(dayOptimalFrameSourceFor(entry->second, *labels, plan_, key, options));
  }
  frameSources_.emplace(key, built);
  return built;
}

overlay_layouts::SessionVideoLayoutDocumentPtr OptimalLapOverlaySource::layoutFor(
    overlay_layouts::SessionVideoLayoutDocumentPtr layout) const {
  if (!dayAnalysis_) return layout;
  return video_export::dayOptimalLayoutFor(std::move(layout));
}

std::int64_t OptimalLapOverlaySource::lapElapsedMsFor(const std::optional<std::string>& sessionKey,
                                                      std::int64_t sourceMs) const {
  const std::string key = sessionKey.value_or(anchorKey_);
  std::int64_t offset = 0;
  std::optional<std::int64_t> candidate;
  std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
  for (const auto& section : plan_.sections()) {
    const std::int64_t start = section.telemetryStartMs;
    const std::int64_t end = section.telemetryEndMs;
    if (section.sessionKey.value_or(anchorKey_) == key) {
      if (start <= sourceMs && sourceMs <= end) return offset + (sourceMs - start);
      const bool before = sourceMs < start;
      const std::int64_t distance = before ? start - sourceMs : sourceMs - end;
      if (distance < nearest) {
        nearest = distance;
        candidate = before ? offset : offset + (end - start);
      }
    }
    offset += end - start;
  }
  return candidate.value_or(0);
}

const std::optional<SessionVideoSharedGeometry>& OptimalLapOverlaySource::sharedGeometry() {
  if (!sharedGeometry_) {
    std::optional<SessionVideoSharedGeometry> geometry;
    if (dayAnalysis_ && !sessions_.empty()) {
      auto anchor = sessions_.begin();
      if (dayAnalysis_->bestLapSessionKey) {
        if (auto best = sessions_.find(*dayAnalysis_->bestLapSessionKey); best != sessions_.end()) anchor = best;
      }
      std::vector<playback::SessionPlaybackData::Ptr> all;
      for (const auto& [key, entry] : sessions_) all.push_back(entry.data);
      if (anchor->second.data) geometry = video_export::buildDayOptimalSharedGeometryFrame(all, *anchor->second.data, anchor->second.summary);
    }
    sharedGeometry_ = std::move(geometry);
  }
  return *sharedGeometry_;
}

const std::optional<lap_timing::PreparedDeltaReference>& OptimalLapOverlaySource::dayDeltaReference() {
  if (!dayDeltaReference_) {
    std::optional<lap_timing::PreparedDeltaReference> reference;
    if (dayAnalysis_) {
      reference = dayOptimalDeltaReferenceFor(dayAnalysis_->analysis.bestLapNumber, dayAnalysis_->bestLapSessionKey,
                                              sessions_);
    }
    dayDeltaReference_ = std::move(reference);
  }
  return *dayDeltaReference_;
}

}  // namespace quorvane::video_overlay
