/*
 * Checks a queue that runs edits with the same session key one after another while other keys go
 * ahead at once. Gates that the test opens by hand decide when an edit may finish, and a shared
 * journal records the order that results.
 */
#include "core/features/session_video/data/session_video_manifest_edit_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"

namespace quorvane::session_video {
namespace {

using testing::await;

// An edit that notes its start, waits for its gate, notes its end and gives its name.
QCoro::Task<std::string> edit(std::vector<std::string>* journal, std::string name, SharedFuture<void> gate) {
  journal->push_back(name + " start");
  co_await gate.wait();
  journal->push_back(name + " end");
  co_return name;
}

TEST(SessionVideoManifestEditQueueTest, EditsOfOneSessionRunInTurnAndOtherSessionsDoNotWait) {
  SessionVideoManifestEditQueue queue;
  std::vector<std::string> journal;
  Completer<void> first;
  Completer<void> second;
  Completer<void> other;
  auto a = queue.run("k", [&] { return edit(&journal, "a", first.future()); });
  auto b = queue.run("k", [&] { return edit(&journal, "b", second.future()); });
  auto c = queue.run("other", [&] { return edit(&journal, "c", other.future()); });
  // Edits a and c have already started inside run, before anything is awaited; b waits behind a
  // under the same key.
  EXPECT_EQ(journal, (std::vector<std::string>{"a start", "c start"}));
  EXPECT_EQ(queue.busySessionCount(), 2u);
  other.complete();
  EXPECT_EQ(await(std::move(c)), "c");
  // Opening b's gate first changes nothing, since b has not started: "b start" still follows "a
  // end".
  second.complete();
  first.complete();
  EXPECT_EQ(await(std::move(a)), "a");
  EXPECT_EQ(await(std::move(b)), "b");
  EXPECT_EQ(journal, (std::vector<std::string>{"a start", "c start", "c end", "a end", "b start", "b end"}));
  EXPECT_EQ(queue.busySessionCount(), 0u);
}

TEST(SessionVideoManifestEditQueueTest, AFailedEditReachesItsCallerAndTheNextEditStillRuns) {
  SessionVideoManifestEditQueue queue;
  auto failing = queue.run("k", []() -> QCoro::Task<int> {
    throw std::runtime_error("refused");
    // Never reached, but co_return makes the lambda a coroutine, so the exception travels in the
    // task to whoever awaits it.
    co_return 0;
  });
  auto next = queue.run("k", [] { return 7; });
  EXPECT_THROW(await(std::move(failing)), std::runtime_error);
  EXPECT_EQ(await(std::move(next)), 7);
  EXPECT_EQ(queue.busySessionCount(), 0u);
}

}  // namespace
}  // namespace quorvane::session_video
