/*
 * Opens the import dialogs over a test window, presses their buttons by object name, and checks
 * the answer, the visible text and the log records. A dialog function is a coroutine: `collect`
 * starts it and stores its answer, error and done flag, `openDialog` finds the dialog by the name
 * of a child, and `runLoopUntil` turns the event loop until a condition holds. The day dialog runs
 * over a coordinator with a scripted camera, where a `Completer` holds a job at a chosen point.
 * The screenshot tests run only when a folder is given in the environment.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/gopro_media_import_service.h"
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "desktop/features/import/desktop_day_import_dialog.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/import/desktop_import_dialogs.h"
#include "desktop/features/import/desktop_match_picker_dialog.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_dialog_fit.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/localized_window.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane::desktop {
namespace {

using namespace session_video;
using Coordinator = DesktopFootageImportCoordinator;

// A 30-minute session: hour 9 gives 09:05 to 09:35 UTC. The matches below are built around these
// times.
SessionRecordingSummary dialogSession(const std::string& id, int hour) {
  SessionRecordingSummary session;
  session.id = id;
  session.carName = "Cayman GT4";
  session.startedAt = DateTime::utc(2026, 5, 1, hour, 5);
  session.stoppedAt = DateTime::utc(2026, 5, 1, hour, 35);
  return session;
}

// The overlap is set by the caller and not worked out from the times, so a match can have no
// overlap although its clips fall within the session. Each name becomes a 400 MB file and all
// files of a match share the same times; two names give a total of 800 MB. The default hour fits
// the morning session, and noon matches pass 12.
VideoImportMatch dialogMatch(std::vector<std::string> names, double confidence, std::int64_t overlapMs, int hour = 9) {
  VideoImportMatch match;
  for (auto& name : names) {
    VideoImportSegment segment{.file = {.folder = "DCIM/100GOPRO", .name = std::move(name), .sizeBytes = 400'000'000}};
    segment.captureStartedAt = DateTime::utc(2026, 5, 1, hour, 2);
    segment.captureEndedAt = DateTime::utc(2026, 5, 1, hour, 31);
    match.segments.push_back(segment);
  }
  match.confidence = confidence;
  match.overlapMs = overlapMs;
  match.totalSizeBytes = 400'000'000 * static_cast<std::int64_t>(match.segments.size());
  return match;
}

// Coverage above zero also gives one minute of overlap, and zero coverage gives none. Each file
// lasts ten minutes whatever the coverage says.
AudioImportMatch dialogAudio(std::vector<std::string> names, double coverage) {
  AudioImportMatch match;
  for (auto& name : names) {
    match.files.push_back({.path = "AUDIO/" + name, .name = name,
                           .recordingStartedAt = DateTime::utc(2026, 5, 1, 9, 1), .durationMs = 600'000});
  }
  match.coveredFraction = coverage;
  match.overlapMs = coverage > 0 ? 60'000 : 0;
  return match;
}

// Returns null both for a missing dialog and for a missing child, so a test can check that a
// control is absent. Callers that use the result at once rely on the child being there.
template <typename W = QWidget>
W* dialogChild(QWidget* dialog, const QString& key) {
  return dialog ? dialog->findChild<W*>(key) : nullptr;
}

// An absent label gives an empty string, so the comparison fails without a crash.
QString dialogLabelText(QWidget* dialog, const QString& key) {
  auto* label = dialogChild<QLabel>(dialog, key);
  return label ? label->text() : QString();
}

// The whole text must match. `isVisibleTo` leaves out labels that are hidden within the dialog, so
// text that is present but not shown does not count.
bool dialogShowsLabel(QWidget* dialog, const QString& text) {
  for (auto* label : dialog->findChildren<QLabel*>()) {
    if (label->isVisibleTo(dialog) && label->text() == text) return true;
  }
  return false;
}

// The wired camera over loopback, its USB address list scripted: unplugging empties it.
class ScriptedUsbScanner final : public camera::GoProUsbCameraScanner {
 public:
  // Read anew at each call, so clearing the list takes effect the next time the camera is looked
  // for.
  std::vector<QUrl> candidateBaseUris() override { return candidates; }
  std::vector<QUrl> candidates;
};

class FreeDisk final : public PhoneStorageUsageProvider {
 public:
  QCoro::Task<std::optional<PhoneStorageUsage>> loadPhoneStorageUsage() override {
    // 2^40 bytes, or 1 TiB. The shift needs the 64-bit operand, since an int cannot be shifted by
    // 40.
    co_return PhoneStorageUsage{std::int64_t{1} << 40};
  }
};

// Runs the camera import service against a local HTTP server, so the dialog's camera row is driven
// by the service's own detection and not by a fixed answer.
class AddMediaDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reply is set before the scanner offers the address, so the first look at the camera
    // already gets an answer.
    camera_.set("/gopro/media/list", {.body = R"({"media":[]})"});
    scanner_->candidates = {QUrl(camera_.url())};
    auto gate = std::make_shared<SessionVideoOperationGate>();
    auto links = std::make_shared<FileSessionVideoLinkStore>(
        std::make_shared<session_media::SessionVideoCleanupExportGuard>(), std::make_shared<Mp4VideoMetadataProbe>(),
        gate, std::filesystem::path(dir_.path().toStdString()));
    gopro_ = std::make_shared<GoProMediaImportService>(
        [] { return std::make_shared<UsbOnlyGoProMediaAccessConnector>(); }, scanner_, links,
        std::make_shared<VideoImportStorageGuard>(std::make_shared<FreeDisk>()), std::make_shared<FreeDisk>(),
        makeQtGoProHttpClient(Clock::currentShared()), Clock::currentShared());
    Coordinator::Collaborators c;
    c.goPro = gopro_.get();
    // The callback holds its own shared pointer to the service, which therefore lives at least as
    // long as the coordinator keeps the callback.
    c.detectGoPro = [camera = gopro_]() -> QCoro::Task<bool> {
      auto detecting = camera->isUsbCameraDetected();
      co_return co_await std::move(detecting);
    };
    coordinator_ = std::make_unique<Coordinator>(std::move(c));
    window_ = testing::windowIn("en");
    window_->resize(900, 700);
    window_->show();
  }
  void TearDown() override {
    // The order matters: the window goes first with any dialog it owns, then the last probe is
    // waited for, then the events left over are handled.
    window_.reset();
    // A poll still asking the camera shares this probe: once it answers, nothing waits on the camera.
    testing::await(coordinator_->isGoProAttached());
    testing::drainEvents();
  }

  testing::ScopedAppLogging logging_;
  QTemporaryDir dir_;
  testing::LoopbackHttpServer camera_;
  std::shared_ptr<ScriptedUsbScanner> scanner_ = std::make_shared<ScriptedUsbScanner>();
  std::shared_ptr<GoProMediaImportService> gopro_;
  std::unique_ptr<Coordinator> coordinator_;
  std::unique_ptr<QWidget> window_;
};

TEST_F(AddMediaDialogTest, TheCameraRowFollowsTheWiredCameraAndCancelGivesNothing) {
  // The outer optional is filled when the dialog's coroutine returns, the inner one only when
  // something was chosen. Cancelling therefore gives a filled outer and an empty inner value.
  // `collect` gets the addresses of these locals, so they are declared before the task and outlive
  // it.
  std::optional<std::optional<DesktopAddMediaChoice>> answer;
  std::exception_ptr error;
  bool done = false;
  auto running = testing::detail::collect(showDesktopAddMediaDialog(window_.get(), coordinator_.get(), {.offersFiles = false}),
                                  &answer, &error, &done);
  QDialog* dialog = testing::openDialog(QStringLiteral("desktop-add-media-gopro"));
  ASSERT_NE(dialog, nullptr);
  // With `offersFiles` false the files button is not built at all, rather than disabled.
  EXPECT_EQ(dialogChild(dialog, QStringLiteral("desktop-add-media-files")), nullptr);
  EXPECT_NE(dialogChild(dialog, QStringLiteral("desktop-add-media-folder")), nullptr);
  auto* camera = dialogChild<QPushButton>(dialog, QStringLiteral("desktop-add-media-gopro"));
  // The row becomes usable only once a look for the camera has succeeded, so the test has to wait
  // for it.
  ASSERT_TRUE(testing::runLoopUntil([&] { return camera->isEnabled(); }));
  EXPECT_EQ(dialogLabelText(dialog, QStringLiteral("desktop-add-media-gopro-subtitle")), "GoPro connected over USB");

  scanner_->candidates.clear();  // unplugged
  ASSERT_TRUE(testing::runLoopUntil([&] { return !camera->isEnabled(); }));
  EXPECT_EQ(dialogLabelText(dialog, QStringLiteral("desktop-add-media-gopro-subtitle")),
            "No GoPro found over USB. Check the cable, wake the camera, and set USB Connection to GoPro Connect.");
  const auto changes =
      logging_.recordsOf("desktop.import", "Wired GoPro presence changed while the add-media dialog was open.");
  ASSERT_EQ(changes.size(), 2u);  // found, then gone: each change once
  EXPECT_EQ(*changes[1].fields->find("attached"), LogValue(false));

  // By now the camera is gone, so the test leaves through the cancel button, which must work
  // without a source.
  dialogChild<QPushButton>(dialog, QStringLiteral("desktop-add-media-cancel"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return done; }));
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->has_value());
  EXPECT_TRUE(logging_.recordsOf("desktop.import", "Add media chosen.").empty());
}

TEST_F(AddMediaDialogTest, ChoosingAFolderAnswersAndLogsTheChoice) {
  std::optional<std::optional<DesktopAddMediaChoice>> answer;
  std::exception_ptr error;
  bool done = false;
  auto running =
      testing::detail::collect(showDesktopAddMediaDialog(window_.get(), coordinator_.get()), &answer, &error, &done);
  // Found by the files button, which also shows that the default options offer it.
  QDialog* dialog = testing::openDialog(QStringLiteral("desktop-add-media-files"));
  ASSERT_NE(dialog, nullptr);
  dialogChild<QPushButton>(dialog, QStringLiteral("desktop-add-media-folder"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return done; }));
  // `value()` throws if the dialog was dismissed, so a wrong exit fails the test here instead of
  // being compared.
  EXPECT_EQ(answer->value(), DesktopAddMediaChoice::folder);
  const auto chosen = logging_.recordsOf("desktop.import", "Add media chosen.");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(*chosen[0].fields->find("choice"), LogValue(std::string("folder")));
}

// Runs the question four times in one window, once for each way out, and compares both the answer
// and the word written to the log.
TEST(ReplaceMissingFootageTest, FocusStartsOnKeepBothAndEachWayOutIsLogged) {
  testing::ScopedAppLogging logging;
  auto window = testing::windowIn("en");
  window->show();
  struct Case {
    QString press;  // empty: dismissed
    std::optional<bool> answer;
    const char* logged;
  };
  // False keeps both, true replaces, and no value means cancelled. "focused" is a marker and not
  // an object name: it stands for pressing the key on whatever has the focus.
  const Case cases[] = {{QStringLiteral("focused"), false, "keep_both"},
                        {QStringLiteral("desktop-replace-missing-footage-replace"), true, "replace"},
                        {QStringLiteral("desktop-replace-missing-footage-cancel"), std::nullopt, "cancelled"},
                        {QString(), std::nullopt, "cancelled"}};
  for (const auto& c : cases) {
    std::optional<std::optional<bool>> answer;
    std::exception_ptr error;
    bool done = false;
    auto running = testing::detail::collect(confirmReplaceMissingFootage(window.get()), &answer, &error, &done);
    QDialog* dialog = testing::openDialog(QStringLiteral("desktop-replace-missing-footage-keep"));
    ASSERT_NE(dialog, nullptr);
    auto* keep = dialogChild<QPushButton>(dialog, QStringLiteral("desktop-replace-missing-footage-keep"));
    EXPECT_EQ(dialog->focusWidget(), keep);
    if (c.press == QStringLiteral("focused")) {
      // Space presses the focused button. The answer "keep both" thus proves that the initial
      // focus works and is not merely reported.
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
    } else if (!c.press.isEmpty()) {
      dialogChild<QPushButton>(dialog, c.press)->click();
    } else {
      // Closes the dialog without any button, which must count as a cancel and be logged as one.
      dialog->reject();
    }
    ASSERT_TRUE(testing::runLoopUntil([&] { return done; }));
    EXPECT_EQ(*answer, c.answer) << c.logged;
    // Records pile up over the four cases because they share one log, so only the newest belongs
    // to this case.
    const auto asked = logging.recordsOf("desktop.import", "Asked whether to replace footage that cannot be found.");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(*asked.back().fields->find("answer"), LogValue(std::string(c.logged)));
  }
}

// The picker shown over an English window; its answer lands in `answer_`.
class MatchPickerTest : public ::testing::Test {
 protected:
  // The task and its answer are kept in members, so a test can go on pressing buttons after this
  // returns. A test that calls it twice must set `done_` back to false in between, since nothing
  // here does so. The caller keeps `in` alive until the dialog is done.
  QDialog* open(const DesktopMatchPickerInputs& in) {
    window_ = testing::windowIn("en");
    window_->show();
    running_.emplace(testing::detail::collect(showDesktopMatchPickerDialog(window_.get(), in), &answer_, &error_, &done_));
    return testing::openDialog(QStringLiteral("desktop-import-confirm"));
  }
  testing::ScopedAppLogging logging_;
  std::unique_ptr<QWidget> window_;
  std::optional<std::optional<DesktopVideoImportChoice>> answer_;
  std::exception_ptr error_;
  bool done_ = false;
  // Declared last and so destroyed first, while the answer, error and flag it was given the
  // addresses of still exist.
  std::optional<QCoro::Task<void>> running_;
};

TEST_F(MatchPickerTest, FoldsUnlikelyCandidatesKeepsSharedFilesApartAndConfirmsTheChoice) {
  DesktopMatchPickerInputs in;
  in.session = dialogSession("s", 9);
  // Two candidates overlap the session and two do not. The first two also share GX010001.MP4, so
  // they cannot both be chosen.
  in.matches = {dialogMatch({"GX010001.MP4"}, 0.9, 1'000), dialogMatch({"GX010001.MP4", "GX020001.MP4"}, 0.6, 1'000),
                dialogMatch({"GX030001.MP4"}, 0.2, 0), dialogMatch({"GX040001.MP4"}, 0.1, 0)};
  in.audioMatches = {dialogAudio({"ZOOM0001.WAV"}, 0.8)};
  QDialog* dialog = open(in);
  ASSERT_NE(dialog, nullptr);
  // The two candidates without clock overlap are folded behind the toggle.
  EXPECT_EQ(dialogChild(dialog, QStringLiteral("desktop-import-video-2")), nullptr);
  auto* toggle = dialogChild<QAbstractButton>(dialog, QStringLiteral("desktop-import-unlikely-toggle"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->text(), "Show 2 unlikely matches");
  toggle->click();
  // The row is not there right after the click, so the loop has to turn until it has been built.
  ASSERT_TRUE(testing::runLoopUntil([&] { return dialogChild(dialog, QStringLiteral("desktop-import-video-2")) != nullptr; }));
  // Checking the second, which shares a file with the chosen first, swaps them.
  auto* second = dialogChild<QCheckBox>(dialog, QStringLiteral("desktop-import-video-check-1"));
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->isChecked());
  second->click();
  ASSERT_TRUE(testing::runLoopUntil([&] {
    // The box is looked up again at each pass, so a row that was rebuilt is not read through an
    // old pointer.
    auto* first = dialogChild<QCheckBox>(dialog, QStringLiteral("desktop-import-video-check-0"));
    return first && first->isVisible() && !first->isChecked();
  }));
  dialogChild<QPushButton>(dialog, QStringLiteral("desktop-import-confirm"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return done_; }));
  ASSERT_TRUE(answer_->has_value());
  const auto& choice = **answer_;
  ASSERT_EQ(choice.matches.size(), 1u);
  // The full second match must come back, with both of its files, although one of them was also in
  // the first.
  EXPECT_EQ(choice.matches[0], in.matches[1]);
  EXPECT_EQ(choice.audioMatches.size(), 1u);  // preselected by coverage
  EXPECT_EQ(choice.mode, DesktopVideoImportMode::copyToQuorvane);  // no location switch offered
  const auto logged = logging_.recordsOf("desktop.import", "Footage chosen in the import chooser.");
  ASSERT_EQ(logged.size(), 1u);
  // The rank counts from zero, so 1 is the second candidate in the list.
  EXPECT_EQ(*logged[0].fields->find("videoRank"), LogValue(1));
  EXPECT_EQ(*logged[0].fields->find("unlikelyShown"), LogValue(true));
}

// Footage kept where it lies still has its chosen sound files copied into the session: while "Keep files
// where they are" is chosen the choice names them, and only them.
TEST_F(MatchPickerTest, KeepingFilesWhereTheyAreNamesTheSoundFilesThatAreCopied) {
  DesktopMatchPickerInputs in;
  in.session = dialogSession("s", 9);
  in.matches = {dialogMatch({"GX010001.MP4"}, 0.9, 1'000)};
  // Both cover more than half of the session and are therefore chosen from the start, so the first
  // note names both.
  in.audioMatches = {dialogAudio({"voice.m4a"}, 0.8), dialogAudio({"REC_0007.WAV"}, 0.7)};
  in.offerLocation = true;
  QDialog* dialog = open(in);
  ASSERT_NE(dialog, nullptr);
  // Gives no value for a label that is absent or hidden, so old text in a hidden label does not
  // pass for a note.
  const auto note = [&]() -> std::optional<QString> {
    auto* label = dialogChild<QLabel>(dialog, QStringLiteral("desktop-import-audio-copied"));
    if (!label || !label->isVisibleTo(dialog)) return std::nullopt;
    return label->text();
  };
  ASSERT_TRUE(testing::runLoopUntil([&] { return note().has_value(); })) << "nothing says the sound is copied";
  EXPECT_EQ(note(), QStringLiteral("Sound files are copied into Quorvane: voice.m4a, REC_0007.WAV"));
  // One sound file left out: only the other is named.
  dialogChild<QCheckBox>(dialog, QStringLiteral("desktop-import-audio-check-0"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return note() == QStringLiteral("Sound files are copied into Quorvane: REC_0007.WAV"); }))
      << note().value_or(QStringLiteral("no note")).toStdString();
  // Copying everything needs no word of its own; nor does a choice without sound.
  dialogChild<QAbstractButton>(dialog, QStringLiteral("desktop-video-location-copy"))->click();
  // Waiting for the second sound box as well as for the missing note makes sure the list stands
  // again before the test goes on with it.
  ASSERT_TRUE(testing::runLoopUntil([&] { return dialogChild(dialog, QStringLiteral("desktop-import-audio-check-1")) && !note(); }));
  dialogChild<QAbstractButton>(dialog, QStringLiteral("desktop-video-location-use-in-place"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return note().has_value(); }));
  // Unchecks the last chosen sound file. Location is still "in place", so only the empty sound
  // choice can remove the note.
  dialogChild<QCheckBox>(dialog, QStringLiteral("desktop-import-audio-check-1"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] {
    auto* check = dialogChild<QCheckBox>(dialog, QStringLiteral("desktop-import-audio-check-1"));
    return check && !check->isChecked() && !note();
  }));
  // Ends the dialog's coroutine while the inputs it was given still exist.
  testing::cancelDialog(QStringLiteral("desktop-import-confirm"));
  ASSERT_TRUE(testing::runLoopUntil([&] { return done_; }));
}

TEST_F(MatchPickerTest, ATallChoiceOverAWindowLowOnTheScreenStaysWhollyOnTheScreen) {
  DesktopMatchPickerInputs in;
  in.session = dialogSession("s", 9);
  // The names run from GX010001.MP4 (i = 0) to GX021001.MP4 (i = 11). They are all different, so
  // no candidate shuts out another, and twelve rows make the content tall.
  for (int i = 0; i < 12; ++i) in.matches.push_back(dialogMatch({"GX0" + std::to_string(10 + i) + "001.MP4"}, 0.9, 1'000));
  in.audioMatches = {dialogAudio({"ZOOM0001.WAV"}, 0.8), dialogAudio({"ZOOM0002.WAV"}, 0.7)};
  // Does not use `open()`, because the window has to be moved before the dialog is placed over it.
  window_ = testing::windowIn("en");
  window_->show();
  const QRect area = window_->screen()->availableGeometry();
  // The window sits low: a dialog centred on it would reach below the screen.
  window_->setGeometry(area.left(), area.bottom() - 260, area.width() / 2, 240);
  running_.emplace(testing::detail::collect(showDesktopMatchPickerDialog(window_.get(), in), &answer_, &error_, &done_));
  QDialog* dialog = testing::openDialog(QStringLiteral("desktop-import-confirm"));
  ASSERT_NE(dialog, nullptr);
  // The size and position are read only after the pending layout and move events have been
  // handled.
  testing::drainEvents();
  EXPECT_TRUE(area.contains(dialog->frameGeometry())) << "dialog " << dialog->frameGeometry().y() << "+" << dialog->height()
                                                 << " on " << area.height();
  auto* confirm = dialogChild<QPushButton>(dialog, QStringLiteral("desktop-import-confirm"));
  ASSERT_NE(confirm, nullptr);
  // The button's position is relative to its own parent, so it is mapped to the dialog before the
  // two rectangles are compared.
  const QRect button(confirm->mapTo(dialog, QPoint(0, 0)), confirm->size());
  EXPECT_TRUE(dialog->rect().contains(button)) << "the confirm button is inside the dialog";
  // Unfolding more rows keeps it on the screen too.
  if (auto* toggle = dialogChild<QAbstractButton>(dialog, QStringLiteral("desktop-import-unlikely-toggle"))) toggle->click();
  testing::drainEvents();
  EXPECT_TRUE(area.contains(dialog->frameGeometry()));
  testing::cancelDialog(QStringLiteral("desktop-import-confirm"));
  ASSERT_TRUE(testing::runLoopUntil([&] { return done_; }));
}

// One candidate fits its pane: no scroll bar beside it. Filmed the evening before the session, it names its day,
// so "23:59–00:00" never reads as part of this session; a clip of the session's day shows its times alone.
TEST_F(MatchPickerTest, OneClipShowsNoScrollBarAndAClipOfAnotherDayNamesItsDate) {
  // Fixes the local zone for the whole test, so the times and day changes in the table are the
  // same on any machine.
  const testing::ScopedTimeZone zone("UTC");
  struct Case {
    DateTime start, end;
    const char* range;
  };
  // The session is on May 1. In the first case the clip starts the day before, so the start gets
  // the date; in the second it ends the day after, so the end gets it; in the third both ends are
  // on the session's day and no date appears.
  const Case cases[] = {
      {DateTime::utc(2026, 4, 30, 23, 59), DateTime::utc(2026, 5, 1, 0, 0), "Apr 30, 2026 23:59\u201300:00"},
      {DateTime::utc(2026, 5, 1, 23, 59), DateTime::utc(2026, 5, 2, 0, 1), "23:59\u2013May 2, 2026 00:01"},
      {DateTime::utc(2026, 5, 1, 9, 2), DateTime::utc(2026, 5, 1, 9, 31), "09:02\u201309:31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    DesktopMatchPickerInputs in;
    in.session = dialogSession("s", 9);
    auto match = dialogMatch({"GX010001.MP4"}, 0.9, 1'000);
    match.segments.front().captureStartedAt = c.start;
    match.segments.front().captureEndedAt = c.end;
    in.matches = {match};
    // Still true from the case before; without the reset the wait at the end of this case would
    // return at once.
    done_ = false;
    QDialog* dialog = open(in);
    ASSERT_NE(dialog, nullptr);
    testing::drainEvents();
    auto* scroll = dialogChild<QScrollArea>(dialog, QStringLiteral("desktop-import-video-pane-scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "a scroll bar for one clip";
    bool dated = false;
    for (auto* label : dialog->findChildren<QLabel*>()) {
      // The range must stand at the very start of the label and be followed by the separator. A
      // date missing in front or one too many fails the comparison.
      if (label->isVisibleTo(dialog) && label->text().startsWith(QString::fromUtf8(c.range) + QStringLiteral(" · "))) dated = true;
    }
    EXPECT_TRUE(dated);
    testing::cancelDialog(QStringLiteral("desktop-import-confirm"));
    ASSERT_TRUE(testing::runLoopUntil([&] { return done_; }));
  }
}

TEST_F(MatchPickerTest, CancelWithAChoiceGivesNothingAndLogsNothing) {
  DesktopMatchPickerInputs in;
  in.session = dialogSession("s", 9);
  // One match of three files. Its coverage of 0.3 is below half, so it is offered but not chosen,
  // and the confirm button starts disabled.
  in.audioMatches = {dialogAudio({"A.WAV", "B.WAV", "C.WAV"}, 0.3)};
  QDialog* dialog = open(in);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialogChild(dialog, QStringLiteral("desktop-import-video-pane")), nullptr);  // audio alone
  auto* confirm = dialogChild<QPushButton>(dialog, QStringLiteral("desktop-import-confirm"));
  EXPECT_FALSE(confirm->isEnabled());  // nothing reached half the session
  dialogChild<QCheckBox>(dialog, QStringLiteral("desktop-import-audio-check-0"))->click();
  // The button is found again at each pass, since the click may have led to a rebuilt dialog.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    auto* again = dialogChild<QPushButton>(dialog, QStringLiteral("desktop-import-confirm"));
    return again && again->isVisible() && again->isEnabled();
  }));
  EXPECT_TRUE(dialogShowsLabel(dialog, QString::fromUtf8("A.WAV + 2 more files")));
  testing::cancelDialog(QStringLiteral("desktop-import-confirm"));
  ASSERT_TRUE(testing::runLoopUntil([&] { return done_; }));
  // The coroutine has returned, so the outer optional is filled; the empty inner one shows that
  // the checked box was not handed over.
  EXPECT_FALSE(answer_->has_value());
  EXPECT_TRUE(logging_.recordsOf("desktop.import", "Footage chosen in the import chooser.").empty());
}

// The day dialog over a coordinator whose camera listing and downloads the test scripts.
// Calls `onPaint` at each paint of a widget of `window` (the state it paints), until it goes.
class WindowPaints final : public QObject {
 public:
  WindowPaints(QWidget* window, std::function<void()> onPaint) : window_(window), onPaint_(std::move(onPaint)) {
    qApp->installEventFilter(this);
  }
  ~WindowPaints() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && window_) {
      // Compares the widget's own top-level window, so paints in another dialog over the same
      // parent do not count.
      if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == window_) onPaint_();
    }
    // The event is only watched: returning true would swallow it and nothing would be painted.
    return false;
  }

 private:
  // Turns null when the window is deleted, after which paints are ignored instead of being
  // compared with a dangling pointer.
  QPointer<QWidget> window_;
  std::function<void()> onPaint_;
};

// Scripts the camera for the day import: `candidates_` says what each session finds, and
// `downloadGoesOn_` keeps a download open halfway until the test or `TearDown` completes it.
class DayImportDialogTest : public ::testing::Test {
 protected:
  // Called while the fixture is still being built, to initialise `coordinator_`. It only takes
  // addresses and captures `this`; the fields are read later, when a callback runs.
  Coordinator::Collaborators collaborators() {
    Coordinator::Collaborators c;
    c.goPro = &camera_;
    c.detectGoPro = []() -> QCoro::Task<bool> { co_return true; };
    c.linkedFootage = [](SessionRecordingSummary) -> QCoro::Task<std::vector<SessionVideoSegment>> { co_return {}; };
    c.loadGoProBatchMatches = [this](std::vector<SessionRecordingSummary> sessions, VideoImportCancellation,
                                     VideoImportProgressCallback) -> QCoro::Task<std::vector<SessionVideoMatchSet>> {
      std::vector<SessionVideoMatchSet> sets;
      // A session without an entry gets an empty list through `operator[]`, so each session asked
      // about has a set in the answer, in the order asked.
      for (const auto& session : sessions) sets.push_back({.session = session, .matches = candidates_[session.id]});
      co_return sets;
    };
    c.downloadGoProMatch = [this](bool, VideoImportCancellation, bool, bool, VideoImportMatch,
                                  VideoImportProgressCallback onProgress,
                                  SessionRecordingSummary) -> QCoro::Task<SessionVideoImportResult> {
      // Reports 150 of 400 MB once and then waits. The dialog can thus be examined in a steady
      // state in the middle of a copy.
      VideoImportProgress progress;
      progress.stage = VideoImportStage::downloading;
      progress.bytesTransferred = 150'000'000;
      progress.totalBytes = 400'000'000;
      onProgress(progress);
      auto waiting = downloadGoesOn_.future().wait();
      co_await std::move(waiting);
      co_return SessionVideoImportResult{};
    };
    return c;
  }
  void open(const char* language = "en") {
    window_ = testing::windowIn(language);
    window_->resize(1200, 900);
    window_->show();
    // The scan has to be finished before the dialog is built, because the dialog takes its plan
    // from the coordinator and the scan is not started by it.
    testing::await(coordinator_.scanDay(sessions_, DesktopImportSource::goProUsb));
    dialog_ = new DesktopDayImportDialog(&coordinator_, &autoSync_, window_.get());
    dialog_->open();
    testing::drainEvents();
  }
  void TearDown() override {
    // Releases a download that is still held; otherwise the wait for an empty activity list below
    // could not end. The window is destroyed only after the jobs are done.
    downloadGoesOn_.complete();
    testing::runLoopUntil([&] { return coordinator_.activities().empty(); });
    window_.reset();
    testing::drainEvents();
  }
  // Describes the visible buttons as "name=text", with "!" in front of a disabled one, for example
  // "!desktop-day-import-start=Import 0 videos". The per-session choose buttons are left out.
  // Sorting makes the result independent of the order in which the widgets were created.
  QStringList buttons() const {
    QStringList keys;
    for (auto* button : dialog_->findChildren<QPushButton*>()) {
      if (!button->objectName().startsWith(QStringLiteral("desktop-day-import-")) || !button->isVisibleTo(dialog_)) continue;
      if (button->objectName().startsWith(QStringLiteral("desktop-day-import-pick-"))) continue;
      keys << (button->isEnabled() ? QString() : QStringLiteral("!")) + button->objectName() + "=" + button->text();
    }
    keys.sort();
    return keys;
  }

  testing::ScopedAppLogging logging_;
  int camera_ = 0;
  std::map<std::string, std::vector<VideoImportMatch>> candidates_;
  std::vector<SessionRecordingSummary> sessions_{dialogSession("morning", 9), dialogSession("noon", 12)};
  Completer<void> downloadGoesOn_;
  // Must stay below the fields its callbacks use, so that they exist before the coordinator does
  // and are destroyed after it.
  Coordinator coordinator_{collaborators()};
  // Answers each request at once with the same successful result, so syncing never holds up an
  // import here.
  DesktopImportedVideoAutoSync autoSync_{[](SessionRecordingSummary, std::set<std::string>)
                                             -> QCoro::Task<std::optional<DesktopImportedVideoSyncResult>> {
    co_return DesktopImportedVideoSyncResult{true, "chirp"};
  }};
  std::unique_ptr<QWidget> window_;
  // The window owns the dialog, so this pointer turns null when the window is deleted.
  QPointer<DesktopDayImportDialog> dialog_;
};

TEST_F(DayImportDialogTest, ThePlanOpensAsTallAsItsRowsWithEveryChooseButtonWhole) {
  // Two candidates for each session, so that each row has something to choose between and shows
  // its choose button.
  candidates_["morning"] = {dialogMatch({"GX010001.MP4", "GX020001.MP4"}, 0.87, 1'000),
                            dialogMatch({"GX050001.MP4"}, 0.5, 1'000)};
  candidates_["noon"] = {dialogMatch({"GX030002.MP4"}, 0.74, 1'000, 12), dialogMatch({"GX060002.MP4"}, 0.4, 1'000, 12)};
  open();
  const QRect area = dialog_->screen()->availableGeometry();
  EXPECT_TRUE(area.contains(dialog_->frameGeometry()));
  auto* scroll = dialog_->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const int content = scroll->widget()->height();
  // The plan may scroll only once it would take more than 70 % of the screen's height, with 2 px
  // of slack. On a screen of 1000 px, 300 px of rows need a view of at least 300 px, while 900 px
  // of rows need at least 698.
  EXPECT_GE(scroll->viewport()->height(), std::min(content, static_cast<int>(0.7 * area.height()) - 2))
      << "the plan's rows (" << content << " px) fill the dialog before it scrolls";
  int picks = 0;
  for (auto* pick : dialog_->findChildren<QPushButton*>()) {
    if (!pick->objectName().startsWith(QStringLiteral("desktop-day-import-pick-")) || !pick->isVisibleTo(dialog_)) continue;
    ++picks;
    // Mapped to the viewport, because a button can be visible to the dialog and still lie partly
    // outside the scrolled area.
    const QRect inViewport(pick->mapTo(scroll->viewport(), QPoint(0, 0)), pick->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << pick->objectName().toStdString() << " is cut";
  }
  // Without this count the loop would also pass if no choose button were found at all.
  EXPECT_EQ(picks, 2);
}

TEST_F(DayImportDialogTest, NothingFoundOffersOnlyCancel) {
  open();
  EXPECT_TRUE(dialogShowsLabel(dialog_, "No GoPro videos matched these sessions."));
  // The disabled start button comes first because "!" sorts before the letters.
  EXPECT_EQ(buttons(), (QStringList{"!desktop-day-import-start=Import 0 videos", "desktop-day-import-close=Cancel"}));
  EXPECT_EQ(dialogChild(dialog_, QStringLiteral("desktop-video-location-copy")), nullptr);  // never for the camera
}

TEST_F(DayImportDialogTest, BehindAnotherImportTheDayWaitsAndRunsInTheBackground) {
  candidates_["morning"] = {dialogMatch({"GX010001.MP4"}, 0.9, 1'000)};
  // Keeps a folder job of another session running, so the day job has to wait behind it in the
  // queue.
  Completer<Coordinator::JobResult> holdOther;
  auto other = coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, nullptr,
                                    {dialogSession("elsewhere", 7)},
                                    [&](Coordinator::Job&) -> QCoro::Task<Coordinator::JobResult> {
                                      auto waiting = holdOther.future().wait();
                                      co_return co_await std::move(waiting);
                                    });
  open();
  EXPECT_EQ(buttons(), (QStringList{"desktop-day-import-close=Cancel", "desktop-day-import-start=Import video"}));
  ASSERT_NE(dialogChild(dialog_, QStringLiteral("desktop-day-import-check-morning")), nullptr);
  EXPECT_EQ(dialogChild(dialog_, QStringLiteral("desktop-day-import-check-noon")), nullptr);  // nothing to import
  dialogChild<QPushButton>(dialog_, QStringLiteral("desktop-day-import-start"))->click();
  // The click only hands the day over; the dialog's waiting text and its new buttons are read
  // after the day is in the queue and the events are handled.
  ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator_.dayQueued(); }));
  testing::drainEvents();
  EXPECT_EQ(dialogLabelText(dialog_, QStringLiteral("desktop-day-import-queued")), "Waiting for 1 import to finish first.");
  EXPECT_EQ(buttons(), (QStringList{"desktop-day-import-background=Run in background", "desktop-day-import-cancel=Cancel"}));

  // Sent to the background, the dialog closes and the day job goes on in the queue.
  dialogChild<QPushButton>(dialog_, QStringLiteral("desktop-day-import-background"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return !dialog_->isVisible(); }));
  coordinator_.clearDay();  // what the flow does on close: a waiting job is left alone
  EXPECT_TRUE(coordinator_.dayQueued());
  // The other job ends here, and the queue must start the day by itself although its dialog is
  // closed.
  holdOther.complete({});
  ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator_.dayJobStarted(); }));
}

TEST_F(DayImportDialogTest, ABusyCameraEndsTheFlowWithAMessageAndNoDialog) {
  window_ = testing::windowIn("en");
  window_->show();
  // A folder job runs and a camera job waits behind it: the camera answers, but a day scan cannot have it.
  Completer<Coordinator::JobResult> holdFolder;
  auto folder = coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, nullptr,
                                     {dialogSession("elsewhere", 7)},
                                     [&](Coordinator::Job&) -> QCoro::Task<Coordinator::JobResult> {
                                       auto waiting = holdFolder.future().wait();
                                       co_return co_await std::move(waiting);
                                     });
  // Camera detection still answers true, so the row can be pressed; it is this waiting job that
  // takes the camera from the day scan.
  auto camera = coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::goProUsb, &camera_,
                                     {dialogSession("other", 8)},
                                     [](Coordinator::Job&) -> QCoro::Task<Coordinator::JobResult> { co_return {}; });
  QStringList messages;
  bool done = false;
  std::exception_ptr error;
  // The flow returns no value, so the test learns how it went from the messages, the log and the
  // absence of a dialog.
  auto running = testing::detail::collectVoid(
      importDesktopDayVideos({window_.get(), &coordinator_, sessions_, &autoSync_,
                              [&](const QString& text) { messages << text; }}),
      &error, &done);
  QDialog* choice = testing::openDialog(QStringLiteral("desktop-add-media-gopro"));
  ASSERT_NE(choice, nullptr);
  auto* gopro = dialogChild<QPushButton>(choice, QStringLiteral("desktop-add-media-gopro"));
  ASSERT_TRUE(testing::runLoopUntil([&] { return gopro->isEnabled(); }));
  gopro->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return done; }));
  EXPECT_EQ(messages,
            QStringList{"Another session is importing footage. This one can start when that finishes."});
  const auto logged = logging_.recordsOf("desktop.import", "Day import not started; its source is busy.");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(*logged[0].fields->find("source"), LogValue(std::string("goProUsb")));
  // The flow must stop before it sets up a day, so neither a plan nor a day dialog is left behind.
  EXPECT_FALSE(coordinator_.day().has_value());
  EXPECT_TRUE(window_->findChildren<DesktopDayImportDialog*>().empty());
  // Lets the folder job end and the camera job run after it, so that the wait in `TearDown` can
  // finish.
  holdFolder.complete({});
}

// While the day's import copies, the dialog shows which file it copies, its place among the session's files
// and a bar under "Importing session 1 of 2", with its rows and buttons: no paint from the start on shows it
// without its plan or without its buttons.
TEST_F(DayImportDialogTest, WhileItCopiesTheDialogShowsTheFileItsPlaceAndABar) {
  candidates_["morning"] = {dialogMatch({"GX010001.MP4", "GX020001.MP4"}, 0.87, 1'000)};
  candidates_["noon"] = {dialogMatch({"GX030002.MP4"}, 0.74, 1'000, 12)};
  open("en");
  struct Frame {
    bool plan;
    bool buttons;
  };
  // Declared before `painted`, so the filter is removed before the list it writes to is destroyed.
  std::vector<Frame> frames;
  auto* scroll = dialog_->findChild<DesktopFittingScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // Counts the visible buttons apart from the choose buttons in the rows, which would otherwise
  // hide a missing button bar.
  const auto shownButtons = [&] {
    int shown = 0;
    for (auto* button : dialog_->findChildren<QPushButton*>()) {
      if (button->isVisibleTo(dialog_) && !button->objectName().startsWith(QStringLiteral("desktop-day-import-pick-"))) {
        ++shown;
      }
    }
    return shown;
  };
  // Installed after the dialog has settled and before the click, so the frames recorded are those
  // from the start of the import on.
  WindowPaints painted(dialog_, [&] { frames.push_back({scroll->height() > 0, shownButtons() > 0}); });
  dialogChild<QPushButton>(dialog_, QStringLiteral("desktop-day-import-start"))->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator_.dayJobStarted(); }));
  testing::drainEvents();
  // Deletes the widgets that were handed to `deleteLater`, so the lookups below cannot find one
  // that has already been replaced.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testing::drainEvents();

  auto* file = dialog_->findChild<QLabel*>(QStringLiteral("desktop-import-progress-file"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->isVisible());
  // The morning session comes first and its match has two chapters; the download is held in the
  // first of them.
  EXPECT_EQ(file->text(), QString::fromUtf8("GX010001.MP4 \u2014 file 1 of 2"));
  auto* bar = dialog_->findChild<QProgressBar*>(QStringLiteral("desktop-import-progress-bar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  // The bar counts in thousandths: 150 / 400 = 0.375.
  EXPECT_EQ(bar->value(), 375);  // 150 of 400 MB
  // The plan is in sight whole: the view is as tall as its content, and the buttons are under it.
  EXPECT_GT(scroll->height(), 100);
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "the plan scrolls in a view of " << scroll->height();
  EXPECT_EQ(buttons(), (QStringList{"desktop-day-import-background=Run in background", "desktop-day-import-cancel=Cancel"}));
  // If no paint was recorded, the loop below would pass without having checked anything.
  ASSERT_FALSE(frames.empty());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i].plan) << "paint " << i << " of " << frames.size() << " without the plan";
    EXPECT_TRUE(frames[i].buttons) << "paint " << i << " of " << frames.size() << " without buttons";
  }
}

TEST_F(DayImportDialogTest, Screenshots) {
  // Screenshots for review: QUORVANE_SCREENSHOT_DIR=<folder> under Xvfb (QT_QPA_PLATFORM=xcb xvfb-run -a …).
  const QString shots = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  // Skipped in an ordinary run, so the pictures cost nothing unless a folder is named.
  if (shots.isEmpty()) GTEST_SKIP() << "no screenshot folder";
  desktopTheme().applyTo(*qApp);
  candidates_["morning"] = {dialogMatch({"GX010001.MP4", "GX020001.MP4"}, 0.87, 1'000)};
  candidates_["noon"] = {dialogMatch({"GX030002.MP4"}, 0.74, 1'000, 12)};
  for (const char* language : {"en", "ar"}) {
    qApp->setLayoutDirection(std::string_view(language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    open(language);
    // The import is started and then held by the scripted download, so the picture shows a running
    // copy with a fixed amount done.
    dialogChild<QPushButton>(dialog_, QStringLiteral("desktop-day-import-start"))->click();
    ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator_.dayJobStarted(); }));
    testing::drainEvents();
    dialog_->adjustSize();
    dialog_->grab().save(QDir(shots).filePath(QStringLiteral("day_import_running_%1.png").arg(language)));
    // Closes the dialog first, then lets the held download finish and waits until the queue is
    // empty, so the next language starts without a job left over.
    dialog_->reject();
    downloadGoesOn_.complete();
    ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator_.activities().empty(); }));
    // The old completer is already complete and would let the next language's download run
    // straight through, so a new one takes its place before the day is cleared.
    downloadGoesOn_ = Completer<void>();
    coordinator_.clearDay();

    // The add-media dialog and the replace question, over the same window.
    auto adding = showDesktopAddMediaDialog(window_.get(), &coordinator_);
    QDialog* add = testing::openDialog(QStringLiteral("desktop-add-media-gopro"));
    ASSERT_NE(add, nullptr);
    add->grab().save(QDir(shots).filePath(QStringLiteral("add_media_%1.png").arg(language)));
    add->reject();
    auto asking = confirmReplaceMissingFootage(window_.get());
    QDialog* replace = testing::openDialog(QStringLiteral("desktop-replace-missing-footage-keep"));
    ASSERT_NE(replace, nullptr);
    replace->adjustSize();
    replace->grab().save(QDir(shots).filePath(QStringLiteral("replace_missing_footage_%1.png").arg(language)));
    replace->reject();
    // Lets both dismissed dialogs finish before their tasks go out of scope and the next language
    // replaces the window.
    testing::drainEvents();
  }
  // The direction belongs to the application and would otherwise carry over to the tests that run
  // after this one.
  qApp->setLayoutDirection(Qt::LeftToRight);
}

TEST(MatchPickerScreenshotTest, SideBySideAndStacked) {
  const QString shots = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (shots.isEmpty()) GTEST_SKIP() << "no screenshot folder";
  desktopTheme().applyTo(*qApp);
  DesktopMatchPickerInputs in;
  in.session = dialogSession("s", 9);
  // Two candidates with overlap and two without, so the picture shows both the listed rows and the
  // toggle for the unlikely ones. Of the sound files, one is above half coverage and one below.
  in.matches = {dialogMatch({"GX010001.MP4", "GX020001.MP4"}, 0.91, 1'000), dialogMatch({"GX030001.MP4"}, 0.42, 1'000),
                dialogMatch({"GX040001.MP4"}, 0.1, 0), dialogMatch({"GX050001.MP4"}, 0.05, 0)};
  in.audioMatches = {dialogAudio({"ZOOM0001.WAV", "ZOOM0002.WAV"}, 0.8), dialogAudio({"REC_0007.WAV"}, 0.2)};
  in.offerLocation = true;
  for (const char* language : {"en", "ar"}) {
    qApp->setLayoutDirection(std::string_view(language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    auto window = testing::windowIn(language);
    window->show();
    for (double scale : {1.0, 1.6}) {
      // Set before the dialog is built, so that its layout is chosen for this text size. The
      // picture is named after the layout it took.
      DesktopTheme::setSystemTextScale(scale);
      DesktopMatchPickerDialog dialog(in, window.get());
      dialog.show();
      testing::drainEvents();
      const char* layout = desktopPickerLayoutName(dialog.layoutKind());
      dialog.grab().save(QDir(shots).filePath(QStringLiteral("match_picker_%1_%2.png").arg(layout, language)));
    }
    // The text scale is shared by the whole process, so it goes back to 1.0 before the next
    // language and the next test.
    DesktopTheme::setSystemTextScale(1.0);
  }
  qApp->setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace quorvane::desktop
