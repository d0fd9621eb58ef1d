/*
 * Keeps, under each session's storage key, the review model, section controller, video view model
 * and section identity the page needs, so that a session shown again finds its own state. Inputs
 * come in through start and update; signals from the controllers and view models come back through
 * the context object and end in a rebuild request to the page. A second session can be prepared
 * beside the shown one and is kept or discarded when the key changes. Callers waiting on a
 * preparation or on the shown session are called once it settles or is given up. After end, which
 * the destructor runs too, the alive flag turns late calls into no-ops.
 */
#include "desktop/features/session_page/session_detail_page_state.h"

#include <algorithm>
#include <utility>

#include "core/platform/logging/app_log.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_workspace_controller.h"

namespace quorvane::desktop {

void SessionRouteSamples::setValue(samples::GpsSampleListPtr value) {
  // The same value is announced again only when it ends a wait: a first null still settles the
  // samples and tells those waiting that no route came.
  if (value == value_ && settled_) return;
  settled_ = true;
  value_ = std::move(value);
  emit changed();
}

void SessionRouteSamples::settleWithoutValue() {
  // Does nothing once settled, so a route that has already arrived is not followed by a second
  // change.
  if (settled_) return;
  settled_ = true;
  emit changed();
}

void SessionRouteSamples::reset() {
  // Back to waiting. Samples that are already waiting and empty stay silent, so repeated resets
  // cause no further checks or rebuilds.
  if (!settled_ && !value_) return;
  settled_ = false;
  value_ = nullptr;
  emit changed();
}

SessionDetailPageState::SessionDetailPageState(std::function<void()> rebuild) : rebuild_(std::move(rebuild)) {}

SessionDetailPageState::~SessionDetailPageState() { end(); }

std::string SessionDetailPageState::shownKey() const {
  // With no session shown the key is the empty string.
  return inputs_.session ? inputs_.session->storageKey() : std::string();
}

void SessionDetailPageState::requestRebuild() {
  // The one way to the page's rebuild callback; silent once the state has ended, as the page may
  // be going away by then.
  if (alive_ && rebuild_) rebuild_();
}

// Looks a session up without making an entry for it, so that the const queries below leave the map
// as it is.
const SessionDetailPageState::Entry* SessionDetailPageState::findEntry(const std::string& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void SessionDetailPageState::start(SessionDetailPageInputs inputs) {
  inputs_ = std::move(inputs);
  // There are no earlier inputs to compare with here, so a request that is already set counts at
  // once.
  if (inputs_.addMediaRequested) takeAddMediaRequest();
  reportMode();
}

void SessionDetailPageState::update(SessionDetailPageInputs inputs) {
  applyInputs(std::move(inputs));
  // Whatever the update made of the shown session, those waiting for it to settle follow it.
  checkShownSettled();
}

void SessionDetailPageState::applyInputs(SessionDetailPageInputs inputs) {
  if (!alive_) return;
  const auto old = std::move(inputs_);
  inputs_ = std::move(inputs);
  // Only the step from not requested to requested counts. Inputs handed in again with the flag
  // still set do not open the import twice.
  if (inputs_.addMediaRequested && !old.addMediaRequested) takeAddMediaRequest();
  const std::string oldKey = old.session ? old.session->storageKey() : std::string();
  const std::string key = shownKey();
  // A session prepared for its switch keeps what was made for it when it shows from the summary and figures it
  // was prepared from.
  const auto* preparedModel = prepared_ && prepared_->key == key ? existingReviewModel(key) : nullptr;
  const bool keepsPrepared = preparedModel && prepared_->session == inputs_.session &&
                             preparedModel->allTimeBestLapDurationMs() == inputs_.allTimeBestLapDurationMs &&
                             preparedModel->ownsAllTimeBest() == inputs_.ownsAllTimeBest;
  // The new inputs are already in place here, which carryMode relies on: it may have to make the
  // controller of the new session from them. A previous session without a controller carries no
  // mode over, and the new one keeps its own.
  if (key != oldKey) {
    dropPrepared(keepsPrepared);
    if (const auto* previous = existingController(oldKey)) carryMode(key, previous->mode());
    reportMode();
  }
  // The review model depends on the summary and the two all-time figures alone, so a change in any
  // other input leaves it, and the lap selected in it, untouched.
  if (old.session == inputs_.session && old.allTimeBestLapDurationMs == inputs_.allTimeBestLapDurationMs &&
      old.ownsAllTimeBest == inputs_.ownsAllTimeBest) {
    return;
  }
  if (keepsPrepared) return;
  // A new summary, or a return to a session shown before: a fresh model that keeps the selected lap.
  auto& e = entry(key);
  // Only a model that exists is replaced; otherwise the first call of reviewModel makes one from
  // the new inputs. The selected key is copied out before the old model is disposed, and the old
  // model is retired first because reviewModel returns one that is still there.
  if (e.reviewModel) {
    const auto selected = e.reviewModel->selectedLapKey();
    retireReviewModel(e);
    reviewModel(key, selected);
  }
}

// The entry lets go of the model before it is disposed, so a lookup in the meantime finds none.
// Deletion is deferred because this can run inside a signal of the model itself.
void SessionDetailPageState::retireReviewModel(Entry& e) {
  SessionReviewModel* stale = e.reviewModel;
  e.reviewModel = nullptr;
  if (!stale) return;
  QObject::disconnect(stale, nullptr, &context_, nullptr);
  stale->dispose();
  stale->deleteLater();
}

void SessionDetailPageState::prepare(SessionDetailPageInputs next, std::function<void()> ready) {
  // Nothing to prepare for an ended state, for no session or for the one on screen; the caller is
  // still answered, at once. Any caller of prepare must therefore expect `ready` to run before
  // prepare returns.
  if (!alive_ || !next.session || next.session->storageKey() == shownKey()) {
    if (ready) ready();
    return;
  }
  const auto key = next.session->storageKey();
  // The same summary is already being prepared: the caller joins those waiting, and is answered
  // now if everything has settled.
  if (prepared_ && prepared_->key == key && prepared_->session == next.session) {
    if (ready) prepared_->ready.push_back(std::move(ready));
    checkPrepared();
    return;
  }
  // Only one session is prepared at a time. Those waiting for the earlier one are called here,
  // before the new preparation begins.
  dropPrepared(false);
  auto& e = entry(key);
  std::optional<std::string> selected;
  if (e.reviewModel) {
    // A model left from an earlier showing is made again from the next inputs, with its lap
    // selection carried across.
    selected = e.reviewModel->selectedLapKey();
    retireReviewModel(e);
  }
  prepared_ = Preparation{key, next.session, next.routeSamples, {}, {}};
  if (ready) prepared_->ready.push_back(std::move(ready));
  // Made from `next` and not from the current inputs, which still describe the session on screen.
  auto* model = makeReviewModel(key, next, selected);
  // Connected after the model's own connection to its source: the model has taken a change in when it is asked.
  const auto check = [this] { checkPrepared(); };
  auto& watching = prepared_->watching;
  watching.push_back(QObject::connect(model, &SessionReviewModel::changed, &context_, check));
  // Returns the source that making the model has just attached, so no second one is created.
  if (auto* source = sourceFor(key, next)) {
    watching.push_back(QObject::connect(source, &SessionReviewSource::changed, &context_, check));
  }
  if (next.routeSamples) {
    watching.push_back(QObject::connect(next.routeSamples, &SessionRouteSamples::changed, &context_, check));
  }
  checkPrepared();
}

void SessionDetailPageState::checkPrepared() {
  // With nobody waiting the preparation simply stays, ready to be kept by applyInputs or joined by
  // a later caller.
  if (!prepared_ || prepared_->ready.empty()) return;
  if (prepared_->route && !prepared_->route->settled()) return;
  const auto* model = existingReviewModel(prepared_->key);
  if (model && !model->settled()) return;
  // The list is emptied before the calls, so each caller is called once even if it comes back into
  // prepare.
  auto ready = std::exchange(prepared_->ready, {});
  for (auto& call : ready) call();
}

void SessionDetailPageState::whenShownSettled(std::function<void()> ready) {
  if (!ready) return;
  if (!alive_ || !inputs_.session) {
    ready();
    return;
  }
  if (!shownSettling_ || shownSettling_->key != shownKey()) {
    // A wait left from another session no longer matches the shown key, so this check releases its
    // callers before the new wait takes its place.
    checkShownSettled();
    shownSettling_ = ShownSettling{shownKey(), nullptr, nullptr, nullptr, {}, {}};
  }
  shownSettling_->ready.push_back(std::move(ready));
  checkShownSettled();
}

void SessionDetailPageState::checkShownSettled() {
  if (!shownSettling_) return;
  auto& settling = *shownSettling_;
  const bool shown = alive_ && settling.key == shownKey();
  // Makes the review model if the session has none yet, since there would otherwise be nothing to
  // wait for.
  auto* model = shown ? reviewModel(settling.key, std::nullopt) : nullptr;
  const auto* route = shown ? inputs_.routeSamples.data() : nullptr;
  auto* controller = shown ? existingController(settling.key) : nullptr;
  auto* viewModel = shown ? videoViewModel(settling.key) : nullptr;
  // The footage settles with the session: its clips resolved (the stage built over them, the clip's length known)
  // and the clip to play selected in the view model, so that the tabs, the inspector's footage lines and the
  // stage show from the first picture.
  const bool footagePending =
      controller && controller->hasVideoSection() &&
      (!controller->footageResolved() || (controller->hasFootage() && viewModel && !viewModel->selectedVideoPath()));
  // A wait whose session is no longer shown, or whose state has ended, skips this branch and goes
  // straight to the release below. Footage without a view model does not hold the wait; once a
  // model is published, setVideoViewModel checks again.
  if (shown && (!model->settled() || (route && !route->settled()) || footagePending)) {
    // The same objects are already watched, so the connections stay. An empty list marks the first
    // pass, where the stored pointers are still null.
    if (settling.model == model && settling.controller == controller && settling.viewModel == viewModel &&
        !settling.watching.empty()) {
      return;
    }
    // Watched anew for a model made anew (a new summary of the session, a view model published).
    for (auto& connection : settling.watching) QObject::disconnect(connection);
    settling.watching.clear();
    settling.model = model;
    settling.controller = controller;
    settling.viewModel = viewModel;
    const auto check = [this] { checkShownSettled(); };
    settling.watching.push_back(QObject::connect(model, &SessionReviewModel::changed, &context_, check));
    if (route) settling.watching.push_back(QObject::connect(route, &SessionRouteSamples::changed, &context_, check));
    if (controller) {
      settling.watching.push_back(
          QObject::connect(controller, &DesktopSessionVideoSectionController::changed, &context_, check));
    }
    if (viewModel) {
      settling.watching.push_back(QObject::connect(viewModel, &SessionReviewSource::changed, &context_, check));
    }
    return;
  }
  // Moved out and cleared before the calls, so that a callback can start a new wait without
  // touching the list being walked.
  auto over = std::move(settling);
  shownSettling_.reset();
  for (auto& connection : over.watching) QObject::disconnect(connection);
  for (auto& call : over.ready) call();
}

// `shown` keeps what was made, for a session that now goes on screen or for end, which disposes of
// it itself. Otherwise the review model and the held view model are let go, while the entry with
// its controller and identity remains.
void SessionDetailPageState::dropPrepared(bool shown) {
  if (!prepared_) return;
  auto preparation = std::move(*prepared_);
  prepared_.reset();
  for (auto& connection : preparation.watching) QObject::disconnect(connection);
  if (!shown) {
    auto found = entries_.find(preparation.key);
    if (found != entries_.end()) {
      auto& e = found->second;
      retireReviewModel(e);
      if (auto* held = e.heldViewModel.data()) {
        e.heldViewModel = nullptr;
        // Following stops only when the followed model is the one being deleted; a model published
        // by a section stays.
        if (e.viewModel.data() == held) follow(preparation.key, nullptr);
        held->deleteLater();
      }
    }
  }
  // Those waiting learn that the preparation is over, whatever it reached.
  for (auto& call : preparation.ready) call();
}

DesktopSessionVideoSectionController* SessionDetailPageState::existingController(const std::string& key) const {
  const auto* e = findEntry(key);
  return e ? e->controller.data() : nullptr;
}

// Makes the controller on first use from the session on screen, whatever `key` says, so the first
// call for a session has to come while that session is shown.
DesktopSessionVideoSectionController* SessionDetailPageState::sectionController(const std::string& key) {
  auto& e = entry(key);
  if (e.controller) return e.controller;
  DesktopSessionVideoSectionController* controller = nullptr;
  if (inputs_.makeSectionController && inputs_.session) controller = inputs_.makeSectionController(*inputs_.session);
  // Without a factory, or when it gives none, an interim controller stands in, so callers always
  // get one to use.
  if (!controller) controller = new InterimSessionVideoSectionController;
  controller->setParent(&context_);
  e.controller = controller;
  QObject::connect(controller, &DesktopSessionVideoSectionController::modeChanged, &context_, [this] {
    if (!alive_) return;
    // The host hears of the new mode before the rebuild is requested.
    reportMode();
    requestRebuild();
  });
  QObject::connect(controller, &DesktopSessionVideoSectionController::changed, &context_, [this] { requestRebuild(); });
  return controller;
}

int SessionDetailPageState::sectionIdentity(const std::string& key) {
  auto& e = entry(key);
  // Zero means not yet numbered. Once given, the number stays with the session, so its section is
  // found under the same identity when the session returns.
  if (e.sectionIdentity == 0) e.sectionIdentity = nextSectionIdentity_++;
  return e.sectionIdentity;
}

SessionReviewModel* SessionDetailPageState::existingReviewModel(const std::string& key) const {
  const auto* e = findEntry(key);
  return e ? e->reviewModel.data() : nullptr;
}

// Picks what feeds the review model: the followed view model first, then one made here, then an
// interim source. New ones are made only when `in` describes the session of `key`; for another
// session the result can be null.
SessionReviewSource* SessionDetailPageState::sourceFor(const std::string& key, const SessionDetailPageInputs& in) {
  auto& e = entry(key);
  if (e.viewModel) return e.viewModel;
  const bool ofInputs = in.session && in.session->storageKey() == key;
  if (!e.heldViewModel && in.createVideoViewModel && ofInputs) {
    // Until a video section publishes the session's view model, the page makes and holds one itself.
    if (auto* viewModel = in.createVideoViewModel(*in.session)) {
      viewModel->setParent(&context_);
      e.heldViewModel = viewModel;
      follow(key, viewModel);
      return viewModel;
    }
  }
  if (!e.interimSource && !e.heldViewModel && in.makeReviewSource && ofInputs) {
    if (auto* source = in.makeReviewSource(*in.session)) {
      source->setParent(&context_);
      e.interimSource = source;
    }
  }
  return e.interimSource;
}

// `restoreSelectionKey` matters only when a model is made; an existing one keeps its selection.
// The current inputs must hold a session, as making the model dereferences it.
SessionReviewModel* SessionDetailPageState::reviewModel(const std::string& key,
                                                        const std::optional<std::string>& restoreSelectionKey) {
  auto& e = entry(key);
  if (e.reviewModel) return e.reviewModel;
  return makeReviewModel(key, inputs_, restoreSelectionKey);
}

// Overwrites the entry's model without disposing of the old one, so callers retire that first.
SessionReviewModel* SessionDetailPageState::makeReviewModel(const std::string& key, const SessionDetailPageInputs& in,
                                                            const std::optional<std::string>& restoreSelectionKey) {
  auto& e = entry(key);
  auto* model = new SessionReviewModel(*in.session, in.allTimeBestLapDurationMs, in.ownsAllTimeBest,
                                       in.reviewAnalysis, &context_);
  e.reviewModel = model;
  model->attach(sourceFor(key, in));
  // If no row has the wanted key, for instance because a new summary lacks that lap, the model's
  // own default selection stands.
  if (restoreSelectionKey) {
    for (const auto& row : model->rows()) {
      if (sessionLapKey(row.lap) == *restoreSelectionKey) {
        model->selectLap(row.lap);
        break;
      }
    }
  }
  // The selection the model starts with (default or restored) does not move the video; later ones do.
  entries_[key].rememberedLapKey = model->selectedLapKey();
  // Connected last, so changes raised while attaching and restoring do not reach the handler and
  // seek the video.
  QObject::connect(model, &SessionReviewModel::changed, &context_, [this, key] { reviewModelChanged(key); });
  return model;
}

void SessionDetailPageState::reviewModelChanged(const std::string& key) {
  if (!alive_) return;
  auto& e = entry(key);
  if (!e.reviewModel) return;
  const auto& selected = e.reviewModel->selectedLapKey();
  // The model also changes for reasons other than selection; without this test each of them would
  // throw playback back to the start of the lap.
  if (selected == e.rememberedLapKey) return;
  e.rememberedLapKey = selected;
  // A session prepared and not shown has no video to move.
  if (key != shownKey()) return;
  if (const auto* row = e.reviewModel->selectedRow()) sectionController(key)->seekTelemetry(row->lap.startedAtMs, false);
}

DesktopSessionVideoViewModel* SessionDetailPageState::videoViewModel(const std::string& key) const {
  const auto* e = findEntry(key);
  return e ? e->viewModel.data() : nullptr;
}

// Passes the held model to the section and forgets it as held, so that a later publish or a
// dropped preparation does not delete it. It is still followed, which makes the section's publish
// of the same model a no-op.
DesktopSessionVideoViewModel* SessionDetailPageState::takeHeldViewModel(const std::string& key) {
  const auto found = entries_.find(key);
  if (!alive_ || found == entries_.end()) return nullptr;
  return std::exchange(found->second.heldViewModel, nullptr).data();
}

void SessionDetailPageState::setVideoViewModel(const std::string& key, DesktopSessionVideoViewModel* viewModel) {
  if (!alive_) return;
  auto& e = entry(key);
  if (e.viewModel.data() == viewModel) return;
  // A model published by the section takes over from the one the page held; withdrawing it leaves none.
  if (e.heldViewModel && e.heldViewModel.data() != viewModel) {
    auto* held = e.heldViewModel.data();
    e.heldViewModel = nullptr;
    if (e.viewModel.data() == held) e.viewModel = nullptr;
    held->deleteLater();
  }
  // Comes before the attach below, because sourceFor returns the followed model first.
  follow(key, viewModel);
  if (e.reviewModel) e.reviewModel->attach(sourceFor(key));
  requestRebuild();
  // Those waiting for the shown session to settle follow the model that now selects its clip.
  if (key == shownKey()) checkShownSettled();
}

void SessionDetailPageState::follow(const std::string& key, DesktopSessionVideoViewModel* viewModel) {
  auto& e = entry(key);
  // One connection per session: changes of the model followed before stop here, also when the new
  // one is null.
  QObject::disconnect(e.viewModelConnection);
  e.viewModel = viewModel;
  if (!viewModel) return;
  e.viewModelConnection = QObject::connect(viewModel, &SessionReviewSource::changed, &context_, [this] {
    if (!alive_) return;
    viewModelPublisher_.publish([this] {
      // Checked again inside the published call, so that it does nothing if the state ended before
      // it ran.
      if (!alive_) return;
      // Before the rebuild request, so that the page is built in the mode a waiting Sync has just
      // switched to.
      applyPendingSync();
      requestRebuild();
    });
  });
}

SessionVideoWorkspaceTab SessionDetailPageState::currentMode() const {
  const auto* controller = existingController(shownKey());
  return controller ? controller->mode() : SessionVideoWorkspaceTab::view;
}

std::vector<SessionVideoWorkspaceTab> SessionDetailPageState::listedModes() const {
  std::vector<SessionVideoWorkspaceTab> modes{SessionVideoWorkspaceTab::view};
  const auto* viewModel = videoViewModel(shownKey());
  // Sync is offered only while a clip is selected, as there is otherwise nothing to align.
  if (viewModel && viewModel->selectedVideoPath()) modes.push_back(SessionVideoWorkspaceTab::sync);
  modes.push_back(SessionVideoWorkspaceTab::manage);
  return modes;
}

void SessionDetailPageState::selectMode(SessionVideoWorkspaceTab tab) {
  if (!alive_) return;
  // The user's own choice cancels a Sync still waiting for its clip, which would otherwise
  // override it later.
  pendingSyncKey_.reset();
  sectionController(shownKey())->selectWorkspaceTab(tab);
}

void SessionDetailPageState::reportMode() {
  if (!alive_) return;
  const auto mode = currentMode();
  // Several paths lead here for one switch, so the host is told only when the mode differs from
  // the last one reported.
  if (reportedMode_ == mode) return;
  reportedMode_ = mode;
  if (inputs_.onModeChanged) inputs_.onModeChanged(mode);
}

// Manage or review passes to the next session as it is. Sync needs a selected clip, so the session
// starts in review and goes to Sync when its view model has one, which for a prepared session can
// be at once.
void SessionDetailPageState::carryMode(const std::string& key, SessionVideoWorkspaceTab previousMode) {
  auto* controller = sectionController(key);
  pendingSyncKey_.reset();
  if (previousMode == SessionVideoWorkspaceTab::sync) {
    controller->setMode(SessionVideoWorkspaceTab::view);
    pendingSyncKey_ = key;
    applyPendingSync();
    return;
  }
  controller->setMode(previousMode);
}

void SessionDetailPageState::applyPendingSync() {
  if (!pendingSyncKey_ || *pendingSyncKey_ != shownKey()) return;
  const auto* viewModel = videoViewModel(*pendingSyncKey_);
  if (!viewModel || !viewModel->selectedVideoPath()) return;
  const auto key = *pendingSyncKey_;
  // Cleared before the switch, so a change raised by the switch does not apply it a second time.
  pendingSyncKey_.reset();
  if (auto* controller = existingController(key)) controller->selectWorkspaceTab(SessionVideoWorkspaceTab::sync);
}

bool SessionDetailPageState::showsStrip() const {
  // A strip needs another session to go to and a way to open it: one session in the day, or no
  // handler, shows none.
  return inputs_.daySessions.size() >= 2 && static_cast<bool>(inputs_.onOpenSibling);
}

bool SessionDetailPageState::footageAbsent() const {
  const auto* controller = existingController(shownKey());
  if (!controller) return false;
  // Once the clips are resolved the controller decides. Until then the library's answer stands in,
  // and only a definite false counts, so footage not yet looked for is not called absent.
  if (controller->footageResolved()) return !controller->hasFootage();
  return controller->hasVideoSection() && inputs_.hasLocalVideo == false;
}

bool SessionDetailPageState::footageLinked() const {
  const auto* controller = existingController(shownKey());
  return controller && controller->footageResolved() && controller->hasLinkedFootage();
}

// The playback data's own track wins over the samples loaded for the page; an empty track is
// passed over, not returned.
samples::GpsSampleListPtr SessionDetailPageState::routeOf(const DesktopSessionVideoViewModel* viewModel) const {
  if (viewModel) {
    const auto data = viewModel->playbackData();
    if (data && data->gps && data->gps->size() > 0) return data->gps;
  }
  if (inputs_.routeSamples && inputs_.routeSamples->value()) return inputs_.routeSamples->value();
  return nullptr;
}

// Tells a route still to come from one that will not come. The page's samples decide when it has
// them; without them, a view model that has no playback data yet is what keeps the answer open.
bool SessionDetailPageState::routePending(const DesktopSessionVideoViewModel* viewModel) const {
  if (routeOf(viewModel)) return false;
  if (inputs_.routeSamples && !inputs_.routeSamples->settled()) return true;
  return !inputs_.routeSamples && viewModel && !viewModel->playbackData();
}

bool SessionDetailPageState::showsMapArea() const {
  const auto route = routeOf(videoViewModel(shownKey()));
  // A single point draws no line, so the route needs two. Failing that, two timed laps are enough:
  // a session with one GPS point and two timed laps shows the area, with one timed lap it does
  // not.
  if (route && route->size() >= 2) return true;
  const auto* model = existingReviewModel(shownKey());
  if (!model) return false;
  const auto timed = std::count_if(model->rows().begin(), model->rows().end(),
                                   [](const auto& row) { return row.lap.type == SessionLapType::timed; });
  return timed >= 2;
}

// The best lap, else the first row, so a session without a best lap still has one to draw; none
// before the review model exists.
std::optional<SessionLapSummary> SessionDetailPageState::mapLap() const {
  const auto* model = existingReviewModel(shownKey());
  if (!model) return std::nullopt;
  if (const auto* best = model->bestLap()) return *best;
  if (!model->rows().empty()) return model->rows().front().lap;
  return std::nullopt;
}

std::int64_t SessionDetailPageState::sessionDurationMs() const {
  const auto& s = session();
  // Both ends are turned into instants before subtracting. 61,234,567 microseconds give 61,234 ms;
  // a stop before the start gives a negative duration, which is not clamped here.
  const auto micros = s.instantOf(s.stoppedAt).microsecondsSinceEpoch() - s.instantOf(s.startedAt).microsecondsSinceEpoch();
  return micros / 1000;  // C++ division cuts towards zero
}

void SessionDetailPageState::takeAddMediaRequest() {
  // The key is captured now and compared when the frame is over, so a request does not open the
  // import for a session switched to in between.
  runAfterFrame(&context_, [this, key = shownKey()] {
    if (alive_) runAddMediaRequest(key);
  });
}

bool SessionDetailPageState::addMediaBusy() const {
  const auto* controller = existingController(shownKey());
  // Two things make it busy: the section adding a video, or the importer scanning for this very
  // session. A scan for another session does not count.
  if (controller && controller->isAddingVideo()) return true;
  return inputs_.importer && inputs_.session && inputs_.importer->isScanningFor(inputs_.session->id);
}

std::string SessionDetailPageState::runAddMediaRequest(const std::string& key) {
  if (!alive_) return {};
  auto* controller = existingController(key);
  std::string outcome;
  // The cases are tested in order and the first that fits is the outcome. Only "opened" starts an
  // import, and only "busy" tells the user something; the others end quietly in the log.
  if (key != shownKey()) {
    outcome = "session_changed";
  } else if (!controller || !controller->hasVideoSection()) {
    outcome = "no_video_section";
  } else if (!inputs_.importer || !controller->canImport()) {
    outcome = "no_importer";
  } else if (addMediaBusy()) {
    outcome = "busy";
    if (onAddMediaBusyMessage) onAddMediaBusyMessage();
  } else {
    outcome = "opened";
    controller->addMedia();
  }
  AppLog::of("desktop.import")
      .debug("Add media requested from a lap tile with no footage.",
             {{"session", inputs_.session ? inputs_.session->id : std::string()}, {"outcome", outcome}});
  return outcome;
}

// True means the key was used to return to review. False, in review or without a controller,
// leaves Escape to the workspace.
bool SessionDetailPageState::onEscape() {
  if (!alive_) return false;
  auto* controller = existingController(shownKey());
  if (!controller || controller->mode() == SessionVideoWorkspaceTab::view) return false;
  controller->selectWorkspaceTab(SessionVideoWorkspaceTab::view);
  return true;
}

void SessionDetailPageState::attachWorkspace(DesktopWorkspaceController* workspace, bool active) {
  if (!alive_) return;
  if (workspace != workspace_.data()) {
    // Released while the old workspace is still known; after the pointer moves on, its interceptor
    // could no longer be reached.
    releaseEscape();
    workspace_ = workspace;
  }
  if (!active) {
    releaseEscape();
  } else if (workspace_) {
    workspace_->setEscapeInterceptor(&context_, [this] { return onEscape(); });
  }
}

void SessionDetailPageState::releaseEscape() {
  // Clears only an interceptor registered for this context, so one that another page has set since
  // stays in place.
  if (workspace_ && workspace_->hasEscapeInterceptor(&context_)) workspace_->clearEscapeInterceptor(&context_);
}

bool SessionDetailPageState::mapSatellite() {
  // Read from the store once and then remembered; satellite is the default when there is no store.
  if (!mapSatellite_) mapSatellite_ = inputs_.layoutStore ? inputs_.layoutStore->readLapMapSatellite() : true;
  return *mapSatellite_;
}

void SessionDetailPageState::setMapSatellite(bool satellite) {
  if (!alive_) return;
  mapSatellite_ = satellite;
  requestRebuild();
  if (inputs_.layoutStore) inputs_.layoutStore->writeLapMapSatellite(satellite);
}

void SessionDetailPageState::end() {
  if (!alive_) return;
  // Cleared first, so that whatever the steps below set off finds an ended state and neither
  // rebuilds nor reports.
  alive_ = false;
  // Answers those waiting for a preparation, while its models are left to the loops below.
  dropPrepared(true);
  // With the state ended this check cannot find the session shown, so it releases those waiting
  // instead of watching on.
  checkShownSettled();
  viewModelPublisher_.dispose();
  for (auto& [key, e] : entries_) QObject::disconnect(e.viewModelConnection);
  releaseEscape();
  for (auto& [key, e] : entries_) {
    if (e.controller) {
      // Disconnected before being disposed, so that no signal from the disposal comes back into
      // the state.
      QObject::disconnect(e.controller, nullptr, &context_, nullptr);
      e.controller->dispose();
    }
  }
  for (auto& [key, e] : entries_) {
    if (e.reviewModel) {
      QObject::disconnect(e.reviewModel, nullptr, &context_, nullptr);
      e.reviewModel->dispose();
    }
  }
  // Controllers, review models, held view models and interim sources are children of the context and go with it.
}

}  // namespace quorvane::desktop
