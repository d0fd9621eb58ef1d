/*
 * Exercises the reading of overlay frames from loosely typed channel values, singly through
 * TrackVideoOverlayFrame::parse and as lists through readTrackVideoOverlayFrames. Small helpers
 * build the input maps and unwrap the result. The order of a list matters: sector comparisons
 * carry over from one frame to the next, while progress, best laps and lap logs are shared when
 * unchanged but are empty in a frame that brings none. Comparing those members between frames
 * checks the sharing, and the accessor methods check the contents. The last test reads one list
 * both lent by pointer and handed over by move.
 */
#include "exportkit/models/track_video_overlay_frame.h"

#include <gtest/gtest.h>

#include "core/platform/channels/standard_codec.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using State = TrackVideoSectorState;

// Telemetry time is set 1000 ms past video time, so a reader that confused the two would show:
// frameAt(0) must give telemetryMs 1000. The extra entries are set last and so win over the two
// times if they use the same key.
ChannelMap frameAt(std::int64_t videoMs, ChannelMap extra = {}) {
  ChannelMap frame{{"videoMs", videoMs}, {"telemetryMs", videoMs + 1000}};
  for (const auto& [key, value] : extra) frame.set(key, value);
  return frame;
}

// The vector is copied out before the local value and the result go away. The copied frames still
// refer to the same shared blocks, so tests can compare those between frames.
std::vector<TrackVideoOverlayFrame> framesOf(ChannelList maps) {
  const ChannelValue value(std::move(maps));
  return *readTrackVideoOverlayFrames(&value);
}

// Slot index first, then the comparison: its label and its state numbers. 2, 1 and 0 read as
// sessionBest, amber and pending. Element 1 is reused below with indexes that must be refused.
const ChannelList kS1Update{0, ChannelList{"S1", ChannelList{2, 1, 0}}};

TEST(TrackVideoOverlayFrame, AFrameOfTimesAloneTakesEveryDefault) {
  const auto frame = TrackVideoOverlayFrame::parse(frameAt(0), nullptr);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->telemetryMs, 1000);
  // Walks the text members by pointer so that one expectation covers the shared "--" placeholder.
  for (const std::string* text : {&frame->speed, &frame->brake, &frame->gForce, &frame->lap, &frame->lapTime, &frame->delta}) {
    EXPECT_EQ(*text, "--");
  }
  EXPECT_TRUE(frame->lapIsTimed);
  EXPECT_TRUE(frame->lapLogEntries().empty());
  EXPECT_EQ(frame->comparisonSlots(), TrackVideoSectorComparisonSlots{});
  EXPECT_FALSE(frame->sectorProgress);
  EXPECT_TRUE(frame->channelValues.empty());
}

TEST(TrackVideoOverlayFrame, ValuesOfTheWrongKindTakeTheirDefaults) {
  // Traces one mistyped value per rule: "no" is not a bool, so lapIsTimed keeps its default of
  // true; 141.8 loses its fraction; a bool is no number for speedKph; the number 3 is no text for
  // gear. The literals are split after \x1f because a hex escape takes in the hex digits that
  // follow it, so "\x1f98" would be read as one escape.
  const auto frame = TrackVideoOverlayFrame::parse(
      frameAt(0, {{"speed", ""}, {"lapIsTimed", "no"}, {"heartRateBpm", 141.8}, {"speedKph", true}, {"gear", 3},
                  {"channelValues", ChannelMap{{"oil", "Oil\x1f" "98"}, {"boost", 1.2}}}, {"corner", "Turn 1"}}),
      nullptr);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->speed, "") << "an empty text stays empty";
  EXPECT_TRUE(frame->lapIsTimed);
  EXPECT_EQ(frame->heartRateBpm, 141);
  EXPECT_EQ(frame->speedKph, std::nullopt);
  EXPECT_EQ(frame->gear, std::nullopt);
  // Channel values are filtered one by one: boost holds the number 1.2 and is dropped, while oil
  // beside it stays.
  EXPECT_EQ(frame->channelValues, (std::vector<std::pair<std::string, std::string>>{{"oil", "Oil\x1f" "98"}}));
  EXPECT_EQ(frame->corner, "Turn 1");
  EXPECT_FALSE(TrackVideoOverlayFrame::parse(frameAt(0, {{"lapIsTimed", false}}), nullptr)->lapIsTimed);
  // The times have no default. A telemetry time given as text costs the whole frame, unlike the
  // mistyped members above.
  EXPECT_FALSE(TrackVideoOverlayFrame::parse(ChannelMap{{"videoMs", 0}, {"telemetryMs", "1000"}}, nullptr));
}

TEST(TrackVideoOverlayFrame, ComparisonSlotsCarryOverFromFrameToFrame) {
  // Six entries give five frames, because the one without telemetry time is dropped. The indexes
  // below count the kept frames, so the frame at 100 ms is frames[2].
  const auto frames = framesOf(ChannelList{
      frameAt(0, {{"sectorComparisonUpdate", kS1Update}}),
      frameAt(33),
      ChannelMap{{"videoMs", 66}},  // dropped: no telemetry time
      frameAt(100, {{"sectorComparisonUpdate", ChannelList{2.0, ChannelList{"S3", ChannelList{}}}}}),
      frameAt(133, {{"sectorComparisonUpdate", ChannelList{2.5, ChannelList{"bad", ChannelList{}}}}}),
      frameAt(166, {{"sectorComparisons", ChannelValue()}, {"sectorComparisonUpdate", ChannelList{1, ChannelList{"S2", ChannelList{3}}}}}),
  });
  ASSERT_EQ(frames.size(), 5u);
  const auto& second = frames[1].comparisonSlots();
  // Slot 0 was set by the frame before; this frame brought no update of its own. The assertion
  // guards the dereferences that follow.
  ASSERT_TRUE(second[0]);
  EXPECT_EQ(second[0]->label, "S1");
  EXPECT_EQ(second[0]->states, (std::vector<State>{State::sessionBest, State::amber, State::pending}));
  EXPECT_FALSE(second[1] || second[2]);
  EXPECT_EQ(frames[1].sectorComparisons, frames[0].sectorComparisons) << "an unchanged frame shares the slots";

  // The index 2.0 is a whole number and is taken as slot 2. The update touches that slot alone, so
  // S1 is still in slot 0.
  EXPECT_EQ(frames[2].comparisonSlots()[2]->label, "S3");
  EXPECT_EQ(frames[2].comparisonSlots()[0]->label, "S1");
  // An index of 2.5 is refused rather than rounded, and the frame goes on sharing the block of the
  // frame before.
  EXPECT_EQ(frames[3].sectorComparisons, frames[2].sectorComparisons);
  const auto& cleared = frames[4].comparisonSlots();
  EXPECT_FALSE(cleared[0] || cleared[2]) << "a null list clears the slots before the update";
  // The order within a frame counts: the null list empties the slots first, then the update fills
  // slot 1. Applied the other way round, S2 would be lost. State 3 reads as allTimeBest.
  EXPECT_EQ(cleared[1]->states, std::vector<State>{State::allTimeBest});
}

TEST(TrackVideoOverlayFrame, UpdatesThatDoNotReadChangeNothing) {
  // In turn: an index past the last slot, a negative one, a bool, a text, a missing comparison, a
  // comparison whose label is a number, and an update that is no list. Slot 0 holds S1 beforehand,
  // so a wrongly accepted update with a good index would show as a change.
  for (const ChannelValue& update :
       {ChannelValue(ChannelList{3, kS1Update[1]}), ChannelValue(ChannelList{-1, kS1Update[1]}),
        ChannelValue(ChannelList{true, kS1Update[1]}), ChannelValue(ChannelList{"1", kS1Update[1]}),
        ChannelValue(ChannelList{0}), ChannelValue(ChannelList{0, ChannelList{7, ChannelList{}}}), ChannelValue("S1")}) {
    const auto frames = framesOf(ChannelList{frameAt(0, {{"sectorComparisonUpdate", kS1Update}}),
                                             frameAt(33, {{"sectorComparisonUpdate", update}})});
    ASSERT_EQ(frames.size(), 2u);
    // Compares the contents of the slots, so this holds whether or not the two frames share one
    // block.
    EXPECT_EQ(frames[1].comparisonSlots(), frames[0].comparisonSlots());
  }
}

TEST(TrackVideoOverlayFrame, AFullSlotListReplacesAllThree) {
  // Position decides the slot. The null and the text "no comparison" leave slots 0 and 2 empty
  // instead of moving B forward, and the fourth entry lies past the three slots and is ignored.
  const auto frame = TrackVideoOverlayFrame::parse(
      frameAt(0, {{"sectorComparisons", ChannelList{ChannelValue(), ChannelList{"B", ChannelList{1}, "S2", "+0.1",
                                                                           ChannelList{"+0.1", 5, ChannelValue()}, "+0.3"},
                                                    "no comparison", ChannelList{"extra", ChannelList{}}}}}),
      nullptr);
  const auto& read = frame->comparisonSlots();
  EXPECT_FALSE(read[0]);
  EXPECT_FALSE(read[2]);
  ASSERT_TRUE(read[1]);
  // Inside the comparison, the inner list keeps its three places: "+0.1" is read, while 5 and null
  // become nullopt at their own positions.
  EXPECT_EQ(*read[1], (TrackVideoSectorComparison{"B", {State::amber}, "S2", "+0.1", {"+0.1", std::nullopt, std::nullopt}, "+0.3"}));
}

TEST(TrackVideoOverlayFrame, SectorStatesAreLenient) {
  const ChannelValue states(ChannelList{true, 7, -1, 1.0, "2", 3, 2.5, ChannelValue()});
  std::vector<State> read;
  // A single bad state becomes pending and never drops the list, so the result is as long as the
  // input. 1.0 counts as 1 and gives amber, but the text "2" and the fraction 2.5 are not
  // converted.
  for (const ChannelValue& state : *states.asList()) read.push_back(parseTrackVideoSectorState(state));
  EXPECT_EQ(read, (std::vector<State>{State::pending, State::pending, State::pending, State::amber, State::pending,
                                      State::allTimeBest, State::pending, State::pending}));
}

TEST(TrackVideoOverlayFrame, SectorProgressReadsWholeOrNotAtAll) {
  // A default-built progress is what a failed parse returns, so the refused cases below compare
  // against it.
  const TrackVideoSectorProgress empty;
  struct Case {
    ChannelList list;
    TrackVideoSectorProgress expected;
  };
  const ChannelValue none;
  // The five places are sector index, label, elapsed text, a bool and a state. Label, elapsed and
  // state may be null, while the index and the bool may not. One bad place empties the whole
  // result: a 0 in place of the bool, a fourth place with nothing after it, or an index of 1.5. A
  // state of 4 also fails here, although parseTrackVideoSectorState turns an unknown number into
  // pending.
  const Case cases[] = {
      {{0, "S1", none, false, none}, {0, "S1", std::nullopt, false, std::nullopt}},
      {{2.0, none, "0:12", true, 3}, {2, std::nullopt, "0:12", true, State::allTimeBest}},
      {{0, "S1", none, 0, none}, empty},
      {{0, "S1", none, false}, empty},
      {{-1, none, none, true, none}, empty},
      {{1.5, none, none, true, none}, empty},
      {{0, 5, none, true, none}, empty},
      {{0, none, none, none, none}, empty},
      {{0, none, none, true, 4}, empty},
      {{0, none, none, true, false}, empty},
  };
  for (const Case& c : cases) EXPECT_EQ(TrackVideoSectorProgress::parse(ChannelValue(c.list)), c.expected) << c.list.size();

  const auto framed = TrackVideoOverlayFrame::parse(frameAt(0, {{"sectorProgress", "broken"}}), nullptr);
  ASSERT_TRUE(framed->sectorProgress) << "a broken value is the empty progress, not none";
  EXPECT_EQ(*framed->sectorProgress, empty);
}

// Progress and best-lap texts are held once while they stay the same; a change, or a frame without them,
// must never show the texts of the frame before.
TEST(TrackVideoOverlayFrame, ProgressAndBestLapTextsAreSharedWhileUnchangedAndNeverCarriedOver) {
  const ChannelList s1{0, "S1", "0:12", false, ChannelValue()};
  // Differs from s1 in the elapsed text alone, so sharing has to compare the contents and not just
  // the sector.
  const ChannelList s1Later{0, "S1", "0:13", false, ChannelValue()};
  // Frames 0 and 1 repeat the same texts, frame 2 changes them, and frame 3 has no progress and a
  // best lap given as a number, which is no text. Frame 4 returns to the first texts, which must
  // be read afresh after the gap.
  const auto frames = framesOf(ChannelList{
      frameAt(0, {{"sectorProgress", s1}, {"sessionBestLap", "Best\x1f" "1:41.2"}}),
      frameAt(33, {{"sectorProgress", s1}, {"sessionBestLap", "Best\x1f" "1:41.2"}}),
      frameAt(66, {{"sectorProgress", s1Later}, {"sessionBestLap", "Best\x1f" "1:40.9"}, {"allTimeBestLap", "All\x1f" "1:39.8"}}),
      frameAt(100, {{"allTimeBestLap", 99.8}}),
      frameAt(133, {{"sectorProgress", s1}, {"sessionBestLap", "Best\x1f" "1:41.2"}})});
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[1].sectorProgress, frames[0].sectorProgress) << "the same progress is held once";
  EXPECT_EQ(frames[1].lapBests, frames[0].lapBests) << "the same texts are held once";

  // Copies of the texts as an accessor reports them, so that a block shared or changed by mistake
  // shows up as wrong content.
  struct Seen {
    std::optional<std::string> elapsed;
    std::optional<std::string> sessionBest;
    std::optional<std::string> allTimeBest;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  for (const auto& frame : frames) {
    // A frame without progress and a progress without elapsed text both end up as nullopt here.
    seen.push_back({frame.sectorProgress ? frame.sectorProgress->currentSectorElapsed : std::nullopt,
                    frame.sessionBestLap(), frame.allTimeBestLap()});
  }
  const std::vector<Seen> expected{{"0:12", "Best\x1f" "1:41.2", std::nullopt},
                                   {"0:12", "Best\x1f" "1:41.2", std::nullopt},
                                   {"0:13", "Best\x1f" "1:40.9", "All\x1f" "1:39.8"},
                                   {std::nullopt, std::nullopt, std::nullopt},
                                   {"0:12", "Best\x1f" "1:41.2", std::nullopt}};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(seen[i] == expected[i]) << "frame " << i;
  EXPECT_EQ(frames[3].lapBests, noTrackVideoLapBests()) << "no texts share the one empty block";
}

TEST(TrackVideoOverlayFrame, LapLogsKeepCompleteEntriesAndAreSharedWhileUnchanged) {
  // An entry needs lap and lapTime. The second has no lapTime and "row" is no map, so both are
  // dropped, while the first merely lacks its delta and gets "--".
  const ChannelList log{ChannelMap{{"lap", "1"}, {"lapTime", "1:42.1"}}, ChannelMap{{"lap", "2"}, {"delta", "+0.2"}},
                        "row", ChannelMap{{"lap", "3"}, {"lapTime", "1:41.9"}, {"delta", "-0.2"}}};
  const auto frames = framesOf(ChannelList{frameAt(0, {{"lapLog", log}}), frameAt(33, {{"lapLog", log}}), frameAt(66)});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].lapLogEntries(), (std::vector<TrackVideoLapLogEntry>{{"1", "1:42.1", "--"}, {"3", "1:41.9", "-0.2"}}));
  EXPECT_EQ(frames[1].lapLog, frames[0].lapLog) << "the same log is read once";
  EXPECT_TRUE(frames[2].lapLogEntries().empty()) << "the log is not carried over";
}

TEST(TrackVideoOverlayFrame, ListsThatAreNotListsGiveNoFrames) {
  EXPECT_TRUE(framesOf(ChannelList{"a", "b"}).empty());
  const ChannelValue map(frameAt(0));
  EXPECT_TRUE(readTrackVideoOverlayFrames(&map)->empty());
  // Even a null pointer yields a list that can be dereferenced, so callers need no null check on
  // the result.
  EXPECT_TRUE(readTrackVideoOverlayFrames(nullptr)->empty());
}

TEST(TrackVideoOverlayFrame, SortingByVideoTimeIsStableAndCopiesOnlyWhenNeeded) {
  // Equal times count as sorted, so the two frames at 33 must not cause a copy; the next
  // expectation compares the returned handle itself.
  const ChannelValue inOrder(ChannelList{frameAt(0), frameAt(33), frameAt(33)});
  const auto frames = readTrackVideoOverlayFrames(&inOrder);
  EXPECT_EQ(sortedByVideoMs(frames), frames);

  // The two frames at 66 carry different laps, which makes a swap of equals visible: a must still
  // come before b.
  const ChannelValue shuffled(ChannelList{frameAt(66, {{"lap", "a"}}), frameAt(0), frameAt(66, {{"lap", "b"}}), frameAt(33)});
  const auto listed = readTrackVideoOverlayFrames(&shuffled);
  const auto sorted = sortedByVideoMs(listed);
  std::vector<std::pair<std::int64_t, std::string>> order;
  for (const auto& frame : *sorted) order.emplace_back(frame.videoMs, frame.lap);
  EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::string>>{{0, "--"}, {33, "--"}, {66, "a"}, {66, "b"}}));
  EXPECT_EQ(listed->front().videoMs, 66) << "the request's list keeps its order";
}

// What a reader of the frames sees of them, to compare two readings.
std::vector<std::string> described(const std::vector<TrackVideoOverlayFrame>& frames) {
  std::vector<std::string> lines;
  for (const auto& frame : frames) {
    // Built from contents alone and not from shared blocks, because two separate readings would
    // hold different blocks even when they agree.
    std::string line = std::to_string(frame.videoMs) + " " + frame.lap + " " + frame.speed + " log";
    for (const auto& entry : frame.lapLogEntries()) line += " " + entry.lap + "/" + entry.lapTime;
    for (const auto& slot : frame.comparisonSlots()) line += slot ? " [" + slot->label + "]" : " []";
    if (frame.sectorProgress && frame.sectorProgress->currentSectorLabel) line += " " + *frame.sectorProgress->currentSectorLabel;
    for (const auto& [id, text] : frame.channelValues) line += " " + id + "=" + text;
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST(TrackVideoOverlayFrame, AHandedOverListReadsAsALentOneAndIsReleasedOnlyWhenNothingElseHoldsIt) {
  const ChannelList log{ChannelMap{{"lap", "1"}, {"lapTime", "1:42.1"}}};
  // "row" is no map and the fourth entry has a text as video time, so three of the five entries
  // become frames. The kept ones cover slots that carry over, a shared log and progress.
  const ChannelList maps{frameAt(0, {{"sectorComparisonUpdate", kS1Update}, {"lapLog", log}, {"speed", "88 kph"}}),
                         "row",
                         frameAt(33, {{"lapLog", log}, {"channelValues", ChannelMap{{"oil", "98 C"}}}}),
                         ChannelMap{{"videoMs", "x"}, {"telemetryMs", 1}},
                         frameAt(66, {{"lap", "Lap 3"}, {"sectorProgress", ChannelList{0, "S1", "0:12", false, ChannelValue()}}})};
  const ChannelValue lent(maps);
  const auto expected = described(*readTrackVideoOverlayFrames(&lent));
  ASSERT_EQ(expected.size(), 3u);

  struct Case {
    const char* name;
    ChannelValue value;
    bool released;
  };
  // A decoded message holds its longer lists shared; a list another value still holds stays as it is.
  const ChannelValue decoded = channels::codec::decodeValue(channels::codec::encodeValue(lent));
  // Makes sure that decoding really gave the shared form; with a plain list the cases below would
  // not test what they are named for.
  ASSERT_FALSE(decoded.is<ChannelList>());
  ChannelValue heldElsewhere = channels::codec::decodeValue(channels::codec::encodeValue(lent));
  // The entries are copied into the vector. The copy of decoded shares its list with the variable
  // above, so it must not be released. The sole holder's temporary is gone once this statement
  // ends, which leaves the vector's copy as the one holder.
  std::vector<Case> cases{{"plain list", ChannelValue(maps), true},
                          {"decoded", decoded, false},
                          {"decoded, sole holder", channels::codec::decodeValue(channels::codec::encodeValue(lent)), true},
                          {"shared", heldElsewhere, false},
                          {"not a list", ChannelValue(frameAt(0)), false}};
  for (auto& c : cases) {
    // Must be asked before the move, since a released value is null afterwards and would no longer
    // count as a list.
    const bool list = c.value.asList() != nullptr;
    const auto frames = readTrackVideoOverlayFrames(std::move(c.value));
    EXPECT_EQ(described(*frames), list ? expected : std::vector<std::string>{}) << c.name;
    // The moved-from value is looked at on purpose: null means that the reader took the list and
    // let it go, anything else that it left the value as it was.
    EXPECT_EQ(c.value.isNull(), c.released) << c.name;
  }
  // The other holders must still see the full message after their copies were handed over.
  EXPECT_EQ(decoded, lent);
  EXPECT_EQ(heldElsewhere, lent);
}

}  // namespace
}  // namespace quorvane::exportkit
