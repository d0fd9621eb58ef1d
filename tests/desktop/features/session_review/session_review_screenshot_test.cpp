// Pictures of the lap table (sectors and footage markers from a fake source) beside the review inspector,
// over six laps of the synthetic circuit, for English and Arabic. It runs only when QUORVANE_SCREENSHOT_DIR
// names a folder, under a real display (Xvfb):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionReviewScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QScreen>
#include <cmath>

#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/features/session_review/session_review_inspector.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/main_loop.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

// Everything is filled in before attach(), so this source never signals a change, and a request
// for sector timing has nothing left to fetch.
class ScreenshotReviewSource final : public SessionReviewSource {
 public:
  SessionReviewPlaybackDataPtr data;
  SessionReviewSectorTimingPtr snapshot;
  std::vector<session_video::SessionVideoSegment> segments;
  SessionReviewPlaybackDataPtr playbackData() const override { return data; }
  SessionReviewSectorTimingPtr sectorTiming() const override { return snapshot; }
  std::vector<session_video::SessionVideoSegment> playableVideoSegments() const override { return segments; }
  void requestSectorTiming() override {}
};

TEST(SessionReviewScreenshot, LapTableBesideTheInspector) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  // Theme and reduced motion are set for the whole application before the first widget is built,
  // so both languages are drawn under the same settings.
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);

  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps = {1.0, 1.03, 0.98, 1.0, 0.35, 1.01};  // the fifth lap crawls: an outlier
  const auto drive = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options);
  // The first crossing ends the out lap, and each pair of neighbouring crossings after it bounds
  // one timed lap, so n crossings give n - 1 timed laps.
  const auto crossings = drive.startFinishCrossingsMs();
  SessionRecordingSummary session;
  session.id = "shots";
  session.carName = "GT86";
  session.weatherCondition = "dry";
  session.gpsName = "RaceBox Mini";
  session.gpsNominalSampleRateHz = 25;
  session.notes = "Cold tyres for the first two laps.";
  session.startedAt = DateTime::local(2026, 8, 1, 10, 5);
  session.stoppedAt = DateTime::local(2026, 8, 1, 10, 5).plusMilliseconds(drive.durationMs());
  SessionLapSummary out;
  out.number = 0;
  out.type = SessionLapType::out;
  out.endedAtMs = std::llround(crossings[0]);
  // The out lap starts at zero, so its duration equals its end time.
  out.durationMs = out.endedAtMs;
  session.laps.push_back(out);
  std::int64_t bestDuration = 0;
  // An index into session.laps, where the out lap already sits at 0; it is therefore one ahead of
  // the loop's i.
  std::size_t bestIndex = 0;
  for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
    SessionLapSummary l;
    l.number = static_cast<std::int64_t>(i + 1);
    l.startedAtMs = std::llround(crossings[i]);
    l.endedAtMs = std::llround(crossings[i + 1]);
    // Taken from the rounded ends, not from the raw crossings, so that start plus duration gives
    // the end exactly and each lap begins on the millisecond where the one before it ended.
    l.durationMs = l.endedAtMs - l.startedAtMs;
    // i is 3 for lap number 4, which gives the table one lap with a missed sector to draw.
    if (i == 3) l.missedSectorIndexes = std::vector<std::int64_t>{1};
    // Zero stands for "no best yet". The strict comparison keeps the earlier lap when two
    // durations are equal.
    if (bestDuration == 0 || l.durationMs < bestDuration) {
      bestDuration = l.durationMs;
      bestIndex = session.laps.size();
    }
    session.laps.push_back(l);
  }
  session.laps[bestIndex].isBest = true;

  for (const char* language : {"en", "ar"}) {
    std::shared_ptr<const l10n::AppLocalizations> texts =
        l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    ScreenshotReviewSource source;
    auto data = std::make_shared<SessionReviewPlaybackData>();
    data->gps = drive.rows();
    data->speedUnit = SpeedUnit::kmh;
    source.data = data;
    std::map<std::int64_t, session_video::SectorMicrosList> sectorTimes;
    for (const auto& l : session.laps) {
      // The out lap and lap 6 get no entry, so the pictures also show rows without sector times.
      if (l.type != SessionLapType::timed || l.number == 6) continue;
      const std::int64_t micros = l.durationMs * 1000;
      // Moves 0, 150 or 300 ms from the second sector to the first, so that the laps differ in
      // more than scale. The sum stays exact because the third sector is the remainder: a 60 s lap
      // numbered 1 gives 18.75 s, 25.05 s and 16.2 s, again 60 s.
      const std::int64_t wobble = (l.number % 3) * 150'000;
      sectorTimes[l.number] = {micros * 31 / 100 + wobble, micros * 42 / 100 - wobble,
                               micros - micros * 31 / 100 - micros * 42 / 100};
    }
    source.snapshot = std::make_shared<session_video::SessionVideoSectorTimingSnapshot>(
        3, std::move(sectorTimes), session_video::SectorMicrosList{}, session_video::SectorMicrosList{});
    // One clip from the start of the session to 20 s before the end of lap 3. Laps from number 4
    // on begin after it ends, so covered and uncovered laps appear in the same table.
    source.segments = {session_video::SessionVideoSegment{.groupId = "g", .sessionStartMs = 0,
                                                          .sessionEndMs = std::llround(crossings[3]) - 20000}};

    QWidget window;
    // The texts and the layout direction go on the window before the table and the inspector are
    // created under it.
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    // Declared after the window although the window is its parent: locals are destroyed in reverse
    // order, so the model goes first and takes itself off the window's list of children. The other
    // way round, the window would try to delete an object on the stack.
    SessionReviewModel model(session, std::nullopt, false, {}, &window);
    model.attach(&source);
    // Waits for the analysis so that the picture shows the finished rows and not an interim state.
    testing::runLoopUntil([&] { return !model.isAnalysing(); });
    auto* table = new SessionLapTable(&model, [](const SessionLapSummary&) {}, true, &window);
    // The stretch of 1 gives the table the width that the fixed 340 pixel inspector leaves free.
    row->addWidget(table, 1);
    auto* inspector = new SessionReviewInspector({false, &model, [](const SessionLapSummary&) {},
                                                  [](std::optional<std::string>) -> QCoro::Task<void> { co_return; },
                                                  nullptr},
                                                 &window);
    inspector->setFixedWidth(340);
    row->addWidget(inspector);
    window.resize(1180, 760);
    window.show();
    // The condition is never true, so this simply runs the event loop for 300 ms, time for the
    // window to appear and paint.
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    // Reads the pixels from the screen, as the display shows them. Where the platform hands back
    // nothing, grab() renders the widget into a pixmap instead.
    QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull()) shot = window.grab();
    const QString path = folder + QStringLiteral("/session_review_%1.png").arg(QString::fromLatin1(language));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
