#include "desktop/features/session_review/session_lap_table.h"

#include <gtest/gtest.h>

#include "tests/support/session_lap.h"

#include <QLabel>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTest>

#include "tests/support/localized_window.h"
#include "l10n/localization_scope.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/app_localizations_lookup.h"

namespace quorvane::desktop {
namespace {

constexpr auto lap = [](auto... arguments) { return testing::sessionLap(arguments...); };

SessionRecordingSummary session() {
  SessionRecordingSummary s;
  s.id = "table";
  auto missed = lap(4, 285200, 96000, SessionLapType::timed);
  missed.missedSectorIndexes = std::vector<std::int64_t>{1};
  s.laps = {lap(1, 0, 95000, SessionLapType::out), lap(2, 95000, 95000, SessionLapType::timed, true),
            lap(3, 190000, 95200, SessionLapType::timed), missed};
  return s;
}

TEST(SessionLapTableRows, ShowDashesGapsSectorsAndAccents) {
  auto window = testing::windowIn("en");
  const auto& texts = l10n::l10n(window.get());
  SessionReviewModel model(session(), std::nullopt, false);
  const SessionLapColumns columns{2, true, true, false, 176};
  const auto& rows = model.rows();

  const auto out = describeSessionLapRow(rows[0], model, columns, texts);
  EXPECT_EQ(out.lapLabel, "Out lap");
  EXPECT_EQ(out.gap, "");  // no gap and not the best: empty
  EXPECT_EQ(out.timeAccent, SessionLapAccent::muted);
  EXPECT_EQ(out.topSpeed, "—");  // no playback data yet
  EXPECT_EQ(out.sectors, (std::vector<QString>{"", ""}));  // no sector list at all

  const auto best = describeSessionLapRow(rows[1], model, columns, texts);
  EXPECT_EQ(best.lapLabel, "2");
  EXPECT_EQ(best.gap, "—");
  EXPECT_TRUE(best.bestStar);
  EXPECT_EQ(best.timeAccent, SessionLapAccent::sessionBest);
  EXPECT_EQ(best.gapAccent, SessionLapAccent::sessionBest);

  const auto slower = describeSessionLapRow(rows[2], model, columns, texts);
  EXPECT_EQ(slower.gap, "+0.20");
  EXPECT_EQ(slower.timeAccent, SessionLapAccent::offTarget);
  EXPECT_EQ(slower.baseAccent, SessionLapAccent::normal);
  EXPECT_FALSE(slower.missedSectors);
  EXPECT_TRUE(describeSessionLapRow(rows[3], model, columns, texts).missedSectors);

  // Sector cells: seconds with two decimals, "—" for a missing or empty entry.
  auto withSectors = rows[2];
  withSectors.sectorMicros = std::vector<std::optional<std::int64_t>>{31'234'000, 0};
  const auto sectors = describeSessionLapRow(withSectors, model, columns, texts);
  EXPECT_EQ(sectors.sectors[0], "31.23");
  EXPECT_EQ(sectors.sectors[1], "—");

  // The session holding the all-time best: the best lap's accent is the all-time one.
  SessionReviewModel allTime(session(), 95000, true);
  EXPECT_EQ(describeSessionLapRow(allTime.rows()[1], allTime, columns, texts).timeAccent,
            SessionLapAccent::allTimeBest);
}

// A lap the logger's clock left untimed in the middle of the session is named for the clock in the page's
// language, never as an out lap; it shows the time it was driven in the muted colour, with no gap, no sectors and
// no best mark, and the best stays the fastest timed lap.
TEST(SessionLapTableRows, ALapTheClockLeftUntimedIsNamedForIt) {
  for (const char* language : {"en", "ar", "fr", "es"}) {
    SCOPED_TRACE(language);
    auto window = testing::windowIn(language);
    const auto& texts = l10n::l10n(window.get());
    SessionRecordingSummary s;
    s.id = "clock";
    auto untimed = lap(0, 190000, 93000, SessionLapType::clockFault);
    untimed.endedAtMs = untimed.startedAtMs + 1'293'000;  // the 20 minutes the clock was set ahead by
    s.laps = {lap(0, 0, 95000, SessionLapType::out), lap(1, 95000, 95000, SessionLapType::timed, true), untimed,
              lap(2, 1'483'000, 96000, SessionLapType::timed)};
    SessionReviewModel model(s, std::nullopt, false);
    const SessionLapColumns columns{2, true, true, false, 176};
    const auto cells = describeSessionLapRow(model.rows()[2], model, columns, texts);
    EXPECT_EQ(cells.lapLabel.toStdString(), std::string(texts.clockFaultLap()));
    EXPECT_NE(cells.lapLabel.toStdString(), std::string(texts.outLap()));
    EXPECT_EQ(cells.time.toStdString(), "1:33.00");
    EXPECT_EQ(cells.timeAccent, SessionLapAccent::muted);
    EXPECT_EQ(cells.baseAccent, SessionLapAccent::muted);
    EXPECT_FALSE(cells.bestStar);
    EXPECT_EQ(cells.gap, "");
    EXPECT_EQ(cells.sectors, (std::vector<QString>{"", ""}));
    ASSERT_NE(model.bestLap(), nullptr);
    EXPECT_EQ(model.bestLap()->number, 1);
    EXPECT_EQ(describeSessionLapRow(model.rows()[0], model, columns, texts).lapLabel.toStdString(),
              std::string(texts.outLap()));
  }
}

void press(QWidget& widget, int key) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

TEST(SessionLapTable, KeysMoveTheSelectionAndEnterOpensOnlyWithAnAction) {
  auto window = testing::windowIn("en");
  SessionReviewModel model(session(), std::nullopt, false);
  std::optional<std::int64_t> opened;
  auto* table = new SessionLapTable(&model, [&](const SessionLapSummary& l) { opened = l.number; }, true, window.get());
  table->resize(700, 300);
  EXPECT_EQ(model.selectedLapKey(), "2-95000");
  press(*table, Qt::Key_Down);
  EXPECT_EQ(model.selectedLapKey(), "3-190000");
  press(*table, Qt::Key_End);
  EXPECT_EQ(model.selectedLapKey(), "4-285200");
  press(*table, Qt::Key_Home);
  EXPECT_EQ(model.selectedLapKey(), "1-0");
  press(*table, Qt::Key_Up);
  EXPECT_EQ(model.selectedLapKey(), "1-0");
  press(*table, Qt::Key_Return);
  EXPECT_EQ(opened, 1);

  // Without an open action Enter is left to the page.
  auto* plain = new SessionLapTable(&model, nullptr, true, window.get());
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  enter.ignore();
  QApplication::sendEvent(plain, &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_EQ(plain->toolTipAt({300, 5}), "");
  EXPECT_EQ(table->toolTipAt({300, 5}), "Click a lap to inspect it. Double-click or press Enter to analyze it.");
}

// The top speed's title in Arabic ("Top · km/h") fits its 88 pixels rather than run into the next column.
TEST(SessionLapTable, ATitleWiderThanItsColumnIsSetToFit) {
  const auto fits = [](const QString& title, double width) {
    return QFontMetricsF(sessionLapHeaderFont(title, width)).horizontalAdvance(title) <= width;
  };
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  const auto word = arabic->desktopSessionLapTableTopSpeed();
  const QString top = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())) + QStringLiteral(" · ") +
                      QString::fromStdString(l10n::localizedSpeedUnitLabel(*arabic, SpeedUnit::kmh));
  EXPECT_TRUE(fits(top, SessionLapColumns::kTopSpeedWidth)) << top.toStdString();
  EXPECT_TRUE(fits(QStringLiteral("Top · mph"), SessionLapColumns::kTopSpeedWidth));
  // A title that fits keeps the theme's face whole.
  EXPECT_EQ(sessionLapHeaderFont(QStringLiteral("Gap"), 84), desktopTheme().font(DesktopTextRole::labelMedium));
}

// A cell that carries a mark explains it under the pointer, in either direction; elsewhere the table's hint.
TEST(SessionLapTable, MarkedCellsExplainThemselvesAndAnEmptySessionSaysSo) {
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    auto window = testing::windowIn(language);
    const bool rtl = QString(language) == "ar";
    window->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    const auto& texts = l10n::l10n(window.get());
    const auto q = [](std::string_view t) { return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); };
    SessionReviewModel model(session(), std::nullopt, false);
    auto* table = new SessionLapTable(&model, [](const SessionLapSummary&) {}, false, window.get());
    table->resize(700, table->sizeHint().height());
    const auto at = [&](double x, int row) {
      return QPointF(rtl ? table->width() - x : x, SessionLapTable::kHeaderHeight + row * SessionLapTable::kRowHeight + 10);
    };
    // Lap 4 skipped a sector: its warning mark stands in the remarks cell after the lap number.
    EXPECT_EQ(table->toolTipAt(at(100, 3)), q(texts.analysisLapMissedSectorsTooltip()));
    EXPECT_EQ(table->toolTipAt(at(100, 2)), q(texts.desktopSessionLapTableHint()));
    EXPECT_EQ(table->toolTipAt(at(40, 3)), q(texts.desktopSessionLapTableHint()));
    EXPECT_FALSE(table->showsNoLaps());

    SessionRecordingSummary empty;
    empty.id = "empty";
    SessionReviewModel none(empty, std::nullopt, false);
    auto* nothing = new SessionLapTable(&none, nullptr, false, window.get());
    EXPECT_TRUE(nothing->showsNoLaps());
    nothing->resize(500, nothing->sizeHint().height());
    EXPECT_LT(nothing->height(), SessionLapTable::kHeaderHeight + SessionLapTable::kRowHeight * 3);
    auto* text = nothing->findChild<QLabel*>(QStringLiteral("session-lap-table-empty"));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->isHidden());
    EXPECT_EQ(text->text(), q(texts.desktopSessionNoLaps()));
    EXPECT_TRUE(table->findChild<QLabel*>(QStringLiteral("session-lap-table-empty"))->isHidden());
  }
}

TEST(SessionLapTable, HeaderClicksSortAndRowClicksSelectInTableOrder) {
  auto window = testing::windowIn("en");
  SessionReviewModel model(session(), std::nullopt, false);
  auto* table = new SessionLapTable(&model, nullptr, false, window.get());
  table->resize(700, table->sizeHint().height());
  table->clickHeader(SessionLapColumn::time);
  table->clickHeader(SessionLapColumn::time);  // slowest first
  EXPECT_EQ(table->sortedRows().front().lap.number, 4);
  QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(300, SessionLapTable::kHeaderHeight + 5));
  EXPECT_EQ(model.selectedLapKey(), "4-285200");
  EXPECT_EQ(table->height(), SessionLapTable::kHeaderHeight + 4 * SessionLapTable::kRowHeight);
}

}  // namespace
}  // namespace quorvane::desktop
