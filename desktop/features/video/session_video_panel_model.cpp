/*
 * Takes a session's footage through loading, change and deletion, and tells its own listeners and
 * the panel controller what came of it. Each load takes a new generation number, and a result
 * whose number is no longer the newest is dropped. Import signals and finished footage changes
 * lead back to load(), while a running change or a playing stage can hold a reload off. Footage
 * changes other than deletion pass through runVideoMutation(), which counts them from the moment
 * they ask for playback to stop.
 */
#include "desktop/features/video/session_video_panel_model.h"

#include <QTimer>

#include <algorithm>

#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::desktop {

namespace {

constexpr const char* kPanelScope = "desktop.video.panel";

const AppLogger& panelLog() { return AppLog::of(kPanelScope); }

void recordPanelFailure(std::exception_ptr error, std::string reason) {
  auto recording = AppObservability::recordNonFatal(std::move(error), StackTrace{"SessionVideoPanel"},
                                                    std::move(reason), kPanelScope);
}

// The session's footage, with moved footage relinked once when the search found it elsewhere.
QCoro::Task<SessionVideoResolution> resolveFootage(std::shared_ptr<SessionVideoClipResolver> resolver,
                                                   QPointer<DesktopSessionImport> service,
                                                   SessionRecordingSummary summary) {
  auto resolution = co_await resolver->resolveFor(summary);
  // At most one relink and one more resolve happen per load, so footage that is still found
  // elsewhere afterwards cannot cause a loop. The service is held weakly and may be gone once the
  // first resolve returns.
  if (resolution.foundElsewhere.empty() || !service || !resolver->readsLinkStore()) co_return resolution;
  const int relinked = co_await service->relinkMovedFootage(summary, resolution.foundElsewhere);
  if (relinked > 0) resolution = co_await resolver->resolveFor(summary);
  co_return resolution;
}

QCoro::Task<bool> locateAfterStopping(DesktopSessionImport::StopPlayback stop, QPointer<DesktopSessionImport> service,
                                      SessionRecordingSummary summary, std::string title,
                                      std::set<std::string> paths) {
  co_await stop();
  // The service may be destroyed while playback stops; false counts as a change that did not
  // complete.
  if (!service) co_return false;
  co_return co_await service->locateExternalVideo(std::move(summary), std::move(title), std::move(paths));
}

// The future is taken by value so the coroutine's frame owns it; a reference could dangle once the
// caller returns.
QCoro::Task<bool> awaitCopy(SharedFuture<bool> done) { co_return co_await done.wait(); }

QCoro::Task<void> releaseThenDelete(SessionVideoPanelStage* stage,
                                    std::function<QCoro::Task<void>(SessionRecordingSummary)> onDelete,
                                    SessionRecordingSummary summary) {
  // The stage is released before the footage is deleted. If the release throws, onDelete is not
  // called and the error reaches the caller's settle().
  if (stage) co_await stage->release();
  co_await onDelete(std::move(summary));
}

}  // namespace

std::shared_ptr<SessionVideoPanelModel> SessionVideoPanelModel::create(Inputs inputs, Screen screen) {
  std::shared_ptr<SessionVideoPanelModel> model(new SessionVideoPanelModel(std::move(inputs), std::move(screen)));
  // start() runs here and not in the constructor because load() calls shared_from_this(), which
  // throws until a shared pointer owns the model.
  model->start();
  return model;
}

SessionVideoPanelModel::SessionVideoPanelModel(Inputs inputs, Screen screen)
    : inputs_(std::move(inputs)), screen_(std::move(screen)) {}

SessionVideoPanelModel::~SessionVideoPanelModel() { dispose(); }

void SessionVideoPanelModel::start() {
  follow(inputs_.sessionImport);
  if (inputs_.controller) inputs_.controller->attachPanel(this);
  // Must be set before load(), which takes known_ out and so uses it for one load only.
  if (inputs_.clipResolver) known_ = inputs_.clipResolver->lastResolutionOf(inputs_.summary);
  // A QCoro task starts running when called and goes on after its handle is dropped; load() itself
  // keeps the model alive.
  auto loading = load();
}

void SessionVideoPanelModel::follow(DesktopSessionImport* service) {
  for (auto& connection : serviceConnections_) QObject::disconnect(connection);
  serviceConnections_.clear();
  if (!service) return;
  serviceConnections_.push_back(connect(service, &DesktopSessionImport::folderGranted, this, [this] {
    // Every grant is looked at once the current turn of the loop is done.
    QTimer::singleShot(0, this, [this] { reactToFolderGrant(); });
  }));
  serviceConnections_.push_back(connect(service, &DesktopSessionImport::outcome, this,
                                        [this](const DesktopImportOutcome& outcome) { onImportOutcome(outcome); }));
  serviceConnections_.push_back(connect(service, &DesktopSessionImport::changed, this, [this] { notify(); }));
}

void SessionVideoPanelModel::update(Inputs next) {
  if (disposed_) return;
  auto previous = std::move(inputs_);
  inputs_ = std::move(next);
  if (inputs_.sessionImport != previous.sessionImport) follow(inputs_.sessionImport);
  if (inputs_.controller != previous.controller) {
    if (previous.controller) previous.controller->detachPanel(this);
    if (inputs_.controller) inputs_.controller->attachPanel(this);
  }
  if (inputs_.summary.id != previous.summary.id) {
    auto loading = load();
    return;
  }
  notify();
}

void SessionVideoPanelModel::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Makes a load that is still waiting find a newer number and drop its result.
  ++loadGeneration_;
  for (auto& connection : serviceConnections_) QObject::disconnect(connection);
  serviceConnections_.clear();
  // The controller is a plain pointer, so it must still exist here, also when dispose() runs from
  // the destructor.
  if (inputs_.controller) inputs_.controller->detachPanel(this);
}

void SessionVideoPanelModel::notify() {
  if (!disposed_) emit changed();
}

SessionVideoPanelBody SessionVideoPanelModel::body() const {
  if (loading_) return SessionVideoPanelBody::loading;
  if (loadFailed_) return SessionVideoPanelBody::loadFailed;
  // Missing footage fills the body only when nothing is playable: with 1 clip present and 1
  // missing, the stage is shown.
  if (clips_->empty() && resolution_.hasMissingExternalVideo()) return SessionVideoPanelBody::missingFootage;
  if (!clips_->empty()) return SessionVideoPanelBody::stage;
  return SessionVideoPanelBody::notImported;
}

bool SessionVideoPanelModel::canOfferDelete() const {
  // Segments count as well as clips, so a session with 0 playable clips and 2 segments still
  // offers deletion.
  return inputs_.allowDelete && inputs_.onDelete && (!clips_->empty() || resolution_.segmentCount >= 1);
}

QCoro::Task<void> SessionVideoPanelModel::load() {
  auto self = shared_from_this();
  // If load 1 is waiting when load 2 raises the counter to 2, load 1 wakes with 1, finds 2 and
  // drops out, whichever resolve ends first.
  const auto generation = ++loadGeneration_;
  if (screen_.releaseAutoStartHold) screen_.releaseAutoStartHold();
  loadFailed_ = false;
  folderGrantedWhileLoading_ = false;
  // The session's first load shows what its resolver found of the clips before (the day asked whether its
  // footage is here), so the stage, its clip's length and Manage's rows are in the panel's first picture; the
  // clips are resolved again behind it. A later load (a clip added, a retry) shows that the clips are read again.
  if (auto known = std::exchange(known_, std::nullopt)) {
    resolution_ = std::move(*known);
    clips_ = std::make_shared<const std::vector<SessionVideoClip>>(resolution_.clips);
    loading_ = false;
    notify();
    resolved_ = true;
    if (inputs_.controller && !disposed_) inputs_.controller->publishResolvedClips(*clips_, true, resolution_);
  } else {
    loading_ = true;
    clips_ = std::make_shared<const std::vector<SessionVideoClip>>();
    resolution_ = SessionVideoResolution{};
    notify();
    resolved_ = false;
    if (inputs_.controller && !disposed_) inputs_.controller->publishResolvedClips({}, false);
  }

  const auto sessionId = inputs_.summary.id;
  // settle() hands a throw back as an outcome, so a failure can be checked for staleness just like
  // a result.
  auto resolving = settle(resolveFootage(inputs_.clipResolver, inputs_.sessionImport, inputs_.summary));
  auto outcome = co_await std::move(resolving);
  const bool current = !disposed_ && generation == loadGeneration_;
  if (outcome.failed()) {
    if (current) {
      // A failure after known clips were shown also turns the body to loadFailed; clips_ and
      // resolution_ keep their values until the next load.
      recordPanelFailure(outcome.error, "session_video_resolve_failed");
      loading_ = false;
      loadFailed_ = true;
      notify();
    } else {
      panelLog().debug("Dropped a stale failed session-video resolution.", {{"sessionId", sessionId}});
    }
    co_return;
  }
  if (!current) {
    panelLog().debug("Dropped a stale session-video resolution.", {{"sessionId", sessionId}});
    co_return;
  }
  resolution_ = std::move(*outcome.value);
  // The same clips as shown keep their list, so the stage they play on goes on as it was.
  if (*clips_ != resolution_.clips) clips_ = std::make_shared<const std::vector<SessionVideoClip>>(resolution_.clips);
  loading_ = false;
  notify();
  // A grant during the load was only noted. It is looked at now that loading_ is false and
  // resolution_ tells whether footage is missing.
  if (folderGrantedWhileLoading_) {
    folderGrantedWhileLoading_ = false;
    reactToFolderGrant();
  }
  resolved_ = true;
  if (inputs_.controller) inputs_.controller->publishResolvedClips(*clips_, true, resolution_);
  if (inputs_.onClipsResolved) inputs_.onClipsResolved();
}

void SessionVideoPanelModel::reactToFolderGrant() {
  if (disposed_) return;
  if (loading_) {
    folderGrantedWhileLoading_ = true;
    return;
  }
  auto* service = inputs_.sessionImport.data();
  // A grant can help only when nothing is playable and external footage is missing. A running
  // change, a deletion or a busy service is not disturbed by a reload.
  if (runningMutations_ > 0 || deleting_ || !clips_->empty() || !resolution_.hasMissingExternalVideo() ||
      (service && service->isBusyFor(inputs_.summary.id))) {
    return;
  }
  const auto reason = resolution_.externalUnavailableReason();
  panelLog().debug("Looking for missing footage again after a folder was granted.",
                   {{"sessionId", inputs_.summary.id},
                    {"reason", reason ? LogValue(nameOf(*reason)) : LogValue(nullptr)}});
  auto loading = load();
}

void SessionVideoPanelModel::onImportOutcome(const DesktopImportOutcome& outcome) {
  if (outcome.kind == DesktopImportOutcomeKind::cancelled) return;
  const auto& ids = outcome.activity.sessionIds;
  if (std::find(ids.begin(), ids.end(), inputs_.summary.id) == ids.end()) return;
  // Copied to a string because the timer's callback runs after the signal, when the outcome
  // reference may no longer be valid.
  const std::string kind = desktopImportOutcomeKindName(outcome.kind);
  QTimer::singleShot(0, this, [this, kind] {
    if (disposed_) return;
    const LogFields fields{{"sessionId", inputs_.summary.id}, {"outcome", kind}};
    // The last change to finish reloads in runVideoMutation(), so a load here would be an extra
    // one.
    if (runningMutations_ >= 1) {
      panelLog().debug("Reload after an import left to the footage change still running.", fields);
      return;
    }
    if (screen_.stageIsPlayingOrAboutTo && screen_.stageIsPlayingOrAboutTo()) {
      panelLog().debug("Kept the playing session footage after an import ended.", fields);
      return;
    }
    panelLog().debug("Reloading session footage after an import ended.", fields);
    auto loading = load();
  });
}

void SessionVideoPanelModel::setMutating(int by, bool exclusive) {
  // An exclusive change counts in both counters, a queueing one only in runningMutations_: one
  // locate gives 1 and 1, one copy gives 1 and 0.
  runningMutations_ += by;
  if (exclusive) exclusiveMutations_ += by;
  notify();
}

QCoro::Task<void> SessionVideoPanelModel::stopPlayback(std::shared_ptr<bool> stopped, bool exclusive) {
  auto self = shared_from_this();
  // The flag is shared with runVideoMutation(), so stop can be called again without counting
  // twice, and the matching decrement happens only if the count was raised.
  if (*stopped || disposed_) co_return;
  *stopped = true;
  setMutating(1, exclusive);
  if (auto* stage = screen_.stage ? screen_.stage() : nullptr) co_await stage->release();
}

QCoro::Task<void> SessionVideoPanelModel::runVideoMutation(std::string operation, Change change, bool queues) {
  auto self = shared_from_this();
  const auto sessionId = inputs_.summary.id;
  // Queueing changes may overlap each other; the others need the panel to themselves. With one
  // copy running (1 running, 0 exclusive) another copy is admitted and a locate is refused; with a
  // locate running (1 and 1) both are refused.
  const bool admitted = !deleting_ && exclusiveMutations_ < 1 && (runningMutations_ < 1 || queues);
  if (!admitted) {
    if (queues) {
      panelLog().debug("Footage change refused while another one runs.",
                       {{"sessionId", sessionId}, {"operation", operation}});
      if (screen_.showMessage) screen_.showMessage("desktopVideoCopyBusy");
    }
    co_return;
  }
  const bool exclusive = !queues;
  auto stopped = std::make_shared<bool>(false);
  std::weak_ptr<SessionVideoPanelModel> weak = weak_from_this();
  // The callback holds the model weakly, so whoever keeps it does not keep the panel alive; once
  // the model is gone it returns a finished task.
  DesktopSessionImport::StopPlayback stop = [weak, stopped, exclusive]() -> QCoro::Task<void> {
    if (auto model = weak.lock()) return model->stopPlayback(stopped, exclusive);
    return []() -> QCoro::Task<void> { co_return; }();
  };
  auto started = change(stop);
  if (!started) {
    if (!disposed_ && *stopped) setMutating(-1, exclusive);
    co_return;
  }
  auto running = settle(std::move(*started));
  auto outcome = co_await std::move(running);
  if (outcome.failed()) {
    recordPanelFailure(outcome.error, operation + "_failed");
  } else {
    panelLog().info(*outcome.value ? "Updated linked session footage." : "Linked session footage update did not complete.",
                    {{"sessionId", sessionId}, {"operation", operation}});
  }
  // The decrement comes before the check below, so the last of several changes does the reload: of
  // two copies, the first goes from 2 to 1 and defers, the second from 1 to 0 and loads. A failed
  // change reloads as well.
  if (!disposed_ && *stopped) setMutating(-1, exclusive);
  if (disposed_) co_return;
  if (runningMutations_ < 1) {
    auto loading = load();
    co_await std::move(loading);
  } else {
    panelLog().debug("Reload deferred to the footage change still running.",
                     {{"sessionId", sessionId}, {"operation", operation}});
  }
}

QCoro::Task<void> SessionVideoPanelModel::makeAvailableOffline(std::optional<std::set<std::string>> groupIds) {
  auto self = shared_from_this();
  QPointer<DesktopSessionImport> service = inputs_.sessionImport;
  if (!service) co_return;
  const auto summary = inputs_.summary;
  auto showMessage = screen_.showMessage;
  Change change = [service, summary, groupIds, showMessage](DesktopSessionImport::StopPlayback stop)
      -> std::optional<QCoro::Task<bool>> {
    if (!service) return std::nullopt;
    auto request = service->makeAvailableOffline(summary, groupIds, std::move(stop));
    // Both kinds can bring a future to wait on, so runVideoMutation() sees the change end with the
    // copy. Otherwise none is returned, and no reload follows from here.
    if ((request.kind == DesktopOfflineCopyKind::queued || request.kind == DesktopOfflineCopyKind::joined) &&
        request.done) {
      return awaitCopy(*request.done);
    }
    panelLog().debug("Copy into Quorvane not queued.",
                     {{"sessionId", summary.id}, {"reason", desktopOfflineCopyKindName(request.kind)}});
    if (showMessage && request.kind == DesktopOfflineCopyKind::alreadyQueued) showMessage("desktopVideoCopyAlreadyQueued");
    if (showMessage && request.kind == DesktopOfflineCopyKind::busy) showMessage("desktopVideoCopyBusy");
    return std::nullopt;
  };
  auto running = runVideoMutation("copy_external_video", std::move(change), true);
  co_await std::move(running);
}

QCoro::Task<void> SessionVideoPanelModel::locateExternalVideo() {
  auto self = shared_from_this();
  QPointer<DesktopSessionImport> service = inputs_.sessionImport;
  if (!service || resolution_.unavailablePaths.empty()) co_return;
  const auto paths = resolution_.unavailablePaths;
  const auto summary = inputs_.summary;
  const std::string title = screen_.locateTitle ? screen_.locateTitle() : std::string("Locate footage");
  Change change = [service, summary, title, paths](DesktopSessionImport::StopPlayback stop)
      -> std::optional<QCoro::Task<bool>> { return locateAfterStopping(std::move(stop), service, summary, title, paths); };
  auto running = runVideoMutation("locate_external_video", std::move(change), false);
  co_await std::move(running);
}

QCoro::Task<void> SessionVideoPanelModel::retry() {
  auto self = shared_from_this();
  // The order matters: load() starts resolving as soon as it is called, so forgetting the search
  // afterwards could come too late for this attempt.
  if (auto* service = inputs_.sessionImport.data()) service->forgetFootageSearch();
  auto loading = load();
  co_await std::move(loading);
}

QCoro::Task<void> SessionVideoPanelModel::confirmDelete() {
  auto self = shared_from_this();
  // For example, 2 external and 0 managed give removeLink, 1 and 1 give mixed, and 0 external
  // gives deleteCopies whatever the managed count.
  const bool externalOnly = resolution_.externalCount >= 1 && resolution_.managedCount == 0;
  const bool mixed = resolution_.externalCount >= 1 && resolution_.managedCount >= 1;
  const auto kind = externalOnly ? SessionVideoDeleteKind::removeLink
                                 : (mixed ? SessionVideoDeleteKind::mixed : SessionVideoDeleteKind::deleteCopies);
  if (!screen_.confirmDelete || !inputs_.onDelete) co_return;
  auto asking = screen_.confirmDelete(kind);
  const bool confirmed = co_await std::move(asking);
  if (!confirmed || disposed_) co_return;
  // Set only after a yes; from here new footage changes are refused and folder grants cause no
  // reload.
  deleting_ = true;
  notify();
  const auto summary = inputs_.summary;
  const LogFields fields{{"sessionId", summary.id},
                         {"clips", static_cast<std::int64_t>(clips_->size())},
                         {"external", resolution_.externalCount},
                         {"managed", resolution_.managedCount}};
  auto* stage = screen_.stage ? screen_.stage() : nullptr;
  auto deleting = settle(releaseThenDelete(stage, inputs_.onDelete, summary));
  auto outcome = co_await std::move(deleting);
  if (outcome.failed()) {
    recordPanelFailure(outcome.error, "session_video_delete_failed");
    if (!disposed_) {
      // Puts the body in its loadFailed state; the next load() clears the flag.
      loadFailed_ = true;
      deleting_ = false;
      notify();
    }
    co_return;
  }
  panelLog().info(externalOnly ? "Removed external session-video link." : "Deleted session footage.", fields);
  if (disposed_) co_return;
  deleting_ = false;
  notify();
  auto loading = load();
  co_await std::move(loading);
}

}  // namespace quorvane::desktop
