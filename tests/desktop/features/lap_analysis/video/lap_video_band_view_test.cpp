/*
 * Exercises the band of lap video tiles through a real view built over a rig, with events drained
 * by hand. A test picks entries and inputs, lets BandView::show start the rig and build the view,
 * then acts through the view's buttons or its startDrag, dragOver and endDrag calls and reads back
 * state, ids, geometry and log records. Resolver answers have to be in place before show, since
 * that is where the rig starts. Drag tests put a SteppedAnimations in front of the BandView, so
 * slides advance by the milliseconds the test steps and not by real time.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/features/lap_analysis/video/lap_video_band_view.h"
#include "desktop/features/lap_analysis/video/lap_video_side.h"
#include "desktop/features/lap_analysis/video/lap_video_tile.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/desktop/features/lap_analysis/video/lap_video_band_rig.h"
#include "tests/support/stepped_animations.h"

namespace quorvane::desktop {
namespace {

using lap_analysis::lapVideoEntryIdOf;
using testing::bandLap;
using testing::LapVideoBandRig;

// Entry ids are computed from the lap through lapVideoEntryIdOf, so a test has to use this same
// value for the entry it shows and for the id it looks up.
const SessionLapSummary kThird = bandLap(5, 220'000, 61'234);

// Starts from the rig's plain entry and overrides colour and label. With no label the tile title
// falls back to the lap number ("Lap 3" in the first test); with one, the label takes its place.
lap_analysis::LapVideoEntry coloured(const SessionLapSummary& lap, std::uint32_t rgb,
                                     std::optional<std::string> label = std::nullopt) {
  auto entry = testing::bandEntry(lap);
  entry.colorRgb = rgb;
  entry.sourceLabel = std::move(label);
  return entry;
}

// Keeps the rig, the view on top of it and the orders the view reports. The view points into the
// rig's band and its callback writes to orders, so both have to outlive it.
struct BandView {
  LapVideoBandRig rig;
  std::unique_ptr<LapVideoBandView> view;
  std::vector<std::vector<std::string>> orders;

  // The rig starts first because the view is built on the band it creates. The order callback and
  // the band height are overwritten here, so whatever a caller puts in those two inputs is lost;
  // the other inputs pass through unchanged. The final drain lets queued work and layout finish
  // before a test reads tiles.
  void show(std::vector<lap_analysis::LapVideoEntry> entries, LapVideoBandViewInputs inputs = {}, int width = 1200) {
    rig.start(std::move(entries));
    inputs.onTileOrderChanged = [this](const std::vector<std::string>& order) { orders.push_back(order); };
    inputs.bandHeight = 260;
    view = std::make_unique<LapVideoBandView>(rig.band.get(), std::move(inputs));
    view->resize(width, 260);
    view->show();
    testing::drainEvents();
  }
  std::string id(const SessionLapSummary& lap) const { return lapVideoEntryIdOf(lap); }
  // Reads the grid's own slot rectangles, which suits the left-to-right tests. The right-to-left
  // test takes its points from slotBox instead.
  QPoint centreOfSlot(int slot) const { return view->grid().slotRect(slot).center().toPoint(); }
  // Members are destroyed in reverse order, which would free orders before the view. Resetting
  // here, ahead of member destruction, ends the view while orders and the rig still exist.
  ~BandView() { view.reset(); }
};

TEST(LapVideoBandViewTest, EachShownLapGetsATileWithItsTitleTimeColourAndTheFirstTheThickerFrame) {
  BandView b;
  b.show({coloured(b.rig.analysed, 0x30D158), coloured(b.rig.next, 0xE5484D, "Optimal lap")});
  ASSERT_EQ(b.view->state(), QStringLiteral("tiles"));
  // The arranged ids follow the order in which the entries were given, so the analysed lap is the
  // first tile and gets the thicker frame checked below.
  ASSERT_EQ(b.view->arrangedIds(), (std::vector<std::string>{b.id(b.rig.analysed), b.id(b.rig.next)}));

  auto* first = b.view->tile(b.id(b.rig.analysed));
  auto* second = b.view->tile(b.id(b.rig.next));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->inputs().title, QStringLiteral("Lap 3"));
  EXPECT_EQ(second->inputs().title, QStringLiteral("Optimal lap"));
  EXPECT_EQ(first->inputs().lapTime, QString::fromStdString(formatLapDurationMs(60'000)));
  // The packed 0x30D158 splits into red 0x30, green 0xD1 and blue 0x58.
  EXPECT_EQ(first->inputs().color, QColor(0x30, 0xD1, 0x58));
  EXPECT_EQ(first->borderWidth(), 2.5);
  EXPECT_EQ(second->borderWidth(), 1.5);
  // Side by side in a 1200 wide band, centred.
  EXPECT_EQ(b.view->grid().columns, 2);
  // QRect::right() is the last pixel inside the rectangle, so the free space to the right is 1200
  // - right - 1. Matching it with the left margin shows the pair is centred; 2 px are left for
  // rounding.
  EXPECT_NEAR(first->geometry().left(), 1200 - second->geometry().right() - 1, 2.0);
  EXPECT_GT(b.view->heightForWidth(1200), 0);
}

TEST(LapVideoBandViewTest, TheSpeedLabelShowsTheSidesRateWithTwoDecimals) {
  for (const auto& [rate, label] : std::vector<std::pair<double, QString>>{
           {1.0, QStringLiteral("1.00x")}, {1.12, QStringLiteral("1.12x")}, {0.5, QStringLiteral("0.50x")}}) {
    EXPECT_EQ(lapVideoSpeedLabel(rate), label);
  }
  BandView b;
  b.show({coloured(b.rig.analysed, 0x30D158)});
  auto side = b.rig.sideOf(b.rig.analysed);
  ASSERT_TRUE(side);
  // An unset rate gives an empty label, not a default such as "1.00x". No events are drained
  // between setting the rate and reading the label, so the label has to follow the change
  // synchronously.
  side->rate.set(std::nullopt);
  auto* speed = b.view->tile(b.id(b.rig.analysed))->speed();
  EXPECT_TRUE(speed->label().isEmpty());
  side->rate.set(1.12);
  EXPECT_EQ(speed->label(), QStringLiteral("1.12x"));
}

TEST(LapVideoBandViewTest, TheHeardTilesButtonIsOffAndAnotherTilesButtonMovesTheSoundOnce) {
  BandView b;
  b.show({coloured(b.rig.analysed, 0x30D158), coloured(b.rig.next, 0xE5484D)});
  const auto analysed = b.id(b.rig.analysed);
  const auto next = b.id(b.rig.next);
  // Without any click the sound belongs to the first lap. Its button is disabled because pressing
  // it would change nothing.
  ASSERT_EQ(b.rig.band->audibleEntryId(), analysed);
  EXPECT_FALSE(b.view->tile(analysed)->soundButton()->isEnabled());
  ASSERT_TRUE(b.view->tile(next)->soundButton()->isEnabled());

  b.view->tile(next)->soundButton()->click();
  testing::drainEvents();
  EXPECT_EQ(b.rig.band->audibleEntryId(), next);
  // One click has to give one log record; a second one would mean that the move was handled twice.
  EXPECT_EQ(b.rig.logged("Lap analysis sound moved to another lap."), 1u);
  EXPECT_FALSE(b.view->tile(next)->soundButton()->isEnabled());
  EXPECT_TRUE(b.view->tile(analysed)->soundButton()->isEnabled());
}

TEST(LapVideoBandViewTest, AddFootageIsOfferedOnlyOnOwnLapsNoClipOverlaps) {
  int asked = 0;
  BandView b;
  // The recording ends 10 s into lap 4.
  b.rig.resolver->answers = {testing::bandResolution({testing::bandClip("a.mp4", "G", 0, 0, 170'000, 0)})};
  LapVideoBandViewInputs inputs;
  inputs.onAddFootage = [&asked] { ++asked; };
  // The key becomes the entry's id, which is why the case list looks this tile up as "other-lap".
  // The separate session is what makes it a lap of another recording, for which this page's
  // footage cannot be added.
  auto other = coloured(kThird, 0x777777, "Earlier session");
  other.comparisonKey = "other-lap";
  other.session = SessionRecordingSummary{};
  other.session->id = "T";
  b.show({coloured(b.rig.analysed, 0x30D158), coloured(b.rig.next, 0xE5484D), coloured(bandLap(6, 300'000, 60'000), 0x123456), other},
         inputs);
  // Pairs a tile's id with whether the offer is expected. The one true case is a lap of the own
  // session that the clip does not touch; a partial overlap is enough to withhold the offer.
  struct Case {
    std::string id;
    bool offered;
  };
  const std::vector<Case> cases = {{b.id(b.rig.analysed), false},  // covered
                                   {b.id(b.rig.next), false},      // overlapped by the clip's end
                                   {b.id(bandLap(6, 300'000, 60'000)), true},
                                   {"other-lap", false}};          // another session's lap
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto* tile = b.view->tile(c.id);
    ASSERT_NE(tile, nullptr);
    // Checks both halves of the offer: the callback handed to the tile, where an empty
    // std::function converts to false, and the button the tile builds. A callback without a
    // button, or the reverse, fails.
    EXPECT_EQ(static_cast<bool>(tile->inputs().onAddFootage), c.offered);
    EXPECT_EQ(tile->findChild<QPushButton*>(QStringLiteral("lap-video-add-footage")) != nullptr, c.offered);
  }
  auto* uncovered = b.view->tile(b.id(bandLap(6, 300'000, 60'000)));
  EXPECT_EQ(uncovered->body(), QStringLiteral("no-footage"));
  // The click has to travel from the tile's button to the page's callback and leave one log record
  // on the way, so asked goes from 0 to 1.
  uncovered->findChild<QPushButton*>(QStringLiteral("lap-video-add-footage"))->click();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(b.rig.logging.recordsOf("desktop.lap_analysis.video", "Add footage requested from lap comparison.").size(), 1u);
}

TEST(LapVideoBandViewTest, ABandWithoutFootageSaysSoAndOffersTheSessionsFootage) {
  BandView b;
  // A resolution with no clips at all switches the whole band to "absent", and then no tile
  // exists, not even for the lap that was passed in. The previous test differs in having one clip,
  // which keeps the tiles and gives an uncovered lap its own "no-footage" body.
  b.rig.resolver->answers = {testing::bandResolution({})};
  LapVideoBandViewInputs inputs;
  inputs.onAddFootage = [] {};
  b.show({coloured(b.rig.analysed, 0x30D158)}, inputs);
  EXPECT_EQ(b.view->state(), QStringLiteral("absent"));
  EXPECT_NE(b.view->findChild<QPushButton*>(QStringLiteral("lap-video-add-session-footage")), nullptr);
  EXPECT_EQ(b.view->tile(b.id(b.rig.analysed)), nullptr);
}

// The band says what the session page says: footage never linked is "No footage here"; only footage that
// was linked, or a friend's, is "not on this computer".
TEST(LapVideoBandViewTest, ABandWithoutFootageSaysWhatTheSessionPageSays) {
  // Expected texts come from the same localisation lookup the app uses, so rewording a message
  // does not break the test; choosing the wrong message does.
  const auto english = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  struct Case {
    const char* name;
    int linkedSegments;
    bool ownSession;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"never filmed", 0, true, english->videoCameraTileNoFootage()},
      {"linked footage gone", 2, true, english->desktopSessionVideoAbsent()},
      {"a friend's session", 0, false, english->desktopSessionVideoAbsent()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BandView b;
    auto resolution = testing::bandResolution({});
    // Sets the number of linked segments while the list of clips stays empty. With 2 segments and
    // no clips the footage was linked but cannot be found, which has to read differently from 0
    // segments in an own session.
    resolution.segmentCount = c.linkedSegments;
    b.rig.resolver->answers = {resolution};
    LapVideoBandViewInputs inputs;
    // With 0 linked segments, this flag alone decides the text: true gives the "no footage"
    // wording, false the "absent" one.
    inputs.ownSession = c.ownSession;
    b.show({coloured(b.rig.analysed, 0x30D158)}, inputs);
    ASSERT_EQ(b.view->state(), QStringLiteral("absent"));
    auto* text = b.view->findChild<QLabel*>(QStringLiteral("lap-video-absent-text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), std::string(c.text));
  }
}

TEST(LapVideoBandViewTest, DraggingMovesTheOtherTilesAndADropOnTheBandHandsTheOrderToThePage) {
  testing::SteppedAnimations animations;
  BandView b;
  b.show({coloured(b.rig.analysed, 0x30D158), coloured(b.rig.next, 0xE5484D), coloured(kThird, 0x0A84FF)});
  const auto a = b.id(b.rig.analysed);
  const auto n = b.id(b.rig.next);
  const auto t = b.id(kThird);
  ASSERT_EQ(b.view->grid().columns, 3);

  // Starting a drag creates the feedback widget under the view, but the slots change only with
  // dragOver.
  b.view->startDrag(t);
  EXPECT_TRUE(b.view->drag().dragging());
  EXPECT_NE(b.view->findChild<LapVideoTileDragFeedback*>(), nullptr);
  b.view->dragOver(b.centreOfSlot(0));
  // The dragged tile is taken out and put in at the hovered slot: from a, n, t the third goes to
  // slot 0, and a and n move up to slots 1 and 2.
  EXPECT_EQ(b.view->slotIds(), (std::vector<std::string>{t, a, n}));
  auto* slide = b.view->slide(a);
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(slide->duration(), 180);
  testing::drainEvents();  // the animation timer takes up new animations from the event loop
  // 200 ms is past the slide's 180 ms, so the tile has to be exactly on its new slot. Without the
  // drain before it, the step would find no running animation to advance.
  animations.step(std::chrono::milliseconds(200));
  testing::drainEvents();
  // Slot rectangles are fractional. toAlignedRect gives the smallest whole-pixel rectangle around
  // one, and the tile's geometry has to be rounded the same way for an exact match.
  EXPECT_EQ(b.view->tile(a)->geometry(), b.view->grid().slotRect(1).toAlignedRect());

  // An accepted drop keeps the order already shown by the hover, so there is nothing to slide back
  // and settling stays false. The page gets the full order once.
  b.view->endDrag(true);
  EXPECT_FALSE(b.view->drag().dragging());
  EXPECT_FALSE(b.view->drag().settling());
  ASSERT_EQ(b.orders.size(), 1u);
  EXPECT_EQ(b.orders.front(), (std::vector<std::string>{t, a, n}));
  EXPECT_EQ(b.view->arrangedIds(), (std::vector<std::string>{t, a, n}));
  const auto moved = b.rig.logging.recordsOf("desktop.lap_analysis.video", "Lap analysis video tile moved.");
  ASSERT_EQ(moved.size(), 1u);
  ASSERT_TRUE(moved.front().fields.has_value());
  const auto& fields = *moved.front().fields;
  // The log describes the move by slot index: the lap went from slot 2 to slot 0 among 3 tiles.
  for (const auto& [key, value] : std::vector<std::pair<const char*, std::int64_t>>{{"from", 2}, {"to", 0}, {"tiles", 3}}) {
    ASSERT_NE(fields.find(key), nullptr) << key;
    EXPECT_EQ(*fields.find(key), LogValue(value)) << key;
  }
}

TEST(LapVideoBandViewTest, RightToLeftTheFirstTileStandsRightAndADragReadsTheMirroredSlots) {
  testing::SteppedAnimations animations;
  BandView b;
  b.show({coloured(b.rig.analysed, 0x30D158), coloured(b.rig.next, 0xE5484D), coloured(kThird, 0x0A84FF)});
  b.view->setLayoutDirection(Qt::RightToLeft);  // as a live switch to Arabic does
  testing::drainEvents();
  const auto a = b.id(b.rig.analysed);
  const auto n = b.id(b.rig.next);
  const auto t = b.id(kThird);
  ASSERT_EQ(b.view->grid().columns, 3);
  EXPECT_GT(b.view->tile(a)->geometry().left(), b.view->tile(n)->geometry().left());
  EXPECT_GT(b.view->tile(n)->geometry().left(), b.view->tile(t)->geometry().left());
  // slotBox takes the layout direction into account: slot 0 is the rightmost box here, and the
  // first tile has to fill it.
  EXPECT_EQ(b.view->tile(a)->geometry(), b.view->slotBox(0).toAlignedRect());

  // The rightmost slot is the first: the third lap dragged there goes to the front.
  b.view->startDrag(t);
  // A hit test on unmirrored slots would read this point, at the right end, as slot 2. That is the
  // slot the tile came from, and the order would stay as it was.
  b.view->dragOver(b.view->slotBox(0).center().toPoint());
  EXPECT_EQ(b.view->slotIds(), (std::vector<std::string>{t, a, n}));
  b.view->endDrag(true);
  testing::drainEvents();
  // The tiles are stepped only after the drop, so the geometry check below also shows that a slide
  // still running at the drop reaches its slot.
  animations.step(std::chrono::milliseconds(200));
  testing::drainEvents();
  ASSERT_EQ(b.orders.size(), 1u);
  EXPECT_EQ(b.orders.front(), (std::vector<std::string>{t, a, n}));
  EXPECT_EQ(b.view->tile(t)->geometry(), b.view->slotBox(0).toAlignedRect());
}

TEST(LapVideoBandViewTest, LeavingOrDroppingOutsideSlidesTheTilesBackWithoutTellingThePage) {
  testing::SteppedAnimations animations;
  BandView b;
  b.show({coloured(b.rig.analysed, 0x30D158), coloured(b.rig.next, 0xE5484D), coloured(kThird, 0x0A84FF)});
  const auto arranged = b.view->arrangedIds();

  // Over a slot, then off the band: the tiles go back while the drag goes on.
  b.view->startDrag(arranged[0]);
  b.view->dragOver(b.centreOfSlot(2));
  // Hovering slot 2 with the first tile gives second, third, first, which differs from the
  // arranged order. This makes the return after dragLeft a real change.
  EXPECT_NE(b.view->slotIds(), arranged);
  b.view->dragLeft();
  EXPECT_EQ(b.view->slotIds(), arranged);
  b.view->endDrag(false);
  EXPECT_FALSE(b.view->drag().settling());  // nothing changed: no slide back

  // Dropped outside after a change: the tiles slide back in 180 ms, then settling ends.
  b.view->startDrag(arranged[0]);
  b.view->dragOver(b.centreOfSlot(2));
  testing::drainEvents();
  // Lets the tiles arrive at the hovered order first, so that the cancelled drop has a distance to
  // slide back over.
  animations.step(std::chrono::milliseconds(200));
  b.view->endDrag(false);
  EXPECT_TRUE(b.view->drag().settling());
  // The logical order is restored at once; only the geometry lags behind, and settling covers that
  // time.
  EXPECT_EQ(b.view->slotIds(), arranged);
  testing::drainEvents();
  // 100 ms of the 180 ms have passed, so the slide is still under way. The next 100 ms bring it to
  // 200 ms and past the end.
  animations.step(std::chrono::milliseconds(100));
  EXPECT_TRUE(b.view->drag().settling());
  animations.step(std::chrono::milliseconds(100));
  testing::drainEvents();
  EXPECT_FALSE(b.view->drag().settling());
  for (std::size_t i = 0; i < arranged.size(); ++i) {
    EXPECT_EQ(b.view->tile(arranged[i])->geometry(), b.view->grid().slotRect(static_cast<int>(i)).toAlignedRect());
  }
  EXPECT_TRUE(b.orders.empty());
  EXPECT_TRUE(b.rig.logging.recordsOf("desktop.lap_analysis.video", "Lap analysis video tile moved.").empty());
}

TEST(LapVideoBandViewTest, ASingleTileCannotBeDraggedAndMayHaveThePromptBesideIt) {
  BandView b;
  LapVideoBandViewInputs inputs;
  inputs.besideSingle = [] { return new LapCompareLapBox([] {}); };
  b.show({coloured(b.rig.analysed, 0x30D158)}, inputs);
  // With one tile there is no other slot to move to, so the request is ignored and no drag state
  // begins.
  b.view->startDrag(b.id(b.rig.analysed));
  EXPECT_FALSE(b.view->drag().dragging());

  ASSERT_TRUE(b.view->promptShown());
  auto* prompt = b.view->prompt();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->objectName(), QStringLiteral("lap-analysis-compare-lap"));
  const QRect tile = b.view->tile(b.id(b.rig.analysed))->geometry();
  // right() is the last pixel inside the tile, so + 1 gives its outer edge and 12 is the gap
  // before the prompt. The bottoms line up, with 1 px left for rounding.
  EXPECT_NEAR(prompt->geometry().left(), tile.right() + 1 + 12, 1);
  EXPECT_NEAR(prompt->geometry().bottom(), tile.bottom(), 1);
  EXPECT_NEAR(prompt->width(), 112, 1);

  // Too narrow for the prompt to cost the tile nothing: the tile stands alone.
  b.view->resize(480, 260);
  testing::drainEvents();
  EXPECT_FALSE(b.view->promptShown());
}

}  // namespace
}  // namespace quorvane::desktop
