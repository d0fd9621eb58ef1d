#include "core/platform/storage/session_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(SessionFolderTest, FolderNameIsTheKeyItself) {
  for (const char* key : {"abc-123", "Spa Francorchamps 2024", "a%20b", "ü·東京", "..a", "a.."}) {
    EXPECT_EQ(sessionFolderName(key), key);
    EXPECT_EQ(sessionFolderPath("/data", key), std::filesystem::path("/data/sessions") / key);
  }
}

TEST(SessionFolderTest, RefusesKeysThatNameAnythingButOneFolderUnderSessions) {
  const std::string keys[] = {"", ".", "..", "a/b", "../x", "/etc", "a\\b", std::string("a\0b", 3)};
  for (const std::string& key : keys) {
    EXPECT_FALSE(isValidSessionStorageKey(key)) << key;
    EXPECT_THROW(sessionFolderName(key), InvalidSessionStorageKey) << key;
    EXPECT_THROW(sessionFolderPath("/data", key), InvalidSessionStorageKey) << key;
  }
  try {
    sessionFolderPath("/data", "..");
    FAIL();
  } catch (const InvalidSessionStorageKey& error) {
    EXPECT_EQ(error.key(), "..");
    EXPECT_STREQ(InvalidSessionStorageKey::code(), "invalid-storage-key");
  }
}

}  // namespace
}  // namespace quorvane
