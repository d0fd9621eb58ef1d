#pragma once

// One libmpv player for one clip: a camera file, or a recording's chapters joined into one edit list. Every
// desktop player (the stage, a companion behind a camera tile, an audio-only voice) is one of these. Its
// transport state is published as a value; seeks are coalesced; the audio filter chain carries the clip's
// channel mix and the pitch-keeping tempo filter, each dropped for the rest of the process once libmpv
// refuses it. Main thread only.

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_audio/domain/session_audio_channel_mix.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/seek_coalescer.h"
#include "desktop/features/video/desktop_playback_texts.h"

struct mpv_handle;
struct mpv_render_context;

namespace quorvane::desktop {

class DesktopPlaybackDiagnostics;
class MpvGlRenderer;

enum class DesktopPlaybackRole { stage, companion, audio };
// "stage", "companion", "audio": the role's label in logs and in the count of live players.
std::string desktopPlaybackRoleName(DesktopPlaybackRole role);

struct DesktopVideoPlaybackState {
  std::chrono::microseconds position{0};
  std::chrono::microseconds duration{0};
  // The native picture size after the clip's own rotation; absent until both sides are known and positive.
  std::optional<DesktopPixelSize> size;
  bool isReady = false;  // the duration is above zero
  bool isPlaying = false;
  bool isCompleted = false;  // the end of the medium was reached (the player keeps its last frame)
  bool hasError = false;     // set by the first error of an open; cleared by the next open

  bool operator==(const DesktopVideoPlaybackState&) const = default;
};

struct MpvPlayerOptions {
  static constexpr std::int64_t kDefaultBufferBytes = 32 * 1024 * 1024;
  static constexpr std::int64_t kCompanionBufferBytes = 8 * 1024 * 1024;

  std::int64_t bufferSizeBytes = kDefaultBufferBytes;
  DesktopPlaybackRole role = DesktopPlaybackRole::stage;
  // "libmpv" renders through a render context the surface creates; "null" decodes without showing. A "libmpv"
  // player that opens a clip while no surface draws it decodes into libmpv's null output, moves onto a
  // surface's render context when one arrives and back before it goes, so the loaded clip keeps playing and a
  // later surface (or one taking another's place) shows its picture where it stands.
  std::string videoOutput = "libmpv";
  // Empty uses libmpv's default audio output; "null" plays silently (tests).
  std::string audioOutput;
  // Further libmpv options, set after the ones above (a silent output's file in tests).
  std::vector<std::pair<std::string, std::string>> extraOptions;
};

class MpvPlayer : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kReadyLimit{10'000};
  static constexpr std::chrono::milliseconds kPropertyReadLimit{500};
  static constexpr std::chrono::microseconds kSettleTolerance{50'000};
  // A seek into a file cut short stops this far before its cut: a seek to the cut itself may choose the first
  // sample past the file's end.
  static constexpr std::chrono::microseconds kHeldSeekMargin{1'000};

  // Throws std::runtime_error when libmpv cannot create or start a player.
  explicit MpvPlayer(MpvPlayerOptions options = {}, QObject* parent = nullptr);
  ~MpvPlayer() override;
  MpvPlayer(const MpvPlayer&) = delete;
  MpvPlayer& operator=(const MpvPlayer&) = delete;

  DesktopPlaybackRole role() const { return options_.role; }
  const DesktopVideoPlaybackState& state() const { return state_; }
  bool isDisposed() const { return disposed_; }
  // The libmpv handle, for the render surface; null after dispose.
  mpv_handle* handle() const { return mpv_; }

  // Opens the medium paused and completes once it is ready, failed, disposed, or after 10 s (logged). Fails
  // when libmpv refuses the open or the first filter chain, unless the player was disposed meanwhile.
  QCoro::Task<void> open(std::filesystem::path file);
  QCoro::Task<void> openSequence(std::vector<DesktopVideoSequencePart> parts);

  // The newest target wins while a seek runs; completes at once after dispose.
  QCoro::Task<void> seek(std::chrono::microseconds target);
  // Whether no seek is in flight and libmpv, not seeking, stands within `tolerance` of `target`.
  QCoro::Task<bool> isSettledAt(std::chrono::microseconds target,
                                std::chrono::microseconds tolerance = kSettleTolerance);
  bool seekInFlight() const { return seekInFlight_; }

  QCoro::Task<void> play();
  QCoro::Task<void> pause();
  QCoro::Task<void> setRate(double rate);
  // 0..100, clamped.
  QCoro::Task<void> setVolume(double volume);
  // Fails when libmpv rejects the chain outright; a filter refused while playing is dropped instead.
  QCoro::Task<void> setChannelMix(session_audio::SessionAudioChannelMix mix);

  // A property's text, or none when it is empty, fails or takes longer than 500 ms.
  QCoro::Task<std::optional<std::string>> readProperty(std::string name);
  // The "af" chain as last written.
  const std::string& appliedFilterChain() const { return appliedChain_; }

  // Once; releases libmpv. Every operation does nothing afterwards and a running open completes.
  QCoro::Task<void> dispose();

  // Tests: the process-wide refusal flags.
  // Clears the wake-up callback of every live player, so libmpv no longer calls into the application, and
  // marks the process as exiting (later events are not read). The number of handles detached.
  static int detachAllForExit();
  static int liveHandleCount();
  // Tests: events are read again after a detach.
  static void resumeAfterExitForTest();

  static bool channelMixRefused();
  static bool tempoFilterRefused();
  static void resetRefusalsForTest();
  // A machine without sound is told of once a run, not at every player; tests start the run anew.
  static void resetSoundOutputNoticeForTest();

 signals:
  // Just before libmpv is released: a renderer lets go of its render context now.
  void releasingHandle();
  void stateChanged();
  // Each error-level libmpv log line and each failed load, as libmpv words it.
  void errorMessage(QString message);

 private:
  friend class MpvGlRenderer;
  void finishDispose();
  static std::set<MpvPlayer*>& liveHandles();
  static bool& processExiting();

  struct Reply {
    int error = 0;
    std::optional<std::string> text;
  };

  // `singleFileFormat`: a single file, opened with FFmpeg's demuxer of that format only (empty: its probe);
  // none: the sequence's EDL.
  QCoro::Task<void> openChecked(std::vector<std::string> paths, std::string medium, std::string tag,
                                std::optional<std::string> singleFileFormat);
  QCoro::Task<void> openMedia(std::string medium, std::string tag, std::optional<std::string> singleFileFormat);
  QCoro::Task<void> awaitReady();
  QCoro::Task<void> performSeek(std::chrono::microseconds target);
  QCoro::Task<void> applyAudioFilters();
  QCoro::Task<Reply> awaitReply(std::uint64_t id, std::optional<std::chrono::milliseconds> limit);
  QCoro::Task<void> command(std::vector<std::string> arguments);
  QCoro::Task<void> setProperty(std::string name, std::string value);

  Q_INVOKABLE void drainEvents();
  void handleProperty(const std::string& name, int format, void* data);
  void handleError(const std::string& message);
  void noteAudioFilterError(const std::string& message);
  void setState(const DesktopVideoPlaybackState& next);
  void releaseHandle();
  // Whether the video output follows the surfaces (a "libmpv" player that shows pictures).
  bool drawsOnSurfaces() const;
  // The renderer's render context now draws this player: the video moves onto it.
  void attachRenderer(MpvGlRenderer& renderer, mpv_render_context* context);
  // Before the renderer frees its render context: the video moves back onto the null output, unless libmpv
  // is being released anyway.
  void detachRenderer(MpvGlRenderer& renderer);
  MpvGlRenderer* renderer() const { return renderer_; }

  MpvPlayerOptions options_;
  mpv_handle* mpv_ = nullptr;
  DesktopVideoPlaybackState state_;
  std::vector<std::string> openedClips_;
  // What the open file decodes when it is cut short (mp4CutShortPresentMs, the length the session counts it
  // for): the player's duration, and the last place a position or a seek reaches, whatever its index lists.
  std::optional<std::chrono::microseconds> heldLength_;
  std::optional<std::int64_t> nativeWidth_;
  std::optional<std::int64_t> nativeHeight_;
  int nativeRotation_ = 0;
  bool disposed_ = false;
  bool closing_ = false;
  // The renderer's, while it draws this player.
  mpv_render_context* renderContext_ = nullptr;
  MpvGlRenderer* renderer_ = nullptr;
  bool releasingHandle_ = false;
  // The video output is libmpv's null one while no surface draws a "libmpv" player that opened a clip.
  bool nullOutput_ = false;
  // Stage and companion players only.
  std::unique_ptr<DesktopPlaybackDiagnostics> diagnostics_;
  bool seekInFlight_ = false;
  std::unique_ptr<SeekCoalescer> seeks_;
  std::string channelMixFilter_;
  std::optional<bool> tempoFilterOn_;
  std::string appliedChain_;
  std::uint64_t nextRequest_ = 1;
  std::map<std::uint64_t, Completer<Reply>> pending_;
  // Completed when the open in progress ends its wait: ready, failed or disposed.
  std::optional<Completer<void>> readyWait_;
};

}  // namespace quorvane::desktop
