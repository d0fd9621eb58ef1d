#include "core/platform/preferences/json_file_preferences_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/platform/json/json_value.h"
#include "tests/support/address_space_cap.h"
#include "tests/support/fifo_unblocker.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane {
namespace {

using quorvane::testing::readFileText;
using quorvane::testing::writeFileText;

TEST(JsonFilePreferencesStore, EveryKindSurvivesAReopenWithItsKind) {
  testing::TempHome home;
  {
    auto store = JsonFilePreferencesStore::openDefault();
    EXPECT_EQ(store->loadState(), JsonFilePreferencesStore::LoadState::Missing);
    EXPECT_TRUE(store->setBool("a.bool", true));
    EXPECT_TRUE(store->setInt("a.int", 42));
    EXPECT_TRUE(store->setDouble("a.double", 240.0));
    EXPECT_TRUE(store->setString("a.string", "héllo"));
    EXPECT_TRUE(store->setStringList("a.list", {"x", "y"}));
    EXPECT_TRUE(store->setStringList("a.empty", {}));
  }
  EXPECT_TRUE(std::filesystem::exists(home.path() / "preferences.json"));
  JsonFilePreferencesStore store(home.path() / "preferences.json");
  EXPECT_EQ(store.loadState(), JsonFilePreferencesStore::LoadState::Loaded);
  EXPECT_EQ(store.getBool("a.bool"), true);
  EXPECT_EQ(store.getInt("a.int"), 42);
  EXPECT_EQ(store.getDouble("a.int"), 42.0);  // whole numbers read as doubles as well
  EXPECT_EQ(store.getDouble("a.double"), 240.0);
  EXPECT_EQ(store.getInt("a.double"), std::nullopt);  // a double stays a double
  EXPECT_EQ(store.getString("a.string"), "héllo");
  EXPECT_EQ(store.getStringList("a.list"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(store.getStringList("a.empty"), std::vector<std::string>{});
  EXPECT_EQ(store.getStringList("a.missing"), std::nullopt);
  EXPECT_EQ(store.getBool("a.string"), std::nullopt);
}

TEST(JsonFilePreferencesStore, RemoveForgetsTheKeyOnDisk) {
  testing::TempHome home;
  const auto file = home.path() / "preferences.json";
  {
    JsonFilePreferencesStore store(file);
    store.setBool("k", true);
    store.setBool("other", false);
    EXPECT_TRUE(store.remove("k"));
    EXPECT_TRUE(store.remove("never.set"));
    EXPECT_FALSE(store.contains("k"));
  }
  JsonFilePreferencesStore reopened(file);
  EXPECT_FALSE(reopened.contains("k"));
  EXPECT_EQ(reopened.getBool("other"), false);
}

TEST(JsonFilePreferencesStore, EntriesOfOtherShapesAreKeptAcrossWrites) {
  testing::TempHome home;
  const auto file = home.path() / "preferences.json";
  writeFileText(file, R"({"nested": {"a": 1}, "mixed": [1, "x"], "keep": "yes"})");
  JsonFilePreferencesStore store(file);
  EXPECT_EQ(store.value("nested"), std::nullopt);
  EXPECT_EQ(store.value("mixed"), std::nullopt);
  ASSERT_TRUE(store.setBool("new", true));
  const auto saved = nlohmann::json::parse(readFileText(file));
  EXPECT_EQ(saved["nested"]["a"], 1);
  EXPECT_EQ(saved["mixed"][1], "x");
  EXPECT_EQ(saved["keep"], "yes");
  EXPECT_EQ(saved["new"], true);
  // keys() lists what value() can read: the hidden shapes stay out, the new key is in.
  auto keys = store.keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"keep", "new"}));
}

TEST(JsonFilePreferencesStore, ACorruptFileReadsAsEmptyAndIsMovedAsideBeforeTheFirstWrite) {
  testing::TempHome home;
  const auto file = home.path() / "preferences.json";
  for (const std::string& garbage : {std::string("{not json"), std::string("[1, 2]"), std::string("")}) {
    SCOPED_TRACE(garbage);
    std::filesystem::remove(home.path() / "preferences.json.corrupt");
    writeFileText(file, garbage);
    JsonFilePreferencesStore store(file);
    EXPECT_EQ(store.loadState(), JsonFilePreferencesStore::LoadState::Corrupt);
    EXPECT_FALSE(store.contains("anything"));
    EXPECT_EQ(readFileText(file), garbage);  // reading alone changes nothing

    ASSERT_TRUE(store.setInt("k", 1));
    EXPECT_EQ(readFileText(home.path() / "preferences.json.corrupt"), garbage);
    EXPECT_EQ(JsonFilePreferencesStore(file).getInt("k"), 1);
  }
}

// A file of nothing but opening brackets, as large as the store reads: refused at the depth bound like any
// corrupt file, in little memory (built whole, it would take over a gigabyte).
TEST(JsonFilePreferencesStore, AFileNestedPastTheBoundIsCorruptAndCostsLittleMemory) {
  testing::TempHome home;
  const auto file = home.path() / "preferences.json";
  const std::string nested(16 * 1'048'576, '[');
  writeFileText(file, nested);
  const int code = testing::exitCodeUnderAddressSpaceCap(512ull << 20, [&] {
    return JsonFilePreferencesStore(file).loadState() == JsonFilePreferencesStore::LoadState::Corrupt;
  });
  EXPECT_EQ(code, 0);
  // Nesting within the bound still loads, entries of that shape kept as they are.
  writeFileText(file, R"({"deep":)" + std::string(60, '[') + std::string(60, ']') + R"(,"k":1})");
  EXPECT_EQ(JsonFilePreferencesStore(file).getInt("k"), 1);
  // The deep one handled as any corrupt file: moved aside whole before the first write.
  writeFileText(file, nested);
  JsonFilePreferencesStore store(file);
  EXPECT_EQ(store.loadState(), JsonFilePreferencesStore::LoadState::Corrupt);
  ASSERT_TRUE(store.setInt("k", 2));
  EXPECT_EQ(std::filesystem::file_size(home.path() / "preferences.json.corrupt"), nested.size());
  EXPECT_EQ(JsonFilePreferencesStore(file).getInt("k"), 2);
}

TEST(JsonFilePreferencesStore, AFileThatCannotBeReadIsNeverWrittenOver) {
  testing::TempHome home;
  const auto file = home.path() / "preferences.json";
  std::filesystem::create_directories(file);  // a folder in its place cannot be read as a file
  JsonFilePreferencesStore store(file);
  EXPECT_EQ(store.loadState(), JsonFilePreferencesStore::LoadState::Unreadable);
  EXPECT_FALSE(store.setBool("k", true));
  EXPECT_FALSE(store.contains("k"));
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST(JsonFilePreferencesStore, AFailedWriteLeavesTheValueInMemoryUnchanged) {
  testing::TempHome home;
  // The parent "folder" is a file, so nothing can be written below it.
  writeFileText(home.path() / "blocker", "x");
  JsonFilePreferencesStore store(home.path() / "blocker" / "preferences.json");
  EXPECT_FALSE(store.setBool("k", true));
  EXPECT_FALSE(store.contains("k"));
}

TEST(InMemoryPreferencesStore, StoresAndRemovesValues) {
  InMemoryPreferencesStore store;
  EXPECT_TRUE(store.setDouble("w", 1.5));
  EXPECT_TRUE(store.setDouble("w", 2.5));
  EXPECT_EQ(store.getDouble("w"), 2.5);
  EXPECT_TRUE(store.setString("a", "x"));
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"w", "a"}));
  EXPECT_TRUE(store.remove("w"));
  EXPECT_FALSE(store.contains("w"));
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"a"}));
}

// What sits where the preferences file should be is read only when it is a regular file of bounded size:
// a FIFO would hang start-up before any window, a link to /dev/zero would grow without end. Either is left
// in place, and preferences are not saved over it.
TEST(JsonFilePreferencesStore, ReadsOnlyARegularFileOfBoundedSize) {
  testing::TempHome home;
  const auto file = home.path() / "preferences.json";
  {
    testing::FifoUnblocker fifo(file);
    JsonFilePreferencesStore store(file);
    EXPECT_FALSE(fifo.hadToUnblock());
    EXPECT_EQ(store.loadState(), JsonFilePreferencesStore::LoadState::Unreadable);
    EXPECT_FALSE(store.setBool("a", true));
    EXPECT_TRUE(std::filesystem::is_fifo(file));
  }
  std::filesystem::remove(file);
  std::filesystem::create_symlink("/dev/zero", file);
  JsonFilePreferencesStore zeros(file);
  EXPECT_EQ(zeros.loadState(), JsonFilePreferencesStore::LoadState::Unreadable);
  EXPECT_TRUE(std::filesystem::is_symlink(file));
}

}  // namespace
}  // namespace quorvane
