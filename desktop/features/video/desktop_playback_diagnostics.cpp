/*
 * Cuts a player's playback into runs and logs each with the frames lost during it, reading
 * libmpv's counters when play starts, before each seek and at the end. The public methods only
 * change the shared state and sample; waiting for samples, adding them up and logging happen in
 * tasks on one serial queue, so a run's start sample is in before its end is logged. Those tasks
 * hold the state themselves and can outlast the recorder. A clip must be opened before play starts
 * a run, and closeBefore ends recording for good before the player is disposed of.
 */
#include "desktop/features/video/desktop_playback_diagnostics.h"

#include <QString>
#include <cmath>

#include "core/platform/async/completer.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

namespace {

constexpr const char* kDiagnosticsScope = "desktop.video.playback";
// Runs shorter than this (1 s) are logged only when some counter shows a loss.
constexpr std::int64_t kLoggedRunMicros = 1'000'000;

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const QString value = QString::fromStdString(*text).trimmed();
  if (value.isEmpty()) return std::nullopt;
  return value.toStdString();
}

// Takes whole decimal numbers only: " 42 " gives 42, while "42.5", blank or absent text gives no
// value.
std::optional<std::int64_t> integerOf(const std::optional<std::string>& text) {
  const auto value = trimmed(text);
  if (!value) return std::nullopt;
  bool ok = false;
  const qlonglong parsed = QString::fromStdString(*value).toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return parsed;
}

// An absent value goes in as an empty LogValue, so its field stays in the entry and reads as
// unknown, not as zero.
LogValue logged(const std::optional<std::int64_t>& value) { return value ? LogValue(*value) : LogValue(); }
LogValue logged(const std::optional<std::string>& value) { return value ? LogValue(*value) : LogValue(); }

}  // namespace

// Samples 5, 8, 2, 4 give (8 - 5) + 2 + 4 = 9. With 5, 2 the counter went back, so the total is 2,
// not -3.
std::optional<std::int64_t> desktopFrameCounterTotal(const std::vector<std::optional<std::int64_t>>& samples) {
  if (samples.size() < 2) return std::nullopt;
  for (const auto& sample : samples) {
    if (!sample) return std::nullopt;
  }
  std::int64_t total = *samples[1] < *samples[0] ? *samples[1] : *samples[1] - *samples[0];
  for (std::size_t i = 2; i < samples.size(); ++i) total += *samples[i];
  return total;
}

// Held by shared pointer from the recorder and from each queued task, so a task that resumes after
// the recorder is destroyed still finds its clip, clock and queue.
struct DesktopPlaybackDiagnostics::State {
  // The samples are futures in the order they were asked for: the start first, then one for each
  // seek. The end sample is not kept here; logRun adds it.
  struct Run {
    std::string clip;
    std::vector<SharedFuture<DesktopFrameCounters>> samples;
    std::int64_t startedAtUs = 0;
    std::int64_t playedUs = 0;
  };

  PropertyReader read;
  DesktopPlaybackRole role;
  std::shared_ptr<Clock> clock;
  std::optional<std::string> currentClip;
  std::optional<std::string> describedClip;
  std::optional<Run> run;
  bool closed = false;
  SerialQueue queue;

  // Empties the run slot and fixes the played time at this moment, so time spent waiting in the
  // queue does not count as playback. Gives nothing when no run is going.
  std::optional<Run> takeRun() {
    auto ended = std::exchange(run, std::nullopt);
    if (ended) ended->playedUs = clock->nowMicros() - ended->startedAtUs;
    return ended;
  }

  // The queue's task; its failure goes no further.
  static void enqueue(std::shared_ptr<State> self, std::function<QCoro::Task<void>(std::shared_ptr<State>)> task) {
    auto queued = self->queue.run([self, task = std::move(task)]() -> QCoro::Task<void> {
      try {
        auto running = task(self);
        co_await std::move(running);
      } catch (...) {
      }
    });
  }

  static QCoro::Task<DesktopFrameCounters> readCountersSafely(std::shared_ptr<State> self) {
    // The three reads are started before the first is awaited, which keeps the counters close to
    // one moment. If one throws, the whole sample comes back absent, never half filled.
    try {
      auto dropped = self->read("frame-drop-count");
      auto decoderDropped = self->read("decoder-frame-drop-count");
      auto delayed = self->read("vo-delayed-frame-count");
      const std::optional<std::string> droppedText = co_await std::move(dropped);
      const std::optional<std::string> decoderDroppedText = co_await std::move(decoderDropped);
      const std::optional<std::string> delayedText = co_await std::move(delayed);
      DesktopFrameCounters counters;
      counters.droppedFrames = integerOf(droppedText);
      counters.decoderDroppedFrames = integerOf(decoderDroppedText);
      counters.delayedFrames = integerOf(delayedText);
      co_return counters;
    } catch (...) {
      co_return DesktopFrameCounters{};
    }
  }

  // Reads outside the queue, so a sample before a seek need not wait for log work queued earlier.
  // The future is given back at once and completes even when the read fails, with absent counters.
  static SharedFuture<DesktopFrameCounters> requestCounters(std::shared_ptr<State> self) {
    Completer<DesktopFrameCounters> sample;
    // State and completer are passed as parameters, not captured: the coroutine's frame then owns
    // them after this temporary lambda is gone.
    [](std::shared_ptr<State> self, Completer<DesktopFrameCounters> sample) -> QCoro::Task<void> {
      auto reading = readCountersSafely(self);
      const DesktopFrameCounters counters = co_await std::move(reading);
      sample.complete(counters);
    }(self, sample);
    return sample.future();
  }

  static QCoro::Task<std::optional<std::string>> readText(std::shared_ptr<State> self, std::string name) {
    auto reading = self->read(std::move(name));
    const std::optional<std::string> text = co_await std::move(reading);
    co_return trimmed(text);
  }

  static QCoro::Task<void> describe(std::shared_ptr<State> self, std::string clip) {
    const auto hwdec = co_await readText(self, "hwdec-current");
    const auto codec = co_await readText(self, "video-format");
    const auto widthText = co_await readText(self, "video-params/w");
    const auto width = integerOf(widthText);
    // With none of the three known there is nothing to describe yet. Leaving before the clip is
    // marked lets its next run try again.
    if (!hwdec && !codec && !width) co_return;
    self->describedClip = clip;
    std::optional<double> fps;
    const auto fpsText = co_await readText(self, "container-fps");
    if (fpsText) {
      bool ok = false;
      const double parsed = QString::fromStdString(*fpsText).toDouble(&ok);
      // Rounds to two decimals, 23.976 becoming 23.98; text that is no finite number leaves the
      // rate absent.
      if (ok && std::isfinite(parsed)) fps = std::round(parsed * 100.0) / 100.0;
    }
    const auto pixelFormat = co_await readText(self, "video-params/pixelformat");
    const auto hwPixelFormat = co_await readText(self, "video-params/hw-pixelformat");
    const auto heightText = co_await readText(self, "video-params/h");
    const auto height = integerOf(heightText);
    AppLog::of(kDiagnosticsScope)
        .info("Session clip decoding.", {{"clip", clip},
                                         {"role", desktopPlaybackRoleName(self->role)},
                                         {"hwdec", logged(hwdec)},
                                         {"codec", logged(codec)},
                                         {"pixelFormat", logged(pixelFormat)},
                                         {"hwPixelFormat", logged(hwPixelFormat)},
                                         {"width", logged(width)},
                                         {"height", logged(height)},
                                         {"fps", fps ? LogValue(*fps) : LogValue()}});
  }

  // Queues the summary of a run already taken out of the state. `readEnd` tells whether the player
  // still shows the run's clip, and so whether its properties may be read for this run.
  static void logRun(std::shared_ptr<State> self, Run run, std::string trigger, bool readEnd) {
    enqueue(self, [run = std::move(run), trigger = std::move(trigger), readEnd](
                      std::shared_ptr<State> self) mutable -> QCoro::Task<void> {
      std::vector<DesktopFrameCounters> samples;
      // A seek may have stopped waiting for its sample at the limit; here it is awaited until it
      // arrives, so the intervals stay in order and complete.
      for (const auto& sample : run.samples) {
        auto waiting = sample.wait();
        const DesktopFrameCounters counters = co_await std::move(waiting);
        samples.push_back(counters);
      }
      // Without an end read this stays absent, which makes all three totals absent too. A run
      // ended by opening another clip is therefore logged by its length alone.
      DesktopFrameCounters end;
      if (readEnd) {
        auto reading = readCountersSafely(self);
        end = co_await std::move(reading);
      }
      samples.push_back(end);
      // Only the last described clip is remembered: runs of A, A, B, A describe A twice. After an
      // "open" the properties could already belong to the next clip, so nothing is described then.
      if (readEnd && run.clip != self->describedClip) {
        auto describing = describe(self, run.clip);
        co_await std::move(describing);
      }
      const auto totalOf = [&samples](std::optional<std::int64_t> DesktopFrameCounters::*field) {
        std::vector<std::optional<std::int64_t>> values;
        for (const auto& sample : samples) values.push_back(sample.*field);
        return desktopFrameCounterTotal(values);
      };
      const auto dropped = totalOf(&DesktopFrameCounters::droppedFrames);
      const auto decoderDropped = totalOf(&DesktopFrameCounters::decoderDroppedFrames);
      const auto delayed = totalOf(&DesktopFrameCounters::delayedFrames);
      const auto positive = [](const std::optional<std::int64_t>& total) { return total && *total > 0; };
      // A run of 400 ms without losses is passed over, but with one dropped frame it is logged.
      // Absent totals count as no loss.
      if (run.playedUs < kLoggedRunMicros && !positive(dropped) && !positive(decoderDropped) && !positive(delayed)) {
        co_return;
      }
      // Seeks are counted from the run's own samples less the start one: a start and two seeks
      // make 3 samples, so 2.
      AppLog::of(kDiagnosticsScope)
          .info("Session clip playback run ended.",
                {{"clip", run.clip},
                 {"role", desktopPlaybackRoleName(self->role)},
                 {"trigger", trigger},
                 {"playedMs", run.playedUs / 1000},
                 {"seeks", static_cast<std::int64_t>(run.samples.size()) - 1},
                 {"droppedFrames", logged(dropped)},
                 {"decoderDroppedFrames", logged(decoderDropped)},
                 {"delayedFrames", logged(delayed)}});
    });
  }
};

DesktopPlaybackDiagnostics::DesktopPlaybackDiagnostics(PropertyReader reader, DesktopPlaybackRole role,
                                                       std::shared_ptr<Clock> clock)
    : state_(std::make_shared<State>()) {
  state_->read = std::move(reader);
  state_->role = role;
  state_->clock = clock ? std::move(clock) : Clock::currentShared();
}

DesktopPlaybackDiagnostics::~DesktopPlaybackDiagnostics() = default;

// Ends the old run under its old tag but starts none; the next playingChanged(true) does that.
void DesktopPlaybackDiagnostics::clipOpened(std::string tag) {
  if (state_->closed) return;
  auto ended = state_->takeRun();
  state_->currentClip = std::move(tag);
  if (ended) State::logRun(state_, std::move(*ended), "open", false);
}

void DesktopPlaybackDiagnostics::playingChanged(bool playing) {
  if (state_->closed) return;
  if (!playing) {
    if (auto ended = state_->takeRun()) State::logRun(state_, std::move(*ended), "pause", true);
    return;
  }
  // A repeated "playing" keeps the current run and its start time, and without an opened clip
  // there is nothing to record.
  if (state_->run || !state_->currentClip) return;
  State::Run run;
  run.clip = *state_->currentClip;
  run.startedAtUs = state_->clock->nowMicros();
  // The first sample is taken behind any earlier log work of this player.
  Completer<DesktopFrameCounters> first;
  // The future takes its place before the read is queued, so a seek that comes first still lands
  // behind the start sample.
  run.samples.push_back(first.future());
  state_->run = std::move(run);
  State::enqueue(state_, [first](std::shared_ptr<State> self) mutable -> QCoro::Task<void> {
    auto reading = State::readCountersSafely(self);
    const DesktopFrameCounters counters = co_await std::move(reading);
    first.complete(counters);
  });
}

QCoro::Task<void> DesktopPlaybackDiagnostics::beforeSeek() {
  if (state_->closed || !state_->run) co_return;
  auto sample = State::requestCounters(state_);
  // Added before the wait, so the sample belongs to this run even if the wait times out or the run
  // ends meanwhile.
  state_->run->samples.push_back(sample);
  try {
    auto waiting = withinTimeLimit(sample.wait(), kSeekSampleLimit, state_->clock);
    co_await std::move(waiting);
  } catch (const TimeLimitExceeded&) {
  }
}

QCoro::Task<void> DesktopPlaybackDiagnostics::closeBefore(std::function<QCoro::Task<void>()> dispose) {
  // A copy of its own keeps the state alive across the waits below, even if the recorder is
  // destroyed meanwhile.
  auto state = state_;
  if (!state->closed) {
    auto ended = state->takeRun();
    // From here on the public calls record nothing, but logRun still queues the last summary. A
    // second call skips this block, yet still waits and runs its own disposal.
    state->closed = true;
    if (ended) State::logRun(state, std::move(*ended), "close", true);
  }
  // The wait comes before the disposal because the last run's end counters are read from the live
  // player. At the limit the disposal goes ahead anyway.
  try {
    auto waiting = withinTimeLimit(state->queue.whenIdle(), kCloseLimit, state->clock);
    co_await std::move(waiting);
  } catch (const TimeLimitExceeded&) {
  }
  if (dispose) {
    auto disposing = dispose();
    co_await std::move(disposing);
  }
}

}  // namespace quorvane::desktop
