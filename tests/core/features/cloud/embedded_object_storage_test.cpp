/*
 * Tests the embedded object storage, which keeps an object's bytes as a file in the objects folder
 * and its name, size and metadata as a row in the cloud database. The tests put, read, replace and
 * remove objects through the public calls, then look at the folder itself for leftovers. One test
 * edits the row directly and plants strange files to show that the row is not believed blindly. A
 * second device on the same folder shows that row and file together are enough to read an object.
 */
#include "core/features/cloud/data/embedded_object_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>

#include "tests/core/features/cloud/cloud_test_support.h"

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using testing::CloudDevice;
using testing::failureCode;

class EmbeddedObjectStorageTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::filesystem::path root = std::filesystem::path(dir.path().toStdString());
  std::filesystem::path folder = root / "cloud";
  CloudDevice device{folder};
  EmbeddedObjectStorage& objects = *device.objects;

  static std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
  // Lists what really lies in the objects folder, so a test can see files that the storage's own
  // calls would not mention. The iterator throws if the folder does not exist.
  std::vector<std::filesystem::path> objectFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "objects")) files.push_back(entry.path());
    return files;
  }
};

TEST_F(EmbeddedObjectStorageTest, AnObjectRoundTripsWithItsMetadataAndABoundedGet) {
  const std::string path = "users/u1/sessions/s1/telemetry/gps.csv.gz";
  const auto put = await(objects.put(path, bytes("payload"), "application/gzip", {{"sha256", "abc"}, {"rows", "3"}}));
  EXPECT_EQ(put.size, 7);
  EXPECT_EQ(put.contentType, "application/gzip");
  EXPECT_EQ(await(objects.metadata(path)), put);
  // The limit is inclusive: the payload has 7 bytes, so 7 is enough and 6 fails with an error
  // instead of returning a shortened object.
  EXPECT_EQ(await(objects.get(path, 7)), bytes("payload"));
  EXPECT_EQ(failureCode(objects.get(path, 6)), cloud_code::downloadSizeExceeded);

  const auto local = root / "download.gz";
  EXPECT_EQ(await(objects.writeToFile(path, local)), put);
  std::ifstream in(local, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "payload");

  // Time moves on before the same path is written again, and the generation must grow. The new
  // content is empty, which is still an object: a get with limit 0 returns it.
  device.clock->advance(std::chrono::seconds(1));
  const auto replaced = await(objects.put(path, bytes(""), "text/plain", {}));
  EXPECT_GT(replaced.generation, put.generation);
  EXPECT_EQ(await(objects.get(path, 0)), bytes(""));
  EXPECT_EQ(objectFiles().size(), 1u);  // the replaced file is gone

  await(objects.remove(path));
  EXPECT_EQ(failureCode(objects.remove(path)), cloud_code::objectNotFound);
  EXPECT_EQ(failureCode(objects.get(path, 100)), cloud_code::objectNotFound);
  EXPECT_EQ(failureCode(objects.metadata(path)), cloud_code::objectNotFound);
  EXPECT_TRUE(objectFiles().empty());
}

TEST_F(EmbeddedObjectStorageTest, AnObjectPathNeverBecomesAFileSystemPath) {
  // Parent steps, a dot segment, an empty segment and a trailing slash are refused outright, not
  // tidied up. Spaces and letters outside ASCII are fine, as the put below shows.
  for (const auto* path : {"users/u1/../../../escape", "users/u1/./x", "users/u1//x", "users/u1/x/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failureCode(objects.put(path, bytes("x"), "text/plain", {})), cloud_code::invalidArgument);
  }
  await(objects.put("users/u1/a b/ü.txt", bytes("x"), "text/plain", {}));
  const auto files = objectFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].parent_path(), folder / "objects");
  // The file lies directly in the objects folder and its name holds no piece of the object path,
  // so the path can contain what a file system would not take.
  EXPECT_EQ(files[0].filename().string().find("u1"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root / "escape"));
}

// The index names each object's file; a row written by someone else could name anything. Only a file this
// storage made, read as a regular file of its recorded size, is an object: anything else is a missing
// object, and nothing outside the objects folder is read, replaced or deleted.
TEST_F(EmbeddedObjectStorageTest, ARowNamingAnythingButItsOwnFileIsAMissingObject) {
  const auto victim = root / "victim.txt";
  // The text is 7 bytes long, the same as the recorded size used by most cases. A matching size
  // therefore cannot be the reason for refusing this file; its place or kind has to be.
  std::ofstream(victim) << "keep me";
  // Has the shape of a name the storage makes itself, so the cases using it get past a check of
  // the name and test what lies behind it.
  const std::string generated = std::string(32, 'a') + ".obj";
  const auto objectsFolder = folder / "objects";
  struct Case {
    const char* name;
    std::function<std::string()> plant;  // makes what the row will name and gives the name
    std::int64_t recordedSize = 7;
  };
  const std::vector<Case> cases{
      {"a path out of the folder", [] { return std::string("../../victim.txt"); }},
      {"an absolute path", [&] { return victim.string(); }},
      {"a link with a generated name",
       [&] {
         std::filesystem::create_symlink(victim, objectsFolder / generated);
         return generated;
       }},
      {"a FIFO",
       [&] {
         ::mkfifo((objectsFolder / generated).c_str(), 0600);
         // The FIFO never has a writer. An ordinary blocking open for reading would wait for one
         // without end, so the kind of file has to be found out without getting stuck.
         return generated;
       }},
      {"a folder",
       [&] {
         std::filesystem::create_directory(objectsFolder / generated);
         return generated;
       }},
      {"a file longer than recorded",
       [&] {
         // 16 bytes on disk against 7 recorded: the object must count as missing and not be cut to
         // its first 7 bytes.
         std::ofstream(objectsFolder / generated) << "payload and more";
         return generated;
       }},
      {"a size far beyond the file",
       [&] {
         std::ofstream(objectsFolder / generated) << "payload";
         return generated;
       },
       std::int64_t{1} << 50},
  };
  const std::string path = "users/u1/catalog.json";
  // Plants the file and then points the object's row at it, past the storage, through the device's
  // own database connection.
  auto tamper = [&](const Case& c) {
    const std::string name = c.plant();
    device.cloud->database().run("UPDATE objects SET file_name = ?, size = ? WHERE path = ?",
                                 {name, c.recordedSize, path});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    await(objects.put(path, bytes("payload"), "application/json", {}));
    tamper(c);
    // The limit of 2^60 lies above even the 2^50 recorded in the last case, so the size limit
    // cannot answer first and hide the result being tested.
    EXPECT_EQ(failureCode(objects.get(path, std::int64_t{1} << 60)), cloud_code::objectNotFound);
    EXPECT_EQ(failureCode(objects.writeToFile(path, root / "copy.json")), cloud_code::objectNotFound);
    // A failed download must not leave a partial or empty file at its destination.
    EXPECT_FALSE(std::filesystem::exists(root / "copy.json"));
    // Replacing the object drops the file the row named, and removing it too: neither reaches outside.
    await(objects.put(path, bytes("payload"), "application/json", {}));
    EXPECT_EQ(await(objects.get(path, 100)), bytes("payload"));
    // The same name is planted a second time. For the link this works only because the put above
    // took the first one away, since creating a link over an existing name throws.
    tamper(c);
    await(objects.remove(path));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    std::error_code ignored;
    // The cases share the generated name, so what is left of it is cleared before the next one.
    // For a link this removes the link itself and not the file it points to.
    std::filesystem::remove_all(objectsFolder / generated, ignored);
  }
}

TEST_F(EmbeddedObjectStorageTest, AccessAndInjectedFailuresNameTheObjectStorage) {
  try {
    await(objects.put("users/u2/x", bytes("x"), "text/plain", {}));
    FAIL();
  } catch (const CloudException& e) {
    EXPECT_EQ(e.client(), kObjectStorageClient);
    EXPECT_EQ(e.code(), cloud_code::permissionDenied);
  }
  // No count is given, so one put fails and the next succeeds. The folder must be empty in
  // between: neither the refused put nor the failed one may leave a file behind.
  device.cloud->failNext(kObjectStorageClient, "put", cloud_code::unavailable);
  EXPECT_EQ(failureCode(objects.put("users/u1/x", bytes("x"), "text/plain", {})), cloud_code::unavailable);
  EXPECT_TRUE(objectFiles().empty());
  EXPECT_EQ(failureCode(objects.put("users/u1/x", bytes("x"), "text/plain", {})), "");
}

TEST_F(EmbeddedObjectStorageTest, AnotherDeviceReadsWhatThisOnePut) {
  CloudDevice other(folder);
  await(objects.put("users/u1/shared.bin", bytes("from one"), "application/octet-stream", {{"k", "v"}}));
  EXPECT_EQ(await(other.objects->get("users/u1/shared.bin", 100)), bytes("from one"));
  EXPECT_EQ(await(other.objects->metadata("users/u1/shared.bin")).customMetadata,
            (std::map<std::string, std::string>{{"k", "v"}}));
}

}  // namespace
}  // namespace quorvane::cloud
