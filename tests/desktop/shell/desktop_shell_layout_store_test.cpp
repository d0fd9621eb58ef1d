/*
 * Checks how shell layout settings pass through a preferences store: defaults, clamping in both
 * directions, persistence and failed writes. Most tests put the layout store over an in-memory
 * preferences object and look at one side while driving the other, so that a fault in reading
 * cannot hide one in writing. The restart test uses the file-backed store instead, and the last
 * two use a store that rejects each write and inspect the captured log lines.
 */
#include "desktop/shell/desktop_shell_layout_store.h"

#include <gtest/gtest.h>

#include "core/platform/logging/app_log_capture.h"

#include <cmath>
#include <stdexcept>

#include "core/platform/preferences/json_file_preferences_store.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

using Store = DesktopShellLayoutStore;

TEST(DesktopShellLayoutStore, DefaultsWhenNothingIsStored) {
  InMemoryPreferencesStore prefs;
  Store store(prefs);
  EXPECT_DOUBLE_EQ(store.readWidth(), 240);
  EXPECT_FALSE(store.readCollapsed());
  EXPECT_FALSE(store.readInspectorCollapsed());
  EXPECT_DOUBLE_EQ(store.readInspectorWidth(), 300);
  EXPECT_TRUE(store.readLapVideoOverlays());
  // An absent list means the setting was never stored, which differs from a stored empty list; the
  // chart order below makes no such distinction and simply reads as empty.
  EXPECT_EQ(store.readHiddenComparisonGraphs(), std::nullopt);
  EXPECT_EQ(store.readLapChannels(), std::nullopt);
  EXPECT_EQ(store.readCollapsedLapSections(), std::nullopt);
  EXPECT_EQ(store.readLapChartOrder(), std::vector<std::string>{});
  EXPECT_TRUE(store.readLapMapSatellite());
  EXPECT_EQ(store.readLapVideoBandHeight(), std::nullopt);  // not 120
  EXPECT_DOUBLE_EQ(store.readLapMapWidth(), 280);
}

TEST(DesktopShellLayoutStore, StoredSizesOutsideTheirBoundsAreClampedOnRead) {
  struct Case {
    const char* key;
    double stored;
    // A plain function pointer is enough because the lambdas in the table capture nothing; it lets
    // one loop exercise readers with different return types.
    double (*read)(const Store&);
    double expected;
  };
  const Case cases[] = {
      {Store::kSidebarWidth, 500, [](const Store& s) { return s.readWidth(); }, 320},
      {Store::kSidebarWidth, 100, [](const Store& s) { return s.readWidth(); }, 240},
      {Store::kInspectorWidth, 900, [](const Store& s) { return s.readInspectorWidth(); }, 460},
      {Store::kInspectorWidth, 10, [](const Store& s) { return s.readInspectorWidth(); }, 240},
      {Store::kLapVideoBandHeight, 10, [](const Store& s) { return *s.readLapVideoBandHeight(); }, 120},
      {Store::kLapVideoBandHeight, 9000, [](const Store& s) { return *s.readLapVideoBandHeight(); }, 700},
      {Store::kLapMapWidth, 1000, [](const Store& s) { return s.readLapMapWidth(); }, 620},
      {Store::kLapMapWidth, 0, [](const Store& s) { return s.readLapMapWidth(); }, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << " = " << c.stored);
    // A fresh store for each row keeps a value from an earlier row out of the next one.
    InMemoryPreferencesStore prefs;
    // Set directly on the preferences, past the layout store's writers, since those would clamp
    // 500 to 320 before the read was ever tested.
    prefs.setDouble(c.key, c.stored);
    EXPECT_DOUBLE_EQ(c.read(Store(prefs)), c.expected);
  }
}

TEST(DesktopShellLayoutStore, NonFiniteLapSizesReadAsNeverStored) {
  // Clamping alone would not do here: infinity would become the upper bound, 620 for the map
  // width, and NaN fails every ordered comparison. All three must give the default 280 or no
  // value.
  for (const double stored : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    SCOPED_TRACE(stored);
    InMemoryPreferencesStore prefs;
    prefs.setDouble(Store::kLapVideoBandHeight, stored);
    prefs.setDouble(Store::kLapMapWidth, stored);
    const Store store(prefs);
    EXPECT_EQ(store.readLapVideoBandHeight(), std::nullopt);
    EXPECT_DOUBLE_EQ(store.readLapMapWidth(), 280);
  }
}

TEST(DesktopShellLayoutStore, WritersClampBeforeTheyStore) {
  InMemoryPreferencesStore prefs;
  Store store(prefs);
  store.writeWidth(400);
  store.writeInspectorWidth(900);
  store.writeLapVideoBandHeight(50);
  store.writeLapMapWidth(1000);
  // Read from the preferences rather than through the layout store, whose readers clamp too and
  // would return 320 even if 400 had been stored.
  EXPECT_EQ(prefs.getDouble(Store::kSidebarWidth), 320);
  EXPECT_EQ(prefs.getDouble(Store::kInspectorWidth), 460);
  EXPECT_EQ(prefs.getDouble(Store::kLapVideoBandHeight), 120);
  EXPECT_EQ(prefs.getDouble(Store::kLapMapWidth), 620);
}

TEST(DesktopShellLayoutStore, LayoutSurvivesARestartThroughThePreferencesFile) {
  // Declared outside the inner block so that it stays alive across both openings of the
  // preferences.
  testing::TempHome home;
  {
    // This store and its preferences are destroyed at the end of the block, so the second opening
    // cannot get its values from the first object's memory.
    auto prefs = JsonFilePreferencesStore::openDefault();
    Store store(*prefs);
    // The sizes written here lie within their bounds, such as 287.5 within 240 to 320, so clamping
    // leaves them unchanged and the later comparisons can be exact.
    store.writeWidth(287.5);
    store.writeCollapsed(true);
    store.writeInspectorCollapsed(true);
    store.writeInspectorWidth(333);
    store.writeLapChannels({"speed", "rpm"});
    store.writeCollapsedLapSections({});
    store.writeLapChartOrder({"b", "a"});
    store.writeLapMapSatellite(false);
    store.writeLapVideoOverlays(false);
    store.writeLapVideoBandHeight(300);
  }
  auto prefs = JsonFilePreferencesStore::openDefault();
  Store store(*prefs);
  EXPECT_DOUBLE_EQ(store.readWidth(), 287.5);
  EXPECT_TRUE(store.readCollapsed());
  EXPECT_TRUE(store.readInspectorCollapsed());
  EXPECT_DOUBLE_EQ(store.readInspectorWidth(), 333);
  EXPECT_EQ(store.readLapChannels(), (std::vector<std::string>{"speed", "rpm"}));
  EXPECT_EQ(store.readCollapsedLapSections(), std::vector<std::string>{});  // empty, not absent
  // Never written above, so it must still be absent after the reload, in contrast to the empty
  // list just checked.
  EXPECT_EQ(store.readHiddenComparisonGraphs(), std::nullopt);
  EXPECT_EQ(store.readLapChartOrder(), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(store.readLapMapSatellite());
  EXPECT_FALSE(store.readLapVideoOverlays());
  EXPECT_EQ(store.readLapVideoBandHeight(), 300);
}

// A preferences store whose writes fail in the given way.
class FailingPreferences : public InMemoryPreferencesStore {
 public:
  explicit FailingPreferences(bool throws) : throws_(throws) {}
  // Neither path calls the base class, so nothing is stored: a refusal is reported by returning
  // false, a failure by an exception.
  bool setValue(std::string_view, PreferenceValue) override {
    if (throws_) throw std::runtime_error("disk on fire");
    return false;
  }

 private:
  bool throws_;
};

TEST(DesktopShellLayoutStore, ARefusedWriteLogsOneWarningNamingThePreference) {
  FailingPreferences prefs(false);
  Store store(prefs);
  const auto lines = captureAppLogLines([&] { store.writeCollapsed(true); }).lines;  // returns normally
  // The assertion stops the test here if the count is wrong, as indexing an empty list below would
  // be undefined behaviour. The check on the optional fields guards their dereference in the same
  // way.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "Could not persist a shell layout preference; it will revert at the next launch.");
  EXPECT_EQ(lines[0].level, DiagnosticLogLevel::Warning);
  ASSERT_TRUE(lines[0].fields.has_value());
  EXPECT_EQ(*lines[0].fields->find("preference"), LogValue(std::string("sidebar collapsed")));
  // The write asked for true, but nothing was kept, so the read returns the default.
  EXPECT_FALSE(store.readCollapsed());
}

TEST(DesktopShellLayoutStore, AThrowingWriteIsLoggedWithTheErrorTypeAndNotRethrown) {
  FailingPreferences prefs(true);
  Store store(prefs);
  // Declared outside the macro so that the captured lines can still be inspected after the
  // no-throw check.
  std::vector<CapturedLogLine> lines;
  EXPECT_NO_THROW(lines = captureAppLogLines([&] { store.writeLapMapWidth(300); }).lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "Writing a shell layout preference failed; it will revert at the next launch.");
  ASSERT_TRUE(lines[0].fields.has_value());
  EXPECT_EQ(*lines[0].fields->find("preference"), LogValue(std::string("lap analysis map width")));
  // The field holds the name of the exception's type, so a maintainer can tell the kind of failure
  // without its text.
  EXPECT_EQ(*lines[0].fields->find("error"), LogValue(std::string("std::runtime_error")));
  for (const auto& line : lines) {
    EXPECT_EQ(line.message.find("disk on fire"), std::string::npos);  // the error's text is not logged
  }
}

}  // namespace
}  // namespace quorvane::desktop
