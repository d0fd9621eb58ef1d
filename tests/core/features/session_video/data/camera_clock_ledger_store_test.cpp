/*
 * Checks how the ledger of camera clock notices is kept as JSON text under a single preference
 * key. Loading is lenient: text that is not a JSON object gives an empty ledger and one log
 * record, while a bad entry inside an object is skipped without a record. Saving replaces the
 * whole text, and a failed preference write is thrown to the caller.
 */
#include "core/features/session_video/data/camera_clock_ledger_store.h"

#include <gtest/gtest.h>

#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::session_video {
namespace {

using testing::await;

const std::string kUnreadable = "Stored camera clock notices were unreadable; starting afresh.";

CameraClockLedgerEntry told(std::int64_t ms) {
  return {CameraClockLedgerState::told, DateTime::fromEpochMilliseconds(ms, true)};
}

TEST(CameraClockLedgerStoreTest, StoredTextsReadAsTheLedgerTheyHold) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    CameraClockLedger expected;
    bool unreadable;
  };
  // Entries stand or fall one by one. The time must be a JSON integer, so "7" and 7.0 are both
  // refused while -5 is accepted, and a state outside the known names drops its entry.
  const Case cases[] = {
      {"nothing stored", std::nullopt, {}, false},
      {"empty text", "", {}, false},
      {"an array", "[]", {}, true},
      {"broken JSON", R"({"goPro":{"state":"told")", {}, true},
      {"a number", "42", {}, true},
      {"unknown brand skipped",
       R"({"tomtom":{"state":"told","sessionStartedAtMs":1},"dji":{"state":"ok","sessionStartedAtMs":7}})",
       {{CameraClockBrand::dji, {CameraClockLedgerState::ok, DateTime::fromEpochMilliseconds(7, true)}}},
       false},
      {"wrong member types skipped",
       R"({"goPro":{"state":"maybe","sessionStartedAtMs":1},"dji":{"state":"told","sessionStartedAtMs":"7"},)"
       R"("insta360":{"state":"told","sessionStartedAtMs":7.0},"other":["told",7]})",
       {},
       false},
      {"a good entry beside bad ones",
       R"({"goPro":{"state":"told","sessionStartedAtMs":-5},"other":{"state":1,"sessionStartedAtMs":7}})",
       {{CameraClockBrand::goPro, told(-5)}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so the record counts do not add up across cases.
    testing::ScopedAppLogging logging;
    auto preferences = std::make_shared<InMemoryPreferencesStore>();
    // With nothing stored the key stays unset, and the last check of the loop then also shows that
    // loading does not create it.
    if (c.stored) preferences->setString(PreferencesCameraClockLedgerStore::kPreferenceKey, *c.stored);
    PreferencesCameraClockLedgerStore store(preferences);
    EXPECT_EQ(await(store.load()), c.expected);
    EXPECT_EQ(logging.recordsOf("video_sync", kUnreadable).size(), c.unreadable ? 1u : 0u);
    // Reading never rewrites what is stored.
    EXPECT_EQ(preferences->getString(PreferencesCameraClockLedgerStore::kPreferenceKey), c.stored);
  }
}

TEST(CameraClockLedgerStoreTest, ASavedLedgerReplacesTheStoredTextAndReadsBack) {
  auto preferences = std::make_shared<InMemoryPreferencesStore>();
  // The old text is unreadable as a ledger, which must not stop a save.
  preferences->setString(PreferencesCameraClockLedgerStore::kPreferenceKey, "[]");
  PreferencesCameraClockLedgerStore store(preferences);

  // Microseconds past the millisecond are rounded down.
  const CameraClockLedger ledger = {
      {CameraClockBrand::goPro,
       {CameraClockLedgerState::told, DateTime::fromEpochMicroseconds(1'700'000'000'123'999, true)}}};
  // 1,700,000,000,123,999 µs is stored as 1,700,000,000,123 ms, so the entry read back is 999 µs
  // earlier than the one saved.
  await(store.save(ledger));
  EXPECT_EQ(preferences->getString(PreferencesCameraClockLedgerStore::kPreferenceKey),
            R"({"goPro":{"state":"told","sessionStartedAtMs":1700000000123}})");
  EXPECT_EQ(await(store.load()), (CameraClockLedger{{CameraClockBrand::goPro, told(1'700'000'000'123)}}));

  // An empty ledger is stored as an empty object; the key is not removed.
  await(store.save({}));
  EXPECT_EQ(preferences->getString(PreferencesCameraClockLedgerStore::kPreferenceKey), "{}");
}

TEST(CameraClockLedgerStoreTest, APreferencesFailureReachesTheCaller) {
  // The preferences report failure by returning false, not by throwing. The store has to turn that
  // into an exception, or a lost notice would look saved.
  class FailingPreferences final : public InMemoryPreferencesStore {
   public:
    bool setValue(std::string_view, PreferenceValue) override { return false; }
  };
  PreferencesCameraClockLedgerStore store(std::make_shared<FailingPreferences>());
  EXPECT_THROW(await(store.save({{CameraClockBrand::dji, told(1)}})), std::runtime_error);
}

}  // namespace
}  // namespace quorvane::session_video
