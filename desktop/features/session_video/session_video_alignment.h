#pragma once

// What the sync tab's alignment ribbon draws and how its sound windows are fetched: the speed and engine-speed
// traces reduced to one peak per 200 ms, the detailed sound envelope of a two-minute window of the clip being
// aligned (decoded by an extractor, analysed on a worker), and the keys that keep at most one window load
// running and remember windows and files found silent. Main loop only, apart from the analysis.

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session_audio/domain/video_audio_window.h"
#include "core/platform/time/clock.h"

namespace quorvane {
class AppLogger;
}
namespace quorvane::video_sync {
struct RecordingLoudnessEnvelope;
}  // namespace quorvane::video_sync

namespace quorvane::desktop {

// The sync tab's log ("desktop.video.sync").
const AppLogger& desktopVideoSyncLog();

// The ribbon's bands: across both (scrubbing), the footage's sound, the telemetry traces.
enum class SessionVideoAlignmentBand { both, video, telemetry };
const char* sessionVideoAlignmentBandName(SessionVideoAlignmentBand band);

struct SessionVideoAlignmentPoint {
  std::int64_t timeMs = 0;
  double value = 0;
  bool operator==(const SessionVideoAlignmentPoint&) const = default;
};

// One peak per 200 ms bin (time ÷ 200, rounded toward zero), placed at the bin's middle, in time order. A
// value that is not a number is left out.
inline constexpr std::int64_t kAlignmentTraceBinMs = 200;
std::vector<SessionVideoAlignmentPoint> peakBinTelemetry(const std::vector<SessionVideoAlignmentPoint>& samples);
// What the traces are made of: the speed (km/h) of every GPS row that has one and the engine speed of every
// OBD row that has one, at the row's elapsed time, in row order; read straight from the columns of a table's
// rows. A null list reads as empty.
std::vector<SessionVideoAlignmentPoint> gpsSpeedAlignmentSamples(const samples::GpsSampleList* rows);
std::vector<SessionVideoAlignmentPoint> obdRevsAlignmentSamples(const samples::TelemetrySampleList* rows);
// The largest value of a trace, never below 1.
double maximumAlignmentValue(const std::vector<SessionVideoAlignmentPoint>& points);

// A sound envelope over file time: levels 0..1 (and engine pitch for a detailed window) every `stepMs`.
struct SessionVideoAlignmentAudioEnvelope {
  std::string id;
  std::int64_t startMs = 0;
  std::int64_t stepMs = 25;
  std::vector<float> levels;
  std::vector<float> pitches;
  // Where the requested window ended; none for a whole-recording overview.
  std::optional<std::int64_t> requestedEndMs;

  std::int64_t dataEndMs() const { return startMs + stepMs * static_cast<std::int64_t>(levels.size()); }
  // Whether any pitch is above 0, and the loudest level (1 when that is 0 or less); worked out on first use.
  bool hasPitch() const;
  double maxAmplitude() const;
  // At least 10 s into the envelope, and either 10 s before its data ends or the envelope reaches the file's end.
  bool covers(std::int64_t fileTimeMs) const;
  // A loudness overview: (dB + 60) ÷ 60 clamped to 0..1, no pitch.
  static SessionVideoAlignmentAudioEnvelope fromRecordingLoudness(const video_sync::RecordingLoudnessEnvelope& envelope,
                                                                  std::string id);

  // Worked out on first use; an envelope is not changed once it is used.
  mutable std::optional<bool> cachedHasPitch{};
  mutable std::optional<double> cachedMaxAmplitude{};
};

// Windows are 120 s at 8 kHz, centred on the view where the file allows.
inline constexpr std::int64_t kAlignmentWindowMs = 120'000;
inline constexpr std::int64_t kAlignmentSampleRate = 8'000;
inline constexpr std::int64_t kAlignmentHopMs = 25;
std::int64_t alignmentWindowStartMs(std::int64_t centreMs);

// A decoded window analysed into an envelope: levels and pitch every 25 ms. Pure; run it on a worker.
SessionVideoAlignmentAudioEnvelope analyseAlignmentWindow(const session_audio::VideoAudioWindow& window, std::string id,
                                                          std::int64_t requestedStartMs);

// Decodes the window of `path` from `startMs`, 120 s, mono at 8 kHz; none when it yields nothing.
using AlignmentWindowExtractor = std::function<QCoro::Task<std::optional<session_audio::VideoAudioWindow>>(
    std::string path, std::int64_t startMs, std::int64_t durationMs, std::int64_t sampleRate)>;

// The detailed envelope of the file being aligned and the requests for it. One window load at a time; a
// window found silent (or failing) marks its whole file while nothing is dragged, else that window only; a
// forced request (the start of every drag) passes both marks. `alignmentEnvelopeKey` is the token of the
// request under way: a result comes in only while it is unchanged.
class SessionVideoAlignmentEnvelopes : public QObject {
  Q_OBJECT

 public:
  struct Request {
    // "<group>#<chapter>" for a clip, "audio#<track>" for a recording.
    std::string sourceId;
    std::string path;
    std::int64_t centreMs = 0;
    // A drag value exists (a dragged offset): a silent window then marks only itself.
    bool dragging = false;
    bool force = false;
    // Log fields of the source: chapter and rebase for a clip.
    std::optional<std::int64_t> chapter;
    std::optional<std::int64_t> rebaseMs;
    std::optional<std::int64_t> draggedOffsetMs;
  };

  explicit SessionVideoAlignmentEnvelopes(AlignmentWindowExtractor extractor, QObject* parent = nullptr);

  // Whether the current envelope is of this file and covers the centre.
  bool fits(const std::string& path, std::int64_t centreMs) const;
  // Loads the window around the centre unless the envelope fits, a load runs, it was asked for already or it
  // is marked silent (unless forced). Completes when this request's work is done.
  QCoro::Task<void> ensure(Request request);
  // Forgets the envelope, its key and the file mark (another clip, another selected video).
  void clear();
  // Lifts only the file mark (the start of a drag).
  void clearSilentClip() { silentClipKey_.reset(); }
  void dispose() { disposed_ = true; }

  const std::optional<SessionVideoAlignmentAudioEnvelope>& envelope() const { return envelope_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& alignmentEnvelopeKey() const { return key_; }
  const std::optional<std::string>& silentClipKey() const { return silentClipKey_; }
  const std::optional<std::string>& silentWindowKey() const { return silentWindowKey_; }

  static std::string fileKey(const std::string& sourceId, const std::string& path) { return sourceId + "#" + path; }
  static std::string windowKey(const std::string& sourceId, const std::string& path, std::int64_t startMs) {
    return fileKey(sourceId, path) + "#" + std::to_string(startMs);
  }

 signals:
  void changed();
  // A load ended (applied, silent, failed or superseded): the owner asks again if the view moved meanwhile.
  void settled();

 private:
  void markSilent(const Request& request, const std::string& windowKey, std::int64_t startMs, const char* message,
                  const std::optional<std::string>& errorType);

  AlignmentWindowExtractor extractor_;
  std::optional<SessionVideoAlignmentAudioEnvelope> envelope_;
  bool loading_ = false;
  std::optional<std::string> key_;
  std::optional<std::string> silentClipKey_;
  std::optional<std::string> silentWindowKey_;
  bool disposed_ = false;
};

// The loudness overview of the recording being aligned, drawn along the whole ribbon. One load at a time; a
// load that fails or gives nothing is not tried again for the same recording within 30 s on the installed
// clock, and when those have passed `retryDue` asks the owner to try again. `settled` follows every load, so
// that the owner can load the overview of a recording chosen meanwhile.
class SessionVideoRecordingOverview : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kRetryAfter{30};
  using Loader = std::function<QCoro::Task<std::optional<video_sync::RecordingLoudnessEnvelope>>(std::string trackId)>;

  explicit SessionVideoRecordingOverview(Loader loader, QObject* parent = nullptr);
  ~SessionVideoRecordingOverview() override;

  // Loads the recording's overview unless it is loaded, a load runs, or its retry time has not come.
  QCoro::Task<void> ensure(std::string trackId);
  // Whether the overview of this recording is shown; false also while it is still to be (re)loaded.
  bool has(const std::string& trackId) const { return trackId_ == trackId && overview_ != nullptr; }
  const std::shared_ptr<const SessionVideoAlignmentAudioEnvelope>& overview() const { return overview_; }
  const std::optional<std::string>& trackId() const { return trackId_; }
  bool loading() const { return loading_; }
  // When the recording whose load failed may be asked for again (ms since 1970); none after a load that worked.
  const std::optional<std::int64_t>& retryAtMs() const { return retryAtMs_; }
  void dispose();

 signals:
  void changed();
  void settled();
  void retryDue();

 private:
  Loader loader_;
  std::shared_ptr<const SessionVideoAlignmentAudioEnvelope> overview_;
  std::optional<std::string> trackId_;
  bool loading_ = false;
  std::optional<std::int64_t> retryAtMs_;
  std::unique_ptr<ClockTimer> retryTimer_;
  bool disposed_ = false;
};

}  // namespace quorvane::desktop
