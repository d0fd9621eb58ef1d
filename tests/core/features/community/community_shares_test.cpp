/*
 * Checks that one member's recorded sessions can be read by another exactly while a share is on,
 * and how damaged, missing or misplaced telemetry streams are treated. Alice uploads compressed
 * CSV streams and saves a session that lists them; bob reads them through a playback source
 * obtained from his own repository, so his permissions apply. The sharing tests also cover the
 * live map of outgoing shares and the short-lived cache of inbound ones. Expected row counts
 * follow from the CSV constants, so changing a constant means changing the numbers in the tests.
 */
#include "core/features/community/data/firestore_data_share_repository.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "core/features/community/data/shared_session_playback_data_source.h"
#include "core/features/community/domain/community_errors.h"
#include "core/platform/compression/gzip_bytes.h"
#include "tests/core/features/community/community_test_support.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::community {
namespace {

using cloud::CloudMap;
using quorvane::testing::await;
using testing::CommunityMember;

constexpr std::string_view kGpsCsv =
    "elapsedMs,timestampUs,latitude,longitude,altitudeM,speedKph,headingDeg,horizontalAccuracyM,accelX,accelY,accelZ\n"
    "0,1710331200000000,52.1,4.3,1,90,10,1,0,0,0\n"
    "40,1710331200040000,52.1001,4.3001,1,91,10,1,0,0,0\n"
    "80,1710331200080000,52.1002,4.3002,1,92,10,1,0,0,0\n";
constexpr std::string_view kObdCsv =
    "elapsedMs,timestampUs,speedKph,rpm,throttlePct,brakePct,coolantC,batteryV,engineLoadPct,intakeAirC,"
    "ambientAirC,oilTempC,fuelLevelPct,fuelRateLph,mapKpa,mafGps,timingAdvanceDeg\n"
    "0,1710331200000000,90,3000,50,0,90,13,40,20,20,90,50,5,100,20,10\n"
    "50,1710331200050000,91,3100,52,0,90,13,40,20,20,90,50,5,100,20,10\n";
constexpr std::string_view kHeartRateCsv =
    "elapsedMs,timestampUs,heartRateBpm,sensorContactDetected\n0,1710331200000000,120,1\n1000,1710331201000000,"
    "124,1\n";
// Beside the two time columns there is one channel, rpm, which is why the whole-session
// computation below counts a single channel key.
constexpr std::string_view kCanBusCsv = "elapsedMs,timestampUs,rpm\n0,1710331200000000,3000\n20,1710331200020000,3050\n";
// Valid multi-byte UTF-8 in the header (an "é"), and a byte that is never UTF-8.
constexpr std::string_view kHeartRateUtf8Csv =
    "elapsedMs,timestampUs,heartRateBpm,sensorContactDetected,\xc3\xa9\n0,1710331200000000,130,1\n";
// The comma right after \xff also ends the escape: a hex digit there would be taken as part of it.
// The text is a header without rows.
constexpr std::string_view kNotUtf8Csv = "elapsedMs,timestampUs,heartRateBpm\xff,sensorContactDetected\n";

std::size_t warnings(quorvane::testing::ScopedAppLogging& logs, std::string_view message) {
  return logs.recordsOf(SharedSessionPlaybackDataSource::kLogScope, message).size();
}

class CommunitySharesTest : public testing::ThreeMembersTest {
 protected:
  const DateTime savedAt = DateTime::utc(2026, 8, 2, 9, 0, 0);

  // Size and checksum describe the plain text, while the bytes sent are its gzip form; swapping
  // either would make the metadata disagree with the decompressed stream. The text's length is
  // passed explicitly because a string_view need not end in a null.
  SessionTelemetryStreamSummary upload(const std::string& sessionId, const std::string& streamId,
                                       std::string_view text) {
    session::SessionTelemetryUpload prepared;
    prepared.stream.streamId = streamId;
    prepared.stream.deviceType = streamId;
    prepared.stream.format = "csv";
    prepared.fileSizeBytes = static_cast<std::int64_t>(text.size());
    prepared.checksumSha256 =
        QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                 QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    prepared.bytes = gzipBytes(text);
    return await(alice.sessions->saveTelemetryStream(sessionId, prepared, savedAt, "alice"));
  }

  // Alice's session in the cloud with the given streams (a stream given no text is listed, not uploaded).
  SessionRecordingSummary saveSession(const std::string& id, DateTime startedAt,
                                      std::vector<std::pair<std::string, std::optional<std::string_view>>> streams) {
    // Streams are uploaded before the session is saved, because the session lists the summaries
    // the uploads return. A stream without text gets a summary with no storage path, the state of
    // one that was recorded but not uploaded.
    SessionRecordingSummary session;
    session.id = id;
    session.trackId = "track";
    session.startedAt = startedAt;
    session.stoppedAt = startedAt;
    for (const auto& [streamId, text] : streams) {
      if (text) {
        session.telemetryStreams.push_back(upload(id, streamId, *text));
      } else {
        SessionTelemetryStreamSummary listed;
        listed.streamId = streamId;
        listed.deviceType = streamId;
        listed.format = "csv";
        session.telemetryStreams.push_back(listed);
      }
    }
    return await(alice.sessions->saveSession(true, session, savedAt, "alice", {})).session;
  }

  std::shared_ptr<session::SessionStreamSource> bobsView() { return bob.shares->playbackDataSourceFor("alice"); }
};

TEST_F(CommunitySharesTest, AShareOnLetsAFriendReadTheSessionsAndTheShareOffStopsIt) {
  saveSession("early", DateTime::utc(2026, 7, 1, 9), {{"heart_rate", kHeartRateCsv}});
  const auto late = saveSession("late", DateTime::utc(2026, 7, 3, 9),
                                {{"gps", kGpsCsv}, {"obd", kObdCsv}, {"heart_rate", kHeartRateCsv},
                                 {"can_bus", kCanBusCsv}});
  await(alice.shares->setSharing(true, "bob"));
  EXPECT_EQ(await(bob.shares->loadInboundSharerUids()), std::vector<std::string>{"alice"});
  EXPECT_TRUE(await(carol.shares->loadInboundSharerUids()).empty());

  const auto sessions = await(bob.shares->loadSharedSessions("alice"));
  ASSERT_EQ(sessions.size(), 2u);
  // Newest start first, although "early" was saved first.
  EXPECT_EQ(sessions[0].id, "late");
  EXPECT_EQ(sessions[1].id, "early");

  // The owner reads through the same kind of source as the friend, which gives a reference to
  // compare bob's rows with, field by field.
  const auto own = alice.shares->playbackDataSourceFor("alice");
  const auto friends = bobsView();
  const auto gps = await(friends->loadGpsSamples(sessions[0]));
  ASSERT_EQ(gps->size(), 3u);
  EXPECT_EQ(*(*gps)[1].latitude(), 52.1001);
  const auto ownGps = await(own->loadGpsSamples(late));
  ASSERT_EQ(ownGps->size(), gps->size());
  for (std::size_t i = 0; i < gps->size(); ++i) EXPECT_TRUE((*gps)[i].fields() == (*ownGps)[i].fields()) << i;

  const auto obd = await(friends->loadObdSamples(sessions[0]));
  ASSERT_EQ(obd->size(), 2u);
  EXPECT_EQ((*obd)[1].rpm(), 3100);
  const auto heartRate = await(friends->loadHeartRateSamples(sessions[0]));
  ASSERT_EQ(heartRate->size(), 2u);
  EXPECT_EQ((*heartRate)[1].heartRateBpm(), 124);
  const auto canBus = await(friends->loadCanBusChannels(sessions[0]));
  EXPECT_EQ(canBus, await(own->loadCanBusChannels(late)));
  EXPECT_EQ(canBus.valuesByKey.at("rpm"), (std::vector<double>{3000, 3050}));

  // The computation over the whole session sees what the single loads gave.
  const auto counts = await(friends->computeOver<std::vector<std::size_t>>(
      sessions[0], [](const session::LoadedSession& s) {
        return std::vector<std::size_t>{s.gpsRows->size(), s.obdSamples->size(), s.heartRateSamples->size(),
                                        s.canBusChannels.channelKeys.size()};
      },
      {.obd = false, .heartRate = false, .canBus = false}));
  // Three GPS rows, two OBD rows, two heart-rate rows and one channel. The last argument switches
  // obd, heartRate and canBus off, yet they are counted, because the single loads above had
  // already brought them in.
  EXPECT_EQ(counts, (std::vector<std::size_t>{3, 2, 2, 1}));

  await(alice.shares->setSharing(false, "bob"));
  EXPECT_EQ(testing::cloudFailure(bob.shares->loadSharedSessions("alice")), "permission-denied");
  EXPECT_EQ(testing::cloudFailure(bob.shares->loadSharedSession("alice", "late")), "permission-denied");
  // This source was obtained and used while the share was on. It is refused now as well, so
  // holding on to a source does not preserve access.
  EXPECT_EQ(testing::cloudFailure(friends->loadHeartRateSamples(late)), "permission-denied");
}

TEST_F(CommunitySharesTest, SharesKeepTheirFirstCreationAndMapEveryViewer) {
  // Declared before the watch whose callback refers to it, so it is destroyed after the watch.
  std::vector<std::map<std::string, bool>> maps;
  auto watch = alice.shares->watchOutgoingShares({[&](const std::map<std::string, bool>& m) { maps.push_back(m); }, {}});
  // The first delivery, an empty map, is awaited before any share is written, so that later maps
  // can be put down to the writes.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return maps.size() == 1; }));
  EXPECT_TRUE(maps.back().empty());

  await(alice.shares->setSharing(true, "bob"));
  const auto createdAt = *cloudOperator.read("dataShares/alice__bob").data.find("createdAt");
  // Gives a createdAt written anew a different value, so the comparison below can detect it.
  shared.clock->advance(std::chrono::seconds(3));
  await(alice.shares->setSharing(false, "bob"));
  await(alice.shares->setSharing(true, "carol"));
  EXPECT_EQ(*cloudOperator.read("dataShares/alice__bob").data.find("createdAt"), createdAt);
  // Carol's share is the last write, so a map with two viewers already has bob switched off.
  // Switching off keeps his entry as false and does not remove it.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return maps.back().size() == 2; }));
  EXPECT_EQ(maps.back(), (std::map<std::string, bool>{{"bob", false}, {"carol", true}}));

  alice.signOut();
  EXPECT_THROW(await(alice.shares->setSharing(true, "bob")), CommunityNotSignedInException);
  EXPECT_TRUE(await(alice.shares->loadInboundSharerUids()).empty());
}

TEST_F(CommunitySharesTest, InboundSharersAreReadOncePerMinute) {
  await(alice.shares->setSharing(true, "bob"));
  const int before = bob.queries();
  EXPECT_EQ(await(bob.shares->loadInboundSharerUids()).size(), 1u);
  await(carol.shares->setSharing(true, "bob"));
  // Carol's share already exists but is not seen yet: within the minute the earlier answer is
  // served. After 61 seconds the second query finds both owners.
  EXPECT_EQ(await(bob.shares->loadInboundSharerUids()).size(), 1u);
  EXPECT_EQ(bob.queries(), before + 1);
  shared.clock->advance(std::chrono::seconds(61));
  EXPECT_EQ(await(bob.shares->loadInboundSharerUids()), (std::vector<std::string>{"alice", "carol"}));
  EXPECT_EQ(bob.queries(), before + 2);
}

// A share whose owner id is not a usable id never reaches a path.
TEST_F(CommunitySharesTest, OwnerIdsThatAreNotIdsAreDropped) {
  // One owner is text that would climb a directory, the other is not text at all. Both are left
  // out quietly; the load itself does not fail.
  cloudOperator.write("dataShares/x__bob", {{"ownerUid", ".."}, {"viewerUid", "bob"}, {"active", true}});
  cloudOperator.write("dataShares/y__bob", {{"ownerUid", 7}, {"viewerUid", "bob"}, {"active", true}});
  EXPECT_TRUE(await(bob.shares->loadInboundSharerUids()).empty());
}

TEST_F(CommunitySharesTest, FriendsStreamsAreCheckedAsTextAndMissingOnesReadEmpty) {
  await(alice.shares->setSharing(true, "bob"));
  quorvane::testing::ScopedAppLogging logs;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string_view>>> streams;
    std::string failure;       // the load's error text, "" when it succeeds
    std::size_t heartRateRows;
    std::size_t gpsRows;
    const char* warning;       // a warning the load logs, "" for none
  };
  // Unreadable text is fatal or not depending on the stream. In heart_rate it fails the whole
  // computation, so no rows are expected; in motion it costs a warning and the three GPS rows
  // still arrive. A stream that is absent or has no storage path reads as zero rows.
  const std::vector<Case> cases = {
      {"nothing listed", {}, "", 0, 0, ""},
      {"listed without a storage path", {{"gps", std::nullopt}, {"heart_rate", kHeartRateCsv}}, "", 2, 0,
       "Shared gps stream for session s has no storagePath (not uploaded); rendering empty."},
      {"pure ASCII", {{"heart_rate", kHeartRateCsv}}, "", 2, 0, ""},
      {"multi-byte UTF-8", {{"heart_rate", kHeartRateUtf8Csv}}, "", 1, 0, ""},
      {"heart rate not UTF-8", {{"heart_rate", kNotUtf8Csv}}, "Shared heart_rate stream is not UTF-8 text.", 0, 0, ""},
      {"motion not UTF-8", {{"gps", kGpsCsv}, {"motion", kNotUtf8Csv}}, "", 0, 3,
       "Motion stream could not be read; serving the GPS rows without it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log collects over all cases, so the count before the load is the baseline for the check
    // at the end of the loop.
    const std::size_t warned = *c.warning != '\0' ? warnings(logs, c.warning) : 0;
    const auto session = saveSession("s", DateTime::utc(2026, 7, 1, 9), c.streams);
    const auto source = bobsView();
    try {
      const auto rows = await(source->computeOver<std::pair<std::size_t, std::size_t>>(
          session, [](const session::LoadedSession& s) {
            return std::make_pair(s.heartRateSamples->size(), s.gpsRows->size());
          }));
      // Reached when the load succeeded, so a case that expected an error text fails here.
      EXPECT_EQ(c.failure, "");
      EXPECT_EQ(rows, std::make_pair(c.heartRateRows, c.gpsRows));
      EXPECT_EQ(await(source->loadGpsSamples(session))->size(), c.gpsRows);
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.failure);
      // The handler above accepts any standard exception; this pins down the type, using the
      // single-stream load.
      EXPECT_THROW(await(source->loadHeartRateSamples(session)), SharedStreamNotTextError);
    }
    // More than before, not exactly one more: the computation and the separate GPS load may both
    // log the warning.
    if (*c.warning != '\0') EXPECT_GT(warnings(logs, c.warning), warned) << c.warning;
  }
}

// A stream whose download fails fails the load; an optional one only goes missing.
TEST_F(CommunitySharesTest, FailingDownloadsFailTheLoadUnlessTheStreamIsOptional) {
  await(alice.shares->setSharing(true, "bob"));
  auto session = saveSession("s", DateTime::utc(2026, 7, 1, 9), {{"gps", kGpsCsv}, {"obd", kObdCsv}});
  // Copied from the GPS entry, so id and path are all that differ. The path lies in alice's own
  // folder but nothing was uploaded there, so it is the download that fails and not the path
  // check.
  auto motion = session.telemetryStreams[0];
  motion.streamId = "motion";
  motion.storagePath = "users/alice/sessions/s/telemetry/missing.csv.gz";
  auto raw = motion;
  raw.streamId = "obd_raw";
  // Added to the local record and not saved again: the source takes its list of streams from the
  // session it is handed.
  session.telemetryStreams.push_back(motion);
  session.telemetryStreams.push_back(raw);
  quorvane::testing::ScopedAppLogging logs;
  const auto source = bobsView();
  EXPECT_EQ(await(source->loadGpsSamples(session))->size(), 3u);
  EXPECT_EQ(warnings(logs, "Shared motion stream did not load; serving the GPS rows without it."), 1u);
  EXPECT_EQ(await(source->loadObdSamples(session))->size(), 2u);
  EXPECT_EQ(warnings(logs, "Shared raw vehicle records for session s did not load; serving the 20 Hz OBD rows."), 1u);

  // A path outside the owner's folder, or one that climbs out of it, is refused before any download.
  for (const char* path : {"users/carol/sessions/s/telemetry/gps.csv.gz", "users/alice/../carol/gps.csv.gz"}) {
    SCOPED_TRACE(path);
    auto moved = session;
    // The second path does begin with alice's folder and leaves it through "..", so comparing the
    // prefix would not be enough to refuse it.
    moved.telemetryStreams[0].storagePath = path;
    EXPECT_THROW(await(source->loadGpsSamples(moved)), std::logic_error);
  }
}

}  // namespace
}  // namespace quorvane::community
