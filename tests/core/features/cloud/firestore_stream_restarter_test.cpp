/*
 * Drives the stream restarter with a hand-moved clock, so its 60 second cooldown and 10 second
 * limit on enabling pass without waiting. A restart turns the embedded store's network off and on
 * again through two callbacks that the fixture counts and can hold up. The tests move the clock,
 * drain the event loop and then compare the counters, the log records and whether a document can
 * be read. The last test joins the attestation probe to it: a token that becomes available after a
 * failure triggers a restart.
 */
#include "core/features/cloud/data/firestore_stream_restarter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/features/cloud/data/attestation_provider.h"
#include "core/features/cloud/data/desktop_attestation.h"
#include "core/features/cloud/data/embedded_auth_backend.h"
#include "core/platform/async/completer.h"
#include "core/platform/observability/app_observability.h"
#include "tests/core/features/cloud/cloud_test_support.h"
#include "tests/support/recording_observability.h"

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using namespace std::chrono_literals;

// The embedded store's network switches, counted, with enables that can be made to hang.
class FirestoreStreamRestarterTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  testing::CloudDevice device{folder.path().toStdString()};
  quorvane::testing::RecordingObservability observed;
  int disables = 0;
  int enables = 0;
  int hangingEnables = 0;
  Completer<> never;
  std::optional<Completer<>> enableGate;  // the next enable waits for it

  // The callbacks keep a plain pointer to the device's store and to this fixture, so the restarter
  // must not be used after either is gone.
  std::shared_ptr<FirestoreStreamRestarter> make() {
    auto* store = device.store.get();
    return std::make_shared<FirestoreStreamRestarter>(
        [this, store] {
          ++disables;
          return store->disableNetwork();
        },
        [this, store]() -> QCoro::Task<void> {
          ++enables;
          if (enableGate) {
            // The gate is taken out and cleared, so it holds up one enable and later ones run
            // normally.
            auto gate = std::move(*enableGate);
            enableGate.reset();
            // The gate and the store are passed as parameters, not captured: a coroutine copies
            // its parameters into its frame, while captures would vanish with this temporary
            // lambda before the gate opens.
            return [](Completer<> g, CloudDocumentStore* s) -> QCoro::Task<void> {
              co_await g.future().wait();
              co_await s->enableNetwork();
            }(gate, store);
          }
          if (hangingEnables > 0) {
            --hangingEnables;
            // Waits on a completer that nobody completes. The store's own enable is not called, so
            // the network really stays off and reads keep failing.
            return never.future().wait();
          }
          return store->enableNetwork();
        },
        device.clock);
  }
  void advance(std::chrono::milliseconds by) {
    // Moving the clock makes timers due; the work they set off runs when the loop is drained, so
    // both belong in one step.
    device.clock->advance(by);
    quorvane::testing::drainEvents();
  }
  std::size_t logged(const std::string& message) const { return observed.recordsOf("app_check", message).size(); }
  // Error reports are escalated error records of the scope.
  std::size_t reports() const {
    std::size_t count = 0;
    for (const auto& record : observed.recordsOf("app_check")) count += record.error && record.level == LogLevel::Error;
    return count;
  }
  std::string documentRead() {
    return testing::failureCode(device.store->get("users/u1/settings/units"));
  }
};

TEST_F(FirestoreStreamRestarterTest, RequestsWithinTheCooldownWaitForItsEnd) {
  auto restarter = make();
  restarter->requestRestart();
  quorvane::testing::drainEvents();
  EXPECT_EQ(disables, 1);
  EXPECT_EQ(enables, 1);
  EXPECT_EQ(documentRead(), "");
  // The first request restarts at once and begins the cooldown. The second comes at 5 s and is
  // held: at 5 + 54 = 59 s nothing has happened, and at 60 s the second restart runs.
  advance(5s);
  restarter->requestRestart();
  EXPECT_EQ(logged("Firestore stream restart held for its cooldown."), 1u);
  advance(54s);
  EXPECT_EQ(enables, 1);
  advance(1s);
  EXPECT_EQ(disables, 2);
  EXPECT_EQ(enables, 2);
  // With nothing wanted the cooldown's end does nothing.
  advance(60s);
  EXPECT_EQ(enables, 2);
  EXPECT_EQ(logged("Restarting Firestore streams to pick up the App Check token."), 2u);
}

TEST_F(FirestoreStreamRestarterTest, ARequestDuringARestartWaitsForTheCooldown) {
  auto restarter = make();
  Completer<> gate;
  // The copy in the fixture shares its state with the local gate, so completing the local one
  // releases the waiting enable.
  enableGate = gate;
  restarter->requestRestart();
  advance(2s);
  restarter->requestRestart();
  gate.complete();
  quorvane::testing::drainEvents();
  EXPECT_EQ(enables, 1);
  // The cooldown counts from the start of the restart, not from the end of its enable. The gate
  // opened at 2 s, and 2 + 58 = 60 s is when the held request runs.
  advance(58s);
  EXPECT_EQ(enables, 2);
  EXPECT_EQ(disables, 2);
}

TEST_F(FirestoreStreamRestarterTest, AHangingEnableIsReportedOnceAndRetriedEachCooldown) {
  auto restarter = make();
  // The enables start at 0, 60 and 120 s. The first two hang and are given up after 10 s, at 10
  // and 70 s; the third works. The single disable stays at one because the network is still off.
  hangingEnables = 2;
  restarter->requestRestart();
  advance(10s);
  EXPECT_EQ(logged("Could not enable the Firestore network after a restart; retrying."), 1u);
  EXPECT_EQ(reports(), 1u);
  EXPECT_EQ(observed.recordsOf("app_check", "firestore_stream_restart_enable_failed").size(), 1u);
  EXPECT_EQ(documentRead(), "unavailable");

  // The retry only enables, and its failure is logged at debug alone.
  advance(50s);
  EXPECT_EQ(disables, 1);
  EXPECT_EQ(enables, 2);
  advance(10s);
  EXPECT_EQ(logged("Firestore network still not enabled after a restart."), 1u);
  EXPECT_EQ(reports(), 1u);

  advance(50s);
  EXPECT_EQ(enables, 3);
  EXPECT_EQ(disables, 1);
  EXPECT_EQ(documentRead(), "");

  // A success resets the reporting: the next series is reported again.
  hangingEnables = 1;
  // The wait takes the clock to 180 s, past the cooldown of the enable at 120 s, so the new
  // request starts immediately. It hangs until 190 s and brings the second report.
  advance(60s);
  restarter->requestRestart();
  advance(10s);
  EXPECT_EQ(disables, 2);
  EXPECT_EQ(reports(), 2u);
}

// A provider that answers only when told.
class HeldAttestationProvider final : public AttestationProvider {
 public:
  Completer<AttestationToken> answer;
  QCoro::Task<void> activate() override { co_return; }
  QCoro::Task<AttestationToken> token() override { return answer.future().wait(); }
};

TEST_F(FirestoreStreamRestarterTest, TheProbePublishesTheStatusAndARecoveryRestartsTheStreams) {
  // The token status is kept statically and would carry over between tests, so it is reset here
  // and again at the end.
  AppObservability::resetForTesting();
  auto backend = std::make_shared<EmbeddedAuthBackend>(device.cloud, "driver");
  auto provider = std::make_shared<EmbeddedAttestationProvider>(backend);
  // One failure is armed: the probe made during installation uses it up and publishes unavailable,
  // and the next probe gets a token.
  provider->failNext("unknown", 1);
  // The device owns the store, so this shared pointer has a deleter that does nothing; an ordinary
  // one would delete the store a second time.
  auto restarter = await(installDesktopAppCheck(provider, std::shared_ptr<CloudDocumentStore>(
                                                              device.store.get(), [](CloudDocumentStore*) {}),
                                                device.clock));
  quorvane::testing::drainEvents();
  EXPECT_EQ(observed.recordsOf("desktop.appcheck", "App Check activated.").size(), 1u);
  EXPECT_EQ(AppObservability::appCheckTokenStatus(), "unavailable");
  EXPECT_EQ(observed.recordsOf("desktop.appcheck", "App Check attestation failed").size(), 1u);

  const auto attested = await(probeDesktopAttestation(provider, device.clock));
  EXPECT_TRUE(attested.attested);
  quorvane::testing::drainEvents();
  EXPECT_EQ(AppObservability::appCheckTokenStatus(), "available");
  EXPECT_EQ(logged("Restarting Firestore streams to pick up the App Check token."), 1u);

  // A provider answering after 10 s has failed, named by the time-out's type.
  auto held = std::make_shared<HeldAttestationProvider>();
  // The task starts running when called, so its time limit is already counting when the clock
  // jumps by 10 s. Awaiting it first would wait for an answer that never comes.
  auto probing = probeDesktopAttestation(held, device.clock);
  device.clock->advance(10s);
  const auto late = await(std::move(probing));
  EXPECT_FALSE(late.attested);
  EXPECT_EQ(late.failureCause, "TimeLimitExceeded");
  AppObservability::resetForTesting();
}

}  // namespace
}  // namespace quorvane::cloud
