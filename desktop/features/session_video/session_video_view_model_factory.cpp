/*
 * Builds the view models behind the session video page and sets them going. The factory closure
 * captures the run's shared services once, then fills a fresh service bundle on each call and
 * moves it into a new model. Starting is a separate step: clips on disk are resolved first, and
 * the load follows only if the model still wants it.
 */
#include "desktop/features/session_video/session_video_view_model_factory.h"

#include "desktop/features/session_library/zizad_ariva_session_library.h"

namespace quorvane::desktop {

namespace {

// QPointer turns null when the model is destroyed, so it can be tested after the wait, where a raw
// pointer would dangle.
QCoro::Task<void> resolveThenLoad(QPointer<SessionVideoViewModel> model) {
  auto resolving = model->resolveClipsOnDisk();
  co_await std::move(resolving);
  // A section that took the model over meanwhile has started its load.
  if (!model || model->isDisposed() || model->loadAsked()) co_return;
  auto loading = model->load();
  co_await std::move(loading);
}

}  // namespace

SessionVideoViewModelFactory makeSessionVideoViewModelFactory(
    std::shared_ptr<ZizadArivaSessionLibrary> library, std::shared_ptr<session_video::SessionVideoLinkStore> linkStore,
    std::function<std::shared_ptr<session_video::SessionVideoCompositionStore>()> makeCompositionStore,
    settings::UnitPreferences::Ptr units, std::shared_ptr<video_sync::VideoAutoSyncResolver> autoSyncResolver,
    std::shared_ptr<lap_timing::LiveSectorHistoryLoader> sectorHistoryLoader,
    std::shared_ptr<overlay_layouts::VideoOverlayLayouts> overlayLayouts) {
  // Only these four are required; the resolver, history loader and layouts may be null and are
  // passed on as they are.
  if (!library || !linkStore || !makeCompositionStore || !units) return {};
  auto playback = library->playbackDataSource();
  if (!playback) return {};
  // Held weakly, so neither the factory nor a model's two callbacks keep the library alive.
  std::weak_ptr<ZizadArivaSessionLibrary> weakLibrary = library;
  return [weakLibrary, linkStore, makeCompositionStore, units, playback,
          autoSyncResolver, sectorHistoryLoader, overlayLayouts](const SessionRecordingSummary& session) {
    SessionVideoViewModelServices services;
    services.playbackDataSource = playback;
    services.unitPreferences = units;
    services.compositionStore = makeCompositionStore();
    services.linkStore = linkStore;
    services.autoSyncResolver = autoSyncResolver;
    services.sectorHistoryLoader = sectorHistoryLoader;
    services.overlayLayouts = overlayLayouts;
    services.saveVideoSyncOffset = [weakLibrary](SessionRecordingSummary summary,
                                                 std::optional<session_video::SessionVideoMutationToken> token)
        -> QCoro::Task<void> {
      // The lock lives in the coroutine's frame and so holds the library until the save ends.
      auto held = weakLibrary.lock();
      // A save that can't happen must reach the awaiting caller as an error, while the copy lookup
      // below just answers with no value.
      if (!held) throw SessionStoreClosedForQuit();
      co_await held->saveVideoSyncOffset(std::move(summary), std::move(token));
    };
    services.loadSessionCopy =
        [weakLibrary](SessionRecordingSummary summary) -> QCoro::Task<std::optional<SessionRecordingSummary>> {
      auto held = weakLibrary.lock();
      if (!held) co_return std::nullopt;
      co_return co_await held->loadSessionCopy(std::move(summary));
    };
    return new SessionVideoViewModel(session, std::move(services));
  };
}

void startSessionVideoViewModel(SessionVideoViewModel* model) { resolveThenLoad(model); }

}  // namespace quorvane::desktop
