/*
 * Keeps extra video players, called companions, in step with the main stage player of a host. Two
 * loops do the work, and neither runs twice at once: reconciliation opens and closes companions
 * within the decoder budget of the ledger, and follow passes correct their position by pausing,
 * seeking or changing speed. Both suspend often, so generation_, releasing_ and closed_ are
 * checked again after awaits, and a raised generation makes older work give up. Results go out as
 * snapshots. Shutting down means awaiting close() and then calling dispose().
 */
#include "core/features/playback/presentation/session_video_companion_decoders.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/platform/async/settled.h"
#include "core/platform/channels/method_channel_error.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::playback {

using namespace session_video;
using Us = std::chrono::microseconds;
using Player = SessionVideoPlayerAdapter;

namespace {

const AppLogger& companionLog() { return AppLog::of("session_video_companions"); }

// Drift accepted while the stage is paused. It is also the stricter limit used during playback
// after a jump, until a companion has locked on again.
constexpr Us kParkTolerance{40'000};
// During playback a larger drift is corrected by a seek, unless the companion can be paced and is
// within kPacingRange.
constexpr Us kPlayingTolerance{180'000};
constexpr Us kPacingRange{400'000};
constexpr Us kBackwardJump{180'000};
constexpr Us kForwardJump{400'000};
constexpr Us kFileEndMargin{50'000};
constexpr Us kLandingAllowance{180'000};
constexpr Us kLeadLimit{2'000'000};
// The start limit is higher than the keep limit on purpose: a companion begins pacing beyond 120
// ms and continues until it is within 50 ms. With a single limit it would switch speed back and
// forth around that value.
constexpr Us kPaceStart{120'000};
constexpr Us kPaceKeep{50'000};
constexpr double kFastSpeed = 1.12;
constexpr double kSlowSpeed = 0.88;
constexpr double kDriftSmoothing = 0.3;
// Smaller changes of the stage rate are not passed on: going from 1.0 to 1.003 sends nothing,
// going to 1.25 does.
constexpr double kStageRateStep = 0.005;

Us microsRounded(double micros) { return Us(static_cast<std::int64_t>(std::llround(micros))); }

// Takes the enum as an int, as learn() passes it, so these numbers must follow the values of
// SettleKind if that enum is reordered.
const char* settleKindName(int kind) {
  switch (kind) {
    case 0: return "runningSeek";
    case 1: return "restingSeek";
    default: return "start";
  }
}

// What a player's failure message says about its cause.
std::optional<std::string> platformFailureCause(const std::optional<std::string>& message) {
  if (!message) return std::nullopt;
  const auto has = [&message](const char* text) { return message->find(text) != std::string::npos; };
  if (has("NO_EXCEEDS_CAPABILITIES")) return "decoderCapacity";
  if (has("NO_UNSUPPORTED_TYPE")) return "unsupportedFormat";
  if (has("MediaCodecVideoRenderer error") || has("Decoder init failed")) return "decoder";
  if (has("Source error")) return "source";
  return "other";
}

}  // namespace

const char* sessionVideoCompanionPhaseName(SessionVideoCompanionPhase phase) {
  switch (phase) {
    case SessionVideoCompanionPhase::waiting: return "waiting";
    case SessionVideoCompanionPhase::declined: return "declined";
    case SessionVideoCompanionPhase::opening: return "opening";
    case SessionVideoCompanionPhase::ready: return "ready";
    case SessionVideoCompanionPhase::failed: return "failed";
  }
  return "waiting";
}

SessionVideoCompanionDecoders::SessionVideoCompanionDecoders(SessionVideoDecoderFactsSource decoderFacts,
                                                             SessionVideoPlayerFactory playerFactory,
                                                             std::chrono::milliseconds minimumSeekInterval,
                                                             std::shared_ptr<Clock> clock)
    : playerFactory_(std::move(playerFactory)),
      minimumSeekInterval_(minimumSeekInterval),
      clock_(clock ? std::move(clock) : Clock::currentShared()),
      ledger_(std::move(decoderFacts)) {
  // Room in the budget can change without any change here, so the ledger's revision is watched for
  // as long as this object is open; close() removes the listener.
  ledgerListener_ = ledger_.revision().addListener([this] { handleCapacityChanged(); });
}

SessionVideoCompanionDecoders::~SessionVideoCompanionDecoders() {
  // Both timer callbacks use this object, so pending timers are dropped before the members go
  // away.
  retryTimer_.reset();
  summaryTimer_.reset();
}

// ---- the stage

void SessionVideoCompanionDecoders::attach(SessionAudioPlaybackHost& host) {
  host_ = &host;
  // The ledger asks for the stage's need at the moment it needs it, so a change of the main video
  // is seen without telling the ledger here.
  ledger_.setStageRequestSource([this]() -> std::optional<SessionVideoDecoderRequest> {
    return host_ ? host_->stageDecoderRequest() : std::nullopt;
  });
  lifecycleListener_ = host.lifecycle().addListener([this] { handleLifecycle(); });
  playheadListener_ = host.playhead().addListener([this] { handlePlayhead(); });
  // Takes over the state the host is in already; a stage that was ready before attach() would
  // otherwise have to change once before anything opens.
  handleLifecycle();
}

// Turns the host's state into two flags and reacts only when one flips. A change of readiness
// calls for reconciliation, which opens or closes players; a mere change between playing and
// paused needs just a forced follow pass.
void SessionVideoCompanionDecoders::handleLifecycle() {
  if (!host_) return;
  const auto& stage = host_->lifecycle().value();
  const bool ready = stage.phase == SessionVideoStagePhase::ready && stage.renderSurface != nullptr;
  const bool playing = ready && stage.isPlaying;
  const bool readyChanged = ready != stageReady_;
  const bool playingChanged = playing != stagePlaying_;
  if (playingChanged) {
    summaryTimer_.reset();
    if (!playing) {
      // The summary waits for a while after a pause, and playing again cancels it, so brief pauses
      // do not split the log. Closing or retiring a companion writes its own summary.
      summaryTimer_ = clock_->startTimer(kSummaryDelay, [this] {
        // Moving the timer into a local clears the member and keeps the timer alive until its own
        // callback has ended.
        auto timer = std::move(summaryTimer_);
        if (closed_ || stagePlaying_) return;
        const auto now = nowMicros();
        for (const auto& companion : companions_) logFollowSummary(*companion, now);
      });
    }
  }
  // Stored before kick() and follow(), since both can run at once and read these flags.
  stageReady_ = ready;
  stagePlaying_ = playing;
  if (ready) ledger_.noteStage();
  if (readyChanged) {
    kick();
  } else if (playingChanged) {
    follow(true);
  }
}

// A rate that is zero, negative or not finite counts as 1.0, because it is multiplied into player
// speeds and expected playhead steps.
double SessionVideoCompanionDecoders::baseRate() const {
  if (!host_) return 1.0;
  const auto rate = host_->playbackRate();
  return std::isfinite(rate) && rate > 0 ? rate : 1.0;
}

bool SessionVideoCompanionDecoders::baseRateMoved(const Companion& companion) const {
  return std::abs(companion.paceBase - baseRate()) >= kStageRateStep;
}

// Tells normal progress from jumps by comparing the telemetry step with the wall time passed times
// the stage rate. After 100 ms at rate 1.5 a step of 150 ms is expected. A step of 600 ms is 450
// ahead, over the 400 limit, and so counts as a seek of the stage.
void SessionVideoCompanionDecoders::handlePlayhead() {
  if (!host_) return;
  const auto now = nowMicros();
  const auto telemetry = host_->playhead().value().telemetry;
  if (stagePlaying_ && lastPlayheadAtMicros_) {
    const auto delta = telemetry - lastTelemetry_;
    const auto expected = microsRounded(static_cast<double>(now - *lastPlayheadAtMicros_) * baseRate());
    const auto jump = delta - expected;
    // A smaller deviation leaves a pending seek in place but bars it from teaching a lead, because
    // the drift at its landing would partly come from the stage and not from the seek.
    if (std::chrono::abs(jump) > kBackwardJump) {
      for (const auto& companion : companions_) {
        if (companion->settle) companion->settle->learnable = false;
      }
    }
    if (delta < -kBackwardJump || jump > kForwardJump) {
      for (const auto& companion : companions_) {
        companion->settle.reset();
        // After a jump the pending settle and the smoothed drift describe the old position.
        // Dropping them and setting relock allows a new seek with the 40 ms limit.
        companion->relock = true;
        companion->smoothedDrift.reset();
      }
    }
  }
  // Written after the comparison, which needs the old value, and before refreshCoverage() and
  // follow(), which read the new one.
  lastTelemetry_ = telemetry;
  lastPlayheadAtMicros_ = now;
  if (refreshCoverage()) publishSnapshots();
  follow(false);
}

// ---- wanted companions

bool SessionVideoCompanionDecoders::planMoved(const SessionVideoMappingPlanPtr& before,
                                              const SessionVideoMappingPlanPtr& after) const {
  if (before == after) return false;
  if (!before || !after) return true;
  const auto t = lastTelemetry_;
  auto same = settleNow([&] {
    const auto a = before->resolve(t);
    const auto b = after->resolve(t);
    return a.identity == b.identity && a.position == b.position && before->covers(t) == after->covers(t);
  });
  return same.failed() || !*same.value;
}

// Replaces the full list of wanted companions. A changed list, including its order, raises the
// generation and reconciles; the same list with new demands only updates the open companions in
// place. Remembered volumes and mixes of dropped keys are forgotten, so a key that returns later
// starts silent.
void SessionVideoCompanionDecoders::setDesired(std::vector<SessionVideoCompanionDemand> demands) {
  if (closed_) return;
  std::vector<std::string> keys;
  for (const auto& demand : demands) keys.push_back(demand.key);
  const auto wanted = [&keys](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  std::erase_if(volumes_, [&](const auto& entry) { return !wanted(entry.first); });
  std::erase_if(channelMixes_, [&](const auto& entry) { return !wanted(entry.first); });
  const bool keysChanged = keys != desiredKeys_;
  bool anyPlanMoved = false;
  for (const auto& demand : demands) {
    // Has to be checked before demands_ is replaced, because it compares against the old plans.
    auto found = demands_.find(demand.key);
    if (found != demands_.end() && planMoved(found->second.source.mappingPlan, demand.source.mappingPlan)) {
      anyPlanMoved = true;
    }
  }
  demands_.clear();
  for (const auto& demand : demands) demands_.emplace(demand.key, demand);
  desiredKeys_ = keys;
  for (const auto& demand : demands) {
    auto companion = companionOf(demand.key);
    if (!companion) continue;
    // Compared with the companion's own plan before that is overwritten; a moved plan resets its
    // sync state just as a jump of the stage does.
    if (planMoved(companion->demand.source.mappingPlan, demand.source.mappingPlan)) {
      companion->settle.reset();
      companion->relock = true;
      companion->smoothedDrift.reset();
    }
    companion->demand = demand;
  }
  refreshCoverage();
  if (keysChanged) {
    // Makes a reconciliation that is waiting on the ledger or on a player drop its outdated plan
    // at its next check.
    ++generation_;
    kick();
  } else {
    follow(anyPlanMoved);
  }
}

std::set<std::string> SessionVideoCompanionDecoders::openKeys() const {
  std::set<std::string> keys;
  for (const auto& companion : companions_) keys.insert(companion->demand.key);
  return keys;
}

SessionVideoCompanionDecoders::CompanionPtr SessionVideoCompanionDecoders::companionOf(const std::string& key) const {
  for (const auto& companion : companions_) {
    if (companion->demand.key == key) return companion;
  }
  return nullptr;
}

void SessionVideoCompanionDecoders::removeCompanion(const CompanionPtr& companion) {
  std::erase(companions_, companion);
}

// volumes_ holds audible keys only, so a missing key means silent.
double SessionVideoCompanionDecoders::volumeFor(const std::string& key) const {
  const auto found = volumes_.find(key);
  return found == volumes_.end() ? 0.0 : found->second;
}

// ---- coverage and snapshots

SessionVideoCompanionDecoders::Coverage SessionVideoCompanionDecoders::coverageFor(
    const SessionVideoCompanionDemand& demand) const {
  const auto& plan = demand.source.mappingPlan;
  // A missing plan or one that throws counts as not covered, with no time to resume. The companion
  // is then held still instead of the error spreading into the playhead handler.
  auto coverage = settleNow([&]() -> Coverage {
    if (!plan) throw std::logic_error("The companion has no mapping plan.");
    if (plan->covers(lastTelemetry_)) return Coverage{true, std::nullopt};
    return Coverage{false, plan->firstCoveredAfter(lastTelemetry_)};
  });
  return coverage.failed() ? Coverage{false, std::nullopt} : *coverage.value;
}

// Prefers the coverage cached at the last playhead change and computes it only for a demand that
// has none yet.
SessionVideoCompanionDecoders::Coverage SessionVideoCompanionDecoders::storedCoverage(const std::string& key) const {
  if (const auto found = coverage_.find(key); found != coverage_.end()) return found->second;
  if (const auto demand = demands_.find(key); demand != demands_.end()) return coverageFor(demand->second);
  return Coverage{};
}

bool SessionVideoCompanionDecoders::refreshCoverage() {
  bool changed = false;
  for (const auto& key : desiredKeys_) {
    const auto demand = demands_.find(key);
    if (demand == demands_.end()) continue;
    const auto coverage = coverageFor(demand->second);
    auto stored = coverage_.find(key);
    if (stored == coverage_.end() || !(stored->second == coverage)) {
      coverage_[key] = coverage;
      changed = true;
    }
  }
  // Entries of dropped demands are removed here, and removal alone also counts as a change. The
  // compound assignment runs the erase even when changed is already true.
  changed |= std::erase_if(coverage_, [this](const auto& entry) { return !demands_.contains(entry.first); }) > 0;
  return changed;
}

// Builds the full set of snapshots anew on each call. A failed companion outranks the other
// phases; one that exists but is not usable yet shows as opening, and a decline is looked up only
// where there is no companion.
void SessionVideoCompanionDecoders::publishSnapshots() {
  if (disposed_) return;
  refreshCoverage();
  SessionVideoCompanionSnapshots snapshots;
  for (const auto& key : desiredKeys_) {
    const auto found = coverage_.find(key);
    const auto coverage = found == coverage_.end() ? Coverage{} : found->second;
    SessionVideoCompanionSnapshot snapshot;
    if (const auto companion = companionOf(key)) {
      const bool ready = companion->player && !companion->failed && !companion->retired &&
                         companion->player->isInitialized() && !companion->player->hasError();
      snapshot.phase = companion->failed ? SessionVideoCompanionPhase::failed
                                         : (ready ? SessionVideoCompanionPhase::ready : SessionVideoCompanionPhase::opening);
      snapshot.playerEpoch = companion->playerEpoch;
      // The surface is handed out only while the player is ready, so a snapshot never offers the
      // surface of a failed or retired player.
      if (ready) snapshot.renderSurface = companion->player->renderSurface();
    } else if (const auto decline = declines_.find(key); decline != declines_.end()) {
      snapshot.phase = SessionVideoCompanionPhase::declined;
      snapshot.decline = decline->second;
    }
    snapshot.outsideClip = !coverage.covers;
    snapshot.resumesAt = coverage.resumesAt;
    snapshots.set(key, std::move(snapshot));
  }
  snapshots_.set(std::move(snapshots));
}

// ---- reconciliation

void SessionVideoCompanionDecoders::handleCapacityChanged() {
  if (closed_ || releasing_) return;
  // More or less room matters here only when a companion was refused; without a decline the event
  // starts no new round.
  if (declines_.empty()) return;
  ++generation_;
  kick();
}

// Safe to call at any time: the request is noted first, so a running loop picks it up in another
// round instead of a second loop starting beside it.
void SessionVideoCompanionDecoders::kick() {
  reconcileRequested_ = true;
  if (reconciling_ || releasing_ || closed_) return;
  reconcile();
}

QCoro::Task<void> SessionVideoCompanionDecoders::reconcile() {
  reconciling_ = true;
  std::exception_ptr error;
  while (reconcileRequested_ && !releasing_ && !closed_) {
    reconcileRequested_ = false;
    // The generation is read anew for each round, so a request made during the last round is
    // handled with current demands. An error ends the loop and is logged below; the next kick()
    // starts over.
    auto outcome = co_await settle(reconcileOnce(generation_));
    if (outcome.failed()) {
      error = outcome.error;
      break;
    }
  }
  // Cleared before the waiter is completed, because releaseAll() tests this flag when it wakes.
  reconciling_ = false;
  if (idleWaiter_) {
    auto waiter = *idleWaiter_;
    idleWaiter_.reset();
    waiter.complete();
  }
  if (error) {
    companionLog().warning("Companion decoder reconciliation failed",
                           {{"errorType", db::errorTypeName(error)}, {"error", db::errorMessage(error)}});
  }
}

// One round in fixed order: close what is no longer wanted, ask the ledger for open and new
// companions together, close or note what it refuses, then open the admitted ones one after
// another. g is the generation the round belongs to; once it is outdated, the round stops without
// applying its result.
QCoro::Task<void> SessionVideoCompanionDecoders::reconcileOnce(std::int64_t g) {
  const bool wanted = stageReady_ && !desiredKeys_.empty();
  std::int64_t closedCount = 0;
  // Iterates over a copy, since removal and other work during the awaits change companions_.
  const auto current = companions_;
  for (const auto& companion : current) {
    const auto& key = companion->demand.key;
    // A failed companion is not kept even if still wanted. Once removed it counts as new further
    // down, so it gets another chance in the same round.
    const bool keep = wanted && demands_.contains(key) &&
                      std::find(desiredKeys_.begin(), desiredKeys_.end(), key) != desiredKeys_.end() && !companion->failed;
    if (keep) continue;
    removeCompanion(companion);
    co_await retireWithSummary(companion);
    // The ledger entry is freed only after the player has been retired, so the budget does not
    // count a decoder as free while it is still being shut down.
    ledger_.release(SessionVideoDecoderOwner::tiles, key);
    ++closedCount;
  }
  if (closedCount > 0) companionLog().debug("Companion decoders closed", {{"count", closedCount}, {"stageReady", stageReady_}});
  if (!wanted) {
    ledger_.releaseOwner(SessionVideoDecoderOwner::tiles);
    publishSnapshots();
    co_return;
  }
  std::vector<SessionVideoCompanionDemand> fresh;
  for (const auto& key : desiredKeys_) {
    if (!companionOf(key)) fresh.push_back(demands_.at(key));
  }
  if (fresh.empty()) {
    ledger_.retainOnly(openKeys());
    publishSnapshots();
    co_return;
  }
  const auto openNow = companions_;
  // Open companions come first and new ones after them, and the grants are read back in that
  // order. With 2 open and 3 new, the answer for the second new one is at index 2 + 1 = 3.
  // Changing the order of the requests means changing both loops below.
  std::vector<SessionVideoDecoderRequest> requests;
  for (const auto& companion : openNow) requests.push_back(companion->demand.request);
  for (const auto& demand : fresh) requests.push_back(demand.request);
  const auto voicesHeld = ledger_.heldBy(SessionVideoDecoderOwner::voices);
  const auto admission = co_await ledger_.admit(SessionVideoDecoderOwner::tiles, requests, false, true);
  // Demands may have changed while the ledger was answering; from here on the grants would be
  // applied to outdated lists.
  if (generation_ != g || releasing_ || closed_) co_return;

  std::map<std::string, SessionVideoDecoderDecline> noted;
  for (std::size_t i = 0; i < openNow.size(); ++i) {
    const auto& grant = admission.grants[i];
    if (grant.granted()) continue;
    const auto& companion = openNow[i];
    const auto key = companion->demand.key;
    removeCompanion(companion);
    noted[key] = *grant.decline;
    companionLog().info("Companion decoder closed: the budget no longer admits it",
                        {{"key", key}, {"decline", sessionVideoDecoderDeclineName(*grant.decline)}});
    co_await retireWithSummary(companion);
    ledger_.release(SessionVideoDecoderOwner::tiles, key);
  }
  std::vector<SessionVideoCompanionDemand> admitted;
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    const auto& grant = admission.grants[openNow.size() + j];
    if (grant.granted()) {
      admitted.push_back(fresh[j]);
    } else {
      noted[fresh[j].key] = *grant.decline;
      ledger_.release(SessionVideoDecoderOwner::tiles, fresh[j].key);
    }
  }
  // Replaces the old declines as a whole, so a companion admitted this time loses its earlier
  // refusal.
  declines_ = noted;
  const auto countOf = [&noted](SessionVideoDecoderDecline reason) {
    return static_cast<std::int64_t>(
        std::count_if(noted.begin(), noted.end(), [reason](const auto& entry) { return entry.second == reason; }));
  };
  companionLog().info("Companion decoder budget evaluated",
                      {{"open", companions_.size()},
                       {"requested", fresh.size()},
                       {"admitted", admitted.size()},
                       {"declinedHeap", countOf(SessionVideoDecoderDecline::heap)},
                       {"declinedInstances", countOf(SessionVideoDecoderDecline::decoderInstances)},
                       {"declinedUnknown", countOf(SessionVideoDecoderDecline::unknown)},
                       {"declinedPixels", countOf(SessionVideoDecoderDecline::pixels)},
                       {"maxDecoders", admission.facts.maxDecoders ? LogValue(*admission.facts.maxDecoders) : LogValue()},
                       {"heldByVoices", voicesHeld},
                       {"heapHeadroomMiB", nullptr}});
  publishSnapshots();
  bool openedAll = true;
  for (const auto& demand : admitted) {
    // Checked before each opening, because opening the previous one may have taken long enough for
    // the stage or the demands to change.
    if (generation_ != g || releasing_ || closed_ || !stageReady_) {
      openedAll = false;
      break;
    }
    auto companion = std::make_shared<Companion>();
    companion->demand = demand;
    // A new number for each Companion object, also when the key stays the same after a change of
    // file, so the snapshot shows that the player behind it is another one.
    companion->playerEpoch = ++epochCounter_;
    // Listed before it is opened, so that snapshots show it as opening and releaseAll() can find
    // and retire it.
    companions_.push_back(companion);
    publishSnapshots();
    co_await open(companion, g);
    publishSnapshots();
  }
  if (openedAll) follow(true);
}

// Empty when there is no plan or when it throws at the current playhead, so callers have a single
// case to handle.
std::optional<SessionVideoFileTarget> SessionVideoCompanionDecoders::targetOf(const Companion& companion) const {
  const auto& plan = companion.demand.source.mappingPlan;
  if (!plan) return std::nullopt;
  auto target = settleNow([&] { return plan->resolve(lastTelemetry_); });
  if (target.failed()) return std::nullopt;
  return *target.value;
}

// Creates and prepares a player step by step, where each step runs only if the ones before it
// worked and the generation still holds. It has three ends: opened, given up because the round is
// outdated, or failed. A failed companion stays in the list, so its snapshot shows the failure,
// but its player and ledger entry are released.
QCoro::Task<void> SessionVideoCompanionDecoders::open(CompanionPtr companion, std::int64_t g) {
  const auto key = companion->demand.key;
  const auto target = targetOf(*companion);
  if (!target) {
    companion->failed = true;
    companionLog().warning("Companion decoder could not map the stage telemetry", {{"key", key}});
    ledger_.release(SessionVideoDecoderOwner::tiles, key);
    co_return;
  }
  const auto startedAt = nowMicros();
  // The factory may throw or return null; either leaves the player empty, which takes the failure
  // path below.
  auto created = settleNow([&] { return playerFactory_(target->identity); });
  if (!created.failed() && *created.value) {
    companion->player = *created.value;
    companion->identity = target->identity;
  }
  const bool inside = storedCoverage(key).covers;
  bool ok = companion->player != nullptr;
  const auto stillCurrent = [this, g] { return generation_ == g; };
  if (ok) ok = co_await use(companion, [](Player& player) { return player.initialize(); });
  if (ok && stillCurrent()) {
    const auto volume = volumeFor(key);
    ok = co_await use(companion, [volume](Player& player) { return player.setVolume(volume); });
  }
  if (ok && stillCurrent()) {
    // A refused channel mix is logged but does not fail the opening, unlike a refused volume.
    if (const auto mix = channelMixes_.find(key); mix != channelMixes_.end()) co_await applyChannelMix(companion, mix->second);
  }
  if (ok && stillCurrent()) ok = co_await seekOpening(companion, *target, inside);
  if (generation_ != g || releasing_ || closed_) {
    // Cleans up only if this companion is still listed; if it is not, whoever removed it is in
    // charge of retiring it and of the ledger entry.
    if (companionOf(key) == companion) {
      removeCompanion(companion);
      co_await retireWithSummary(companion);
      ledger_.release(SessionVideoDecoderOwner::tiles, key);
      publishSnapshots();
    }
    co_return;
  }
  const auto now = nowMicros();
  // The opening seek counts towards the minimum interval, so the first follow pass does not seek
  // again straight away.
  companion->lastSeekAtMicros = now;
  LogFields formatFields = companion->player ? companion->player->diagnosticFormatFields() : LogFields{};
  if (ok && companion->player && !companion->player->hasError()) {
    companion->listener = companion->player->addListener([this] { handleCompanionTick(); });
    LogFields fields{{"key", key}, {"openMs", (now - startedAt) / 1000}};
    for (const auto& [name, value] : formatFields) fields.set(name, value);
    companionLog().debug("Companion decoder opened", fields);
    if (stagePlaying_ && inside) co_await start(companion, now);
    // Set last: followOne() skips a companion until then, so no follow pass steers the player
    // while it is still being started.
    companion->opened = true;
    co_return;
  }
  companion->failed = true;
  LogFields fields{{"key", key}};
  for (const auto& [name, value] : formatFields) fields.set(name, value);
  companionLog().warning("Companion decoder failed to open", fields);
  co_await retireWithSummary(companion);
  ledger_.release(SessionVideoDecoderOwner::tiles, key);
}

// The single gate for calls on a player. It counts calls in progress, so that retire() can wait
// for them, and turns exceptions into false while keeping the error in lastCallError. A companion
// without a player, or already retired, gives false without a call.
QCoro::Task<bool> SessionVideoCompanionDecoders::use(CompanionPtr companion,
                                                     std::function<QCoro::Task<void>(Player&)> call) {
  if (!companion->player || companion->retired) co_return false;
  // This copy keeps the player alive through the await, even if the companion lets go of it.
  auto player = companion->player;
  ++companion->inFlight;
  auto outcome = co_await settleAction([&call, &player] { return call(*player); });
  --companion->inFlight;
  // The last call to finish wakes a waiting retire(). The promise is taken out before it is
  // completed, since completing it may resume that coroutine.
  if (companion->inFlight == 0 && companion->drained) {
    auto drained = *companion->drained;
    companion->drained.reset();
    drained.complete();
  }
  companion->lastCallError = outcome.error;
  if (!outcome.failed()) co_return true;
  LogFields fields{{"key", companion->demand.key}, {"errorType", db::errorTypeName(outcome.error)}};
  try {
    // Rethrown only to learn the type: a platform error adds its code and cause to the log, while
    // another exception is already described by the type logged above.
    std::rethrow_exception(outcome.error);
  } catch (const channels::MethodChannelError& platform) {
    fields.set("errorCode", platform.code());
    const auto cause = platformFailureCause(platform.message());
    fields.set("errorCause", cause ? LogValue(*cause) : LogValue());
  } catch (...) {
  }
  companionLog().debug("Companion decoder call failed", fields);
  co_return false;
}

QCoro::Task<bool> SessionVideoCompanionDecoders::retire(CompanionPtr companion) {
  if (companion->retired) co_return true;
  // Set before waiting, so that use() refuses new calls and the count can only fall. A second call
  // to retire() returns true at once, without waiting for the first.
  companion->retired = true;
  if (companion->inFlight > 0) {
    if (!companion->drained) companion->drained.emplace();
    auto drained = *companion->drained;
    co_await drained.future().wait();
  }
  auto player = std::move(companion->player);
  companion->player.reset();
  if (!player) co_return true;
  if (companion->listener) {
    // Removed before disposal, so that a last notification does not reach handleCompanionTick().
    player->removeListener(*companion->listener);
    companion->listener.reset();
  }
  auto outcome = co_await settle(player->dispose());
  // False means that disposing failed; releaseAll() counts these cases. The companion has given up
  // its player either way.
  co_return !outcome.failed();
}

QCoro::Task<bool> SessionVideoCompanionDecoders::retireWithSummary(CompanionPtr companion) {
  // Written first, because the summary closes the running playing period with the time before the
  // shutdown.
  logFollowSummary(*companion, nowMicros());
  co_return co_await retire(std::move(companion));
}

// ---- volume and channel mix

QCoro::Task<void> SessionVideoCompanionDecoders::applyChannelMix(CompanionPtr companion,
                                                                 session_audio::SessionAudioChannelMix mix) {
  const bool ok = co_await use(companion, [mix](Player& player) { return player.setChannelMix(mix); });
  if (!ok && companion->lastCallError) {
    companionLog().warning("Companion channel mix was refused; playing the channels as recorded",
                           {{"type", db::errorTypeName(companion->lastCallError)}});
  }
}

// Limits the volume to 0..1, so 1.4 becomes 1.0, and remembers it even when no companion is open;
// open() applies it later. Zero is stored by erasing the key, which keeps volumes_ a list of what
// can be heard.
QCoro::Task<void> SessionVideoCompanionDecoders::setVolume(std::string key, double volume) {
  const auto level = std::clamp(volume, 0.0, 1.0);
  if (const auto found = volumes_.find(key); found != volumes_.end() && found->second == level) co_return;
  if (level != 0.0) {
    volumes_[key] = level;
  } else {
    volumes_.erase(key);
  }
  auto companion = companionOf(key);
  if (!companion) co_return;
  // An audible companion is corrected by seeking only.
  if (level > 0) co_await setPace(companion, 1.0);
  co_await use(companion, [level](Player& player) { return player.setVolume(level); });
}

// The neutral mix is stored as no entry, so an unknown key and a key reset to neutral compare
// equal, and a repeated setting sends nothing.
QCoro::Task<void> SessionVideoCompanionDecoders::setChannelMix(std::string key, session_audio::SessionAudioChannelMix mix) {
  const auto neutral = session_audio::SessionAudioChannelMix::identity();
  const auto found = channelMixes_.find(key);
  const auto remembered = found == channelMixes_.end() ? neutral : found->second;
  if (remembered == mix) co_return;
  if (mix == neutral) {
    channelMixes_.erase(key);
  } else {
    channelMixes_[key] = mix;
  }
  if (auto companion = companionOf(key)) co_await applyChannelMix(companion, mix);
}

QCoro::Task<void> SessionVideoCompanionDecoders::silenceAll() {
  // The keys are copied first, since setVolume() and setChannelMix() erase entries from the maps
  // being walked.
  std::vector<std::string> audible;
  for (const auto& [key, volume] : volumes_) audible.push_back(key);
  for (const auto& key : audible) co_await setVolume(key, 0.0);
  std::vector<std::string> mixed;
  for (const auto& [key, mix] : channelMixes_) mixed.push_back(key);
  for (const auto& key : mixed) co_await setChannelMix(key, session_audio::SessionAudioChannelMix::identity());
}

// ---- releasing and closing

QCoro::Task<void> SessionVideoCompanionDecoders::releaseAll(std::string reason) {
  if (companions_.empty() && !reconciling_) {
    ledger_.releaseOwner(SessionVideoDecoderOwner::tiles);
    co_return;
  }
  releasing_ = true;
  ++generation_;
  while (reconciling_) {
    // Created on demand and shared if it is there already; the loop tests the flag again after
    // waking.
    if (!idleWaiter_) idleWaiter_.emplace();
    auto waiter = *idleWaiter_;
    co_await waiter.future().wait();
  }
  summaryTimer_.reset();
  auto taken = std::move(companions_);
  companions_.clear();
  std::int64_t stuck = 0;
  for (const auto& companion : taken) {
    logFollowSummary(*companion, nowMicros());
    if (!co_await retire(companion)) ++stuck;
  }
  ledger_.releaseOwner(SessionVideoDecoderOwner::tiles);
  if (stuck > 0) companionLog().error("Companion decoder would not dispose", {{"reason", reason}, {"count", stuck}});
  companionLog().debug("Companion decoders released", {{"reason", reason}, {"count", taken.size()}});
  publishSnapshots();
  releasing_ = false;
}

QCoro::Task<void> SessionVideoCompanionDecoders::close() {
  if (closed_) co_return;
  // Set before anything else, so that timers, listeners and running loops stop acting while the
  // awaits below are in progress. A second call returns at once.
  closed_ = true;
  if (ledgerListener_) ledger_.revision().removeListener(*ledgerListener_);
  ledgerListener_.reset();
  retryTimer_.reset();
  summaryTimer_.reset();
  demands_.clear();
  desiredKeys_.clear();
  if (host_) {
    if (lifecycleListener_) host_->lifecycle().removeListener(*lifecycleListener_);
    if (playheadListener_) host_->playhead().removeListener(*playheadListener_);
  }
  lifecycleListener_.reset();
  playheadListener_.reset();
  co_await releaseAll("close");
}

void SessionVideoCompanionDecoders::dispose() {
  if (!closed_) throw std::logic_error("Await close() before disposing companion decoders.");
  if (disposed_) return;
  // From here on publishSnapshots() does nothing, so a late call cannot write to the disposed
  // value.
  disposed_ = true;
  snapshots_.dispose();
  ledger_.dispose();
}

// ---- following the stage playhead

void SessionVideoCompanionDecoders::follow(bool force) {
  if (closed_ || releasing_ || companions_.empty()) return;
  forcePending_ = forcePending_ || force;
  if (following_) {
    followAgain_ = true;
    return;
  }
  followAll();
}

QCoro::Task<void> SessionVideoCompanionDecoders::followAll() {
  following_ = true;
  std::exception_ptr error;
  while (true) {
    // Both flags are cleared before the round begins, so a request that arrives while it runs is
    // not lost.
    followAgain_ = false;
    const bool force = forcePending_;
    forcePending_ = false;
    const auto now = nowMicros();
    if (releasing_ || closed_) break;
    const auto current = companions_;
    std::vector<QCoro::Task<void>> passes;
    passes.reserve(current.size());
    // The tasks start as they are created, so companions are steered side by side and share the
    // same time and force value. Each one is awaited through settle(), so an error in one does not
    // leave the others unawaited.
    for (const auto& companion : current) passes.push_back(followOne(companion, now, force));
    for (auto& pass : passes) {
      auto outcome = co_await settle(std::move(pass));
      if (outcome.failed() && !error) error = outcome.error;
    }
    if (error || !followAgain_ || releasing_ || closed_) break;
  }
  following_ = false;
  if (error) companionLog().warning("Companion decoder follow pass failed", {{"errorType", db::errorTypeName(error)}});
}

bool SessionVideoCompanionDecoders::seekAllowed(const Companion& companion, std::int64_t now) const {
  return !companion.lastSeekAtMicros ||
         now - *companion.lastSeekAtMicros >= std::chrono::duration_cast<Us>(minimumSeekInterval_).count();
}

// Makes sure that a correction put off by the minimum interval is tried again even if no playhead
// change follows, as when the stage is paused. One timer serves all companions, because its follow
// pass visits them all.
void SessionVideoCompanionDecoders::retryFollowWhenAllowed(const Companion& companion, std::int64_t now) {
  if (retryTimer_ || closed_) return;
  std::int64_t delayMicros = 0;
  if (companion.lastSeekAtMicros) {
    delayMicros = std::chrono::duration_cast<Us>(minimumSeekInterval_).count() - (now - *companion.lastSeekAtMicros);
  }
  // Rounded up to full milliseconds: 379,600 µs left gives 380 ms. Rounded down, the timer would
  // fire while the seek is still barred.
  const auto delay = std::chrono::milliseconds((std::max<std::int64_t>(0, delayMicros) + 999) / 1000);
  retryTimer_ = clock_->startTimer(delay, [this] {
    auto timer = std::move(retryTimer_);
    if (!closed_) follow(false);
  });
}

bool SessionVideoCompanionDecoders::nearFileEnd(const Player& player, StageDuration position) {
  // A duration of zero counts as unknown and never as near the end. The position is passed in
  // because callers ask about the target, not about where the player is now.
  return player.duration().count() > 0 && position >= player.duration() - kFileEndMargin;
}

bool SessionVideoCompanionDecoders::atFileEnd(const Player& player) {
  return player.isCompleted() || (player.duration().count() > 0 && player.position() >= player.duration());
}

// Speed correction is for silent companions that are really playing and whose player supports a
// rate; audible ones are corrected by seeking.
bool SessionVideoCompanionDecoders::paceable(const Companion& companion, double volume) {
  return dynamic_cast<SessionVideoPlayerRate*>(companion.player.get()) != nullptr && companion.player->isPlaying() &&
         volume == 0.0;
}

// Steers one companion: first the checks that rule it out, then coverage, then the right file, and
// last the position. A positive drift means that the companion is ahead of the stage.
QCoro::Task<void> SessionVideoCompanionDecoders::followOne(CompanionPtr companion, std::int64_t now, bool force) {
  if (!companion->player || !companion->opened || companion->failed || !companion->player->isInitialized()) co_return;
  const auto key = companion->demand.key;
  auto player = companion->player;
  if (player->hasError()) {
    companion->failed = true;
    companionLog().warning("Companion decoder failed during playback", {{"key", key}});
    co_await retireWithSummary(companion);
    publishSnapshots();
    co_return;
  }
  const auto coverage = storedCoverage(key);
  // The two flags have opposite meanings, so they are equal exactly when the state has changed:
  // covered now but marked outside, or the reverse. This logs a transition once and not on every
  // pass.
  if (coverage.covers == companion->outsideClip) {
    companion->outsideClip = !coverage.covers;
    if (coverage.covers) {
      companionLog().debug("Companion decoder back inside its clip", {{"key", key}, {"telemetryMs", wholeMs(lastTelemetry_)}});
    } else {
      companionLog().debug("Companion decoder outside its clip; held",
                           {{"key", key},
                            {"telemetryMs", wholeMs(lastTelemetry_)},
                            {"resumesAtMs", coverage.resumesAt ? LogValue(wholeMs(*coverage.resumesAt)) : LogValue()}});
    }
    publishSnapshots();
  }
  if (!coverage.covers) {
    co_await stop(companion, now);
    co_return;
  }
  const auto target = targetOf(*companion);
  if (!target) co_return;
  if (!companion->identity || !(target->identity == *companion->identity)) {
    // Another file needs a new player, so the drift against the old one is not even computed.
    co_await swapFile(companion, now);
    co_return;
  }
  const auto drift = player->position() - target->position;
  if (stagePlaying_) {
    co_await followPlaying(companion, *target, drift, now);
    co_return;
  }
  // Parked: paused on the exact frame.
  const bool wasPlaying = companion->playing || player->isPlaying();
  if (wasPlaying) co_await stop(companion, now);
  if (!force && std::chrono::abs(drift) <= kParkTolerance) co_return;
  // A companion that was just stopped is placed at once, regardless of the interval; one that was
  // already paused waits, which limits the seeks while the playhead is dragged.
  if (!wasPlaying && !seekAllowed(*companion, now)) {
    retryFollowWhenAllowed(*companion, now);
    co_return;
  }
  companion->lastSeekAtMicros = now;
  const auto position = target->position;
  co_await use(companion, [position](Player& p) { return p.seekTo(position); });
}

// Chooses among three corrections for a running stage: nothing, pace or seek. A silent companion
// 300 ms behind is paced, as that is within 400. An audible one is sought, as 300 is over 180,
// while at 100 ms it is left alone. During a relock even 60 ms leads to a seek.
QCoro::Task<void> SessionVideoCompanionDecoders::followPlaying(CompanionPtr companion, SessionVideoFileTarget target,
                                                               StageDuration drift, std::int64_t now) {
  auto player = companion->player;
  // A player that ran to its end no longer plays although the flag says so; clearing the flag
  // sends it through startWithStage(), which can seek back.
  if (companion->playing && player->isCompleted()) accountStopped(*companion, now);
  if (!companion->playing) {
    co_await startWithStage(companion, target, drift, now);
    co_return;
  }
  // Sends the speed again if it was set while the player was not playing, or if the stage rate has
  // changed since.
  if ((!companion->paceApplied || baseRateMoved(*companion)) && player->isPlaying()) {
    co_await setPace(companion, companion->pace);
  }
  // While a seek is still landing, the position says nothing about the real drift, and correcting
  // it would stack one seek on another.
  if (!settled(*companion, drift, now)) co_return;
  const auto tolerance = companion->relock ? kParkTolerance : kPlayingTolerance;
  if (std::chrono::abs(drift) <= tolerance) companion->relock = false;
  if (!companion->relock && std::chrono::abs(drift) <= kPacingRange &&
      paceable(*companion, volumeFor(companion->demand.key))) {
    co_await pace(companion, drift);
    co_return;
  }
  if (std::chrono::abs(drift) > tolerance && seekAllowed(*companion, now) && !nearFileEnd(*player, target.position)) {
    companionLog().trace("Companion decoder drift corrected", {{"key", companion->demand.key},
                                                               {"driftMs", wholeMs(drift)},
                                                               {"leadMs", wholeMs(companion->stats.runningLead)}});
    companion->lastSeekAtMicros = now;
    companion->relock = false;
    // Speed goes back to normal before the seek, so that the companion does not land exactly and
    // then run off at a corrective speed.
    co_await setPace(companion, 1.0);
    co_await seekPlaying(companion, target, now, SettleKind::runningSeek);
  }
}

// Smooths the drift so that single outliers do not change the speed. With -100 ms before and -200
// ms now the result is -100 + 0.3 * -100 = -130 ms, which is past the 120 ms start limit and gives
// speed 1.12. That speed then stays until the smoothed drift is within 50 ms.
QCoro::Task<void> SessionVideoCompanionDecoders::pace(CompanionPtr companion, StageDuration drift) {
  StageDuration smoothed = drift;
  if (companion->smoothedDrift) {
    const auto previous = *companion->smoothedDrift;
    smoothed = previous + microsRounded(static_cast<double>((drift - previous).count()) * kDriftSmoothing);
  }
  companion->smoothedDrift = smoothed;
  const auto threshold = companion->pace == 1.0 ? kPaceStart : kPaceKeep;
  double speed = 1.0;
  if (std::chrono::abs(smoothed) > threshold) speed = smoothed.count() < 0 ? kFastSpeed : kSlowSpeed;
  // Already correcting in this direction, so nothing is sent; a drift of the other sign beyond the
  // limit switches directly from fast to slow.
  if (speed != 1.0 && companion->pace != 1.0 && (speed > 1.0) == (companion->pace > 1.0)) co_return;
  co_await setPace(companion, speed, drift);
}

// The speed given is relative to the stage: 1.12 at a stage rate of 1.5 is sent as 1.68. A player
// without rate support, or no player at all, is left alone.
QCoro::Task<void> SessionVideoCompanionDecoders::setPace(CompanionPtr companion, double speed,
                                                         std::optional<StageDuration> drift) {
  if (!dynamic_cast<SessionVideoPlayerRate*>(companion->player.get())) co_return;
  const bool isPlaying = companion->player->isPlaying();
  const double base = baseRate();
  // An unchanged speed is still sent when the stage rate has moved, or when it was last set on a
  // player that was not playing and now is.
  if (speed == companion->pace && !baseRateMoved(*companion) && (companion->paceApplied || !isPlaying)) co_return;
  const double applied = speed * base;
  const bool ok = co_await use(companion, [applied](Player& player) {
    return dynamic_cast<SessionVideoPlayerRate&>(player).setPlaybackSpeed(applied);
  });
  if (!ok) co_return;
  if (speed != companion->pace) {
    ++companion->stats.paceChanges;
    LogFields fields{{"key", companion->demand.key}, {"speed", speed}, {"stageSpeed", base}, {"applied", isPlaying}};
    if (drift) fields.set("driftMs", wholeMs(*drift));
    companionLog().trace("Companion decoder paced", fields);
  }
  // Recorded only after a successful call, so a refused speed is tried again the next time it is
  // wanted.
  companion->pace = speed;
  companion->paceBase = base;
  companion->paceApplied = isPlaying;
  if (speed == 1.0) companion->smoothedDrift.reset();
}

// Seeks ahead of the target by the lead learned for this kind of seek, since the stage moves on
// while the player seeks. With a target of 10,000 ms and a lead of 250 the player is sent to
// 10,250. The result is held 50 ms short of the file's end, which a large lead could otherwise
// pass.
QCoro::Task<bool> SessionVideoCompanionDecoders::seekPlaying(CompanionPtr companion, SessionVideoFileTarget target,
                                                             std::int64_t now, SettleKind kind) {
  if (!companion->player) co_return false;
  StageDuration lead{0};
  if (kind == SettleKind::runningSeek) lead = companion->stats.runningLead;
  if (kind == SettleKind::restingSeek) lead = companion->stats.restingLead;
  auto position = target.position + lead;
  const auto duration = companion->player->duration();
  if (duration > kFileEndMargin && position > duration - kFileEndMargin) position = duration - kFileEndMargin;
  // Set before the call, so that a follow pass during the await sees a seek in progress.
  // positionAtIssue is empty until the call returns, and settled() cannot report a landing before
  // that.
  companion->settle = Settle{kind, position, now, std::nullopt, true};
  companion->smoothedDrift.reset();
  ++companion->stats.seeks;
  const bool ok = co_await use(companion, [position](Player& player) { return player.seekTo(position); });
  if (companion->settle && companion->player) companion->settle->positionAtIssue = companion->player->position();
  co_return ok;
}

// Decides from the position alone whether a seek has landed: it must have changed since the call,
// lie beyond the target, and not be further on than playback could have carried it. After 300 ms
// at rate 1.0 up to 300 + 180 = 480 ms past the target is accepted.
bool SessionVideoCompanionDecoders::settled(Companion& companion, StageDuration drift, std::int64_t now) {
  if (!companion.settle) return true;
  const auto elapsed = Us(now - companion.settle->startedAtMicros);
  const auto settle = *companion.settle;
  const auto position = companion.player->position();
  const auto allowance = microsRounded(static_cast<double>(elapsed.count()) * std::max(1.0, baseRate())) + kLandingAllowance;
  if (settle.positionAtIssue && position != *settle.positionAtIssue && position > settle.target &&
      position - settle.target <= allowance) {
    // Cleared through the copy taken above, which is still needed to judge the kind of landing.
    companion.settle.reset();
    if (settle.kind != SettleKind::start) {
      companion.stats.slowestLanding = std::max(companion.stats.slowestLanding, elapsed);
      if (settle.learnable) learn(companion, settle.kind, drift);
    }
    return true;
  }
  // Without a landing the wait ends after the timeout and counts as missed, so that a player that
  // never reports a fitting position can be corrected again.
  if (elapsed < std::chrono::duration_cast<Us>(kLandingTimeout)) return false;
  companion.settle.reset();
  if (settle.kind != SettleKind::start) {
    ++companion.stats.missedLandings;
    companion.stats.slowestLanding = std::max(companion.stats.slowestLanding, elapsed);
  }
  return true;
}

// Adjusts the lead by the drift left after landing: a companion 150 ms behind after a lead of 200
// has drift -150, so the next lead is 200 + 150 = 350. The lead stays between 0 and 2 s. Running
// and resting seeks learn separately, as each kind has its own lead.
void SessionVideoCompanionDecoders::learn(Companion& companion, SettleKind kind, StageDuration drift) {
  auto& lead = kind == SettleKind::runningSeek ? companion.stats.runningLead : companion.stats.restingLead;
  lead = std::clamp<StageDuration>(lead - drift, StageDuration(0), kLeadLimit);
  if (std::chrono::abs(drift) > kLandingAllowance) ++companion.stats.missedLandings;
  companionLog().trace("Companion decoder seek landed", {{"key", companion.demand.key},
                                                         {"kind", settleKindName(static_cast<int>(kind))},
                                                         {"driftMs", wholeMs(drift)},
                                                         {"leadMs", wholeMs(lead)}});
}

QCoro::Task<void> SessionVideoCompanionDecoders::startWithStage(CompanionPtr companion, SessionVideoFileTarget target,
                                                                StageDuration drift, std::int64_t now) {
  // With the target in the last 50 ms the companion stays as it is instead of starting just to run
  // out at once.
  if (nearFileEnd(*companion->player, target.position)) co_return;
  // A player at its end is sought even when the drift is small, so that play() does not begin from
  // a completed state.
  if (std::chrono::abs(drift) > kParkTolerance || atFileEnd(*companion->player)) {
    companion->lastSeekAtMicros = now;
    if (!co_await seekPlaying(companion, target, now, SettleKind::restingSeek)) co_return;
  }
  co_await start(companion, now);
}

QCoro::Task<void> SessionVideoCompanionDecoders::start(CompanionPtr companion, std::int64_t now) {
  co_await setPace(companion, 1.0);
  if (!co_await use(companion, [](Player& player) { return player.play(); })) co_return;
  // The speed set before play() counts as in force, so followPlaying() does not send it a second
  // time.
  companion->paceApplied = true;
  companion->smoothedDrift.reset();
  companion->playing = true;
  if (!companion->stats.playingSinceMicros) companion->stats.playingSinceMicros = now;
  // Only when no seek is pending: a start is treated like a seek to the current position, so drift
  // is not corrected until the picture really moves. Replacing a pending seek here would lose what
  // its landing teaches.
  if (!companion->settle && companion->player) {
    const auto position = companion->player->position();
    companion->settle = Settle{SettleKind::start, position, now, position, true};
  }
}

QCoro::Task<void> SessionVideoCompanionDecoders::stop(CompanionPtr companion, std::int64_t now) {
  // Read before accountStopped(), which clears the flag; the player itself is asked too, in case
  // it plays without the flag being set.
  const bool wasPlaying = companion->playing || (companion->player && companion->player->isPlaying());
  accountStopped(*companion, now);
  if (wasPlaying) co_await use(companion, [](Player& player) { return player.pause(); });
}

// Closes the current playing period in the statistics and drops a pending settle. It sends nothing
// to the player, so it also suits a player that has stopped by itself.
void SessionVideoCompanionDecoders::accountStopped(Companion& companion, std::int64_t now) {
  companion.playing = false;
  companion.settle.reset();
  if (companion.stats.playingSinceMicros) {
    companion.stats.played += Us(now - *companion.stats.playingSinceMicros);
    companion.stats.playingSinceMicros.reset();
  }
}

// Changes to another file by retiring the companion and putting a new one in its place, since a
// retired companion accepts no more calls. The ledger entry is kept throughout, so the change does
// not have to be admitted again.
QCoro::Task<void> SessionVideoCompanionDecoders::swapFile(CompanionPtr companion, std::int64_t now) {
  const auto g = generation_;
  const auto key = companion->demand.key;
  // Taken off before retire(), which may wait for calls in progress; the old player's ticks should
  // not start follow passes during that time.
  if (companion->listener && companion->player) companion->player->removeListener(*companion->listener);
  companion->listener.reset();
  accountStopped(*companion, now);
  co_await retire(companion);
  if (generation_ != g || releasing_ || closed_) {
    // An abandoned change of file frees the key and its admission, so that the next reconciliation can open
    // the camera again instead of leaving a blank tile behind.
    if (companionOf(key) == companion) {
      removeCompanion(companion);
      ledger_.release(SessionVideoDecoderOwner::tiles, key);
      publishSnapshots();
      kick();
    }
    co_return;
  }
  auto next = std::make_shared<Companion>();
  next->demand = companion->demand;
  next->playerEpoch = ++epochCounter_;
  // Carries over the learned leads and the counters, so the new player does not begin again with a
  // lead of zero.
  next->stats = companion->stats;
  auto place = std::find(companions_.begin(), companions_.end(), companion);
  if (place != companions_.end()) {
    *place = next;
  } else {
    companions_.push_back(next);
  }
  publishSnapshots();
  co_await open(next, g);
  publishSnapshots();
  // Called from within a follow pass, this only asks for another round, which then checks the new
  // player's position.
  follow(true);
}

QCoro::Task<bool> SessionVideoCompanionDecoders::seekOpening(CompanionPtr companion, SessionVideoFileTarget target,
                                                             bool inside) {
  // Initialising took time and the stage may have moved on, so the target is resolved again. If it
  // now lies in another file the old target is kept, and the next follow pass changes the file.
  if (const auto now = targetOf(*companion); now && now->identity == target.identity) target = *now;
  // With the stage playing, the seek uses the resting lead, because the player is not running yet.
  // In the other cases the exact position is wanted.
  if (stagePlaying_ && inside && companion->player && !nearFileEnd(*companion->player, target.position)) {
    co_return co_await seekPlaying(companion, target, nowMicros(), SettleKind::restingSeek);
  }
  const auto position = target.position;
  co_return co_await use(companion, [position](Player& player) { return player.seekTo(position); });
}

// Runs on a player's notifications and acts only on errors. One follow pass handles every failed
// companion, so the search ends at the first.
void SessionVideoCompanionDecoders::handleCompanionTick() {
  for (const auto& companion : companions_) {
    if (!companion->player || companion->failed) continue;
    if (companion->player->hasError()) {
      follow(false);
      return;
    }
  }
}

// Logs and then restarts the counting period. The counters are cleared even if nothing was worth
// logging, while the learned leads stay, as they describe the player and not the period.
void SessionVideoCompanionDecoders::logFollowSummary(Companion& companion, std::int64_t now) {
  auto& stats = companion.stats;
  auto played = stats.played;
  if (stats.playingSinceMicros) {
    played += Us(now - *stats.playingSinceMicros);
    // A companion still playing continues from now, so time already reported is not counted again
    // in the next summary.
    stats.playingSinceMicros = now;
  }
  if (stats.seeks > 0 || stats.paceChanges > 0) {
    companionLog().debug("Companion decoder follow summary", {{"key", companion.demand.key},
                                                              {"playedMs", wholeMs(played)},
                                                              {"seeks", stats.seeks},
                                                              {"missedLandings", stats.missedLandings},
                                                              {"slowestLandingMs", wholeMs(stats.slowestLanding)},
                                                              {"paceChanges", stats.paceChanges},
                                                              {"runningLeadMs", wholeMs(stats.runningLead)},
                                                              {"restingLeadMs", wholeMs(stats.restingLead)}});
  }
  stats.seeks = 0;
  stats.missedLandings = 0;
  stats.paceChanges = 0;
  stats.slowestLanding = StageDuration(0);
  stats.played = StageDuration(0);
}

}  // namespace quorvane::playback
