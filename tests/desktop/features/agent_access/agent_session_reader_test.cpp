// The agent session reader over a real session library in a temporary data folder: sessions written through
// the library's import sink (a synthetic circuit with 10 Hz GPS and 20 Hz OBD), a session recorded at UTC+10,
// and a session whose telemetry is still in the cloud.

#include "core/features/agent_access/data/agent_session_reader.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QTemporaryDir>

#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/features/session/domain/session_analysis_report.h"
#include "core/platform/async/completer.h"
#include "desktop/features/agent_access/agent_session_reader_factory.h"
#include "tests/support/circuit_library_session.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/json_keys.h"
#include "tests/support/library_session.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/synthetic_obd_rows.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

using agent_access::AgentSessionReader;
using agent_access::Json;
using agent_access::LapTraceRequest;
using agent_access::McpToolFailure;
using quorvane::testing::await;
using quorvane::testing::drainEvents;

// A drive of the synthetic circuit with 10 Hz GPS and 20 Hz OBD written through the library's import sink.
SessionRecordingSummary writeCircuitSession(ZizadArivaSessionLibrary& library, const std::string& id,
                                            const DateTime& start, const std::vector<double>& paces) {
  // Each pace makes one timed lap, and the session also gets an out lap before and an in lap after
  // them. Four paces thus give six laps, numbered 0 to 5.
  return await(testing::writeCircuitLibrarySession(library, id, start, {.paces = paces}));
}

// The library's source with the start of every read noted and, while `gate` is set, held until it opens.
class NotingSource final : public session::SessionStreamSource {
 public:
  // Wraps the real source, so the rows are genuine while the test decides when a read goes on and
  // whether it fails.
  explicit NotingSource(std::shared_ptr<session::SessionStreamSource> inner) : inner_(std::move(inner)) {}

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary summary) override {
    // Noted before the gate, so a read that is being held already counts as started.
    started.push_back(summary.storageKey());
    // The local copy keeps the completer alive while this read waits, even if the test resets or
    // replaces the member meanwhile.
    if (auto gate = this->gate) co_await gate->future().wait();
    // The exchange empties the field before throwing, so just one read fails. That read appears in
    // started but never in finished.
    if (auto once = std::exchange(failure, nullptr)) std::rethrow_exception(once);
    auto loading = inner_->loadGpsSamples(summary);
    auto rows = co_await std::move(loading);
    finished.push_back(summary.storageKey());
    co_return rows;
  }
  // Passed straight through, like the two loads below. Only GPS loads are noted and held, so one
  // entry in started stands for one expensive read.
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary summary) override {
    return inner_->loadObdSamples(std::move(summary));
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary summary) override {
    return inner_->loadHeartRateSamples(std::move(summary));
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary summary) override {
    return inner_->loadCanBusChannels(std::move(summary));
  }

  // Storage keys in the order in which the GPS loads began; a session read twice appears twice.
  std::vector<std::string> started;
  std::vector<std::string> finished;
  // Null lets reads pass without waiting.
  std::shared_ptr<Completer<void>> gate;
  std::exception_ptr failure;  // thrown by the next read, once

 private:
  std::shared_ptr<session::SessionStreamSource> inner_;
};

// Starts a read and keeps its outcome: the value, or the refusal's message.
template <typename T>
struct Outcome {
  // Once done is true, exactly one of these three is set.
  std::optional<T> value;
  std::optional<std::string> refusal;
  std::optional<std::string> error;  // any other failure
  bool done = false;
};
// Takes the outcome as a shared pointer by value, so the coroutine can still write to it if the
// test has let go of its own.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> reading, std::shared_ptr<Outcome<T>> outcome) {
  try {
    outcome->value = co_await std::move(reading);
  } catch (const McpToolFailure& failure) {
    // Refusals are caught ahead of other exceptions, so a test can tell a message meant for the
    // agent from an unexpected failure.
    outcome->refusal = failure.message();
  } catch (const std::exception& error) {
    outcome->error = error.what();
  }
  // Set last, so a test that polls done finds the result already stored.
  outcome->done = true;
}
template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> reading) {
  auto outcome = std::make_shared<Outcome<T>>();
  // The returned task is dropped on purpose. A QCoro task starts running when it is called and
  // carries on without its task object, so the read proceeds while the test does other things.
  collect(std::move(reading), outcome);
  return outcome;
}

template <typename T>
std::string refusalOf(QCoro::Task<T> reading) {
  // Only refusals are caught; any other exception leaves this function and fails the test.
  try {
    await(std::move(reading));
  } catch (const McpToolFailure& failure) {
    return failure.message();
  }
  // A read that succeeds yields this text, which makes the comparison fail with a readable
  // message.
  return "no refusal";
}

// Asks for all channels and sets no alignment; a test that wants laps aligned sets alignToLap
// itself.
LapTraceRequest tracesOf(std::vector<std::int64_t> laps) {
  LapTraceRequest request;
  request.laps = std::move(laps);
  request.channels = LapTraceRequest::allChannels();
  return request;
}

constexpr const char* kAccountChanged = "The account signed in to Quorvane changed. Try again.";

class AgentSessionReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same id owns the records that saveCloudOnlySession() writes, so they belong to the
    // member who is signed in.
    auth_->signIn("driver-A");
    // The first null takes the place where Install below passes its cloud store. This library has
    // no cloud to download from, so a restore attempted here fails.
    library_ = std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
        home_.path(), std::make_shared<InMemoryPreferencesStore>(), auth_, nullptr, nullptr, nullptr});
    await(library_->openStores());
    source_ = std::make_shared<NotingSource>(library_->playbackDataSource());
    // Starts from the application's own configuration and replaces three parts: the source, the
    // track catalog and the clock.
    auto config = agentSessionReaderConfig(*library_, auth_);
    config.playbackDataSource = source_;
    config.loadTrackCatalog = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return std::vector<TestTrackPtr>{}; };
    // The lambda holds its own share of the counter, so the test moves the reader's clock by
    // writing to *now_. It starts at 0 and never moves by itself.
    config.monotonicMicros = [now = now_] { return *now; };
    reader_ = std::make_shared<AgentSessionReader>(std::move(config));
    // Connects the library's change signal to the reader. The cache tests depend on it, as a
    // change has to drop the digests already built.
    followLibraryChanges(*library_, reader_);
  }
  void TearDown() override {
    // The reader goes before the library it reads from. A test may have closed the library
    // already, hence the check.
    reader_.reset();
    if (!library_->isClosed()) await(library_->close());
  }

  // The circuit session all reads share: laps 1, 2 and 4 near one pace, lap 3 far off it.
  const SessionRecordingSummary& circuit() {
    // Written on first use, so tests that do not need the circuit skip the cost. Later calls
    // return the same record.
    if (!circuit_) {
      circuit_ = writeCircuitSession(*library_, "circuit", DateTime::local(2026, 8, 1, 9, 30), {1.0, 1.02, 0.85, 1.01});
    }
    return *circuit_;
  }
  // A session record with no telemetry streams (its digest reads empty lists).
  void saveEmptySession(SessionRecordingSummary s) { await(library_->importSink()->saveImportedSession(std::move(s))); }
  // A record whose telemetry is still only in the cloud, owned by the signed-in member.
  void saveCloudOnlySession(const std::string& id) {
    auto s = testing::librarySession(id);
    // Saved in the cloud but pending download here: this pair of fields is what makes a read
    // attempt a restore.
    s.firebaseSaveState = SessionFirebaseSaveState::saved;
    s.cloudTelemetryPendingDownload = true;
    SessionTelemetryStreamSummary gps;
    gps.streamId = "gps";
    gps.deviceType = "gps";
    gps.format = "csv";
    gps.storagePath = "users/driver-A/sessions/" + id + "/telemetry/gps.csv.gz";
    s.telemetryStreams = {gps};
    const auto& stores = library_->currentStores();
    // Written directly to the stores rather than through the import sink, followed by the owner,
    // so that the library lists the session for driver-A.
    await(stores.mirror->saveSessionAuthoringTelemetryPresence(s));
    await(stores.syncState->rememberSessionOwner(id, "driver-A", id));
  }

  // Declared first and so destroyed last: the folder has to outlive the library that keeps its
  // files there.
  testing::TempHome home_;
  testing::ScopedAppLogging logging_;
  std::shared_ptr<testing::FakeAuthRepository> auth_ = std::make_shared<testing::FakeAuthRepository>();
  std::shared_ptr<ZizadArivaSessionLibrary> library_;
  std::shared_ptr<NotingSource> source_;
  std::shared_ptr<std::int64_t> now_ = std::make_shared<std::int64_t>(0);
  std::shared_ptr<AgentSessionReader> reader_;
  std::optional<SessionRecordingSummary> circuit_;
};

TEST_F(AgentSessionReaderTest, DigestsTheCircuitSessionFromItsRecordedStreams) {
  const auto digest = await(reader_->digest(circuit().storageKey()));
  EXPECT_EQ(testing::keysOf(*digest), (std::vector<std::string>{"laps", "channels", "sectors", "corners", "corner_metrics"}));

  const Json& laps = (*digest)["laps"];
  ASSERT_EQ(laps["rows"].size(), circuit().laps.size());
  std::vector<bool> offPace;
  // Six rows: the out lap, timed laps 1 to 4 and the in lap. Only index 3, the lap written with
  // pace 0.85, is off pace.
  for (const auto& row : laps["rows"]) offPace.push_back(row["off_pace"].get<bool>());
  EXPECT_EQ(offPace, (std::vector<bool>{false, false, false, true, false, false}));
  // Four timed laps less the one off pace; the out lap and the in lap do not count.
  EXPECT_EQ(laps["clean_lap_count"], 3);
  EXPECT_EQ(laps["rows"][0]["type"], "out");
  EXPECT_EQ(laps["rows"][5]["type"], "inLap");
  EXPECT_TRUE(laps["rows"][1]["top_speed_kph"].is_number());

  const Json& channels = (*digest)["channels"];
  EXPECT_EQ(channels["has_gps"], true);
  EXPECT_EQ(channels["has_obd"], true);
  EXPECT_EQ(channels["has_heart_rate"], false);

  EXPECT_EQ((*digest)["sectors"]["available"], true);
  EXPECT_EQ((*digest)["corners"]["available"], true);
  const Json& metrics = (*digest)["corner_metrics"];
  ASSERT_EQ(metrics["available"], true);
  ASSERT_FALSE(metrics["corners"].empty());
  // Far below any real distance, so the first corner passes whatever its window start is.
  double previousStart = -1e9;
  for (const auto& corner : metrics["corners"]) {
    EXPECT_GE(corner["window_start_m"].get<double>(), previousStart);  // along the lap
    previousStart = corner["window_start_m"].get<double>();
    for (const auto& pass : corner["laps"]) {
      EXPECT_GE(pass["lap"].get<int>(), 1);  // timed laps only
      EXPECT_LE(pass["lap"].get<int>(), 4);
    }
  }
}

TEST_F(AgentSessionReaderTest, ListsSessionsNewestFirstWithTheVenuesDay) {
  // Puts the reading computer in US Pacific time, far from the zone of the recording, so a result
  // that used the computer's zone would differ from the expected one.
  testing::ScopedTimeZone zone("PST8PDT,M3.2.0,M11.1.0");
  auto tenHoursAhead = testing::librarySession("utc-plus-ten");
  tenHoursAhead.startedAt = DateTime::local(2026, 9, 2, 6, 0);  // 20:00 UTC on the 1st
  tenHoursAhead.stoppedAt = DateTime::local(2026, 9, 2, 7, 0);
  // The start is the venue's wall clock. 06:00 on the 2nd less 600 minutes is 20:00 UTC on the
  // 1st, while the listed day stays the 2nd, as it was at the venue.
  tenHoursAhead.recordedUtcOffsetMinutes = 600;
  saveEmptySession(tenHoursAhead);
  // Saved last but expected second, so the order must come from the start times and not from the
  // order of saving.
  saveEmptySession(testing::librarySession("older"));

  const auto sessions = await(reader_->sessions());
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].storageKey(), "utc-plus-ten");
  EXPECT_EQ(agent_access::sessionListEntry(sessions[0])["day"], "2026-09-02");
  EXPECT_EQ(agent_access::sessionListEntry(sessions[0])["started_at"], "2026-09-01T20:00:00.000Z");
}

TEST_F(AgentSessionReaderTest, ExpensiveReadsRunOneAfterAnother) {
  const std::string key = circuit().storageKey();
  saveEmptySession(testing::librarySession("second"));
  // Set before the reads begin, so the first one stops inside its GPS load.
  source_->gate = std::make_shared<Completer<void>>();
  auto digest = start(reader_->digest(key));
  auto traces = start(reader_->lapTraces("second", tracesOf({1})));
  auto listed = start(reader_->sessions());  // cheap reads run beside them
  ASSERT_TRUE(testing::runLoopUntil([&] { return listed->done && !source_->started.empty(); }));
  drainEvents();
  // A read is noted before it waits at the gate. The missing "second" therefore shows that the
  // trace read is still queued and has not begun its load.
  EXPECT_EQ(source_->started, std::vector<std::string>{key});

  source_->gate->complete();
  testing::runLoopUntil([&] { return digest->done && traces->done; });
  ASSERT_TRUE(digest->value);
  ASSERT_TRUE(traces->value);
  EXPECT_EQ(source_->started, (std::vector<std::string>{key, "second"}));
  EXPECT_EQ(source_->finished, (std::vector<std::string>{key, "second"}));
  // A session without telemetry is answered with a lap marked unavailable, not with a refusal.
  EXPECT_EQ((*traces->value)["laps"][0]["unavailable"], true);

  // A failed read does not hold up the reads queued behind it.
  source_->gate.reset();
  source_->failure = std::make_exception_ptr(std::runtime_error("disk gone"));
  // Tasks start when called, so this read is ahead of the next one and takes the planted failure.
  // The second then runs against a source that works.
  auto failing = reader_->lapTraces(key, tracesOf({1}));
  auto next = start(reader_->lapTraces(key, tracesOf({1})));
  EXPECT_THROW(await(std::move(failing)), std::runtime_error);
  testing::runLoopUntil([&] { return next->done; });
  EXPECT_TRUE(next->value.has_value()) << next->error.value_or("") << next->refusal.value_or("");
}

TEST_F(AgentSessionReaderTest, TheHourlyCloudRestoreBudgetRefusesTheTwentyFirst) {
  saveCloudOnlySession("cloud-1");
  saveEmptySession(testing::librarySession("local"));
  // Each read spends its restore before the download starts; a download that then fails still counts.
  const auto spend = [&] {
    // Within the budget a refusal is an error of the test, whereas any other exception is the
    // expected failed download and is ignored.
    try {
      await(reader_->lapTraces("cloud-1", tracesOf({1})));
    } catch (const McpToolFailure& refusal) {
      ADD_FAILURE() << refusal.message();
    } catch (const std::exception&) {
    }
  };
  for (int i = 0; i < 20; ++i) {
    *now_ += 60'000'000;  // a minute apart
    // The restores fall at minutes 1 to 20 of the test's clock, all within one window.
    spend();
  }
  const std::string budgetSpent =
      "This session's telemetry is still in the cloud, and the hourly limit on downloading sessions has been "
      "reached. Try again later, or use sessions marked telemetry_on_this_computer.";
  EXPECT_EQ(refusalOf(reader_->lapTraces("cloud-1", tracesOf({1}))), budgetSpent);
  // Traces and digests draw on the same budget, so a digest is refused too. Each of the two
  // refusals leaves one log record.
  EXPECT_EQ(refusalOf(reader_->digest("cloud-1")), budgetSpent);
  EXPECT_EQ(logging_.recordsOf("desktop.agent_access", "Agent cloud restore budget spent.").size(), 2u);
  // Sessions on this computer are never counted nor refused.
  EXPECT_NO_THROW(await(reader_->lapTraces("local", tracesOf({1}))));
  // One hour after the first restore it no longer counts: one more is allowed, then none again.
  *now_ = 60'000'000 + AgentSessionReader::kRestoreWindowMicros;
  // The restore of minute 1 is now exactly one window old and drops out. Nineteen still count, so
  // this one is the twentieth and the next is refused.
  spend();
  EXPECT_EQ(refusalOf(reader_->lapTraces("cloud-1", tracesOf({1}))), budgetSpent);
}

TEST_F(AgentSessionReaderTest, AnAccountChangeDuringAReadRefusesItAndCachesNothing) {
  const std::string key = circuit().storageKey();
  // Signing out and switching to another member must have the same effect on a read under way.
  for (bool signOut : {true, false}) {
    source_->gate = std::make_shared<Completer<void>>();
    auto digest = start(reader_->digest(key));
    // Waits until the read is inside its GPS load, so the account changes after the read was
    // accepted.
    ASSERT_TRUE(testing::runLoopUntil([&] { return !source_->started.empty(); }));
    if (signOut) auth_->signOutNow();
    else auth_->signIn("driver-B");
    source_->gate->complete();
    testing::runLoopUntil([&] { return digest->done; });
    EXPECT_EQ(digest->refusal, kAccountChanged) << signOut;
    EXPECT_EQ(reader_->cachedDigestCount(), 0u);
    auth_->signIn("driver-A");
    // Cleared because the wait at the top of the next round would otherwise pass at once on this
    // round's entry.
    source_->started.clear();
  }
  source_->gate.reset();
  EXPECT_EQ(refusalOf(reader_->lapTraces("nowhere", tracesOf({1}))),
            "There is no session \"nowhere\". Use list_sessions to find one.");
  auth_->signOutNow();
  const std::string nobody =
      "Nobody is signed in to Quorvane on this computer. Ask the member to sign in, then try again.";
  EXPECT_EQ(refusalOf(reader_->digest(key)), nobody);
  EXPECT_EQ(refusalOf(reader_->sessions()), nobody);
}

TEST_F(AgentSessionReaderTest, ALibraryChangeDuringADigestKeepsItOutOfTheCache) {
  const std::string key = circuit().storageKey();
  source_->gate = std::make_shared<Completer<void>>();
  auto digest = start(reader_->digest(key));
  ASSERT_TRUE(testing::runLoopUntil([&] { return !source_->started.empty(); }));
  // The signal alone is enough; no record is changed.
  emit library_->changes();  // an edit while the digest is built
  source_->gate->complete();
  testing::runLoopUntil([&] { return digest->done; });
  // The caller still gets the digest that was under way. Only keeping it is ruled out, since it
  // may mix data from before and after the change.
  ASSERT_TRUE(digest->value);
  EXPECT_EQ(reader_->cachedDigestCount(), 0u);

  source_->gate.reset();
  await(reader_->digest(key));
  await(reader_->digest(key));
  EXPECT_EQ(source_->started.size(), 2u);  // built again once, then served from the cache
  emit library_->changes();
  await(reader_->digest(key));
  // The change dropped the cached digest, so the third load happens although nothing in the
  // session differs.
  EXPECT_EQ(source_->started.size(), 3u);
}

TEST_F(AgentSessionReaderTest, TheCacheKeepsTheFourMostRecentlyUsedDigests) {
  for (const char* id : {"s1", "s2", "s3", "s4", "s5"}) saveEmptySession(testing::librarySession(id));
  // A digest notes one GPS load when it is built and none when it comes from the cache, so the
  // number of loads is the number of builds.
  const auto builds = [&] { return source_->started.size(); };
  for (const char* id : {"s1", "s2", "s3", "s4"}) await(reader_->digest(id));
  await(reader_->digest("s1"));  // a use: s2 is now the least recently used
  // Five calls but four builds: the second call for s1 was served from the cache.
  EXPECT_EQ(builds(), 4u);
  await(reader_->digest("s5"));
  // Adding s5 pushed out s2 and left s1, s3, s4 and s5. That is why s1 below adds no build and s2
  // does.
  EXPECT_EQ(reader_->cachedDigestCount(), 4u);
  await(reader_->digest("s1"));
  EXPECT_EQ(builds(), 5u);
  await(reader_->digest("s2"));
  EXPECT_EQ(builds(), 6u);

  // The cache never serves another member, and a session gone from the library is refused even when cached.
  auth_->signIn("driver-B");
  EXPECT_EQ(refusalOf(reader_->digest("s3")), "There is no session \"s3\". Use list_sessions to find one.");
}

TEST_F(AgentSessionReaderTest, LapComparisonsAndTheirRefusals) {
  const std::string key = circuit().storageKey();
  const Json comparison = await(reader_->compareLaps(key, 1, 3, std::nullopt));
  EXPECT_EQ(testing::keysOf(comparison), (std::vector<std::string>{"lap", "other_lap", "total_delta_ms", "sections"}));
  EXPECT_EQ(comparison["lap"]["session_id"], key);
  // The delta is the other lap minus the first one, so a positive value means the other lap took
  // longer. With no second session given, both laps come from the same one.
  EXPECT_EQ(comparison["total_delta_ms"], circuit().laps[3].durationMs - circuit().laps[1].durationMs);
  const auto& sections = comparison["sections"];
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections.front()["from_m"], 0);
  EXPECT_EQ(sections.back()["to_m"], comparison["lap"]["length_m"]);
  std::int64_t slower = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Each section begins where the one before it ended. Together with the checks on both ends,
    // this shows that the sections cover the lap without gaps or overlaps.
    if (i > 0) EXPECT_EQ(sections[i]["from_m"], sections[i - 1]["to_m"]);
    // A section may have no numeric delta; such sections are passed over.
    if (sections[i]["delta_ms"].is_number()) slower += sections[i]["delta_ms"].get<std::int64_t>() > 0 ? 1 : 0;
  }
  EXPECT_GT(slower, 0);

  // Lap 0 is the out lap, which has no trace to compare.
  EXPECT_EQ(refusalOf(reader_->compareLaps(key, 1, 0, std::nullopt)),
            "Lap 0 of \"" + key + "\" has no trace.");
  auto elsewhere = testing::librarySession("elsewhere");
  elsewhere.trackId = "track-other";
  saveEmptySession(elsewhere);
  // The other session has no telemetry either, yet the refusal names the track, which is the
  // reason the agent can act on.
  EXPECT_EQ(refusalOf(reader_->compareLaps(key, 1, 1, "elsewhere")),
            "Those laps are on different tracks or layouts, so they cannot be compared section by section.");
  auto aligned = tracesOf({1, 2});
  aligned.alignToLap = 5;  // the in lap
  EXPECT_EQ(refusalOf(reader_->lapTraces(key, aligned)), "Lap 5 has no trace to align to. Use a timed lap.");
}

TEST_F(AgentSessionReaderTest, LibraryAndCloudFailuresBecomeRefusalsAnAgentCanActOn) {
  saveEmptySession(testing::librarySession("s1"));
  // Thrown from the GPS load, so the failure arises in the middle of a read. The reader has to
  // turn it into advice and leave one log record.
  source_->failure = std::make_exception_ptr(cloud::CloudException("document_store", "unavailable", "offline"));
  EXPECT_EQ(refusalOf(reader_->digest("s1")),
            "Quorvane could not reach the cloud, and this needs it. Try again when this computer is online, or use "
            "sessions marked telemetry_on_this_computer.");
  EXPECT_EQ(logging_.recordsOf("desktop.agent_access", "Agent read needs the cloud and could not reach it.").size(), 1u);

  await(library_->closeForQuit());
  // Both the expensive and the cheap read are refused once the library has closed for quitting.
  EXPECT_EQ(refusalOf(reader_->digest("s1")), "Quorvane is quitting.");
  EXPECT_EQ(refusalOf(reader_->sessions()), "Quorvane is quitting.");
}


// One install of the member's: its own data folder and library, connected to the cloud folder both share.
struct Install {
  Install(const std::filesystem::path& cloudFolder, const std::string& uid) {
    cloud = cloud::EmbeddedCloud::open(cloudFolder);
    // The cloud and the auth repository are given the same uid, so the library's member and the
    // cloud's owner agree.
    cloud->setSignedInUid(uid);
    documents = std::make_shared<cloud::EmbeddedDocumentStore>(cloud);
    auto objects = std::make_shared<cloud::EmbeddedObjectStorage>(cloud);
    sessionCloud = std::make_shared<session::FirestoreSessionRecordingCloudStore>(documents, objects);
    auth->signIn(uid);
    library = std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
        home.path(), std::make_shared<InMemoryPreferencesStore>(), auth, sessionCloud, nullptr, nullptr});
  }
  // Closed from the top down: the library uses the document store, which uses the cloud. Closing
  // the cloud also lets the next install open the same folder.
  ~Install() {
    await(library->close());
    await(documents->shutdown());
    cloud->close();
  }
  // Lets the library's passes run until `done` holds, reading the library between turns.
  template <typename Done>
  bool settleUntil(Done done) {
    // Bounded by rounds and not by time, so a condition that never holds ends in false instead of
    // hanging the test.
    for (int round = 0; round < 400; ++round) {
      drainEvents();
      if (done(await(library->loadSessions()))) return true;
    }
    return false;
  }

  // Declared first, so the folder is removed only after everything that keeps files in it.
  testing::TempHome home;
  std::shared_ptr<testing::FakeAuthRepository> auth = std::make_shared<testing::FakeAuthRepository>();
  std::shared_ptr<cloud::EmbeddedCloud> cloud;
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents;
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessionCloud;
  std::shared_ptr<ZizadArivaSessionLibrary> library;
};

TEST(AgentSessionReaderCloud, ASessionWhoseTelemetryIsInTheCloudIsRestoredForItsFirstRead) {
  QTemporaryDir cloudDir;
  const std::filesystem::path cloudFolder(cloudDir.path().toStdString());
  // The upload is complete when the session is marked saved and each stream has a storage path;
  // the first sign alone would not show that the files have a place in the cloud.
  const auto uploaded = [](const std::vector<SessionRecordingSummary>& sessions) {
    return sessions.size() == 1 && sessions[0].firebaseSaveState == SessionFirebaseSaveState::saved &&
           std::ranges::all_of(sessions[0].telemetryStreams,
                                                       [](const auto& stream) { return stream.storagePath.has_value(); });
  };
  {
    // The inner scope ends the laptop's life, and with it its hold on the cloud folder, before the
    // desktop opens that folder.
    Install laptop(cloudFolder, "driver-A");
    writeCircuitSession(*laptop.library, "circuit", DateTime::local(2026, 8, 1, 9, 30), {1.0, 1.01});
    ASSERT_TRUE(laptop.settleUntil(uploaded));
  }
  // What the second install learns of the session from the cloud: its document, the telemetry not here yet.
  Install desktop(cloudFolder, "driver-A");
  auto cloudCopy = await(desktop.sessionCloud->loadSession("circuit", "driver-A", true));
  ASSERT_TRUE(cloudCopy);
  // The second install has its own data folder, so it must not carry any path to a local file.
  for (auto& stream : cloudCopy->telemetryStreams) stream.localPath.reset();
  cloudCopy->cloudTelemetryPendingDownload = true;
  const auto& stores = await(desktop.library->openStores());
  await(stores.mirror->saveSessionAuthoringTelemetryPresence(*cloudCopy));
  await(stores.syncState->rememberSessionOwner("circuit", "driver-A", "circuit"));
  // Built by the application's factory with nothing replaced, so the restore runs through the real
  // source.
  const auto reader = makeAgentSessionReader(*desktop.library, desktop.auth);
  EXPECT_EQ(agent_access::sessionListEntry(await(reader->sessions()).at(0))["telemetry_on_this_computer"], false);

  // No download is requested here; reading the digest is what brings the telemetry in.
  const auto digest = await(reader->digest("circuit"));
  EXPECT_EQ((*digest)["channels"]["has_gps"], true);
  EXPECT_EQ((*digest)["channels"]["has_obd"], true);
  // Two paces were written, hence two timed laps.
  EXPECT_EQ((*digest)["laps"]["timed_lap_count"], 2);
  // The restored telemetry stays on this computer, so the listing changes from false before the
  // read to true after it.
  EXPECT_EQ(agent_access::sessionListEntry(await(reader->sessions()).at(0))["telemetry_on_this_computer"], true);
}

}  // namespace
}  // namespace quorvane::desktop
