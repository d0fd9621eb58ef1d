#include "desktop/features/session_video/session_video_sync_controls.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/platform/async/completer.h"
#include "core/platform/power/screen_wake_lock.h"
#include "desktop/features/session_video/session_audio_auto_sync_dialog.h"
#include "desktop/features/session_video/session_video_alignment_ribbon.h"
#include "desktop/features/session_video/session_video_clip_selector.h"
#include "desktop/features/session_video/session_video_sync_details_dialog.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/alignment_ribbon_calls.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using video_sync::VideoAutoSyncMethod;
using video_sync::VideoAutoSyncMethodOutcome;
using video_sync::VideoAutoSyncUnavailableReason;
using std::chrono::milliseconds;

const l10n::AppLocalizations& english() {
  static const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  return *texts;
}

template <typename T = QWidget>
T* child(const QWidget* parent, const QString& name) {
  return parent->findChild<T*>(name);
}

// ---- Sync bar

TEST(SyncControlsTextTest, OffsetsAndAudioSourcesReadAsTheBarShowsThem) {
  const struct {
    std::int64_t ms;
    const char* text;
  } offsets[] = {{1'500, "Telemetry +1.50s"}, {2'000, "Telemetry +2s"}, {-33, "Telemetry -0.03s"},
                 {0, "Telemetry +0s"},      {1'001, "Telemetry +1.00s"}, {-2'000, "Telemetry -2s"},
                 {-2'010, "Telemetry -2.01s"}};
  for (const auto& c : offsets) EXPECT_EQ(formatSessionVideoSyncOffset(milliseconds(c.ms), english()), c.text);

  using S = SessionVideoSyncStatus;
  const struct {
    std::optional<std::string> source;
    S status;
  } sources[] = {{"chirp", S::autoChirp},        {"soundMatch", S::autoChirp}, {"rpm", S::autoRpm},
                 {"goproGps", S::autoGps},       {"captureWindow", S::estimated}, {"recordingClock", S::estimated},
                 {"loudness", S::estimated},     {"manual", S::manual},       {"Chirp", S::unsynced},
                 {"phoneClock", S::unsynced},    {std::nullopt, S::unsynced}};
  for (const auto& c : sources) EXPECT_EQ(sessionAudioSyncStatus(c.source), c.status) << c.source.value_or("none");
  EXPECT_EQ(sessionVideoSyncStatusLabel(S::unsynced, english()), QStringLiteral("Not synced"));
  EXPECT_EQ(sessionVideoSyncStatusColor(S::unsynced), desktopTheme().colors().error);
}

struct BarCalls {
  int saves = 0, discards = 0, details = 0, autos = 0, earlier = 0, later = 0;
};

SessionVideoSyncControlsInputs clipBar(BarCalls& calls) {
  SessionVideoSyncControlsInputs in;
  in.status = SessionVideoSyncStatus::manual;
  in.offset = milliseconds(1'500);
  in.onSave = [&] { ++calls.saves; };
  in.onDiscard = [&] { ++calls.discards; };
  in.onShowDetails = [&] { ++calls.details; };
  in.onAutoSync = [&] { ++calls.autos; };
  in.onNudgeEarlier = [&] { ++calls.earlier; };
  in.onNudgeLater = [&] { ++calls.later; };
  return in;
}

TEST(SyncControlsBarTest, ButtonsFollowUnsavedAndSavingAndTheAudioFormLeavesCancelAndNudgesOut) {
  BarCalls calls;
  const struct {
    bool unsaved;
    bool saving;
    bool saveEnabled;
    bool nudgesEnabled;
    bool spinner;
  } cases[] = {
      {false, false, false, true, false},
      {true, false, true, true, false},
      {true, true, false, false, true},
  };
  for (const auto& c : cases) {
    auto in = clipBar(calls);
    in.hasUnsavedChanges = c.unsaved;
    in.isSaving = c.saving;
    SessionVideoSyncControls bar(in);
    EXPECT_EQ(child<QPushButton>(&bar, "sync-save")->isEnabled(), c.saveEnabled);
    EXPECT_EQ(child<QPushButton>(&bar, "sync-cancel")->isEnabled(), c.saveEnabled);
    EXPECT_EQ(child<QToolButton>(&bar, "sync-nudge-earlier")->isEnabled(), c.nudgesEnabled);
    EXPECT_EQ(child<QToolButton>(&bar, "sync-nudge-later")->isEnabled(), c.nudgesEnabled);
    EXPECT_EQ(child(&bar, "sync-save-spinner") != nullptr, c.spinner);
  }
  auto in = clipBar(calls);
  in.hasUnsavedChanges = true;
  SessionVideoSyncControls bar(in);
  bar.show();
  child<QPushButton>(&bar, "sync-save")->click();
  child<QPushButton>(&bar, "sync-cancel")->click();
  child<QPushButton>(&bar, "sync-auto")->click();
  child<QToolButton>(&bar, "sync-nudge-earlier")->click();
  child<QToolButton>(&bar, "sync-nudge-later")->click();
  auto* status = child(&bar, "sync-status-header");
  QTest::mouseClick(status, Qt::LeftButton);
  EXPECT_EQ(calls.saves, 1);
  EXPECT_EQ(calls.discards, 1);
  EXPECT_EQ(calls.autos, 1);
  EXPECT_EQ(calls.earlier, 1);
  EXPECT_EQ(calls.later, 1);
  EXPECT_EQ(calls.details, 1);
  EXPECT_EQ(child<QLabel>(&bar, "desktop-sync-offset")->text(), QStringLiteral("Telemetry \u2066+1.50s\u2069"));

  // The audio form: no Cancel, no nudges, Save never enabled; a running detection spins in Auto.
  SessionVideoSyncControlsInputs audio;
  audio.status = sessionAudioSyncStatus(std::nullopt);
  audio.onAutoSync = [&] { ++calls.autos; };
  audio.isAutoSyncRunning = true;
  SessionVideoSyncControls audioBar(audio);
  EXPECT_EQ(child(&audioBar, "sync-cancel"), nullptr);
  EXPECT_EQ(child(&audioBar, "sync-nudge-earlier"), nullptr);
  EXPECT_FALSE(child<QPushButton>(&audioBar, "sync-save")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(&audioBar, "sync-auto")->isEnabled());
  EXPECT_NE(child(&audioBar, "sync-auto-spinner"), nullptr);
}

TEST(SyncControlsBarTest, ANarrowBarStacksTheStatusAboveTheActions) {
  BarCalls calls;
  SessionVideoSyncControls bar(clipBar(calls));
  const int fits = static_cast<int>(std::ceil(bar.actionsWidth())) + 8 + 148 + 14;
  bar.resize(fits, 120);
  bar.show();
  EXPECT_TRUE(bar.inOneRow());
  bar.resize(fits - 1, 120);
  EXPECT_FALSE(bar.inOneRow());
  bar.resize(fits + 200, 120);
  EXPECT_TRUE(bar.inOneRow());
}

// ---- Ribbon

using RibbonCalls = testing::AlignmentRibbonCalls;

struct RibbonFixture {
  RibbonCalls calls;
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot> playhead;
  std::int64_t playheadMs = 10'000;
  std::unique_ptr<SessionVideoAlignmentRibbon> ribbon;

  SessionVideoAlignmentRibbonInputs inputs(bool enabled = true) {
    SessionVideoAlignmentRibbonInputs in;
    in.enabled = enabled;
    in.offsetMs = 1'000;
    in.playhead = &playhead;
    in.telemetryPlayheadMs = [this] { return playheadMs; };
    in.speedPoints = std::make_shared<std::vector<SessionVideoAlignmentPoint>>(
        std::vector<SessionVideoAlignmentPoint>{{9'000, 50}, {11'000, 120}});
    in.callbacks = calls.callbacks();
    return in;
  }
  explicit RibbonFixture(bool enabled = true) {
    ribbon = std::make_unique<SessionVideoAlignmentRibbon>(inputs(enabled));
    ribbon->resize(800, 240);
    ribbon->show();
    testing::drainEvents();
  }
  QWidget* canvas() const { return ribbon->findChild<QWidget*>(QStringLiteral("sync-ribbon-canvas")); }
  void drag(int y, int fromX, int toX) {
    QTest::mousePress(canvas(), Qt::LeftButton, {}, QPoint(fromX, y));
    QTest::mouseMove(canvas(), QPoint(toX, y));
    QTest::mouseRelease(canvas(), Qt::LeftButton, {}, QPoint(toX, y));
  }
};

TEST(AlignmentRibbonControlTest, DragsOnEachZoneMoveTheirBandAndReleaseCommitsOnce) {
  const struct {
    int y;
    std::vector<std::string> calls;
  } cases[] = {
      {130, {"band telemetry", "preview 1080", "commit 1080"}},
      {80, {"band video", "preview 920", "commit 920"}},
      {20, {"band both", "playhead 9920", "settle 9920"}},
  };
  for (const auto& c : cases) {
    RibbonFixture f;
    f.drag(c.y, 300, 310);
    EXPECT_EQ(f.calls.calls, c.calls) << c.y;
    EXPECT_TRUE(f.ribbon->findChild<QLabel*>(QStringLiteral("sync-ribbon-pill"))->isHidden());
  }
  // A drag back to where it started cancels.
  RibbonFixture f;
  QTest::mousePress(f.canvas(), Qt::LeftButton, {}, QPoint(300, 80));
  QTest::mouseMove(f.canvas(), QPoint(320, 80));
  auto* pill = f.ribbon->findChild<QLabel*>(QStringLiteral("sync-ribbon-pill"));
  EXPECT_TRUE(pill->isVisible());
  EXPECT_EQ(pill->text(), QStringLiteral("+0.840s  \u00B7  \u0394 -0.160s"));
  QTest::mouseMove(f.canvas(), QPoint(300, 80));
  QTest::mouseRelease(f.canvas(), Qt::LeftButton, {}, QPoint(300, 80));
  EXPECT_EQ(f.calls.calls.back(), "cancel");
}

TEST(AlignmentRibbonControlTest, PinchesZoomWithinTheLimitsAndAPinchAloneCancels) {
  RibbonFixture f;
  const QPointF at(400, 80);
  const auto send = [&](Qt::NativeGestureType type, double value) {
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, f.canvas()->mapToGlobal(at),
                              value, QPointF());
    QApplication::sendEvent(f.canvas(), &event);
  };
  send(Qt::BeginNativeGesture, 0);
  send(Qt::ZoomNativeGesture, 1.0);  // scale 2: 8 → 4 ms/px
  EXPECT_DOUBLE_EQ(f.ribbon->zoom(), 4.0);
  send(Qt::ZoomNativeGesture, 9.0);  // scale 20: 8 / 20, clamped to 2
  EXPECT_DOUBLE_EQ(f.ribbon->zoom(), 2.0);
  send(Qt::ZoomNativeGesture, -0.999);  // scale 0.02: 400, clamped to 40
  EXPECT_DOUBLE_EQ(f.ribbon->zoom(), 40.0);
  send(Qt::EndNativeGesture, 0);
  EXPECT_EQ(f.calls.calls, (std::vector<std::string>{"band video", "cancel"}));
  EXPECT_FALSE(f.ribbon->findChild<QToolButton*>(QStringLiteral("sync-ribbon-zoom-out"))->isEnabled());
  EXPECT_TRUE(f.ribbon->findChild<QToolButton*>(QStringLiteral("sync-ribbon-zoom-in"))->isEnabled());
  // An audio track allows zooming out to 2000 ms/px; going back to a clip lowers the zoom to 40.
  auto audio = f.inputs();
  audio.maxMsPerPx = kAlignmentAudioMaxMsPerPx;
  f.ribbon->setInputs(audio);
  for (int i = 0; i < 10; ++i) f.ribbon->findChild<QToolButton*>(QStringLiteral("sync-ribbon-zoom-out"))->click();
  EXPECT_DOUBLE_EQ(f.ribbon->zoom(), 2000.0);
  f.ribbon->setInputs(f.inputs());
  EXPECT_DOUBLE_EQ(f.ribbon->zoom(), 40.0);
}

TEST(AlignmentRibbonControlTest, ArrowKeysStepOncePerPressByTheirModifiers) {
  RibbonFixture f;
  f.ribbon->setFocus();
  ASSERT_TRUE(f.ribbon->hasFocus());
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::int64_t offset;
  } cases[] = {
      {Qt::Key_Right, Qt::NoModifier, 1'033},          {Qt::Key_Left, Qt::NoModifier, 967},
      {Qt::Key_Right, Qt::ShiftModifier, 2'000},       {Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, -9'000},
      {Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier, 61'000},
  };
  for (const auto& c : cases) {
    f.calls.calls.clear();
    QTest::keyPress(f.ribbon.get(), c.key, c.modifiers);
    EXPECT_EQ(f.calls.calls, (std::vector<std::string>{"band video", "commit " + std::to_string(c.offset)}));
  }
  // Key repeats while the key is held move nothing more.
  f.calls.calls.clear();
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(f.ribbon.get(), &repeat);
  EXPECT_TRUE(f.calls.calls.empty());
  EXPECT_TRUE(repeat.isAccepted());

  // The accessible slider steps by a frame too.
  auto* accessible = QAccessible::queryAccessibleInterface(f.ribbon.get());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Slider);
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("+1.000s"));
  accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(f.calls.calls, (std::vector<std::string>{"band video", "commit 1033"}));
}

TEST(AlignmentRibbonControlTest, ADisabledRibbonIgnoresGesturesKeysAndHeaderButtonsButStillPaints) {
  RibbonFixture f(false);
  f.drag(80, 300, 340);
  EXPECT_EQ(f.ribbon->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(f.ribbon->hasFocus());
  QTest::keyClick(f.ribbon.get(), Qt::Key_Right);
  f.ribbon->stepFrame(1);
  EXPECT_TRUE(f.calls.calls.empty());
  for (const char* key : {"sync-ribbon-enter-offset", "sync-ribbon-zoom-out", "sync-ribbon-zoom-in"}) {
    EXPECT_FALSE(f.ribbon->findChild<QToolButton*>(QString::fromLatin1(key))->isEnabled()) << key;
  }
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(f.ribbon.get())->state().disabled);
  EXPECT_GE(f.ribbon->paintCount(), 1);
}

TEST(AlignmentRibbonControlTest, PlaybackRepaintsAtMostOncePerThirtyThreeMilliseconds) {
  RibbonFixture f;
  testing::drainEvents();
  const auto before = f.ribbon->paintCount();
  // Five moves inside one 33 ms bucket, then one into the next.
  for (const std::int64_t ms : {9'999 + 1, 10'005, 10'010, 10'020, 10'031}) {
    f.playheadMs = ms;
    f.playhead.set({});
    testing::drainEvents();
  }
  EXPECT_EQ(f.ribbon->paintCount(), before);
  f.playheadMs = 10'032;
  f.playhead.set({});
  testing::drainEvents();
  EXPECT_EQ(f.ribbon->paintCount(), before + 1);
  // Inputs that paint the same picture do not paint again.
  f.ribbon->setInputs(f.ribbon->inputs());
  testing::drainEvents();
  EXPECT_EQ(f.ribbon->paintCount(), before + 1);
}

TEST(AlignmentRibbonControlTest, TheOffsetDialogRefusesTextOutsideTheGrammarAndCommitsAValue) {
  RibbonFixture f;
  f.ribbon->findChild<QToolButton*>(QStringLiteral("sync-ribbon-enter-offset"))->click();
  auto* dialog = f.ribbon->offsetDialog();
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("sync-ribbon-offset-field"));
  auto* error = dialog->findChild<QLabel*>(QStringLiteral("sync-ribbon-offset-error"));
  EXPECT_EQ(field->text(), QStringLiteral("+1.000s"));
  field->setText(QStringLiteral("1:60"));
  dialog->findChild<QPushButton*>(QStringLiteral("sync-ribbon-offset-apply"))->click();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(error->isHidden());
  EXPECT_EQ(error->text(), QStringLiteral("Enter a time such as 50:12.5 or 1:02:03"));
  QTest::keyClicks(field, QStringLiteral("x"));
  EXPECT_TRUE(error->isHidden());
  field->setText(QStringLiteral("50:12.5"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(f.calls.calls, (std::vector<std::string>{"band video", "commit 3012500"}));
  testing::drainEvents();
  EXPECT_EQ(f.ribbon->offsetDialog(), nullptr);

  // Cancel returns nothing.
  f.calls.calls.clear();
  f.ribbon->openOffsetDialog();
  f.ribbon->offsetDialog()->findChild<QPushButton*>(QStringLiteral("sync-ribbon-offset-cancel"))->click();
  EXPECT_TRUE(f.calls.calls.empty());
}

TEST(AlignmentRibbonControlTest, ANarrowHeaderPutsTheHintUnderTheTitle) {
  RibbonFixture f;
  EXPECT_TRUE(f.ribbon->headerInOneRow());
  f.ribbon->resize(260, 240);
  testing::drainEvents();
  EXPECT_FALSE(f.ribbon->headerInOneRow());
}

// ---- Sync details dialog

TEST(SyncDetailsTextTest, OutcomesReadAsTheirMethodAndResult) {
  using M = VideoAutoSyncMethod;
  using R = VideoAutoSyncUnavailableReason;
  const struct {
    VideoAutoSyncMethodOutcome outcome;
    SyncOutcomeLook look;
    const char* text;
  } cases[] = {
      {{.method = M::chirp, .ran = true}, SyncOutcomeLook::notDetected, "Sync chirp — not detected"},
      // GPS fixes were read, but the clip's route spanned too little ground to compare.
      {{.method = M::goproGps, .ran = true, .clipMovedTooLittle = true}, SyncOutcomeLook::notDetected,
       "GoPro GPS — GPS found, but the clip moved too little to match"},
      {{.method = M::captureWindow, .ran = true, .found = true, .offsetMs = -1'234}, SyncOutcomeLook::estimated,
       "Camera timer — estimated (-1.234s)"},
      {{.method = M::rpm, .ran = true, .found = true, .applied = true, .offsetMs = 500}, SyncOutcomeLook::detectedApplied,
       "Engine revs — detected (+0.500s)"},
      {{.method = M::goproGps, .ran = true, .found = true, .offsetMs = 61'000,
        .confidence = video_sync::VideoAutoSyncConfidence::high},
       SyncOutcomeLook::detected, "GoPro GPS — detected (+61.000s)"},
      {{.method = M::soundMatch, .ran = true, .found = true, .offsetMs = 20}, SyncOutcomeLook::detectedLowConfidence,
       "Synced clip’s sound — detected but uncertain (+0.020s)"},
      {{.method = M::chirp, .unavailableReason = R::noSlates}, SyncOutcomeLook::unavailable,
       "Sync chirp — no sync tones were recorded in this session"},
      {{.method = M::chirp, .unavailableReason = R::phoneClipPlacedAtFirstFrame}, SyncOutcomeLook::unavailable,
       "Sync chirp — not used for this phone’s own video"},
      {{.method = M::recordingClock}, SyncOutcomeLook::unavailable, "Recorder timecode — not available"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(syncOutcomeLook(c.outcome), c.look) << c.text;
    EXPECT_EQ(syncOutcomeText(c.outcome, english()), c.text);
  }
}

// A controller whose detection reports what the test says and waits until the test lets it finish.
struct ControlledAutoSync {
  std::optional<Completer<std::optional<video_sync::VideoAutoSyncBreakdown>>> pending;
  std::vector<std::optional<VideoAutoSyncMethod>> runs;
  std::unique_ptr<video_sync::SessionVideoAutoSyncController> controller;

  explicit ControlledAutoSync(std::set<VideoAutoSyncMethod> available, std::optional<std::int64_t> autoOffsetMs = {},
                              std::int64_t workingOffsetMs = 0) {
    controller = std::make_unique<video_sync::SessionVideoAutoSyncController>(
        [this](std::string, video_sync::SessionVideoAutoSyncController::ReportFunction report, video_sync::VideoAutoSyncMode,
               std::optional<VideoAutoSyncMethod> only,
               std::optional<std::int64_t>) -> QCoro::Task<std::optional<video_sync::VideoAutoSyncBreakdown>> {
          runs.push_back(only);
          report(only.value_or(VideoAutoSyncMethod::chirp), std::nullopt);
          pending.emplace();
          auto waiting = pending->future().wait();
          co_return co_await std::move(waiting);
        },
        [](std::string, std::int64_t, std::string) -> QCoro::Task<bool> { co_return true; });
    controller->configureSelection({.targetId = std::string("group"),
                                    .workingOffsetMs = workingOffsetMs,
                                    .autoOffsetMs = autoOffsetMs,
                                    .autoSource = autoOffsetMs ? std::optional<std::string>("chirp") : std::nullopt,
                                    .availableMethods = std::move(available)});
  }
};

SessionVideoSyncDetailsInputs detailsFor(ControlledAutoSync& sync, std::vector<std::string>* calls) {
  SessionVideoSyncDetailsInputs in;
  in.controller = sync.controller.get();
  in.methods = {VideoAutoSyncMethod::chirp, VideoAutoSyncMethod::goproGps, VideoAutoSyncMethod::rpm,
                VideoAutoSyncMethod::phoneClock};
  in.statusOf = [] { return SessionVideoSyncStatus::autoChirp; };
  in.onRunAll = [calls, &sync] {
    calls->push_back("run all");
    auto running = sync.controller->run();
  };
  in.onRunMethod = [calls](VideoAutoSyncMethod m) { calls->push_back(std::string("run ") + video_sync::videoAutoSyncMethodName(m)); };
  in.onApply = [calls](VideoAutoSyncMethodOutcome o) { calls->push_back("apply " + std::to_string(*o.offsetMs)); };
  in.onRestoreAuto = [calls] { calls->push_back("restore"); };
  in.notice = std::make_shared<SyncNotice>();
  return in;
}

TEST(SyncDetailsDialogTest, RowsOfferApplyRunAloneAndRestoreByTheControllersState) {
  using M = VideoAutoSyncMethod;
  ControlledAutoSync sync({M::chirp, M::rpm, M::phoneClock}, 1'000, 1'000);
  std::vector<std::string> calls;
  auto in = detailsFor(sync, &calls);
  const auto holders = ScreenWakeLock::holderCount();
  QPointer<SessionVideoSyncDetailsDialog> dialog = showSessionVideoSyncDetailsDialog(nullptr, in);
  EXPECT_EQ(ScreenWakeLock::holderCount(), holders + 1);
  // The automatic find in use: a filled check, no Apply, no Restore; unavailable GPS; no run-alone for the phone clock.
  EXPECT_EQ(child<QLabel>(dialog, "sync-method-text-chirp")->text(), QStringLiteral("Sync chirp — detected (+1.000s)"));
  EXPECT_EQ(child(dialog, "sync-method-apply-chirp"), nullptr);
  EXPECT_EQ(child(dialog, "sync-restore-auto"), nullptr);
  EXPECT_NE(child(dialog, "sync-method-run-chirp"), nullptr);
  EXPECT_EQ(child(dialog, "sync-method-run-goproGps"), nullptr);
  EXPECT_EQ(child(dialog, "sync-method-run-phoneClock"), nullptr);
  EXPECT_EQ(child<QLabel>(dialog, "sync-method-text-rpm")->text(), QStringLiteral("Engine revs — not run"));
  EXPECT_EQ(child<QLabel>(dialog, "sync-method-text-goproGps")->text(), QStringLiteral("GoPro GPS — not available"));

  // Dragged away from the find: Apply and Restore come back.
  sync.controller->updateWorkingOffset(1'500);
  testing::drainEvents();
  ASSERT_NE(child(dialog, "sync-method-apply-chirp"), nullptr);
  ASSERT_NE(child(dialog, "sync-restore-auto"), nullptr);
  child<QPushButton>(dialog, "sync-method-apply-chirp")->click();
  child<QToolButton>(dialog, "sync-method-run-rpm")->click();

  // During a run: the Run button spins, the analysed row says so, nothing else can start.
  child<QPushButton>(dialog, "sync-detect-auto")->click();
  testing::drainEvents();
  EXPECT_NE(child(dialog, "sync-detect-auto-spinner"), nullptr);
  EXPECT_FALSE(child<QPushButton>(dialog, "sync-detect-auto")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(dialog, "sync-restore-auto")->isEnabled());
  EXPECT_EQ(child<QLabel>(dialog, "sync-method-text-chirp")->text(), QStringLiteral("Sync chirp — analysing…"));
  for (const char* key : {"sync-method-run-chirp", "sync-method-run-rpm"}) {
    if (auto* button = child<QToolButton>(dialog, QString::fromLatin1(key))) EXPECT_FALSE(button->isEnabled()) << key;
  }
  EXPECT_EQ(child(dialog, "sync-method-apply-chirp"), nullptr);
  child<QPushButton>(dialog, "sync-detect-auto")->click();  // disabled: no second run
  EXPECT_EQ(sync.runs.size(), 1u);
  sync.pending->complete(video_sync::VideoAutoSyncBreakdown{});
  testing::drainEvents();
  EXPECT_EQ(calls, (std::vector<std::string>{"apply 1000", "run rpm", "run all"}));

  // The notice follows the workspace.
  in.notice->set(std::string("Found a match. Choose Apply to use it."));
  testing::drainEvents();
  EXPECT_EQ(child<QLabel>(dialog, "sync-log-notice")->text(), QStringLiteral("Found a match. Choose Apply to use it."));

  child<QPushButton>(dialog, "sync-details-close")->click();
  testing::drainEvents();
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(ScreenWakeLock::holderCount(), holders);
}

TEST(SyncDetailsDialogTest, AClipThatCannotRunOffersNoRunAndThePhoneClipRowExplainsWhy) {
  using M = VideoAutoSyncMethod;
  ControlledAutoSync sync({M::phoneClock});
  std::vector<std::string> calls;
  auto in = detailsFor(sync, &calls);
  auto* dialog = showSessionVideoSyncDetailsDialog(nullptr, in);
  EXPECT_EQ(child(dialog, "sync-detect-auto"), nullptr);
  EXPECT_EQ(child(dialog, "sync-method-run-chirp"), nullptr);
  dialog->close();
  testing::drainEvents();

  // A phone clip's chirp row, refused because the phone placed its own video.
  ControlledAutoSync phone({M::chirp});
  auto phoneInputs = detailsFor(phone, &calls);
  QPointer<SessionVideoSyncDetailsDialog> shown = showSessionVideoSyncDetailsDialog(nullptr, phoneInputs);
  auto running = phone.controller->run();
  phone.pending->complete(video_sync::VideoAutoSyncBreakdown{
      .outcomes = {{.method = M::chirp, .unavailableReason = VideoAutoSyncUnavailableReason::phoneClipPlacedAtFirstFrame}}});
  testing::drainEvents();
  auto* why = child<QToolButton>(shown, "sync-method-why-chirp");
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(child(shown, "sync-method-run-chirp"), nullptr);
  why->click();
  auto* explanation = child(shown, "sync-phone-clip-sound-explanation");
  ASSERT_NE(explanation, nullptr);
  EXPECT_TRUE(explanation->findChild<QLabel*>()->text().contains(QStringLiteral("Why this video")));
  shown->close();
  testing::drainEvents();
}

TEST(SyncDetailsDialogTest, TheClockWarningAndTheGpsNoteAppearPastTheirThresholds) {
  ControlledAutoSync sync({VideoAutoSyncMethod::chirp});
  std::vector<std::string> calls;
  const struct {
    std::int64_t clockErrorMs;
    std::int64_t lagMs;
    std::optional<std::string> source;
    bool warning;
    std::optional<QString> lagNote;
    bool realign;
  } cases[] = {
      {30'000, 4, std::nullopt, false, std::nullopt, false},
      {-30'001, 50, std::string("chirp"), true, QStringLiteral("GPS shown 0.05 s earlier to take out the receiver's delay."),
       false},
      {0, 50, std::string("goproGps"), false,
       QStringLiteral("GPS shown 0.05 s earlier to take out the receiver's delay."), true},
      {0, -80, std::string("manual"), false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto in = detailsFor(sync, &calls);
    in.clockError = [c] { return session_video::SessionVideoClockError{.offsetMs = c.clockErrorMs}; };
    in.gpsDeliveryLagMs = c.lagMs;
    in.syncSource = [c] { return c.source; };
    auto* dialog = showSessionVideoSyncDetailsDialog(nullptr, in);
    EXPECT_EQ(child(dialog, "sync-camera-clock-warning") != nullptr, c.warning) << c.clockErrorMs;
    auto* note = child<QLabel>(dialog, "sync-gps-delivery-lag");
    EXPECT_EQ(note ? std::optional<QString>(note->text()) : std::nullopt, c.lagNote) << c.lagMs;
    EXPECT_EQ(child(dialog, "sync-gps-delivery-lag-realign") != nullptr, c.realign);
    dialog->close();
    testing::drainEvents();
  }
}

// ---- Clip selector

session_video::SessionVideoSegment clipOf(const std::string& group) {
  return {.localPath = "/footage/" + group + ".mp4", .sourceId = "gopro", .groupId = group, .chapterIndex = 1,
          .sessionStartMs = 0, .sessionEndMs = 60'000};
}

TEST(ClipSelectorTest, TheCardRowGrowsWithTheTextScale) {
  EXPECT_DOUBLE_EQ(sessionVideoClipCardRowHeight(1.0), 72);
  EXPECT_DOUBLE_EQ(sessionVideoClipCardRowHeight(1.5), 94);
  EXPECT_DOUBLE_EQ(sessionVideoClipCardRowHeight(3.0), 116);
  EXPECT_DOUBLE_EQ(sessionVideoClipCardRowHeight(0.8), 72);
}

// The clip strip reads like the page: Video 1 stands at the left in left-to-right text and at the right in
// right-to-left text, the first view starts there and the arrow that points onwards goes to the next clip;
// each card's texts keep the page's direction.
TEST(ClipSelectorTest, ClipsStandInReadingOrderInBothDirections) {
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    const bool rtl = direction == Qt::RightToLeft;
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    std::vector<std::string> picked;
    SessionVideoClipSelectorInputs in;
    in.clips = {clipOf("a"), clipOf("b"), clipOf("c"), clipOf("d"), clipOf("e")};
    in.segments = in.clips;
    in.selectedClipGroupId = "a";
    in.selectClip = [&](const session_video::SessionVideoSegment& s) { picked.push_back(s.groupId); };
    in.statusOf = [](const session_video::SessionVideoSegment&) { return SessionVideoSyncStatus::unsynced; };
    QWidget window;
    window.setLayoutDirection(direction);
    auto* column = new QVBoxLayout(&window);
    auto* selector = new SessionVideoClipSelector(in, &window);
    column->addWidget(selector);
    window.resize(420, 120);
    window.show();
    testing::drainEvents();
    const auto boxOf = [&](const char* group) {
      auto* card = selector->findChild<QWidget*>(QStringLiteral("sync-clip-card-") + QString::fromLatin1(group));
      EXPECT_NE(card, nullptr) << group;
      return card ? QRect(card->mapTo(&window, QPoint(0, 0)), card->size()) : QRect();
    };
    // Along the reading direction: the distance of a card's leading edge from the strip's start.
    const auto along = [&](const char* group) {
      const QRect box = boxOf(group);
      return rtl ? window.width() - 1 - box.right() : box.left();
    };
    EXPECT_LT(along("a"), along("b"));
    EXPECT_LT(along("b"), along("c"));
    EXPECT_GE(along("a"), 0) << "the first clip is in view";
    EXPECT_LT(along("a"), window.width() / 2);
    EXPECT_EQ(selector->findChild<QWidget*>(QStringLiteral("sync-clip-card-a"))->layoutDirection(), direction);
    selector->setFocus();
    const Qt::Key onwards = rtl ? Qt::Key_Left : Qt::Key_Right;
    const Qt::Key back = rtl ? Qt::Key_Right : Qt::Key_Left;
    QTest::keyClick(selector, onwards);
    QTest::keyClick(selector, onwards);
    QTest::keyClick(selector, back);
    EXPECT_EQ(picked, (std::vector<std::string>{"b", "c", "b"}));
  }
}

TEST(ClipSelectorTest, KeysWalkTheClipsClampedAndMissingTracksIgnoreClicks) {
  std::vector<std::string> picked;
  SessionVideoClipSelectorInputs in;
  in.clips = {clipOf("a"), clipOf("b"), clipOf("c")};
  in.segments = in.clips;
  in.audioTracks = {session_audio::SessionAudioTrack{.id = "t1", .label = "Intercom"},
                    session_audio::SessionAudioTrack{.id = "t2", .label = "Lost", .syncSource = "chirp"}};
  in.missingAudioTrackIds = {"t2"};
  in.selectedAudioTrackId = "t1";  // no clip group selected: the keys start at the first clip
  in.selectClip = [&](const session_video::SessionVideoSegment& s) { picked.push_back(s.groupId); };
  in.selectAudio = [&](const session_audio::SessionAudioTrack& t) { picked.push_back("track " + t.id); };
  in.statusOf = [](const session_video::SessionVideoSegment&) { return SessionVideoSyncStatus::unsynced; };
  SessionVideoClipSelector selector(in);
  selector.resize(400, 100);
  selector.show();
  EXPECT_EQ(selector.keyboardIndex(), 0);
  for (const auto key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Left}) {
    QTest::keyClick(&selector, key);
  }
  EXPECT_EQ(picked, (std::vector<std::string>{"b", "c", "c", "a", "c", "b"}));
  EXPECT_EQ(selector.scrollOffset(), std::min(158, selector.findChild<QScrollArea*>()->horizontalScrollBar()->maximum()));

  picked.clear();
  QTest::mouseClick(selector.findChild<QWidget*>(QStringLiteral("sync-audio-card-t2")), Qt::LeftButton);
  QTest::mouseClick(selector.findChild<QWidget*>(QStringLiteral("sync-audio-card-t1")), Qt::LeftButton);
  EXPECT_EQ(picked, (std::vector<std::string>{"track t1"}));
  auto* missing = selector.findChild<DesktopElidedLabel*>(QStringLiteral("sync-audio-status-t2"));
  EXPECT_EQ(missing->text(), QStringLiteral("File unavailable on this device"));
  EXPECT_EQ(missing->property("textColor").value<QColor>(), desktopTheme().colors().error);
  EXPECT_EQ(selector.findChild<DesktopElidedLabel*>(QStringLiteral("sync-audio-status-t1"))->text(),
            QStringLiteral("Not synced"));

  // While an offset is saved nothing reacts.
  picked.clear();
  in.enabled = false;
  selector.setInputs(in);
  QTest::keyClick(&selector, Qt::Key_Right);
  QTest::mouseClick(selector.findChild<QWidget*>(QStringLiteral("sync-clip-card-a")), Qt::LeftButton);
  EXPECT_TRUE(picked.empty());
}

// A recording's card says what the sync bar and the inspector say of it (sessionAudioSyncStatus), in the
// same colour: a recording without a placement is not "Manual" on its card and "Not synced" beside it.
TEST(ClipSelectorTest, ARecordingsCardSaysTheStateTheSyncBarSays) {
  const auto& colors = desktopTheme().colors();
  struct Case {
    std::optional<std::string> source;
    const char* label;
    QColor colour;
  };
  const Case cases[] = {
      {std::nullopt, "Not synced", colors.error},      {"manual", "Manual", colors.mutedText},
      {"recordingClock", "Estimated", colors.tertiary}, {"loudness", "Estimated", colors.tertiary},
      {"chirp", "Auto", colors.primary},                {"soundMatch", "Auto", colors.primary},
      {"rpm", "Auto (revs)", colors.primary},           {"someday", "Not synced", colors.error},
  };
  SessionVideoClipSelectorInputs in;
  in.clips = {clipOf("a")};
  in.segments = in.clips;
  in.statusOf = [](const session_video::SessionVideoSegment&) { return SessionVideoSyncStatus::manual; };
  int n = 0;
  for (const auto& c : cases) {
    in.audioTracks.push_back(
        session_audio::SessionAudioTrack{.id = "t" + std::to_string(n++), .label = "Voice", .syncSource = c.source});
  }
  SessionVideoClipSelector selector(in);
  n = 0;
  const auto texts = l10n::appLocalizationsOrSystem(&selector);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.value_or("no source"));
    auto* status = selector.findChild<DesktopElidedLabel*>(QString::fromStdString("sync-audio-status-t" + std::to_string(n++)));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), sessionVideoSyncStatusLabel(sessionAudioSyncStatus(c.source), *texts));
    EXPECT_EQ(status->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(status->property("textColor").value<QColor>(), c.colour);
  }
}

// The strip opens at the selected card, a recording's as a clip's, in both reading directions, also when it
// learns its width only after it was made (as a rebuilt sync tab's strip does).
TEST(ClipSelectorTest, TheSelectedCardIsInViewWhenTheStripShows) {
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    for (const bool recording : {true, false}) {
      SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
      SCOPED_TRACE(recording ? "a recording" : "a clip");
      SessionVideoClipSelectorInputs in;
      in.clips = {clipOf("a"), clipOf("b"), clipOf("c"), clipOf("d"), clipOf("e"), clipOf("f")};
      in.segments = in.clips;
      in.audioTracks = {session_audio::SessionAudioTrack{.id = "t1", .label = "Intercom"},
                        session_audio::SessionAudioTrack{.id = "t2", .label = "Voice", .syncSource = "manual"}};
      if (recording) {
        in.selectedAudioTrackId = "t2";
      } else {
        in.selectedClipGroupId = "e";
      }
      in.statusOf = [](const session_video::SessionVideoSegment&) { return SessionVideoSyncStatus::manual; };
      QWidget window;
      window.setLayoutDirection(direction);
      auto* column = new QVBoxLayout(&window);
      auto* selector = new SessionVideoClipSelector(in, &window);
      column->addWidget(selector);
      window.resize(400, 120);
      window.show();
      testing::drainEvents();
      auto* card = selector->findChild<QWidget*>(recording ? QStringLiteral("sync-audio-card-t2")
                                                           : QStringLiteral("sync-clip-card-e"));
      ASSERT_NE(card, nullptr);
      auto* viewport = selector->findChild<QScrollArea*>()->viewport();
      const QRect box(card->mapTo(viewport, QPoint(0, 0)), card->size());
      EXPECT_TRUE(viewport->rect().contains(box)) << "card at " << box.left() << ".." << box.right() << " of "
                                                  << viewport->width();
      // The keys still start from the selected clip, or the first one.
      EXPECT_EQ(selector->keyboardIndex(), recording ? 0 : 4);
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
