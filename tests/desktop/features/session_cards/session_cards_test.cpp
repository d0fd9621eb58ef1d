/*
 * Checks the session card widgets on one synthetic circuit day, from the loader that reads GPS
 * rows down to the pixels that reach the screen. A fake playback source serves the rows and counts
 * the reads, and the catalogue is a plain function, so a test can make either of them fail. The
 * loader's result is a future: the hero tests hand such futures to the widget and read its state,
 * while the painting tests draw the loaded record into an image and probe single pixels. The lap
 * trend and route map tests build their inputs directly, then click, repaint or pass inputs again
 * to see what is redone. Widgets are parented to a localized window that owns them.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "core/features/tracks/domain/track_outline_fit.h"
#include "core/features/tracks/domain/track_travel_direction.h"
#include "desktop/features/session_cards/session_day_track_hero.h"
#include "desktop/features/session_cards/session_day_track_outline_loader.h"
#include "desktop/features/session_cards/session_lap_trend.h"
#include "desktop/features/track_map/session_route_map.h"
#include "desktop/features/track_map/desktop_track_map.h"
#include "desktop/features/session_cards/session_track_map_card.h"
#include "desktop/features/session_cards/track_outline_painting.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/desktop/features/session_cards/session_cards_fixture.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/sample_tables.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using namespace session_cards_testing;

// The list is copied into the closure, and the coroutine body reads it from there, so the closure
// has to live until the task it started has finished.
PlaybackSessionDayTrackOutlineLoader::CatalogLoader catalogOf(std::vector<TestTrackPtr> tracks) {
  return [tracks]() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return tracks; };
}

// A catalogue whose task fails: the exception is kept in the task and comes out when the loader
// awaits it, not at the call.
PlaybackSessionDayTrackOutlineLoader::CatalogLoader failingCatalog() {
  return []() -> QCoro::Task<std::vector<TestTrackPtr>> {
    throw std::runtime_error("catalogue unreadable");
    // Never reached, but the co_return is what makes the lambda a coroutine; without it the
    // exception would leave the call itself.
    co_return std::vector<TestTrackPtr>{};
  };
}

// Runs the event loop until the future has a value or an error and gives back either one, so a
// failed load can be asserted on instead of being thrown through the test.
Settled<SessionDayTrackOutline> settled(const SessionDayTrackOutlineFuture& future) {
  return testing::await(settle(future.wait()));
}

// The catalogue holds more than one layout of the venue, so two corners here also prove that the
// layout was matched. The order matters as well: the labels are checked by index.
TEST(SessionDayTrackOutlineLoader, LoadsTheBestLapOutlineAndTheVenueCorners) {
  const auto day = circuitDay();
  auto source = std::make_shared<FakePlaybackSource>(day.drive.rows());
  const PlaybackSessionDayTrackOutlineLoader loader(source, catalogOf(circuitCatalog()));
  const auto record = settled(loader.load(day.group));
  ASSERT_FALSE(record.failed());
  EXPECT_GT(record.value->outline->size(), 40u);
  ASSERT_EQ(record.value->namedCorners->size(), 2u);  // the "gp" layout's, not the "club" layout's
  EXPECT_EQ(trackCornerLabelText((*record.value->namedCorners)[0]), "T4");
  EXPECT_EQ(trackCornerLabelText((*record.value->namedCorners)[1]), "Long Sweeper");
}

TEST(SessionDayTrackOutlineLoader, FailuresAndDaysWithoutABestLap) {
  testing::ScopedAppLogging logging;
  const auto day = circuitDay();

  // No timed lap: two empty lists and nothing read.
  auto untimed = day.group;
  // The summary is copied before its laps are changed, because day.group is loaded again below and
  // still needs its timed laps.
  auto session = std::make_shared<SessionRecordingSummary>(*untimed.sessions[0]);
  for (auto& lap : session->laps) lap.type = SessionLapType::out;
  untimed.sessions = {session};
  auto source = std::make_shared<FakePlaybackSource>(day.drive.rows());
  const PlaybackSessionDayTrackOutlineLoader loader(source, catalogOf(circuitCatalog()));
  const auto none = settled(loader.load(untimed));
  ASSERT_FALSE(none.failed());
  EXPECT_TRUE(none.value->outline->empty());
  EXPECT_TRUE(none.value->namedCorners->empty());
  // A read counter of zero shows that the missing best lap is noticed before the source is asked,
  // not after an empty read.
  EXPECT_EQ(source->gpsLoads, 0);

  // The GPS rows cannot be read: the future fails.
  source->fail = true;
  // The source is shared with the loader, so setting its flag changes what the existing loader
  // meets. The unchanged group has a best lap and therefore gets as far as reading.
  EXPECT_TRUE(settled(loader.load(day.group)).failed());

  // The catalogue cannot be read: the outline stays, without names, and a warning says why.
  source->fail = false;
  // A second loader on the same source, which reads normally again, leaves the catalogue as the
  // one thing that fails.
  const PlaybackSessionDayTrackOutlineLoader noCatalog(source, failingCatalog());
  const auto unnamed = settled(noCatalog.load(day.group));
  ASSERT_FALSE(unnamed.failed());
  EXPECT_FALSE(unnamed.value->outline->empty());
  EXPECT_TRUE(unnamed.value->namedCorners->empty());
  const auto warnings =
      logging.recordsOf("desktop_sessions", "Track catalogue unavailable; the day hero has no corner names.");
  // Exactly one record: the missing names are reported once for the load and the error goes no
  // further, as the successful result above shows.
  ASSERT_EQ(warnings.size(), 1u);
}

TEST(SessionDayTrackOutlineLoader, ALapTooShortForAnOutlineGivesAnEmptyOne) {
  auto day = circuitDay();
  auto session = std::make_shared<SessionRecordingSummary>(*day.group.sessions[0]);
  // Every lap is cut, so whichever one counts as the best is too short.
  for (auto& lap : session->laps) lap.endedAtMs = lap.startedAtMs + 500;  // six fixes each
  day.group.sessions = {session};
  auto source = std::make_shared<FakePlaybackSource>(day.drive.rows());
  const PlaybackSessionDayTrackOutlineLoader loader(source, catalogOf(circuitCatalog()));
  const auto record = settled(loader.load(day.group));
  ASSERT_FALSE(record.failed());
  // Compares shared pointers, not contents: the loader has to hand out the common empty outline,
  // and a newly made empty vector would not match.
  EXPECT_EQ(record.value->outline, emptyTrackOutline());
}

// Runs a real load to its end and copies the record out. The loader and source are gone after the
// return, but the record shares ownership of its lists and stays usable. Passing false gives the
// same circuit without named corners.
SessionDayTrackOutline loadedCircuit(bool withCorners = true) {
  const auto day = circuitDay();
  auto source = std::make_shared<FakePlaybackSource>(day.drive.rows());
  const PlaybackSessionDayTrackOutlineLoader loader(source, catalogOf(circuitCatalog(withCorners)));
  return *settled(loader.load(day.group)).value;
}

// Reads the label's text whether or not the label is showing, so callers pair it with a check of
// the state.
QString statusMessage(const SessionDayTrackHero& hero) {
  return hero.findChild<QLabel*>(QStringLiteral("session-day-track-hero-message"))->text();
}

// Renders the widget with its children into an image. This works without showing the window, and
// two grabs can be compared pixel for pixel.
QImage grabbed(QWidget& widget) { return widget.grab().toImage(); }

// Takes one hero through empty, loading, drawn, failed and back to empty. The same widget is
// reused on purpose, since each new future has to replace what the previous one left behind.
TEST(SessionDayTrackHero, FollowsItsFutureThroughEveryState) {
  auto window = testing::windowIn("en");
  auto* hero = new SessionDayTrackHero(window.get());
  hero->resize(400, 176);
  EXPECT_EQ(hero->state(), SessionDayTrackHero::State::empty);
  EXPECT_EQ(statusMessage(*hero), "No GPS route points");

  // The completer is the sending end of the future, which lets the test hold the hero in its
  // loading state for as long as it needs.
  Completer<SessionDayTrackOutline> pending;
  hero->setTrackOutline(pending.future());
  EXPECT_EQ(hero->state(), SessionDayTrackHero::State::loading);
  EXPECT_NE(hero->findChild<QWidget*>(QStringLiteral("session-day-track-hero-loading")), nullptr);
  EXPECT_EQ(statusMessage(*hero), "Loading");
  pending.complete(loadedCircuit());
  // The result of a pending future reaches the hero through the event loop, so the state is read
  // only after the queued events have run.
  testing::drainEvents();
  EXPECT_EQ(hero->state(), SessionDayTrackHero::State::drawn);
  EXPECT_EQ(hero->findChild<QWidget*>(QStringLiteral("session-day-track-hero"))->accessibleName(),
            "Fastest lap track outline");

  Completer<SessionDayTrackOutline> failing;
  // Set while an outline is drawn: the failure must replace the old picture, not leave it
  // standing.
  hero->setTrackOutline(failing.future());
  failing.fail(std::make_exception_ptr(std::runtime_error("gps")));
  testing::drainEvents();
  EXPECT_EQ(hero->state(), SessionDayTrackHero::State::failed);
  EXPECT_EQ(statusMessage(*hero), "Unavailable");
  // The window is never shown, so isVisible() would be false in any case. isVisibleTo(hero) tells
  // whether the button would show together with the hero.
  EXPECT_FALSE(hero->findChild<QAbstractButton*>(QStringLiteral("session-day-track-hero-corner-names"))->isVisibleTo(hero));

  // A single point is never fitted.
  Completer<SessionDayTrackOutline> single;
  SessionDayTrackOutline onePoint;
  onePoint.outline = std::make_shared<const std::vector<TrackOutlinePoint>>(1, TrackOutlinePoint{47, 8.5});
  // Completed before it is handed over: the hero takes such a result at once, which is why the
  // state below is read without draining events.
  single.complete(onePoint);
  hero->setTrackOutline(single.future());
  EXPECT_EQ(hero->state(), SessionDayTrackHero::State::empty);
}

// The names are a matter of painting only. The read counter, the two images and the log together
// show that a click changes the picture and nothing is fetched again.
TEST(SessionDayTrackHero, CornerNameToggleRepaintsWithoutReloading) {
  testing::ScopedAppLogging logging;
  auto window = testing::windowIn("en");
  const auto day = circuitDay();
  auto source = std::make_shared<FakePlaybackSource>(day.drive.rows());
  const PlaybackSessionDayTrackOutlineLoader loader(source, catalogOf(circuitCatalog()));
  auto* hero = new SessionDayTrackHero(window.get());
  hero->resize(400, 176);
  hero->setTrackOutline(loader.load(day.group));
  ASSERT_TRUE(testing::runLoopUntil([&] { return hero->state() == SessionDayTrackHero::State::drawn; }));
  auto* toggle = hero->findChild<QAbstractButton*>(QStringLiteral("session-day-track-hero-corner-names"));
  ASSERT_TRUE(toggle->isVisibleTo(hero));
  EXPECT_EQ(toggle->toolTip(), "Show corner names");
  // Taken before the first click as the reference: the picture must differ from it with names on
  // and equal it again with names off.
  const QImage without = grabbed(*hero);

  toggle->click();
  EXPECT_TRUE(hero->showsCornerNames());
  EXPECT_EQ(toggle->toolTip(), "Hide corner names");
  const QImage with = grabbed(*hero);
  EXPECT_NE(with, without);
  toggle->click();
  EXPECT_EQ(grabbed(*hero), without);
  // Still the one read made by the initial load, after two clicks and three grabs.
  EXPECT_EQ(source->gpsLoads, 1);
  EXPECT_EQ(logging.recordsOf("desktop_sessions", "Day hero corner names toggled.").size(), 2u);

  // A venue without named corners has no toggle.
  Completer<SessionDayTrackOutline> unnamed;
  // The button found earlier is checked again after the new outline, so the hero has to keep that
  // button and hide it, not delete it.
  unnamed.complete(loadedCircuit(false));
  hero->setTrackOutline(unnamed.future());
  EXPECT_EQ(hero->state(), SessionDayTrackHero::State::drawn);
  EXPECT_FALSE(toggle->isVisibleTo(hero));
}

// The painter's own projection, to look at the pixels where the outline must be.
struct Projected {
  std::vector<TrackPicturePoint> points;
};

// The margin of 12 and the size must match what the painter uses. With another margin the computed
// points would drift off the painted line and the pixel checks would probe the background.
Projected project(const std::vector<TrackOutlinePoint>& outline, QSizeF size) {
  const auto viewport = TrackOutlineBestFit::fromOutline(outline).fitViewport(size.width(), size.height(), 12);
  Projected p;
  for (const auto& point : outline) p.points.push_back(viewport.project(point.latitude, point.longitude));
  return p;
}

// Compares the channels one by one and leaves alpha out. With the default of 40, (220, 30, 30)
// passes for pure red, as the differences are 35, 30 and 30, while (210, 0, 0) is 45 off and
// fails.
bool near(QColor a, QColor b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Antialiased edges dim single pixels: one of the 3 × 3 around the point carries the colour.
bool nearAround(const QImage& image, QPointF at, QColor colour) {
  // The coordinates are cut to whole pixels first: a point at x = 100.7 probes the columns 99, 100
  // and 101.
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      if (near(image.pixelColor(int(at.x()) + dx, int(at.y()) + dy), colour)) return true;
    }
  }
  return false;
}

TEST(TrackOutlinePainting, StrokeTickAndArrowLandOnTheProjectedPoints) {
  const auto record = loadedCircuit();
  const QSize size(400, 176);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A black ground makes an unpainted pixel differ clearly from the outline and tick colours that
  // are looked for.
  image.fill(Qt::black);
  TrackOutlinePaintColours colours{QColor(255, 0, 0), QColor(0, 255, 0), QColor(255, 255, 255), QColor(0, 0, 80)};
  {
    // The inner block ends the painter, and with it the painting, before any pixel is read.
    QPainter painter(&image);
    // No corners are passed, so no label can cover the pixels that are probed.
    paintTrackOutline(painter, size, *record.outline, {}, colours);
  }
  const auto projected = project(*record.outline, size);
  // Far from the start, every tenth vertex lies on the red line.
  for (std::size_t i = 40; i + 40 < projected.points.size(); i += 10) {
    // The loop leaves out 40 points at both ends, where the closed lap runs through the tick and
    // arrow. With 100 points it would check 40 and 50, since 60 + 40 is no longer below 100.
    const auto& p = projected.points[i];
    EXPECT_TRUE(near(image.pixelColor(int(p.x), int(p.y)), colours.outline)) << i;
  }
  const auto start = projected.points.front();
  const auto unit = trackTravelUnitAt(projected.points, start);
  // The direction is optional, and the vectors below dereference it, so the test has to stop here
  // when there is none.
  ASSERT_TRUE(unit);
  // The travel direction turned by a right angle: a unit of (1, 0) gives (0, 1), which points down
  // in image coordinates. The tick lies along this line and the arrow along the unit itself.
  const QPointF across(-unit->y, unit->x);
  const QPointF tickEnd = QPointF(start.x, start.y) + 5 * across;
  EXPECT_TRUE(nearAround(image, tickEnd, colours.tick));
  // Eight pixels ahead lies inside the arrow, whose tip is at 14. The check at 18 still stays
  // clear of the tip when the neighbouring pixels are included.
  const QPointF arrowInside = QPointF(start.x, start.y) + 8 * QPointF(unit->x, unit->y);
  EXPECT_TRUE(nearAround(image, arrowInside, colours.tick));
  // Beyond the tip (14 ahead) the arrow ends.
  EXPECT_FALSE(nearAround(image, QPointF(start.x, start.y) + 18 * QPointF(unit->x, unit->y), colours.tick));
  // Nothing strays outside the 12-pixel fit margin but the tick and arrow ends.
  EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::black));
}

// The theme's colours are fetched inside the lambda, so both pictures read the theme afresh and a
// dependence on the text scale would show.
TEST(TrackOutlinePainting, CornerLabelsKeepTheirSizeWhateverTheTextScale) {
  const auto record = loadedCircuit();
  const auto paint = [&] {
    QImage image(QSize(400, 176), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintTrackOutline(painter, image.size(), *record.outline, *record.namedCorners,
                      TrackOutlinePaintColours::fromTheme());
    return image;
  };
  const QImage normal = paint();
  DesktopTheme::setSystemTextScale(2);
  const QImage enlarged = paint();
  // The scale is set on the theme class, not on an object, so it is put back before the comparison
  // to keep later tests at normal size.
  DesktopTheme::setSystemTextScale(1);
  EXPECT_EQ(normal, enlarged);
}

// Lays the laps end to end: each starts where the one before ended, and numbers count up from
// firstNumber. The tests' lap keys follow from this as number and start time: after laps of 90000
// and 300000 ms the third is "3-390000".
SessionLapTrendRows trendRows(const std::vector<std::tuple<std::int64_t, std::int64_t, bool, bool>>& laps,
                              std::int64_t firstNumber = 1) {
  auto rows = std::make_shared<std::vector<SessionLapTrendRow>>();
  std::int64_t start = 0;
  std::int64_t number = firstNumber;
  for (const auto& [durationMs, type, isBest, isOutlier] : laps) {
    SessionLapTrendRow row;
    row.lap.number = number++;
    row.lap.startedAtMs = start;
    row.lap.durationMs = durationMs;
    row.lap.endedAtMs = start + durationMs;
    row.lap.type = static_cast<SessionLapType>(type);
    row.lap.isBest = isBest;
    row.isOutlier = isOutlier;
    start += durationMs;
    rows->push_back(row);
  }
  return rows;
}

constexpr auto kTimed = static_cast<std::int64_t>(SessionLapType::timed);

// Paints without a widget, on a fixed 200 × 70 black image. The selection is a lap key, and
// without one no lap is marked.
QImage paintedTrend(const SessionLapTrendRows& rows, std::optional<std::string> selected = std::nullopt) {
  QImage image(QSize(200, 70), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  // The colours are far apart so that one pixel tells which mark was drawn: the tests look for
  // green at the best lap, light grey at an ordinary one, orange at an outlier and blue in the
  // selection ring.
  SessionLapTrendColours colours{QColor(200, 200, 200), QColor(60, 60, 60), QColor(0, 255, 0),
                                 QColor(0, 0, 255),     QColor(255, 160, 0), QColor(128, 128, 128)};
  paintSessionLapTrend(painter, image.size(), *rows, selected, colours, QStringLiteral("L1"), QStringLiteral("L9"));
  return image;
}

TEST(SessionLapTrend, ScalesToHalfASecondAndKeepsOutliersOnTheBaseline) {
  // H = 70: the plot runs from 6 to the baseline at 56 (50 high); 200 ms of a 500 ms range is 20 pixels.
  const auto two = paintedTrend(trendRows({{90000, kTimed, true, false}, {90200, kTimed, false, false}}));
  EXPECT_TRUE(near(two.pixelColor(6, 6), QColor(0, 255, 0)));
  // The marks run from x = 6 to 200 - 6 = 194. A range of 200 ms is widened to 500 ms, so the
  // slower lap lies 200 / 500 × 50 = 20 pixels below the top, at y = 26.
  EXPECT_TRUE(near(two.pixelColor(194, 26), QColor(200, 200, 200)));

  // A 300 s outlier in the middle sits on the baseline; the others keep their places.
  const auto rows = trendRows({{90000, kTimed, true, false}, {300000, kTimed, false, true}, {90200, kTimed, false, false}});
  const auto withOutlier = paintedTrend(rows, "2-90000");
  EXPECT_TRUE(near(withOutlier.pixelColor(6, 6), QColor(0, 255, 0)));
  // Were the outlier part of the scale, the range would be 210000 ms and 200 ms would be a
  // twentieth of a pixel, putting this lap at the top beside the best one.
  EXPECT_TRUE(near(withOutlier.pixelColor(194, 26), QColor(200, 200, 200)));
  EXPECT_TRUE(near(withOutlier.pixelColor(100 + 3, 56), QColor(255, 160, 0), 90));  // selected: radius 3.5
  EXPECT_FALSE(near(withOutlier.pixelColor(100, 56 - 6), QColor(0, 0, 255)));  // and no selection ring

  // A selected ordinary lap gets the ring.
  const auto ringed = paintedTrend(rows, "3-390000");
  // The mark is at y = 26, and six pixels above it the ring passes. The wide tolerance allows for
  // the thin, antialiased line.
  EXPECT_TRUE(near(ringed.pixelColor(194, 20), QColor(0, 0, 255), 90));

  // Only outliers: nothing at all.
  const auto blank = paintedTrend(trendRows({{90000, kTimed, false, true}, {95000, kTimed, false, true}}));
  // Image equality needs the same size and format, so the reference takes both from the painted
  // image.
  QImage black(blank.size(), blank.format());
  black.fill(Qt::black);
  EXPECT_EQ(blank, black);
}

TEST(SessionLapTrend, TapsPickTheNearestLap) {
  // The index is the distance from x = 6 divided by the spacing, rounded and held within the laps.
  // At x = 31 that is 25 / 50 = 0.5, which rounds up to 1, while 30.9 gives 0.498 and stays at 0.
  // The margins take 12 pixels: a width of 13 leaves one pixel of spacing for two laps, and widths
  // of 12 or less leave none to divide by, so they answer 0.
  struct Case {
    const char* name;
    int count;
    double x;
    double width;
    int expected;
  };
  // Five laps on 212 pixels: 50 pixels apart from x = 6.
  const std::vector<Case> cases{
      {"left of the first", 5, -40, 212, 0},   {"right of the last", 5, 500, 212, 4},
      {"halfway goes to the later", 5, 31, 212, 1}, {"just before halfway", 5, 30.9, 212, 0},
      {"one lap", 1, 100, 212, 0},             {"width 12", 5, 6, 12, 0},
      {"width below 12", 5, 100, 5, 0},        {"width 13", 2, 7, 13, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionLapTrendIndexAt(c.count, c.x, c.width), c.expected) << c.name;
}

// Numbering from 0 gives the out lap number 0 and the timed laps 1 to 3. Laps 1 and 3 tie at 91000
// ms and both are marked best, so the accessible name shows which of them is taken.
TEST(SessionLapTrend, PlotsTimedLapsOnlyAndNamesTheLaterBestLap) {
  auto window = testing::windowIn("en");
  auto* trend = new SessionLapTrend(window.get());
  const auto outLap = static_cast<std::int64_t>(SessionLapType::out);
  trend->setRows(trendRows({{120000, outLap, false, false},
                            {91000, kTimed, true, false},
                            {92000, kTimed, false, false},
                            {91000, kTimed, true, false}},
                           0));
  trend->setChartHeight(64);
  ASSERT_EQ(trend->plottedRows().size(), 3u);
  EXPECT_EQ(trend->plottedRows().front().lap.number, 1);
  EXPECT_EQ(trend->accessibleName(), "Lap time trend across 3 timed laps; lap 3 is the fastest.");
  EXPECT_EQ(trend->height(), 64);

  std::optional<std::int64_t> chosen;
  trend->setOnSelectLap([&](const SessionLapSummary& lap) { chosen = lap.number; });
  trend->resize(212, 64);
  // Three plotted laps on 212 pixels are 100 apart, so 205 lies nearest to the third at 206. The
  // click at 0 must give lap 1: the out lap is not plotted and cannot be picked.
  QTest::mouseClick(trend, Qt::LeftButton, {}, QPoint(205, 30));
  EXPECT_EQ(chosen, 3);
  QTest::mouseClick(trend, Qt::LeftButton, {}, QPoint(0, 30));
  EXPECT_EQ(chosen, 1);

  // The same rows again, or the same selection, ask for no repaint.
  const int before = trend->repaintRequests();
  trend->setSelectedLapKey("2-211000");
  trend->setSelectedLapKey("2-211000");
  // Two calls with one key ask for one repaint. The key is lap 2's number and its start, 120000 +
  // 91000.
  EXPECT_EQ(trend->repaintRequests(), before + 1);

  // A single timed lap makes no trend. The chart then limits its own height to 0 and takes no room
  // in the layout, even though a chart height of 64 was set before.
  trend->setRows(trendRows({{90000, kTimed, true, false}}));
  EXPECT_TRUE(trend->isEmptyChart());
  EXPECT_EQ(trend->maximumHeight(), 0);
}

// Time runs left to right in every language: in Arabic too the first lap is at the left.
TEST(SessionLapTrend, RightToLeftTheFirstLapStaysAtTheLeft) {
  auto window = testing::windowIn("ar");
  // Set before the chart is created, so that the chart inherits the direction from its parent as
  // it would in the running window.
  window->setLayoutDirection(Qt::RightToLeft);
  auto* trend = new SessionLapTrend(window.get());
  trend->setRows(trendRows({{91000, kTimed, true, false}, {92000, kTimed, false, false}, {93000, kTimed, false, false}}));
  trend->setChartHeight(64);
  trend->resize(212, 64);
  std::optional<std::int64_t> chosen;
  trend->setOnSelectLap([&](const SessionLapSummary& lap) { chosen = lap.number; });
  QTest::mouseClick(trend, Qt::LeftButton, {}, QPoint(2, 30));
  EXPECT_EQ(chosen, 1);
  // With a mirrored chart this click would give lap 1 and the one at x = 2 lap 3, so the pair of
  // clicks catches a swapped axis.
  QTest::mouseClick(trend, Qt::LeftButton, {}, QPoint(208, 30));
  EXPECT_EQ(chosen, 3);
  // The fastest (first) lap's mark is painted at the left end.
  QImage image(trend->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  trend->render(&image);
  // Clicks and painting have to agree, so the picture is checked as well: the best lap is at the
  // top of the plot, at its left edge.
  EXPECT_TRUE(near(image.pixelColor(6, 6), SessionLapTrendColours::fromTheme(false).best, 60));
}

TEST(SessionTrackMapCard, DrawsTheLapOrTheThinnedRouteAndOtherwiseTheNotice) {
  auto window = testing::windowIn("en");
  const auto day = circuitDay();
  auto* card = new SessionTrackMapCard(window.get());
  card->resize(420, 300);
  const auto rows = day.drive.rows();
  // Without a lap the card draws the whole drive, thinned to the limit checked below.
  card->setSession(QStringLiteral("Synthetic Ring"), rows, day.drive.durationMs(), std::nullopt);
  EXPECT_EQ(card->shownTrackName(), "SYNTHETIC RING");
  EXPECT_FALSE(card->showsNoRouteNotice());
  EXPECT_LE(card->outline()->size(), 601u);

  const auto lap = day.group.sessions[0]->laps[0];
  card->setSession(QStringLiteral("Synthetic Ring"), rows, day.drive.durationMs(), lap);
  const auto closed = card->outline();
  // A lap's outline is closed: its last point repeats the first, so the drawn line has no gap at
  // the finish.
  EXPECT_EQ(closed->front().latitude, closed->back().latitude);
  const int builds = card->outlineBuilds();
  // Only the duration differs. The rows pointer and the lap stay the same, and the build counter
  // shows that these decide whether the outline is made again.
  card->setSession(QStringLiteral("Synthetic Ring"), rows, day.drive.durationMs() + 1, lap);
  EXPECT_EQ(card->outlineBuilds(), builds);  // the same rows and lap build nothing

  card->setSession(QStringLiteral("Synthetic Ring"), std::make_shared<samples::StoredSampleList<samples::SessionGpsSample>>(), 1000,
                   std::nullopt);
  EXPECT_TRUE(card->showsNoRouteNotice());
}


TEST(SessionRouteMap, ShowsTheRouteOrLapUntilThereIsNoneAndThenTheNotice) {
  auto window = testing::windowIn("en");
  const auto day = circuitDay();
  const auto rows = day.drive.rows();
  const auto lap = day.group.sessions[0]->laps[0];
  // A copy is shortened, so the case with the full lap keeps its own times.
  auto tooShort = lap;
  tooShort.endedAtMs = tooShort.startedAtMs + 300;
  const auto none = std::make_shared<samples::StoredSampleList<samples::SessionGpsSample>>();
  struct Case {
    const char* name;
    samples::GpsSampleListPtr rows;
    std::optional<SessionLapSummary> lap;
    std::optional<QString> noRouteText;
    bool notice;
    QString noticeText;
    bool closed;
  };
  const Case cases[] = {
      {"the whole route", rows, std::nullopt, std::nullopt, false, {}, false},
      {"the chosen lap", rows, lap, std::nullopt, false, {}, true},
      {"a lap too short for an outline", rows, tooShort, std::nullopt, true,
       QStringLiteral("No GPS route for this session"), false},
      {"no rows", none, std::nullopt, std::nullopt, true, QStringLiteral("No GPS route for this session"), false},
      {"no rows, the caller's text", none, std::nullopt, QStringLiteral("No route"), true, QStringLiteral("No route"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRouteMapInputs in;
    in.samples = c.rows;
    in.durationMs = day.drive.durationMs();
    if (c.lap) in.lap = std::make_shared<const SessionLapSummary>(*c.lap);
    // Left unset, the map falls back on its standard notice; a text given by the caller replaces
    // it.
    in.noRouteText = c.noRouteText;
    in.tileOrigin = QString();
    auto* map = new SessionRouteMap(std::move(in), window.get());
    EXPECT_EQ(map->showsNoRouteNotice(), c.notice);
    // isHidden() reports the widget's own setting, so it can tell the two cases apart although the
    // window is never shown.
    EXPECT_EQ(map->map()->isHidden(), c.notice);
    if (c.notice) EXPECT_EQ(map->noticeText(), c.noticeText);
    if (!c.notice) {
      EXPECT_LE(map->outline()->size(), 601u);
      if (c.closed) EXPECT_EQ(map->outline()->front().latitude, map->outline()->back().latitude);
    }
    // The window owns the map and would keep it until the end of the test; deleting it here gives
    // the next case a window without the earlier maps.
    delete map;
  }
}

TEST(SessionRouteMap, RebuildsOnlyForOtherRowsOrLapAndFollowsACarWithCoordinates) {
  auto window = testing::windowIn("en");
  const auto day = circuitDay();
  const auto rows = day.drive.rows();
  SessionRouteMapInputs in;
  in.samples = rows;
  in.durationMs = day.drive.durationMs();
  bool asked = false;
  // Optional, so that a reported false can be told from no report at all.
  std::optional<bool> chosen;
  in.onSatelliteChanged = [&](bool shown) {
    asked = true;
    chosen = shown;
  };
  in.tileOrigin = QString();
  const auto holder = std::make_shared<SessionRouteCar>();
  in.car = holder;
  // The inputs are passed as a copy because the same object is changed and passed again below.
  auto* map = new SessionRouteMap(in, window.get());
  EXPECT_EQ(map->outlineBuilds(), 1);
  in.durationMs += 5'000;  // a new length alone keeps the outline
  map->setInputs(in);
  EXPECT_EQ(map->outlineBuilds(), 1);
  // The rows are unchanged, so the second build comes from the lap alone.
  in.lap = std::make_shared<const SessionLapSummary>(day.group.sessions[0]->laps[1]);
  map->setInputs(in);
  EXPECT_EQ(map->outlineBuilds(), 2);

  const auto car = (*rows)[20];
  // The holder is given this sample as a car to follow, and the comparison below dereferences its
  // latitude, so both coordinates have to be there.
  ASSERT_TRUE(car.latitude() && car.longitude());
  holder->set(car);
  ASSERT_TRUE(map->ownFollow().value());
  EXPECT_EQ(map->ownFollow().value()->latitude, *car.latitude());
  const auto blind = (*testing::gpsTableOf({samples::GpsSampleFields{.elapsedMs = 10}}))[0];
  // The map shares the holder and follows its changes by itself; setInputs is not called again for
  // a moving car.
  holder->set(blind);
  EXPECT_FALSE(map->ownFollow().value());  // a sample without coordinates: no car, nothing to follow
  // The car is put back first, so that clearing the holder goes from a followed car to none.
  holder->set(car);
  holder->set(std::nullopt);
  EXPECT_FALSE(map->ownFollow().value());
  // The map's imagery button asks; the caller keeps the flag.
  emit map->map()->satelliteToggled(false);
  EXPECT_TRUE(asked);
  EXPECT_EQ(chosen, false);
}

}  // namespace
}  // namespace quorvane::desktop
