/*
 * Serves two kinds of audio work over one channel: probing, decoding and encoding session audio,
 * and extracting a window of a video's sound. Each kind has its own worker pool, so a long
 * extraction does not hold up session audio. Basic argument checks happen before a job is queued,
 * and both kinds then pass through one helper that replies or, if the channel has gone, reports it
 * as unavailable. Jobs work on copies of their arguments and turn standard exceptions into error
 * replies.
 */
#include "runner/channels/desktop_video_audio_extractor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

#include "exportkit/audio/session_audio_pcm.h"
#include "exportkit/media/video_audio_window.h"
#include "runner/channels/host_channel_names.h"
#include "runner/host_log.h"

namespace quorvane::host {

namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodReply;

// A required argument of a session-audio method that is missing or mistyped.
struct MissingSessionAudioArgument : std::runtime_error {
  // Names the key for the log; runSessionAudio catches it with the other failures, so the caller
  // does not see the name.
  explicit MissingSessionAudioArgument(const std::string& key) : std::runtime_error("missing or mistyped " + key) {}
};

// Null covers both a missing key and a value that is not a string. The pointer refers into the
// map, so it must not outlive it.
const std::string* stringArgument(const ChannelMap& arguments, const char* key) {
  const ChannelValue* value = arguments.find(key);
  return value != nullptr ? value->asString() : nullptr;
}

// Does not convert: a number held as another type, such as a double, counts as missing.
std::optional<std::int64_t> integerArgument(const ChannelMap& arguments, const char* key) {
  const ChannelValue* value = arguments.find(key);
  if (value == nullptr || !value->is<std::int64_t>()) return std::nullopt;
  return value->as<std::int64_t>();
}

// Throws instead of returning none, so it must be called inside a try block, as in
// runSessionAudio.
std::int64_t requiredInteger(const ChannelMap& arguments, const char* key) {
  if (auto value = integerArgument(arguments, key)) return *value;
  throw MissingSessionAudioArgument(key);
}

// One entry for each track, in the order given. An empty list is still a successful reply.
ChannelValue probeReply(const std::vector<exportkit::AudioTrackEntry>& tracks) {
  channels::ChannelList list;
  list.reserve(tracks.size());
  for (const auto& track : tracks) {
    list.emplace_back(ChannelMap{{"index", track.index},
                                 {"durationUs", track.durationUs},
                                 {"channels", track.channels},
                                 {"sampleRate", track.sampleRate}});
  }
  return list;
}

// The session-audio call itself, on a worker. Every failure, whatever its kind, is the one code the
// application knows; the kind goes to the host's log.
MethodReply runSessionAudio(const std::string& method, const ChannelMap& arguments) {
  using exportkit::SessionAudioPcm;
  // Stands outside the try block and does not test the pointer: startSessionAudio has already
  // refused calls without a string path.
  const std::string path = *stringArgument(arguments, "path");
  try {
    if (method == "encodeSessionAudio") {
      const std::string* output = stringArgument(arguments, "outputPath");
      if (output == nullptr) throw MissingSessionAudioArgument("outputPath");
      SessionAudioPcm::encode(path, *output);
      // Encoding writes to the output path, so success carries no value.
      return MethodReply::success({});
    }
    if (method == "probeSessionAudio") return MethodReply::success(probeReply(SessionAudioPcm::probe(path)));
    // Whatever is neither encode nor probe is decoded. That holds because handle lets just three
    // names through; a fourth added there would need its own branch here. Braces evaluate in
    // order, so with several arguments missing the log names the first.
    const exportkit::SessionAudioDecodeRequest request{
        path, requiredInteger(arguments, "streamIndex"), requiredInteger(arguments, "startUs"),
        requiredInteger(arguments, "durationUs"), requiredInteger(arguments, "sampleRate")};
    return MethodReply::success(SessionAudioPcm::decode(request));
  } catch (const std::exception& failure) {
    // The exception must stop here and become a reply, or the caller would get no answer code from
    // this call.
    qCWarning(hostLog).noquote() << QString::fromStdString(method) << "failed:" << failure.what();
    return MethodReply::error("audio-decode-failed");
  }
}

// Runs `work` on the pool and answers with its reply on the main thread; when the channel's owner is gone by
// then, the answer says so.
void answerFromWorker(HostMediaWorkers& workers, QPointer<QObject> owner, channels::MethodResult result,
                      std::function<MethodReply()> work) {
  // The completion step owns its copy of the result and tests the weak owner first, so a reply
  // that arrives late does not touch a destroyed channel.
  workers.run(std::move(work), [owner, result](MethodReply reply) mutable {
    if (!owner) {
      result.error("video-audio-unavailable", DesktopVideoAudioExtractor::kUnavailableMessage);
      return;
    }
    result.send(reply);
  });
}

}  // namespace

// Session audio gets at least two workers, even on a single-threaded processor, so one slow file
// does not block the next request. Extraction gets one, so windows are read one after another.
DesktopVideoAudioExtractor::DesktopVideoAudioExtractor(channels::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent),
      channel_(messenger, kVideoAudioChannel),
      sessionAudioPool_(QStringLiteral("quorvane.desktop.session.audio"), std::max(2, QThread::idealThreadCount())),
      extractionQueue_(QStringLiteral("quorvane.desktop.video.audio"), 1) {
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) { handle(call, std::move(result)); });
}

DesktopVideoAudioExtractor::~DesktopVideoAudioExtractor() {
  // Cleared first because the handler holds a plain pointer to this object and uses both pools.
  channel_.setMethodCallHandler({});
  // The workers go next (members end in reverse order): work not yet started is dropped, work under way is not
  // waited for; replies that still come find the owner gone.
}

void DesktopVideoAudioExtractor::handle(const channels::MethodCall& call, channels::MethodResult result) {
  if (call.method == "probeSessionAudio" || call.method == "decodeSessionAudio" ||
      call.method == "encodeSessionAudio") {
    startSessionAudio(call, std::move(result));
  } else if (call.method == "extractAudioWindow") {
    startExtraction(channels::argumentsMap(call), std::move(result));
  } else {
    result.notImplemented();
  }
}

void DesktopVideoAudioExtractor::startSessionAudio(const channels::MethodCall& call, channels::MethodResult result) {
  const ChannelMap* arguments = call.arguments.asMap();
  // Only the path is checked here. Another missing argument, such as "streamIndex", is found on
  // the worker and answers "audio-decode-failed" instead of "audio-invalid".
  if (arguments == nullptr || stringArgument(*arguments, "path") == nullptr) {
    result.error("audio-invalid");
    return;
  }
  answerFromWorker(sessionAudioPool_, this, std::move(result),
                   [method = call.method, arguments = *arguments] { return runSessionAudio(method, arguments); });
}

void DesktopVideoAudioExtractor::startExtraction(const ChannelMap& arguments, channels::MethodResult result) {
  const std::string* path = stringArgument(arguments, "path");
  // The start needs only to be an integer, while length and rate must be at least 1. Each value is
  // tested for presence before it is read, and the bound on length and rate together comes last,
  // once both are known to be positive.
  const auto startMs = integerArgument(arguments, "startMs");
  const auto durationMs = integerArgument(arguments, "durationMs");
  const auto sampleRate = integerArgument(arguments, "targetSampleRate");
  // An absurd length or rate is refused here rather than reserved for.
  if (path == nullptr || !startMs || !durationMs || *durationMs < 1 || !sampleRate || *sampleRate < 1 ||
      !exportkit::extractWindowBounded(*durationMs, *sampleRate)) {
    result.error("video-audio-args-invalid", kArgsInvalidMessage);
    return;
  }
  answerFromWorker(extractionQueue_, this, std::move(result),
                   [path = *path, start = *startMs, duration = *durationMs, rate = *sampleRate]() -> MethodReply {
                     try {
                       auto window = exportkit::extractVideoAudioWindow(path, start, duration, rate);
                       // No window is a normal outcome: it answers success without a value, so the
                       // caller can tell it from a failure.
                       if (!window) return MethodReply::success({});
                       // The rate and start in the reply are the window's own, not the requested
                       // ones, so the caller should use these to place the samples.
                       return MethodReply::success(ChannelMap{{"samples", std::move(window->samples)},
                                                              {"sampleRate", window->sampleRate},
                                                              {"startMs", window->startMs}});
                     } catch (const std::exception& failure) {
                       qCWarning(hostLog).noquote() << "extractAudioWindow failed:" << failure.what();
                       // Unlike the session-audio methods, this reply also carries the exception's
                       // text to the caller.
                       return MethodReply::error("video-audio-failed", std::string(failure.what()));
                     }
                   });
}

}  // namespace quorvane::host
