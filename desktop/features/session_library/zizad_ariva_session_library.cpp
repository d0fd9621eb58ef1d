/*
 * Opens the local session stores on first use and runs listing, saving, deleting, refreshing,
 * importing and playback through them. Calls reach the stores through openRepository, which hands
 * out the open repository or has runOpen build the stores. Two flags decide what late callers get:
 * closedForQuit_ leads to SessionStoreClosedForQuit, closed_ alone to a StateError; both are read
 * again after waits because they can change meanwhile. Cloud pulls report into lastPullFailure_,
 * from which listing and refreshing judge their answers. The playback source first restores a
 * session's telemetry, then reads it from the stream store.
 */
#include "desktop/features/session_library/zizad_ariva_session_library.h"

#include <algorithm>
#include <system_error>

#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::desktop {
namespace session_library_store {
namespace {

const AppLogger& storeLog() { return AppLog::of("desktop.sessions.store"); }

std::string deletionKind(const SessionRecordingSummary& session) {
  return session.importSource ? "imported" : "recorded";
}

}  // namespace
}  // namespace session_library_store

using namespace session_library_store;

// ---- the library ----

ZizadArivaSessionLibrary::ZizadArivaSessionLibrary(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {
  // signedInUid calls into the repository without a null check, so a missing one is replaced here.
  if (!config_.auth) config_.auth = std::make_shared<account::UnavailableAuthRepository>();
}

ZizadArivaSessionLibrary::~ZizadArivaSessionLibrary() { disconnect(sessionChangesSubscription_); }

// Asks the auth repository anew on each call. A method that waits in between must ask again, since
// the account can change meanwhile.
std::optional<std::string> ZizadArivaSessionLibrary::signedInUid() const {
  auto session = config_.auth->currentSession();
  if (!session) return std::nullopt;
  return session->uid;
}

// Falls silent once close() has begun, so listeners are not told to reload from stores that are
// going away.
void ZizadArivaSessionLibrary::emitChanges() {
  if (!closed_) emit changes();
}

bool ZizadArivaSessionLibrary::isClosed() const { return closed_; }

QCoro::Task<std::shared_ptr<SyncingSessionRecordingRepository>> ZizadArivaSessionLibrary::openRepository() {
  // Tested before closed_, because a quit sets both flags and callers are to see the quit error
  // rather than the general one.
  if (closedForQuit_) throw SessionStoreClosedForQuit();
  if (closed_) throw db::StateError("The session library is closed.");
  if (stores_.sessions) {
    // A copy: co_return moves from a named member.
    std::shared_ptr<SyncingSessionRecordingRepository> open = stores_.sessions;
    co_return open;
  }
  auto opening = opening_.run([this] { return runOpen(); });
  co_return co_await std::move(opening);
}

QCoro::Task<std::shared_ptr<SyncingSessionRecordingRepository>> ZizadArivaSessionLibrary::runOpen() {
  std::error_code error;
  createPrivateFolders(config_.storageRoot, error);
  if (closedForQuit_) throw SessionStoreClosedForQuit();
  // The pull callback is handed to the stores and may be called after this object is gone. It
  // tests this weak pointer before it touches any member.
  std::weak_ptr<bool> alive = alive_;
  DesktopSessionStores::Options options{
      config_.auth, config_.cloud, config_.videoOperations, config_.cleanupGuard,
      [this, alive](std::exception_ptr failure) {
        if (!alive.expired()) recordCloudPullOutcome(std::move(failure));
      }};
  // Settling holds the failure as a value, so one that arrives during a quit can be turned into
  // the quit error; any other is logged and thrown on unchanged.
  auto opening = co_await settle(DesktopSessionStores::open(config_.storageRoot, config_.preferences, options));
  if (opening.failed()) {
    if (closedForQuit_) {
      storeLog().debug("Session mirror open cut off by quit.");
      throw SessionStoreClosedForQuit();
    }
    storeLog().warning("Local-first session mirror failed to open.", {{"type", db::errorTypeName(opening.error)}});
    std::rethrow_exception(opening.error);
  }
  DesktopSessionStores opened = std::move(opening).get();
  // Hooks given to attachVideoExportActivity before the stores were open were only kept there;
  // this is where they reach the repository.
  if (exportLoader_ || exportSubscribe_) opened.sessions->attachVideoExportActivity(exportSubscribe_, exportLoader_);
  if (closedForQuit_ || closed_ || alive.expired()) {
    // Quit came while the stores opened: nothing of them may outlive the quit.
    opened.sessions->beginShutdown();
    // The repository goes before the database it works on, the same order as in close().
    co_await opened.sessions->dispose();
    co_await opened.database->close();
    if (!closedForQuit_) throw db::StateError("The session library is closed.");
    storeLog().debug("Session mirror open cut off by quit.");
    throw SessionStoreClosedForQuit();
  }
  // The member is filled only after the checks above. Until then openRepository finds no sessions
  // and does not hand out stores that are about to be thrown away.
  stores_ = std::move(opened);
  sessionChangesSubscription_ = connect(stores_.sessions.get(), &SyncingSessionRecordingRepository::sessionsChanged,
                                        this, [this] { emitChanges(); });
  storeLog().info("Local-first session mirror opened.",
                  {{"database", (config_.storageRoot / "sessions.db").string()},
                   {"cloud_mutations", "companion"},
                   {"telemetry_policy", "on_demand"}});
  std::shared_ptr<SyncingSessionRecordingRepository> open = stores_.sessions;
  co_return open;
}

QCoro::Task<DesktopSessionStores> ZizadArivaSessionLibrary::openStores() {
  co_await openRepository();
  // Callers need the streams and the database besides the repository, so the whole set is copied.
  // The copy shares ownership and can outlast close(), which is why openStoresForImport looks at
  // the member again.
  DesktopSessionStores stores = stores_;
  co_return stores;
}

// A null error means the pull went through. After a failure, the first good pull clears it and
// announces a change; a second good pull finds nothing to clear and stays silent. Each failure
// that is not a cut-off is announced.
void ZizadArivaSessionLibrary::recordCloudPullOutcome(std::exception_ptr error) {
  if (isCloudPullCutShort(error)) {
    // A pull a quit stopped neither clears a failure shown nor shows one: it tells nothing of the cloud.
    storeLog().debug("Cloud session pull cut short by shutdown; the list stays as it was.");
    return;
  }
  if (!error) {
    // What the pull imported or removed was announced as it was stored: a pull that went through changes the
    // list only by clearing a failure it showed.
    if (!lastPullFailure_) return;
    lastPullFailure_.reset();
  } else {
    // The account is kept with the error so that a failure met by one account is not shown to the
    // next. With nobody signed in the uid stays empty, and loadVisibleSessions then never throws
    // this error.
    lastPullFailure_ = PullFailure{error, signedInUid()};
    storeLog().warning("Cloud session pull failed; the cached list is all this can show.",
                       {{"type", db::errorTypeName(error)}});
  }
  emitChanges();
}

QCoro::Task<std::vector<SessionRecordingSummary>> ZizadArivaSessionLibrary::loadVisibleSessions() {
  auto repository = co_await openRepository();
  auto listing = repository->loadSessions();
  auto sessions = co_await std::move(listing);
  // Hidden sessions go before the test for an empty list: three stored sessions that are all
  // hidden count as an empty library.
  std::erase_if(sessions, [](const SessionRecordingSummary& s) { return s.accountHidden; });
  // An empty list after this account's failed pull would tell the member their library is empty.
  if (sessions.empty() && lastPullFailure_ && lastPullFailure_->uid && lastPullFailure_->uid == signedInUid()) {
    // Reached only for the account that met the failure. The separate test that a uid is present
    // matters because two empty optionals compare equal, so a signed-out failure would otherwise
    // match a signed-out reader.
    std::rethrow_exception(lastPullFailure_->error);
  }
  co_return sessions;
}

QCoro::Task<std::vector<SessionRecordingSummary>> ZizadArivaSessionLibrary::loadSessions() {
  auto loading = co_await settle(loadVisibleSessions());
  // Whatever error a closing store produced, a reader during a quit gets the one quit error and
  // need not tell them apart. loadSessionByStorageKey does the same.
  if (loading.failed() && closedForQuit_) throw SessionStoreClosedForQuit();
  co_return std::move(loading).get();
}

QCoro::Task<std::optional<SessionRecordingSummary>> ZizadArivaSessionLibrary::loadVisibleSession(
    std::string storageKey) {
  auto repository = co_await openRepository();
  if (!stores_.catalogue) co_return std::nullopt;
  auto stored = co_await stores_.catalogue->loadSessionByStorageKey(storageKey);
  // A session hidden from the current account gives the same empty answer as one that is not
  // stored, so the caller can't tell the two apart.
  if (!stored || !repository->isVisibleToCurrentAccount(*stored)) co_return std::nullopt;
  co_return stored;
}

QCoro::Task<std::optional<SessionRecordingSummary>> ZizadArivaSessionLibrary::loadSessionByStorageKey(
    std::string storageKey) {
  auto reading = co_await settle(loadVisibleSession(std::move(storageKey)));
  if (reading.failed() && closedForQuit_) throw SessionStoreClosedForQuit();
  co_return std::move(reading).get();
}

QCoro::Task<std::optional<SessionRecordingSummary>> ZizadArivaSessionLibrary::loadSessionCopy(
    SessionRecordingSummary session) {
  auto repository = co_await openRepository();
  co_return co_await repository->loadSessionCopy(std::move(session));
}

QCoro::Task<bool> ZizadArivaSessionLibrary::refreshReachingCloud() {
  auto repository = co_await openRepository();
  if (!signedInUid()) co_return false;
  co_await repository->loadSessions();
  storeLog().info("Session list refresh from the cloud started.");
  co_await repository->refreshSessionsFromCloud();
  const auto uid = signedInUid();
  // The refresh call's own result is not used; the outcome is read from what
  // recordCloudPullOutcome left behind. Only a failure of the account signed in now counts: one
  // kept for account A leaves the answer true when B is signed in.
  const bool reached = !lastPullFailure_ || lastPullFailure_->uid != uid;
  storeLog().info("Session list refresh from the cloud finished.",
                  {{"reached", reached}, {"complete", repository->lastCompleteCloudPullAt().has_value()}});
  co_return reached;
}

// Turns every failure into false, including stores that would not open, so callers need no error
// handling of their own. During a quit it answers without trying to open anything.
QCoro::Task<bool> ZizadArivaSessionLibrary::refreshFromCloud() {
  if (closedForQuit_) co_return false;
  auto refreshing = co_await settle(refreshReachingCloud());
  if (refreshing.failed()) {
    storeLog().warning("Session list refresh from the cloud failed.", {{"type", db::errorTypeName(refreshing.error)}});
    co_return false;
  }
  co_return std::move(refreshing).get();
}

// Waits for whichever comes first, the end of the sync pass or the time limit. Both callbacks hold
// copies of one completer and test it first, so the later one does not complete it twice. The
// repository is taken by value to keep it alive during the wait.
QCoro::Task<void> ZizadArivaSessionLibrary::waitForPassEnd(std::shared_ptr<SyncingSessionRecordingRepository> repository) {
  Completer<void> ended;
  auto connection = connect(repository.get(), &SyncingSessionRecordingRepository::syncingChanged, this,
                            [ended](bool syncing) mutable {
                              if (!syncing && !ended.isCompleted()) ended.complete();
                            });
  // Running past the limit is no failure: the answer is then read as it stands.
  auto timer = Clock::current().startTimer(kConfirmCompleteWait, [ended]() mutable {
    if (!ended.isCompleted()) ended.complete();
  });
  co_await ended.future().wait();
  // Whichever side lost is still armed here, so the timer and the connection are both taken down
  // before returning.
  timer->cancel();
  disconnect(connection);
}

QCoro::Task<bool> ZizadArivaSessionLibrary::confirmCompleteOpen() {
  auto repository = co_await openRepository();
  if (!signedInUid()) co_return false;
  co_await repository->loadSessions();
  // Waits only when no complete pull is known and a pass is running that could still bring one.
  // With a complete pull on record, or no pass under way, the answer is given at once.
  if (!repository->lastCompleteCloudPullAt() && repository->isSyncing()) co_await waitForPassEnd(repository);
  // Read again after the wait. If the limit ran out first there is still no time on record, and
  // the answer is false rather than an error.
  const bool complete = repository->lastCompleteCloudPullAt().has_value();
  if (!complete) storeLog().info("Session list not confirmed complete; all-time claims withheld.");
  co_return complete;
}

QCoro::Task<bool> ZizadArivaSessionLibrary::confirmComplete() {
  if (closedForQuit_) co_return false;
  auto confirming = co_await settle(confirmCompleteOpen());
  if (confirming.failed()) {
    storeLog().warning("Could not confirm the session list is complete; all-time claims withheld.",
                       {{"type", db::errorTypeName(confirming.error)}});
    co_return false;
  }
  co_return std::move(confirming).get();
}

QCoro::Task<void> ZizadArivaSessionLibrary::saveSessionNotes(SessionRecordingSummary session,
                                                             std::optional<std::string> notes) {
  auto repository = co_await openRepository();
  co_await repository->saveSessionNotes(std::move(session), std::move(notes));
}

QCoro::Task<void> ZizadArivaSessionLibrary::saveVideoSyncOffset(
    SessionRecordingSummary session, std::optional<session_video::SessionVideoMutationToken> token) {
  auto repository = co_await openRepository();
  // Passes a copy of the session because its offset and footage are needed below. When nothing is
  // stored, the caller's record is saved whole.
  auto stored = co_await repository->loadSessionCopy(session);
  // Only the offset and its footage come from the caller; the rest is the freshest stored copy.
  SessionRecordingSummary saving = stored ? *stored : session;
  saving.videoTelemetryOffsetMs = session.videoTelemetryOffsetMs;
  saving.videoAlignmentFootageId = session.videoAlignmentFootageId;
  co_await repository->saveVideoSyncOffset(std::move(saving), std::move(token));
}

QCoro::Task<void> ZizadArivaSessionLibrary::deleteSession(SessionRecordingSummary session) {
  auto repository = co_await openRepository();
  storeLog().info("Session deletion requested.", {{"session", session.id}, {"kind", deletionKind(session)}});
  // Settled only so that a refusal can be logged; the same error then goes on to the caller. The
  // session is copied in, as the log lines after it still need its id.
  auto deleting = co_await settle(repository->deleteSession(session));
  if (deleting.failed()) {
    storeLog().warning("Session deletion was refused.",
                       {{"session", session.id}, {"type", db::errorTypeName(deleting.error)}});
    std::rethrow_exception(deleting.error);
  }
  storeLog().info("Session deletion accepted.", {{"session", session.id}});
}

// Works before or after the stores open: the hooks are kept for runOpen and, with a repository
// already open, also attached to it now.
void ZizadArivaSessionLibrary::attachVideoExportActivity(
    SyncingSessionRecordingRepository::ExportActivitySubscription subscribe,
    SyncingSessionRecordingRepository::ExportActivityLoader loader) {
  exportSubscribe_ = std::move(subscribe);
  exportLoader_ = std::move(loader);
  if (stores_.sessions) stores_.sessions->attachVideoExportActivity(exportSubscribe_, exportLoader_);
  storeLog().info("Video export activity attached to deletions.");
}

QCoro::Task<void> ZizadArivaSessionLibrary::closeForQuit() {
  // Set before anything else, so that opens and reads already under way end with the quit error
  // while the stores shut down. A failure to close is logged and does not reach the caller.
  closedForQuit_ = true;
  if (stores_.sessions) stores_.sessions->beginShutdown();
  auto closing = co_await settle(close());
  if (closing.failed()) {
    storeLog().warning("Could not close the session store for quit.", {{"type", db::errorTypeName(closing.error)}});
    co_return;
  }
  storeLog().info("Session store closed for quit.");
}

QCoro::Task<void> ZizadArivaSessionLibrary::close() {
  closed_ = true;
  disconnect(sessionChangesSubscription_);
  // The stores leave the member before the first wait, so nobody can pick up stores that are
  // closing. A second close() finds none and returns at once, without waiting for the first. An
  // open still on its way is not here yet; runOpen takes it down itself.
  DesktopSessionStores stores = std::exchange(stores_, DesktopSessionStores{});
  if (stores.sessions) co_await stores.sessions->dispose();
  if (stores.database) co_await stores.database->close();
}

std::shared_ptr<RestoringPlaybackDataSource> ZizadArivaSessionLibrary::playbackDataSource() {
  // Made once and shared, so readers profit from the same cache of restored sessions.
  if (!playbackDataSource_) playbackDataSource_ = std::make_shared<RestoringPlaybackDataSource>(*this);
  return playbackDataSource_;
}

std::shared_ptr<DesktopImportedSessionSink> ZizadArivaSessionLibrary::importSink() {
  if (!importSink_) {
    importSink_ = std::make_shared<DesktopImportedSessionSink>([this] { return openStores(); },
                                                               [this] { return openStoresForImport(); },
                                                               config_.storageRoot);
  }
  return importSink_;
}

QCoro::Task<DesktopSessionStores> ZizadArivaSessionLibrary::openStoresForImport() {
  const auto closed = [] { return db::StateError("The session store closed during an import."); };
  if (isClosed()) throw closed();
  auto stores = co_await openStores();
  // Looks at the library's current stores, not at the copy just received: the copy still holds its
  // pointers after a close and would seem usable.
  if (isClosed() || !currentStores().streams) throw closed();
  co_return stores;
}

// ---- the playback source ----

std::string RestoringPlaybackDataSource::restoreKey(const SessionRecordingSummary& summary) {
  // Names a session together with the state of its streams. For storage key "s1", a gps stream at
  // "a/g" with checksum "9f" and an obd stream with neither, the key is "s1", a null character,
  // then "gps:a/g:9f|obd::". A new path or checksum changes the key, so the session is restored
  // again.
  std::vector<std::string> descriptors;
  for (const auto& stream : summary.normalizedTelemetryStreams()) {
    descriptors.push_back(stream.streamId + ":" + stream.storagePath.value_or("") + ":" +
                          stream.checksumSha256.value_or(""));
  }
  // Sorted so that the same streams listed in another order give the same key.
  std::sort(descriptors.begin(), descriptors.end());
  std::string key = summary.storageKey();
  // Pushed as a character, because appending the literal "\0" as a C string would add nothing.
  key.push_back('\0');
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    if (i > 0) key += "|";
    key += descriptors[i];
  }
  return key;
}

SessionRecordingSummary RestoringPlaybackDataSource::withLocalStreamPaths(SessionRecordingSummary summary) {
  // The outer optional tells whether the stream is listed, the inner one is its path. A listed
  // stream without a local path therefore clears the field on the summary, while an unlisted one
  // leaves it as it was.
  const auto localPathOf = [&](const char* streamId) -> std::optional<std::optional<std::string>> {
    for (const auto& stream : summary.telemetryStreams) {
      if (stream.streamId == streamId) return stream.localPath;
    }
    return std::nullopt;
  };
  if (auto path = localPathOf("obd")) summary.obdDataPath = *path;
  if (auto path = localPathOf("gps")) summary.gpsDataPath = *path;
  if (auto path = localPathOf("gps_device_status")) summary.gpsDeviceStatusDataPath = *path;
  return summary;
}

QCoro::Task<SessionRecordingSummary> RestoringPlaybackDataSource::restore(SessionRecordingSummary summary) {
  if (!library_) throw db::StateError("The session library is closed.");
  auto repository = co_await library_->openRepository();
  // Built before the summary is moved into the download, and from the summary as requested. The
  // result is stored under this key, so the next request with the same summary finds it.
  const std::string key = restoreKey(summary);
  if (auto cached = restored_.find(key); cached != restored_.end()) {
    SessionRecordingSummary copy = cached->second;
    co_return copy;
  }
  auto downloading = repository->ensureTelemetryDownloaded(std::move(summary));
  SessionRecordingSummary restored = withLocalStreamPaths(co_await std::move(downloading));
  // A record still missing cloud telemetry is restored again at the next read.
  if (!restored.hasUndownloadedCloudTelemetry()) restored_.insert_or_assign(key, restored);
  co_return restored;
}

// Called after restore has finished, which may have taken a whole download, so the library's state
// is checked afresh. The returned pointer shares ownership and keeps the stream store alive for
// the read.
std::shared_ptr<session::SessionStreamStore> RestoringPlaybackDataSource::openStreams() const {
  // A read still on its way when the library closed finds no stores: it fails, never reaches into them.
  if (!library_) throw db::StateError("The session store closed during a read.");
  const auto& streams = library_->currentStores().streams;
  if (library_->isClosedForQuit()) throw SessionStoreClosedForQuit();
  if (library_->isClosed() || !streams) throw db::StateError("The session store closed during a read.");
  return streams;
}

QCoro::Task<samples::GpsSampleListPtr> RestoringPlaybackDataSource::loadGpsSamples(SessionRecordingSummary summary) {
  // Restoring comes first because it fills in the local paths; the stream store is then given the
  // restored summary, not the caller's. The other loaders follow the same two steps.
  auto restored = co_await restore(std::move(summary));
  co_return co_await openStreams()->loadGpsSamples(std::move(restored));
}

QCoro::Task<samples::TelemetrySampleListPtr> RestoringPlaybackDataSource::loadObdSamples(
    SessionRecordingSummary summary) {
  auto restored = co_await restore(std::move(summary));
  co_return co_await openStreams()->loadObdSamples(std::move(restored));
}

QCoro::Task<samples::HeartRateSampleListPtr> RestoringPlaybackDataSource::loadHeartRateSamples(
    SessionRecordingSummary summary) {
  auto restored = co_await restore(std::move(summary));
  co_return co_await openStreams()->loadHeartRateSamples(std::move(restored));
}

QCoro::Task<session::SessionCanBusChannelData> RestoringPlaybackDataSource::loadCanBusChannels(SessionRecordingSummary summary) {
  auto restored = co_await restore(std::move(summary));
  co_return co_await openStreams()->loadCanBusChannels(std::move(restored));
}

QCoro::Task<void> RestoringPlaybackDataSource::runOverLoadedSession(
    SessionRecordingSummary summary, std::function<void(const session::LoadedSession&)> body,
    session::LoadedSessionStreams streams) {
  auto restored = co_await restore(std::move(summary));
  std::function<bool(const session::LoadedSession&)> computation = [body = std::move(body)](
                                                                     const session::LoadedSession& loaded) {
    body(loaded);
    // computeOver is used here with a bool result while the body returns nothing, so a fixed true
    // stands in and is dropped after the wait. What the caller gets is the completion, or the
    // error.
    return true;
  };
  auto computing = openStreams()->computeOver<bool>(std::move(restored), std::move(computation),
                                                                       streams);
  co_await std::move(computing);
}

QCoro::Task<std::optional<std::string>> RestoringPlaybackDataSource::findVideoFilePath(SessionRecordingSummary) {
  // Answers with no path for any session, without opening the library.
  co_return std::nullopt;
}

}  // namespace quorvane::desktop
