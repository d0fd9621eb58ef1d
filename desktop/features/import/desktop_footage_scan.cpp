// The footage scan and its review: what a session's scan of a folder or the camera found, kept until the
// chosen matches are imported or the next scan starts.

#include <utility>

#include "core/platform/logging/app_log.h"
#include "desktop/features/import/desktop_folder_volume_storage.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"

namespace quorvane::desktop {

namespace {

using namespace session_video;

const AppLogger& scanLog() { return AppLog::of("desktop.import"); }

}  // namespace

// Returns true once a folder is picked, and keeps its service for the next folder scan. If the
// prompt is dismissed, an earlier choice stays in chosenFolder_.
QCoro::Task<bool> DesktopFootageImportCoordinator::chooseFolder(std::string prompt) {
  if (!c_.folderServiceFactory) co_return false;
  const auto service = c_.folderServiceFactory();
  if (c_.volumeStorage) c_.volumeStorage->folderPrompt = std::move(prompt);
  auto choosing = service->requestDifferentVolume();
  const std::optional<UsbVolume> volume = co_await std::move(choosing);
  if (!volume) co_return false;
  chosenFolder_ = service;
  co_return true;
}

QCoro::Task<void> DesktopFootageImportCoordinator::scan(SessionRecordingSummary session) {
  auto scanning = scanWith(std::move(session), DesktopImportSource::folder);
  co_await std::move(scanning);
}

QCoro::Task<void> DesktopFootageImportCoordinator::scanGoPro(SessionRecordingSummary session) {
  auto scanning = scanWith(std::move(session), DesktopImportSource::goProUsb);
  co_await std::move(scanning);
}

// A chosen folder is handed out once: the exchange empties chosenFolder_, so the scan after that
// gets a new service from the factory. The result is null when there is neither.
std::shared_ptr<FolderMediaImportService> DesktopFootageImportCoordinator::takeFolderService() {
  if (chosenFolder_) return std::exchange(chosenFolder_, nullptr);
  return c_.folderServiceFactory ? c_.folderServiceFactory() : nullptr;
}

// Starts a fresh review and discards the ones no longer needed: finished reviews of any session,
// and this session's own review even if it is still scanning. With A finished and B scanning, a
// scan for C removes A and keeps B.
DesktopFootageImportCoordinator::ReviewPtr DesktopFootageImportCoordinator::newReview(
    const std::string& sessionId, DesktopImportSource source, Transport transport,
    std::shared_ptr<FolderMediaImportService> folder) {
  std::erase_if(reviews_, [&](const auto& entry) { return !entry.second->scanning || entry.first == sessionId; });
  errors_.erase(sessionId);
  auto review = std::make_shared<Review>();
  review->source = source;
  review->transport = transport;
  review->folder = std::move(folder);
  review->scanning = true;
  // A replaced scan still owns its review through its ReviewPtr, so it can finish writing there
  // without touching this new one.
  reviews_[sessionId] = review;
  emit changed();
  return review;
}

// Runs one scan from start to end. It returns without a review or an error when the camera is
// busy, no camera loader exists, or no folder service can be had, so the previous review stays in
// place then.
QCoro::Task<void> DesktopFootageImportCoordinator::scanWith(SessionRecordingSummary session,
                                                            DesktopImportSource source) {
  std::shared_ptr<FolderMediaImportService> folder;
  Transport transport = nullptr;
  if (source == DesktopImportSource::goProUsb) {
    if (cameraBusy() || !c_.loadGoProMatches) co_return;
    transport = c_.goPro;
  } else {
    folder = takeFolderService();
    if (!folder) co_return;
    // The raw pointer identifies the service to beginScan and endScan. The local folder keeps that
    // service alive until endScan, even if a newer scan drops the review.
    transport = folder.get();
  }
  const ReviewPtr review = newReview(session.id, source, transport, folder);
  // Paired with endScan at the bottom. The catch-all between them makes sure that a failed ranking
  // reaches it too.
  beginScan(transport);
  try {
    auto ranking = rankInto(review, session);
    co_await std::move(ranking);
  } catch (...) {
    // scanned isn't set on this path, so scannedFor tells a completed scan from one that ended in
    // an error.
    review->matches.clear();
    review->audioMatches.clear();
    review->error = classifyImportFailure(std::current_exception(),
                                          std::string(desktopImportSourceName(source)) + "_import_scan_failed", source);
  }
  review->scanning = false;
  review->progress.reset();
  endScan(transport);
}

// Fills the review in stages: load the found matches, check the linked footage, drop chapters
// already linked, then add audio for folder scans. An exception from any stage goes to scanWith.
QCoro::Task<void> DesktopFootageImportCoordinator::rankInto(ReviewPtr review, SessionRecordingSummary session) {
  // A progress report of a scan that a newer one replaced still lands in its own review only.
  VideoImportProgressCallback onProgress = [this, review](const VideoImportProgress& progress) {
    review->progress = progress;
    emit changed();
  };
  std::vector<VideoImportMatch> found;
  if (review->folder) {
    auto loading = review->folder->loadMatches(onProgress, session);
    found = co_await std::move(loading);
  } else {
    auto loading = c_.loadGoProMatches(session, onProgress);
    found = co_await std::move(loading);
  }
  // Moved footage the check finds is saved on the way; unavailable links that the found files can repair
  // or replace do not hold their chapters.
  auto checking = footageOf(session);
  const Footage footage = co_await std::move(checking);
  const DesktopFootageRecovery recovery = footageRecoveryFor(footage.resolution, footage.linked, found,
                                                       relinksInPlace(review->source, review->folder.get()));
  // Say clip A opens and clip B is gone but its file was found. Only A is held, so a match
  // covering both still offers B's chapter.
  std::vector<SessionVideoSegment> held;
  for (const auto& clip : footage.linked) {
    if (!recovery.relinkPaths.contains(clip.localPath) && !recovery.replacePaths.contains(clip.localPath)) {
      held.push_back(clip);
    }
  }
  std::vector<VideoImportMatch> ranked;
  for (const auto& match : found) {
    // A match with nothing left after the linked chapters are taken out is dropped. The log counts
    // these as alreadyHeld: 5 found and 3 ranked gives 2.
    if (auto missing = withoutLinkedChapters(match, held)) ranked.push_back(std::move(*missing));
  }
  review->recovery = recovery;
  std::vector<AudioImportMatch> audio;
  // A camera review has no folder service, so its audio list and cut-short list aren't filled
  // here.
  if (review->folder) {
    auto loading = review->folder->audioMatchesFor(session);
    audio = co_await std::move(loading);
    review->cutShort = review->folder->cutShortClips();
  }
  scanLog().info("Ranked import candidates.",
                 {{"sessionId", session.id},
                  {"source", desktopImportSourceName(review->source)},
                  {"ranked", static_cast<std::int64_t>(ranked.size())},
                  {"alreadyHeld", static_cast<std::int64_t>(found.size() - ranked.size())},
                  {"relinkable", static_cast<std::int64_t>(recovery.relinkPaths.size())},
                  {"replaceable", static_cast<std::int64_t>(recovery.replacePaths.size())},
                  {"audioRanked", static_cast<std::int64_t>(audio.size())},
                  {"cutShort", static_cast<std::int64_t>(review->cutShort.size())},
                  {"autoLinkable", !ranked.empty() && canAutoLink(ranked.front())},
                  {"copiesWaiting", static_cast<std::int64_t>(jobs_.size())}});
  // The lists are moved out after the log has read their sizes. No co_await lies between these
  // assignments, so the video matches, audio matches and scanned flag appear together to any
  // reader on the same thread.
  review->matches = std::move(ranked);
  review->audioMatches = std::move(audio);
  review->scanned = true;
}

// The pointer belongs to the review in reviews_ and is null for a session without one. newReview
// can free it, so use it at once and don't keep it across a co_await.
const DesktopFootageImportCoordinator::Review* DesktopFootageImportCoordinator::reviewOf(
    const std::string& sessionId) const {
  const auto found = reviews_.find(sessionId);
  return found == reviews_.end() ? nullptr : found->second.get();
}

// Returns a copy, which stays valid after the next scan replaces the review. An empty list can
// mean no review, a scan still running, a failed scan or nothing found; isScanningFor,
// scanErrorFor and scannedFor tell these apart.
std::vector<VideoImportMatch> DesktopFootageImportCoordinator::matchesFor(const std::string& sessionId) const {
  const Review* review = reviewOf(sessionId);
  return review ? review->matches : std::vector<VideoImportMatch>{};
}

std::vector<CutShortMediaFile> DesktopFootageImportCoordinator::cutShortClipsFor(const std::string& sessionId) const {
  const Review* review = reviewOf(sessionId);
  return review ? review->cutShort : std::vector<CutShortMediaFile>{};
}

std::vector<AudioImportMatch> DesktopFootageImportCoordinator::audioMatchesFor(const std::string& sessionId) const {
  const Review* review = reviewOf(sessionId);
  return review ? review->audioMatches : std::vector<AudioImportMatch>{};
}

bool DesktopFootageImportCoordinator::hasMatchesFor(const std::string& sessionId) const {
  const Review* review = reviewOf(sessionId);
  return review && (!review->matches.empty() || !review->audioMatches.empty());
}

std::optional<DesktopImportError> DesktopFootageImportCoordinator::scanErrorFor(const std::string& sessionId) const {
  const Review* review = reviewOf(sessionId);
  return review ? review->error : std::nullopt;
}

// Progress is given while the scan runs and not afterwards. A running scan that hasn't reported
// yet also gives nullopt.
std::optional<VideoImportProgress> DesktopFootageImportCoordinator::scanProgressFor(
    const std::string& sessionId) const {
  const Review* review = reviewOf(sessionId);
  return review && review->scanning ? review->progress : std::nullopt;
}

bool DesktopFootageImportCoordinator::isScanningFor(const std::string& sessionId) const {
  const Review* review = reviewOf(sessionId);
  return review && review->scanning;
}

bool DesktopFootageImportCoordinator::scannedFor(const std::string& sessionId) const {
  const Review* review = reviewOf(sessionId);
  return review && review->scanned;
}

QCoro::Task<PosterFrameBytes> DesktopFootageImportCoordinator::posterFrameFor(std::optional<std::string> sessionId,
                                                                              VideoImportMatch match) {
  // The day import's picker has no session review yet, and camera clips have no poster here.
  if (!sessionId || !c_.posterFrames || match.segments.empty()) co_return std::nullopt;
  const auto found = reviews_.find(*sessionId);
  if (found == reviews_.end() || !found->second->folder) co_return std::nullopt;
  const auto folder = found->second->folder;
  // A reference into match is fine across the co_await below, because the by-value parameter lives
  // in the coroutine's own frame.
  const ImportMediaFile& file = match.segments.front().file;
  const std::optional<std::string> path = folder->localPathFor(file);
  if (!path) co_return std::nullopt;
  // A file without a modification time is still decoded, with nullopt passed on. A known time goes
  // in microseconds.
  std::optional<std::int64_t> modified;
  if (file.modifiedAt) modified = file.modifiedAt->microsecondsSinceEpoch();
  auto decoding = c_.posterFrames->frameFor(*path, modified, file.sizeBytes);
  co_return co_await std::move(decoding);
}

}  // namespace quorvane::desktop
