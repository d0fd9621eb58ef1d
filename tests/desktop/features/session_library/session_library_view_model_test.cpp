/*
 * Drives the view model through loads, quiet reloads, cloud refreshes and a quit, using a library
 * in a temporary home with a fake sign-in. The usual course is to start work or signal a change,
 * move the clock where the debounce matters, let pending work settle, and then check the model's
 * state. Log records and events are checked as well, because a quiet reload that fails leaves no
 * trace in the model. The last test needs no fixture and covers only how an exception becomes an
 * error kind.
 */
#include "desktop/features/session_library/session_library_view_model.h"

#include <gtest/gtest.h>

#include "core/features/cloud/domain/cloud_error.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/library_session.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::drainEvents;

using quorvane::testing::librarySession;

// The view model over a real library; the debounce runs on a virtual clock that the test moves.
class SessionLibraryViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::install(clock_);
    library_ = std::make_shared<ZizadArivaSessionLibrary>(ZizadArivaSessionLibrary::Config{
        home_.path(), std::make_shared<InMemoryPreferencesStore>(), auth_, nullptr, nullptr, nullptr});
    model_ = std::make_unique<SessionLibraryViewModel>(library_);
  }
  // The model goes before the library it works on, and the clock is removed last so that closing
  // still runs on it. The check lets a test close the library itself.
  void TearDown() override {
    model_.reset();
    if (!library_->isClosed()) await(library_->close());
    Clock::install(nullptr);
  }
  // Lets started reloads finish: each waits for the database worker, then for the loop.
  void settle() {
    // One finished reload can queue another, so a single pass might stop too early. The catalogue
    // is null until the stores are open, and then only the loop is drained.
    for (int round = 0; round < 4; ++round) {
      drainEvents();
      if (auto catalogue = library_->currentStores().catalogue) await(catalogue->loadSessions());
      drainEvents();
    }
  }
  // Counts by the exact message text, so rewording that log line makes the count stay at zero.
  std::size_t quietReloads() { return observed_.recordsOf("desktop.sessions", "Session library cache refresh applied.").size(); }
  void save(const std::string& id) { await(await(library_->openStores()).sessions->saveImportedSession(librarySession(id))); }

  testing::TempHome home_;
  testing::RecordingObservability observed_;
  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  std::shared_ptr<testing::FakeAuthRepository> auth_ = std::make_shared<testing::FakeAuthRepository>();
  std::shared_ptr<ZizadArivaSessionLibrary> library_;
  std::unique_ptr<SessionLibraryViewModel> model_;
};

// The ten changes span 40 ms and the next step adds 45, so 85 ms pass after the first change
// without a reload. A timer that did not restart on each change would have fired by then; the
// reload comes only 50 ms after the last one.
TEST_F(SessionLibraryViewModelTest, ABurstOfChangesCostsOneQuietReloadAfterTheLast) {
  save("s1");
  await(model_->load());
  settle();
  const auto before = quietReloads();
  for (int i = 0; i < 10; ++i) {
    emit library_->changes();
    clock_->advance(std::chrono::milliseconds(4));
  }
  clock_->advance(std::chrono::milliseconds(45));  // 49 ms after the last change
  settle();
  EXPECT_EQ(quietReloads(), before);
  clock_->advance(std::chrono::milliseconds(1));
  settle();
  EXPECT_EQ(quietReloads(), before + 1);
  EXPECT_EQ(model_->sessions().size(), 1u);
}

TEST_F(SessionLibraryViewModelTest, AChangeDuringALoadCausesExactlyOneReloadAfterIt) {
  await(library_->openStores());
  auto loading = model_->load();
  // The flag is set before load() returns, and the library does not count as empty until the load
  // has ended.
  EXPECT_TRUE(model_->isLoading());
  EXPECT_FALSE(model_->isEmpty());
  model_->load();  // a second load while one runs only asks for a reload
  await(std::move(loading));
  settle();
  EXPECT_FALSE(model_->isLoading());
  EXPECT_TRUE(model_->isEmpty());
  // The clock never moves in this test, so the reload asked for during the load runs without
  // waiting for the debounce.
  EXPECT_EQ(quietReloads(), 1u);
}

TEST_F(SessionLibraryViewModelTest, AFailedQuietReloadKeepsTheListOnScreen) {
  save("s1");
  await(model_->load());
  ASSERT_EQ(model_->sessions().size(), 1u);
  auth_->signIn("A");
  drainEvents();
  // The list becomes empty after this account's failed pull, so the library raises that failure.
  await(await(library_->openStores()).sessions->deleteSession(librarySession("s1")));
  library_->recordCloudPullOutcome(
      std::make_exception_ptr(cloud::CloudException("document_store", "internal", "pull failed")));
  clock_->advance(SessionLibraryViewModel::kChangeDebounce);
  settle();
  // The store no longer holds this session; the model still shows the list from its last
  // successful load.
  EXPECT_EQ(model_->sessions().size(), 1u);
  EXPECT_FALSE(model_->errorMessage());
  ASSERT_FALSE(observed_.events().empty());
  EXPECT_EQ(observed_.events().back().name, "session_library_cache_refresh_failed");

  // An explicit load shows the failure.
  await(model_->load());
  EXPECT_TRUE(model_->errorMessage());
  EXPECT_EQ(model_->errorKind(), SessionLibraryErrorKind::unknown);
}

TEST_F(SessionLibraryViewModelTest, ALoadCutOffByQuitShowsNoError) {
  // The load is left unfinished on purpose, so that closing the library interrupts it. Its future
  // must still complete, and the interruption is logged without raising an event.
  auto loading = model_->load();
  await(library_->closeForQuit());
  await(std::move(loading));
  EXPECT_FALSE(model_->errorMessage());
  EXPECT_FALSE(model_->isLoading());
  EXPECT_EQ(observed_.recordsOf("desktop.sessions", "Session library load cut off by quit.").size(), 1u);
  EXPECT_TRUE(observed_.events().empty());
}

TEST_F(SessionLibraryViewModelTest, ASecondRefreshWhileOneRunsAnswersFalse) {
  auto first = model_->refreshFromCloud();
  EXPECT_TRUE(model_->isRefreshingFromCloud());
  // Both calls answer false here, so the running flag is what shows that the first one had really
  // started.
  EXPECT_FALSE(await(model_->refreshFromCloud()));
  EXPECT_FALSE(await(std::move(first)));  // signed out: the cloud is not reached
  EXPECT_FALSE(model_->isRefreshingFromCloud());
}

// The code inside the cloud exception decides the kind, whichever service raised it:
// "permission-denied" and "unauthorized" give the same result. An exception from outside the cloud
// counts as unknown.
TEST(SessionLibraryErrorKind, FollowsTheCloudFailure) {
  const struct {
    std::exception_ptr error;
    SessionLibraryErrorKind kind;
  } cases[] = {
      {std::make_exception_ptr(cloud::CloudException("document_store", "unavailable", "offline")),
       SessionLibraryErrorKind::offline},
      {std::make_exception_ptr(cloud::CloudException("document_store", "permission-denied", "no")),
       SessionLibraryErrorKind::permissionDenied},
      {std::make_exception_ptr(cloud::CloudException("object_storage", "unauthorized", "no")),
       SessionLibraryErrorKind::permissionDenied},
      {std::make_exception_ptr(std::runtime_error("disk")), SessionLibraryErrorKind::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionLibraryErrorKindOf(c.error), c.kind) << toText(c.kind);
}

}  // namespace
}  // namespace quorvane::desktop
