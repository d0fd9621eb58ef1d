#include "desktop/features/video/mpv_player.h"

#include "desktop/features/video/desktop_playback_diagnostics.h"
#include "desktop/features/video/mpv_library.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "core/features/session_video/data/mp4_atom.h"
#include "core/features/session_video/data/mp4_cut_short.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/ffmpeg_log_route.h"
#include "core/platform/text/ascii_case.h"
#include "core/platform/text/number_text.h"
#include "desktop/platform/live_media_players.h"

namespace quorvane::desktop {

namespace {

const AppLogger& log() { return AppLog::of("desktop.video.playback"); }

// Shared by every player of the process: a filter libmpv refused once is never written again.
bool gChannelMixRefused = false;
bool gTempoFilterRefused = false;
// Once one player found no sound output, the others would only say so again.
bool gSoundOutputFailureLogged = false;
// The player whose libmpv log would hold FFmpeg's lines: libmpv takes them for the first player that starts while
// no other holds them, and lets them fall to standard error, at the level it left, once that player ends. They are
// the whole program's (every player's, an export's, a file measured), so that player sends them on to the app log.
const void* gFfmpegLogHolder = nullptr;

void takeFfmpegLogFor(const void* player) {
  if (gFfmpegLogHolder == nullptr) gFfmpegLogHolder = player;
}

// After the player's handle ended: FFmpeg's lines go back to the app log when they were its.
void returnFfmpegLogFrom(const void* player) {
  if (gFfmpegLogHolder != player) return;
  gFfmpegLogHolder = nullptr;
  routeFfmpegLogToAppLog();
}

void setOption(mpv_handle* mpv, const char* name, const std::string& value) {
  if (mpvLibrary().setOptionString(mpv, name, value.c_str()) < 0) {
    throw std::runtime_error(std::string("libmpv refused the option ") + name);
  }
}

// The one FFmpeg demuxer a single file opens with, by its name: a playlist, page or stream description named like
// a clip is then never read as one, and nothing it names is followed. Empty: FFmpeg's own probe, still without
// libmpv's playlist and stream layers.
std::string lavfFormatFor(const std::string& path) {
  static const std::map<std::string, std::string, std::less<>> kFormats = {
      {"mp4", "mov"},      {"mov", "mov"},    {"m4v", "mov"},  {"3gp", "mov"}, {"m4a", "mov"}, {"mkv", "matroska"},
      {"webm", "matroska"}, {"avi", "avi"},    {"mts", "mpegts"}, {"m2ts", "mpegts"}, {"wav", "wav"}, {"mp3", "mp3"},
      {"aac", "aac"}};
  const std::string name = std::filesystem::path(path).filename().string();
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  const auto found = kFormats.find(asciiLowerCopy(std::string_view(name).substr(dot + 1)));
  return found == kFormats.end() ? std::string() : found->second;
}

std::chrono::microseconds secondsToMicros(double seconds) {
  return std::chrono::microseconds(std::llround(seconds * 1'000'000.0));
}

}  // namespace

std::string desktopPlaybackRoleName(DesktopPlaybackRole role) {
  switch (role) {
    case DesktopPlaybackRole::stage: return "stage";
    case DesktopPlaybackRole::companion: return "companion";
    case DesktopPlaybackRole::audio: return "audio";
  }
  return "stage";
}

bool MpvPlayer::channelMixRefused() { return gChannelMixRefused; }
bool MpvPlayer::tempoFilterRefused() { return gTempoFilterRefused; }
void MpvPlayer::resetRefusalsForTest() {
  gChannelMixRefused = false;
  gTempoFilterRefused = false;
}
void MpvPlayer::resetSoundOutputNoticeForTest() { gSoundOutputFailureLogged = false; }

MpvPlayer::MpvPlayer(MpvPlayerOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  // libmpv refuses to start unless numbers are written the C way.
  std::setlocale(LC_NUMERIC, "C");
  mpv_ = mpvLibrary().create();
  if (mpv_ == nullptr) throw std::runtime_error("libmpv could not create a player");
  takeFfmpegLogFor(this);
  try {
    setOption(mpv_, "config", "no");
    setOption(mpv_, "terminal", "no");
    setOption(mpv_, "msg-level", "all=error");
    setOption(mpv_, "vo", options_.role == DesktopPlaybackRole::audio ? "null" : options_.videoOutput);
    if (options_.role == DesktopPlaybackRole::audio) setOption(mpv_, "vid", "no");
    if (!options_.audioOutput.empty()) setOption(mpv_, "ao", options_.audioOutput);
    // Without a sound server or device libmpv ends a clip that holds no picture ("audio output initialization
    // failed"); a clip with a picture merely plays on without sound. Falling back to the null output keeps
    // sound-only clips open and timed the same way.
    setOption(mpv_, "audio-fallback-to-null", "yes");
    setOption(mpv_, "demuxer-max-bytes", std::to_string(options_.bufferSizeBytes));
    setOption(mpv_, "pause", "yes");
    setOption(mpv_, "keep-open", "yes");
    setOption(mpv_, "idle", "yes");
    setOption(mpv_, "hwdec", "no");
    // With decoding in software the render context needs no hardware interop; loading them all (libmpv's way
    // by default) probes CUDA and the like at every stage, and FFmpeg prints each failed probe on stderr.
    setOption(mpv_, "gpu-hwdec-interop", "no");
    setOption(mpv_, "ytdl", "no");
    setOption(mpv_, "load-scripts", "no");
    setOption(mpv_, "input-default-bindings", "no");
    // Footage is outside input: FFmpeg may open local files and inline data, never the network.
    setOption(mpv_, "demuxer-lavf-o", "protocol_whitelist=[file,data]");
    for (const auto& [name, value] : options_.extraOptions) setOption(mpv_, name.c_str(), value);
    if (mpvLibrary().initialize(mpv_) < 0) throw std::runtime_error("libmpv could not start a player");
  } catch (...) {
    mpvLibrary().terminateDestroy(mpv_);
    mpv_ = nullptr;
    returnFfmpegLogFrom(this);
    throw;
  }
  // FFmpeg's lines about another player's or reader's file must never read as this player's failure.
  if (gFfmpegLogHolder == this) routeFfmpegLogToAppLog();
  mpvLibrary().requestLogMessages(mpv_, "error");
  mpvLibrary().observeProperty(mpv_, 0, "time-pos", MPV_FORMAT_DOUBLE);
  mpvLibrary().observeProperty(mpv_, 0, "duration", MPV_FORMAT_DOUBLE);
  mpvLibrary().observeProperty(mpv_, 0, "pause", MPV_FORMAT_FLAG);
  mpvLibrary().observeProperty(mpv_, 0, "eof-reached", MPV_FORMAT_FLAG);
  mpvLibrary().observeProperty(mpv_, 0, "video-params/rotate", MPV_FORMAT_INT64);
  mpvLibrary().observeProperty(mpv_, 0, "video-params/dw", MPV_FORMAT_INT64);
  mpvLibrary().observeProperty(mpv_, 0, "video-params/dh", MPV_FORMAT_INT64);
  seeks_ = std::make_unique<SeekCoalescer>([this](SeekCoalescer::Target target) { return performSeek(target); });
  // libmpv wakes us from its own threads; the events are read on the main loop.
  mpvLibrary().setWakeupCallback(
      mpv_,
      [](void* self) {
        QMetaObject::invokeMethod(static_cast<MpvPlayer*>(self), "drainEvents", Qt::QueuedConnection);
      },
      this);
  liveHandles().insert(this);
  if (options_.role != DesktopPlaybackRole::audio) {
    diagnostics_ = std::make_unique<DesktopPlaybackDiagnostics>(
        [self = QPointer<MpvPlayer>(this)](std::string name) -> QCoro::Task<std::optional<std::string>> {
          if (!self) co_return std::nullopt;
          auto reading = self->readProperty(std::move(name));
          const std::optional<std::string> text = co_await std::move(reading);
          co_return text;
        },
        options_.role);
  }
  LiveMediaPlayers::opened(desktopPlaybackRoleName(options_.role));
}

MpvPlayer::~MpvPlayer() {
  if (!disposed_) {
    disposed_ = true;
    seeks_->close();
    releaseHandle();
    LiveMediaPlayers::closed(desktopPlaybackRoleName(options_.role));
  }
}

std::set<MpvPlayer*>& MpvPlayer::liveHandles() {
  static std::set<MpvPlayer*> handles;
  return handles;
}

bool& MpvPlayer::processExiting() {
  static bool exiting = false;
  return exiting;
}

int MpvPlayer::detachAllForExit() {
  processExiting() = true;
  int count = 0;
  for (auto* player : liveHandles()) {
    if (player->mpv_ == nullptr) continue;
    mpvLibrary().setWakeupCallback(player->mpv_, nullptr, nullptr);
    if (player->renderContext_ != nullptr) mpvLibrary().renderContextSetUpdateCallback(player->renderContext_, nullptr, nullptr);
    ++count;
  }
  return count;
}

void MpvPlayer::resumeAfterExitForTest() { processExiting() = false; }

int MpvPlayer::liveHandleCount() { return static_cast<int>(liveHandles().size()); }

bool MpvPlayer::drawsOnSurfaces() const {
  return options_.role != DesktopPlaybackRole::audio && options_.videoOutput == "libmpv";
}

void MpvPlayer::attachRenderer(MpvGlRenderer& renderer, mpv_render_context* context) {
  renderContext_ = context;
  renderer_ = &renderer;
  if (!drawsOnSurfaces() || !nullOutput_ || disposed_ || closing_) return;
  nullOutput_ = false;
  // libmpv rebuilds the video chain of a loaded clip on the new output, keeping its position and pause.
  [](QPointer<MpvPlayer> self) -> QCoro::Task<void> {
    try {
      if (self) co_await self->setProperty("vo", "libmpv");
    } catch (const std::exception& error) {
      log().warning("The picture could not move onto its surface.", {{"error", std::string(error.what())}});
      co_return;
    }
    // libmpv's own refresh of the rebuilt chain may bring no frame when it closely follows the rebuild onto the
    // null output (a surface taking the picture over from another, on a loaded machine): a paused clip would
    // then stay without a picture on its new surface. A seek to where it stands decodes its frame anew; a
    // playing clip's next frames come anyway.
    if (!self || self->disposed_ || self->closing_ || !self->state_.isReady || self->state_.isPlaying) co_return;
    try {
      std::vector<std::string> redraw{std::string("seek"), std::string("0"), std::string("relative+exact")};
      co_await self->command(std::move(redraw));
    } catch (const std::exception& error) {
      if (self && !self->disposed_) log().debug("The picture's redraw seek failed.", {{"error", std::string(error.what())}});
    }
  }(QPointer<MpvPlayer>(this));
}

void MpvPlayer::detachRenderer(MpvGlRenderer& renderer) {
  if (renderer_ != &renderer) return;
  // Off the render context before it is freed: freed under a running video chain, libmpv drops the clip's video
  // track, and ends a clip without sound in an error.
  if (drawsOnSurfaces() && !nullOutput_ && mpv_ != nullptr && !releasingHandle_ && !processExiting()) {
    mpvLibrary().setPropertyString(mpv_, "vo", "null");
    nullOutput_ = true;
  }
  renderContext_ = nullptr;
  renderer_ = nullptr;
}

void MpvPlayer::releaseHandle() {
  liveHandles().erase(this);
  if (mpv_ == nullptr) return;
  // The render context goes first: libmpv requires it freed before the handle.
  releasingHandle_ = true;
  emit releasingHandle();
  mpvLibrary().setWakeupCallback(mpv_, nullptr, nullptr);
  mpvLibrary().terminateDestroy(mpv_);
  mpv_ = nullptr;
  returnFfmpegLogFrom(this);
}

void MpvPlayer::setState(const DesktopVideoPlaybackState& next) {
  if (disposed_ || next == state_) return;
  const bool playingChanged = next.isPlaying != state_.isPlaying;
  state_ = next;
  if (playingChanged && diagnostics_) diagnostics_->playingChanged(state_.isPlaying);
  if (readyWait_ && (state_.isReady || state_.hasError)) {
    // The opening resumed here may let go of this player at once (a voice no longer wanted), deleting it.
    QPointer<MpvPlayer> self(this);
    std::exchange(readyWait_, std::nullopt)->complete();
    if (!self) return;
  }
  emit stateChanged();
}

namespace {

// The first refusal of the files' movie boxes, read on a file-probe worker: the footage may sit on a drive or
// share that hangs, which must not hold a thread of the pool the saves use.
QCoro::Task<std::optional<std::string>> movieBoxRefusalOf(std::vector<std::string> paths) {
  auto checking = WorkerPool::fileProbes().run(
      [](const std::vector<std::string>& files) -> std::optional<std::string> {
        for (const auto& file : files) {
          if (auto refusal = session_video::mp4MovieBoxRefusal(std::filesystem::path(file))) return refusal;
        }
        return std::nullopt;
      },
      std::move(paths));
  co_return co_await std::move(checking);
}

}  // namespace

QCoro::Task<void> MpvPlayer::open(std::filesystem::path file) {
  const std::string path = file.string();
  std::vector<std::string> paths(1, path);
  std::string medium = QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
  auto opening = openChecked(std::move(paths), std::move(medium), desktopPlaybackTag(path), lavfFormatFor(path));
  co_await std::move(opening);
}

QCoro::Task<void> MpvPlayer::openSequence(std::vector<DesktopVideoSequencePart> parts) {
  log().debug("Opening a chaptered recording as one video.", {{"chapters", static_cast<std::int64_t>(parts.size())}});
  std::string joinedPaths;
  std::vector<std::string> paths;
  for (const auto& part : parts) {
    if (!joinedPaths.empty()) joinedPaths += '\n';
    joinedPaths += part.path;
    paths.push_back(part.path);
  }
  auto opening =
      openChecked(std::move(paths), desktopVideoSequenceEdl(parts), desktopPlaybackTag(joinedPaths), std::nullopt);
  co_await std::move(opening);
}

// libmpv reads a movie box as FFmpeg does, allocating what its tables claim: a file whose tables cannot be
// true fails its open here instead.
QCoro::Task<void> MpvPlayer::openChecked(std::vector<std::string> paths, std::string medium, std::string tag,
                                         std::optional<std::string> singleFileFormat) {
  QPointer<MpvPlayer> self(this);
  std::optional<std::string> refusal;
  const std::vector<std::string> measured = paths;
  try {
    auto checking = movieBoxRefusalOf(std::move(paths));
    refusal = co_await std::move(checking);
  } catch (const std::exception&) {
    // An unreadable file is libmpv's to report.
  }
  if (!self) co_return;
  heldLength_.reset();
  if (!refusal) {
    // What each file holds of the footage its index lists.
    auto measuring = WorkerPool::fileProbes().run(
        [](const std::vector<std::string>& files) {
          std::vector<std::optional<std::int64_t>> held;
          for (const auto& file : files) held.push_back(session_video::mp4CutShortPresentMs(std::filesystem::path(file)));
          return held;
        },
        measured);
    const auto held = co_await std::move(measuring);
    if (!self) co_return;
    // A copy cut short after it came in plays up to its cut; the clip's placement already ends there.
    if (std::any_of(held.begin(), held.end(), [](const auto& each) { return each.has_value(); })) {
      log().info("The clip's file ends before the footage its index lists; it plays up to there.", {{"clip", tag}});
    }
    // A single file ends where its footage does; a sequence's chapters are placed by its edit list.
    if (singleFileFormat && held.size() == 1 && held.front()) heldLength_ = std::chrono::milliseconds(*held.front());
  }
  if (refusal) {
    log().warning("Session clip refused before it was opened.", {{"clip", tag}, {"reason", *refusal}});
    state_ = {};
    handleError(*refusal);
    co_return;
  }
  auto opening = openMedia(std::move(medium), std::move(tag), std::move(singleFileFormat));
  co_await std::move(opening);
}

QCoro::Task<void> MpvPlayer::openMedia(std::string medium, std::string tag, std::optional<std::string> singleFileFormat) {
  if (disposed_) {
    log().debug("Ignored open on a disposed player.");
    co_return;
  }
  const auto openCount = static_cast<std::int64_t>(openedClips_.size() + 1);
  if (!openedClips_.empty() && openedClips_.back() != tag) {
    log().warning("A player was handed a second file; it should be opened on a new one.",
                  {{"clip", tag}, {"openCount", openCount}});
  }
  openedClips_.push_back(tag);
  if (diagnostics_) diagnostics_->clipOpened(tag);
  nativeWidth_.reset();
  nativeHeight_.reset();
  state_ = {};
  emit stateChanged();
  log().info("Opening session clip.", {{"clip", tag}, {"openCount", openCount}});
  try {
    if (!tempoFilterOn_) co_await applyAudioFilters();
    // No surface draws this player yet: the clip loads onto the null output (libmpv's own would fail the open of
    // a clip without sound) and moves onto the surface's render context when one arrives.
    if (drawsOnSurfaces() && renderContext_ == nullptr && !nullOutput_) {
      nullOutput_ = true;
      co_await setProperty("vo", "null");
    }
    // A single clip opens as exactly that file; only the sequence this player wrote of checked chapters goes
    // through libmpv's own readers (the EDL and its parts), with the options as they start. A player opens
    // one medium in its life.
    if (singleFileFormat) {
      co_await setProperty("demuxer", "lavf");
      co_await setProperty("demuxer-lavf-format", *singleFileFormat);
      co_await setProperty("access-references", "no");
    }
    std::vector<std::string> loading{std::string("loadfile"), medium, std::string("replace")};
    co_await command(std::move(loading));
    co_await awaitReady();
  } catch (const std::exception& error) {
    if (!disposed_) throw;
    log().debug("Open failed after disposal; ignoring.", {{"type", std::string(typeid(error).name())}});
  }
}

QCoro::Task<void> MpvPlayer::awaitReady() {
  if (disposed_ || state_.isReady || state_.hasError) co_return;
  Completer<void> done;
  readyWait_ = done;
  auto timedOut = std::make_shared<bool>(false);
  QTimer::singleShot(kReadyLimit, this, [done, timedOut]() mutable {
    if (done.isCompleted()) return;
    *timedOut = true;
    done.complete();
  });
  co_await done.future().wait();
  if (*timedOut) {
    log().warning("Clip did not become seekable in time; the surface may show its first frame until the next seek.",
                  {{"timeoutMs", static_cast<std::int64_t>(kReadyLimit.count())}});
  }
}

QCoro::Task<void> MpvPlayer::seek(std::chrono::microseconds target) {
  if (disposed_) return []() -> QCoro::Task<void> { co_return; }();
  return seeks_->seek(target);
}

QCoro::Task<void> MpvPlayer::performSeek(std::chrono::microseconds target) {
  if (disposed_) co_return;
  // Past the footage a file cut short holds, FFmpeg's demuxer would go to a sample past the file's end and find
  // nothing to show; just before it, it reads the last pictures there are.
  if (heldLength_) {
    target = std::min(target, std::max(std::chrono::microseconds(0), *heldLength_ - kHeldSeekMargin));
  }
  if (diagnostics_) co_await diagnostics_->beforeSeek();
  if (disposed_) co_return;
  seekInFlight_ = true;
  try {
    std::vector<std::string> seeking{std::string("seek"),
                                     fixedDecimalText(static_cast<double>(target.count()) / 1'000'000.0, 6),
                                     std::string("absolute+exact")};
    co_await command(std::move(seeking));
  } catch (const std::exception& error) {
    if (!disposed_) log().debug("Seek failed.", {{"type", std::string(typeid(error).name())}});
  }
  seekInFlight_ = false;
}

QCoro::Task<bool> MpvPlayer::isSettledAt(std::chrono::microseconds target, std::chrono::microseconds tolerance) {
  if (disposed_ || seekInFlight_) co_return false;
  const auto seeking = co_await readProperty("seeking");
  if (!seeking || *seeking == "yes") co_return false;
  const auto position = co_await readProperty("time-pos");
  if (!position) co_return false;
  co_return desktopPositionSettled(*position, target, tolerance);
}

QCoro::Task<void> MpvPlayer::play() {
  if (disposed_) co_return;
  co_await setProperty("pause", "no");
}

QCoro::Task<void> MpvPlayer::pause() {
  if (disposed_) co_return;
  co_await setProperty("pause", "yes");
}

QCoro::Task<void> MpvPlayer::setRate(double rate) {
  if (disposed_) co_return;
  co_await setProperty("speed", fixedDecimalText(rate, 6));
}

QCoro::Task<void> MpvPlayer::setVolume(double volume) {
  if (disposed_) co_return;
  co_await setProperty("volume", fixedDecimalText(std::clamp(volume, 0.0, 100.0), 3));
}

QCoro::Task<void> MpvPlayer::setChannelMix(session_audio::SessionAudioChannelMix mix) {
  if (disposed_) co_return;
  channelMixFilter_ = gChannelMixRefused ? std::string() : mpvChannelMixFilter(mix);
  co_await applyAudioFilters();
  log().debug("Channel mix applied", {{"asRecorded", channelMixFilter_.empty()}});
}

QCoro::Task<void> MpvPlayer::applyAudioFilters() {
  if (disposed_) co_return;
  if (gChannelMixRefused) channelMixFilter_.clear();
  const bool tempoOn = !gTempoFilterRefused;
  tempoFilterOn_ = tempoOn;
  appliedChain_ = mpvAudioFilterChain(channelMixFilter_, tempoOn);
  co_await setProperty("af", appliedChain_);
}

void MpvPlayer::noteAudioFilterError(const std::string& message) {
  if (!isMpvAudioFilterFailure(message)) return;
  if (!channelMixFilter_.empty()) {
    channelMixFilter_.clear();
    if (!gChannelMixRefused) {
      gChannelMixRefused = true;
      log().warning(
          "libmpv refused the channel mix filter; desktop playback plays channels as recorded for the rest of this "
          "run");
    }
  } else if (tempoFilterOn_.value_or(false)) {
    if (!gTempoFilterRefused) {
      gTempoFilterRefused = true;
      log().warning(
          "libmpv refused the tempo filter; desktop playback changes speed with its own filter for the rest of this "
          "run");
    }
  } else {
    return;
  }
  [](QPointer<MpvPlayer> self) -> QCoro::Task<void> {
    try {
      if (self) co_await self->applyAudioFilters();
    } catch (const std::exception&) {
      // The chain stays as it was; the next write tries again.
    }
  }(QPointer<MpvPlayer>(this));
}

void MpvPlayer::handleError(const std::string& message) {
  if (disposed_) return;
  noteAudioFilterError(message);
  if (!state_.hasError) {
    log().warning("Session clip failed to play.",
                  {{"clip", openedClips_.empty() ? LogValue() : LogValue(openedClips_.back())},
                   {"audioFilter", isMpvAudioFilterFailure(message)}});
  }
  auto next = state_;
  next.hasError = true;
  setState(next);
  emit errorMessage(QString::fromStdString(message));
}

QCoro::Task<std::optional<std::string>> MpvPlayer::readProperty(std::string name) {
  if (disposed_) co_return std::nullopt;
  const auto id = nextRequest_++;
  if (mpvLibrary().getPropertyAsync(mpv_, id, name.c_str(), MPV_FORMAT_STRING) < 0) co_return std::nullopt;
  const auto reply = co_await awaitReply(id, kPropertyReadLimit);
  if (reply.error < 0 || !reply.text || reply.text->empty()) co_return std::nullopt;
  co_return reply.text;
}

QCoro::Task<void> MpvPlayer::command(std::vector<std::string> arguments) {
  if (disposed_) co_return;
  std::vector<const char*> argv;
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const auto id = nextRequest_++;
  const int started = mpvLibrary().commandAsync(mpv_, id, argv.data());
  if (started < 0) throw std::runtime_error(std::string("libmpv refused a command: ") + mpvLibrary().errorString(started));
  const auto reply = co_await awaitReply(id, std::nullopt);
  if (reply.error < 0 && !disposed_) {
    throw std::runtime_error(std::string("libmpv command failed: ") + mpvLibrary().errorString(reply.error));
  }
}

QCoro::Task<void> MpvPlayer::setProperty(std::string name, std::string value) {
  if (disposed_) co_return;
  const char* text = value.c_str();
  const auto id = nextRequest_++;
  const int started = mpvLibrary().setPropertyAsync(mpv_, id, name.c_str(), MPV_FORMAT_STRING, &text);
  if (started < 0) throw std::runtime_error("libmpv refused the property " + name);
  const auto reply = co_await awaitReply(id, std::nullopt);
  if (reply.error < 0 && !disposed_) {
    throw std::runtime_error("libmpv refused the property " + name + ": " + mpvLibrary().errorString(reply.error));
  }
}

QCoro::Task<MpvPlayer::Reply> MpvPlayer::awaitReply(std::uint64_t id,
                                                    std::optional<std::chrono::milliseconds> limit) {
  Completer<Reply> done;
  pending_.emplace(id, done);
  if (limit) {
    QTimer::singleShot(*limit, this, [this, id, done]() mutable {
      pending_.erase(id);
      done.complete(Reply{MPV_ERROR_GENERIC, std::nullopt});
    });
  }
  co_return co_await done.future().wait();
}

void MpvPlayer::drainEvents() {
  // A waiter resumed from here may dispose of this player, or delete it.
  QPointer<MpvPlayer> self(this);
  while (self && mpv_ != nullptr && !processExiting()) {
    mpv_event* event = mpvLibrary().waitEvent(mpv_, 0);
    if (event == nullptr || event->event_id == MPV_EVENT_NONE) break;
    switch (event->event_id) {
      case MPV_EVENT_PROPERTY_CHANGE: {
        auto* property = static_cast<mpv_event_property*>(event->data);
        handleProperty(property->name, property->format, property->data);
        break;
      }
      case MPV_EVENT_GET_PROPERTY_REPLY:
      case MPV_EVENT_SET_PROPERTY_REPLY:
      case MPV_EVENT_COMMAND_REPLY: {
        const auto found = pending_.find(event->reply_userdata);
        if (found == pending_.end()) break;  // a read that gave up
        auto done = found->second;
        pending_.erase(found);
        Reply reply{event->error, std::nullopt};
        if (event->event_id == MPV_EVENT_GET_PROPERTY_REPLY && event->error >= 0) {
          auto* property = static_cast<mpv_event_property*>(event->data);
          if (property->format == MPV_FORMAT_STRING && property->data != nullptr) {
            reply.text = std::string(*static_cast<char**>(property->data));
          }
        }
        done.complete(std::move(reply));
        if (!self) return;
        break;
      }
      case MPV_EVENT_LOG_MESSAGE: {
        auto* message = static_cast<mpv_event_log_message*>(event->data);
        if (message->log_level <= MPV_LOG_LEVEL_ERROR) {
          std::string text = std::string(message->prefix) + ": " + message->text;
          while (!text.empty() && text.back() == '\n') text.pop_back();
          if (isMpvFfmpegLine(message->prefix)) {
            // FFmpeg's lines are the whole program's, whichever file they are about (one that came before the
            // app log took them back); a failure of this player's own clip comes from libmpv itself.
            log().debug("An FFmpeg line reached a player's log; it is not taken as the player's failure.");
          } else if (isMpvSoundOutputFailure(message->prefix, message->text)) {
            // A machine without a sound device still shows the picture.
            if (!gSoundOutputFailureLogged) log().warning("Playing without sound: no audio output.", {{"detail", text}});
            gSoundOutputFailureLogged = true;
          } else {
            handleError(text);
          }
        }
        break;
      }
      case MPV_EVENT_END_FILE: {
        auto* ended = static_cast<mpv_event_end_file*>(event->data);
        if (ended->reason == MPV_END_FILE_REASON_ERROR) {
          handleError(std::string("load failed: ") + mpvLibrary().errorString(ended->error));
        }
        break;
      }
      default: break;
    }
  }
}

void MpvPlayer::handleProperty(const std::string& name, int format, void* data) {
  auto next = state_;
  const bool present = data != nullptr && format != MPV_FORMAT_NONE;
  if (name == "time-pos") {
    if (present) next.position = secondsToMicros(*static_cast<double*>(data));
    if (heldLength_ && next.position > *heldLength_) next.position = *heldLength_;
  } else if (name == "duration") {
    next.duration = present ? secondsToMicros(*static_cast<double*>(data)) : std::chrono::microseconds(0);
    if (heldLength_ && next.duration > *heldLength_) next.duration = *heldLength_;
    next.isReady = next.duration.count() > 0;
  } else if (name == "pause") {
    next.isPlaying = present && *static_cast<int*>(data) == 0;
  } else if (name == "eof-reached") {
    next.isCompleted = present && *static_cast<int*>(data) != 0;
  } else {
    const std::optional<std::int64_t> value =
        present ? std::optional<std::int64_t>(*static_cast<std::int64_t*>(data)) : std::nullopt;
    if (name == "video-params/dw") nativeWidth_ = value;
    if (name == "video-params/dh") nativeHeight_ = value;
    if (name == "video-params/rotate") nativeRotation_ = static_cast<int>(value.value_or(0));
    if (nativeWidth_.value_or(0) <= 0 || nativeHeight_.value_or(0) <= 0) return;
    const bool quarterTurn = nativeRotation_ % 180 != 0;
    const auto width = static_cast<double>(quarterTurn ? *nativeHeight_ : *nativeWidth_);
    const auto height = static_cast<double>(quarterTurn ? *nativeWidth_ : *nativeHeight_);
    next.size = DesktopPixelSize{width, height};
  }
  setState(next);
}

QCoro::Task<void> MpvPlayer::dispose() {
  if (disposed_ || closing_) co_return;
  closing_ = true;
  seeks_->close();
  // A readiness wait ends now, not when the diagnostics have written their last run; the opening it resumes
  // may let go of this player.
  QPointer<MpvPlayer> self(this);
  if (readyWait_) std::exchange(readyWait_, std::nullopt)->complete();
  if (!self) co_return;
  if (!diagnostics_) {
    finishDispose();
    co_return;
  }
  auto closing = diagnostics_->closeBefore([self]() -> QCoro::Task<void> {
    if (self) self->finishDispose();
    co_return;
  });
  co_await std::move(closing);
}

void MpvPlayer::finishDispose() {
  if (disposed_) return;
  disposed_ = true;
  releaseHandle();
  LiveMediaPlayers::closed(desktopPlaybackRoleName(options_.role));
  // Waits on this player end now rather than at their limits; a waiter may let go of the player.
  QPointer<MpvPlayer> self(this);
  auto pending = std::exchange(pending_, {});
  for (auto& [id, done] : pending) done.complete(Reply{MPV_ERROR_GENERIC, std::nullopt});
  if (self && readyWait_) std::exchange(readyWait_, std::nullopt)->complete();
  log().debug("Player disposed.");
}

}  // namespace quorvane::desktop
