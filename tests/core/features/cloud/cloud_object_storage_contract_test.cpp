/*
 * Stores, reads, replaces and removes objects through one CloudObjectStorage reference, which the
 * fixture takes from the backend its base class provides. Successful calls are awaited for their
 * result, and calls meant to fail go to failureCode, whose answer is compared with a cloud_code
 * constant. Steps inside a test build on the object left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "tests/core/features/cloud/cloud_contract_backends.h"

// What object storage promises (docs/cloud.md), against the embedded cloud and quorvane-server alike.

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using testing::CloudBackendKind;
using testing::failureCode;

// Takes the length from the view, so a literal's terminating zero is left out: "payload" gives 7
// bytes.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

class CloudObjectStorageContractTest : public testing::CloudContractTest {
 protected:
  // Safe to bind here because the base class, which owns backend, is constructed before this
  // member.
  CloudObjectStorage& objects = backend.objects();
  QTemporaryDir local;
};

// Runs each TEST_P below once per backend kind, so an expectation has to hold for both.
INSTANTIATE_TEST_SUITE_P(Clouds, CloudObjectStorageContractTest,
                         ::testing::Values(CloudBackendKind::embedded, CloudBackendKind::server),
                         testing::cloudBackendName);

TEST_P(CloudObjectStorageContractTest, AnObjectRoundTripsWithItsMetadataAndABoundedGet) {
  const std::string path = "users/u1/sessions/s1/telemetry/gps.csv.gz";
  // The note mixes UTF-8 bytes with characters that separate fields in a URL, and must come back
  // unchanged.
  const std::map<std::string, std::string> custom{{"sha256", "abc"}, {"rows", "3"}, {"note", "caf\xc3\xa9 & = ?"}};
  const auto put = await(objects.put(path, bytesOf("payload"), "application/gzip", custom));
  EXPECT_EQ(put.path, path);
  EXPECT_EQ(put.size, 7);
  EXPECT_EQ(put.contentType, "application/gzip");
  EXPECT_EQ(put.customMetadata, custom);
  // Compares the whole record, so a later lookup must agree with what put returned, generation
  // included.
  EXPECT_EQ(await(objects.metadata(path)), put);
  // The limit is inclusive: 7 bytes fit a limit of 7, while a limit of 6 fails outright instead of
  // returning a shortened object.
  EXPECT_EQ(await(objects.get(path, 7)), bytesOf("payload"));
  EXPECT_EQ(failureCode(objects.get(path, 6)), cloud_code::downloadSizeExceeded);

  const auto file = std::filesystem::path(local.path().toStdString()) / "download.gz";
  EXPECT_EQ(await(objects.writeToFile(path, file)), put);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "payload");

  // A put on an existing path replaces the object: the generation rises and the old custom
  // metadata is not carried over.
  const auto replaced = await(objects.put(path, bytesOf(""), "text/plain", {}));
  EXPECT_GT(replaced.generation, put.generation);
  EXPECT_TRUE(replaced.customMetadata.empty());
  EXPECT_EQ(await(objects.get(path, 0)), bytesOf(""));

  await(objects.remove(path));
  // Removing twice is an error, so callers that retry a removal must expect objectNotFound.
  EXPECT_EQ(failureCode(objects.remove(path)), cloud_code::objectNotFound);
  EXPECT_EQ(failureCode(objects.get(path, 100)), cloud_code::objectNotFound);
  EXPECT_EQ(failureCode(objects.metadata(path)), cloud_code::objectNotFound);
}

TEST_P(CloudObjectStorageContractTest, BinaryObjectsLargerThanOneChunkComeBackWhole) {
  // 2,097,169 bytes: two full mebibytes and a tail of 17, so the last piece is a partial one.
  std::vector<std::uint8_t> bytes(2 * 1'048'576 + 17);
  // The shifted term changes every 512 bytes, so neighbouring blocks differ: byte 0 is 0 and byte
  // 512 is 1.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
  const std::string path = "users/u1/videos/v1/clip.bin";
  await(objects.put(path, bytes, "application/octet-stream", {}));
  EXPECT_EQ(await(objects.get(path, static_cast<std::int64_t>(bytes.size()))), bytes);
  EXPECT_EQ(failureCode(objects.get(path, static_cast<std::int64_t>(bytes.size()) - 1)), cloud_code::downloadSizeExceeded);
}

TEST_P(CloudObjectStorageContractTest, BadPathsAreRefusedBeforeAnythingIsStored) {
  // The explicit length of 12 keeps the embedded zero byte and the "b" after it; without it the
  // string would end at "users/u1/a", a valid path.
  const std::vector<std::string> badPaths{"", "users/u1/a/", "users/u1/./a", "users/u1/../x", "users//a",
                                          std::string("users/u1/a\0b", 12), "users/u1/a\nb"};
  for (const auto& path : badPaths) {
    SCOPED_TRACE(path);
    // All three calls must answer invalidArgument; objectNotFound from a read would mean the path
    // had been accepted as a key.
    EXPECT_EQ(failureCode(objects.put(path, bytesOf("x"), "text/plain", {})), cloud_code::invalidArgument);
    EXPECT_EQ(failureCode(objects.get(path, 10)), cloud_code::invalidArgument);
    EXPECT_EQ(failureCode(objects.metadata(path)), cloud_code::invalidArgument);
  }
  // Text that a URL or a file name would read differently is only ever a key.
  const std::string odd = "users/u1/a?b=c&d/%2e%2e#x";
  // The escaped dots must stay as they are, since decoding them would give the ".." segment
  // refused above.
  await(objects.put(odd, bytesOf("odd"), "text/plain", {}));
  EXPECT_EQ(await(objects.get(odd, 10)), bytesOf("odd"));
  // This is what the odd key becomes if cut at its question mark; nothing may be stored there.
  EXPECT_EQ(failureCode(objects.get("users/u1/a", 10)), cloud_code::objectNotFound);
}

}  // namespace
}  // namespace quorvane::cloud
