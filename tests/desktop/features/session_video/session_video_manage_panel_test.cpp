#include "desktop/features/session_video/session_video_manage_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "desktop/widgets/desktop_elided_label.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/right_to_left_line.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scoped_text_scale.h"
#include "tests/support/session_audio_rig.h"

namespace quorvane::desktop {
namespace {

using session_audio::SessionAudioCoverage;
using session_audio::SessionAudioTrack;
using session_video::SessionVideoSegment;
using Kind = SessionVideoClipAssignment::Kind;

SessionVideoSegment chapter(std::string group, int index, bool external = false) {
  SessionVideoSegment segment;
  segment.groupId = std::move(group);
  segment.localPath = "/v/" + segment.groupId + "-" + std::to_string(index) + ".mp4";
  segment.sourceFileName = "GX0" + std::to_string(index) + segment.groupId + ".MP4";
  segment.sessionStartMs = index * 1000;
  segment.durationMs = 60'000;
  (void)external;
  return segment;
}

SessionAudioTrack recording(std::string id, std::string label) {
  SessionAudioTrack track;
  track.id = std::move(id);
  track.label = std::move(label);
  track.enabled = true;
  track.durationUs = 60'000'000;
  return track;
}

class ManagePanelTest : public ::testing::Test {
 protected:
  SessionVideoManagePanelInputs inputs(bool withAudio) {
    SessionVideoManagePanelInputs in;
    in.segments = {chapter("a", 0), chapter("a", 1), chapter("a", 2), chapter("b", 0)};
    in.clipOrder = {"a", "b"};
    in.selectedGroupId = "a";
    in.cameraSlots = {3};
    in.assignmentFor = [](const SessionVideoSegment& s) {
      return s.groupId == "a" ? SessionVideoClipAssignment{Kind::background, std::nullopt, false}
                              : SessionVideoClipAssignment{Kind::camera, 3, false};
    };
    in.onSelect = [this](const SessionVideoSegment& s) { calls.push_back("select " + s.localPath); };
    in.onAssign = [this](const SessionVideoSegment& s, SessionVideoClipAssignment a) {
      calls.push_back("assign " + s.groupId + (a.kind == Kind::off ? " off" : " other"));
    };
    in.onDelete = [this](const SessionVideoSegment& s) { calls.push_back("delete " + s.localPath); };
    in.onRotate = [this](const SessionVideoSegment& s) { calls.push_back("rotate " + s.localPath); };
    in.onMirror = [this](const SessionVideoSegment& s) { calls.push_back("mirror " + s.groupId); };
    in.onCopyIntoLibrary = [this](const SessionVideoSegment& s) { calls.push_back("copy " + s.groupId); };
    in.originFor = [](const SessionVideoSegment& s) {
      return s.groupId == "a" ? SessionVideoClipOrigin::managed : SessionVideoClipOrigin::linked;
    };
    if (withAudio) {
      SessionVideoManageAudio audio;
      audio.tracks = {recording("r1", "Helmet mic"), recording("r2", "Cabin")};
      audio.tracks[0].syncSource = "Chirp";
      audio.audibleClipGroupIds = {"a"};
      audio.onOpenClipSound = [this](const SessionVideoSegment& s) { calls.push_back("sound " + s.groupId); };
      audio.onRemoveTrack = [this](const SessionAudioTrack& t) { calls.push_back("remove " + t.id); };
      audio.onSetTrackEnabled = [this](const SessionAudioTrack& t, bool on) {
        calls.push_back("enable " + t.id + (on ? " on" : " off"));
      };
      in.audio = audio;
    }
    return in;
  }
  SessionVideoManagePanel* show(SessionVideoManagePanelInputs in, int width) {
    window_->resize(1600, 800);
    window_->show();
    auto* panel = new SessionVideoManagePanel(std::move(in), window_.get());
    panel->resize(width, 600);
    panel->show();
    return panel;
  }
  template <typename T = QWidget>
  static T* find(QWidget* panel, const QString& key) {
    return panel->findChild<T*>(key);
  }

  std::unique_ptr<QWidget> window_ = testing::windowIn("en");
  std::vector<std::string> calls;
};

TEST_F(ManagePanelTest, FormFollowsWidthAndTextScale) {
  struct Case {
    bool audio;
    int width;
    double scale;
    SessionVideoManageLayout form;
  };
  using L = SessionVideoManageLayout;
  const std::vector<Case> cases = {{true, 826, 1.0, L::table}, {true, 825, 1.0, L::list}, {true, 1400, 1.31, L::list},
                                   {false, 734, 1.0, L::table}, {false, 733, 1.0, L::list}};
  for (const auto& c : cases) {
    testing::ScopedTextScale scale(c.scale);
    auto* panel = show(inputs(c.audio), c.width);
    EXPECT_EQ(panel->form(), c.form) << c.width << " " << c.scale;
    EXPECT_EQ(find(panel, "session-video-manage-header") != nullptr, c.form == L::table);
    EXPECT_EQ(find(panel, "session-track-audible-clip-a") != nullptr, c.audio);
    delete panel;
  }
}

TEST_F(ManagePanelTest, TableRowsActOnTheRecordingsFirstChapter) {
  auto* panel = show(inputs(true), 1000);
  ASSERT_EQ(panel->form(), SessionVideoManageLayout::table);
  // Three chapters of "a" are one row.
  EXPECT_EQ(panel->findChildren<QWidget*>("session-video-manage-clip-a").size(), 1u);
  find<QAbstractButton>(panel, "session-video-manage-rotate-a")->click();
  find<QAbstractButton>(panel, "session-video-manage-delete-a")->click();
  find<QAbstractButton>(panel, "session-video-manage-sound-b")->click();
  QTest::mouseClick(find(panel, "session-video-manage-clip-b"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(calls, (std::vector<std::string>{"rotate /v/a-0.mp4", "delete /v/a-0.mp4", "sound b", "select /v/b-0.mp4"}));
  // A managed clip reads "In Quorvane" and has no copy; a linked one does.
  EXPECT_EQ(find(panel, "session-video-manage-copy-a"), nullptr);
  ASSERT_NE(find(panel, "session-video-manage-copy-b"), nullptr);
  bool managedLabel = false;
  for (auto* label : find(panel, "session-video-manage-clip-a")->findChildren<QLabel*>()) {
    managedLabel = managedLabel || label->text() == QStringLiteral("In Quorvane");
  }
  EXPECT_TRUE(managedLabel);
  auto* role = find<QComboBox>(panel, "session-video-manage-assignment-a");
  EXPECT_EQ(role->currentText(), QStringLiteral("Background"));
  EXPECT_EQ(role->count(), 3);
}

TEST_F(ManagePanelTest, DisabledControlsLeaveNothingToPress) {
  auto in = inputs(true);
  in.controlsEnabled = false;
  auto* panel = show(std::move(in), 1000);
  for (auto* button : panel->findChildren<QAbstractButton*>()) {
    if (button->objectName().startsWith(QStringLiteral("session-video-manage")) ||
        button->objectName().startsWith(QStringLiteral("session-track-"))) {
      EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
  }
  EXPECT_FALSE(find(panel, "session-video-manage-assignment-b")->isEnabled());
  QTest::mouseClick(find(panel, "session-video-manage-clip-b"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(calls.empty());
}

TEST_F(ManagePanelTest, NarrowListRowsMoveActionsIntoTheSheetWithABadge) {
  auto in = inputs(false);
  in.segments[0].rotationQuarterTurns = 5;
  in.segments[0].mirrorImage = true;
  auto* panel = show(std::move(in), 360);
  ASSERT_EQ(panel->form(), SessionVideoManageLayout::list);
  EXPECT_EQ(find(panel, "session-video-manage-rotate-a"), nullptr);
  ASSERT_NE(find(panel, "session-video-manage-more-badge-a"), nullptr);
  EXPECT_EQ(find(panel, "session-video-manage-more-badge-b"), nullptr);
  find<QAbstractButton>(panel, "session-video-manage-more-b")->click();
  auto* sheet = window_->findChild<QWidget*>("session-video-manage-more-sheet");
  ASSERT_NE(sheet, nullptr);
  ASSERT_NE(sheet->findChild<QAbstractButton*>("session-video-manage-copy-b"), nullptr);
  sheet->findChild<QAbstractButton*>("session-video-manage-copy-b")->click();
  EXPECT_EQ(calls, std::vector<std::string>{"copy b"});
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ManagePanelTest, WideListRowsShowActionsInlineAndCopyStaysReachable) {
  auto* panel = show(inputs(false), 700);
  ASSERT_EQ(panel->form(), SessionVideoManageLayout::list);
  EXPECT_NE(find(panel, "session-video-manage-rotate-a"), nullptr);
  // The managed clip has nothing more to offer; the linked one keeps its copy behind the more button.
  EXPECT_EQ(find(panel, "session-video-manage-more-a"), nullptr);
  EXPECT_NE(find(panel, "session-video-manage-more-b"), nullptr);
}

TEST_F(ManagePanelTest, AudioRowsShowStateCoverageAndLocks) {
  auto in = inputs(true);
  in.audio->unavailableTrackIds = {"r2"};
  SessionAudioCoverage coverage;
  coverage.videoMs = 60'000;
  coverage.partial["r1"] = session_audio::SessionAudioCoverageRange{10'000, 25'000};
  coverage.partial["r2"] = std::nullopt;
  coverage.gaps = {{0, 1000}, {2000, 3000}, {4000, 5000}, {6000, 7000}};
  in.audio->coverage = coverage;
  auto* panel = show(std::move(in), 1000);
  auto* r1 = find(panel, "session-track-audio-r1");
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(find<QLabel>(r1, "session-track-coverage-r1")->text(), QStringLiteral("Covers 00:10\u201300:25 of the video"));
  bool estimated = false;
  for (auto* label : r1->findChildren<DesktopElidedLabel*>()) estimated = estimated || label->text() == "Estimated";
  EXPECT_TRUE(estimated);
  // The unavailable track: no coverage line, no mute toggle, but settings and remove stay.
  auto* r2 = find(panel, "session-track-audio-r2");
  EXPECT_EQ(find(r2, "session-track-coverage-r2"), nullptr);
  EXPECT_EQ(find<QLabel>(r2, "session-track-status")->text(), QStringLiteral("File unavailable on this device"));
  EXPECT_FALSE(find<QAbstractButton>(r2, "session-track-audible-r2")->isEnabled());
  EXPECT_TRUE(find<QAbstractButton>(r2, "session-track-settings-r2")->isEnabled());
  find<QAbstractButton>(r2, "session-track-delete-r2")->click();
  find<QAbstractButton>(r1, "session-track-audible-r1")->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"remove r2", "enable r1 off"}));
  auto* notice = find(panel, "session-video-manage-audio-coverage");
  ASSERT_NE(notice, nullptr);
  bool named = false;
  for (auto* label : notice->findChildren<QLabel*>()) {
    named = named || label->text().contains(QStringLiteral("00:04\u201300:05, \u2026 in the video"));
  }
  EXPECT_TRUE(named);
}

// The no-sound note in an Arabic panel keeps each stretch left to right ("00:00–00:55", never "00:55–00:00"),
// also when the panel was laid out before it took the window's right-to-left direction.
TEST_F(ManagePanelTest, ArabicNoSoundNoteKeepsItsStretchesLeftToRight) {
  for (const bool rightToLeftWindow : {true, false}) {
    SCOPED_TRACE(rightToLeftWindow ? "right-to-left window" : "window not yet right to left");
    window_ = testing::windowIn("ar");
    if (rightToLeftWindow) window_->setLayoutDirection(Qt::RightToLeft);
    auto in = inputs(true);
    SessionAudioCoverage coverage;
    coverage.videoMs = 60'000;
    coverage.partial["r1"] = session_audio::SessionAudioCoverageRange{10'000, 25'000};
    coverage.gaps = {{0, 55'000}};
    in.audio->coverage = coverage;
    auto* panel = show(std::move(in), 1000);
    const struct {
      QWidget* within;
      const char* start;
      const char* end;
    } notes[] = {
        {find(panel, "session-video-manage-audio-coverage"), "00:00", "00:55"},
        {find(panel, "session-track-audio-r1"), "00:10", "00:25"},
    };
    for (const auto& note : notes) {
      ASSERT_NE(note.within, nullptr);
      QString sentence;
      for (auto* label : note.within->findChildren<QLabel*>()) {
        if (label->text().contains(QLatin1String(note.start))) sentence = label->text();
      }
      ASSERT_FALSE(sentence.isEmpty()) << note.start;
      const auto [start, end] =
          testing::partLeftsOnRightToLeftLine(sentence, QLatin1String(note.start), QLatin1String(note.end));
      EXPECT_LT(start, end) << sentence.toStdString();
    }
  }
}

TEST_F(ManagePanelTest, ActivityLineShowsProgressAndHidesWhileSyncing) {
  struct Case {
    double progress;
    std::optional<std::string> syncing;
    bool shown;
    const char* percent;  // null: no label, bar without a value
  };
  const std::vector<Case> cases = {{0.004, std::nullopt, true, "0%"},
                                   {0, std::nullopt, true, nullptr},
                                   {1.7, std::nullopt, true, "100%"},
                                   {0.5, std::string("r1"), false, nullptr}};
  for (const auto& c : cases) {
    auto in = inputs(true);
    in.audio->activity = session_audio::SessionAudioActivity::importing;
    in.audio->progress = c.progress;
    in.audio->syncingTrackId = c.syncing;
    auto* panel = show(std::move(in), 1000);
    auto* activity = find(panel, "session-video-manage-audio-activity");
    ASSERT_EQ(activity != nullptr, c.shown);
    if (activity) {
      auto* percent = find<QLabel>(activity, "session-video-manage-audio-percent");
      auto* bar = find<QProgressBar>(activity, "session-video-manage-audio-progress");
      if (c.percent) {
        ASSERT_NE(percent, nullptr);
        EXPECT_EQ(percent->text().toStdString(), c.percent);
      } else {
        EXPECT_EQ(percent, nullptr);
        EXPECT_EQ(bar->maximum(), 0);
      }
    }
    if (c.syncing) {
      auto* status = find<QLabel>(find(panel, "session-track-audio-r1"), "session-track-status");
      EXPECT_EQ(status->text(), QStringLiteral("Finding sync point\u2026"));
    }
    delete panel;
  }
}

TEST_F(ManagePanelTest, NoClipsAndNoTracksShowTheEmptyState) {
  SessionVideoManagePanelInputs in;
  auto* panel = show(std::move(in), 1000);
  EXPECT_NE(find(panel, "session-video-manage-empty"), nullptr);
  EXPECT_EQ(find(panel, "session-video-manage-header"), nullptr);
}

class ManageAudioSnapshotTest : public ::testing::Test {
 protected:
  testing::ScopedAppLogging observed;
  testing::SessionAudioRig rig;
};

TEST_F(ManageAudioSnapshotTest, CoverageRecordIsWrittenOnlyWhenItsTextChanges) {
  QPointer<session_audio::SessionAudioController> controller(rig.controller.get());
  std::vector<SessionVideoSegment> segments = {chapter("g", 0)};
  auto count = [&] { return observed.recordsOf("session_audio", "Manage audio coverage of the video").size(); };
  // Without an explicit mix only the reference group is heard; a reference naming no segment keeps its id, so
  // that no clip row shows as heard.
  EXPECT_EQ(sessionVideoManageAudio(std::string("g"), controller, {}, segments).audibleClipGroupIds,
            std::set<std::string>{"g"});
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(sessionVideoManageAudio(std::string("gone"), controller, {}, segments).audibleClipGroupIds,
            std::set<std::string>{"gone"});
  sessionVideoManageAudio(std::string("g"), controller, {}, segments);
  EXPECT_EQ(count(), 1u);
  // No segments: no reference and no coverage, which is a new record.
  const auto bare = sessionVideoManageAudio(std::nullopt, controller, {}, {});
  EXPECT_FALSE(bare.coverage);
  EXPECT_TRUE(bare.audibleClipGroupIds.empty());
  EXPECT_EQ(count(), 2u);
  rig.addRecording("mic.wav", 600'000'000);
  ASSERT_TRUE(testing::runLoopUntil([&] { return rig.controller->tracks().size() == 1; }));
  const auto withTrack = sessionVideoManageAudio(std::string("g"), controller, {}, segments);
  EXPECT_EQ(withTrack.tracks.size(), 1u);
  EXPECT_EQ(count(), 3u);
  sessionVideoManageAudio(std::string("g"), controller, {}, segments);
  EXPECT_EQ(count(), 3u);
  // Toggling the track changes its token and so the record.
  testing::await(rig.controller->setEnabled(rig.controller->tracks()[0], !rig.controller->tracks()[0].enabled));
  sessionVideoManageAudio(std::string("g"), controller, {}, segments);
  EXPECT_EQ(count(), 4u);
}

}  // namespace
}  // namespace quorvane::desktop
