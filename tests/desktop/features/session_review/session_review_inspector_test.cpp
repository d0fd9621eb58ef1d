/*
 * Builds the session review inspector over hand-made session summaries and checks the texts a
 * reader would see, in English and in Arabic. Each pane test fills a summary, wraps it in a
 * SessionReviewModel, creates the pane under a localized window and drains the event loop before
 * collecting the visible texts. Changing the model's selected lap rebuilds the pane's content, so
 * texts have to be collected again after each selection. Commands reach the tests through
 * callbacks given to the pane, and a null callback stands for a command that is not offered.
 */
#include "desktop/features/session_review/session_review_inspector.h"

#include <gtest/gtest.h>

#include "tests/support/session_lap.h"

#include <QLabel>
#include <QPushButton>

#include "desktop/features/session_cards/session_lap_trend.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

// Forwards however many arguments it gets, so sessionLap's default arguments stay usable, which a
// function pointer would not allow.
constexpr auto lap = [](auto... arguments) { return testing::sessionLap(arguments...); };

// An out lap numbered 1, then timed laps 2, 3 and 4 starting at 95,000, 190,000 and 284,000 ms.
// Lap 3 is the fastest at 94,000 ms. At most three timed laps can be asked for, as times has three
// entries.
SessionRecordingSummary session(int timedLaps = 3) {
  SessionRecordingSummary s;
  s.id = "inspect";
  s.carName = "Coupé";
  // Local time, because the pane's title is expected to read 10:05 in whatever zone the test runs.
  s.startedAt = DateTime::local(2026, 8, 1, 10, 5);
  s.stoppedAt = DateTime::local(2026, 8, 1, 10, 50, 7);
  s.laps.push_back(lap(1, 0, 95000, SessionLapType::out));
  const std::int64_t times[] = {95000, 94000, 250000};
  std::int64_t start = 95000;
  for (int i = 0; i < timedLaps; ++i) {
    // The last argument marks the best lap, so it is set for i == 1, lap 3. With a single timed
    // lap no lap carries the mark.
    s.laps.push_back(lap(i + 2, start, times[i], SessionLapType::timed, i == 1));
    start += times[i];
  }
  return s;
}

// Collects by widget class, so the order of the list says nothing about the layout. Visibility is
// taken relative to root, which works even when the window itself was never shown.
QStringList textsIn(const QWidget& root) {
  QStringList texts;
  for (const auto* label : root.findChildren<DesktopElidedLabel*>()) {
    if (label->isVisibleTo(&root)) texts << label->text();
  }
  for (const auto* label : root.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&root)) texts << label->text();
  }
  for (const auto* button : root.findChildren<QPushButton*>()) {
    if (button->isVisibleTo(&root)) texts << button->text();
  }
  return texts;
}

// Rebuilt children are removed later; let the loop drop them before looking.
QStringList shownTexts(const QWidget& root) {
  testing::drainEvents();
  return textsIn(root);
}

TEST(SessionReviewInspector, SessionFiguresFallBackWithoutAReport) {
  auto window = testing::windowIn("en");
  SessionReviewModel model(session(), 94000, true);
  auto* pane = new SessionReviewInspector({false, &model, nullptr, nullptr, nullptr}, window.get());
  const auto texts = shownTexts(*pane);
  EXPECT_TRUE(texts.contains("Session · 10:05"));
  EXPECT_TRUE(texts.contains("All-time best"));  // the best lap equals the all-time best
  EXPECT_TRUE(texts.contains("3"));               // timed laps counted from the summary
  EXPECT_FALSE(texts.contains("1 outlier"));
  // From 10:05:00 to 10:50:07 is 45 minutes and 7 seconds.
  EXPECT_TRUE(texts.contains("45:07"));
  EXPECT_NE(pane->findChild<SessionLapTrend*>(), nullptr);
  EXPECT_FALSE(texts.contains("Recorded with", Qt::CaseInsensitive));
  EXPECT_FALSE(texts.contains("Notes", Qt::CaseInsensitive));

  // A single timed lap gives no trend to draw, so the chart is expected to be missing altogether.
  SessionReviewModel single(session(1), std::nullopt, false);
  auto* lone = new SessionReviewInspector({false, &single, nullptr, nullptr, nullptr}, window.get());
  testing::drainEvents();
  EXPECT_EQ(lone->findChild<SessionLapTrend*>(), nullptr);
}

// The origin of an import reads once: a session imported without a car of its own does not say "Imported"
// for its car as well.
TEST(SessionReviewInspector, TheSubtitleNamesAnImportsOriginOnce) {
  struct Case {
    const char* name;
    std::string carId, carName;
    std::optional<std::string> importSource;
    std::string weather;
    bool duplicate;
    QString subtitle;
  };
  // The placeholder car is dropped only when an import source is set. The recorded session with
  // the same car keeps "Imported", since that is then the only text its subtitle has.
  const std::vector<Case> cases{
      {"imported VBO, no car", "imported", "Imported", "vbo", "", false, QStringLiteral("Imported · VBO")},
      {"imported CSV, no car, duplicate", "imported", "Imported", "racechrono", "", true,
       QStringLiteral("Imported · RaceChrono · Possible duplicate")},
      {"imported with a chosen car", "car-1", "Coupé", "gpx", "", false, QStringLiteral("Coupé · Imported · GPX")},
      {"recorded", "car-1", "Coupé", std::nullopt, "", false, QStringLiteral("Coupé")},
      {"recorded with the placeholder car", "imported", "Imported", std::nullopt, "", false, QStringLiteral("Imported")},
      {"no car at all", "", "", "nmea", "", false, QStringLiteral("Imported · NMEA")},
  };
  auto window = testing::windowIn("en");
  const auto texts = l10n::appLocalizationsOf(window.get());
  ASSERT_NE(texts, nullptr);
  for (const Case& c : cases) {
    // A fresh summary for each case, so nothing set for one case carries over into the next.
    SessionRecordingSummary s = session();
    s.carId = c.carId;
    s.carName = c.carName;
    s.importSource = c.importSource;
    s.weatherCondition = c.weather;
    EXPECT_EQ(sessionReviewSubtitle(*texts, s, c.duplicate), c.subtitle) << c.name;
  }
  // The pane shows it.
  SessionRecordingSummary imported = session();
  imported.carId = "imported";
  imported.carName = "Imported";
  imported.importSource = "vbo";
  SessionReviewModel model(imported, 94000, true);
  auto* pane = new SessionReviewInspector({false, &model, nullptr, nullptr, nullptr}, window.get());
  const auto shown = shownTexts(*pane);
  EXPECT_TRUE(shown.contains(QStringLiteral("Imported · VBO"))) << shown.join('|').toStdString();
  // QStringList::contains compares whole entries, so this looks for exactly the doubled subtitle
  // and not for a part of a longer one.
  EXPECT_FALSE(shown.contains(QStringLiteral("Imported · Imported · VBO")));
}

// At the inspector's usual width every field's label reads whole in Arabic too, beside "All-time best".
TEST(SessionReviewInspector, ArabicLabelsReadWholeAtTheUsualWidth) {
  auto window = testing::windowIn("ar");
  window->setLayoutDirection(Qt::RightToLeft);
  SessionReviewModel model(session(), 94000, true);
  auto* pane = new SessionReviewInspector({false, &model, nullptr, nullptr, nullptr}, window.get());
  // The width must be fixed and the window shown, so that the layout gives the labels their real
  // widths before any shortening is compared.
  pane->setFixedWidth(280);
  window->resize(280, 900);
  window->show();
  testing::drainEvents();
  int fields = 0;
  for (auto* field : pane->findChildren<DesktopInspectorField*>()) {
    if (!field->isVisibleTo(pane)) continue;
    ++fields;
    // The two texts differ once a label is cut to fit, so equality means it reads whole.
    EXPECT_EQ(field->labelText()->shownText(), field->labelText()->text()) << field->labelText()->text().toStdString();
  }
  // Keeps the loop from passing without having compared anything.
  EXPECT_GE(fields, 5);
}

TEST(SessionReviewInspector, LapComparisonsFollowTheSelectedLap) {
  auto window = testing::windowIn("en");
  SessionReviewModel model(session(), std::nullopt, false);
  std::optional<std::int64_t> analysed;
  // Notes the number of the lap handed over, to show that the analyze button acts on the selected
  // lap.
  auto* pane = new SessionReviewInspector({false, &model, [&](const SessionLapSummary& l) { analysed = l.number; }, nullptr, nullptr},
                                          window.get());
  // The best lap (3): no vs best; it follows lap 2, so vs previous shows.
  auto texts = shownTexts(*pane);
  EXPECT_TRUE(texts.contains("LAP 3", Qt::CaseInsensitive));
  EXPECT_FALSE(texts.contains("vs best"));
  EXPECT_TRUE(texts.contains("vs previous"));
  // Lap 3 took 94,000 ms and lap 2 took 95,000 ms, a difference of -1.00 s.
  EXPECT_TRUE(texts.contains("-1.00"));
  pane->findChild<QPushButton*>(QStringLiteral("session-review-analyze"))->click();
  EXPECT_EQ(analysed, 3);

  // Row 0 is the out lap, so row 1 is lap 2. What precedes it is not a timed lap, hence no
  // comparison with a previous one.
  model.selectLap(model.rows()[1].lap);  // the first timed lap
  texts = shownTexts(*pane);
  EXPECT_TRUE(texts.contains("vs best"));
  EXPECT_FALSE(texts.contains("vs previous"));
}

// The inspector of a lap the logger's clock left untimed names it for the clock and says why it has no lap time,
// in the page's language; it shows the time driven and no comparison with the best or the lap before.
TEST(SessionReviewInspector, ALapTheClockLeftUntimedSaysWhy) {
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    auto window = testing::windowIn(language);
    const auto& t = l10n::l10n(window.get());
    auto s = session();
    // Inserted at index 2, between timed laps 2 and 3, and starting at 190,000 ms where lap 2
    // ends. The same index picks its row below.
    s.laps.insert(s.laps.begin() + 2, lap(0, 190000, 93000, SessionLapType::clockFault));
    SessionReviewModel model(s, std::nullopt, false);
    auto* pane = new SessionReviewInspector({false, &model, nullptr, nullptr, nullptr}, window.get());
    model.selectLap(model.rows()[2].lap);
    const auto texts = shownTexts(*pane);
    EXPECT_TRUE(texts.contains(QString::fromStdString(std::string(t.clockFaultLap())), Qt::CaseInsensitive))
        << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains(QString::fromStdString(std::string(t.outLap())), Qt::CaseInsensitive));
    EXPECT_TRUE(texts.contains(QString::fromStdString(std::string(t.desktopSessionLapClockFaultBody()))));
    EXPECT_NE(pane->findChild<QWidget*>(QStringLiteral("session-review-lap-clock-fault")), nullptr);
    // 93,000 ms is the time driven, 1 minute and 33 seconds, shown although the lap does not count
    // as timed.
    EXPECT_TRUE(texts.contains(QStringLiteral("1:33.00")));
    EXPECT_FALSE(texts.contains(QString::fromStdString(std::string(t.desktopSessionVsBest()))));
    EXPECT_FALSE(texts.contains(QString::fromStdString(std::string(t.desktopSessionVsPrevious()))));
  }
}

TEST(SessionReviewInspector, NotesShowAsPlainTextAndAFailedSaveSaysSo) {
  testing::ScopedAppLogging logging;
  auto window = testing::windowIn("en");
  auto withNotes = session();
  // The angle brackets must come through as typed, here and in the logger's name.
  withNotes.notes = "<b>wet</b> T4";
  withNotes.gpsName = "Logger <x>";
  withNotes.gpsNominalSampleRateHz = 25;
  SessionReviewModel model(withNotes, std::nullopt, false);
  auto* readOnly = new SessionReviewInspector({false, &model, nullptr, nullptr, nullptr}, window.get());
  auto texts = shownTexts(*readOnly);
  EXPECT_TRUE(texts.contains("<b>wet</b> T4"));
  // No save callback was given, so the note can be read but not edited.
  EXPECT_EQ(readOnly->findChild<QPushButton*>(QStringLiteral("session-review-notes-edit")), nullptr);
  EXPECT_TRUE(texts.contains("Recorded with", Qt::CaseInsensitive));
  EXPECT_TRUE(texts.contains("Logger <x> · 25 Hz"));

  QString message;
  auto* editable = new SessionReviewInspector(
      {false, &model, nullptr,
       [](std::optional<std::string>) -> QCoro::Task<void> {
         throw std::runtime_error("offline");
         // Never reached, but it makes the lambda a coroutine: the exception then travels in the
         // task and comes out where the pane awaits it, not out of the call itself.
         co_return;
       },
       [&message](const QString& text) { message = text; }},
      window.get());
  testing::drainEvents();
  EXPECT_EQ(editable->findChild<QPushButton*>(QStringLiteral("session-review-notes-edit"))->text(), "Edit note");
  editable->saveNotesText("dry");
  // The failure is reported through the message callback once the task has been awaited, so the
  // loop runs until a text arrives.
  ASSERT_TRUE(testing::runLoopUntil([&] { return !message.isEmpty(); }));
  EXPECT_EQ(message, "Session details could not be saved.");
}

}  // namespace
}  // namespace quorvane::desktop
