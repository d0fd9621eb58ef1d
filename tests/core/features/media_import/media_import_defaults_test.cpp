/*
 * Checks the media import defaults in three layers: the JSON codec, the repository that stores
 * them in preferences, and the settings model on top. The repository tests share a fixture whose
 * preferences can be told to refuse writes and whose clock is a plain number that the test moves.
 * Saves are awaited, so the value, revision, stamp and mutation log can be read straight
 * afterwards. The model test uses the same repository, and its steps depend on when refusal is
 * switched on and off and when the model is disposed.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/features/media_import/data/local_media_import_defaults_repository.h"
#include "core/features/media_import/data/media_import_defaults_json.h"
#include "core/features/media_import/presentation/media_import_defaults_settings_model.h"
#include "core/platform/json/json_text.h"
#include "tests/support/main_loop.h"
#include "tests/support/refusing_preferences.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::media_import {
namespace {

using testing::await;
using testing::RefusingPreferences;

TEST(MediaImportDefaultsJson, EncodesTheFiveKeysInOrderAndReadsBackEveryCombination) {
  // Comparing text pins the key order, which a comparison of decoded values would not notice. The
  // empty braces give a default value, where automatic balance is the one flag that is on.
  EXPECT_EQ(jsonCompactText(encodeMediaImportDefaults({})),
            R"({"clipSoundBlend":false,"clipSoundRumbleCutLeft":false,"clipSoundRumbleCutRight":false,)"
            R"("clipSoundAutoBalance":true,"recordingRumbleCut":false})");
  // Each of the five flags takes one bit, so 0 to 31 covers every combination. For example, 10 is
  // binary 01010 and turns on the left rumble cut and the automatic balance.
  for (int bits = 0; bits < 32; ++bits) {
    const MediaImportDefaults value{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                                    (bits & 16) != 0};
    EXPECT_EQ(decodeMediaImportDefaults(encodeMediaImportDefaults(value)), value) << bits;
  }
}

TEST(MediaImportDefaultsJson, ReadsFieldByFieldFallingBackToTheBuiltInDefaults) {
  struct Case {
    const char* json;
    MediaImportDefaults expected;
  };
  // A root that is not an object gives the defaults as a whole. Inside an object each field falls
  // back alone, so a null or a number spoils just its own field, and an unknown key is ignored.
  const Case cases[] = {
      {R"({})", {}},
      {R"([true])", {}},
      {R"("clipSoundBlend")", {}},
      // A missing automatic balance reads as on, a wrongly typed one too.
      {R"({"clipSoundBlend":true})", {.clipSoundBlend = true}},
      {R"({"clipSoundAutoBalance":"false","recordingRumbleCut":1})", {}},
      {R"({"clipSoundAutoBalance":false,"clipSoundRumbleCutRight":null,"extra":true})",
       {.clipSoundAutoBalance = false}},
      {R"({"clipSoundRumbleCutLeft":true,"clipSoundRumbleCutRight":true})",
       {.clipSoundRumbleCutLeft = true, .clipSoundRumbleCutRight = true}},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced unchecked, so each case has to be valid JSON. Malformed
    // text is tried through the repository instead.
    EXPECT_EQ(decodeMediaImportDefaults(*parseJsonText(c.json)), c.expected) << c.json;
  }
  EXPECT_EQ(MediaImportDefaults{}.toString(),
            "MediaImportDefaults(blend: false, rumbleCut: false/false, autoBalance: true, recordingRumbleCut: false)");
}

class LocalMediaImportDefaultsRepositoryTest : public ::testing::Test {
 protected:
  std::shared_ptr<RefusingPreferences> preferences = std::make_shared<RefusingPreferences>();
  std::int64_t nowMs = 1'700'000'000'000;
  // The repository takes the preferences, and members are initialised in declaration order, so it
  // has to stay below them. The lambda reads nowMs at each call, which lets a test move the clock
  // by assigning to it.
  LocalMediaImportDefaultsRepository repository{preferences,
                                                [this] { return DateTime::fromEpochMilliseconds(nowMs, true); }};
};

TEST_F(LocalMediaImportDefaultsRepositoryTest, CorruptStoredValuesReadAsTheBuiltInDefaults) {
  // The last text lacks its closing brace: the field that could still be read from it is not used.
  for (const char* stored : {"not json", "[1,2]", "42", "{\"clipSoundBlend\":true"}) {
    preferences->setString(MediaImportDefaultsRecords::kValueKey, stored);
    EXPECT_EQ(repository.current(), kBuiltInMediaImportDefaults) << stored;
  }
  // Here the key holds an integer instead of text, and reading it must still give the defaults.
  preferences->setInt(MediaImportDefaultsRecords::kValueKey, 3);
  EXPECT_EQ(repository.current(), kBuiltInMediaImportDefaults);
  preferences->setString(MediaImportDefaultsRecords::kValueKey, R"({"recordingRumbleCut":true,"clipSoundBlend":7})");
  EXPECT_EQ(repository.current(), (MediaImportDefaults{.recordingRumbleCut = true}));
}

TEST_F(LocalMediaImportDefaultsRepositoryTest, ASaveRecordsOnlyTheChangedFieldsWithAGrowingStampAndRevision) {
  std::vector<MediaImportDefaults> heard;
  QObject::connect(&repository, &MediaImportDefaultsRepository::changed,
                   [&](const MediaImportDefaults& value) { heard.push_back(value); });
  const MediaImportDefaults both{.clipSoundRumbleCutLeft = true, .clipSoundRumbleCutRight = true};
  await(repository.save(both));
  EXPECT_EQ(repository.current(), both);
  EXPECT_EQ(heard, std::vector<MediaImportDefaults>{both});
  EXPECT_EQ(preferences->getInt(MediaImportDefaultsRecords::kLocalRevisionKey), 1);
  EXPECT_EQ(preferences->getInt(MediaImportDefaultsRecords::kLocalUpdatedAtKey), nowMs);
  // A separate log store over the same preferences and key shows what was really written, not what
  // the repository holds in memory.
  auto log = sync::SyncMutationLogStore(preferences, MediaImportDefaultsRecords::kMutationLogKey).load();
  EXPECT_EQ(log->fields(), (std::vector<std::string>{"clipSoundRumbleCutLeft", "clipSoundRumbleCutRight"}));

  // The same value again: written, but nothing recorded and nobody told.
  await(repository.save(both));
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_EQ(preferences->getInt(MediaImportDefaultsRecords::kLocalRevisionKey), 1);

  // A clock that went back still moves the stamp on.
  nowMs -= 60'000;
  // This value starts from the defaults, so besides turning balance off it also clears both rumble
  // cuts. The log joins these fields with those still recorded from the first save.
  await(repository.save(MediaImportDefaults{.clipSoundAutoBalance = false}));
  EXPECT_EQ(preferences->getInt(MediaImportDefaultsRecords::kLocalRevisionKey), 2);
  // The clock now reads 60,000 ms less than the first stamp, so the new stamp is the old one plus
  // 1 ms: 1,700,000,000,001.
  EXPECT_EQ(preferences->getInt(MediaImportDefaultsRecords::kLocalUpdatedAtKey), nowMs + 60'000 + 1);
  log = sync::SyncMutationLogStore(preferences, MediaImportDefaultsRecords::kMutationLogKey).load();
  EXPECT_EQ(log->fields(), (std::vector<std::string>{"clipSoundAutoBalance", "clipSoundRumbleCutLeft",
                                                     "clipSoundRumbleCutRight"}));
}

TEST_F(LocalMediaImportDefaultsRepositoryTest, ARefusedWriteFailsTheSaveAndKeepsTheStoredValue) {
  await(repository.save(MediaImportDefaults{.clipSoundBlend = true}));
  preferences->refuse = true;
  EXPECT_THROW(await(repository.save(MediaImportDefaults{.recordingRumbleCut = true})), std::runtime_error);
  // The refused value must not linger in the repository: a reader still gets the last value that
  // was stored.
  EXPECT_EQ(repository.current(), (MediaImportDefaults{.clipSoundBlend = true}));
}

TEST_F(LocalMediaImportDefaultsRepositoryTest, TheModelShowsAnEditAtOnceKeepsItWhenTheSaveFailsAndStopsWhenDisposed) {
  testing::ScopedAppLogging logging;
  MediaImportDefaultsSettingsModel model(repository);
  int notices = 0;
  QObject::connect(&model, &MediaImportDefaultsSettingsModel::valueChanged, [&] { ++notices; });

  // Update takes a function from the current value to the new one. Returning the value unchanged
  // gives no notice.
  await(model.update([](MediaImportDefaults d) { return d; }));
  EXPECT_EQ(notices, 0);

  preferences->refuse = true;
  // Unlike a save on the repository, this await does not throw when the write is refused. The
  // model logs the failure and keeps the edit, so the one notice comes from the edit itself.
  await(model.update([](MediaImportDefaults d) {
    d.clipSoundBlend = true;
    return d;
  }));
  EXPECT_TRUE(model.value().clipSoundBlend);
  EXPECT_EQ(notices, 1);
  const auto warnings = logging.recordsOf("media_import_defaults_sync", "Media import defaults could not be saved");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].formattedFields(), "type=runtime_error");

  // Changes made elsewhere reach the model until it is disposed.
  preferences->refuse = false;
  // This save replaces the model's whole value, so the blend edit that was never stored disappears
  // from it.
  await(repository.save(MediaImportDefaults{.recordingRumbleCut = true}));
  EXPECT_EQ(model.value(), (MediaImportDefaults{.recordingRumbleCut = true}));
  model.dispose();
  await(repository.save(MediaImportDefaults{}));
  EXPECT_EQ(model.value(), (MediaImportDefaults{.recordingRumbleCut = true}));
}

}  // namespace
}  // namespace quorvane::media_import
