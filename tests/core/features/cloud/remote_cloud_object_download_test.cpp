// Downloads of objects into local files through the app's client of the cloud server, against a loopback fake
// that plays the server's object route: the bytes stream into a copy beside the file, which replaces the file
// only when the whole object arrived.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/features/cloud/data/remote_cloud_object_storage.h"
#include "core/features/cloud/domain/cloud_server_protocol.h"
#include "core/platform/json/json_text.h"
#include "tests/core/features/cloud/cloud_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/main_loop.h"

namespace quorvane::cloud {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;
using quorvane::testing::LoopbackHttpServer;
using testing::failureCode;

// A file that is missing or cannot be opened reads as empty text, so comparing the result with
// "old" also shows that the file is still there. Raw bytes are read, with no whitespace skipped
// and no line ends changed.
std::string downloadedText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified, so a caller expecting more than one name would have to sort. The
// tests here expect exactly one entry.
std::vector<std::string> entriesOfFolder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The server's metadata header for an object of `size` bytes.
// Every answer of a Quorvane cloud server names its protocol; the client refuses one that does not.
LoopbackHttpServer::Response fromServer(LoopbackHttpServer::Response response) {
  // Appended to the headers already there, so a test sets its own headers first and wraps the
  // response last; assigning the list afterwards would drop the protocol header.
  response.headers.emplace_back(kCloudServerProtocolHeader, QByteArray::number(kCloudServerProtocol));
  return response;
}

// The metadata travels as compact JSON, percent-encoded to fit in one header value. The size is
// what the server announces and is independent of the body, so a test can promise 5 bytes and send
// 4.
std::pair<QByteArray, QByteArray> serverObjectHeader(std::int64_t size) {
  CloudObjectMetadata metadata;
  metadata.path = "users/u1/o/clip";
  metadata.contentType = "video/mp4";
  metadata.size = size;
  metadata.generation = 4;
  metadata.updatedMicros = 1'700'000'000'000'000;
  metadata.customMetadata = {{"k", "v"}};
  return {"X-Quorvane-Object", QByteArray::fromStdString(percentEncodedBytes(jsonCompactText(objectMetadataToWire(metadata))))};
}

class RemoteCloudObjectDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // The temporary stream closes at the end of this statement, so "old" is on disk before a
    // download starts. It is what tells an untouched file from a replaced one.
    std::ofstream(target_) << "old";
  }

  QTemporaryDir folder_;
  // Built from folder_, so it has to stay declared after it: members are initialised in
  // declaration order.
  fs::path target_ = fs::path(folder_.path().toStdString()) / "clip.mp4";
  LoopbackHttpServer server_;
};

TEST_F(RemoteCloudObjectDownloadTest, AnObjectLargerThanTheReceiveBufferArrivesWholeInPlaceOfTheFile) {
  // Three full buffers and 5 bytes more: the object cannot fit in the buffer at once, and its last
  // piece is a partial one.
  const std::int64_t size = 3 * RemoteCloudConnection::kReceiveBufferBytes + 5;
  LoopbackHttpServer::Response response;
  response.headers = {serverObjectHeader(size)};
  response.generatedBodyBytes = size;
  server_.set("/v1/objects", fromServer(response));

  RemoteCloudObjectStorage objects(QUrl(server_.url()));
  const auto metadata = await(objects.writeToFile("users/u1/o/clip", target_));
  EXPECT_EQ(metadata.size, size);
  EXPECT_EQ(metadata.customMetadata, (std::map<std::string, std::string>{{"k", "v"}}));
  const auto bytes = downloadedText(target_);
  ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), size);
  // Compared byte by byte against the pattern the fake generates for each offset, so a lost,
  // repeated or swapped piece shows up as the first index that differs instead of a dump of the
  // whole body.
  for (std::int64_t i = 0; i < size; ++i) {
    if (bytes[static_cast<std::size_t>(i)] != quorvane::testing::loopbackBodyByte(i)) FAIL() << "byte " << i << " differs";
  }
  // The copy written beside the file must be gone once it has taken the file's place.
  EXPECT_EQ(entriesOfFolder(target_.parent_path()), std::vector<std::string>{"clip.mp4"});
  ASSERT_EQ(server_.requests().size(), 1u);
  // The slashes of the object's path are escaped, since the path is one query value. The limit's
  // value is left open here.
  EXPECT_TRUE(server_.requests()[0].startsWith("/v1/objects?path=users%2Fu1%2Fo%2Fclip&maxBytes="));
}

TEST_F(RemoteCloudObjectDownloadTest, AFailedDownloadLeavesTheFileAsItWasAndNoPartialCopy) {
  // Long enough that the dropped connection, cut after two of three buffers, fails with much of
  // the object already sent.
  const QByteArray body(3 * RemoteCloudConnection::kReceiveBufferBytes, 'n');
  struct Case {
    const char* label;
    LoopbackHttpServer::Response response;
    const char* code;
  };
  // The first two cases end short of the announced size and count as the server being unavailable.
  // The last one has a complete body and the protocol header but no object header, so there is no
  // size to check it against.
  const std::vector<Case> cases{
      {"the connection drops part way",
       {.status = 200, .body = body, .headers = {serverObjectHeader(body.size())}, .dropAfterBytes = 2 * RemoteCloudConnection::kReceiveBufferBytes},
       cloud_code::unavailable},
      {"fewer bytes than the object holds", {.status = 200, .body = "1234", .headers = {serverObjectHeader(5)}},
       cloud_code::unavailable},
      {"no object at the path",
       {.status = 404, .body = R"({"error":{"code":"object-not-found","message":"No object."}})"},
       cloud_code::objectNotFound},
      {"an answer without the object's metadata", {.status = 200, .body = "12345"}, cloud_code::internal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.set("/v1/objects", fromServer(c.response));
    RemoteCloudObjectStorage objects(QUrl(server_.url()));
    // The cases share one target file, so a case that damaged it would fail the later ones as
    // well.
    EXPECT_EQ(failureCode(objects.writeToFile("users/u1/o/clip", target_)), c.code);
    EXPECT_EQ(downloadedText(target_), "old");
    EXPECT_EQ(entriesOfFolder(target_.parent_path()), std::vector<std::string>{"clip.mp4"});
  }
}

TEST_F(RemoteCloudObjectDownloadTest, AFileThatCannotBeWrittenFailsBeforeAnythingIsAsked) {
  RemoteCloudObjectStorage objects(QUrl(server_.url()));
  // The parent folder "missing" does not exist, so the local copy cannot be created. That gives
  // the same code as a lost connection.
  EXPECT_EQ(failureCode(objects.writeToFile("users/u1/o/clip", target_.parent_path() / "missing" / "clip.mp4")),
            cloud_code::unavailable);
  EXPECT_EQ(failureCode(objects.writeToFile("users/u1/../clip", target_)), cloud_code::invalidArgument);
  // Neither the unwritable target nor the path with ".." may cost a request; both are refused on
  // the app's side.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(downloadedText(target_), "old");
}

}  // namespace
}  // namespace quorvane::cloud
