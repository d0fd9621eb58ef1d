#pragma once

// Everything of the alignment ribbon that is not drawing: the printed and typed forms of an offset, the time
// axis around the centre playhead, zoom limits, the gesture rules (drag, pinch, snap, release), the arrow-key
// steps, and the sampling of traces and sound envelopes into 2 px columns. Plain C++; the ribbon control
// (session_video_alignment_ribbon.h) draws and routes events through it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/features/session_video/session_video_alignment.h"

namespace quorvane::desktop {

// ---- Offsets as text

// "+0.000s", "-59.999s", "+1:05.123", "+1:02:05.123": a sign always, three decimals always.
std::string formatAlignmentOffset(std::int64_t offsetMs);
// Reads "50:12.5", "1:02:03", " - 2,5 s ", "12."; none for anything outside the grammar, for minutes or
// seconds of 60 or more after a colon, and for values that do not fit in 64 bits.
std::optional<std::int64_t> parseAlignmentOffsetMs(std::string_view text);

// ---- Zoom (milliseconds per pixel)

inline constexpr double kAlignmentMinMsPerPx = 2.0;
inline constexpr double kAlignmentStartMsPerPx = 8.0;
inline constexpr double kAlignmentClipMaxMsPerPx = 40.0;
inline constexpr double kAlignmentAudioMaxMsPerPx = 2000.0;
double clampAlignmentZoom(double msPerPx, double maxMsPerPx);
double alignmentZoomIn(double msPerPx, double maxMsPerPx);
double alignmentZoomOut(double msPerPx, double maxMsPerPx);
bool canAlignmentZoomIn(double msPerPx);
bool canAlignmentZoomOut(double msPerPx, double maxMsPerPx);

// ---- Keys

// 60 s with Control (or Command), 10 s with Alt, 1 s with Shift, else one frame (33 ms); tested in that order.
std::int64_t alignmentKeyStepMs(bool control, bool alt, bool shift);
inline constexpr std::int64_t kAlignmentFrameStepMs = 33;

// ---- The time axis: T the shown telemetry time, O the shown offset, z ms per pixel, centre at width / 2.

struct AlignmentAxis {
  double width = 0;
  std::int64_t telemetryMs = 0;
  std::int64_t offsetMs = 0;
  std::int64_t rebaseMs = 0;
  double msPerPx = kAlignmentStartMsPerPx;

  double centre() const { return width / 2; }
  std::int64_t telemetryAt(double x) const;
  std::int64_t fileTimeAt(double x) const;
  double pixelOf(double telemetryMs) const;
};

// Columns 2, 4, 6 … up to width − 2.
std::vector<double> alignmentColumns(double width);

// A trace's value at a telemetry time, 0..1 of `maximum`; none outside the trace.
std::optional<double> sampleAlignmentTrace(const std::vector<SessionVideoAlignmentPoint>& points, double maximum,
                                           std::int64_t timeMs);
// The footage loudness at a file time, 0..1: the clip window when it is usable at this zoom, else the loudest
// recording bins under the column.
bool alignmentClipEnvelopeUsable(const SessionVideoAlignmentAudioEnvelope* clip, double msPerPx);
std::optional<double> sampleAlignmentAudio(const SessionVideoAlignmentAudioEnvelope* clip,
                                           const SessionVideoAlignmentAudioEnvelope* recording, double msPerPx,
                                           std::int64_t fileTimeMs);
// Engine pitch on a log scale, 0 at 55 Hz and 1 at 1,100 Hz; none where the window has no pitch.
std::optional<double> sampleAlignmentPitch(const SessionVideoAlignmentAudioEnvelope& clip, std::int64_t fileTimeMs);

// Where the ribbon goes when a recording is picked: none while the recording is heard at `telemetryMs` (its
// file time there, telemetry + offset + rebase, lies within its length), else the telemetry time at which
// its file starts.
std::optional<std::int64_t> alignmentRecordingViewMs(std::int64_t telemetryMs, std::int64_t offsetMs,
                                                     std::int64_t rebaseMs, std::int64_t durationMs);

// ---- Ruler and texts

// The first step of the ladder whose ticks lie at least 56 px apart; whole hours beyond it.
std::int64_t alignmentTickStepMs(double msPerPx);
// The tick times whose pixels lie within 0..width.
std::vector<std::int64_t> alignmentTicks(const AlignmentAxis& axis);
// "3:05", "-0:05", "1:03:05" (whole seconds, truncated toward zero).
std::string alignmentTickLabel(std::int64_t timeMs);
// "3:05.2": the playhead of a drag on the top strip (clamped at 0).
std::string alignmentPlayheadClock(std::int64_t timeMs);
// "+1.267s  ·  Δ +0.033s", or for the top strip the playhead clock and the change.
std::string alignmentDragReadout(SessionVideoAlignmentBand band, std::int64_t value, std::int64_t startValue);

// ---- Gestures

// What the ribbon tells its workspace during gestures and key steps.
struct AlignmentRibbonCallbacks {
  std::function<void(SessionVideoAlignmentBand)> onBandSelected;
  std::function<void(std::int64_t)> onOffsetPreview;
  std::function<void(std::int64_t)> onOffsetCommitted;
  std::function<void()> onDragCancelled;
  std::function<void(std::int64_t)> onPlayheadPreview;
  std::function<void(std::int64_t)> onPlayheadCommitted;
};

// The ribbon's view state and its gesture rules. The control feeds it the current offset, playhead and
// automatic offset before each gesture event.
class AlignmentRibbonGestures {
 public:
  struct Inputs {
    std::int64_t offsetMs = 0;
    std::int64_t telemetryPlayheadMs = 0;
    std::optional<std::int64_t> autoOffsetMs;
    double maxMsPerPx = kAlignmentClipMaxMsPerPx;
  };

  double zoom() const { return zoom_; }
  void setZoom(double msPerPx, double maxMsPerPx) { zoom_ = clampAlignmentZoom(msPerPx, maxMsPerPx); }
  // A new limit lowers a zoom above it; a smaller zoom stays.
  void applyMaximum(double maxMsPerPx);
  SessionVideoAlignmentBand activeBand() const { return band_; }
  const std::optional<std::int64_t>& dragValue() const { return dragValue_; }
  std::int64_t dragStartValue() const { return dragStart_; }
  bool dragging() const { return dragValue_.has_value(); }

  void start(SessionVideoAlignmentBand band, double focalX, const Inputs& in, const AlignmentRibbonCallbacks& cb);
  // One pointer: the strip follows it. Two or more: the zoom follows the pinch scale. True when the ribbon
  // should repaint.
  bool update(int pointers, double focalX, double pinchScale, const Inputs& in, const AlignmentRibbonCallbacks& cb);
  void end(const AlignmentRibbonCallbacks& cb);
  // An arrow key press (not a repeat): start on the video band, commit the stepped offset at once.
  static void keyStep(std::int64_t offsetMs, std::int64_t stepMs, const AlignmentRibbonCallbacks& cb);

  // The shown telemetry time and offset: the drag value stands in for the one its band moves.
  std::int64_t shownTelemetryMs(std::int64_t playheadMs) const;
  std::int64_t shownOffsetMs(std::int64_t offsetMs) const;

 private:
  double zoom_ = kAlignmentStartMsPerPx;
  double zoomAtStart_ = kAlignmentStartMsPerPx;
  SessionVideoAlignmentBand band_ = SessionVideoAlignmentBand::video;
  std::optional<std::int64_t> dragValue_;
  std::int64_t dragStart_ = 0;
  double exact_ = 0;
  std::optional<double> lastX_;
  bool snapArmed_ = false;
};

}  // namespace quorvane::desktop
