/*
 * Checks how the best sector times of earlier sessions are gathered for a live session. A scripted
 * source supplies the session list and GPS rows, the loader picks the sessions that fit the query,
 * times them in small groups and merges the results per sector, and finished sessions are
 * remembered for the next load. The tests follow that path from selection through grouping, memory
 * and merging to failure, where one doubtful session empties the whole result. The hash behind the
 * memory's key is checked last, on its own.
 */
#include "core/features/lap_timing/data/live_sector_history_loader.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/samples/domain/gps_sample_rows.h"
#include "core/platform/async/completer.h"
#include "tests/support/fake_track_layout_catalog.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;
using testing::SyntheticTrack;
using Bests = std::vector<OptionalSectorMicros>;

// Sessions are placed relative to this moment, which is also the start that query() gives the live
// session.
const DateTime kCurrentStart = DateTime::utc(2026, 6, 1, 12, 0);

const SyntheticTrack& circuit() {
  // Built on first use and kept until the program ends, so the returned reference stays valid
  // across tests.
  static const SyntheticTrack track = SyntheticTrack::circuit();
  return track;
}

// Three flying laps round the synthetic circuit, generated once.
const testing::SyntheticSession& generatedLaps() {
  static const testing::SyntheticSession session = testing::generateSyntheticSession(circuit());
  return session;
}

// An earlier session of the car on the circuit, `hoursBefore` the current one, with the generated laps.
SessionRecordingSummary earlier(std::string id, double hoursBefore, std::string car = "car") {
  SessionRecordingSummary s;
  s.id = std::move(id);
  s.carId = std::move(car);
  s.trackId = "circuit";
  s.layoutId = "full";
  // A positive value lies before the current start and a negative one after it: 2 gives 10:00 and
  // −1 gives 13:00.
  s.startedAt = kCurrentStart.plusMilliseconds(static_cast<std::int64_t>(-hoursBefore * 3'600'000));
  s.recordedUtcOffsetMinutes = 0;
  // Sessions made here have the same laps, so tests tell them apart by id, car, layout and start.
  s.laps = recomputeRecordedLaps(generatedLaps().rows(), circuit().startFinishLine(), 0us);
  return s;
}

// The library: sessions and their GPS rows (none for a session listed without rows). GPS loads may be
// held open to watch how many run at once.
class ScriptedSessionSource final : public SectorHistorySessionSource {
 public:
  std::vector<SessionRecordingSummary> sessions;
  std::map<std::string, samples::GpsSampleListPtr> rows;
  bool listFails = false;
  bool holdGpsLoads = false;
  std::vector<std::string> gpsLoads;
  std::vector<Completer<void>> heldLoads;
  int inFlight = 0;
  // The highest number of loads open at once, kept because inFlight falls again as loads finish.
  int mostInFlight = 0;

  void add(SessionRecordingSummary session, bool withGps = true) {
    // The id has to be read before the session is moved into the list on the next line.
    if (withGps) rows[session.id] = generatedLaps().rows();
    sessions.push_back(std::move(session));
  }
  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() override {
    if (listFails) throw std::runtime_error("The session list is not confirmed complete.");
    std::vector<SessionRecordingSummary> copy = sessions;
    co_return copy;
  }
  // The session is taken by value, so the coroutine owns its copy and can still read the id after
  // being held.
  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary session) override {
    gpsLoads.push_back(session.id);
    // Counted before the possible wait and taken off after it, so a held load remains in flight
    // until the test completes it.
    mostInFlight = std::max(mostInFlight, ++inFlight);
    if (holdGpsLoads) {
      heldLoads.emplace_back();
      co_await heldLoads.back().future().wait();
    }
    --inFlight;
    const auto found = rows.find(session.id);
    // A session added without rows yields a null list, not an empty one.
    co_return found == rows.end() ? nullptr : found->second;
  }
};

class LiveSectorHistoryLoaderTest : public ::testing::Test {
 protected:
  testing::ScopedAppLogging logging;
  // Members are set up in the order they are declared, so source and catalog must stay above the
  // loader that is built from them.
  std::shared_ptr<ScriptedSessionSource> source = std::make_shared<ScriptedSessionSource>();
  std::shared_ptr<testing::FakeTrackLayoutCatalog> catalog = std::make_shared<testing::FakeTrackLayoutCatalog>();
  LiveSectorHistoryLoader loader{source, catalog};

  static LiveSectorHistoryQuery query(std::string car = "car") {
    LiveSectorHistoryQuery q;
    q.carId = std::move(car);
    q.sessionKey = "current";
    q.layoutId = "full";
    q.splitLines = circuit().sectorLines();
    // Split lines lie between sectors, so there is one sector more than lines: two lines make the
    // three sectors expected below.
    q.sectorCount = static_cast<std::int64_t>(q.splitLines.size()) + 1;
    q.startedAt = kCurrentStart;
    q.trackId = "circuit";
    return q;
  }
  LiveSectorHistory load(LiveSectorHistoryQuery q = query()) { return testing::await(loader.load(std::move(q))); }
  std::size_t warnings(std::string_view message) { return logging.recordsOf("sector_integrity", message).size(); }
};

TEST_F(LiveSectorHistoryLoaderTest, WithoutEarlierSessionsOfTheCarAndLayoutEverySectorIsOpen) {
  source->add(earlier("other car", 2, "another-car"));
  SessionRecordingSummary later = earlier("later", -1);
  source->add(later);
  SessionRecordingSummary otherLayout = earlier("club", 2);
  otherLayout.layoutId = "club";
  source->add(otherLayout);

  const LiveSectorHistory history = load();
  EXPECT_EQ(history.sectorBestMicros, Bests(3));
  EXPECT_TRUE(history.complete);
  EXPECT_EQ(history.scannedSessions, 0);
  EXPECT_EQ(history.donorSessions, 0);
  // The three sessions fail on car, start time and layout in turn, and are dropped before any GPS
  // rows are read.
  EXPECT_TRUE(source->gpsLoads.empty());

  LiveSectorHistoryQuery noLines = query();
  noLines.splitLines.clear();
  // Without split lines there is nothing to time, and the result equals a default history although
  // the query is otherwise valid.
  EXPECT_EQ(load(noLines), LiveSectorHistory{});
}

TEST_F(LiveSectorHistoryLoaderTest, AnEarlierSessionGivesTheBestsItsGpsTimes) {
  source->add(earlier("a", 2));
  const LiveSectorHistory history = load();
  const SessionRecordingSummary a = earlier("a", 2);
  const Bests direct = historicalSectorBestMicros(kCurrentStart, generatedLaps().rows(), circuit().sectorLines(), 3, a);
  ASSERT_EQ(direct.size(), 3u);
  // Guards the comparison below, which would also hold if both sides had no times.
  EXPECT_TRUE(direct[0] && direct[1] && direct[2]);
  EXPECT_EQ(history.sectorBestMicros, direct);
  EXPECT_EQ(history.donorSessions, 1);
}

TEST_F(LiveSectorHistoryLoaderTest, CandidatesAreTimedThreeAtATime) {
  for (int i = 0; i < 7; ++i) source->add(earlier("s" + std::to_string(i), 2 + i));
  source->holdGpsLoads = true;
  auto loading = loader.load(query());
  std::vector<std::size_t> groups;
  std::size_t released = 0;
  while (groups.size() < 3) {
    // Waits for a load that has not been released yet, which marks the start of the next group.
    ASSERT_TRUE(testing::runLoopUntil([&] { return source->heldLoads.size() > released; })) << groups.size();
    // Lets the rest of the group arrive, as counting at its first load could give too low a
    // number.
    testing::drainEvents();
    groups.push_back(static_cast<std::size_t>(source->inFlight));
    // The size is fixed before anything is released, because completing a load may let the next
    // group start, and those loads must be counted before they are released.
    const std::size_t held = source->heldLoads.size();
    for (; released < held; ++released) source->heldLoads[released].complete();
  }
  const LiveSectorHistory history = testing::await(std::move(loading));
  EXPECT_EQ(groups, (std::vector<std::size_t>{3, 3, 1}));
  // The peak also catches groups that overlap between two counts.
  EXPECT_EQ(source->mostInFlight, 3);
  EXPECT_EQ(history.scannedSessions, 7);
  EXPECT_EQ(history.donorSessions, 7);
}

// Only sessions whose laps all ended before the current start are remembered, and only for one car,
// track, layout and sector count.
TEST_F(LiveSectorHistoryLoaderTest, TheMemoServesCausalSessionsUntilTheScopeChanges) {
  source->add(earlier("done", 2));
  // Started a minute before the current session, so its laps were still running at its start.
  source->add(earlier("running", 1.0 / 60));
  load();
  EXPECT_EQ(source->gpsLoads, (std::vector<std::string>{"done", "running"}));
  EXPECT_EQ(loader.memoSize(), 1u);

  // Cleared so that the next list shows just the loads of the second run.
  source->gpsLoads.clear();
  const LiveSectorHistory again = load();
  EXPECT_EQ(source->gpsLoads, (std::vector<std::string>{"running"}));
  EXPECT_EQ(again.donorSessions, 1);  // the running session's laps do not count yet

  load(query("another-car"));
  // The other car has no candidates here, yet asking for it is enough to drop what was remembered
  // for the first.
  EXPECT_EQ(loader.memoSize(), 0u);
  source->gpsLoads.clear();
  load();
  EXPECT_EQ(source->gpsLoads, (std::vector<std::string>{"done", "running"}));
}

TEST_F(LiveSectorHistoryLoaderTest, BestsMergePerSectorOverTheDonors) {
  source->add(earlier("first", 3));
  source->add(earlier("second", 2));
  source->add(earlier("silent", 1));
  const std::map<std::string, Bests> timed = {
      {"first", {20'000'000, std::nullopt, 31'000'000}},
      {"second", {21'000'000, 15'000'000, 30'000'000}},
      {"silent", {std::nullopt, std::nullopt}},
  };
  // "silent" has clean laps but gives no time: left out of the timing, it would fail the load.
  source->sessions[2].laps.clear();
  // Index 2 is "silent" because it was added last. Its one lap is an out lap, not a timed one.
  source->sessions[2].laps.push_back({1, 0, 1000, 1000, SessionLapType::out, false, std::nullopt});
  LiveSectorHistoryLoader scripted(source, catalog, WorkerPool::shared(), [&](LiveSectorHistoryTimingRequest r) {
    // The inner lambda captures nothing and takes the bests as a parameter, which the coroutine
    // copies into its own frame. Captured values would be lost with the lambda, which is gone once
    // this statement ends.
    return [](Bests bests) -> QCoro::Task<Bests> { co_return bests; }(timed.at(r.session.id));
  });
  const LiveSectorHistory history = testing::await(scripted.load(query()));
  // The lowest time wins in each sector and a missing one never does: 20.0 s from "first", 15.0 s
  // from "second" as the sole time, and 30.0 s from "second".
  EXPECT_EQ(history.sectorBestMicros, (Bests{20'000'000, 15'000'000, 30'000'000}));
  EXPECT_EQ(history.scannedSessions, 2);  // "silent" has no timed lap: no candidate
  EXPECT_EQ(history.donorSessions, 2);
}

TEST_F(LiveSectorHistoryLoaderTest, AnyDoubtGivesTheEmptyHistoryAndOneWarning) {
  const std::string listWarning =
      "Could not list sessions for the live all-time sector baseline; the live sector strip will not claim an "
      "all-time best.";
  const std::string timingWarning =
      "A compatible earlier session could not be re-timed for the live all-time sector baseline; the live sector "
      "strip will not claim an all-time best this session.";
  struct Case {
    const char* name;
    std::function<void(ScriptedSessionSource&)> arrange;
    std::string warning;
  };
  const Case cases[] = {
      {"list not confirmed complete", [](ScriptedSessionSource& s) { s.listFails = true; }, listWarning},
      {"candidate without GPS", [](ScriptedSessionSource& s) { s.add(earlier("bare", 2), false); }, timingWarning},
      // Rows of another place: its clean laps cross none of these lines.
      {"GPS that times nothing",
       [](ScriptedSessionSource& s) {
         // add files the full rows under this id first, so the replacement with a short range has
         // to come after it.
         s.add(earlier("elsewhere", 2));
         s.rows["elsewhere"] = samples::gpsRowsBetween(generatedLaps().rows(), 0, 200);
       },
       timingWarning},
  };
  // Shows that the short range does hold rows, so its case differs from the one without GPS.
  ASSERT_GT(samples::gpsRowsBetween(generatedLaps().rows(), 0, 200)->size(), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = std::make_shared<ScriptedSessionSource>();
    // This session could be timed, so an empty history below means that the other one's trouble
    // discarded its times as well.
    fresh->add(earlier("good", 5));
    c.arrange(*fresh);
    // A new loader for each case, so that nothing remembered from an earlier one can answer the
    // query.
    LiveSectorHistoryLoader isolated(fresh, catalog);
    // The log is shared by the cases and two of them expect the same warning, so the count is
    // compared with its value before the load.
    const std::size_t before = warnings(c.warning);
    EXPECT_EQ(testing::await(isolated.load(query())), LiveSectorHistory{});
    EXPECT_EQ(warnings(c.warning), before + 1);
  }
}

TEST_F(LiveSectorHistoryLoaderTest, WithoutAWorkerTheTimingRunsHereAfterAWarning) {
  WorkerPool closed("closed", 1);
  // Once shut down, the pool takes no more work, which forces the fallback. It is declared before
  // the loader, so it is also destroyed after it.
  closed.shutdown();
  LiveSectorHistoryLoader inline_(source, catalog, closed);
  const SessionRecordingSummary a = earlier("a", 2);
  const LiveSectorHistoryTimingRequest request{circuit().sectorLines(), a, generatedLaps().rows(), kCurrentStart, 3};
  const Bests bests = testing::await(inline_.computeSectorBests(request));
  // The fallback must give the same times as the direct calculation; just the place where it runs
  // may differ.
  EXPECT_EQ(bests, historicalSectorBestMicros(kCurrentStart, generatedLaps().rows(), circuit().sectorLines(), 3, a));
  EXPECT_EQ(warnings("Live sector history timing fell back to the main thread."), 1u);
}

// Worked by hand: (((0·31 + 1)·31 + 0)·31 + 90000) = 90961, then 2, 90000 and 181000 in turn give
// 2819793, 87503583 and 2712792073 mod 2²⁹ = 28437513. A negative value counts in two's complement:
// 0, then -500 ≡ 2²⁹ − 500, then (−500·31 + 1000) = −14500 ≡ 536856412.
TEST(SectorHistoryMemoKeyTest, TheLapHashTakesEachLapsNumberAndBounds) {
  const std::vector<SessionLapSummary> laps = {{1, 0, 90000, 90000, SessionLapType::timed, false, std::nullopt},
                                               {2, 90000, 181000, 91000, SessionLapType::timed, false, std::nullopt}};
  EXPECT_EQ(sectorHistoryLapHash(laps), 28437513);
  EXPECT_EQ(sectorHistoryLapHash({{0, -500, 1000, 1500, SessionLapType::out, false, std::nullopt}}), 536856412);
  SessionRecordingSummary session;
  session.id = "cloud-id";
  session.laps = laps;
  // The key joins session id, number of laps and lap hash, so a session whose laps change no
  // longer matches its old entry.
  EXPECT_EQ(sectorHistoryMemoKey(session), "cloud-id#2#28437513");
  // From here the local key takes the place of the id.
  session.localKey = "local-key";
  session.laps[1].endedAtMs = 181001;
  // One millisecond more on the last lap's end is enough. That end is the last term added, so the
  // hash becomes 28437514.
  EXPECT_NE(sectorHistoryMemoKey(session), "local-key#2#28437513");
  // rfind from position 0 matches at the very start or not at all, so this checks the prefix and
  // leaves the hash open.
  EXPECT_EQ(sectorHistoryMemoKey(session).rfind("local-key#2#", 0), 0u);
}

}  // namespace
}  // namespace quorvane::lap_timing
