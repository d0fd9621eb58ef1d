// The syncing repository against the embedded cloud: the real stores on each machine's sessions.db, the real
// cloud session store, and machines that share one cloud folder as two installs of one account would.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/platform/json/json_value.h"
#include "desktop/platform/desktop_session_stores.h"
#include "tests/core/features/cloud/cloud_test_support.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_traces.h"
#include "tests/support/session_cloud_machine.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::drainEvents;

using quorvane::testing::importedSession;
using quorvane::testing::importedWithTelemetry;
using quorvane::testing::kGpsText;
using quorvane::testing::readText;
using Machine = quorvane::testing::SessionCloudMachine;

// Up to two machines over one cloud folder, each built on first use, with one virtual clock and
// one captured log between them. Log counts therefore cover both machines together.
class CloudMirrorTest : public ::testing::Test {
 protected:
  // Installed before a test body can build a machine, so every time a machine reads or schedules
  // by comes from the virtual clock from the start.
  void SetUp() override { Clock::install(clock_); }
  // The machines go first, while the virtual clock is still installed, so their shutdown does not
  // mix virtual and real time. Only then is the clock taken away.
  void TearDown() override {
    second_.reset();
    first_.reset();
    Clock::install(nullptr);
  }
  // Building on demand keeps one-machine tests from opening a second install on the same cloud
  // folder.
  Machine& first() {
    if (!first_) first_ = std::make_unique<Machine>(cloudFolder());
    return *first_;
  }
  Machine& second() {
    if (!second_) second_ = std::make_unique<Machine>(cloudFolder());
    return *second_;
  }
  std::filesystem::path cloudFolder() const { return std::filesystem::path(cloudDir_.path().toStdString()); }
  // Counts records whose whole message matches, in the sync scope only; a message that carries a
  // variable part needs loggedStartingWith instead.
  std::size_t logged(std::string_view message) { return logging_.recordsOf("sessions_sync", message).size(); }
  // The sync log's records whose message starts with `prefix` (a failure report's reason leads its text).
  std::vector<DiagnosticLogEntry> loggedStartingWith(std::string_view prefix) {
    std::vector<DiagnosticLogEntry> found;
    for (auto& entry : logging_.log().visibleEntriesSnapshot()) {
      if (entry.scope == "sessions_sync" && entry.message.starts_with(prefix)) found.push_back(std::move(entry));
    }
    return found;
  }
  // Gives an empty string for a missing field or an entry without fields, so comparing with "" is
  // how the tests ask whether a field was recorded at all.
  static std::string field(const DiagnosticLogEntry& entry, const std::string& name) {
    const auto* value = entry.fields ? entry.fields->find(name) : nullptr;
    return value ? value->toText() : "";
  }

  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  testing::ScopedAppLogging logging_;
  // Declared before the machines, so the folder is removed after them even without the teardown.
  QTemporaryDir cloudDir_;
  std::unique_ptr<Machine> first_;
  std::unique_ptr<Machine> second_;
};

// The plain path of a push: the session document and its index row are written, then the local row
// and the sync state are brought into line with them.
TEST_F(CloudMirrorTest, ASessionImportedSignedInIsMirroredAndMarkedSaved) {
  auto& machine = first();
  machine.signIn("driver-A");
  await(machine.repo->saveImportedSession(importedSession("s1")));
  machine.settle();

  const auto stored = machine.document("users/driver-A/sessions/s1");
  ASSERT_TRUE(stored.exists);
  EXPECT_EQ(*stored.data.find("firebaseSaveState")->asString(), "saved");
  EXPECT_TRUE(machine.document("users/driver-A/sessionIndex/s1").exists);

  const auto row = machine.row("s1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->firebaseSaveState, SessionFirebaseSaveState::saved);
  // The time is set because this install did the upload itself. An install that merely finds the
  // session in the cloud is marked saved without a time.
  EXPECT_TRUE(row->firebaseSavedAt.has_value());
  auto& state = *machine.stores.syncState;
  // A landed upload changes three things in the sync state together: a cloud copy is known, the
  // session no longer counts as authored here, and nothing is queued for the account. A leftover
  // in one of them would bring the upload back on a later pass.
  EXPECT_TRUE(state.hasCloudCopy("s1"));
  EXPECT_FALSE(state.isAuthoredLocally("s1"));
  EXPECT_TRUE(state.pendingSessionIdsForUser("driver-A").empty());
  EXPECT_EQ(logged("Pushed sessions authored on this install."), 1u);
  EXPECT_EQ(logged("First upload of a session authored here landed."), 1u);

  // A later pass pushes nothing again.
  await(machine.repo->refreshSessionsFromCloud());
  machine.settle();
  // Still one after another full pass, so a finished session is not picked up again.
  EXPECT_EQ(logged("Pushed sessions authored on this install."), 1u);
}

// Signing in later does not adopt a session that was imported without an account. The refresh
// after the sign-in gives the push its chance, and the row still has to say notSaved rather than
// pending.
TEST_F(CloudMirrorTest, ASessionImportedSignedOutNeverReachesTheCloud) {
  auto& machine = first();
  await(machine.repo->saveImportedSession(importedSession("s1")));
  machine.settle();
  machine.signIn("driver-A");
  await(machine.repo->refreshSessionsFromCloud());
  machine.settle();
  EXPECT_FALSE(machine.document("users/driver-A/sessions/s1").exists);
  EXPECT_EQ(machine.row("s1")->firebaseSaveState, SessionFirebaseSaveState::notSaved);
}

// Before a first upload the push asks the cloud whether the session is already there. Offline that
// question has no answer, so the upload is put off and the session stays queued, not counted as a
// failed save.
TEST_F(CloudMirrorTest, OfflineTheUploadWaitsAndGoesOutOnceTheCloudAnswers) {
  auto& machine = first();
  machine.signIn("driver-A");
  // Cut off after the sign-in and before the import, so the account already owns the session when
  // its upload is held back.
  await(machine.documents->disableNetwork());
  await(machine.repo->saveImportedSession(importedSession("s1")));
  machine.settle();
  EXPECT_EQ(logged("First upload of an authored session deferred: could not confirm it is not already in the cloud."),
            1u);
  EXPECT_EQ(machine.stores.syncState->pendingSessionIdsForUser("driver-A"), std::vector<std::string>{"s1"});
  EXPECT_NE(machine.row("s1")->firebaseSaveState, SessionFirebaseSaveState::saved);

  await(machine.documents->enableNetwork());
  // A refresh pushes as well as pulls, so this one call is enough to send the waiting session.
  await(machine.repo->refreshSessionsFromCloud());
  machine.settle();
  EXPECT_TRUE(machine.document("users/driver-A/sessions/s1").exists);
  EXPECT_EQ(machine.row("s1")->firebaseSaveState, SessionFirebaseSaveState::saved);
}

TEST_F(CloudMirrorTest, ARefusedSaveStaysPendingAndTheRetryPassUploadsIt) {
  auto& machine = first();
  machine.signIn("driver-A");
  bool refuse = true;
  // The rule holds a reference to the local flag, so setting it to false later opens the cloud
  // again without installing another rule. Whatever it does not refuse still passes through the
  // usual own-data check.
  machine.cloud->setAccessRule([&refuse](const std::optional<std::string>& uid,
                                         const std::vector<std::string>& segments, cloud::CloudAccess access) {
    if (refuse && access == cloud::CloudAccess::write) return false;
    return cloud::EmbeddedCloud::ownDataOnly(uid, segments, access);
  });
  await(machine.repo->saveImportedSession(importedSession("s1")));
  machine.settle();
  EXPECT_EQ(logged("Cloud session save failed."), 1u);
  EXPECT_FALSE(machine.document("users/driver-A/sessions/s1").exists);
  // A refused save leaves the row pending and the id queued. Marking it notSaved here would end
  // the retries, as it does for a session whose telemetry file is missing.
  EXPECT_EQ(machine.row("s1")->firebaseSaveState, SessionFirebaseSaveState::pending);
  EXPECT_EQ(machine.stores.syncState->pendingSessionIdsForUser("driver-A"), std::vector<std::string>{"s1"});

  refuse = false;
  // No refresh is asked for, so the upload can only come from the scheduled retry, which the
  // virtual clock makes due without real waiting.
  clock_->advance(std::chrono::minutes(10));  // the scheduler's back-off
  machine.settle();
  EXPECT_TRUE(machine.document("users/driver-A/sessions/s1").exists);
  EXPECT_EQ(machine.row("s1")->firebaseSaveState, SessionFirebaseSaveState::saved);
}

// A quit while a pass pushes many sessions: the upload in flight lands, no other starts, and the rest stay
// queued for the next start (else the quit waits for the whole queue while sessions.db stays open).
TEST_F(CloudMirrorTest, AQuitDuringThePushLetsTheUploadInFlightLandAndLeavesTheRestQueued) {
  auto& machine = first();
  machine.signIn("driver-A");
  // Importing offline queues all four sessions without pushing one, so that a single pass later
  // meets the whole queue.
  await(machine.documents->disableNetwork());
  for (const char* id : {"s1", "s2", "s3", "s4"}) await(machine.repo->saveImportedSession(importedSession(id)));
  machine.settle();
  ASSERT_EQ(machine.stores.syncState->pendingSessionIdsForUser("driver-A").size(), 4u);

  int sessionWrites = 0;
  machine.cloud->setAccessRule([&](const std::optional<std::string>& uid, const std::vector<std::string>& segments,
                                   cloud::CloudAccess access) {
    // A path such as users/driver-A/sessions/s1 has four segments with "sessions" third, which
    // leaves out telemetry objects below it and the sessionIndex rows. The counter stands last in
    // the condition, so only writes of session documents raise it and only the first one triggers
    // the quit.
    if (access == cloud::CloudAccess::write && segments.size() == 4 && segments[2] == "sessions" &&
        sessionWrites++ == 0) {
      machine.repo->beginShutdown();  // the quit comes while the first session is being written
    }
    return cloud::EmbeddedCloud::ownDataOnly(uid, segments, access);
  });
  await(machine.documents->enableNetwork());
  await(machine.repo->refreshSessionsFromCloud());
  machine.settle();

  int inCloud = 0;
  for (const char* id : {"s1", "s2", "s3", "s4"}) {
    if (machine.document(std::string("users/driver-A/sessions/") + id).exists) ++inCloud;
  }
  // One session in the cloud and three still queued make up the four imported: the quit neither
  // loses a session nor keeps the uploaded one in the queue.
  EXPECT_EQ(inCloud, 1);
  EXPECT_EQ(machine.stores.syncState->pendingSessionIdsForUser("driver-A").size(), 3u);
}

// A quit while the push checks that a session's first upload is still owed (a read of its cloud copy) starts no
// upload: neither its telemetry nor its document goes up, and every session stays queued for the next start.
TEST_F(CloudMirrorTest, AQuitDuringTheFirstUploadCheckStartsNoUpload) {
  // Set up before the machine, so that an upload trace from any moment of its life would be
  // caught.
  testing::RecordingTraces traces;
  auto& machine = first();
  machine.signIn("driver-A");
  await(machine.documents->disableNetwork());
  for (const char* id : {"s1", "s2", "s3"}) await(machine.repo->saveImportedSession(importedWithTelemetry(machine, id)));
  machine.settle();
  ASSERT_EQ(machine.stores.syncState->pendingSessionIdsForUser("driver-A").size(), 3u);

  int checks = 0;
  machine.cloud->setAccessRule([&](const std::optional<std::string>& uid, const std::vector<std::string>& segments,
                                   cloud::CloudAccess access) {
    // Picks the read of a session document by the same four-segment shape. The read itself is
    // allowed and answers normally, so it is the quit alone, not a failed check, that has to stop
    // the upload.
    if (access == cloud::CloudAccess::read && segments.size() == 4 && segments[2] == "sessions" && checks++ == 0) {
      machine.repo->beginShutdown();  // the quit comes while the first session's cloud copy is looked for
    }
    return cloud::EmbeddedCloud::ownDataOnly(uid, segments, access);
  });
  await(machine.documents->enableNetwork());
  await(machine.repo->refreshSessionsFromCloud());
  machine.settle();

  // A second check would mean that the pass went on to the next session after the quit.
  EXPECT_EQ(checks, 1);
  for (const char* id : {"s1", "s2", "s3"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(machine.document(std::string("users/driver-A/sessions/") + id).exists);
    EXPECT_EQ(machine.row(id)->firebaseSaveState, SessionFirebaseSaveState::pending);
  }
  // Empty traces and no "save started" record show that the upload was never begun, which the
  // missing documents alone could not tell from one that began and failed.
  EXPECT_TRUE(traces.named("session_sync_telemetry_upload").empty());
  EXPECT_TRUE(loggedStartingWith("Cloud session save started: ").empty());
  EXPECT_EQ(machine.stores.syncState->pendingSessionIdsForUser("driver-A").size(), 3u);
}

// The session document goes, but its index row stays and is marked deleted. The local row
// disappears, and no delete operation may be left outstanding, or it would run again later.
TEST_F(CloudMirrorTest, ADeletionByTheOwnerRemovesTheCloudCopyAndLeavesATombstone) {
  auto& machine = first();
  machine.signIn("driver-A");
  await(machine.repo->saveImportedSession(importedSession("s1")));
  machine.settle();
  ASSERT_TRUE(machine.document("users/driver-A/sessions/s1").exists);

  await(machine.repo->deleteSession(*machine.row("s1")));
  machine.settle();
  EXPECT_FALSE(machine.document("users/driver-A/sessions/s1").exists);
  const auto tombstone = machine.document("users/driver-A/sessionIndex/s1");
  ASSERT_TRUE(tombstone.exists);
  EXPECT_TRUE(*tombstone.data.find("deleted")->asBool());
  EXPECT_FALSE(machine.row("s1"));
  EXPECT_TRUE(await(machine.stores.durableOperations->outstanding({"session.delete"})).empty());
}

TEST_F(CloudMirrorTest, TwoInstallsOfOneAccountKeepOneCloudCopy) {
  auto& laptop = first();
  laptop.signIn("driver-A");
  await(laptop.repo->saveImportedSession(importedSession("s1")));
  laptop.settle();
  ASSERT_TRUE(laptop.document("users/driver-A/sessions/s1").exists);
  // Kept whole for the comparison after the second import: a rewrite that changed even one field,
  // such as a time, would show.
  const auto uploaded = laptop.document("users/driver-A/sessions/s1").data;

  // The same logger file imported on the second install: the cloud already has it, so it is not sent again.
  auto& desktop = second();
  desktop.signIn("driver-A");
  await(desktop.repo->saveImportedSession(importedSession("s1")));
  desktop.settle();
  EXPECT_EQ(logged("An authored session was already in the cloud; its interrupted first upload is treated as landed."),
            1u);
  EXPECT_EQ(desktop.document("users/driver-A/sessions/s1").data, uploaded);
  const auto row = desktop.row("s1");
  EXPECT_EQ(row->firebaseSaveState, SessionFirebaseSaveState::saved);
  // This install uploaded nothing, so it has no upload time to record although the row counts as
  // saved.
  EXPECT_FALSE(row->firebaseSavedAt.has_value());

  // Deleted on the second install, the session goes from the cloud the first one filled.
  await(desktop.repo->deleteSession(*row));
  desktop.settle();
  EXPECT_FALSE(laptop.document("users/driver-A/sessions/s1").exists);
  EXPECT_TRUE(*laptop.document("users/driver-A/sessionIndex/s1").data.find("deleted")->asBool());
}

// Both sessions lie in the same local database, one for each account. The refresh while driver-B
// is signed in has to pass over the session that belongs to driver-A.
TEST_F(CloudMirrorTest, AnotherAccountsCloudIsNeverWritten) {
  auto& machine = first();
  machine.signIn("driver-A");
  await(machine.repo->saveImportedSession(importedSession("s1")));
  machine.settle();
  machine.signIn("driver-B");
  await(machine.repo->saveImportedSession(importedSession("s2")));
  await(machine.repo->refreshSessionsFromCloud());
  machine.settle();
  EXPECT_TRUE(machine.document("users/driver-B/sessions/s2").exists);
  EXPECT_FALSE(machine.document("users/driver-B/sessions/s1").exists);
}

// Follows one stream through its whole life: uploaded with the session on the first install,
// restored from the cloud on the second, and removed with the session at the end.
TEST_F(CloudMirrorTest, TelemetryGoesUpBeforeTheDocumentAndIsRestoredOnTheOtherInstall) {
  testing::RecordingTraces traces;
  auto& laptop = first();
  laptop.signIn("driver-A");
  await(laptop.repo->saveImportedSession(importedWithTelemetry(laptop, "s1")));
  laptop.settle();

  // One traced upload of the stream's file, and one statistics line for the push.
  const auto uploads = traces.named("session_sync_telemetry_upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(uploads[0].stopped);
  EXPECT_EQ(uploads[0].attribute("device_type"), "gps");
  EXPECT_EQ(uploads[0].attribute("format"), "csv");
  EXPECT_EQ(uploads[0].attribute("gear_source"), "none");
  EXPECT_EQ(uploads[0].attribute("capture_clock"), "unknown");
  // False because the stream had no object yet when the upload began; the download trace further
  // down carries true for the same attribute.
  EXPECT_EQ(uploads[0].attribute("has_storage_path"), "false");
  // The byte count is that of the CSV text itself, although the object's name ends in .gz; the log
  // record below gives the same size.
  EXPECT_EQ(uploads[0].metric("bytes"), static_cast<std::int64_t>(std::string(kGpsText).size()));
  EXPECT_EQ(uploads[0].metric("sample_count"), 2);
  const auto prepared = logging_.recordsOf("sessions_sync", "Telemetry upload prepared off the main isolate");
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(field(prepared[0], "stream_count"), "1");
  EXPECT_EQ(field(prepared[0], "payload_bytes"), std::to_string(std::string(kGpsText).size()));
  EXPECT_EQ(field(prepared[0], "session_id"), "s1");

  const auto row = laptop.row("s1");
  ASSERT_TRUE(row);
  ASSERT_EQ(row->telemetryStreams.size(), 1u);
  const auto uploaded = row->telemetryStreams[0];
  EXPECT_EQ(uploaded.storagePath, "users/driver-A/sessions/s1/telemetry/gps.csv.gz");
  // The upload adds the storage path and leaves the local one in place, relative to the data
  // folder, so the laptop keeps reading its own file.
  EXPECT_EQ(uploaded.localPath, "sessions/s1/gps.csv");
  EXPECT_EQ(await(laptop.objects->metadata(*uploaded.storagePath)).customMetadata.at("userId"), "driver-A");
  // Nothing is owed any more: the list shows it saved.
  const auto listed = await(laptop.repo->loadSessions());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].firebaseSaveState, SessionFirebaseSaveState::saved);

  // What the second install learns of the session from the cloud: the document, telemetry not yet here.
  auto cloudCopy = await(laptop.sessionCloud->loadSession("s1", "driver-A", true));
  ASSERT_TRUE(cloudCopy);
  ASSERT_EQ(cloudCopy->telemetryStreams.size(), 1u);
  // Both changes are needed to stand for a session known from the cloud alone: the stream has no
  // local file, and the flag says that its telemetry is still to be fetched.
  cloudCopy->telemetryStreams[0].localPath.reset();
  cloudCopy->cloudTelemetryPendingDownload = true;
  auto& desktop = second();
  desktop.signIn("driver-A");
  // Written straight to the desktop's local stores, the row and then its owner, so the repository
  // starts from a session it did not import and has nothing of it to upload.
  await(desktop.stores.mirror->saveSessionAuthoringTelemetryPresence(*cloudCopy));
  await(desktop.stores.syncState->rememberSessionOwner("s1", "driver-A", "s1"));
  ASSERT_TRUE(await(desktop.repo->needsTelemetryRestore(*cloudCopy)));

  const auto restored = await(desktop.repo->ensureTelemetryDownloaded(*cloudCopy));
  ASSERT_EQ(restored.telemetryStreams.size(), 1u);
  EXPECT_EQ(restored.telemetryStreams[0].localPath, "sessions/s1/gps.csv");
  const auto downloads = traces.named("session_sync_telemetry_download");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_TRUE(downloads[0].stopped);
  EXPECT_EQ(downloads[0].attribute("has_storage_path"), "true");
  EXPECT_FALSE(downloads[0].metric("bytes"));
  EXPECT_EQ(readText(desktop.home.path() / "sessions/s1/gps.csv"), kGpsText);
  // Checked on the returned session, and below on the stored row, because a flag cleared in only
  // one of them would make the next opening fetch the file again.
  EXPECT_FALSE(await(desktop.repo->needsTelemetryRestore(restored)));
  EXPECT_FALSE(desktop.row("s1")->cloudTelemetryPendingDownload);
  EXPECT_EQ(logged("On-demand telemetry download requested for opened session."), 1u);

  // Deleted on the laptop, the session's telemetry object goes from the cloud with its document.
  await(laptop.repo->deleteSession(*laptop.row("s1")));
  laptop.settle();
  EXPECT_EQ(cloud::testing::failureCode(laptop.objects->metadata(*uploaded.storagePath)), "object-not-found");
  EXPECT_FALSE(laptop.document("users/driver-A/sessions/s1").exists);
}

// Two outcomes that must stay apart. An object that is not there is no error: the session comes
// back with its stream still pointing at the cloud. An object that is there but unusable makes the
// call throw and is reported.
TEST_F(CloudMirrorTest, ARestoreOfAMissingObjectKeepsTheStreamInTheCloudAndAFailedOneReportsIt) {
  auto& machine = first();
  machine.signIn("driver-A");
  auto cloudOnly = importedSession("c1");
  cloudOnly.firebaseSaveState = SessionFirebaseSaveState::saved;
  cloudOnly.cloudTelemetryPendingDownload = true;
  SessionTelemetryStreamSummary stream;
  stream.streamId = "gps";
  stream.deviceType = "gps";
  stream.format = "csv";
  stream.storagePath = "users/driver-A/sessions/c1/telemetry/gps.csv.gz";
  cloudOnly.telemetryStreams = {stream};
  await(machine.stores.mirror->saveSessionAuthoringTelemetryPresence(cloudOnly));
  await(machine.stores.syncState->rememberSessionOwner("c1", "driver-A", "c1"));

  const auto restored = await(machine.repo->ensureTelemetryDownloaded(cloudOnly));
  ASSERT_EQ(restored.telemetryStreams.size(), 1u);
  EXPECT_EQ(restored.telemetryStreams[0].storagePath, stream.storagePath);
  // No local path may be set without a file behind it, otherwise the session would look complete
  // and its telemetry would not be asked for again.
  EXPECT_FALSE(restored.telemetryStreams[0].localPath.has_value());
  EXPECT_FALSE(std::filesystem::exists(machine.home.path() / "sessions/c1/gps.csv"));

  // A broken object: the restore fails, nothing is written, and the session still needs its telemetry.
  await(machine.objects->put(*stream.storagePath, {0x1f, 0x8b, 1, 2, 3}, "text/csv", {}));
  // The record gets a checksum that the stored bytes do not have, and the stored row is updated
  // too, so the copy passed in and the local database agree on what is expected.
  auto broken = cloudOnly;
  broken.telemetryStreams[0].checksumSha256 = std::string(64, '0');
  await(machine.stores.mirror->saveSessionAuthoringTelemetryPresence(broken));
  // The failure reaches the caller, who is waiting for the opened session, as well as the log.
  EXPECT_THROW(await(machine.repo->ensureTelemetryDownloaded(broken)), std::exception);
  EXPECT_EQ(logged("Session telemetry on-demand pull failed."), 1u);
  // Reported once as a failed cloud pull of this session, opened on demand.
  const auto pullFailures = logging_.recordsOf("sessions_sync", "Cloud session pull failed.");
  ASSERT_EQ(pullFailures.size(), 1u);
  EXPECT_EQ(field(pullFailures[0], "reason"), "session_telemetry_on_demand_pull_failed");
  EXPECT_EQ(loggedStartingWith("session_telemetry_on_demand_pull_failed").size(), 1u);
  // A failed restore may not leave a partial file behind, since its presence could be taken for
  // restored telemetry.
  EXPECT_FALSE(std::filesystem::exists(machine.home.path() / "sessions/c1/gps.csv"));
  EXPECT_TRUE(await(machine.repo->needsTelemetryRestore(broken)));
}

TEST_F(CloudMirrorTest, AStreamWithoutItsFileParksTheSessionInsteadOfUploadingAHalfCopy) {
  auto& machine = first();
  machine.signIn("driver-A");
  auto session = importedWithTelemetry(machine, "s1");
  // Removed before the save, so the session still names a stream whose file is gone by the time
  // the push prepares it.
  std::filesystem::remove(machine.home.path() / "sessions/s1/gps.csv");
  await(machine.repo->saveImportedSession(session));
  machine.settle();
  EXPECT_FALSE(machine.document("users/driver-A/sessions/s1").exists);
  EXPECT_EQ(logged("Session telemetry preparation failed."), 1u);
  // A missing file will not come back by retrying, so the session leaves the queue and is marked
  // notSaved, unlike a refused save, which stays pending.
  EXPECT_EQ(machine.row("s1")->firebaseSaveState, SessionFirebaseSaveState::notSaved);
  EXPECT_TRUE(machine.stores.syncState->pendingSessionIdsForUser("driver-A").empty());
  const auto reports = loggedStartingWith("session_telemetry_prepare_failed");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(field(reports[0], "session_id"), "s1");
  EXPECT_NE(field(reports[0], "local_revision"), "");
}

TEST_F(CloudMirrorTest, ARefusedTelemetryUploadIsReportedWithTheStreamAndTheAttempt) {
  auto& machine = first();
  machine.signIn("driver-A");
  // Object storage refuses every telemetry write; the documents stay writable.
  machine.cloud->setAccessRule([](const std::optional<std::string>& uid, const std::vector<std::string>& segments,
                                  cloud::CloudAccess access) {
    // Matches paths with a "telemetry" segment, which session documents and index rows do not
    // have, so the refusal strikes the object upload alone.
    if (access == cloud::CloudAccess::write && std::find(segments.begin(), segments.end(), "telemetry") != segments.end()) {
      return false;
    }
    return cloud::EmbeddedCloud::ownDataOnly(uid, segments, access);
  });
  await(machine.repo->saveImportedSession(importedWithTelemetry(machine, "s1")));
  machine.settle();
  // The document could have been written, as the rule allows it. It is absent because the
  // telemetry goes first and its failure stops the session there.
  EXPECT_FALSE(machine.document("users/driver-A/sessions/s1").exists);
  // At least one, not exactly one: the upload is retried, and each attempt may log and report
  // again.
  EXPECT_GE(logged("Session telemetry upload failed."), 1u);
  const auto reports = loggedStartingWith("session_telemetry_upload_failed");
  ASSERT_GE(reports.size(), 1u);
  EXPECT_EQ(field(reports[0], "session_id"), "s1");
  EXPECT_EQ(field(reports[0], "stream_id"), "gps");
  EXPECT_EQ(field(reports[0], "payload_bytes"), std::to_string(std::string(kGpsText).size()));
  EXPECT_EQ(field(reports[0], "user_changed"), "false");
  EXPECT_NE(field(reports[0], "storage_error_code"), "");
  EXPECT_NE(field(reports[0], "attempt"), "");
}

// ---- recovery of deletions the outbox gave up on ----

class DeletionRecoveryTest : public CloudMirrorTest {
 protected:
  // A session of driver-A mirrored to the cloud whose deletion the cloud refused for good (permission
  // denied): the outbox dead-letters it and the request settles it with the cloud at once. With reads
  // refused too, that cannot happen: the dead letter stays and the session stays hidden.
  Machine& refusedDeletion(bool refuseReads, const std::string& id = "s1", bool withTelemetry = false) {
    auto& machine = first();
    machine.signIn("driver-A");
    // Mirrored while the cloud still accepts writes, since a deletion can only be left half done
    // if there is a cloud copy to delete.
    await(machine.repo->saveImportedSession(withTelemetry ? importedWithTelemetry(machine, id) : importedSession(id)));
    machine.settle();
    // With telemetry, its objects can still be removed: the deletion stops half-way, at the documents.
    machine.cloud->setAccessRule([this, refuseReads, withTelemetry](const std::optional<std::string>& uid,
                                                                    const std::vector<std::string>& segments,
                                                                    cloud::CloudAccess access) {
      const bool object = withTelemetry && std::find(segments.begin(), segments.end(), "telemetry") != segments.end();
      // Asks refusing_ on every access, so a test lifts the refusal by clearing the member and
      // leaves the rule installed. With refuseReads off, the cloud can still be asked what is left
      // of the session.
      if (refusing_ && !object && (refuseReads || access == cloud::CloudAccess::write)) return false;
      return cloud::EmbeddedCloud::ownDataOnly(uid, segments, access);
    });
    // Set after the upload has settled, otherwise the import itself would be refused. Tests that
    // call this again with another id must clear it first, because the earlier rule is still in
    // force.
    refusing_ = true;
    // The exception is noted instead of failing the test, because both outcomes are expected: the
    // request fails when the cloud can be read and the session is kept, and does not when reads
    // are refused too.
    try {
      await(machine.repo->deleteSession(*machine.row(id)));
    } catch (const std::exception&) {
      requestFailed_ = true;
    }
    machine.settle();
    return machine;
  }
  // Lists dead-lettered deletions whatever account is signed in, so a test can still see
  // driver-A's while driver-B is using the machine.
  std::vector<durable::DurableOperation> deadLetters(Machine& machine) {
    return await(machine.stores.durableOperations->deadLetters({"session.delete"}));
  }
  // Asks what the member would see. A session waiting for its deletion is missing from this list
  // while its row is still in the database, so the tests use this and machine.row for different
  // questions.
  bool listed(Machine& machine, const std::string& id) {
    for (const auto& session : await(machine.repo->loadSessions())) {
      if (session.id == id) return true;
    }
    return false;
  }
  bool refusing_ = false;
  bool requestFailed_ = false;
};

// Since the cloud can be read, the request finds document and index row untouched, gives up the
// deletion and shows the session again. The dead letter is settled before the recovery is ever
// started.
TEST_F(DeletionRecoveryTest, ARefusedDeletionOfAWholeCloudSessionFailsAndBringsTheSessionBack) {
  auto& machine = refusedDeletion(false);
  EXPECT_TRUE(requestFailed_) << "the page must not say the session was deleted";
  EXPECT_TRUE(deadLetters(machine).empty());
  // The drain answers whether recovery work is still owed for the signed-in account; here nothing
  // is left for it.
  EXPECT_FALSE(await(machine.repo->drainSessionDeleteDeadLetterRecovery()));
  machine.settle();
  EXPECT_TRUE(machine.document("users/driver-A/sessions/s1").exists);
  EXPECT_TRUE(listed(machine, "s1"));
  EXPECT_EQ(logged("Terminal session deletion cancelled: server data remains intact."), 1u);
}

TEST_F(DeletionRecoveryTest, AnUnreadableCloudIsRetriedAndAGoneCloudCopyCompletesTheDeletion) {
  auto& machine = refusedDeletion(true);
  EXPECT_FALSE(requestFailed_);
  EXPECT_TRUE(await(machine.repo->drainSessionDeleteDeadLetterRecovery()));  // the probe is refused too
  auto letters = deadLetters(machine);
  ASSERT_EQ(letters.size(), 1u);
  // At least one, as the recovery may already have tried by itself before the test asked for it.
  EXPECT_GE(letters[0].recoveryAttemptCount, 1);
  EXPECT_FALSE(letters[0].recoveryExhaustedAt);
  EXPECT_FALSE(listed(machine, "s1"));

  // Another account's dead letter is left alone and keeps no cycle alive.
  machine.signIn("driver-B");
  EXPECT_FALSE(await(machine.repo->drainSessionDeleteDeadLetterRecovery()));
  // The letter is still there although the drain answered false: driver-B has nothing to wait for,
  // and driver-A's deletion is kept for the next sign-in.
  EXPECT_EQ(deadLetters(machine).size(), 1u);

  // The other install finished the cloud deletion meanwhile.
  refusing_ = false;
  // Changes the account on the cloud side only. Signing the application in would wake the recovery
  // before the cloud copy is gone.
  machine.cloud->setSignedInUid("driver-A");
  // Deletes through the cloud session store, past the repository, so this install learns of it
  // only by asking the cloud, as it would after a deletion made elsewhere.
  await(machine.sessionCloud->deleteSession("driver-A", importedSession("s1")));
  machine.signIn("driver-A");  // a sign-in wakes the recovery
  EXPECT_FALSE(await(machine.repo->drainSessionDeleteDeadLetterRecovery()));
  machine.settle();
  EXPECT_TRUE(deadLetters(machine).empty());
  EXPECT_FALSE(machine.row("s1"));
  EXPECT_EQ(logged("Terminal session deletion reconciled as remotely deleted."), 1u);
}

TEST_F(DeletionRecoveryTest, AHalfDeletedCloudCopyIsDeletedAgain) {
  auto& machine = refusedDeletion(true);
  refusing_ = false;
  // The document went, but no tombstone was written.
  await(machine.documents->remove("users/driver-A/sessions/s1"));
  // With the index row gone as well, nothing in the cloud says that the session was deleted. A
  // missing document alone is therefore not taken for a finished deletion: it is run again, which
  // writes the tombstone for other installs.
  await(machine.documents->remove("users/driver-A/sessionIndex/s1"));
  await(machine.repo->drainSessionDeleteDeadLetterRecovery());
  machine.settle();
  EXPECT_TRUE(deadLetters(machine).empty());
  EXPECT_FALSE(machine.row("s1"));
  const auto tombstone = machine.document("users/driver-A/sessionIndex/s1");
  ASSERT_TRUE(tombstone.exists);
  EXPECT_TRUE(*tombstone.data.find("deleted")->asBool());
}

// A deletion that stopped after the telemetry objects went: the local copy repairs the cloud copy only when
// every cloud-backed file matches its record; otherwise the deletion the member asked for is finished.
TEST_F(DeletionRecoveryTest, AHalfDeletedSessionIsRepairedFromAVerifiedLocalCopyOrDeletedForGood) {
  // The four states of the local file: as recorded, same length with other content, one byte
  // shorter, and gone. Only the first may be used to fill the cloud again.
  enum class Local { intact, checksumDiffers, cutShort, fileMissing };
  struct Case {
    const char* id;
    Local local;
  };
  for (const Case c : {Case{"r1", Local::intact}, Case{"r2", Local::checksumDiffers}, Case{"r3", Local::cutShort},
                       Case{"r4", Local::fileMissing}}) {
    SCOPED_TRACE(c.id);
    auto& machine = refusedDeletion(true, c.id, true);
    refusing_ = false;
    ASSERT_EQ(deadLetters(machine).size(), 1u);
    // Copied before the recovery, which removes the row in three of the four cases; the object
    // path is still needed afterwards.
    const auto before = *machine.row(c.id);
    ASSERT_EQ(before.telemetryStreams.size(), 1u);
    const std::string object = *before.telemetryStreams[0].storagePath;
    // Confirms the half-way state that the test is about: the telemetry object is gone while the
    // session document remains.
    ASSERT_THROW(await(machine.objects->metadata(object)), cloud::CloudException) << "the object went first";
    ASSERT_TRUE(machine.document("users/driver-A/sessions/" + std::string(c.id)).exists);
    const auto file = machine.home.path() / *before.telemetryStreams[0].localPath;
    std::string text = kGpsText;
    // Changes one character and keeps the length, so size alone cannot tell and the checksum has
    // to. This needs a kGpsText without a 9 in that place, or the case would repeat the intact
    // one.
    if (c.local == Local::checksumDiffers) text[text.size() - 2] = '9';
    if (c.local == Local::cutShort) text.pop_back();
    // The else belongs to this condition alone, so the intact case rewrites the file with the same
    // bytes and passes through the same steps as the damaged ones.
    if (c.local == Local::fileMissing) std::filesystem::remove(file);
    else std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    await(machine.repo->drainSessionDeleteDeadLetterRecovery());
    machine.settle();
    EXPECT_TRUE(deadLetters(machine).empty());
    const auto index = machine.document("users/driver-A/sessionIndex/" + std::string(c.id));
    ASSERT_TRUE(index.exists);
    if (c.local == Local::intact) {
      EXPECT_TRUE(listed(machine, c.id));
      const auto row = machine.row(c.id);
      ASSERT_TRUE(row);
      EXPECT_EQ(row->firebaseSaveState, SessionFirebaseSaveState::saved);
      EXPECT_TRUE(machine.stores.syncState->hasCloudCopy(c.id));
      // After the repair the index row and the hash this install remembers have to agree; a
      // mismatch would make the session look changed in the cloud.
      EXPECT_EQ(*index.data.find("summaryHash")->asString(),
                *machine.stores.syncState->sessionCloudHashForUser("driver-A", c.id));
      EXPECT_FALSE(*index.data.find("deleted")->asBool());
      EXPECT_EQ(await(machine.sessionCloud->probeSessionDeletion(c.id, "driver-A")),
                session::CloudSessionDeletionState::present);
      EXPECT_EQ(logged("Terminal session deletion cancelled after verified cloud repair."), 1u);
    } else {
      // Without a verified copy the deletion is completed instead: no row, no document, and a
      // tombstone in the index.
      EXPECT_FALSE(machine.row(c.id));
      EXPECT_FALSE(machine.document("users/driver-A/sessions/" + std::string(c.id)).exists);
      EXPECT_TRUE(*index.data.find("deleted")->asBool());
      EXPECT_THROW(await(machine.objects->metadata(object)), cloud::CloudException) << "nothing unverified went up";
    }
  }
  // The log runs on over all four cases: r2, r3 and r4 each add one record here, while r1 added
  // the single repair.
  EXPECT_EQ(logged("Terminal session deletion cloud repair was unavailable."), 3u);
}

TEST_F(DeletionRecoveryTest, AnUndecodableCloudCopyNeedsAPerson) {
  auto& machine = refusedDeletion(true);
  refusing_ = false;
  // Overwrites the document with a number where the id should be text. It exists but cannot be
  // read as a session, so it counts neither as present nor as gone.
  await(machine.documents->set("users/driver-A/sessions/s1", cloud::CloudMap{{"id", 5}}));
  await(machine.repo->drainSessionDeleteDeadLetterRecovery());
  const auto letters = deadLetters(machine);
  ASSERT_EQ(letters.size(), 1u);
  // Marked exhausted on the first look, since another attempt would read the same document. The
  // letter is kept, so the matter stays on record.
  EXPECT_TRUE(letters[0].recoveryExhaustedAt.has_value());
  EXPECT_EQ(logged("Terminal session deletion requires manual resolution."), 1u);
  // Exhausted: later cycles leave it alone.
  EXPECT_FALSE(await(machine.repo->drainSessionDeleteDeadLetterRecovery()));
  // The session also stays hidden, because the member asked for its deletion and nothing has
  // withdrawn that.
  EXPECT_FALSE(listed(machine, "s1"));
}

// ---- cleared video offsets carried to the cloud copy ----

class VideoOffsetReconcileTest : public DeletionRecoveryTest {
 protected:
  // A mirrored session whose cloud copy holds offset 1500 of alignment "al-1", while this install cleared it.
  void mirroredWithCloudOffset(Machine& machine, const std::string& id) {
    // The first upload has to land before the aligned copy is written below, otherwise it could
    // overwrite the offset.
    await(machine.repo->saveImportedSession(importedSession(id)));
    machine.settle();
    auto aligned = importedSession(id);
    aligned.videoTelemetryOffsetMs = 1500;
    aligned.videoAlignmentId = "al-1";
    // Saved through the cloud store and not through the repository, so the local row stays without
    // an offset: the state of an install that has cleared it while the cloud still says 1500.
    await(machine.sessionCloud->saveSession(true, aligned, DateTime::utc(2026, 8, 2), "driver-A", {}));
  }
  // Queues the patch by hand. The payload says which offset and alignment the cloud is expected to
  // hold, and the patch applies only while that is still true. The operation's id is "op-" plus
  // the session id, by which a test can recognise it later.
  void enqueuePatch(Machine& machine, const std::string& id, Json expectedAlignment, std::int64_t version = 4) {
    Json payload = Json::object();
    payload["sessionId"] = id;
    payload["userId"] = "driver-A";
    payload["storageKey"] = id;
    payload["expectedOffsetMs"] = 1500;
    payload["expectedVideoAlignmentId"] = std::move(expectedAlignment);
    const std::int64_t now = Clock::current().nowMs();
    await(machine.stores.durableOperations->enqueue(SyncingSessionRecordingRepository::kVideoOffsetReconcileKind,
                                                   "offset:" + id, "op-" + id, "remote_pending", payload, version,
                                                   now));
  }
  // Clearing writes zero instead of removing the field, so the field has to exist both before and
  // after; find must not come back empty here.
  std::optional<double> cloudOffset(Machine& machine, const std::string& id) {
    return machine.document("users/driver-A/sessions/" + id).data.find("videoTelemetryOffsetMs")->number();
  }
};

// Three sessions with 1500 of al-1 in the cloud. "same" expects al-1 and is cleared to 0.
// "republished" expects al-0, which no longer matches, so the cloud keeps its value. "realigned"
// would match, but its local row has a new offset of 700, so the patch is out of date and dropped.
TEST_F(VideoOffsetReconcileTest, AClearedOffsetReachesTheCloudOnlyWhereNothingNewerWasPublished) {
  auto& machine = first();
  machine.signIn("driver-A");
  mirroredWithCloudOffset(machine, "same");
  mirroredWithCloudOffset(machine, "republished");
  mirroredWithCloudOffset(machine, "realigned");
  auto realigned = *machine.row("realigned");
  realigned.videoTelemetryOffsetMs = 700;
  // Saved in the local mirror only, so nothing pushes the 700: the cloud value checked below stays
  // at 1500 because of the dropped patch, not because of another upload.
  await(machine.stores.mirror->saveSession(realigned));
  enqueuePatch(machine, "same", "al-1");
  enqueuePatch(machine, "republished", "al-0");
  enqueuePatch(machine, "realigned", "al-1");

  await(machine.repo->refreshSessionsFromCloud());
  machine.settle();
  EXPECT_EQ(cloudOffset(machine, "same"), 0.0);
  EXPECT_EQ(cloudOffset(machine, "republished"), 1500.0);
  EXPECT_EQ(cloudOffset(machine, "realigned"), 1500.0);
  // One record of each kind shows that the three patches took three different ways; the offsets
  // alone would look the same for the two that were skipped.
  EXPECT_EQ(logged("Recorded a deleted video on the cloud session."), 1u);
  EXPECT_EQ(logged("Left a cloud video offset another device has since re-aligned."), 1u);
  EXPECT_EQ(logged("Dropped a cloud video offset patch: the session has been re-aligned."), 1u);
  // The skipped patches are finished as well, not left to be tried again on every pass.
  EXPECT_TRUE(await(machine.stores.durableOperations->outstanding(
                        {SyncingSessionRecordingRepository::kVideoOffsetReconcileKind}))
                  .empty());
  // The index row follows the cleared document.
  EXPECT_EQ(machine.document("users/driver-A/sessionIndex/same").data.find("updatedAt")->asTimestamp()->micros,
            machine.document("users/driver-A/sessions/same").data.find("updatedAt")->asTimestamp()->micros);
}

TEST_F(VideoOffsetReconcileTest, ARefusedPatchIsDeadLetteredAndClearedOnRecovery) {
  auto& machine = first();
  machine.signIn("driver-A");
  mirroredWithCloudOffset(machine, "s1");
  // Refuses writes but allows reads, so the patch can compare the cloud's alignment and fails only
  // when it tries to store the zero.
  machine.cloud->setAccessRule([this](const std::optional<std::string>& uid, const std::vector<std::string>& segments,
                                      cloud::CloudAccess access) {
    if (refusing_ && access == cloud::CloudAccess::write) return false;
    return cloud::EmbeddedCloud::ownDataOnly(uid, segments, access);
  });
  refusing_ = true;
  enqueuePatch(machine, "s1", "al-1");
  enqueuePatch(machine, "bad", nullptr, 3);  // a payload version this build does not read
  await(machine.repo->refreshSessionsFromCloud());
  machine.settle();
  auto letters = await(machine.stores.durableOperations->deadLetters(
      {SyncingSessionRecordingRepository::kVideoOffsetReconcileKind}));
  // Two letters for two reasons: the write for "s1" was refused, and "bad" could not be read at
  // all.
  ASSERT_EQ(letters.size(), 2u);
  EXPECT_EQ(cloudOffset(machine, "s1"), 1500.0);

  refusing_ = false;
  // Despite its name, this drain also works through the dead-lettered offset patches.
  await(machine.repo->drainSessionDeleteDeadLetterRecovery());
  EXPECT_EQ(cloudOffset(machine, "s1"), 0.0);
  EXPECT_EQ(logged("Cleared a cloud video offset on recovery."), 1u);
  letters = await(machine.stores.durableOperations->deadLetters(
      {SyncingSessionRecordingRepository::kVideoOffsetReconcileKind}));
  ASSERT_EQ(letters.size(), 1u);  // the unreadable one stays, one recovery attempt counted
  EXPECT_EQ(letters[0].id, "op-bad");
  // The attempt is counted even though the payload could not be read, so the recovery keeps a
  // record of its failures on this letter.
  EXPECT_GE(letters[0].recoveryAttemptCount, 1);
}

}  // namespace
}  // namespace quorvane::desktop
