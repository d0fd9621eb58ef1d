/*
 * Feeds a session route map with a generated drive and checks the outline it builds, the notice it
 * shows without one, and the position it follows. Two small painters are then run on plain images
 * and checked by pixel. Outlines are kept in a store shared by the whole process, so the test that
 * counts its entries clears it before and after. Maps made with new get the test's window as
 * parent, which owns them; the test does not delete them.
 */
#include "desktop/features/track_map/session_route_map.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "desktop/features/track_map/desktop_track_map.h"
#include "desktop/features/track_map/map_camera.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

// The rows are taken from the session, so the session must stay declared before them. Each Drive
// generates its own, which lets two of them stand for one session loaded twice.
struct Drive {
  testing::SyntheticSession session = testing::generateSyntheticSession(testing::SyntheticTrack::circuit());
  samples::GpsSampleListPtr rows = session.rows();
  std::shared_ptr<const SessionLapSummary> lap() const {
    // The lap runs from the first start/finish crossing to the second; at() throws if the drive
    // has fewer than two. Each call returns a new summary object with equal values.
    const auto crossings = session.startFinishCrossingsMs();
    auto lap = std::make_shared<SessionLapSummary>();
    lap->number = 1;
    lap->startedAtMs = static_cast<std::int64_t>(crossings.at(0));
    lap->endedAtMs = static_cast<std::int64_t>(crossings.at(1));
    lap->durationMs = lap->endedAtMs - lap->startedAtMs;
    return lap;
  }
};

SessionRouteMapInputs inputsOf(const Drive& drive, std::shared_ptr<const SessionLapSummary> lap = nullptr) {
  SessionRouteMapInputs in;
  in.samples = drive.rows;
  in.durationMs = drive.session.durationMs();
  in.lap = std::move(lap);
  in.satellite = false;
  in.tileOrigin = QString();
  return in;
}

TEST(SessionRouteMapTest, TheRouteIsThinnedALapIsClosedAndTheSameInputsBuildNothing) {
  testing::ScopedAppLogging logging;
  // Set before the map exists, because the two log records counted at the end include the one from
  // the map's first build.
  testing::await(logging.log().setVerbosity(DiagnosticLogVerbosity::Trace));
  auto window = testing::windowIn("en");
  const Drive drive;
  auto* map = new SessionRouteMap(inputsOf(drive), window.get());
  EXPECT_FALSE(map->showsNoRouteNotice());
  EXPECT_LE(map->outline()->size(), 601u);
  EXPECT_GT(map->outline()->size(), 100u);

  const auto lap = drive.lap();
  map->setInputs(inputsOf(drive, lap));
  const auto closed = map->outline();
  // A closed lap repeats its first point at the end.
  EXPECT_EQ(closed->front().latitude, closed->back().latitude);
  const int builds = map->outlineBuilds();
  // The same lap pointer is passed again, so the duration is the only input that differs.
  auto longer = inputsOf(drive, lap);
  longer.durationMs += 1'000;  // a new duration alone keeps the outline
  map->setInputs(longer);
  EXPECT_EQ(map->outlineBuilds(), builds);
  // This compares pointers: the map must still hold the very same list, not an equal one built
  // again.
  EXPECT_EQ(map->outline(), closed);
  const auto rebuilt = logging.recordsOf("desktop.video_sync.map", "sync route outline rebuilt");
  // One record for the whole route and one for the lap. The longer duration must not add a third.
  ASSERT_EQ(rebuilt.size(), 2u);
  ASSERT_TRUE(rebuilt.back().fields.has_value());
  EXPECT_EQ(*rebuilt.back().fields->find("source"), LogValue(std::string("lap")));
}

// Comparing two outlines directly compares their pointers. Copying the coordinates out lets a test
// ask whether two separate lists hold exactly the same points.
std::vector<std::pair<double, double>> pointsOf(const TrackOutline& outline) {
  std::vector<std::pair<double, double>> points;
  for (const auto& p : *outline) points.emplace_back(p.latitude, p.longitude);
  return points;
}

// A session opened again (its rows loaded afresh) shows the outline its last open built; an edited lap gets
// the outline of its own window.
TEST(SessionRouteMapTest, AReopenedSessionsMapFindsItsOutlineAndAnEditedLapBuildsItsOwn) {
  // Entries left by other tests in this process would upset the count of two below.
  KeptTrackOutlines::shared().clear();
  auto window = testing::windowIn("en");
  const Drive first;
  const Drive reloaded;
  // Makes sure the two drives really hold separate row lists; with a shared list the next checks
  // would pass without a reload.
  ASSERT_NE(first.rows, reloaded.rows);
  auto* before = new SessionRouteMap(inputsOf(first, first.lap()), window.get());
  auto* after = new SessionRouteMap(inputsOf(reloaded, reloaded.lap()), window.get());
  ASSERT_FALSE(before->outline()->empty());
  // Pointer equality: although rows and lap summary are both new objects, the second map finds the
  // outline of the first.
  EXPECT_EQ(after->outline(), before->outline());
  // The whole route is thinned afresh from the kept trace: the same points, nothing built again.
  auto* route = new SessionRouteMap(inputsOf(first), window.get());
  EXPECT_EQ(pointsOf((new SessionRouteMap(inputsOf(reloaded), window.get()))->outline()), pointsOf(route->outline()));
  // Four maps have been made by now, two for the lap and two for the whole route, and they leave
  // two entries.
  EXPECT_EQ(KeptTrackOutlines::shared().size(), 2u);

  auto edited = std::make_shared<SessionLapSummary>(*reloaded.lap());
  edited->endedAtMs -= 4'000;
  auto* editedMap = new SessionRouteMap(inputsOf(reloaded, edited), window.get());
  EXPECT_NE(editedMap->outline(), before->outline());
  // The expected points are built directly from the edited lap's own start and end, so the map
  // cannot pass by showing the kept outline of the unedited lap.
  EXPECT_EQ(pointsOf(editedMap->outline()),
            pointsOf(TrackOutlineBuilder::build(*reloaded.rows, edited->startedAtMs, edited->endedAtMs)));
  // Confirms that cutting 4 s off the lap changes the points at all, without which the comparison
  // above would prove little.
  EXPECT_NE(pointsOf(editedMap->outline()), pointsOf(before->outline()));
  KeptTrackOutlines::shared().clear();
}

TEST(SessionRouteMapTest, WithoutAUsableRouteTheNoticeTakesTheMapsPlace) {
  auto window = testing::windowIn("en");
  const Drive drive;
  struct Case {
    const char* name;
    samples::GpsSampleListPtr rows;
    std::shared_ptr<const SessionLapSummary> lap;
    std::optional<QString> text;
    QString shown;
  };
  auto tiny = std::make_shared<SessionLapSummary>();
  tiny->startedAtMs = 1'000;
  tiny->endedAtMs = 1'300;  // three fixes: too short for an outline
  tiny->durationMs = 300;
  // Empty rows, null rows and real rows with a 300 ms lap all lead to the notice. The caller's
  // text replaces the standard sentence when given.
  const std::vector<Case> cases = {
      {"no rows", std::make_shared<samples::StoredSampleList<samples::SessionGpsSample>>(), nullptr, std::nullopt,
       QStringLiteral("No GPS route for this session")},
      {"the caller's text", nullptr, nullptr, QStringLiteral("Nothing here"), QStringLiteral("Nothing here")},
      {"a lap too short", drive.rows, tiny, std::nullopt, QStringLiteral("No GPS route for this session")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = inputsOf(drive, c.lap);
    in.samples = c.rows;
    in.noRouteText = c.text;
    // This map lives on the stack and is destroyed before the window, so its parent does not
    // delete it a second time.
    SessionRouteMap map(std::move(in), window.get());
    EXPECT_TRUE(map.showsNoRouteNotice());
    EXPECT_EQ(map.noticeText(), c.shown);
  }
}

TEST(SessionRouteMapTest, TheCarDotFollowsItsHolderAndANewHolderIsTakenAtOnce) {
  auto window = testing::windowIn("en");
  const Drive drive;
  auto car = std::make_shared<SessionRouteCar>((*drive.rows)[50]);
  auto in = inputsOf(drive);
  in.car = car;
  auto* map = new SessionRouteMap(in, window.get());
  ASSERT_TRUE(map->ownFollow().value().has_value());
  EXPECT_EQ(map->ownFollow().value()->latitude, *(*drive.rows)[50].latitude());

  // The holder is changed without new inputs and without running the event loop, so the map must
  // take the sample during the call itself.
  car->set((*drive.rows)[80]);
  EXPECT_EQ(map->ownFollow().value()->latitude, *(*drive.rows)[80].latitude());
  // A sample without a position hides the dot and follows nothing.
  samples::GpsSampleFields blind;
  // Only the time is filled in; latitude and longitude stay empty.
  blind.elapsedMs = 9;
  car->set(samples::SessionGpsSample(blind));
  EXPECT_FALSE(map->ownFollow().value().has_value());

  auto other = std::make_shared<SessionRouteCar>((*drive.rows)[120]);
  in.car = other;
  map->setInputs(in);
  EXPECT_EQ(map->ownFollow().value()->latitude, *(*drive.rows)[120].latitude());
  // If the map still listened to the first holder, it would now jump to row 10 instead of staying
  // at row 120.
  car->set((*drive.rows)[10]);  // the old holder is no longer heard
  EXPECT_EQ(map->ownFollow().value()->latitude, *(*drive.rows)[120].latitude());
}

TEST(SessionRouteMapTest, ThePaintersDrawTheRouteWithItsStartMarkAndTheCarOnItsRing) {
  const auto outline = std::make_shared<std::vector<TrackOutlinePoint>>(
      std::vector<TrackOutlinePoint>{{47.0, 8.5}, {47.0, 8.501}, {47.0, 8.502}});
  DesktopTrackMap map{QString()};
  map.resize(300, 200);
  // Size and outline are set before the projection is read, so that it belongs to this route in a
  // 300 by 200 view.
  map.setOutline(outline);
  const auto projection = map.projection();
  QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  {
    // The block ends the painter before the image is read; the later blocks do the same.
    QPainter p(&image);
    SyncRoutePainter{outline, Qt::white, Qt::red}.paint(p, projection);
  }
  // The start line runs across the route at its first point: red above and below it.
  const QPointF start = projection.project(outline->front());
  // The three points share one latitude, so the route runs level and its start mark upright. Five
  // pixels below the first point the probe is clear of the white route and must meet the red mark.
  const QColor across = image.pixelColor((start + QPointF(0, 5)).toPoint());
  EXPECT_GT(across.red(), 150);
  EXPECT_LT(across.green(), 100);

  samples::GpsSampleFields fields;
  fields.latitude = 47.0;
  fields.longitude = 8.501;
  image.fill(Qt::black);
  {
    QPainter p(&image);
    SyncCarDotPainter{samples::SessionGpsSample(fields), Qt::green, Qt::blue}.paint(p, projection);
  }
  const QPointF car = projection.project(47.0, 8.501);
  EXPECT_EQ(image.pixelColor(car.toPoint()), QColor(Qt::green));
  const QColor ring = image.pixelColor((car + QPointF(6, 0)).toPoint());  // between the radii 5 and 7
  EXPECT_GT(ring.blue(), 200);
  EXPECT_LT(ring.green(), 60);

  // Cleared again so that the dot from the previous step cannot be mistaken for one drawn without
  // a sample.
  image.fill(Qt::black);
  {
    QPainter p(&image);
    SyncCarDotPainter{std::nullopt, Qt::green, Qt::blue}.paint(p, projection);
  }
  EXPECT_EQ(image.pixelColor(car.toPoint()), QColor(Qt::black));
}

}  // namespace
}  // namespace quorvane::desktop
