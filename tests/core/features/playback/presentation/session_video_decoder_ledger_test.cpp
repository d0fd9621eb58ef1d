/*
 * Checks the ledger that admits decoder requests against a shared budget and tells listeners when
 * what is held has changed. Requests come from owners, here tiles and voices, and an admission
 * first awaits the decoder facts, then grants or declines each request. The revision is the shared
 * signal: it rises when holdings or the noted stage request change and stays put on repeats. After
 * dispose, holdings can still be released but the revision no longer moves.
 */
#include "core/features/playback/presentation/session_video_decoder_ledger.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/main_loop.h"

namespace quorvane::playback {
namespace {

using session_video::SessionVideoDecoderFacts;
using session_video::SessionVideoDecoderOwner;
using session_video::SessionVideoDecoderRequest;
using Owner = SessionVideoDecoderOwner;

SessionVideoDecoderRequest tile(std::string key, std::int64_t width = 1'920, std::int64_t height = 1'080) {
  return {std::move(key), std::nullopt, std::nullopt, width, height, true};
}
// Differs from a tile in having no picture size and false in the last field.
SessionVideoDecoderRequest voice(std::string key) { return {std::move(key), std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}; }

SessionVideoDecoderFactsSource desktopFacts() {
  return []() -> QCoro::Task<SessionVideoDecoderFacts> { co_return SessionVideoDecoderFacts{16}; };
}

// Waits for the admission, so holdings and revision are settled when it returns. With replace on,
// the list is the owner's whole wish, and keys left out of it are let go.
SessionVideoDecoderAdmission admit(SessionVideoDecoderLedger& ledger, Owner owner, std::vector<SessionVideoDecoderRequest> requests,
                                   bool replace = true) {
  return testing::await(ledger.admit(owner, std::move(requests), false, replace));
}

TEST(SessionVideoDecoderLedgerTest, AdmissionsCountAcrossOwnersAndRaiseRevisionOnlyOnChange) {
  SessionVideoDecoderLedger ledger(desktopFacts());
  int told = 0;
  ledger.revision().addListener([&told] { ++told; });

  auto first = admit(ledger, Owner::tiles, {tile("a"), tile("b")});
  EXPECT_TRUE(first.grants[0].granted() && first.grants[1].granted());
  EXPECT_EQ(first.facts.maxDecoders, 16);
  EXPECT_EQ(ledger.revision().value(), 1);
  admit(ledger, Owner::tiles, {tile("a"), tile("b")});
  EXPECT_EQ(ledger.revision().value(), 1) << "an unchanged wish is no change";

  // Voices see the tiles: two pictures held leave one.
  admit(ledger, Owner::voices, {voice("v1")});
  EXPECT_EQ(ledger.heldBy(Owner::voices), 1u);
  // "a" and "b" are held already and "c" takes the third place; the voice admitted in between does
  // not use one up, and "d" is declined.
  auto third = admit(ledger, Owner::tiles, {tile("a"), tile("b"), tile("c"), tile("d")});
  EXPECT_TRUE(third.grants[2].granted());
  EXPECT_EQ(third.grants[3].decline, session_video::SessionVideoDecoderDecline::decoderInstances);
  EXPECT_EQ(ledger.heldBy(Owner::tiles), 3u);

  const auto before = ledger.revision().value();
  ledger.release(Owner::tiles, "zzz");
  // The key released just before is unknown and changes nothing. Letting go of three tiles
  // together counts as one change, and repeating it on an empty owner as none.
  ledger.releaseOwner(Owner::tiles);
  EXPECT_EQ(ledger.revision().value(), before + 1);
  ledger.releaseOwner(Owner::tiles);
  EXPECT_EQ(ledger.revision().value(), before + 1);
  // One call to the listener per step of the revision, with no extra notice for the repeats.
  EXPECT_EQ(told, ledger.revision().value());
}

TEST(SessionVideoDecoderLedgerTest, ReplaceKeepsADeclinedKeysEarlierAdmission) {
  SessionVideoDecoderLedger ledger(desktopFacts());
  admit(ledger, Owner::tiles, {tile("a"), tile("b")});
  admit(ledger, Owner::voices, {voice("v")});
  // "b" grows beyond what is left: declined, but what it held stays; "a" is dropped from the wish.
  auto huge = admit(ledger, Owner::tiles, {tile("b", 20'000, 20'000)});
  EXPECT_FALSE(huge.grants[0].granted());
  EXPECT_EQ(ledger.heldBy(Owner::tiles), 1u);
  admit(ledger, Owner::tiles, {});
  EXPECT_EQ(ledger.heldBy(Owner::tiles), 0u);
  // The voice admission survives this call, even though the set passed is empty.
  ledger.retainOnly({});
  EXPECT_EQ(ledger.heldBy(Owner::voices), 1u);
}

TEST(SessionVideoDecoderLedgerTest, FailingFactsChangeNothing) {
  SessionVideoDecoderLedger ledger([]() -> QCoro::Task<SessionVideoDecoderFacts> {
    // The co_return after the throw makes the lambda a coroutine, so the error arrives when the
    // facts are awaited and not when they are asked for.
    throw std::runtime_error("no facts");
    co_return SessionVideoDecoderFacts{};
  });
  EXPECT_THROW(admit(ledger, Owner::tiles, {tile("a")}), std::runtime_error);
  EXPECT_EQ(ledger.heldBy(Owner::tiles), 0u);
  EXPECT_EQ(ledger.revision().value(), 0);
}

TEST(SessionVideoDecoderLedgerTest, StageChangesRaiseRevisionAfterTheFirst) {
  SessionVideoDecoderLedger ledger(desktopFacts());
  std::optional<SessionVideoDecoderRequest> stage;
  // Captured by reference: noteStage() reads whatever the variable holds at that moment, so the
  // test changes it between calls.
  ledger.setStageRequestSource([&stage] { return stage; });
  ledger.noteStage();
  stage = SessionVideoDecoderRequest{"stage", 100, std::nullopt, std::nullopt, std::nullopt, true};
  ledger.noteStage();
  EXPECT_EQ(ledger.revision().value(), 0) << "no duration yet";
  stage->durationMs = 60'000;
  ledger.noteStage();
  ledger.noteStage();
  EXPECT_EQ(ledger.revision().value(), 0) << "the first request is only noted";
  // A changed file size alone makes a different request, and this one has an earlier request to
  // differ from, so the revision rises.
  stage->fileSizeBytes = 200;
  ledger.noteStage();
  EXPECT_EQ(ledger.revision().value(), 1);

  admit(ledger, Owner::tiles, {tile("a")});
  ledger.dispose();
  const auto frozen = ledger.revision().value();
  ledger.release(Owner::tiles, "a");
  EXPECT_EQ(ledger.heldBy(Owner::tiles), 0u);
  EXPECT_EQ(ledger.revision().value(), frozen);
}

}  // namespace
}  // namespace quorvane::playback
