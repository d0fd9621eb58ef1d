/*
 * Runs the telemetry payload store against real files in a temporary folder and checks what it
 * returns and what is left on disk. The first test feeds strings straight to the path check; the
 * others share a fixture that builds a store over a fresh root and small stream and session
 * summaries for session "abc". Uploads go from a file on disk to gzipped bytes. Downloads go the
 * other way in a fixed order: stage, write the temporary file, then commit or discard.
 */
#include "core/features/session/data/file_session_telemetry_payload_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/platform/compression/gzip_bytes.h"
#include "core/platform/database/state_error.h"
#include "tests/support/main_loop.h"

namespace quorvane::session {
namespace {

using quorvane::testing::await;

// Binary mode keeps newlines untranslated, so sizes and hashes match the string exactly. The
// stream is a temporary, so it is closed, and its data flushed, by the end of the statement,
// before the store opens the file.
void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TelemetryLocalPaths, OnlyPathsInsideTheSessionsFolderAreAccepted) {
  // Accepted paths come back normalised: "sessions/abc/x/../gps.csv" becomes
  // "sessions/abc/gps.csv". The same step turns "sessions/abc/../other/gps.csv" into a path in
  // another session, which is refused. "sessions/abcd/gps.csv" begins with the text
  // "sessions/abc", so a plain prefix comparison without the slash would let it through.
  const struct {
    std::string path;
    std::optional<std::string> accepted;
  } cases[] = {
      {"sessions/abc/gps.csv", "sessions/abc/gps.csv"},
      {"sessions/abc/x/../gps.csv", "sessions/abc/gps.csv"},
      {"sessions/abc/./gps.csv", "sessions/abc/gps.csv"},
      {"sessions/abc/../other/gps.csv", std::nullopt},
      {"../sessions/abc/gps.csv", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"sessions/abc\\gps.csv", std::nullopt},
      {"sessions/abc//gps.csv", std::nullopt},
      {"sessions/abc/", std::nullopt},
      {"sessions/abcd/gps.csv", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.accepted) {
      EXPECT_EQ(FileSessionTelemetryPayloadStore::validatedLocalPath(c.path, "abc"), *c.accepted);
    } else {
      try {
        FileSessionTelemetryPayloadStore::validatedLocalPath(c.path, "abc");
        // Reached only when nothing was thrown. It records a failure without throwing, so the
        // remaining cases still run.
        ADD_FAILURE() << "accepted";
      } catch (const db::StateError& error) {
        EXPECT_EQ(error.message(), "Telemetry local path must stay under sessions/abc/.");
      }
    }
  }
}

class PayloadStoreTest : public ::testing::Test {
 protected:
  // Declaration order matters: the directory must exist before the root path is taken from it and
  // the store is built on that path. Destruction runs in reverse, so the folder is removed last.
  QTemporaryDir dir_;
  std::filesystem::path root_{dir_.path().toStdString()};
  FileSessionTelemetryPayloadStore store_{root_};

  static SessionTelemetryStreamSummary gpsStream(std::optional<std::string> localPath) {
    SessionTelemetryStreamSummary stream;
    stream.streamId = "gps";
    stream.deviceType = "gps";
    stream.format = "csv";
    stream.localPath = std::move(localPath);
    // A count above zero makes a missing file an error; tests that want the lenient result set it
    // to 0.
    stream.sampleCount = 3;
    return stream;
  }
  static SessionRecordingSummary sessionWith(SessionTelemetryStreamSummary stream) {
    SessionRecordingSummary session;
    session.id = "abc";
    session.telemetryStreams = {std::move(stream)};
    return session;
  }
};

TEST_F(PayloadStoreTest, AnUploadCarriesTheGzipOfTheFileItsLengthAndItsHash) {
  const std::string text = "t,lat,lon\n1,2,3\n";
  writeFile(root_ / "sessions/abc/gps.csv", text);
  const auto stream = gpsStream("sessions/abc/gps.csv");
  const auto upload = await(store_.prepareTelemetryUpload(sessionWith(stream), stream));
  ASSERT_TRUE(upload);
  // Size and hash describe the uncompressed file, here 16 bytes (10 for the header line, 6 for the
  // row), not the gzip data in the upload.
  EXPECT_EQ(upload->fileSizeBytes, static_cast<std::int64_t>(text.size()));
  // SHA-256 of the text above (sha256sum).
  EXPECT_EQ(upload->checksumSha256, "8a1d598c097e0350bdbeffc7371c2d4b496bdacd5e7cedd22e379d6f907d6e67");
  ASSERT_TRUE(looksGzipped(upload->bytes));
  const auto inflated = gunzipBytes(upload->bytes, 1024);
  ASSERT_TRUE(inflated);
  EXPECT_EQ(std::string(inflated->begin(), inflated->end()), text);
}

TEST_F(PayloadStoreTest, MissingFilesFailOnlyForStreamsThatHadSamples) {
  auto stream = gpsStream("sessions/abc/gps.csv");
  try {
    await(store_.prepareTelemetryUpload(sessionWith(stream), stream));
    ADD_FAILURE() << "a missing file with samples was accepted";
  } catch (const db::StateError& error) {
    EXPECT_EQ(error.message(), "Telemetry stream gps is missing local file sessions/abc/gps.csv.");
  }
  // With no samples, the same missing file gives an empty result instead of an error.
  stream.sampleCount = 0;
  EXPECT_FALSE(await(store_.prepareTelemetryUpload(sessionWith(stream), stream)));
  // A stream with no recorded path also gives an empty result, even though its sample count is
  // still 3.
  EXPECT_FALSE(await(store_.prepareTelemetryUpload(sessionWith(gpsStream(std::nullopt)), gpsStream(std::nullopt))));
  auto outside = gpsStream("sessions/other/gps.csv");
  // The file is really there, so the throw below comes from the path lying outside sessions/abc,
  // not from a missing file.
  writeFile(root_ / "sessions/other/gps.csv", "x");
  EXPECT_THROW(await(store_.prepareTelemetryUpload(sessionWith(outside), outside)), db::StateError);
}

TEST_F(PayloadStoreTest, AStagedDownloadReplacesTheStreamFileOnlyWhenCommitted) {
  writeFile(root_ / "sessions/abc/gps.csv", "old");
  // A leftover from a different stream of the same session; staging gps is expected to clear it
  // too.
  writeFile(root_ / "telemetry_staging/abc/obd.csv.download", "cut off by an earlier run");
  auto staged = await(store_.stageTelemetryPayload("abc", gpsStream("sessions/abc/gps.csv")));
  writeFile(staged->temporaryFile(), "partial");
  EXPECT_FALSE(std::filesystem::exists(root_ / "telemetry_staging/abc/obd.csv.download"));
  await(staged->discard());
  EXPECT_FALSE(std::filesystem::exists(staged->temporaryFile()));
  EXPECT_EQ(readFile(root_ / "sessions/abc/gps.csv"), "old");

  // Staging again after a discard must work, and this time the existing "old" content is replaced.
  staged = await(store_.stageTelemetryPayload("abc", gpsStream("sessions/abc/gps.csv")));
  writeFile(staged->temporaryFile(), "new data");
  // The argument matches the 8 bytes of "new data" and comes back as the restored size.
  const auto restored = await(staged->commit(8));
  await(staged->discard());  // after a commit it leaves the file alone
  EXPECT_EQ(readFile(root_ / "sessions/abc/gps.csv"), "new data");
  EXPECT_EQ(restored.localPath, "sessions/abc/gps.csv");
  EXPECT_EQ(restored.fileSizeBytes, 8);
}

TEST_F(PayloadStoreTest, ARecordedPathOutsideTheSessionIsNeverWritten) {
  // Unlike upload, staging does not throw on a bad recorded path. The commit falls back to
  // sessions/abc/gps.csv and returns that path in the restored stream.
  auto staged = await(store_.stageTelemetryPayload("abc", gpsStream("../../escape.csv")));
  writeFile(staged->temporaryFile(), "data");
  const auto restored = await(staged->commit(4));
  EXPECT_EQ(restored.localPath, "sessions/abc/gps.csv");
  EXPECT_TRUE(std::filesystem::exists(root_ / "sessions/abc/gps.csv"));
  // Two levels above the root is where "../../escape.csv" would land if it were joined to the root
  // unchecked.
  EXPECT_FALSE(std::filesystem::exists(root_.parent_path().parent_path() / "escape.csv"));
}

TEST_F(PayloadStoreTest, DeletionRemovesTheSessionsOwnFilesOnly) {
  writeFile(root_ / "sessions/abc/gps.csv", "x");
  writeFile(root_ / "sessions/other/obd.csv", "y");
  auto session = sessionWith(gpsStream("sessions/abc/gps.csv"));
  // This stream is listed in session abc but its path belongs to another session. It is skipped,
  // counting neither as deleted nor as failed, so the totals stay at 1 and 0.
  auto foreign = gpsStream("sessions/other/obd.csv");
  foreign.streamId = "obd";
  session.telemetryStreams.push_back(foreign);
  const auto outcome = await(store_.deleteTelemetryPayloads(session));
  EXPECT_EQ(outcome.deleted, 1);
  EXPECT_EQ(outcome.failed, 0);
  EXPECT_FALSE(std::filesystem::exists(root_ / "sessions/abc/gps.csv"));
  EXPECT_TRUE(std::filesystem::exists(root_ / "sessions/other/obd.csv"));
}

}  // namespace
}  // namespace quorvane::session
