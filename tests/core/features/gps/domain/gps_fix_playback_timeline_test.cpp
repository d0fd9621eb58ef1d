/*
 * Checks how late or bunched GPS rows get a playback time. A timeline picks the position fixes out
 * of a row list, places them by the GNSS clock, and fits the remaining rows between them; without
 * fixes it falls back to the elapsed times. Timelines are cached per list, and a table can carry a
 * session axis so that a window cut from it keeps the times of the whole session. Most tests share
 * one backlog of twelve rows and run it through table rows, stored copies, or both.
 */
#include "core/features/gps/domain/gps_fix_playback_timeline.h"

#include <gtest/gtest.h>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/sample_bool_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"

namespace quorvane::gps {
namespace {

using samples::GpsSampleFields;
using samples::GpsSampleListPtr;
using samples::GpsSampleTable;
using samples::SessionGpsSample;

// Rows: (elapsed, time of week or none, position index or none, fresh flag or none).
struct RowPlan {
  std::int64_t elapsed;
  std::optional<std::int64_t> weekTime;
  // Equal indexes give equal coordinates, which is how a plan expresses a repeated position.
  std::optional<double> position;
  // When set, the flag overrides the comparison of positions; when empty, the comparison decides.
  std::optional<bool> fresh = std::nullopt;
};

samples::GpsSampleTable::Ptr tableOf(const std::vector<RowPlan>& plans) {
  samples::GpsSampleTableBuilder builder;
  for (const RowPlan& s : plans) {
    samples::GpsSampleFields row;
    row.elapsedMs = s.elapsed;
    row.timestamp = DateTime::fromEpochMicroseconds((1710331200000 + s.elapsed) * 1000, true);
    row.gpsWeekTimeMs = s.weekTime;
    // Latitude and longitude are set together or not at all, so a row without a position index
    // cannot pass as a fix.
    if (s.position) {
      row.latitude = 47.0 + *s.position * 1e-4;
      row.longitude = 8.0;
    }
    row.isFreshPositionFix = s.fresh;
    builder.add(row);
  }
  return builder.build();
}

samples::GpsSampleListPtr storedCopy(const samples::GpsSampleListPtr& rows) {
  std::vector<samples::SessionGpsSample> samples;
  for (const samples::SessionGpsSample& row : *rows) samples.push_back(row.stored());
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(samples));
}

// A backlog: fixes taken every 100 ms by the GNSS clock; the one taken at 300 ms
// arrives only at 560 ms and the next ones bunch up behind it. Row 2 repeats row 1's
// position and is no fix; row 5 has no position.
const std::vector<RowPlan> kBacklog = {
    {0, 10000, 0},   {100, 10100, 1}, {150, 10100, 1}, {200, 10200, 2}, {560, 10300, 3}, {565, {}, {}},
    {570, 10400, 4}, {580, 10500, 5}, {600, 10600, 6}, {700, 10700, 7}, {800, 10800, 8}, {900, 10900, 9}};

TEST(GpsFixPlaybackTimelineRowsTest, RepairsABacklogOnTableAndStoredRowsAlike) {
  const auto table = tableOf(kBacklog);
  for (const samples::GpsSampleListPtr& rows : {table->rows(), storedCopy(table->rows())}) {
    const auto timeline = GpsFixPlaybackTimeline::build(rows);
    EXPECT_EQ(timeline->repairStatus(), samples::GpsAxisRepairStatus::repaired);
    // Rows 2 and 5 are missing: the first repeats a position and the second has none.
    EXPECT_EQ(timeline->fixRowIndexes(), (std::vector<std::int32_t>{0, 1, 3, 4, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(timeline->fixPlaybackMs(),
              (std::vector<std::int64_t>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
    std::vector<std::int64_t> playback;
    for (std::size_t i = 0; i < rows->size(); ++i) playback.push_back(timeline->playbackMsForRow(*rows, i));
    // Row 4 arrived at 560 but was taken 300 ms after the first fix (10300 - 10000), so it plays
    // at 300. Row 2 is no fix and keeps its 150, which fits between its neighbours at 100 and 200.
    // Row 5 arrived at 565, later than both neighbouring fixes now play (300 and 400), and lands
    // on 400, so the order of the rows is kept.
    EXPECT_EQ(playback, (std::vector<std::int64_t>{0, 100, 150, 200, 300, 400, 400, 500, 600, 700, 800, 900}));
    EXPECT_EQ(timeline->playbackMsForRows(*rows), playback);
    const auto fixes = timeline->fixes();
    ASSERT_EQ(fixes.size(), 10u);
    EXPECT_EQ(fixes[3].rowIndex, 4u);
    // The fix carries the repaired time, while the row inside it still reports its arrival at 560.
    EXPECT_EQ(fixes[3].elapsedMs, 300);
    EXPECT_EQ(fixes[3].row.elapsedMs(), 560);
  }
}

TEST(GpsFixPlaybackTimelineRowsTest, PositionFixTestAndEmptyTimeline) {
  const auto table = tableOf({{0, {}, {}}, {10, {}, 1}, {20, {}, 1}, {30, {}, 1, true}, {40, {}, 2, false}, {50, {}, 3}});
  // In order: no position; the first position; a repeat of it; the same position flagged fresh; a
  // new position flagged not fresh; a new position without a flag.
  const std::vector<bool> expected{false, true, false, true, false, true};
  const samples::GpsSampleListPtr stored = storedCopy(table->rows());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(isPositionFixRow(*table->rows(), i), expected[i]) << i;
    EXPECT_EQ(isPositionFixRow(*stored, i), expected[i]) << i;
  }

  const auto noFixes = tableOf({{0, 1000, {}}, {100, 1100, {}}});
  const auto timeline = GpsFixPlaybackTimeline::build(noFixes->rows());
  EXPECT_EQ(timeline->repairStatus(), samples::GpsAxisRepairStatus::tooFewFixes);
  EXPECT_TRUE(timeline->fixRowIndexes().empty());
  // With no fix to place rows by, a row keeps its own elapsed time.
  EXPECT_EQ(timeline->playbackMsForRow(*noFixes->rows(), 1), 100);
  EXPECT_EQ(timeline->playbackMsForRows(*noFixes->rows()), (std::vector<std::int64_t>{0, 100}));
  EXPECT_TRUE(timeline->playbackMsForRows(*tableOf({})->rows()).empty());
}

TEST(GpsFixPlaybackTimelineRowsTest, CacheFollowsTheListAndItsEnds) {
  const auto table = tableOf(kBacklog);
  const samples::GpsSampleListPtr rows = table->rows();
  const auto first = gpsFixPlaybackTimeline(rows);
  EXPECT_EQ(gpsFixPlaybackTimeline(rows), first);
  EXPECT_EQ(gpsFixPlaybackTimeline(table->rows()), first);  // the same list object
  EXPECT_EQ(routeRowPlaybackMs(rows, 5), 400);

  // Both pointers refer to one list: this one gives access to add(), the other is what the cache
  // is asked with.
  auto stored = std::static_pointer_cast<samples::StoredSampleList<samples::SessionGpsSample>>(storedCopy(rows));
  const samples::GpsSampleListPtr storedList = stored;
  const auto before = gpsFixPlaybackTimeline(storedList);
  EXPECT_NE(before, first);
  EXPECT_EQ(gpsFixPlaybackTimeline(storedList), before);
  // The list grows in place and its address stays the same. A cache that compared only the address
  // would return a timeline without the new row.
  stored->add((*stored)[11].copyWith(1000));
  const auto after = gpsFixPlaybackTimeline(storedList);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->rows().get(), storedList.get());

  // The cache never keeps a table alive.
  std::weak_ptr<const samples::GpsSampleTable> gone;
  {
    const auto temporary = tableOf(kBacklog);
    gone = temporary;
    gpsFixPlaybackTimeline(temporary->rows());
  }
  // The block released the test's own references, and a weak_ptr holds none, so the table can only
  // be gone if neither the cache nor its timeline owns it.
  EXPECT_TRUE(gone.expired());
}

TEST(GpsFixPlaybackTimelineRowsTest, WindowsOfASessionAxisKeepTheSessionTimes) {
  const auto whole = tableOf(kBacklog);
  const auto measured = GpsFixPlaybackTimeline::build(whole->rows());
  samples::SampleIntColumnBuilder offsets;
  samples::SampleBoolColumnBuilder flags;
  for (std::size_t i = 0; i < whole->rowCount(); ++i) {
    // The axis stores playback time minus elapsed time for each row; for row 4 that is 300 - 560 =
    // -260.
    offsets.add(measured->playbackMsForRow(*whole->rows(), i) - whole->elapsedMsAt(i));
    flags.add(isPositionFixRow(*whole->rows(), i));
  }
  const auto axis = std::make_shared<const samples::GpsSessionAxis>(whole->rowCount(), offsets.build(), flags.build(),
                                                                    measured->repairStatus());
  const auto withAxis = whole->withSessionAxis(axis);
  // A window starting at the repeated row: on its own it would count as a fix.
  const auto window = withAxis->slice(2, 7);
  const samples::GpsSampleListPtr rows = window->rows();
  const auto timeline = gpsFixPlaybackTimeline(rows);
  // The status is that of the whole session, handed down through the axis.
  EXPECT_EQ(timeline->repairStatus(), samples::GpsAxisRepairStatus::repaired);
  EXPECT_EQ(timeline->axisTable().get(), window.get());
  EXPECT_FALSE(isPositionFixRow(*rows, 0));
  std::vector<std::int64_t> session;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    // Row i of the window is row i + 2 of the session, because the slice starts at 2.
    EXPECT_EQ(timeline->playbackMsForRow(*rows, i), measured->playbackMsForRow(*whole->rows(), i + 2)) << i;
    session.push_back(timeline->playbackMsForRow(*rows, i));
  }
  // All rows at once, from the axis for the timeline's own rows and from the fixes for any other list.
  EXPECT_EQ(timeline->playbackMsForRows(*rows), session);
  const auto stored = storedCopy(rows);
  std::vector<std::int64_t> other;
  for (std::size_t i = 0; i < stored->size(); ++i) other.push_back(timeline->playbackMsForRow(*stored, i));
  // The copy is compared with its own row-by-row answers and not with the session times, since it
  // is not the list the axis belongs to.
  EXPECT_EQ(timeline->playbackMsForRows(*stored), other);
}

TEST(GpsFixPlaybackTimelineRowsTest, PlaybackOrderSortsByElapsedThenTimeOfWeek) {
  const auto table = tableOf({{200, 5, 0}, {100, {}, 1}, {100, 9, 2}, {100, 7, 3}, {100, {}, 4}, {50, {}, 5}});
  const samples::GpsSampleListPtr sorted = gpsSamplesInPlaybackOrder(*table->rows());
  std::vector<std::size_t> order;
  for (const samples::SessionGpsSample& row : *sorted) order.push_back(row.rowIndex());
  // Row 0 comes last despite its low time of week, because elapsed time decides first. Among the
  // four rows at 100 ms, 7 precedes 9, and rows 1 and 4 without a time of week follow in their
  // original order.
  EXPECT_EQ(order, (std::vector<std::size_t>{5, 3, 2, 1, 4, 0}));
}

}  // namespace
}  // namespace quorvane::gps
