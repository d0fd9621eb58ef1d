/*
 * Covers reading display units and garage cars from an account's cloud document, first as pure
 * decoding and then through the caching preferences. In the second half a load asks for the
 * current account, goes through the settings store to a gated document store, and from there to an
 * embedded device cloud that counts and can fail reads. Holding the gate keeps reads in flight,
 * which shows whether loads share one read and what happens when the account changes meanwhile.
 * Results are judged by the returned units, the number of reads and the diagnostic log records.
 */
#include "core/features/settings/data/cloud_unit_preferences.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/platform/async/completer.h"
#include "tests/core/features/cloud/cloud_test_support.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::settings {
namespace {

using cloud::CloudList;
using cloud::CloudMap;
using cloud::CloudTimestamp;
using cloud::DocumentSnapshot;
using quorvane::testing::await;

// The embedded store with a gate in front of its reads, so a test can hold reads in flight.
class GatedDocumentStore final : public cloud::CloudDocumentStore {
 public:
  explicit GatedDocumentStore(cloud::CloudDocumentStore& inner) : inner_(inner) {}

  // From here on a get() waits before it touches the inner store, so it is neither counted nor
  // failed there until release().
  void hold() { gate_.emplace(); }
  void release() {
    // Needs an earlier hold(). The gate is moved out and cleared before it completes, because
    // completing may resume waiters at once, and a get() started from one of them must find no
    // gate.
    Completer<> gate = std::move(*gate_);
    gate_.reset();
    gate.complete();
  }

  QCoro::Task<DocumentSnapshot> get(std::string path, Source source) override {
    if (gate_) {
      // The future is taken into the coroutine's own frame because release() empties gate_ while
      // this read is suspended. The path is a by-value parameter for the same reason: it has to
      // outlive the caller's expression.
      const SharedFuture<> waiting = gate_->future();
      co_await waiting.wait();
    }
    co_return co_await inner_.get(path, source);
  }
  // Only get() is gated; this and the remaining operations go straight through, so writes and
  // queries work while reads are held.
  QCoro::Task<cloud::QuerySnapshot> getCollection(std::string collection, Source source) override {
    return inner_.getCollection(std::move(collection), source);
  }
  QCoro::Task<cloud::QuerySnapshot> query(cloud::CloudQuery query) override { return inner_.query(std::move(query)); }
  QCoro::Task<void> commit(std::vector<cloud::CloudWrite> writes) override { return inner_.commit(std::move(writes)); }
  QCoro::Task<void> runTransaction(TransactionBody body) override { return inner_.runTransaction(std::move(body)); }
  cloud::CloudListener watchDocument(std::string path,
                                     cloud::CloudWatchCallbacks<DocumentSnapshot> callbacks) override {
    return inner_.watchDocument(std::move(path), std::move(callbacks));
  }
  cloud::CloudListener watchQuery(cloud::CloudQuery query,
                                  cloud::CloudWatchCallbacks<cloud::QuerySnapshot> callbacks) override {
    return inner_.watchQuery(std::move(query), std::move(callbacks));
  }
  QCoro::Task<void> disableNetwork() override { return inner_.disableNetwork(); }
  QCoro::Task<void> enableNetwork() override { return inner_.enableNetwork(); }
  QCoro::Task<void> shutdown() override { return inner_.shutdown(); }

 private:
  // Not owned: the inner store has to outlive this object, which the fixture ensures by declaring
  // its device first.
  cloud::CloudDocumentStore& inner_;
  std::optional<Completer<>> gate_;
};

const CloudMap kCar{{"id", "c1"}, {"name", "Clio"}, {"maxRpm", 7250.6}, {"forwardGearCount", 5.6}};

// kCar as read: its rev limit rounded, its gear count rounded to 6.
TrackCar clio() {
  TrackCar car;
  car.id = "c1";
  car.name = "Clio";
  car.maxRpm = 7251;
  car.forwardGearCount = 6;
  return car;
}

// A default DocumentSnapshot serves as the missing document in the decoding cases, so a present
// one must set exists itself.
DocumentSnapshot documentWith(CloudMap data) {
  DocumentSnapshot document;
  document.exists = true;
  document.data = std::move(data);
  return document;
}

TEST(FirestoreSettingsCloudStoreTest, DecodesTheSettingsDocumentTreatingWrongTypesAsAbsent) {
  // A usable updatedAt decides whether there is a snapshot at all. A timestamp or date text gives
  // one; a bare number, the text "soon" or no field gives none, even beside a valid speedUnit.
  // Other fields of a wrong type lose only themselves: a pressureUnit of 3 reads as absent and the
  // rest is kept.
  const CloudTimestamp updated{1'717'236'000'000'000};
  const struct {
    const char* name;
    std::optional<CloudMap> data;  // none: no document
    std::optional<SettingsSnapshot> expected;
  } cases[] = {
      {"no document", std::nullopt, std::nullopt},
      {"no updatedAt", CloudMap{{"speedUnit", "kph"}}, std::nullopt},
      {"updatedAt a number", CloudMap{{"updatedAt", 1717236000}, {"speedUnit", "kph"}}, std::nullopt},
      {"updatedAt not a date", CloudMap{{"updatedAt", "soon"}, {"speedUnit", "kph"}}, std::nullopt},
      {"updatedAt as text", CloudMap{{"updatedAt", "2024-06-01T10:00:00Z"}, {"speedUnit", "kph"}},
       SettingsSnapshot{SpeedUnit::kph, {}, std::nullopt, std::nullopt}},
      {"all units", CloudMap{{"updatedAt", updated}, {"speedUnit", "kph"}, {"speedUnitUsesKmh", true},
                             {"temperatureUnit", "fahrenheit"}, {"pressureUnit", "bar"}, {"liveDisplayMode", "glow"}},
       SettingsSnapshot{SpeedUnit::kmh, {}, TemperatureUnit::fahrenheit, PressureUnit::bar}},
      {"km/h flag as text", CloudMap{{"updatedAt", updated}, {"speedUnit", "kph"}, {"speedUnitUsesKmh", "true"}},
       SettingsSnapshot{SpeedUnit::kph, {}, std::nullopt, std::nullopt}},
      {"unknown names", CloudMap{{"updatedAt", updated}, {"speedUnit", "KPH"}, {"temperatureUnit", "kelvin"},
                                 {"pressureUnit", 3}},
       SettingsSnapshot{SpeedUnit::mph, {}, std::nullopt, std::nullopt}},
      {"cars: one readable of three",
       CloudMap{{"updatedAt", updated}, {"cars", CloudList{CloudMap{{"id", "x"}}, kCar, 42}}},
       SettingsSnapshot{SpeedUnit::mph, {clio()}, std::nullopt, std::nullopt}},
      {"cars not a list", CloudMap{{"updatedAt", updated}, {"cars", kCar}},
       SettingsSnapshot{SpeedUnit::mph, {}, std::nullopt, std::nullopt}},
  };
  // Two cases traced: "kph" with the boolean flag true gives kmh, but with the text "true" it
  // stays kph. Of the three cars entries, the one with only an id and the 42 are dropped, which
  // leaves kCar.
  for (const auto& c : cases) {
    const auto decoded =
        FirestoreSettingsCloudStore::decodeSnapshot(c.data ? documentWith(*c.data) : DocumentSnapshot{});
    // Asserting equal presence first makes the dereference of c.expected below valid whenever
    // decoded holds a value.
    ASSERT_EQ(decoded.has_value(), c.expected.has_value()) << c.name;
    if (decoded) {
      EXPECT_EQ(decoded->settings, *c.expected) << c.name;
    }
  }
}

TEST(FirestoreSettingsCloudStoreTest, AnAccountIdNeverReachesBeyondItsOwnDocument) {
  EXPECT_EQ(FirestoreSettingsCloudStore::documentPath("u1"), "users/u1/settings/app");
  // The id is pasted into a slash-separated path, so a slash or ".." inside it could name a
  // different document; the path builder throws instead of returning such a path.
  EXPECT_THROW(FirestoreSettingsCloudStore::documentPath("u1/private/x"), cloud::CloudException);
  EXPECT_THROW(FirestoreSettingsCloudStore::documentPath(".."), cloud::CloudException);
}

class CloudUnitPreferencesTest : public ::testing::Test {
 protected:
  CloudUnitPreferencesTest() {
    // Accounts switch under the preferences here; the store's own access rule is not what is tested.
    device.cloud->setAccessRule([](const auto&, const auto&, cloud::CloudAccess) { return true; });
  }

  QTemporaryDir dir;
  // The order of these members matters: the cloud lives inside dir, gated refers to the device's
  // store, and preferences points at gated and account.
  cloud::testing::CloudDevice device{std::filesystem::path(dir.path().toStdString()) / "cloud"};
  GatedDocumentStore gated{*device.store};
  quorvane::testing::ScopedAppLogging logging;
  // Looked up through the lambda given to preferences, so assigning here switches the account and
  // reset() signs out, without rebuilding anything.
  std::optional<std::string> account = "u1";
  // The shared_ptr uses the aliasing constructor with an empty owner: it points at gated but never
  // deletes it, since gated is a plain member.
  CloudUnitPreferences preferences{
      std::make_shared<FirestoreSettingsCloudStore>(std::shared_ptr<cloud::CloudDocumentStore>(
          std::shared_ptr<void>(), &gated)),
      [this] { return account; }};

  // Counts the gets that arrive at the embedded cloud, including failed ones: one failure and one
  // success make 2. Held reads are not counted yet.
  int reads() const { return device.cloud->callCount(cloud::kDocumentStoreClient, "get"); }

  // Writes directly to the device's store, past the gate, and with set, so it leaves reads()
  // unchanged.
  void writeSettings(const std::string& uid, CloudMap data) {
    await(device.store->set(FirestoreSettingsCloudStore::documentPath(uid), std::move(data)));
  }

  std::vector<DiagnosticLogEntry> records(const std::string& message) {
    std::vector<DiagnosticLogEntry> found;
    for (auto& entry : logging.log().visibleEntriesSnapshot()) {
      if (entry.message == message) found.push_back(entry);
    }
    return found;
  }
};

TEST_F(CloudUnitPreferencesTest, SignedOutGivesTheDefaultsWithoutARead) {
  account.reset();
  // The document exists and holds values other than the defaults, so defaults below can only come
  // from being signed out.
  writeSettings("u1", {{"updatedAt", CloudTimestamp{1}}, {"speedUnit", "kph"}, {"cars", CloudList{kCar}}});
  EXPECT_EQ(await(preferences.loadSpeedUnit()), SpeedUnit::mph);
  EXPECT_EQ(await(preferences.loadTemperatureUnit()), TemperatureUnit::celsius);
  EXPECT_EQ(await(preferences.loadPressureUnit()), PressureUnit::kpa);
  EXPECT_TRUE(await(preferences.loadGarageCars()).empty());
  EXPECT_EQ(reads(), 0);
}

TEST_F(CloudUnitPreferencesTest, LoadsIssuedTogetherShareOneRead) {
  writeSettings("u1", {{"updatedAt", CloudTimestamp{1}},
                       {"speedUnit", "kph"},
                       {"speedUnitUsesKmh", true},
                       {"temperatureUnit", "fahrenheit"},
                       {"pressureUnit", "psi"},
                       {"cars", CloudList{kCar}}});
  gated.hold();
  // QCoro tasks start at once and run to their first suspension, so all four loads are pending
  // before the gate opens. One read at the end therefore means they joined the read in flight, not
  // that later ones found a finished result.
  auto speed = preferences.loadSpeedUnit();
  auto temperature = preferences.loadTemperatureUnit();
  auto pressure = preferences.loadPressureUnit();
  auto cars = preferences.loadGarageCars();
  gated.release();

  EXPECT_EQ(await(std::move(speed)), SpeedUnit::kmh);
  EXPECT_EQ(await(std::move(temperature)), TemperatureUnit::fahrenheit);
  EXPECT_EQ(await(std::move(pressure)), PressureUnit::psi);
  const auto garage = await(std::move(cars));
  ASSERT_EQ(garage.size(), 1u);
  EXPECT_EQ(garage[0].name, "Clio");
  EXPECT_EQ(reads(), 1);

  // The finished read serves later calls too.
  EXPECT_EQ(await(preferences.loadSpeedUnit()), SpeedUnit::kmh);
  EXPECT_EQ(reads(), 1);
  const auto found = records("Read account display units.");
  // One record for the whole read, not one per load: five loads have been made by now.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].scope, "desktop.settings");
  EXPECT_EQ(found[0].fields, (LogFields{{"found", true}}));
}

TEST_F(CloudUnitPreferencesTest, AFailedReadIsTriedAgainAndAMissingDocumentIsNot) {
  // Stays armed until the next get; the write below uses set and does not use it up.
  device.cloud->failNext(cloud::kDocumentStoreClient, "get", cloud::cloud_code::unavailable);
  writeSettings("u1", {{"updatedAt", CloudTimestamp{1}}, {"pressureUnit", "bar"}});
  // The stored unit is bar, yet the failed read yields the default kpa and no exception reaches
  // the caller.
  EXPECT_EQ(await(preferences.loadPressureUnit()), PressureUnit::kpa);
  const auto failures = records("Could not read account display units; using defaults.");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(failures[0].fields, (LogFields{{"error", "CloudException"}}));

  // The failure was not cached, so this load reads again and finds bar.
  EXPECT_EQ(await(preferences.loadPressureUnit()), PressureUnit::bar);
  EXPECT_EQ(reads(), 2);

  // Another account without a document: read once, then kept until invalidated.
  account = "u2";
  EXPECT_EQ(await(preferences.loadSpeedUnit()), SpeedUnit::mph);
  writeSettings("u2", {{"updatedAt", CloudTimestamp{1}}, {"speedUnit", "kph"}});
  EXPECT_EQ(await(preferences.loadSpeedUnit()), SpeedUnit::mph);
  // Two reads for u1 plus one for u2. The absence of u2's document was cached, so the document
  // written since is not seen and the second load still gives mph.
  EXPECT_EQ(reads(), 3);
  EXPECT_EQ(records("Read account display units.").back().fields, (LogFields{{"found", false}}));

  preferences.invalidate();
  EXPECT_EQ(await(preferences.loadSpeedUnit()), SpeedUnit::kph);
  EXPECT_EQ(reads(), 4);
}

// Two reads for different accounts overlap, and the older one fails after the newer has been
// started. The failure has to be tied to its own read, or it would discard a result that belongs
// to u2.
TEST_F(CloudUnitPreferencesTest, ALateFailureOfTheOldAccountsReadKeepsTheNewAccountsCache) {
  writeSettings("u2", {{"updatedAt", CloudTimestamp{1}}, {"temperatureUnit", "fahrenheit"}});
  gated.hold();
  auto oldAccount = preferences.loadTemperatureUnit();
  account = "u2";
  auto newAccount = preferences.loadTemperatureUnit();
  // The first read to reach the store is the old account's, and it fails.
  device.cloud->failNext(cloud::kDocumentStoreClient, "get", cloud::cloud_code::unavailable);
  gated.release();

  EXPECT_EQ(await(std::move(oldAccount)), TemperatureUnit::celsius);
  EXPECT_EQ(await(std::move(newAccount)), TemperatureUnit::fahrenheit);
  EXPECT_EQ(reads(), 2);
  // Had the failure of u1's read dropped the cache, this load would cause a third read.
  EXPECT_EQ(await(preferences.loadTemperatureUnit()), TemperatureUnit::fahrenheit);
  EXPECT_EQ(reads(), 2);
}

}  // namespace
}  // namespace quorvane::settings
