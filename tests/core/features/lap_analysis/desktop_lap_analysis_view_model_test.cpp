/*
 * Drives the desktop lap analysis view model over generated drives of one synthetic circuit and
 * checks loading, comparison laps, base choice, deltas, sectors, corners and optimal laps.
 * Recordings are built once and shared read-only; a workspace joins one with a stream source that
 * can be held or made to fail, a catalogue and a model. The usual order is to open a lap, load,
 * then wait for the sectors, because optimal laps are seeded after those. Results are read from
 * the model's getters, its change signal and its log records. A second workspace adds a library of
 * sessions for laps built from a whole day.
 */
#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/video_export/presentation/day_optimal_video_export.h"
#include "tests/support/coaching_traces.h"
#include "tests/support/lap_analysis_sources.h"
#include "tests/support/main_loop.h"
#include "tests/support/sample_tables.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/synthetic_obd_rows.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_analysis {
namespace {

using namespace std::chrono_literals;
using testing::await;

// Log records are looked up under this scope. It must equal the scope the view model logs with, or
// the counts expected below come out as zero.
constexpr const char* kScope = "desktop_lap_analysis";

// One generated recording on the test circuit with OBD, from a standing start: an out lap (the first
// generated lap, whose line crossing comes too slowly to start timing), four timed laps of different pace
// (generated laps 1 to 4), an in lap.
struct Recording {
  // The rows, the OBD rows and the laps are derived from this session, which is kept as the
  // reference for expected lap durations.
  testing::SyntheticSession generated;
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  std::vector<SessionLapSummary> laps;
};

const testing::SyntheticTrack& circuit() {
  static const auto track = testing::SyntheticTrack::circuit();
  return track;
}

Recording record(double standingStartSeconds, std::vector<testing::SyntheticDropout> dropouts = {}) {
  testing::SyntheticSessionOptions options;
  options.dropouts = std::move(dropouts);
  options.rateHz = 10;
  // The numbers scale speed, not time: 1.03 gives a shorter lap than 0.97. The first entry becomes
  // the out lap, so timed lap 2 comes from the fourth entry, 1.03, and is the quickest. The tests
  // lean on that for the expected default base.
  options.laps = {{1.0}, {1.0}, {0.97}, {1.03}, {1.0}};
  options.standingStartSeconds = standingStartSeconds;
  Recording recording{testing::generateSyntheticSession(circuit(), options), {}, {}, {}};
  recording.gps = recording.generated.rows();
  recording.obd = testing::syntheticObdRows(recording.generated);
  // The laps are timed from the GPS rows and the start/finish line, not taken from the generator,
  // so comparing them with the generated durations is an independent check.
  recording.laps = lap_timing::recomputeRecordedLaps(recording.gps, circuit().startFinishLine(), 0us);
  return recording;
}

const Recording& mainRecording() {
  // Built on the first call and kept until the program ends, so workspaces can hold a reference to
  // it.
  static const auto recording = record(1);
  return recording;
}

// The same drive with two more seconds standing at the start: every lap starts 2,000 ms later.
const Recording& lateRecording() {
  static const auto recording = record(3);
  return recording;
}

// Declared ahead because the next recording needs a lap's start time before the definition
// appears.
const SessionLapSummary& timedLap(const std::vector<SessionLapSummary>& laps, std::size_t index);

// The main drive with three seconds of rows without positions, 20 s into the first timed lap.
const Recording& blindRecording() {
  static const auto recording = [] {
    // The gap is placed by the main drive's clock. This relies on both drives having the same
    // standing start and lap options, so that the first timed lap begins at the same instant in
    // each.
    const auto start = timedLap(mainRecording().laps, 0).startedAtMs;
    return record(1, {{start + 20'000, start + 23'000, true}});
  }();
  return recording;
}

SessionRecordingSummary summaryOf(const Recording& recording, std::string id) {
  SessionRecordingSummary session;
  session.id = std::move(id);
  session.trackId = "circuit";
  session.layoutId = "full";
  session.startedAt = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  session.stoppedAt = DateTime::fromEpochMilliseconds(1'700'000'000'000 + recording.generated.durationMs() + 1000, true);
  session.laps = recording.laps;
  return session;
}

// A call makes a new source with its own load counter and hold state, while the row lists are
// shared with the recording. A test that replaces a list in its source leaves the recording as it
// was.
std::shared_ptr<testing::GatedStreamSource> sourceOf(const Recording& recording) {
  auto source = std::make_shared<testing::GatedStreamSource>();
  source->gps = recording.gps;
  source->obd = recording.obd;
  return source;
}

// Counts timed laps and skips the others: on the main drive index 2 is the fourth entry of the
// list, since the out lap comes first. The reference points into the given vector, which must
// outlive its use. An index past the last timed lap throws.
const SessionLapSummary& timedLap(const std::vector<SessionLapSummary>& laps, std::size_t index) {
  std::size_t seen = 0;
  for (const auto& lap : laps) {
    // The type is tested first, so the counter moves on for timed laps and not for the out lap or
    // the in lap.
    if (lap.type == SessionLapType::timed && seen++ == index) return lap;
  }
  throw std::logic_error("no such timed lap");
}

// The catalogue the sector resolution reads; empty unless a test gives one.
struct Catalogue {
  std::vector<TestTrackPtr> tracks;
  int loads = 0;
};

// One analysed session with its source, catalogue and view model. The change handler holds this
// object's address, so a workspace has to stay where it was constructed. The recording is held by
// reference and must outlive it, which the static recordings do.
struct Workspace {
  explicit Workspace(std::string id = "S", const Recording& recording = mainRecording())
      : recording(recording), source(sourceOf(recording)), catalogue(std::make_shared<Catalogue>()) {
    DesktopLapAnalysisViewModelOptions options;
    // The catalogue is captured as a shared pointer and read when the loader runs, so a test can
    // fill in tracks after construction, as long as it does so before the load.
    options.loadTrackCatalog = [catalogue = catalogue]() -> QCoro::Task<std::vector<TestTrackPtr>> {
      ++catalogue->loads;
      std::vector<TestTrackPtr> tracks = catalogue->tracks;
      co_return tracks;
    };
    vm = std::make_unique<DesktopLapAnalysisViewModel>(source, summaryOf(recording, std::move(id)),
                                                       std::make_shared<testing::FixedUnitPreferences>(), options);
    QObject::connect(vm.get(), &DesktopLapAnalysisViewModel::changed, [this] { ++notifications; });
  }

  // Built from the model's current session, so after a refreshed summary it describes the
  // refreshed laps.
  ComparisonLap lap(std::size_t timedIndex) const {
    return ComparisonLap::thisSession(vm->session(), timedLap(vm->session().laps, timedIndex));
  }
  void openAndLoad(std::size_t timedIndex = 0) {
    // The lap is opened first, so it is already the subject when the load finishes.
    vm->openLap(timedLap(vm->session().laps, timedIndex));
    await(vm->load());
    settleOptimals();
  }
  // Lets the seeding of optimal laps (which waits for the sector resolution) run to its end.
  void settleOptimals() {
    auto ready = vm->sectorsReady();
    await(ready.wait());
    // Waiting for the sectors alone is not enough: the seeding resumes after them through the
    // event loop, so pending events are run as well.
    testing::drainEvents();
  }

  const Recording& recording;
  std::shared_ptr<testing::GatedStreamSource> source;
  std::shared_ptr<Catalogue> catalogue;
  std::unique_ptr<DesktopLapAnalysisViewModel> vm;
  int notifications = 0;
};

// The session id is chosen freely, so one recording can stand for several sessions. The model
// tells those apart by id and not by their rows.
ComparisonLap otherLap(const Recording& recording, std::string sessionId, std::size_t timedIndex) {
  const auto session = summaryOf(recording, std::move(sessionId));
  return ComparisonLap::ownSession(session, timedLap(session.laps, timedIndex));
}

// A missing field map, a missing key and a value that is not text give the same marker, so a wrong
// record fails the comparison instead of dereferencing null.
std::string fieldText(const DiagnosticLogEntry& entry, std::string_view key) {
  const auto* value = entry.fields ? entry.fields->find(key) : nullptr;
  return value && value->asString() ? *value->asString() : std::string("<none>");
}

std::vector<std::string> keysOf(const std::vector<ComparisonLap>& laps) {
  std::vector<std::string> keys;
  for (const auto& lap : laps) keys.push_back(lap.key());
  return keys;
}

TEST(DesktopLapAnalysisViewModelTest, FixtureHasFourTimedLapsOfDifferentPace) {
  const auto& laps = mainRecording().laps;
  ASSERT_EQ(laps.size(), 6u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Timed lap i is generated lap i + 1, because generated lap 0 became the out lap. Rows are 100
    // ms apart at 10 Hz, so an error within 5 ms needs the crossing to be placed between rows.
    EXPECT_NEAR(timedLap(laps, i).durationMs, mainRecording().generated.lapDurationMs(static_cast<int>(i) + 1), 5);
  }
  EXPECT_GT(timedLap(laps, 1).durationMs, timedLap(laps, 2).durationMs);
  // The standing starts last 3 s and 1 s, hence the 2000 ms.
  EXPECT_EQ(timedLap(lateRecording().laps, 0).startedAtMs, timedLap(laps, 0).startedAtMs + 2000);
}

TEST(DesktopLapAnalysisViewModelTest, LoadBuildsPlaybackChannelsAndTheDefaultBase) {
  testing::ScopedAppLogging logging;
  Workspace ws;
  EXPECT_FALSE(ws.vm->hasTelemetry());
  ws.openAndLoad(0);
  EXPECT_FALSE(ws.vm->isLoading());
  EXPECT_TRUE(ws.vm->hasTelemetry());
  EXPECT_EQ(ws.vm->loadError(), std::nullopt);
  ASSERT_FALSE(ws.vm->plottableChannels()->empty());
  // Deltas have getters of their own and must not turn up among the channels offered for plotting.
  for (const auto& series : *ws.vm->plottableChannels()) EXPECT_NE(series.kind(), TelemetryTraceKind::delta);
  // The quickest clean lap other than the opened one.
  ASSERT_TRUE(ws.vm->baseLap());
  EXPECT_EQ(ws.vm->baseLap()->key(), ws.lap(2).key());
  EXPECT_EQ(ws.vm->subjectLap()->key(), ws.lap(0).key());
  EXPECT_EQ(logging.recordsOf(kScope, "Lap analysis telemetry loaded.").size(), 1u);
  EXPECT_FALSE(ws.vm->lapOutline()->empty());
  // A handed-out list keeps its identity until the derivations are forgotten.
  EXPECT_EQ(ws.vm->seriesForLap(ws.lap(1)), ws.vm->seriesForLap(ws.lap(1)));
}

TEST(DesktopLapAnalysisViewModelTest, SupersededAndDisposedLoadsApplyNothing) {
  testing::ScopedAppLogging logging;
  {
    Workspace ws;
    // With the source held, both loads stop at their stream read, so the test decides the order in
    // which they finish.
    ws.source->hold();
    auto first = ws.vm->load();
    auto second = ws.vm->load();
    ASSERT_EQ(ws.source->waiting(), 2u);
    // The older load finishes first and finds that a newer one was started. It stores nothing and
    // leaves the loading flag to the newer one.
    ws.source->releaseNext();
    testing::drainEvents();
    EXPECT_TRUE(ws.vm->isLoading());  // only the newest load clears it
    EXPECT_FALSE(ws.vm->hasTelemetry());
    ws.source->releaseNext();
    await(std::move(second));
    await(std::move(first));
    EXPECT_FALSE(ws.vm->isLoading());
    EXPECT_TRUE(ws.vm->hasTelemetry());
    const auto dropped = logging.recordsOf(kScope, "Dropped a telemetry load that no longer applies.");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(fieldText(dropped[0], "reason"), "superseded");
  }
  {
    Workspace ws;
    ws.source->hold();
    auto loading = ws.vm->load();
    // The model is disposed during the read. The load still runs to its end but applies nothing,
    // so the loading flag keeps the value it had.
    ws.vm->dispose();
    ws.source->releaseAll();
    await(std::move(loading));
    EXPECT_TRUE(ws.vm->isLoading());
    EXPECT_FALSE(ws.vm->hasTelemetry());
    const auto dropped = logging.recordsOf(kScope, "Dropped a telemetry load that no longer applies.");
    // The log collector spans the whole test, so the superseded record from the block above is
    // counted too and this one is the second.
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(fieldText(dropped[1], "reason"), "disposed");
    await(ws.vm->load());
    EXPECT_EQ(logging.recordsOf(kScope, "Ignored a load on a disposed model.").size(), 1u);
    // The one read belongs to the load that the disposal cut off. The later call returned before
    // touching the source.
    EXPECT_EQ(ws.source->gpsLoads, 1);
  }
  {
    // Destroyed while its streams load: the load resumes into nothing.
    Workspace ws;
    ws.source->hold();
    auto loading = ws.vm->load();
    // The suspended load outlives its model from here on. There is no value left to assert; the
    // check is that the load can still be resumed and awaited to its end.
    ws.vm.reset();
    ws.source->releaseAll();
    await(std::move(loading));
  }
}

TEST(DesktopLapAnalysisViewModelTest, AFailedReloadKeepsTheEarlierData) {
  testing::ScopedAppLogging logging;
  Workspace ws;
  ws.openAndLoad(0);
  // Kept to compare identity: after the failed reload the model must still hand out this same
  // playback and not a rebuilt one.
  const auto playback = ws.vm->playback();
  ws.source->failGps = true;
  await(ws.vm->load());
  EXPECT_EQ(ws.vm->loadError(), "unknown");
  EXPECT_FALSE(ws.vm->isLoading());
  EXPECT_TRUE(ws.vm->hasTelemetry());
  EXPECT_EQ(ws.vm->playback(), playback);
}

TEST(DesktopLapAnalysisViewModelTest, ASessionWithoutGpsLoadsWithoutTelemetry) {
  Workspace ws;
  // An empty GPS list is a successful read with nothing in it, so no error code is set, yet there
  // is no telemetry to show.
  ws.source->gps = session::emptyGpsRows();
  ws.openAndLoad(0);
  EXPECT_FALSE(ws.vm->isLoading());
  EXPECT_EQ(ws.vm->loadError(), std::nullopt);
  EXPECT_FALSE(ws.vm->hasTelemetry());
  EXPECT_TRUE(ws.vm->lapOutline()->empty());
}

TEST(DesktopLapAnalysisViewModelTest, AdoptingRefreshedSummaries) {
  testing::ScopedAppLogging logging;
  Workspace ws;
  // Opens the fourth timed lap, which is entry 4 of the six laps. The erase further down removes
  // exactly that entry.
  ws.openAndLoad(3);
  const auto optimal = ws.vm->addedLaps();

  // Another session's summary changes nothing and does not notify.
  auto stranger = ws.vm->session();
  stranger.id = "T";
  stranger.laps.clear();
  // Taken right before the call, because opening and loading have already raised the count by an
  // amount the test does not fix.
  const int before = ws.notifications;
  ws.vm->adoptSession(stranger);
  EXPECT_EQ(ws.notifications, before);
  EXPECT_EQ(ws.vm->session().laps.size(), mainRecording().laps.size());

  // The same laps keep the listed optimal laps as they are.
  ws.vm->adoptSession(ws.vm->session());
  ws.settleOptimals();
  EXPECT_EQ(keysOf(ws.vm->addedLaps()), keysOf(optimal));
  // Still one record: adopting equal laps neither forgets the optimal lap nor resolves it again.
  EXPECT_EQ(logging.recordsOf(kScope, "Optimal lap resolved.").size(), 1u);

  // The opened lap is gone: the new first lap is opened.
  auto shorter = ws.vm->session();
  shorter.laps.erase(shorter.laps.begin() + 4);
  ws.vm->adoptSession(shorter);
  ASSERT_TRUE(ws.vm->openedLap());
  // The replacement is the first entry of the list, which is the out lap, and not the first timed
  // lap.
  EXPECT_EQ(ws.vm->openedLap()->lap(), shorter.laps.front());
  // The changed laps call for a new seeding, which is run to its end before the workspace goes
  // away.
  ws.settleOptimals();
}

TEST(DesktopLapAnalysisViewModelTest, AddedLapsShareRecordingsAndRefuseRepeats) {
  testing::ScopedAppLogging logging;
  Workspace ws;
  ws.openAndLoad(0);
  const auto& other = lateRecording();
  auto otherSource = sourceOf(other);
  const auto second = otherLap(other, "O", 1);
  const auto third = otherLap(other, "O", 2);

  // Holding the source keeps the first add in flight, so the second add, a lap of the same
  // session, finds that load and waits for it instead of reading again.
  otherSource->hold();
  auto adding = ws.vm->addComparisonLap(second, otherSource);
  EXPECT_TRUE(ws.vm->isAddingLap());
  auto joining = ws.vm->addComparisonLap(third, otherSource);
  otherSource->releaseAll();
  await(std::move(adding));
  await(std::move(joining));
  EXPECT_FALSE(ws.vm->isAddingLap());
  EXPECT_EQ(otherSource->gpsLoads, 1);
  EXPECT_EQ(logging.recordsOf(kScope, "Joining a recording load already in flight.").size(), 1u);
  ASSERT_TRUE(ws.vm->playbackOf(second));
  // Both laps hand out one playback, since it belongs to the recording and not to the single lap.
  EXPECT_EQ(ws.vm->playbackOf(second), ws.vm->playbackOf(third));
  const auto added = ws.vm->addedLaps();
  ASSERT_GE(added.size(), 2u);
  // Seeded optimal laps can stand in the list as well, so the two additions are counted from the
  // back. The key joins the origin, the session id and the lap's own key.
  EXPECT_EQ(added[added.size() - 2].key(), "own/O/" + sessionLapKey(second.lap()));
  EXPECT_EQ(added.back().key(), third.key());

  await(ws.vm->addComparisonLap(second, otherSource));
  EXPECT_EQ(logging.recordsOf(kScope, "Ignored a lap that is already on the comparison.").size(), 1u);
  // A lap of the analysed session is refused because of its session and gets a log record of its
  // own, different from the one for a repeated lap.
  await(ws.vm->addComparisonLap(ws.lap(2), otherSource));
  EXPECT_EQ(logging.recordsOf(kScope, "Ignored an add of a lap that belongs to this session.").size(), 1u);
  // The driver's own copy of this very session is this session too; a friend's session of the same id is not.
  await(ws.vm->addComparisonLap(otherLap(mainRecording(), "S", 2), otherSource));
  EXPECT_EQ(logging.recordsOf(kScope, "Ignored an add of a lap that belongs to this session.").size(), 2u);
  const auto friends = summaryOf(other, "S");
  const auto friendsLap = ComparisonLap::friendSession(friends, timedLap(friends.laps, 0), "u1", "Ann");
  await(ws.vm->addComparisonLap(friendsLap, sourceOf(other)));
  EXPECT_EQ(logging.recordsOf(kScope, "Ignored an add of a lap that belongs to this session.").size(), 2u);
  EXPECT_EQ(ws.vm->addedLaps().back().key(), friendsLap.key());
  // The refused adds were logged but left no error code behind.
  EXPECT_EQ(ws.vm->addLapError(), std::nullopt);

  // The recording stays loaded while another added lap still uses it, and is let go together with
  // the last one.
  ws.vm->removeComparisonLap(second);
  EXPECT_TRUE(ws.vm->playbackOf(third));
  ws.vm->removeComparisonLap(third);
  EXPECT_FALSE(ws.vm->playbackOf(third));
  EXPECT_EQ(otherSource->gpsLoads, 1);
}

TEST(DesktopLapAnalysisViewModelTest, SessionsWhoseIdsShareAPrefixLoadApart) {
  Workspace ws;
  ws.openAndLoad(0);
  auto source = sourceOf(lateRecording());
  // The id X is a prefix of X:1, so matching sessions by the start of a joined key would mix them
  // up. Two reads and two playbacks show that they are kept apart, although both laps come from
  // one source object.
  const auto plain = otherLap(lateRecording(), "X", 1);
  const auto suffixed = otherLap(lateRecording(), "X:1", 1);
  await(ws.vm->addComparisonLap(plain, source));
  await(ws.vm->addComparisonLap(suffixed, source));
  EXPECT_EQ(source->gpsLoads, 2);
  ASSERT_TRUE(ws.vm->playbackOf(plain));
  ASSERT_TRUE(ws.vm->playbackOf(suffixed));
  EXPECT_NE(ws.vm->playbackOf(plain), ws.vm->playbackOf(suffixed));
  // Removing the session with the shorter id must leave the recording of the longer one in place.
  ws.vm->removeComparisonLap(plain);
  EXPECT_TRUE(ws.vm->playbackOf(suffixed));
}

TEST(DesktopLapAnalysisViewModelTest, AddedLapLoadsThatNoLongerApply) {
  testing::ScopedAppLogging logging;
  Workspace ws;
  ws.openAndLoad(0);
  const auto before = ws.vm->addedLaps().size();
  auto source = sourceOf(lateRecording());
  const auto lap = otherLap(lateRecording(), "O", 1);

  // Ends after a reload: dropped, nothing committed.
  source->hold();
  auto adding = ws.vm->addComparisonLap(lap, source);
  await(ws.vm->load());
  source->releaseAll();
  await(std::move(adding));
  EXPECT_EQ(ws.vm->addedLaps().size(), before);
  // A dropped add still has to end the adding state, or the model would look busy from then on.
  EXPECT_FALSE(ws.vm->isAddingLap());
  EXPECT_EQ(logging.recordsOf(kScope, "Dropped an added-lap load that no longer applies.").size(), 1u);

  // A failed load leaves no trace but its code.
  source->failGps = true;
  await(ws.vm->addComparisonLap(lap, source));
  EXPECT_EQ(ws.vm->addLapError(), "unknown");
  EXPECT_EQ(ws.vm->addedLaps().size(), before);

  // A friend's lap whose times do not fit its recording is refused before any load.
  auto broken = summaryOf(lateRecording(), "F");
  // Entry 1 is the first timed lap. A duration of zero no longer agrees with its start and end
  // times.
  broken.laps[1].durationMs = 0;
  // The source works again, so the refusal can only come from the lap's times, and the unchanged
  // load count shows that nothing was read for it.
  source->failGps = false;
  const int loads = source->gpsLoads;
  await(ws.vm->addComparisonLap(ComparisonLap::friendSession(broken, broken.laps[1], "u1", "Ann"), source));
  EXPECT_EQ(ws.vm->addLapError(), "lap_not_comparable");
  EXPECT_EQ(source->gpsLoads, loads);
}

TEST(DesktopLapAnalysisViewModelTest, RemovingTheExplicitBaseFallsBackOnTheDefaultRule) {
  Workspace ws;
  ws.openAndLoad(0);
  auto source = sourceOf(lateRecording());
  const auto other = otherLap(lateRecording(), "O", 0);
  // No recording yet: no profile, and the absence is not remembered.
  EXPECT_EQ(ws.vm->distanceProfileFor(other), nullptr);
  await(ws.vm->addComparisonLap(other, source));
  // The earlier null came from the missing recording. The same call yields a profile once that is
  // loaded, which would fail if the null had been cached.
  EXPECT_NE(ws.vm->distanceProfileFor(other), nullptr);
  // From here the base is an explicit choice, which stays in force until the lap itself is
  // removed.
  ws.vm->selectBaseLap(other);

  // A lap that was never added: nothing changes.
  const auto added = keysOf(ws.vm->addedLaps());
  const int before = ws.notifications;
  ws.vm->removeComparisonLap(otherLap(lateRecording(), "O", 3));
  EXPECT_EQ(ws.notifications, before);
  EXPECT_EQ(keysOf(ws.vm->addedLaps()), added);
  EXPECT_EQ(ws.vm->baseLap()->key(), other.key());

  ws.vm->removeComparisonLap(other);
  ASSERT_TRUE(ws.vm->baseLap());
  EXPECT_EQ(ws.vm->baseLap()->key(), ws.lap(2).key());
  // The choice is no longer explicit: opening the quickest lap moves the base off it.
  ws.vm->openLap(timedLap(ws.vm->session().laps, 2));
  ASSERT_TRUE(ws.vm->baseLap());
  EXPECT_NE(ws.vm->baseLap()->key(), ws.lap(2).key());
}

TEST(DesktopLapAnalysisViewModelTest, DrawnLapsAreCappedAtSix) {
  testing::ScopedAppLogging logging;
  Workspace ws;
  ws.openAndLoad(0);
  // Fills the drawing from the laps at hand, up to six. The drawn count is read again on each
  // pass, because a toggle changes it.
  for (const auto& lap : ws.vm->comparisonLaps()) {
    if (!ws.vm->isShown(lap) && ws.vm->drawnLaps().size() < 6) ws.vm->toggleShownLap(lap);
  }
  auto source = sourceOf(lateRecording());
  while (ws.vm->drawnLaps().size() < 6) {
    // The drawn count picks the next lap: with four drawn it adds timed lap 0, with five timed lap
    // 1. The loop ends because a new lap is drawn while there is room, which raises the count.
    const auto lap = otherLap(lateRecording(), "O", ws.vm->drawnLaps().size() % 4);
    await(ws.vm->addComparisonLap(lap, source));
  }
  ASSERT_TRUE(ws.vm->isDrawnFull());
  const auto seventh = otherLap(lateRecording(), "P", 0);
  await(ws.vm->addComparisonLap(seventh, source));
  // An add at the cap still succeeds: the lap is listed, but it stays hidden.
  ASSERT_EQ(ws.vm->addedLaps().back().key(), seventh.key());
  EXPECT_FALSE(ws.vm->isShown(seventh));

  ws.vm->toggleShownLap(seventh);
  EXPECT_FALSE(ws.vm->isShown(seventh));
  EXPECT_EQ(logging.recordsOf(kScope, "Lap visibility refused at the drawn-lap cap.").size(), 1u);
  // Hiding one lap frees a place, so the toggle that was refused before now goes through.
  ws.vm->toggleShownLap(ws.lap(1));
  ws.vm->toggleShownLap(seventh);
  EXPECT_TRUE(ws.vm->isShown(seventh));

  // Every drawn lap wears its own colour; the opened lap teal.
  std::set<LapIdentityColor> colours;
  for (const auto& view : ws.vm->drawnLapViews()) {
    ASSERT_TRUE(view.color);
    colours.insert(*view.color);
  }
  // Six different values from the drawn laps mean that no colour is shared.
  EXPECT_EQ(colours.size(), 6u);
  EXPECT_EQ(ws.vm->drawnColorOf(ws.lap(0)), LapIdentityColor::teal);
}

TEST(DesktopLapAnalysisViewModelTest, BaseLapChoices) {
  Workspace ws;
  ws.openAndLoad(0);
  // Shortest first; optimal laps may be chosen but are never the default.
  const auto candidates = ws.vm->baseCandidates();
  ASSERT_GE(candidates.size(), 2u);
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    // Equal durations may stand next to each other, so the order is checked as not decreasing.
    EXPECT_LE(candidates[i - 1].lap().durationMs, candidates[i].lap().durationMs);
  }
  // Choosing no base is a choice too. Opening another lap keeps it, while adopting a summary, even
  // an equal one, brings the default back.
  ws.vm->selectBaseLap(std::nullopt);
  ws.vm->openLap(timedLap(ws.vm->session().laps, 2));
  EXPECT_FALSE(ws.vm->baseLap());
  ws.vm->adoptSession(ws.vm->session());
  EXPECT_TRUE(ws.vm->baseLap());
  EXPECT_FALSE(ws.vm->baseLap()->isOptimal());
  ws.settleOptimals();
}

TEST(DesktopLapAnalysisViewModelTest, AnAddedLapWithoutGpsDistanceIsNeverABase) {
  Workspace ws;
  ws.openAndLoad(0);
  // The later drive twice: as recorded, and with every position taken out of its rows.
  auto positioned = sourceOf(lateRecording());
  auto blind = sourceOf(lateRecording());
  std::vector<samples::GpsSampleFields> rows;
  for (const auto& row : *lateRecording().gps) {
    // The rows keep their times and their other fields and lose just the coordinates, so the lap
    // still gets a playback.
    auto fields = row.stored().fields();
    fields.latitude.reset();
    fields.longitude.reset();
    rows.push_back(fields);
  }
  blind->gps = testing::gpsTableOf(rows);
  // Two session ids are needed here. Under one id the second lap would share the first one's
  // recording, and the rows without positions would not be read.
  const auto withDistance = otherLap(lateRecording(), "O", 2);
  const auto withoutDistance = otherLap(lateRecording(), "N", 2);
  await(ws.vm->addComparisonLap(withDistance, positioned));
  await(ws.vm->addComparisonLap(withoutDistance, blind));
  ASSERT_TRUE(ws.vm->playbackOf(withoutDistance));

  const auto candidates = keysOf(ws.vm->baseCandidates());
  EXPECT_NE(std::find(candidates.begin(), candidates.end(), withDistance.key()), candidates.end());
  EXPECT_EQ(std::find(candidates.begin(), candidates.end(), withoutDistance.key()), candidates.end());
}

TEST(DesktopLapAnalysisViewModelTest, DeltasMatchTheGeneratedLapTimes) {
  Workspace ws;
  ws.openAndLoad(0);
  const auto subject = ws.lap(0);
  const auto base = *ws.vm->baseLap();
  const auto& generated = mainRecording().generated;
  ASSERT_EQ(base.key(), ws.lap(2).key());
  // Both numbers count generated laps: 1 is timed lap 0, the subject, and 3 is timed lap 2, the
  // base. The subject is the slower one, so the delta at the end is positive.
  const double expected = (generated.lapDurationMs(1) - generated.lapDurationMs(3)) / 1000.0;
  const auto series = ws.vm->deltaSeriesForLap(subject);
  ASSERT_TRUE(series);
  EXPECT_NEAR(series->points().back().value, expected, 0.005);
  // The series for the current pair and the one asked for by lap must agree at the end of the lap.
  const auto pair = ws.vm->deltaSeries();
  ASSERT_TRUE(pair);
  EXPECT_NEAR(pair->points().back().value, expected, 0.005);

  // The base itself: a flat zero line over its own duration from the subject's start.
  const auto flat = ws.vm->deltaSeriesForLap(base);
  ASSERT_TRUE(flat);
  ASSERT_EQ(flat->points().size(), 2u);
  EXPECT_EQ(flat->points().front().elapsedMs, subject.lap().startedAtMs);
  EXPECT_EQ(flat->points().back().elapsedMs, subject.lap().startedAtMs + base.lap().durationMs);
  EXPECT_EQ(flat->maxValue(), 0);

  // The other laps are aligned to the subject's clock, so the subject's own instants map to
  // themselves. It needs no projected profile either, and its placed profile is its own distance
  // profile.
  EXPECT_EQ(ws.vm->alignedInstantFor(subject, subject.lap().startedAtMs + 1234), subject.lap().startedAtMs + 1234);
  EXPECT_EQ(ws.vm->projectedProfileFor(subject), nullptr);
  EXPECT_EQ(ws.vm->placedProfileFor(subject), ws.vm->distanceProfileFor(subject));
  const auto axis = ws.vm->distanceAxis();
  ASSERT_TRUE(axis);
  EXPECT_TRUE(axis->reference());
  // Without a base the axis still exists, but it has no reference, and there is no delta series.
  ws.vm->selectBaseLap(std::nullopt);
  const auto alone = ws.vm->distanceAxis();
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->reference());
  EXPECT_EQ(ws.vm->deltaSeries(), nullptr);
}

TEST(DesktopLapAnalysisViewModelTest, ALapThatStartedLaterIsShiftedOntoTheSubjectsClock) {
  Workspace ws;
  ws.openAndLoad(0);
  auto source = sourceOf(lateRecording());
  const auto late = otherLap(lateRecording(), "O", 0);
  // The rest of the test depends on this offset of 2000 ms, so it is asserted before it is used.
  ASSERT_EQ(late.lap().startedAtMs, ws.lap(0).lap().startedAtMs + 2000);
  await(ws.vm->addComparisonLap(late, source));
  const auto subjectStart = ws.lap(0).lap().startedAtMs;
  const auto series = ws.vm->seriesForLap(late);
  ASSERT_FALSE(series->empty());
  const auto own = ws.vm->seriesForLap(ws.lap(0));
  // Both series start at the same elapsed time, although the late lap's rows were recorded 2000 ms
  // later.
  EXPECT_EQ(series->front().points().front().elapsedMs, own->front().points().front().elapsedMs);
  EXPECT_GE(series->front().points().front().elapsedMs, subjectStart);
  const auto delta = ws.vm->deltaSeriesForLap(late);
  ASSERT_TRUE(delta);
  // Without the shift this trace would start 2000 ms after the subject, outside the allowed
  // second.
  EXPECT_LT(delta->points().front().elapsedMs, subjectStart + 1000);
  // The same drive two seconds later: level with the subject all the way.
  EXPECT_NEAR(ws.vm->deltaTraceForLap(late)->points().back().deltaSeconds,
              ws.vm->deltaTraceForLap(ws.lap(0))->points().back().deltaSeconds, 0.005);
  // The two lookups answer on different clocks. For 30 s into the subject, the aligned instant
  // stays near the subject's start + 30,000, while the track position lies near the late lap's own
  // start + 30,000, which is 2000 ms more.
  const auto aligned = ws.vm->alignedInstantFor(late, subjectStart + 30'000);
  ASSERT_TRUE(aligned);
  EXPECT_NEAR(static_cast<double>(*aligned), subjectStart + 30'000, 20);
  const auto position = ws.vm->trackPositionMsFor(late, subjectStart + 30'000);
  ASSERT_TRUE(position);
  EXPECT_NEAR(static_cast<double>(*position), late.lap().startedAtMs + 30'000, 20);
}

TEST(DesktopLapAnalysisViewModelTest, PositionsAlongTheSubjectLap) {
  Workspace ws;
  ws.openAndLoad(0);
  const auto subject = ws.lap(0);
  // Fractions outside 0 to 1 are clamped to the ends of the lap instead of giving nothing: -0.2
  // reads as 0 and 1.5 as 1.
  const auto start = ws.vm->gpsAtLapFraction(-0.2);
  const auto end = ws.vm->gpsAtLapFraction(1.5);
  ASSERT_TRUE(start && end);
  EXPECT_EQ(start->elapsedMs(), ws.vm->gpsAtLapFraction(0)->elapsedMs());
  EXPECT_EQ(end->elapsedMs(), ws.vm->gpsAtLapFraction(1)->elapsedMs());
  const auto other = ws.lap(1);
  // The instant is on the subject's clock, but the upper limit is the other lap's duration. One
  // millisecond before the start or past that duration gives no position.
  EXPECT_FALSE(ws.vm->gpsAtSameElapsedInto(other, subject.lap().startedAtMs - 1));
  EXPECT_FALSE(ws.vm->gpsAtSameElapsedInto(other, subject.lap().startedAtMs + other.lap().durationMs + 1));
  EXPECT_TRUE(ws.vm->gpsAtSameElapsedInto(other, subject.lap().startedAtMs + 1000));
  EXPECT_TRUE(ws.vm->gpsAtTrackPositionOf(other, subject.lap().startedAtMs + 20'000));
  // For the subject the instant comes back unchanged, even one like 42 ms that lies before the
  // lap.
  EXPECT_EQ(ws.vm->trackPositionMsFor(subject, 42), 42);
  EXPECT_FALSE(ws.vm->pathFor(other)->empty());
}

TEST(DesktopLapAnalysisViewModelTest, ASubjectFixWithoutPositionFallsBackToTheAlignedInstant) {
  Workspace ws("B", blindRecording());
  ws.openAndLoad(0);
  const auto subject = ws.lap(0);
  const auto other = ws.lap(2);
  // 21.5 s into the lap lies inside the gap, which runs from 20 s to 23 s.
  const std::int64_t blind = subject.lap().startedAtMs + 21'500;
  const auto fix = ws.vm->gpsAt(blind);
  // The row exists and has its time; just its position is missing, which leaves the search by
  // track position without a starting point.
  ASSERT_TRUE(fix);
  ASSERT_FALSE(fix->latitude());
  EXPECT_FALSE(ws.vm->gpsAtTrackPositionOf(other, blind));
  const auto aligned = ws.vm->alignedInstantFor(other, blind);
  ASSERT_TRUE(aligned);
  // The fallback moves the aligned instant from the subject's clock to the other lap's: take off
  // the subject's start and add the other's. An aligned instant 21,400 ms after the subject's
  // start becomes the other lap's start + 21,400.
  EXPECT_EQ(ws.vm->trackPositionMsFor(other, blind),
            other.lap().startedAtMs + (*aligned - subject.lap().startedAtMs));
  // The path keeps only the positioned rows.
  const auto path = ws.vm->pathFor(subject);
  std::size_t positioned = 0;
  for (const auto& row : *blindRecording().gps) {
    // Rows at both ends of the lap are counted, and a row without latitude is left out. The path
    // must follow the same limits for the sizes to agree.
    if (row.elapsedMs() >= subject.lap().startedAtMs && row.elapsedMs() <= subject.lap().endedAtMs && row.latitude()) {
      ++positioned;
    }
  }
  EXPECT_EQ(path->size(), positioned);
}

// Builds the catalogue entry for the sessions of these tests. Segments are numbered from 0 in the
// order of the lines. Two lines that the lap crosses give three bands, since the start/finish line
// bounds the first and the last.
TestTrackPtr catalogTrackWith(std::vector<TrackSectorSplitLine> lines) {
  auto track = std::make_shared<TestTrack>();
  // The track and layout ids are the ones summaryOf puts on a session, which ties the session to
  // this entry.
  track->id = "circuit";
  track->layoutId = "full";
  track->startFinishLine = circuit().startFinishLine();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    track->segments.push_back({"s" + std::to_string(i), static_cast<std::int64_t>(i), lines[i]});
  }
  return track;
}

TEST(DesktopLapAnalysisViewModelTest, CuratedEstimatedAndMissedSectorLines) {
  testing::ScopedAppLogging logging;
  {
    Workspace ws;
    ws.catalogue->tracks = {catalogTrackWith(circuit().sectorLines())};
    ws.openAndLoad(0);
    EXPECT_FALSE(ws.vm->sectorsAreEstimated());
    EXPECT_EQ(ws.vm->sectorBands()->size(), 3u);
    EXPECT_EQ(ws.vm->sectorMarkerPositions().size(), 2u);
    const auto resolved = logging.recordsOf(kScope, "Lap analysis sectors resolved.");
    ASSERT_FALSE(resolved.empty());
    EXPECT_EQ(fieldText(resolved.back(), "source"), "curated");
  }
  {
    Workspace ws;
    // The catalogue is empty in this block, so the sector lines have to be estimated.
    ws.openAndLoad(0);
    EXPECT_TRUE(ws.vm->sectorsAreEstimated());
    EXPECT_FALSE(ws.vm->sectorBands()->empty());
  }
  {
    // A line the lap never crosses: no bands, every marker still placed.
    auto lines = circuit().sectorLines();
    auto far = lines.front();
    // 0.05 degrees of latitude is roughly 5.5 km, which moves the copied line clear of the lap.
    far.latitude += 0.05;
    lines.push_back(far);
    Workspace ws;
    ws.catalogue->tracks = {catalogTrackWith(lines)};
    ws.openAndLoad(0);
    EXPECT_TRUE(ws.vm->sectorBands()->empty());
    EXPECT_EQ(ws.vm->sectorMarkerPositions().size(), 3u);
  }
}

TEST(DesktopLapAnalysisViewModelTest, OnlyTheLaterOfTwoSectorResolutionsStores) {
  Workspace ws;
  ws.openAndLoad(0);
  // The first resolution reads a catalogue with the curated lines but finishes last.
  Completer<void> gate;
  // Shared with the loader, so the loader can tell the first call from the second and the test can
  // see when the first one has begun.
  auto calls = std::make_shared<int>(0);
  DesktopLapAnalysisViewModelOptions options;
  const auto curated = catalogTrackWith(circuit().sectorLines());
  options.loadTrackCatalog = [calls, gate, curated]() -> QCoro::Task<std::vector<TestTrackPtr>> {
    const bool first = ++*calls == 1;
    if (first) {
      // The first call is parked here until the test completes the gate. The second skips this
      // branch and returns an empty catalogue at once.
      auto waiting = gate.future().wait();
      co_await std::move(waiting);
      co_return std::vector<TestTrackPtr>{curated};
    }
    co_return std::vector<TestTrackPtr>{};
  };
  DesktopLapAnalysisViewModel vm(ws.source, ws.vm->session(), std::make_shared<testing::FixedUnitPreferences>(),
                                 options);
  vm.openLap(timedLap(vm.session().laps, 0));
  auto loading = vm.load();
  // The first resolution has to be inside the loader before the second starts. Otherwise the
  // second could make call number one and be the one that waits at the gate.
  testing::runLoopUntil([&] { return *calls == 1; });
  vm.adoptSession(vm.session());  // a second resolution, not waited for
  // Taken after the second resolution began, so the wait covers that one. Waiting for the parked
  // first one would not end, as the gate is still closed.
  auto ready = vm.sectorsReady();
  await(ready.wait());
  EXPECT_TRUE(vm.sectorsAreEstimated());
  gate.complete();
  await(std::move(loading));
  // The late result carried the curated lines. Had it been stored, the sectors would no longer
  // count as estimated.
  EXPECT_TRUE(vm.sectorsAreEstimated());
  vm.dispose();
}

TEST(DesktopLapAnalysisViewModelTest, CornersOfALap) {
  Workspace ws;
  ws.openAndLoad(0);
  const auto lap = ws.lap(0);
  const auto apexes = ws.vm->cornerApexElapsedMsFor(lap);
  ASSERT_GE(apexes->size(), 2u);
  // The same list comes back, so a repeated call does not measure the corners again.
  EXPECT_EQ(ws.vm->cornerApexElapsedMsFor(lap), apexes);
  for (const auto apex : *apexes) {
    EXPECT_GE(apex, lap.lap().startedAtMs);
    EXPECT_LE(apex, lap.lap().endedAtMs);
  }
  // Without named corners on the catalogue there is no corner under the cursor.
  EXPECT_EQ(ws.vm->cursorCornerAt(lap, (*apexes)[0]), std::nullopt);

  // The subject rotates through the circuit's corners against the base, measured once per pair.
  const auto rotations = ws.vm->cornerRotations();
  ASSERT_TRUE(rotations);
  EXPECT_FALSE(rotations->empty());
  EXPECT_EQ(ws.vm->cornerRotations(), rotations);
  ws.vm->selectBaseLap(lap);
  EXPECT_EQ(ws.vm->cornerRotations(), nullptr);  // the subject is the base
}

// The catalogue names the circuit's first three bends: with a turn number beside the name, with a name that
// is the turn itself, without a turn.
TEST(DesktopLapAnalysisViewModelTest, TheCornerUnderTheCursorReadsItsTurnAndName) {
  const auto bends = testing::bendsOf(circuit());
  ASSERT_GE(bends.size(), 3u);
  // One entry for each form of the label. Hairpin differs from its turn 1, so both are shown; T2
  // would only repeat turn 2, so it stands once; Esses has no turn and is shown by name.
  const std::pair<const char*, std::optional<std::string>> names[] = {{"Hairpin", "1"}, {"T2", "2"}, {"Esses", std::nullopt}};
  // A copy is extended, so the named corners are complete before the track is handed over as a
  // shared catalogue entry.
  auto track = std::make_shared<TestTrack>(*catalogTrackWith(circuit().sectorLines()));
  for (std::size_t i = 0; i < 3; ++i) {
    // The corner is put at the middle of its bend, near where the measured apex falls. The checks
    // below pair apex i with name i, so apexes and bends must come in the same order along the
    // lap.
    const auto at = circuit().pointAt(bends[i].middle);
    TrackNamedCorner corner;
    corner.name = names[i].first;
    corner.turn = names[i].second;
    corner.direction = bends[i].direction;
    corner.latitude = at.latitude;
    corner.longitude = at.longitude;
    track->namedCorners.push_back(std::move(corner));
  }
  Workspace ws;
  ws.catalogue->tracks = {track};
  ws.openAndLoad(0);
  const auto lap = ws.lap(0);
  const auto apexes = ws.vm->cornerApexElapsedMsFor(lap);
  ASSERT_GE(apexes->size(), 3u);
  EXPECT_EQ(ws.vm->cursorCornerAt(lap, (*apexes)[0]), "T1 · Hairpin");
  EXPECT_EQ(ws.vm->cursorCornerAt(lap, (*apexes)[1]), "T2");
  EXPECT_EQ(ws.vm->cursorCornerAt(lap, (*apexes)[2]), "Esses");
  // One millisecond outside the lap, at either end, gives no corner.
  EXPECT_EQ(ws.vm->cursorCornerAt(lap, lap.lap().startedAtMs - 1), std::nullopt);
  EXPECT_EQ(ws.vm->cursorCornerAt(lap, lap.lap().endedAtMs + 1), std::nullopt);
}

// A refreshed summary whose laps changed (the in lap by a millisecond): the optimal laps are forgotten.
void adoptChangedLaps(DesktopLapAnalysisViewModel& vm) {
  auto changed = vm.session();
  // Changing the last lap leaves the timed laps, which the tests open and compare, as they were.
  // One millisecond is enough for the list to differ from the adopted one.
  changed.laps.back().durationMs += 1;
  vm.adoptSession(changed);
}

// Finds this session's own optimal lap and not the day's, which has a different origin. The result
// is a copy and stays usable after the model's list changes.
std::optional<ComparisonLap> listedOptimal(const DesktopLapAnalysisViewModel& vm) {
  for (const auto& lap : vm.addedLaps()) {
    if (lap.origin() == ComparisonLapOrigin::optimalLap) return lap;
  }
  return std::nullopt;
}

TEST(DesktopLapAnalysisViewModelTest, ThisSessionsOptimalLapIsListedHiddenAndSharedByCallers) {
  testing::ScopedAppLogging logging;
  Workspace ws;
  ws.openAndLoad(0);
  // The test has not asked for this lap. It was seeded after the sectors were resolved, and
  // seeding lists a lap without drawing it.
  const auto listed = listedOptimal(*ws.vm);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->key(), "optimal/S");
  EXPECT_FALSE(ws.vm->isShown(*listed));
  ASSERT_TRUE(ws.vm->playbackOf(*listed));
  EXPECT_LE(listed->lap().durationMs, timedLap(ws.vm->session().laps, 1).durationMs);

  // Both requests are started before either is awaited. The single log record shows that they
  // share the resolution made by the seeding.
  auto first = ws.vm->optimalLap(false);
  auto second = ws.vm->optimalLap(false);
  EXPECT_EQ(await(std::move(first))->key(), "optimal/S");
  EXPECT_EQ(await(std::move(second))->key(), "optimal/S");
  EXPECT_EQ(logging.recordsOf(kScope, "Optimal lap resolved.").size(), 1u);

  // Today's lap needs the library and the day analysis: none here, with its reason.
  EXPECT_EQ(await(ws.vm->optimalLap(true)), std::nullopt);
  EXPECT_EQ(await(ws.vm->videoOptimalLapToday()), std::nullopt);
  const auto today = logging.recordsOf(kScope, "Today has no optimal lap to offer.");
  ASSERT_FALSE(today.empty());
  EXPECT_EQ(fieldText(today.front(), "reason"), "no_library");
  EXPECT_EQ(ws.vm->optimalFootageFor(*listed), nullptr);
}

// Streams per session id; an id not held fails, as a session whose telemetry cannot be read.
class DayStreamSource : public session::SessionStreamSource {
 public:
  // Holds plain pointers, so the recordings must outlive the source. The static ones do.
  std::map<std::string, const Recording*> recordings;

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary session) override {
    const auto* recording = find(session);
    samples::GpsSampleListPtr gps = recording->gps;
    co_return gps;
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary session) override {
    const auto* recording = find(session);
    samples::TelemetrySampleListPtr obd = recording->obd;
    co_return obd;
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    co_return session::emptyHeartRateRows();
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    co_return session::SessionCanBusChannelData{};
  }

 private:
  const Recording* find(const SessionRecordingSummary& session) const {
    const auto found = recordings.find(session.id);
    // The loaders call this inside their coroutine bodies, so the exception travels in the task
    // and surfaces where the task is awaited, not at the call.
    if (found == recordings.end()) throw std::runtime_error("unreadable");
    return found->second;
  }
};

// A second drive of the same morning whose third timed lap is the fastest of the day.
const Recording& quickerRecording() {
  static const auto recording = [] {
    testing::SyntheticSessionOptions options;
    options.rateHz = 10;
    // Factor 1.08 stands in fourth place, behind the out lap and two timed laps, and so becomes
    // timed lap 2.
    options.laps = {{1.0}, {1.0}, {1.0}, {1.08}, {1.0}};
    options.standingStartSeconds = 1;
    options.seed = 11;
    Recording r{testing::generateSyntheticSession(circuit(), options), {}, {}, {}};
    r.gps = r.generated.rows();
    r.obd = testing::syntheticObdRows(r.generated);
    r.laps = lap_timing::recomputeRecordedLaps(r.gps, circuit().startFinishLine(), 0us);
    return r;
  }();
  return recording;
}

// The analysed session S and the day's library: T (same layout, car and local day), U (another day), V
// (another car) and W (the same day, unreadable).
struct DayWorkspace {
  explicit DayWorkspace(bool withOthers = true) : source(std::make_shared<DayStreamSource>()) {
    const auto day = [](const Recording& recording, std::string id, std::int64_t hoursLater, std::string car) {
      auto session = summaryOf(recording, std::move(id));
      session.carId = std::move(car);
      // Counted from 09:00 local time: 2, 3 and 4 hours later are 11:00, 12:00 and 13:00 of the
      // same day, while 24 hours later falls on the next day.
      session.startedAt = DateTime::local(2026, 8, 1, 9).plusMilliseconds(hoursLater * 3'600'000);
      // The stop set by summaryOf belongs to a different start, so it is worked out again from
      // this one.
      session.stoppedAt = session.startedAt.plusMilliseconds(recording.generated.durationMs() + 1000);
      return session;
    };
    library.push_back(day(mainRecording(), "S", 0, "gt86"));
    if (withOthers) {
      library.push_back(day(quickerRecording(), "T", 2, "gt86"));
      library.push_back(day(quickerRecording(), "U", 24, "gt86"));
      library.push_back(day(quickerRecording(), "V", 3, "civic"));
      library.push_back(day(quickerRecording(), "W", 4, "gt86"));
    }
    source->recordings = {{"S", &mainRecording()}, {"T", &quickerRecording()}, {"U", &quickerRecording()},
                          {"V", &quickerRecording()}};
    DesktopLapAnalysisViewModelOptions options;
    options.loadTrackCatalog = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return {}; };
    // The loader keeps this object's address, so the workspace must not move. The library is
    // copied when the loader runs, which lets a test change it beforehand, and the counter shows
    // how often it was read.
    options.loadLibrarySessions = [this]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
      ++libraryLoads;
      std::vector<SessionRecordingSummary> sessions = library;
      co_return sessions;
    };
    options.dayOptimalPreparer = std::make_shared<DayOptimalLapPreparer>(source);
    // The analysed session is the library's own entry S, so the two agree on start, car and laps.
    vm = std::make_unique<DesktopLapAnalysisViewModel>(source, library.front(),
                                                       std::make_shared<testing::FixedUnitPreferences>(), options);
  }
  void openAndLoad() {
    vm->openLap(timedLap(vm->session().laps, 0));
    await(vm->load());
    auto ready = vm->sectorsReady();
    await(ready.wait());
    testing::drainEvents();
  }

  std::shared_ptr<DayStreamSource> source;
  std::vector<SessionRecordingSummary> library;
  int libraryLoads = 0;
  // Declared last and so destroyed first, while the library and the counter that its loader uses
  // still exist.
  std::unique_ptr<DesktopLapAnalysisViewModel> vm;
};

std::optional<ComparisonLap> addedOf(const DesktopLapAnalysisViewModel& vm, ComparisonLapOrigin origin) {
  for (const auto& lap : vm.addedLaps()) {
    if (lap.origin() == origin) return lap;
  }
  return std::nullopt;
}

TEST(DesktopLapAnalysisViewModelTest, TodaysOptimalLapTakesEachSectionFromTheDaysQuickestPass) {
  testing::ScopedAppLogging logging;
  DayWorkspace ws;
  ws.openAndLoad();
  const auto own = await(ws.vm->optimalLap(false));
  const auto today = await(ws.vm->optimalLap(true));
  ASSERT_TRUE(own);
  ASSERT_TRUE(today) << "the day analysis is connected";
  EXPECT_EQ(today->key(), "optimal-today/S");
  EXPECT_EQ(today->origin(), ComparisonLapOrigin::optimalLapToday);
  // S and T: U drove another day, V another car, W could not be read.
  EXPECT_EQ(ws.vm->todaySessionCount(), 2);
  const auto skipped = logging.recordsOf(kScope, "Some of today's sessions could not be read for the optimal lap.");
  ASSERT_EQ(skipped.size(), 1u);
  // The one skipped session is W. U and V do not count as skipped, because they belong to another
  // day or another car.
  EXPECT_EQ(*skipped.front().fields->find("skipped"), LogValue(std::int64_t{1}));
  // T's quicker lap makes the day's optimal lap quicker than this session's own, and no slower than T's best.
  EXPECT_LT(today->lap().durationMs, own->lap().durationMs - 500);
  EXPECT_LE(today->lap().durationMs, timedLap(quickerRecording().laps, 2).durationMs + 10);

  // Listed by default, not drawn, with stitched telemetry spanning the lap.
  const auto listed = addedOf(*ws.vm, ComparisonLapOrigin::optimalLapToday);
  ASSERT_TRUE(listed);
  EXPECT_FALSE(ws.vm->isShown(*listed));
  const auto playback = ws.vm->playbackOf(*listed);
  ASSERT_TRUE(playback);
  ASSERT_GT(playback->gpsSamples()->size(), 100u);
  // The stitched rows run on a clock that starts with the lap, so the last elapsed time is
  // compared with the duration itself, with no lap start added.
  EXPECT_NEAR(static_cast<double>((*playback->gpsSamples())[playback->gpsSamples()->size() - 1].elapsedMs()),
              static_cast<double>(today->lap().durationMs), 2.0);
  // One library read for the seeding and the explicit asks alike.
  EXPECT_EQ(ws.libraryLoads, 1);
}

TEST(DesktopLapAnalysisViewModelTest, TodayAloneGivesItsOptimalLapOnRequestWithoutListingItTwice) {
  testing::ScopedAppLogging logging;
  DayWorkspace ws(false);
  ws.openAndLoad();
  // An explicit request is answered even though the day holds a single session. The day's lap is
  // just not put in the list beside the session's own.
  const auto today = await(ws.vm->optimalLap(true));
  ASSERT_TRUE(today);
  EXPECT_EQ(ws.vm->todaySessionCount(), 1);
  EXPECT_FALSE(addedOf(*ws.vm, ComparisonLapOrigin::optimalLapToday));
  EXPECT_FALSE(logging.recordsOf(kScope, "Today is this session alone; its optimal lap is not listed twice.").empty());
}

// S driven with its first timed lap quicker over the first half of the circuit and its second over the second
// half, both slower than T's quickest lap: S's quickest filmed passes lie on two laps.
const Recording& halfQuickRecording() {
  static const auto recording = [] {
    const double half = circuit().lengthMetres() / 2;
    testing::SyntheticSessionOptions options;
    options.rateHz = 10;
    // A range gives start, end and speed factor along the circuit: the second entry is quicker
    // from 0 to half the length, the third from there to the end. The first entry is the out lap,
    // so these two are timed laps 0 and 1.
    options.laps = {{1.0}, {1.0, {{0, half, 1.05}}}, {1.0, {{half, 2 * half, 1.05}}}, {1.0}, {1.0}};
    options.standingStartSeconds = 1;
    Recording r{testing::generateSyntheticSession(circuit(), options), {}, {}, {}};
    r.gps = r.generated.rows();
    r.obd = testing::syntheticObdRows(r.generated);
    r.laps = lap_timing::recomputeRecordedLaps(r.gps, circuit().startFinishLine(), 0us);
    return r;
  }();
  return recording;
}

// Only S was filmed, while T drove the day's quickest sections: the day's optimal lap plays no footage, and
// today's Video Optimal follows the plan's cuts through S's own laps, each section at its own pace.
TEST(DesktopLapAnalysisViewModelTest, TodaysVideoOptimalFollowsTheFilmedCutsAcrossLaps) {
  testing::ScopedAppLogging logging;
  DayWorkspace ws;
  {
    // S is replaced in the library and in the source together, because its summary and its rows
    // must describe the same drive.
    auto s = summaryOf(halfQuickRecording(), "S");
    s.carId = "gt86";
    s.startedAt = DateTime::local(2026, 8, 1, 9);
    s.stoppedAt = s.startedAt.plusMilliseconds(halfQuickRecording().generated.durationMs() + 1000);
    ws.library.front() = s;
    ws.source->recordings["S"] = &halfQuickRecording();
  }
  // The footage is as long as the session from start to stop, so it covers the laps of S
  // completely.
  const std::int64_t filmedMs = halfQuickRecording().generated.durationMs() + 1000;
  auto preparer = std::make_shared<video_export::DayOptimalVideoExportPreparer>(
      nullptr, [filmedMs](SessionRecordingSummary session) -> QCoro::Task<std::vector<session_video::SessionVideoSegment>> {
        std::vector<session_video::SessionVideoSegment> links;
        // A session other than S gets an empty list of links, which rules out T's sections for a
        // filmed lap.
        if (session.id == "S") {
          links.push_back({.localPath = "/footage/S.mp4", .sourceId = "gopro", .groupId = "G", .chapterIndex = 0,
                           .sessionStartMs = 0, .sessionEndMs = filmedMs, .durationMs = filmedMs});
        }
        co_return links;
      });
  // The workspace built its model from the earlier S and without a video preparer, so that model
  // is dropped and a new one put in its place. openAndLoad then works on the new one.
  ws.vm.reset();
  DesktopLapAnalysisViewModelOptions options;
  options.loadTrackCatalog = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return {}; };
  // The loader refers to the workspace, which owns the model and keeps the library alive for as
  // long as the model exists.
  options.loadLibrarySessions = [&ws]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
    std::vector<SessionRecordingSummary> sessions = ws.library;
    co_return sessions;
  };
  options.dayOptimalPreparer = std::make_shared<DayOptimalLapPreparer>(ws.source);
  options.dayOptimalVideoPreparer = preparer;
  ws.vm = std::make_unique<DesktopLapAnalysisViewModel>(ws.source, ws.library.front(),
                                                        std::make_shared<testing::FixedUnitPreferences>(), options);
  ws.openAndLoad();

  const auto today = await(ws.vm->optimalLap(true));
  const auto video = await(ws.vm->videoOptimalLapToday());
  ASSERT_TRUE(today);
  ASSERT_TRUE(video) << "T's sections are not filmed, so S's passes stand in for them";
  EXPECT_EQ(video->origin(), ComparisonLapOrigin::videoOptimalToday);
  // The day's plain optimal lap contains sections driven by T, for which there is no video, so it
  // has no footage to play.
  EXPECT_EQ(ws.vm->optimalFootageFor(*today), nullptr);
  const auto footage = ws.vm->optimalFootageFor(*video);
  ASSERT_NE(footage, nullptr);
  ASSERT_NE(footage->plan, nullptr);
  EXPECT_TRUE(footage->isDayPlan);
  EXPECT_NE(footage->overlaySource, nullptr);

  // Every cut is S's footage, taken from more than one of S's laps, and the cuts follow one another.
  const auto& segments = footage->plan->segments();
  ASSERT_GE(segments.size(), 2u);
  std::set<std::int64_t> laps;
  std::int64_t expectedOffset = 0;
  for (const auto& segment : segments) {
    // A cut without a session key counts as one from the analysed session.
    EXPECT_EQ(segment.sessionKey.value_or(ws.library.front().storageKey()), ws.library.front().storageKey());
    // A cut starts in the output where the ones before it end. After cuts of 20,000 and 15,000 ms
    // the next offset must be 35,000, so gaps and overlaps both fail.
    EXPECT_EQ(segment.outputOffsetMs, expectedOffset);
    expectedOffset += segment.telemetryEndMs - segment.telemetryStartMs;
    laps.insert(segment.lap);
  }
  // The quick halves lie on two laps. A plan cut from one lap would have missed a quicker filmed
  // pass.
  EXPECT_GE(laps.size(), 2u);
  // A substituted pass is no quicker than the day's best section it stands in for.
  EXPECT_GE(video->lap().durationMs, today->lap().durationMs);
  EXPECT_EQ(video->lap().durationMs, footage->plan->lapDurationMs());

  // Its telemetry follows the cuts on one ascending clock that spans the lap.
  const auto playback = ws.vm->playbackOf(*video);
  ASSERT_TRUE(playback);
  const auto& gps = *playback->gpsSamples();
  ASSERT_GT(gps.size(), 100u);
  // The times must rise strictly: two rows with the same time at a cut fail just as a step
  // backwards does.
  for (std::size_t i = 1; i < gps.size(); ++i) ASSERT_LT(gps[i - 1].elapsedMs(), gps[i].elapsedMs()) << i;
  // Rows are 100 ms apart, so the last one may fall short of the lap's end by about one step. The
  // 150 ms allow for that.
  EXPECT_NEAR(static_cast<double>(gps[gps.size() - 1].elapsedMs()), static_cast<double>(video->lap().durationMs), 150.0);
  const auto prepared = logging.recordsOf(kScope, "Today's Video Optimal prepared.");
  ASSERT_EQ(prepared.size(), 1u);
  // Counts the sections where a filmed pass of S stands in for a quicker one without video. T
  // drove the day's quickest sections, so there must be at least one.
  const auto* substituted = prepared.front().fields->find("substituted");
  ASSERT_NE(substituted, nullptr);
  const auto* count = substituted->getIf<std::int64_t>();
  ASSERT_NE(count, nullptr);
  EXPECT_GE(*count, 1);
}

// Resolution A fails after forgetting stored resolution B under the same flag: B stays the shared one.
TEST(OptimalLapMemoTest, AFailedResolutionDropsOnlyItsOwnEntry) {
  // The flag is the key and the entry is the future of a running or finished resolution, so
  // callers with the same flag share one result.
  OptimalLapMemo<bool, int> memo;
  Completer<int> first;
  Completer<int> today;
  memo.store(false, first.future());
  memo.store(true, today.future());

  memo.clear();  // the optimal laps are forgotten
  // Clearing forgot both flags. Today's future is stored again so that the checks below can show
  // that the other flag's entry is left alone.
  memo.store(true, today.future());
  Completer<int> second;
  memo.store(false, second.future());
  // The first resolution fails late and names its own future. The entry now holds a different one,
  // so nothing is dropped and later callers go on sharing the newer resolution.
  EXPECT_FALSE(memo.dropIfStill(false, first.future()));
  EXPECT_EQ(memo.find(false), second.future());

  // This future is the stored one, so the entry is removed.
  EXPECT_TRUE(memo.dropIfStill(false, second.future()));
  EXPECT_EQ(memo.find(false), std::nullopt);  // the next call resolves again
  EXPECT_EQ(memo.find(true), today.future());  // the other flag keeps its own
}

TEST(DesktopLapAnalysisViewModelTest, AReResolvedOptimalLapReplacesItsCopyInPlace) {
  Workspace ws;
  ws.openAndLoad(0);
  const auto listed = listedOptimal(*ws.vm);
  ASSERT_TRUE(listed);
  // With the optimal lap chosen as base, its replacement has to keep that choice as well as its
  // place in the list.
  ws.vm->selectBaseLap(listed);
  const auto listedBefore = ws.vm->addedLaps();
  // The position is taken from a copy of the list made before the change, so it can be compared
  // with the list afterwards.
  const auto index = std::find(listedBefore.begin(), listedBefore.end(), *listed) - listedBefore.begin();
  const auto before = ws.vm->playbackOf(*listed);

  adoptChangedLaps(*ws.vm);
  ws.settleOptimals();
  const auto after = ws.vm->addedLaps();
  ASSERT_GT(after.size(), static_cast<std::size_t>(index));
  EXPECT_EQ(after[static_cast<std::size_t>(index)].key(), listed->key());
  ASSERT_TRUE(ws.vm->baseLap());
  EXPECT_EQ(ws.vm->baseLap()->key(), listed->key());
  // The key is unchanged but the playback is a different one, so the lap was built again from the
  // refreshed laps and not carried over.
  EXPECT_NE(ws.vm->playbackOf(*listed), before);
}

TEST(DesktopLapAnalysisViewModelTest, ARemovedOptimalLapStaysOffUntilAddedAgain) {
  Workspace ws;
  ws.openAndLoad(0);
  const auto listed = listedOptimal(*ws.vm);
  ASSERT_TRUE(listed);
  ws.vm->removeComparisonLap(*listed);
  // A load seeds the optimal laps again, so the removal has to be remembered across it.
  await(ws.vm->load());
  ws.settleOptimals();
  EXPECT_FALSE(listedOptimal(*ws.vm));

  // Forgotten by a refreshed summary and not yet resolved again: adding it fails.
  adoptChangedLaps(*ws.vm);
  // Nothing is settled between the changed laps and this add, so no new optimal lap is at hand
  // yet. The copy from before the change is not accepted in its place.
  await(ws.vm->addComparisonLap(*listed, ws.source));
  EXPECT_EQ(ws.vm->addLapError(), "optimal_unavailable");
  EXPECT_FALSE(listedOptimal(*ws.vm));
  ws.settleOptimals();

  // Resolved again, an explicit add draws it and lists it on later loads.
  const auto lap = await(ws.vm->optimalLap(false));
  ASSERT_TRUE(lap);
  await(ws.vm->addComparisonLap(*lap, ws.source));
  EXPECT_EQ(ws.vm->addLapError(), std::nullopt);
  ASSERT_TRUE(listedOptimal(*ws.vm));
  // An explicit add draws the lap, whereas seeding lists it hidden.
  EXPECT_TRUE(ws.vm->isShown(*lap));
  // The lap is hidden again before the load, so it is not being drawn that puts it in the list
  // afterwards. The explicit add has cancelled the earlier removal.
  ws.vm->toggleShownLap(*lap);
  await(ws.vm->load());
  ws.settleOptimals();
  EXPECT_TRUE(listedOptimal(*ws.vm));
}

}  // namespace
}  // namespace quorvane::lap_analysis
