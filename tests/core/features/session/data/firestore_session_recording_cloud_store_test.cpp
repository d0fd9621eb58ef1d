/*
 * Drives a cloud store for session recordings against an embedded cloud in a temporary folder, and
 * checks that the session document, its index row and the stored stream objects stay in step.
 * Tests seed or alter documents and objects directly, call the store, then read the raw documents
 * back as well as the returned value. A save merges with what is stored; a deletion removes
 * objects and the session document and turns the index row into a tombstone. Downloads normally go
 * through a file, while a second fixture supplies a file writer that writes nothing, so reads fall
 * back to memory and can be counted, held or refused. Steps within a fixture test share one cloud,
 * so their order matters.
 */
#include "core/features/session/data/firestore_session_recording_cloud_store.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/features/cloud/domain/cloud_document_schema.h"
#include "core/platform/async/completer.h"
#include "core/platform/compression/gzip_bytes.h"
#include "tests/support/main_loop.h"
#include "core/platform/database/state_error.h"
#include "tests/core/features/cloud/cloud_test_support.h"

namespace quorvane::session {
namespace {

using cloud::CloudList;
using cloud::CloudMap;
using cloud::CloudValue;
using quorvane::testing::await;

// Without a storage path the stream stands for one that has no object in the cloud, which deletion
// must skip and downloads must refuse. The id also serves as device type and file name, so a
// failing comparison shows which stream it concerns.
SessionTelemetryStreamSummary streamOf(std::string id, std::optional<std::string> storagePath = std::nullopt) {
  SessionTelemetryStreamSummary stream;
  stream.streamId = id;
  stream.deviceType = id;
  stream.format = "csv";
  stream.localPath = "sessions/s1/" + id + ".csv";
  stream.storagePath = std::move(storagePath);
  stream.sampleCount = 10;
  return stream;
}

// The slash in the track id is deliberate input for the index row's scope key, where it has to be
// escaped. The start day, 2026-08-01, supplies the date part of the same key.
SessionRecordingSummary sessionNamed(std::string id) {
  SessionRecordingSummary s;
  s.id = std::move(id);
  s.trackId = "track/one";
  s.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  s.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
  return s;
}

// One account's store over a fresh embedded cloud, signed in as u1.
class CloudSessionStoreTest : public ::testing::Test {
 protected:
  // Declared first so that it is destroyed last: the embedded cloud keeps its data in this folder,
  // and a second device opened on the same folder sees the same account data.
  QTemporaryDir folder_;
  cloud::testing::CloudDevice device_{std::filesystem::path(folder_.path().toStdString()), "u1"};
  // The device keeps ownership of its document store, so this shared pointer has a deleter that
  // does nothing. A normal deleter would free the store twice. It must therefore not be used after
  // device_ is gone, which the member order ensures.
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents_{std::shared_ptr<cloud::EmbeddedDocumentStore>(
      device_.store.get(), [](cloud::EmbeddedDocumentStore*) {})};
  std::shared_ptr<cloud::EmbeddedObjectStorage> objects_{std::shared_ptr<cloud::EmbeddedObjectStorage>(
      device_.objects.get(), [](cloud::EmbeddedObjectStorage*) {})};
  // Built from the two borrowed pointers above, so it has to be declared after them.
  FirestoreSessionRecordingCloudStore store_{documents_, objects_};
  // One fixed save time for the saves made here, which lets the tests compare stored timestamps
  // exactly, down to the microsecond, instead of allowing a tolerance.
  const DateTime savedAt_ = DateTime::utc(2026, 8, 2, 9, 0, 0, 0, 5);

  // Reads the raw document past the store under test. A missing path gives a snapshot whose exists
  // flag is false rather than a failure, so deletions can be checked with it.
  cloud::DocumentSnapshot document(const std::string& path) { return await(documents_->get(path)); }
  // Saves as u1 at savedAt_. Publishing is off by default, so a plain save leaves an alignment
  // already in the cloud alone; stillValid matters to the tests that publish.
  SessionCloudSaveResult save(const SessionRecordingSummary& session, bool publish = false,
                              std::function<bool()> stillValid = {}) {
    return await(store_.saveSession(publish, session, savedAt_, "u1", std::move(stillValid)));
  }
  // The three bytes are not gzip data, so this suits tests that check whether an object exists,
  // not those that download and decode it.
  void putObject(const std::string& path) {
    await(objects_->put(path, {1, 2, 3}, "text/csv", {}));
  }
};

TEST_F(CloudSessionStoreTest, AFirstSaveWritesTheSummaryAndALiveIndexRow) {
  const auto result = save(sessionNamed("s1"));
  EXPECT_EQ(result.session.firebaseSaveState, SessionFirebaseSaveState::saved);
  EXPECT_EQ(result.session.firebaseSavedAt, savedAt_);
  EXPECT_EQ(result.summaryHash.size(), 64u);
  // The hash is taken over the session as returned, with its saved state and saved time filled in.
  // Hashing the session that was passed in would give another value, since the saved time is part
  // of the hash.
  EXPECT_EQ(result.summaryHash, cloudSessionSummaryHash(result.session));

  const auto stored = document("users/u1/sessions/s1");
  ASSERT_TRUE(stored.exists);
  EXPECT_EQ(*stored.data.find("schemaVersion")->asInt(), 1);
  EXPECT_EQ(stored.data.find("updatedAt")->asTimestamp()->micros, savedAt_.microsecondsSinceEpoch());
  EXPECT_EQ(*stored.data.find("firebaseSaveState")->asString(), "saved");
  // Documents keep the order in which fields were set, also through storage, so the position of
  // the schema version can be checked here and the full key order of the index row below.
  EXPECT_EQ(stored.data.begin()->first, "schemaVersion");

  const auto row = document("users/u1/sessionIndex/s1");
  ASSERT_TRUE(row.exists);
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.data) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "id", "updatedAt", "scopeKey", "dateKey", "trackId",
                                            "layoutId", "summaryHash", "deleted"}));
  EXPECT_EQ(*row.data.find("schemaVersion")->asInt(), 2);
  // The key joins start day, track and layout with bars. The track "track/one" becomes
  // "track%2Fone", and a session without a layout gets "*" here while its layoutId field is stored
  // as null.
  EXPECT_EQ(*row.data.find("scopeKey")->asString(), "2026-08-01|track%2Fone|*");
  EXPECT_TRUE(row.data.find("layoutId")->isNull());
  // The row carries the same hash that the save returned, so a reader of the index can compare
  // sessions without loading their documents.
  EXPECT_EQ(*row.data.find("summaryHash")->asString(), result.summaryHash);
  EXPECT_FALSE(*row.data.find("deleted")->asBool());

  const auto loaded = await(store_.loadSession("s1", "u1", true));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->id, "s1");
  // An absent session comes back as an empty optional, not as an exception.
  EXPECT_FALSE(await(store_.loadSession("absent", "u1", false)));
}

// Shifting the saved time by one millisecond must change the hash, while hashing the same session
// twice must not. A hash that ignored the saved time would make two saves of equal content look
// identical.
TEST_F(CloudSessionStoreTest, TheHashFollowsTheCloudSavedTime) {
  auto session = sessionNamed("s1");
  session.firebaseSavedAt = savedAt_;
  auto later = session;
  later.firebaseSavedAt = savedAt_.plusMilliseconds(1);
  EXPECT_NE(cloudSessionSummaryHash(session), cloudSessionSummaryHash(later));
  EXPECT_EQ(cloudSessionSummaryHash(session), cloudSessionSummaryHash(session));
}

// A save is a merge with three outcomes: fields this build does not know survive, known fields the
// session leaves empty are cleared, and the stream list follows the session. Streams are matched
// by streamId, so members stored for gps carry over while obd disappears.
TEST_F(CloudSessionStoreTest, ASaveKeepsWhatANewerBuildWroteAndDropsWhatTheSessionLeftOut) {
  auto first = sessionNamed("s1");
  auto gps = streamOf("gps");
  gps.captureClock = SessionCaptureClock::device;
  first.telemetryStreams = {gps, streamOf("obd")};
  first.canBusName = "old bus";
  save(first);
  // A newer build added a top-level field and a member to the gps stream.
  auto stored = document("users/u1/sessions/s1").data;
  stored.set("futureField", "kept");
  // This copies the list out of the document, so edits to its elements do not reach the document
  // until the list is set back below.
  CloudList streams = *stored.find("telemetryStreams")->asList();
  for (auto& element : streams) {
    if (*element.asMap()->find("streamId")->asString() == "gps") element.asMap()->set("futureMember", 7);
  }
  stored.set("telemetryStreams", streams);
  // Writes straight to the document store, because saving through the store under test could not
  // produce fields it does not know.
  await(documents_->set("users/u1/sessions/s1", stored));

  auto second = sessionNamed("s1");
  second.telemetryStreams = {streamOf("gps")};  // no capture clock, and the obd stream is gone
  const auto result = save(second);

  const auto written = document("users/u1/sessions/s1").data;
  EXPECT_EQ(*written.find("futureField")->asString(), "kept");
  // Passes when the field is absent and also when it is present but not text, such as null. Only a
  // surviving string like "old bus" fails.
  EXPECT_FALSE(written.contains("canBusName") && written.find("canBusName")->asString());
  const CloudList& kept = *written.find("telemetryStreams")->asList();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(*kept[0].asMap()->find("futureMember")->asInt(), 7);
  // The second save's gps stream had no capture clock, so the stored one is filled in. The
  // returned session must show it too, or the caller's copy would differ from the cloud's.
  EXPECT_EQ(*kept[0].asMap()->find("captureClock")->asString(), "device");
  ASSERT_EQ(result.session.telemetryStreams.size(), 1u);
  EXPECT_EQ(result.session.telemetryStreams[0].captureClock, SessionCaptureClock::device);
}

// Counterpart to the merge test: the stored clock fills a gap but does not override. The cloud
// holds device, the second save brings host, and host must win.
TEST_F(CloudSessionStoreTest, AStreamsOwnCaptureClockWinsOverTheStoredOne) {
  auto first = sessionNamed("s1");
  auto gps = streamOf("gps");
  gps.captureClock = SessionCaptureClock::device;
  first.telemetryStreams = {gps};
  save(first);
  gps.captureClock = SessionCaptureClock::host;
  first.telemetryStreams = {gps};
  EXPECT_EQ(save(first).session.telemetryStreams[0].captureClock, SessionCaptureClock::host);
}

// Version 2 is one above the version a save writes, so the document counts as coming from a newer
// build. The save must throw before writing either document; a session document left alone beside
// a changed index row would put the two out of step.
TEST_F(CloudSessionStoreTest, ANewerSchemaRefusesTheSaveAndWritesNothing) {
  save(sessionNamed("s1"));
  auto stored = document("users/u1/sessions/s1").data;
  stored.set("schemaVersion", 2);
  await(documents_->set("users/u1/sessions/s1", stored));
  // Taken after the schema version was raised and before the refused save, so any write to the row
  // by that save would show as a difference.
  const auto rowBefore = document("users/u1/sessionIndex/s1").data;

  auto changed = sessionNamed("s1");
  changed.carName = "new car";
  EXPECT_THROW(save(changed), cloud::CloudDocumentSchemaNewerException);
  EXPECT_EQ(document("users/u1/sessions/s1").data, stored);
  EXPECT_EQ(document("users/u1/sessionIndex/s1").data, rowBefore);
}

// An alignment already in the cloud is replaced only when the save asks to publish and the
// stillValid callback agrees. The returned session and the stored document must name the same
// winner.
TEST_F(CloudSessionStoreTest, TheStoredAlignmentWinsUnlessTheSavePublishesItsOwn) {
  auto cloudSide = sessionNamed("s1");
  cloudSide.videoAlignmentId = "cloud-alignment";
  cloudSide.videoTelemetryOffsetMs = 1500;
  save(cloudSide, true);

  auto local = sessionNamed("s1");
  local.videoAlignmentId = "local-alignment";
  local.videoTelemetryOffsetMs = 200;
  // The cases run in order against one cloud document. The publishing case has to come last,
  // because it overwrites "cloud-alignment", which the two cases before it expect to find.
  const struct {
    const char* name;
    bool publish;
    std::function<bool()> stillValid;
    const char* expected;
  } cases[] = {{"not publishing", false, {}, "cloud-alignment"},
               {"publish withdrawn", true, [] { return false; }, "cloud-alignment"},
               {"publishing", true, [] { return true; }, "local-alignment"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = save(local, c.publish, c.stillValid);
    EXPECT_EQ(result.session.videoAlignmentId, c.expected);
    EXPECT_EQ(*document("users/u1/sessions/s1").data.find("videoAlignmentId")->asString(), c.expected);
  }
}

// The three streams cover an object that exists, one that is recorded but missing, and one with no
// storage path. Neither of the last two may stop the deletion.
TEST_F(CloudSessionStoreTest, DeletionRemovesObjectsAndTheDocumentAndLeavesATombstone) {
  auto session = sessionNamed("s1");
  session.telemetryStreams = {streamOf("gps", "users/u1/sessions/s1/gps.csv.gz"),
                              streamOf("obd", "users/u1/sessions/s1/obd.csv.gz"), streamOf("motion")};
  save(session);
  putObject("users/u1/sessions/s1/gps.csv.gz");  // the obd object is already gone
  await(documents_->set(FirestoreSessionRecordingCloudStore::notePath("u1", "s1"), CloudMap{{"notes", "x"}}));

  await(store_.deleteSession("u1", session));
  EXPECT_FALSE(document("users/u1/sessions/s1").exists);
  EXPECT_EQ(cloud::testing::failureCode(objects_->metadata("users/u1/sessions/s1/gps.csv.gz")),
            cloud::cloud_code::objectNotFound);
  // The row is kept and marked deleted rather than removed, so that a reader of the index can tell
  // a deleted session from one that never existed. The hash becomes null because there is no
  // summary left for it to describe.
  const auto row = document("users/u1/sessionIndex/s1").data;
  EXPECT_TRUE(*row.find("deleted")->asBool());
  EXPECT_TRUE(row.find("summaryHash")->isNull());
  // Notes are not the session deletion's: they go on their own.
  EXPECT_TRUE(document("users/u1/sessionNotes/s1").exists);
  await(store_.deleteSessionNote("u1", "s1"));
  EXPECT_FALSE(document("users/u1/sessionNotes/s1").exists);
  await(store_.deleteSessionNote("u1", "s1"));  // already gone
  // Deleting twice must succeed, so a caller can repeat a deletion without first finding out how
  // far the earlier one got.
  await(store_.deleteSession("u1", session));   // already gone

  // Saving the session again replaces the tombstone with a live row.
  save(sessionNamed("s1"));
  EXPECT_FALSE(*document("users/u1/sessionIndex/s1").data.find("deleted")->asBool());
}

// Covers two failures: a stream path that belongs to another account, and a storage error while
// removing an object. After either one the session can still be found and its deletion tried
// again.
TEST_F(CloudSessionStoreTest, AFailedDeletionLeavesBothDocumentsAsTheyWere) {
  auto foreign = sessionNamed("s1");
  // The valid gps stream comes first on purpose. If paths were checked one by one during removal,
  // the gps object would already be gone when obd was refused.
  foreign.telemetryStreams = {streamOf("gps", "users/u1/sessions/s1/gps.csv.gz"),
                              streamOf("obd", "users/u2/sessions/s1/obd.csv.gz")};
  save(foreign);
  putObject("users/u1/sessions/s1/gps.csv.gz");
  const auto rowBefore = document("users/u1/sessionIndex/s1").data;
  try {
    await(store_.deleteSession("u1", foreign));
    ADD_FAILURE() << "a stream outside the account was accepted";
  } catch (const db::StateError& error) {
    EXPECT_EQ(error.message(), "Telemetry stream obd is outside the active user path.");
  }
  // Nothing at all was removed: the paths are checked first.
  EXPECT_EQ(cloud::testing::failureCode(objects_->metadata("users/u1/sessions/s1/gps.csv.gz")), "");

  auto own = sessionNamed("s1");
  // Deletion goes by the streams of the session it is given. The stored document still lists the
  // foreign obd stream, yet this call gets past the path check and reaches the storage failure set
  // up below.
  own.telemetryStreams = {streamOf("gps", "users/u1/sessions/s1/gps.csv.gz")};
  device_.cloud->failNext("object_storage", "remove", cloud::cloud_code::unavailable);
  EXPECT_EQ(cloud::testing::failureCode(store_.deleteSession("u1", own)), cloud::cloud_code::unavailable);
  // Objects have to go before the documents. In the opposite order a failed removal would leave an
  // object that no document points to.
  EXPECT_TRUE(document("users/u1/sessions/s1").exists);
  EXPECT_EQ(document("users/u1/sessionIndex/s1").data, rowBefore);
}

// The signed-in account is u1, so naming u2 as the owner is refused with the cloud's permission
// code, both when saving a session and when deleting a note.
TEST_F(CloudSessionStoreTest, AnotherAccountsDocumentsAreRefused) {
  EXPECT_EQ(cloud::testing::failureCode(store_.saveSession(false, sessionNamed("s1"), savedAt_, "u2", {})),
            cloud::cloud_code::permissionDenied);
  EXPECT_EQ(cloud::testing::failureCode(store_.deleteSessionNote("u2", "s1")), cloud::cloud_code::permissionDenied);
}

TEST_F(CloudSessionStoreTest, ASecondDeviceOfTheAccountReadsWhatTheFirstSaved) {
  save(sessionNamed("s1"));
  // Opening the same folder under the same account gives a second client on the same cloud data.
  // It is declared before otherStore, which borrows its stores without owning them.
  cloud::testing::CloudDevice other(std::filesystem::path(folder_.path().toStdString()), "u1");
  FirestoreSessionRecordingCloudStore otherStore(
      std::shared_ptr<cloud::EmbeddedDocumentStore>(other.store.get(), [](cloud::EmbeddedDocumentStore*) {}),
      std::shared_ptr<cloud::EmbeddedObjectStorage>(other.objects.get(), [](cloud::EmbeddedObjectStorage*) {}));
  const auto loaded = await(otherStore.loadSession("s1", "u1", true));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->firebaseSaveState, SessionFirebaseSaveState::saved);
}

// The limit is a size estimate plus 1 MiB of slack, capped at 256 MiB. Gzip objects are estimated
// at twelve times their stored size, up to 64 MiB: 1,000 bytes give 12,000, while 10,000,000 would
// give 120,000,000 and are held to 67,108,864. With no size recorded the limit is 16 MiB.
TEST(TelemetryDownloadLimits, FollowTheRecordedSizes) {
  const struct {
    const char* name;
    std::optional<std::int64_t> storage;
    std::optional<std::int64_t> file;
    std::optional<std::string> encoding;
    std::int64_t expected;
  } cases[] = {{"nothing recorded", {}, {}, {}, 16'777'216},
               {"small gzip object", 1'000, {}, "gzip", 12'000 + 1'048'576},
               {"large gzip object", 10'000'000, {}, "gzip", 67'108'864 + 1'048'576},
               {"huge file", {}, 300'000'000, {}, 268'435'456},
               {"plain object", 5'000, {}, {}, 5'000 + 1'048'576}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTelemetryStreamSummary stream;
    stream.storageSizeBytes = c.storage;
    stream.fileSizeBytes = c.file;
    stream.encoding = c.encoding;
    // The two empty arguments leave the stream's own recorded sizes as the only input to the
    // limit.
    EXPECT_EQ(telemetryDownloadMaxBytes(stream, std::nullopt, std::nullopt), c.expected);
  }
}

// A full round trip: upload, check of the record and object metadata, then download to a file. The
// size and checksum describe the uncompressed text, whereas the storage size is that of the gzip
// bytes, so mixing them up would fail here.
TEST_F(CloudSessionStoreTest, AnUploadedStreamComesBackWholeAndVerified) {
  const std::string text = "t,speed\n0,1\n1,2\n";
  SessionTelemetryUpload upload;
  upload.stream = streamOf("gps");
  upload.stream.format = "";
  upload.fileSizeBytes = static_cast<std::int64_t>(text.size());
  upload.checksumSha256 = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
                              .toHex()
                              .toStdString();
  upload.bytes = gzipBytes(text);
  const auto stream = await(store_.saveTelemetryStream("s 1", upload, savedAt_, "u1"));
  // The space in the session id "s 1" is escaped to "%20" in the object path, so ids with special
  // characters still form a single path segment.
  EXPECT_EQ(stream.storagePath, "users/u1/sessions/s%201/telemetry/gps.csv.gz");
  EXPECT_EQ(stream.encoding, "gzip");
  EXPECT_EQ(stream.fileSizeBytes, static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(stream.storageSizeBytes, static_cast<std::int64_t>(upload.bytes.size()));
  const auto metadata = await(objects_->metadata(*stream.storagePath));
  EXPECT_EQ(metadata.contentType, "text/csv");
  EXPECT_EQ(metadata.customMetadata.at("checksumSha256"), upload.checksumSha256);
  EXPECT_EQ(metadata.customMetadata.at("sampleCount"), "10");

  // The restore folder is not created by the test, so the download has to create it. The count it
  // returns is the size of the decoded text, not of the object fetched.
  const auto target = std::filesystem::path(folder_.path().toStdString()) / "restore" / "gps.csv";
  EXPECT_EQ(await(store_.downloadTelemetryStreamToFile(target, stream, "u1")),
            static_cast<std::int64_t>(text.size()));
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text);
}

// Each case must leave the target absent, so a caller can take an existing file to be a complete
// and verified one. The checksum case gets as far as decoding a real object, then fails on a
// made-up digest.
TEST_F(CloudSessionStoreTest, ADownloadThatDoesNotMatchItsRecordWritesNothing) {
  const auto target = std::filesystem::path(folder_.path().toStdString()) / "restore" / "gps.csv";
  const struct {
    const char* name;
    std::optional<std::string> storagePath;
    std::optional<std::string> checksum;
    std::string message;
  } cases[] = {
      {"no storage path", std::nullopt, std::nullopt, "Telemetry stream gps does not have a storage path."},
      {"another account", "users/u2/sessions/s1/telemetry/gps.csv.gz", std::nullopt,
       "Telemetry stream gps is outside the active user path."},
      {"checksum differs", "users/u1/sessions/s1/telemetry/gps.csv.gz", std::string(64, 'a'),
       "Telemetry stream gps checksum did not match."},
  };
  await(objects_->put("users/u1/sessions/s1/telemetry/gps.csv.gz", gzipBytes("t\n1\n"), "text/csv", {}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = streamOf("gps", c.storagePath);
    stream.checksumSha256 = c.checksum;
    try {
      await(store_.downloadTelemetryStreamToFile(target, stream, "u1"));
      ADD_FAILURE() << "the download was accepted";
    } catch (const db::StateError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  // A missing object keeps the storage's own error code instead of turning into a StateError, so
  // callers can tell it apart from a record that does not match.
  EXPECT_EQ(cloud::testing::failureCode(store_.downloadTelemetryStreamToFile(
                target, streamOf("gps", "users/u1/sessions/s1/telemetry/missing.csv.gz"), "u1")),
            cloud::cloud_code::objectNotFound);
}


// What the pull reads of the index: a row is taken only with a string id and a readable time; a hash only as
// text; a tombstone only as the boolean true. Rows that do not decode are left out, the others keep their order.
TEST_F(CloudSessionStoreTest, IndexRowsReadBackAsReferencesAndUndecodableOnesAreLeftOut) {
  const cloud::CloudTimestamp stamp{DateTime::utc(2026, 8, 3, 12, 0, 0).microsecondsSinceEpoch()};
  struct Case {
    const char* name;
    CloudMap row;
    std::optional<CloudSessionReference> expected;
  };
  const DateTime at = DateTime::utc(2026, 8, 3, 12, 0, 0);
  // The case name doubles as the document id. In r2, 14:00 at +02:00 is the same instant as 12:00
  // UTC, so a text time must be converted. In r3 a numeric hash is dropped and the text "true"
  // does not count as deleted, but the row itself is still taken. A bare number as time, as in r4,
  // loses the row.
  const std::vector<Case> cases = {
      {"r1", CloudMap{{"id", "r1"}, {"updatedAt", stamp}, {"summaryHash", "abc"}, {"deleted", false}},
       CloudSessionReference{"r1", at, "abc", false}},
      {"r2", CloudMap{{"id", "r2"}, {"updatedAt", "2026-08-03T14:00:00+02:00"}, {"deleted", true}},
       CloudSessionReference{"r2", at, std::nullopt, true}},
      {"r3", CloudMap{{"id", "r3"}, {"updatedAt", stamp}, {"summaryHash", 7}, {"deleted", "true"}},
       CloudSessionReference{"r3", at, std::nullopt, false}},
      {"r4", CloudMap{{"id", "r4"}, {"updatedAt", 1754222400000}}, std::nullopt},
      {"r5", CloudMap{{"id", "r5"}, {"updatedAt", "not a time"}}, std::nullopt},
      {"r6", CloudMap{{"id", 6}, {"updatedAt", stamp}}, std::nullopt},
      {"r7", CloudMap{{"id", "r7"}}, std::nullopt},
  };
  std::vector<cloud::CloudWrite> writes;
  for (const auto& c : cases) writes.push_back(cloud::CloudWrite::setDocument(FirestoreSessionRecordingCloudStore::indexPath("u1", c.name), c.row));
  await(documents_->commit(writes));

  // Collects the decodable rows in case order, r1 to r3, for comparison with the full listing.
  // Reading a bad row singly gives an empty optional, and the listing must skip it without
  // failing.
  std::vector<CloudSessionReference> expectedAll;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(await(store_.loadSessionReference(c.name, "u1")), c.expected);
    if (c.expected) expectedAll.push_back(*c.expected);
  }
  EXPECT_EQ(await(store_.loadSessionReferences("u1", true)), expectedAll);
  EXPECT_EQ(await(store_.loadSessionReference("absent", "u1")), std::nullopt);
}

// Links the writing and reading sides of the index: what a save and a deletion write must decode
// into a live reference and then a tombstone, not just look right as raw fields.
TEST_F(CloudSessionStoreTest, ASavedSessionAndItsDeletionReadBackThroughTheIndex) {
  const auto saved = save(sessionNamed("s1"));
  auto live = await(store_.loadSessionReference("s1", "u1"));
  ASSERT_TRUE(live);
  EXPECT_EQ(live->summaryHash, saved.summaryHash);
  EXPECT_EQ(live->updatedAt.microsecondsSinceEpoch(), savedAt_.microsecondsSinceEpoch());
  EXPECT_FALSE(live->deleted);

  await(store_.deleteSession("u1", sessionNamed("s1")));
  auto tombstone = await(store_.loadSessionReference("s1", "u1"));
  ASSERT_TRUE(tombstone);
  EXPECT_TRUE(tombstone->deleted);
  EXPECT_FALSE(tombstone->summaryHash.has_value());
}


// The account's object storage with its bounded reads held at a gate while `holding` is set.
class HoldingObjectStorage final : public cloud::CloudObjectStorage {
 public:
  explicit HoldingObjectStorage(std::shared_ptr<cloud::CloudObjectStorage> inner) : inner_(std::move(inner)) {}
  // Read at the start of each get. Clearing it lets later reads through but does not release those
  // already waiting; their gates in held must be completed for that.
  bool holding = false;
  std::vector<std::int64_t> getsAsked;
  std::vector<Completer<void>> held;
  int gets = 0;
  int filesWritten = 0;

  QCoro::Task<cloud::CloudObjectMetadata> put(std::string path, std::vector<std::uint8_t> bytes, std::string type,
                                              std::map<std::string, std::string> metadata) override {
    return inner_->put(std::move(path), std::move(bytes), std::move(type), std::move(metadata));
  }
  // Counts the read and notes its limit before waiting, so a held read already shows as started.
  // The arguments are taken by value, which keeps them alive in the coroutine while it is
  // suspended at the gate.
  QCoro::Task<std::vector<std::uint8_t>> get(std::string path, std::int64_t maxBytes) override {
    ++gets;
    getsAsked.push_back(maxBytes);
    if (holding) {
      Completer<void> gate;
      // The future is taken before the gate is moved into held, where the test later completes it
      // to resume this read.
      auto waiting = gate.future();
      held.push_back(std::move(gate));
      co_await waiting.wait();
    }
    auto reading = inner_->get(std::move(path), maxBytes);
    co_return co_await std::move(reading);
  }
  QCoro::Task<cloud::CloudObjectMetadata> writeToFile(std::string path, std::filesystem::path file) override {
    ++filesWritten;
    return inner_->writeToFile(std::move(path), std::move(file));
  }
  QCoro::Task<cloud::CloudObjectMetadata> metadata(std::string path) override { return inner_->metadata(std::move(path)); }
  QCoro::Task<void> remove(std::string path) override { return inner_->remove(std::move(path)); }

 private:
  std::shared_ptr<cloud::CloudObjectStorage> inner_;
};

constexpr const char* kObjectPath = "users/u1/sessions/s1/telemetry/gps.csv.gz";
const std::string kStreamText = "t,speed\n0,1\n1,2\n";

// Gives the SHA-256 of the uncompressed text as lower-case hex, the form in which the stream
// records hold their checksum.
std::string checksumOf(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

// Downloads through a store whose file writer writes nothing (as one platform's client does), so every
// download takes the in-memory route.
class InMemoryRouteTest : public CloudSessionStoreTest {
 protected:
  void SetUp() override {
    await(objects_->put(kObjectPath, gzipBytes(kStreamText), "text/csv", {}));
  }
  std::shared_ptr<HoldingObjectStorage> holding_ = std::make_shared<HoldingObjectStorage>(objects_);
  // The file writer reports success without creating a file, and the store must notice that and
  // read through holding_ instead. Documents and objects are those of the base fixture, which is
  // constructed first.
  FirestoreSessionRecordingCloudStore memoryStore_{
      documents_, holding_, [](std::string, std::filesystem::path) -> QCoro::Task<void> { co_return; }};
  SessionTelemetryStreamSummary stream_ = [] {
    auto stream = streamOf("gps", kObjectPath);
    stream.checksumSha256 = checksumOf(kStreamText);
    return stream;
  }();
};

// Both download forms must refuse these paths. Several of them do begin with "users/u1/", so
// comparing the prefix is not enough: "users/u1/../u2/..." would pass such a test and still lead
// to another account. Empty and dot segments are refused as well.
TEST_F(CloudSessionStoreTest, PathsOutsideTheAccountAreRefusedBeforeAnyTransfer) {
  const auto target = std::filesystem::path(folder_.path().toStdString()) / "restore" / "gps.csv";
  const struct {
    const char* name;
    std::optional<std::string> storagePath;
    std::string message;
  } cases[] = {
      {"none", std::nullopt, "Telemetry stream gps does not have a storage path."},
      {"another account", "users/u2/sessions/s1/telemetry/gps.csv.gz", "Telemetry stream gps is outside the active user path."},
      {"climbs out", "users/u1/../u2/sessions/s1/telemetry/gps.csv.gz", "Telemetry stream gps is outside the active user path."},
      {"dot segment", "users/u1/./sessions/s1/telemetry/gps.csv.gz", "Telemetry stream gps is outside the active user path."},
      {"empty segment", "users/u1//sessions/gps.csv.gz", "Telemetry stream gps is outside the active user path."},
      {"the account folder itself", "users/u1/", "Telemetry stream gps is outside the active user path."},
  };
  // A baseline of the transfers so far. An unchanged sum at the end shows that the refusals came
  // from the path check and not from a failed read.
  const int reads = device_.cloud->callCount("object_storage", "get") + device_.cloud->callCount("object_storage", "writeToFile");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stream = streamOf("gps", c.storagePath);
    for (int route = 0; route < 2; ++route) {
      try {
        if (route == 0) await(store_.loadTelemetryStream(stream, "u1"));
        else await(store_.downloadTelemetryStreamToFile(target, stream, "u1"));
        ADD_FAILURE() << "the download was accepted";
      } catch (const db::StateError& error) {
        EXPECT_EQ(error.message(), c.message);
      }
    }
  }
  EXPECT_EQ(device_.cloud->callCount("object_storage", "get") + device_.cloud->callCount("object_storage", "writeToFile"),
            reads);
  EXPECT_FALSE(std::filesystem::exists(target));
}

// Loading into memory also goes through a temporary file when the client can write one. That file
// has to be gone once the bytes are returned, and the in-memory read must not have been used.
TEST_F(CloudSessionStoreTest, TheFileRouteLoadsAStreamIntoMemoryAndLeavesNoDownloadBehind) {
  await(objects_->put(kObjectPath, gzipBytes(kStreamText), "text/csv", {}));
  auto stream = streamOf("gps", kObjectPath);
  stream.checksumSha256 = checksumOf(kStreamText);
  const auto bytes = await(store_.loadTelemetryStream(stream, "u1"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kStreamText);
  const auto downloads = std::filesystem::path(QDir::tempPath().toStdString()) / "quorvane-telemetry";
  // The process id in the name limits the check to this process's downloads, since other test
  // processes may be using the same temporary folder at the same moment.
  const std::string ours = "download-" + std::to_string(::getpid()) + "-";
  for (const auto& entry : std::filesystem::directory_iterator(downloads)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(ours)) << entry.path();
  }
  EXPECT_EQ(device_.cloud->callCount("object_storage", "get"), 0) << "the in-memory route was not needed";
}

TEST_F(InMemoryRouteTest, AClientThatWritesNoFileIsReadThroughMemoryInBothForms) {
  const auto bytes = await(memoryStore_.loadTelemetryStream(stream_, "u1"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kStreamText);
  const auto target = std::filesystem::path(folder_.path().toStdString()) / "restore" / "gps.csv";
  EXPECT_EQ(await(memoryStore_.downloadTelemetryStreamToFile(target, stream_, "u1")),
            static_cast<std::int64_t>(kStreamText.size()));
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), kStreamText);
  // One read for each of the two forms; a higher count would mean that a download had been fetched
  // twice.
  EXPECT_EQ(holding_->gets, 2);
}

// A refused or full buffer costs one retry at the 256 MiB ceiling; a refusal there fails the download.
TEST_F(InMemoryRouteTest, ASizeRefusalRetriesOnceAtTheCeiling) {
  const struct {
    const char* name;
    int refusals;
    std::vector<std::int64_t> asked;
    bool loads;
  } cases[] = {
      {"refused once", 1, {16'777'216, 268'435'456}, true},
      {"refused at the ceiling too", 2, {16'777'216, 268'435'456}, false},
  };
  // Clears the recorded sizes so that they cannot influence the first limit asked for.
  auto unsized = stream_;
  unsized.fileSizeBytes.reset();
  unsized.storageSizeBytes.reset();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the list afresh for each case, so the count checked below covers one load and not the
    // reads of the case before.
    holding_->getsAsked.clear();
    // The refusal is set on the cloud beneath holding_, so a refused read is still recorded in
    // getsAsked. With two refusals the retry fails too.
    device_.cloud->failNext("object_storage", "get", "download-size-exceeded", c.refusals);
    // The embedded storage says the object's size, so the first try asks for it plus 1 MiB: only the
    // ceiling is stated in full.
    if (c.loads) {
      EXPECT_EQ(await(memoryStore_.loadTelemetryStream(unsized, "u1")).size(), kStreamText.size());
    } else {
      try {
        await(memoryStore_.loadTelemetryStream(unsized, "u1"));
        ADD_FAILURE() << "the download was accepted";
      } catch (const db::StateError& error) {
        EXPECT_EQ(error.message(), "Telemetry stream gps does not fit the download ceiling of 268435456 bytes.");
      }
    }
    // Two reads in both cases: success on the retry in one, and in the other a refusal at the
    // ceiling that must not lead to a third attempt.
    ASSERT_EQ(holding_->getsAsked.size(), 2u);
    EXPECT_EQ(holding_->getsAsked[1], c.asked[1]);
  }
}

// Decodes that may need more than 32 MiB wait for each other; smaller ones run side by side.
TEST_F(InMemoryRouteTest, LargeDecodesRunOneAtATimeAndSmallOnesTogether) {
  const struct {
    const char* name;
    std::int64_t recordedFileBytes;
    int startedTogether;
  } cases[] = {{"40 MiB each", 40 << 20, 1}, {"10 MiB each", 10 << 20, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = stream_;
    stream.fileSizeBytes = c.recordedFileBytes;
    holding_->gets = 0;
    holding_->holding = true;
    auto first = memoryStore_.loadTelemetryStream(stream, "u1");
    auto second = memoryStore_.loadTelemetryStream(stream, "u1");
    // Several rounds give both loads time to run as far as they can. Checking too early could show
    // one read merely because the second load had not got there yet.
    for (int round = 0; round < 10; ++round) quorvane::testing::drainEvents();
    EXPECT_EQ(holding_->gets, c.startedTogether);
    // Cleared before the gates are completed, so that a second load which starts its read only
    // after the first has finished is not held in turn.
    holding_->holding = false;
    while (!holding_->held.empty()) {
      // The gates are moved out first because completing one resumes a load, and the list should
      // not change while it is being walked. The clear that follows makes the moved-from vector
      // certainly empty, which ends the loop.
      auto gates = std::move(holding_->held);
      holding_->held.clear();
      for (auto& gate : gates) gate.complete();
      for (int round = 0; round < 10; ++round) quorvane::testing::drainEvents();
    }
    EXPECT_EQ(await(std::move(first)).size(), kStreamText.size());
    EXPECT_EQ(await(std::move(second)).size(), kStreamText.size());
    // Both loads did read in the end, so a large one was delayed and not dropped or served from
    // the other's result.
    EXPECT_EQ(holding_->gets, 2);
  }
}

}  // namespace
}  // namespace quorvane::session
