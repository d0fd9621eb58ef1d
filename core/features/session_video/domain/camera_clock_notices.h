#pragma once

// Which camera brand the member is told to set the clock of, once a session's clip groups were placed by
// a measurement or by hand, remembering per brand what was already told (the ledger).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/camera_clock_brand.h"
#include "core/features/session_video/domain/camera_clock_ledger.h"
#include "core/features/session_video/domain/camera_clock_notice.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_video {

// The brand of a clip, from its camera source, its file name (or the last part of its path) and its
// folder on the card.
CameraClockBrand cameraClockBrandOf(const SessionVideoSegment& segment);

// Why a brand with a clock error gets no notice: the member was told already, its clock was found right at
// this or a later session, or the system recorded the error itself when it started the camera.
enum class CameraClockWithheldReason { alreadyTold, setSince, setByQuorvane };

struct CameraClockAssessment {
  std::optional<CameraClockNotice> notice{};
  CameraClockLedger ledger{};
  std::map<CameraClockBrand, CameraClockWithheldReason> withheld{};

  bool operator==(const CameraClockAssessment&) const = default;
};

namespace CameraClockNotices {

// Measures every clip group in arrival order. An error over 30 s makes a notice for the group's brand (the
// first group of a brand wins) unless the capture window recorded it; a brand within 30 s is marked `ok` in
// the returned ledger, unless a later session's entry is there. Only the returned ledger changes.
CameraClockAssessment assess(const SessionVideoAlignment& alignment, const std::vector<std::string>& clipOrder,
                             const CameraClockLedger& ledger, const std::vector<SessionVideoSegment>& segments,
                             const SessionRecordingSummary& session);

// The ledger with the notice's brand `told` at the notice's session start.
CameraClockLedger dismiss(const CameraClockLedger& ledger, const CameraClockNotice& notice);

}  // namespace CameraClockNotices

}  // namespace quorvane::session_video
