/*
 * Checks how the error of a camera's clock is measured from a placed clip, sorted into time-zone
 * or plain clock errors, and turned into at most one notice per camera brand. Assessing a session
 * yields a notice, the reasons for withheld ones and an updated ledger. The caller keeps that
 * ledger and passes it to the next assessment, and dismissing a notice writes it there. The clips
 * are built by shared helpers from a chosen error, so each expected value can be read off its
 * input.
 */
#include "core/features/session_video/domain/camera_clock_notices.h"

#include <gtest/gtest.h>

#include "tests/support/camera_clock_clips.h"

namespace quorvane::session_video {
namespace {

using testing::SyncOffsetAlignment;
const DateTime kSessionStart = testing::kCameraClockSessionStart;

SessionRecordingSummary session() { return testing::cameraClockSession(); }

// The default source counts as a measurement, so a clip built without naming one can raise a
// notice.
SessionVideoSegment clip(std::string group, std::string name, std::int64_t errorMs, std::string source = "chirp") {
  return testing::cameraClockClip(std::move(group), std::move(name), errorMs, std::move(source));
}

TEST(CameraClockErrorTest, ClassifyAndWarn) {
  using K = SessionVideoClockErrorKind;
  // An error near a multiple of half an hour is taken as a time-zone mistake: 3,700,000 ms is 100
  // s past one hour and still counts, while 3,750,000 is 150 s past and does not. A quarter of an
  // hour is a clock error, and so are 0 and 97,200,000, which is a whole 27 hours but too large
  // for a zone difference.
  const struct {
    std::int64_t ms;
    K kind;
  } cases[] = {{3'600'000, K::timeZone}, {3'700'000, K::timeZone}, {3'750'000, K::clock}, {900'000, K::clock},
               {1'800'000, K::timeZone}, {-1'800'000, K::timeZone}, {97'200'000, K::clock}, {0, K::clock}};
  for (const auto& c : cases) EXPECT_EQ(SessionVideoClockError::classify(c.ms), c.kind) << c.ms;

  // The limit is exclusive: 30 s in either direction stays silent, and 30,001 ms warns.
  EXPECT_FALSE((SessionVideoClockError{.offsetMs = 30'000}.warrantsWarning()));
  EXPECT_FALSE((SessionVideoClockError{.offsetMs = -30'000}.warrantsWarning()));
  EXPECT_TRUE((SessionVideoClockError{.offsetMs = 30'001}.warrantsWarning()));
  // The kind is printed as stored and not worked out again from the offset.
  EXPECT_EQ(toString({-5'400'000, K::clock, "rpm"}), "SessionVideoClockError(errorMs: -5400000, kind: clock, source: rpm)");
}

TEST(CameraClockErrorTest, SyncSourceTests) {
  namespace sources = SessionVideoSyncSources;
  // The two tests are independent: a manual placement can serve as a reference for sound matching
  // but is no measurement, and a sound match is the reverse.
  const struct {
    const char* source;
    bool reference;
    bool recording;
  } cases[] = {{"chirp", true, true},  {"goproGps", true, true},       {"rpm", true, true},
               {"manual", true, false}, {"soundMatch", false, true},   {"captureWindow", false, false},
               {"phoneClock", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(sources::isSoundMatchReference(c.source), c.reference) << c.source;
    EXPECT_EQ(sources::isMeasuredRecording(c.source), c.recording) << c.source;
  }
}

TEST(CameraClockErrorTest, MeasureNeedsAMeasuredOrManualPlacement) {
  const SyncOffsetAlignment alignment;
  const auto record = session();
  // Measures one clip as a group of its own, so a result depends on that clip and the session
  // alone.
  const auto measured = [&](const SessionVideoSegment& s, const SessionRecordingSummary& r) {
    return SessionVideoClockError::measure(alignment, s.groupId, {s}, r);
  };
  EXPECT_EQ(measured(clip("g", "GX010001.MP4", 45'000), record),
            (SessionVideoClockError{45'000, SessionVideoClockErrorKind::clock, "chirp"}));
  // Two hours behind is a multiple of half an hour, hence a time-zone error, and a manual
  // placement is accepted as its basis.
  EXPECT_EQ(measured(clip("g", "GX010001.MP4", -7'200'000, "manual"), record)->kind, SessionVideoClockErrorKind::timeZone);

  // A placement from the capture window says nothing about the clock, so no error comes out.
  auto byWindow = clip("g", "GX010001.MP4", 45'000, "captureWindow");
  EXPECT_EQ(measured(byWindow, record), std::nullopt);
  // No sync source, but a measured offset to go back to: the error from that offset.
  byWindow.syncSource.reset();
  byWindow.syncOffsetMs.reset();
  byWindow.autoSyncSource = "rpm";
  byWindow.autoSyncOffsetMs = 4'000;
  // With 4,000 ms as the offset, the same clip gives 44,000 and not 45,000, and the error names
  // the automatic source.
  EXPECT_EQ(measured(byWindow, record), (SessionVideoClockError{44'000, SessionVideoClockErrorKind::clock, "rpm"}));

  // Phone clips, sessions imported from another logger and clips without a capture time give no
  // error, even though their placement is a measured one.
  auto phone = clip("g", "GX010001.MP4", 45'000);
  phone.sourceId = "phoneRear";
  EXPECT_EQ(measured(phone, record), std::nullopt);
  auto imported = record;
  imported.importSource = "otherLogger";
  EXPECT_EQ(measured(clip("g", "GX010001.MP4", 45'000), imported), std::nullopt);
  auto untimed = clip("g", "GX010001.MP4", 45'000);
  untimed.captureStartedAt.reset();
  EXPECT_EQ(measured(untimed, record), std::nullopt);
}

TEST(CameraClockErrorTest, BrandOfAClip) {
  const auto brandOf = [](std::string sourceId, std::optional<std::string> name, std::string path,
                          std::optional<std::string> folder = std::nullopt) {
    return cameraClockBrandOf({.localPath = std::move(path), .sourceId = std::move(sourceId),
                               .sourceFileName = std::move(name), .sourceFolder = std::move(folder)});
  };
  // The source id decides before the file name, so a GoPro-style name does not change a clip from
  // the dji source.
  EXPECT_EQ(brandOf("dji", "GX010001.MP4", ""), CameraClockBrand::dji);
  EXPECT_EQ(brandOf("gopro", "gx010001.mp4", ""), CameraClockBrand::goPro);
  EXPECT_EQ(brandOf("gopro", "GOPR0042.MOV", ""), CameraClockBrand::goPro);
  // A blank name counts as missing, and the last part of the local path is used, with backslashes
  // accepted as separators.
  EXPECT_EQ(brandOf("imported", "  ", "C:\\cards\\DJI_0007.MP4"), CameraClockBrand::dji);
  EXPECT_EQ(brandOf("imported", "VID_20260501_101500_00_012.insv", ""), CameraClockBrand::insta360);
  // When the name tells nothing, the last folder does. A trailing slash is ignored, and the folder
  // must match from its first character, so X100GOPRO gives no brand.
  EXPECT_EQ(brandOf("imported", "clip.mp4", "", "DCIM/100GOPRO"), CameraClockBrand::goPro);
  EXPECT_EQ(brandOf("imported", "clip.mp4", "", "DCIM/DJI_001/"), CameraClockBrand::dji);
  EXPECT_EQ(brandOf("imported", "clip.mp4", "", "DCIM/X100GOPRO"), CameraClockBrand::other);
}

TEST(CameraClockNoticesTest, OneNoticePerBrandFirstInArrivalOrder) {
  const SyncOffsetAlignment alignment;
  // The list holds "late" first with the larger error, while the arrival order passed below puts
  // "early" first, so neither list position nor size of error picks the notice.
  const std::vector<SessionVideoSegment> segments = {clip("late", "GX010002.MP4", 90'000),
                                                     clip("early", "GX010001.MP4", 40'000)};
  const auto result = CameraClockNotices::assess(alignment, {"early", "late"}, {}, segments, session());
  ASSERT_TRUE(result.notice);
  EXPECT_EQ(result.notice->groupId, "early");
  EXPECT_EQ(result.notice->brand, CameraClockBrand::goPro);
  EXPECT_EQ(result.notice->clockError.offsetMs, 40'000);
  EXPECT_EQ(result.notice->sessionStartedAt, kSessionStart);
  EXPECT_TRUE(result.withheld.empty());
  // Raising a notice leaves the ledger alone; only dismissing it records that the user was told.
  EXPECT_TRUE(result.ledger.empty());

  // Dismissed: the same session then withholds it as already told.
  const auto told = CameraClockNotices::dismiss(result.ledger, *result.notice);
  EXPECT_EQ(told.at(CameraClockBrand::goPro),
            (CameraClockLedgerEntry{CameraClockLedgerState::told, kSessionStart}));
  // The same clips and session now give no notice purely because the ledger from the dismissal is
  // passed back in.
  const auto again = CameraClockNotices::assess(alignment, {}, told, segments, session());
  EXPECT_FALSE(again.notice);
  EXPECT_EQ(again.withheld.at(CameraClockBrand::goPro), CameraClockWithheldReason::alreadyTold);
}

TEST(CameraClockNoticesTest, LedgerAndCaptureWindowWithholdNotices) {
  const SyncOffsetAlignment alignment;
  const std::vector<SessionVideoSegment> wrong = {clip("g", "GX010001.MP4", 45'000)};
  // Builds a ledger that says the GoPro clock was found right at the given time.
  const auto okAt = [](DateTime t) { return CameraClockLedger{{CameraClockBrand::goPro, {CameraClockLedgerState::ok, t}}}; };

  // An ok entry dated at or after the session start means the clock has been put right since, so a
  // notice would come too late. One dated a millisecond before the start proves nothing about this
  // session, and the notice is raised.
  const auto later = CameraClockNotices::assess(alignment, {}, okAt(kSessionStart.plusMilliseconds(1)), wrong, session());
  EXPECT_FALSE(later.notice);
  EXPECT_EQ(later.withheld.at(CameraClockBrand::goPro), CameraClockWithheldReason::setSince);
  const auto same = CameraClockNotices::assess(alignment, {}, okAt(kSessionStart), wrong, session());
  EXPECT_EQ(same.withheld.at(CameraClockBrand::goPro), CameraClockWithheldReason::setSince);
  const auto earlier = CameraClockNotices::assess(alignment, {}, okAt(kSessionStart.plusMilliseconds(-1)), wrong, session());
  EXPECT_TRUE(earlier.notice);

  auto kept = session();
  // The capture window already holds a clock error of 40,000 ms, only 5,000 away from the clip's
  // 45,000, so the notice is withheld for that reason even with an empty ledger.
  kept.videoCaptureWindow.cameraClockErrorMs = 40'000;
  const auto byQuorvane = CameraClockNotices::assess(alignment, {}, {}, wrong, kept);
  EXPECT_FALSE(byQuorvane.notice);
  EXPECT_EQ(byQuorvane.withheld.at(CameraClockBrand::goPro), CameraClockWithheldReason::setByQuorvane);

  // A correct clock marks the brand ok, unless a later session's entry is there.
  const std::vector<SessionVideoSegment> right = {clip("g", "GX010001.MP4", 2'000)};
  // An error of 2,000 ms is small enough to count as a correct clock, and the entry is dated by
  // the session start.
  EXPECT_EQ(CameraClockNotices::assess(alignment, {}, {}, right, session()).ledger, okAt(kSessionStart));
  // An older told entry gives way to ok, so a later fault in the same brand's clock can be
  // reported again.
  const CameraClockLedger toldBefore{{CameraClockBrand::goPro, {CameraClockLedgerState::told, kSessionStart.plusMilliseconds(-1)}}};
  EXPECT_EQ(CameraClockNotices::assess(alignment, {}, toldBefore, right, session()).ledger, okAt(kSessionStart));
  // An entry 60 s newer than this session is kept, so assessing an older session cannot move the
  // ledger back in time.
  const auto laterOk = okAt(kSessionStart.plusMilliseconds(60'000));
  EXPECT_EQ(CameraClockNotices::assess(alignment, {}, laterOk, right, session()).ledger, laterOk);
}

}  // namespace
}  // namespace quorvane::session_video
