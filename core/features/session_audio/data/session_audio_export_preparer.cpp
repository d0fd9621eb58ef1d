/*
 * Turns the sound captured for an export into one mixed audio file and returns the export spec
 * with that file's path. prepare drives the work: resolveSources checks the file behind each
 * enabled track, layOut cuts the clip into back-to-back intervals that name what is heard, and a
 * hash of the inputs names the mix so that a repeated request can reuse it. On a miss the
 * intervals are rendered to a WAV, encoded to a partial file and renamed. Old mixes are swept
 * during prepare, while sweepUnfinishedMixes separately clears what interrupted renders left
 * behind. standInSoundOf reads the same kind of snapshot, but only answers a question and makes no
 * file.
 */
#include "core/features/session_audio/data/session_audio_export_preparer.h"

#include <QCryptographicHash>
#include <algorithm>
#include <chrono>
#include <numeric>
#include <utility>

#include "core/features/session_audio/data/session_audio_log.h"
#include "core/features/session_audio/data/session_audio_renderer.h"
#include "core/features/session_audio/data/session_audio_repository.h"
#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/state_error.h"
#include "core/platform/json/json_text.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/time/clock.h"

namespace quorvane::session_audio {

namespace fs = std::filesystem;

namespace {

const Json& exportObjectOrEmpty(const Json& json, std::string_view key) {
  // Static because callers keep and iterate over the returned reference; a local object would be
  // gone by then. A member of the wrong type is treated like a missing one, so lookups can be
  // nested without checks in between.
  static const Json empty = Json::object();
  const Json& value = jsonMemberOrNull(json, key);
  return value.is_object() ? value : empty;
}

// Goes through the error_code overload, so a path that cannot be examined counts as absent instead
// of throwing. A folder does not count either.
bool exportFileExists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// For cleanup where a missing file or a failed removal must not replace the error or result the
// caller is already carrying.
void removeExportFileQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// The chapter files of cameras other than the Background whose own sound the driver switched off in the mix:
// their pictures do not fill the mix with it.
std::set<std::string> switchedOffPictureFiles(const Json& snapshot, const SessionAudioExportBackground& background) {
  const std::set<std::string> groups =
      sessionAudioClipSoundSwitchedOff(exportObjectOrEmpty(snapshot, "document"));
  std::set<std::string> files;
  if (groups.empty()) return files;
  // The map runs from file to camera group, so each chapter file of a switched-off camera ends up
  // in the set.
  for (const auto& [file, group] : background.otherClipGroupOfFile) {
    if (groups.contains(group)) files.insert(file);
  }
  return files;
}

// Names the mix after what goes into it: the snapshots, the clip range, the windows and, with a
// Background, the pictures that may lend their sound. An input that changes the sound but is left
// out here would let prepare hand back an older mix with the wrong content, so a new input of
// layOut belongs in this list too.
std::string mixHash(const session_video::SessionVideoExportSpec& spec, const Json& snapshots, std::int64_t clipEndMs,
                    const std::optional<SessionAudioExportBackground>& background, const std::string& ownKey) {
  Json list = Json::array({snapshots, spec.clipStartMs, clipEndMs});
  for (const auto& window : spec.audioWindows) {
    list.push_back(Json::array({window.sessionKey, window.telemetryStartMs, window.durationMs}));
  }
  // The picture's own sound may fill the mix, so the picture and the Background count too.
  if (background) {
    Json pictures = Json::array({spec.sourceVideoPath});
    for (const auto& primary : spec.primaryVideoSources) {
      pictures.push_back(Json::array({primary.path, primary.timelineStartMs, primary.timelineEndMs, primary.sourceStartMs}));
    }
    Json part = Json::array({Json(background->groupIds), Json(background->files), std::move(pictures)});
    const std::set<std::string> silenced = switchedOffPictureFiles(jsonMemberOrNull(snapshots, ownKey), *background);
    // Added only when there is something to add, so a request with no switched-off camera hashes
    // the same list as if this part did not exist.
    if (!silenced.empty()) part.push_back(Json(silenced));
    list.push_back(std::move(part));
  }
  const std::string text = jsonCompactText(list);
  return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Without an explicit end the clip is as long as its windows together: a start of 10,000 ms with
// windows of 4,000 and 6,000 ms ends at 20,000 ms.
std::int64_t clipEndOf(const session_video::SessionVideoExportSpec& spec) {
  if (spec.clipEndMs) return *spec.clipEndMs;
  std::int64_t sum = spec.clipStartMs;
  for (const auto& window : spec.audioWindows) sum += window.durationMs;
  return sum;
}

// The file clock may count from another epoch than the system clock, so the time is converted
// between the clocks and not merely cast.
fs::file_time_type fileTimeOfMicros(std::int64_t micros) {
  const auto system = std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
  return fs::file_time_type::clock::from_sys(system);
}

// Renders the intervals to the WAV, has the host encode it to the partial file and moves that to its
// finished name; the caller removes the WAV and the partial file whatever happened.
QCoro::Task<void> renderAndEncodeMix(SessionAudioDecoder::Ptr decoder, std::vector<AudioRenderInterval> intervals,
                                     std::function<bool()> isCancelled, fs::path wav, fs::path partial,
                                     fs::path finished) {
  // The parameters are taken by value because this coroutine suspends; references to the caller's
  // temporaries could dangle after the first co_await.
  SessionAudioRenderer renderer(decoder);
  co_await renderer.render(std::move(intervals), isCancelled, wav);
  if (isCancelled && isCancelled()) throw SessionAudioException(SessionAudioFailure::cancelled);
  // A partial file left under this name by an earlier attempt must not be mistaken for, or get in
  // the way of, the new encoding.
  removeExportFileQuietly(partial);
  co_await decoder->encodeMix(partial.string(), wav.string());
  if (isCancelled && isCancelled()) throw SessionAudioException(SessionAudioFailure::cancelled);
  // The rename comes last, after the final cancellation check, so the finished name appears only
  // for a fully encoded mix. prepare relies on this when it takes the mere existence of that file
  // as proof that it can be reused.
  fs::rename(partial, finished);
}

// Whether the driver switched the Background's own sound off: the captured document holds clip tracks of the
// Background and none of them is enabled. A Background whose file has no sound has no tracks and is not off.
bool backgroundSoundSwitchedOff(const Json& snapshot, const SessionAudioExportBackground& background) {
  bool found = false;
  for (const auto& [id, json] : exportObjectOrEmpty(exportObjectOrEmpty(snapshot, "document"), "tracks").items()) {
    const SessionAudioTrack track = SessionAudioTrack::fromJson(json);
    if (track.kind != SessionAudioKind::video || !track.videoGroupId || !background.groupIds.contains(*track.videoGroupId)) {
      continue;
    }
    // One enabled track of the Background settles the answer, however many others are disabled.
    if (track.enabled) return false;
    found = true;
  }
  return found;
}

// The time line span (µs) in which a source is heard: session time t reads the track at t + offset.
std::pair<std::int64_t, std::int64_t> heardSpanUs(const ResolvedAudioSource& source) {
  // Solves 0 <= t + offset < duration for t. With an offset of -2 s and a duration of 10 s the
  // source is heard from 2 s to 12 s of the time line.
  return {-source.track.mapping.offsetUs, source.track.durationUs - source.track.mapping.offsetUs};
}

// One stretch of a captured window on the output (µs) and the picture file whose own sound fills it, if any.
struct FilledStretch {
  std::int64_t startUs = 0;
  std::int64_t endUs = 0;
  // Null means that the stretch gets no picture sound, only the captured sources. Otherwise it
  // points into the primaries given to pictureSoundStretches, which must outlive the stretches.
  const session_video::SessionVideoExportPrimarySource* picture = nullptr;
};

// The stretches of the output span [fromUs, toUs) whose picture is not the Background's nor one of `switchedOff`
// and where no clip sound of `sources` is heard, merged with the stretches around them into a run that covers the
// whole span. `timelineAtFromUs` is the time line instant the mix reads at `fromUs`.
std::vector<FilledStretch> pictureSoundStretches(const std::vector<ResolvedAudioSource>& sources,
                                                 const std::vector<session_video::SessionVideoExportPrimarySource>& primaries,
                                                 const SessionAudioExportBackground& background,
                                                 const std::set<std::string>& switchedOff, std::int64_t fromUs,
                                                 std::int64_t toUs, std::int64_t timelineAtFromUs) {
  std::vector<std::pair<std::int64_t, std::int64_t>> heard;  // output µs
  for (const auto& source : sources) {
    if (source.track.kind != SessionAudioKind::video) continue;
    const auto [start, end] = heardSpanUs(source);
    // Moves the span from the time line to the output: the instant timelineAtFromUs lands on
    // fromUs, and the distance to it stays the same.
    heard.emplace_back(fromUs + start - timelineAtFromUs, fromUs + end - timelineAtFromUs);
  }
  // The output is cut wherever a picture or a clip sound starts or ends. Between two neighbouring
  // cuts nothing changes, so testing the start of a piece decides the whole piece. For a span of 0
  // to 10 s with the Background's picture until 4 s, another camera's after it and clip sound
  // until 6 s, the cuts are 0, 4, 6 and 10.
  std::vector<std::int64_t> cuts{fromUs, toUs};
  const auto cutAt = [&](std::int64_t at) {
    if (at > fromUs && at < toUs) cuts.push_back(at);
  };
  for (const auto& primary : primaries) {
    cutAt(primary.timelineStartMs * 1000);
    cutAt(primary.timelineEndMs * 1000);
  }
  for (const auto& [start, end] : heard) {
    cutAt(start);
    cutAt(end);
  }
  std::sort(cuts.begin(), cuts.end());
  // Several edges often fall on the same instant; duplicates would produce pieces of zero length.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<FilledStretch> stretches;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::int64_t start = cuts[i];
    const std::int64_t end = cuts[i + 1];
    const session_video::SessionVideoExportPrimarySource* picture = nullptr;
    for (const auto& primary : primaries) {
      // Half-open, so at the instant where one picture hands over to the next the later one is
      // chosen. If pictures overlap, the first in the list wins.
      if (primary.timelineStartMs * 1000 <= start && start < primary.timelineEndMs * 1000) {
        picture = &primary;
        break;
      }
    }
    if (picture && (background.files.contains(picture->path) || switchedOff.contains(picture->path))) picture = nullptr;
    // Clip sound that is already heard here takes precedence; adding the picture's own sound would
    // play both at once.
    if (picture && std::any_of(heard.begin(), heard.end(), [&](const auto& span) {
          return span.first <= start && start < span.second;
        })) {
      picture = nullptr;
    }
    // Compares pointers and not paths: two primaries of the same file may start at different
    // source positions and need separate offsets. In the example with cuts 0, 4, 6 and 10 s, the
    // first two pieces have no picture sound and become 0 to 6 s, and the other camera fills 6 to
    // 10 s.
    if (!stretches.empty() && stretches.back().picture == picture) {
      stretches.back().endUs = end;
    } else {
      stretches.push_back({start, end, picture});
    }
  }
  return stretches;
}

}  // namespace

// Finds and verifies the file behind each enabled track of each captured session. It is all or
// nothing: a single missing or changed file fails the export, so the mix never silently lacks a
// track the snapshot has enabled.
QCoro::Task<std::map<std::string, std::vector<ResolvedAudioSource>>> SessionAudioExportPreparer::resolveSources(
    SessionAudioExportRequest request, std::function<bool()> isCancelled) {
  const std::string owner = runtime_.ownerKey();
  std::map<std::string, std::vector<ResolvedAudioSource>> resolved;
  for (const auto& [sessionKey, snapshot] : request.audioSnapshots.items()) {
    const Json& version = jsonMemberOrNull(snapshot, "version");
    const Json& documentOwner = jsonMemberOrNull(snapshot, "owner");
    // A snapshot in another format version, or one captured for an owner other than the current
    // one, is refused before any of its paths are used.
    if (!version.is_number() || version.get<double>() != 1.0 || documentOwner != Json(owner)) {
      throw SessionAudioException(SessionAudioFailure::unavailable);
    }
    const SessionRecordingSummary* summary = &request.session.summary;
    // With several sessions in one export, each one's files lie under its own summary; a session
    // not found in the map falls back to the request's.
    if (request.dayOptimal) {
      if (auto found = request.dayOptimal->find(sessionKey); found != request.dayOptimal->end()) {
        summary = &found->second.summary;
      }
    }
    const Json& bindings = exportObjectOrEmpty(snapshot, "bindings");
    std::vector<ResolvedAudioSource> sources;
    for (const auto& [id, json] : exportObjectOrEmpty(exportObjectOrEmpty(snapshot, "document"), "tracks").items()) {
      const SessionAudioTrack track = SessionAudioTrack::fromJson(json);
      // Skipped before the file is looked for, so a lost file behind a disabled track does not
      // stop the export.
      if (!track.enabled) continue;
      const Json& binding = jsonMemberOrNull(bindings, id);
      const Json& storedPath = jsonMemberOrNull(binding, "path");
      std::optional<std::string> path;
      if (storedPath.is_string()) path = storedPath.get<std::string>();
      if (path && jsonMemberOrNull(binding, "owned") == Json(true)) {
        // The app's own copy lives in this installation's audio folder, whatever root it was stored under.
        const std::size_t slash = path->find_last_of('/');
        const std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
        // The name is appended to the audio folder below, so a name that is empty or stands for a
        // folder must not get that far. A stored path ending in a slash gives an empty name.
        if (name.empty() || name == "." || name == "..") throw db::StateError("Owned audio binding has no file name");
        path = (runtime_.directoryFor(*summary, documentOwner.get<std::string>()) / name).string();
      }
      // The resolver may replace the path or return none; none then ends as a missing file in the
      // next check.
      if (path && runtime_.linkedPathResolver()) {
        std::optional<std::string> available = co_await runtime_.linkedPathResolver()(*path);
        path = std::move(available);
      }
      if (!path || !exportFileExists(*path)) throw SessionAudioException(SessionAudioFailure::missingFile);
      // Checked after existence, so that a lost file is reported as missing and only a present one
      // with other content as different.
      const bool matches = co_await runtime_.fingerprints()->matchesFingerprint(*path, track, isCancelled);
      if (!matches) throw SessionAudioException(SessionAudioFailure::differentFile);
      sources.push_back(ResolvedAudioSource{track, *path});
    }
    // Stored even when no track is enabled. layOut takes an entry, empty or not, as a sign that
    // the session's sound was captured; without it the pictures' sound would come back through the
    // other branch.
    resolved[sessionKey] = std::move(sources);
  }
  co_return resolved;
}

// Walks the windows in output order and gives each one intervals that together fill its length.
// Intervals start at a time line instant, and each source's offset turns that instant into a
// position in its file.
QCoro::Task<std::vector<AudioRenderInterval>> SessionAudioExportPreparer::layOut(
    session_video::SessionVideoExportSpec spec, SessionAudioExportRequest request,
    std::map<std::string, std::vector<ResolvedAudioSource>> sources, SessionAudioDecoder::Ptr decoder) {
  const std::int64_t clipStart = spec.clipStartMs;
  const std::int64_t clipEnd = clipEndOf(spec);
  const std::int64_t total = clipEnd - clipStart;
  std::vector<session_video::SessionVideoExportPrimarySource> primaries = spec.primaryVideoSources;
  // Without a list of pictures the source video stands for the whole clip, read at the same
  // position as the output time.
  if (primaries.empty()) {
    primaries.push_back({.path = spec.sourceVideoPath,
                         .timelineStartMs = clipStart,
                         .timelineEndMs = clipEnd,
                         .sourceStartMs = clipStart,
                         .sourceEndMs = clipEnd,
                         .orientation = std::nullopt});
  }
  const std::string ownKey = request.session.summary.storageKey();
  std::vector<AudioRenderInterval> intervals;
  std::int64_t cursor = clipStart;
  for (const auto& window : spec.audioWindows) {
    // A lone window takes the clip's own length, which an explicit clip end can make different
    // from the window's duration. Several windows keep their durations, and the sum is checked at
    // the end.
    const std::int64_t length = spec.audioWindows.size() == 1 ? total : window.durationMs;
    const std::int64_t end = cursor + length;
    if (auto captured = sources.find(window.sessionKey); captured != sources.end()) {
      // The captured tracks run on the phone's clock, so telemetry time is moved back by the
      // session's lag: a window at 12,000 ms with a lag of 300 ms reads the time line at 11,700
      // ms. A session without a known lag uses 0.
      std::int64_t lag = 0;
      if (window.sessionKey == ownKey) {
        lag = request.session.phoneClockLagMs;
      } else if (request.dayOptimal) {
        if (auto found = request.dayOptimal->find(window.sessionKey); found != request.dayOptimal->end()) {
          lag = found->second.phoneClockLagMs;
        }
      }
      const std::int64_t timelineStartUs = (window.telemetryStartMs - lag) * 1000;
      const Json& ownSnapshot = jsonMemberOrNull(request.audioSnapshots, ownKey);
      // Pictures fill gaps only in the request's own session, and only while the Background's
      // sound is on; if the driver switched it off, the gaps stay as captured.
      const bool fills = window.sessionKey == ownKey && request.background &&
                         !backgroundSoundSwitchedOff(ownSnapshot, *request.background);
      if (!fills) {
        intervals.push_back({timelineStartUs, length * 1000, captured->second});
      } else {
        const std::set<std::string> switchedOff = switchedOffPictureFiles(ownSnapshot, *request.background);
        for (const FilledStretch& stretch : pictureSoundStretches(captured->second, primaries, *request.background,
                                                                  switchedOff, cursor * 1000, end * 1000,
                                                                  timelineStartUs)) {
          AudioRenderInterval interval{timelineStartUs + stretch.startUs - cursor * 1000, stretch.endUs - stretch.startUs,
                                       captured->second};
          if (stretch.picture) {
            const std::vector<AudioStreamInfo> streams = co_await decoder->probe(stretch.picture->path);
            if (!streams.empty()) {
              // The picture's file plays its own position for the output time the mix is at.
              const AudioStreamInfo& stream = streams.front();
              const std::int64_t offsetUs = cursor * 1000 - timelineStartUs +
                                            (stretch.picture->sourceStartMs - stretch.picture->timelineStartMs) * 1000;
              interval.sources.push_back(
                  {SessionAudioTrack::checked({.id = "picture",
                                               .label = "",
                                               .fingerprint = "picture-primary",
                                               .durationUs = stream.durationUs,
                                               .kind = SessionAudioKind::video,
                                               .streamIndex = stream.index,
                                               .channels = stream.channels,
                                               .enabled = true,
                                               .mapping = AudioTimeMapping{.offsetUs = offsetUs}}),
                   stretch.picture->path});
              sessionAudioLog().debug("Export picture from another camera than the Background heard with its own sound",
                                      {{"fromMs", stretch.startUs / 1000}, {"toMs", stretch.endUs / 1000}});
            }
          }
          // Added even when the picture's file has no audio stream, because the stretch still
          // counts towards the length checked at the end.
          intervals.push_back(std::move(interval));
        }
      }
    } else {
      // No snapshot exists for this session, so the window is heard through the pictures' own
      // sound, one interval per picture that overlaps it.
      for (const auto& primary : primaries) {
        const std::int64_t overlapStart = std::max(cursor, primary.timelineStartMs);
        const std::int64_t overlapEnd = std::min(end, primary.timelineEndMs);
        if (overlapEnd <= overlapStart) continue;
        const std::vector<AudioStreamInfo> streams = co_await decoder->probe(primary.path);
        AudioRenderInterval interval{(window.telemetryStartMs + overlapStart - cursor) * 1000,
                                     (overlapEnd - overlapStart) * 1000,
                                     {}};
        if (!streams.empty()) {
          const AudioStreamInfo& stream = streams.front();
          // The telemetry start cancels out against the interval's start, so no clock lag is
          // needed here. With cursor 0, telemetry at 30,000 ms, and a picture starting at 0 on the
          // output and 5,000 ms in its file, the offset is -25,000 ms and the first read is at
          // 5,000 ms.
          const std::int64_t offsetUs =
              (cursor + primary.sourceStartMs - window.telemetryStartMs - primary.timelineStartMs) * 1000;
          interval.sources.push_back(
              {SessionAudioTrack::checked({.id = "legacy",
                                           .label = "",
                                           .fingerprint = "legacy-primary",
                                           .durationUs = stream.durationUs,
                                           .kind = SessionAudioKind::video,
                                           .streamIndex = stream.index,
                                           .channels = stream.channels,
                                           .enabled = true,
                                           .mapping = AudioTimeMapping{.offsetUs = offsetUs}}),
               primary.path});
        }
        intervals.push_back(std::move(interval));
      }
    }
    cursor = end;
  }
  const std::int64_t covered = std::accumulate(intervals.begin(), intervals.end(), std::int64_t(0),
                                               [](std::int64_t sum, const auto& each) { return sum + each.durationUs; });
  // Catches windows that do not add up to the clip, and pictures that leave gaps or overlap in an
  // uncaptured window. For a 20,000 ms clip, windows of 8,000 and 11,000 ms cover only 19,000 ms
  // and fail here, before anything is rendered with a shifted end.
  if (covered != total * 1000) throw SessionAudioException(SessionAudioFailure::invalidFile);
  co_return intervals;
}

SessionAudioExportPreparer::StandInSound SessionAudioExportPreparer::standInSoundOf(
    const std::optional<Json>& snapshot, const SessionAudioExportBackground& background,
    const std::string& standInGroupId, bool standInHasSound, std::int64_t phoneClockLagMs, std::int64_t fromMs,
    std::int64_t toMs) {
  StandInSound sound;
  if (!snapshot) {
    sound.ownSound = standInHasSound;
    return sound;
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> heard;
  for (const auto& [id, json] : exportObjectOrEmpty(exportObjectOrEmpty(*snapshot, "document"), "tracks").items()) {
    const SessionAudioTrack track = SessionAudioTrack::fromJson(json);
    if (track.kind != SessionAudioKind::video || !track.enabled || !track.videoGroupId) continue;
    if (*track.videoGroupId == standInGroupId) {
      sound.ownSound = true;
      return sound;
    }
    if (!background.groupIds.contains(*track.videoGroupId)) continue;
    // The mix reads session time t at t + offset on the phone's clock, behind the telemetry by the lag.
    const std::int64_t start = std::max(fromMs, -track.mapping.offsetUs / 1000 + phoneClockLagMs);
    // With an offset of -3,000,000 µs, a duration of 10,000,000 µs and a lag of 500 ms the track
    // is heard from 3,500 to 13,500 ms, which a range of 5,000 to 12,000 ms trims to exactly that
    // range.
    const std::int64_t end = std::min(toMs, (track.durationUs - track.mapping.offsetUs) / 1000 + phoneClockLagMs);
    if (start < end) heard.emplace_back(start, end);
  }
  const bool standInSwitchedOff =
      sessionAudioClipSoundSwitchedOff(exportObjectOrEmpty(*snapshot, "document")).contains(standInGroupId);
  if (standInHasSound && !standInSwitchedOff && !background.groupIds.empty() &&
      !backgroundSoundSwitchedOff(*snapshot, background)) {
    sound.ownSound = true;
    return sound;
  }
  std::sort(heard.begin(), heard.end());
  for (const auto& span : heard) {
    // Sorting by start lets one pass merge the spans. Touching ones join as well, so 1,000 to
    // 4,000 and 4,000 to 6,000 become one; the maximum keeps a long span from being shortened by
    // one lying inside it.
    if (!sound.backgroundHeardMs.empty() && span.first <= sound.backgroundHeardMs.back().second) {
      sound.backgroundHeardMs.back().second = std::max(sound.backgroundHeardMs.back().second, span.second);
    } else {
      sound.backgroundHeardMs.push_back(span);
    }
  }
  return sound;
}

// Removes mixes that have not been written or touched for kStaleMixAgeUs, except the one about to
// be used and those in held. The held paths are compared as text, so they must be spelled the way
// this directory's iterator spells them.
void SessionAudioExportPreparer::collectStaleMixes(const fs::path& directory, const fs::path& keep,
                                                   const std::set<std::string>& held) {
  const auto cutoff = fileTimeOfMicros(Clock::current().nowMicros() - kStaleMixAgeUs);
  std::error_code error;
  // Files are gathered first and removed only after the whole folder was read without error; a
  // failure halfway leaves everything in place for a later sweep.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const fs::path& file = it->path();
    // The status of the entry itself, so a symbolic link is not a regular file here and is left
    // alone.
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    if (!fs::is_regular_file(status) || file.extension() != ".m4a" || file == keep || held.contains(file.string())) {
      continue;
    }
    const auto modified = fs::last_write_time(file, error);
    if (error) break;
    if (modified <= cutoff) stale.push_back(file);
  }
  if (error) {
    sessionAudioLog().debug("Stale export audio sweep deferred");
    return;
  }
  for (const fs::path& file : stale) removeExportFileQuietly(file);
}

namespace {

// The files a render writes before its mix is finished: "<hash>.wav", the renderer's "<hash>.wav.<µs>.partial"
// and the encoder's "<hash>.m4a.partial.m4a".
bool isUnfinishedMixFile(const std::string& name) {
  // A finished "<hash>.m4a" matches none of these endings, so the sweep leaves it alone.
  return name.ends_with(".wav") || name.ends_with(".partial") || name.ends_with(".partial.m4a");
}

bool isRealFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error)) && !error;
}

// The real folders directly inside `folder`.
std::vector<fs::path> realFoldersIn(const fs::path& folder) {
  std::vector<fs::path> folders;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code statusError;
    if (fs::is_directory(it->symlink_status(statusError)) && !statusError) folders.push_back(it->path());
  }
  return folders;
}

}  // namespace

// Goes through sessions/<session>/audio/<owner>/exports under the root and deletes unfinished
// render files. It looks at neither age nor use, so it must not run while a mix is being made, or
// it would take that render's files away. Symbolic links are skipped at each level below the root,
// which keeps the deletions inside the tree.
UnfinishedExportMixSweep SessionAudioExportPreparer::sweepUnfinishedMixes(const fs::path& root) {
  UnfinishedExportMixSweep result;
  const fs::path sessions = root / "sessions";
  if (!isRealFolder(sessions)) return result;
  for (const fs::path& session : realFoldersIn(sessions)) {
    if (!isRealFolder(session / "audio")) continue;
    for (const fs::path& owner : realFoldersIn(session / "audio")) {
      const fs::path exports = owner / "exports";
      if (!isRealFolder(exports)) continue;
      std::error_code error;
      for (fs::directory_iterator it(exports, error), end; !error && it != end; it.increment(error)) {
        std::error_code fileError;
        if (!fs::is_regular_file(it->symlink_status(fileError)) || fileError) continue;
        if (!isUnfinishedMixFile(it->path().filename().string())) continue;
        // Read before the removal, since the size is gone afterwards. A file whose size cannot be
        // read is still removed and counts as 0 bytes.
        const auto size = fs::file_size(it->path(), fileError);
        const std::int64_t bytes = fileError ? 0 : static_cast<std::int64_t>(size);
        fileError.clear();
        if (fs::remove(it->path(), fileError) && !fileError) {
          ++result.removedFiles;
          result.reclaimedBytes += bytes;
        } else {
          ++result.failedFiles;
        }
      }
    }
  }
  if (result.removedFiles > 0 || result.failedFiles > 0) {
    sessionAudioLog().info("Removed unfinished export mixes", {{"files", result.removedFiles},
                                                               {"failed", result.failedFiles},
                                                               {"reclaimedBytes", result.reclaimedBytes}});
  }
  return result;
}

QCoro::Task<session_video::SessionVideoExportSpec> SessionAudioExportPreparer::prepare(
    session_video::SessionVideoExportSpec spec, SessionAudioExportRequest request, std::function<bool()> isCancelled) {
  // Nothing was captured, so the spec goes back unchanged and without a mix.
  if (request.audioSnapshots.empty()) co_return spec;
  if (spec.audioWindows.empty()) throw SessionAudioException(SessionAudioFailure::unsupported);
  // Runs before the lookup of an existing mix, so even a reused one requires the source files to
  // be present and unchanged.
  std::map<std::string, std::vector<ResolvedAudioSource>> sources = co_await resolveSources(request, isCancelled);
  const std::vector<AudioRenderInterval> intervals = co_await layOut(spec, request, sources, runtime_.decoder());
  const std::int64_t clipEnd = clipEndOf(spec);
  const std::string hash =
      mixHash(spec, request.audioSnapshots, clipEnd, request.background, request.session.summary.storageKey());
  const fs::path exports = runtime_.mixDirectoryFor(request.session.summary, runtime_.ownerKey()) / "exports";
  createPrivateFolders(exports);
  const fs::path finished = exports / (hash + ".m4a");
  // An empty set means that no mix is reported in use and the sweep may run; no set at all means
  // that the use is unknown, and the sweep is put off rather than risk deleting a mix that a job
  // still needs.
  std::optional<std::set<std::string>> held = std::set<std::string>{};
  if (runtime_.exportMixesInUse()) held = co_await runtime_.exportMixesInUse()();
  if (held) {
    collectStaleMixes(exports, finished, *held);
  } else {
    sessionAudioLog().debug("Stale export audio sweep deferred");
  }
  if (exportFileExists(finished.string())) {
    // A reused mix starts a new life, so the next sweep does not take it from under a job about to use it.
    std::error_code ignored;
    fs::last_write_time(finished, fileTimeOfMicros(Clock::current().nowMicros()), ignored);
  } else {
    const fs::path wav = exports / (hash + ".wav");
    const fs::path partial = exports / (hash + ".m4a.partial.m4a");
    // The outcome is held back so that the WAV and the partial file are removed after success,
    // failure and cancellation alike; get() then throws the stored error, if there is one. After a
    // successful rename the partial file no longer exists and its removal does nothing.
    Settled<void> made = co_await settle(
        renderAndEncodeMix(runtime_.decoder(), intervals, isCancelled, wav, partial, finished));
    removeExportFileQuietly(wav);
    removeExportFileQuietly(partial);
    std::move(made).get();
  }
  const std::int64_t totalMs = clipEnd - spec.clipStartMs;
  sessionAudioLog().info("Frozen export audio prepared",
                         {{"intervals", std::int64_t(intervals.size())}, {"durationMs", totalMs}});
  co_return spec.copyWith({.audioMixPath = finished.string(), .mapboxChaseFrames = std::nullopt, .preferHevc = std::nullopt});
}

}  // namespace quorvane::session_audio
