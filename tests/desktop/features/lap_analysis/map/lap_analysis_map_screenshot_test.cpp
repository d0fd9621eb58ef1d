// Pictures of the lap map panel over generated satellite tiles: three laps with their cars, a highlighted
// sector, rotation arrows, the corner pill and the rotation dial, at the whole-lap view and zoomed in, for
// English and Arabic. It runs only when QUORVANE_SCREENSHOT_DIR names a folder, under a real display (Xvfb):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='LapAnalysisMapScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>

#include "desktop/features/lap_analysis/map/lap_analysis_map_panel.h"
#include "desktop/features/track_map/desktop_track_map.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/track_map/track_map_fixture.h"
#include "tests/support/fake_tile_server.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using namespace track_map_testing;

// One lap as the picture shows it: its offset in metres from the circuit's line, how far round in
// metres its car stands, and the colour used for its car. The rotation arrows and the panel's
// rotation colours take theirs from the first two entries.
struct DrawnLap {
  double lateralMetres;
  double carMetres;
  QColor colour;
};

// Makes no checks of its own: the result is one PNG per language, to be looked at by a person. The
// skip comes before the folder, the theme and the tile server are touched, so an ordinary run
// leaves nothing behind.
TEST(LapAnalysisMapScreenshot, ThreeLapsWithAHighlightedSectorAndTheDial) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  // Set before a panel exists, so the pictures do not depend on how far an animation has got.
  setDesktopPrefersReducedMotion(true);
  testing::FakeTileServer tiles;
  const auto& c = desktopTheme().colors();
  // The cars stand at 905, 880 and 925 m, inside the 700 to 1750 m window used below, and the
  // lines lie 2.5 m to either side of the first lap so that they can be told apart.
  const DrawnLap laps[] = {{0, 905, c.primary}, {2.5, 880, c.tertiary}, {-2.5, 925, QColor(0xC0, 0x84, 0xFC)}};

  const auto outline = circuitLine(8);
  LapAnalysisMapLaps lapInputs{outline, 3, circuitPoint(150), {circuitPoint(700), circuitPoint(1750)}, nullptr};
  LapRotationArrowMemo memo;
  int identity = 0;
  lapInputs.arrows = memo.arrowsFor(
      true, &identity,
      [] {
        std::vector<LapRotationApex> apexes;
        for (double d : {905.0, 1320.0, 1905.0}) {
          const auto p = mapCircuit().pointAt(d);
          // The two headings lie 10° apart, 6° to one side of the circuit's own direction and 4°
          // to the other, so the arrows of the two laps do not cover each other.
          apexes.push_back({p.latitude, p.longitude, p.headingDegrees + 6, p.headingDegrees - 4});
        }
        return apexes;
      },
      laps[0].colour, laps[1].colour);
  LapAnalysisMapCursor cursor;
  static std::vector<TrackOutline> trails;
  // The analysed lap is painted last, on top.
  for (int i = 2; i >= 0; --i) {
    trails.push_back(circuitLine(2, laps[i].lateralMetres));
    cursor.cars.push_back({circuitPoint(laps[i].carMetres), laps[i].colour, i == 1, trails.back()});
  }
  // The followed point is the first lap's car, and the window has the same two distances as the
  // sector marks in lapInputs, so the highlighted stretch ends exactly on them.
  cursor.follow = circuitPoint(laps[0].carMetres);
  cursor.windowStart = circuitPoint(700);
  cursor.windowEnd = circuitPoint(1750);
  cursor.cornerName = QStringLiteral("Hairpin");
  LapCornerRotationDialValues dial;
  dial.name = QStringLiteral("Hairpin");
  dial.shortName = QStringLiteral("T4");
  dial.totalRotationDegrees = 178;
  dial.apexPercent = 51;
  dial.referenceApexPercent = 47;
  // While turning, the dial compares the live rotations, 96 − 84 = +12°. The apex percentages
  // would give (51 − 47) % of 178°, about +7°, so the picture shows which pair is in use.
  dial.phase = LapRotationDialPhase::turning;
  dial.rotationDegrees = 96;
  dial.referenceRotationDegrees = 84;
  // Both slip angles are set because the dial leaves the slip figures out when one is missing.
  dial.slipDegrees = 3.4;
  dial.referenceSlipDegrees = 1.8;
  cursor.rotation = dial;

  for (const char* language : {"en", "ar"}) {
    std::shared_ptr<const l10n::AppLocalizations> texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    QWidget window;
    // Installed on the window before the panels are created as its children, so they find these
    // texts from the start.
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    window.setObjectName(QStringLiteral("shot"));
    window.setStyleSheet(QStringLiteral("QWidget#shot { background: %1; }").arg(cssColor(c.surface)));
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    std::vector<LapAnalysisMapPanel*> panels;
    for (int i = 0; i < 2; ++i) {
      // The window owns the panels, and it lives on the stack of this loop pass. The raw pointers
      // in the vector are therefore valid until the pass ends.
      auto* panel = new LapAnalysisMapPanel(tiles.origin(), &window);
      // The minimum widths 520 + 380, the 12 px spacing and two 12 px margins make 936, and the
      // height makes 584, so both panels fit in the 950 × 590 window.
      panel->setMinimumSize(i == 0 ? 520 : 380, 560);
      row->addWidget(panel);
      panels.push_back(panel);
    }
    window.resize(950, 590);
    window.show();
    testing::drainEvents();
    for (auto* panel : panels) {
      panel->setSatellite(true);
      panel->setLaps(lapInputs);
      panel->setDialEnabled(true);
      panel->setRotationColours(laps[0].colour, laps[1].colour);
      panel->setCursorState(cursor);
    }
    testing::drainEvents();
    // The first panel keeps the whole-lap view. The second gets the cursor state again after the
    // zoom, so the followed car is applied at the new scale.
    panels[1]->map()->zoomBy(1.5);
    panels[1]->setCursorState(cursor);
    // Starting at -1 keeps the first check from passing. The wait ends when two checks in a row
    // see the same request count above zero: counts of 4, 9, 9 end it at the third check. It gives
    // up after 4 s, and the picture is then taken anyway.
    int seen = -1;
    testing::runLoopUntil([&] {
      const bool settled = tiles.requests() == seen;
      seen = tiles.requests();
      return settled && seen > 0;
    }, std::chrono::milliseconds(4000));
    // The condition is never true, so the event loop runs for the full 400 ms and tiles that were
    // just requested can still arrive and be painted.
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(400));
    window.grab().save(QDir(folder).filePath(QStringLiteral("lap_map_panel_%1.png").arg(QString::fromLatin1(language))));
  }
}

}  // namespace
}  // namespace quorvane::desktop
