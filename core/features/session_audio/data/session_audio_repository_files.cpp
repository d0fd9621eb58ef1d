// The file side of SessionAudioRepository: importing audio files, local copies, releasing and relinking them.

#include <algorithm>

#include "core/features/session_audio/data/session_audio_log.h"
#include "core/features/session_audio/data/session_audio_repository.h"
#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/state_error.h"
#include "core/platform/text/ascii_case.h"
#include "core/platform/time/clock.h"

namespace quorvane::session_audio {

namespace fs = std::filesystem;

namespace {

// The error_code form answers false for a path that is missing or cannot be examined, where the
// plain form could throw. Symbolic links are followed, so a link to a regular file counts.
bool isRegularAudioFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Runs while another failure is being handled, so an error of its own is dropped and cannot
// replace the one the caller is about to rethrow.
void removeAudioFileQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Supplies the number in a temporary copy's name and the suffix that gives a re-imported removed
// track a new id.
std::int64_t importClockMicros() { return Clock::current().nowMicros(); }

// Copies on a worker thread; the text of the failure, or none.
std::optional<std::string> copyAudioFileReplacing(const std::string& from, const std::string& to) {
  // Not copy_file: it gives the copy the source's mode, readable to everyone for a file from a card.
  try {
    // A failure comes back as text instead of leaving the worker as an exception, so relinkQueued
    // can delete the partial file before it reports the error. Only system errors, file system
    // errors among them, are turned into text.
    copyFileAtomically(from, to);
  } catch (const std::system_error& error) {
    return error.code().message();
  }
  return std::nullopt;
}

}  // namespace

// "/a/Take.WAV" gives "wav", and a bare "mp3" gives "mp3". "/a.b/take" is refused, because the
// text after its last dot is "b/take" and the slash is no letter or digit; "take." is refused for
// an empty extension.
std::string sessionAudioCopyExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::string extension = asciiLowerCopy(dot == std::string::npos ? path : path.substr(dot + 1));
  const bool valid = !extension.empty() && extension.size() <= 5 &&
                     std::all_of(extension.begin(), extension.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                     });
  if (!valid) throw SessionAudioException(SessionAudioFailure::invalidFile);
  return extension;
}

// Only the stem is cleaned here. The extension must already have passed sessionAudioCopyExtension,
// as it has in both import and relink.
std::string sessionAudioCopyName(const std::string& stem, const std::string& extension) {
  std::string name = stem;
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  // The search resumes where the last replacement was made, so "...." becomes "_.." and then "__".
  // Separators are already gone by now: "a/../b" arrives as "a_.._b" and ends as "a___b".
  for (std::size_t at = name.find(".."); at != std::string::npos; at = name.find("..", at)) name.replace(at, 2, "_");
  return name + "." + extension;
}


// Changes memory only, so the caller must persist afterwards. The owned flag matters later:
// releaseLocalCopy deletes a file only for a binding that has it set.
void SessionAudioRepository::bind(const std::string& trackId, const std::string& path, bool owned) {
  Json all = bindings();
  all[trackId] = Json{{"path", path}, {"owned", owned}};
  raw_["bindings"] = std::move(all);
}

QCoro::Task<std::vector<SessionAudioTrack>> SessionAudioRepository::importFile(fs::path file, bool copy,
                                                                               std::function<bool()> isCancelled,
                                                                               std::string label,
                                                                               SessionAudioImportOptions options) {
  // Loading, probing and any hashing of a linked file happen before the queue is entered, so other
  // changes need not wait for them. The account can change during those waits, which is why it is
  // checked again below.
  co_await load();
  checkAccount();
  std::vector<AudioStreamInfo> streams = co_await options_.decoder->probe(file.string());
  if (streams.empty()) throw SessionAudioException(SessionAudioFailure::unsupported);
  // Only a linked file without a known fingerprint is hashed up front. A copy gets its digest in
  // importQueued, while its bytes are being written.
  const bool compute = !copy && !options.knownFingerprint;
  ImportIdentity identity = co_await identityFor(file, compute, isCancelled, options);
  // Here compute was false and identityFor answered an empty identity for the recording, so the
  // caller's fingerprint fills both the fingerprint and the id.
  if (!copy && options.knownFingerprint && options.kind == SessionAudioKind::recording) {
    identity = ImportIdentity{*options.knownFingerprint, *options.knownFingerprint};
  }
  checkAccount();
  if (isCancelled && isCancelled()) throw SessionAudioException(SessionAudioFailure::cancelled);
  // Bound to a name first: g++ 12 destroys a lambda temporary inside a co_await expression twice.
  auto queued = queue_.run([this, file, copy, isCancelled, label, options, streams, identity] {
    return importQueued(file, copy, isCancelled, label, options, streams, identity);
  });
  co_return co_await std::move(queued);
}

// Chooses what the track ids are built from. A video clip with a group gets an id from its group
// and chapter, so group "g7", chapter 2 gives "video-g7-2", and a missing chapter counts as 0.
// Without compute the identity stays empty for the caller to fill; otherwise the content digest
// serves as both fingerprint and id.
QCoro::Task<SessionAudioRepository::ImportIdentity> SessionAudioRepository::identityFor(
    fs::path file, bool compute, std::function<bool()> isCancelled, SessionAudioImportOptions options) {
  if (options.kind == SessionAudioKind::video && options.videoGroupId) {
    const std::optional<SessionAudioFileStamp> stamp = sessionAudioFileStamp(file);
    if (!stamp) throw SessionAudioException(SessionAudioFailure::missingFile);
    // Nothing is hashed for a clip, only its size is read, so progress goes straight to complete.
    if (options.onProgress) options.onProgress(1.0);
    co_return ImportIdentity{SessionAudioFingerprints::sizeFingerprint(stamp->size),
                             "video-" + *options.videoGroupId + "-" + std::to_string(options.videoChapterIndex.value_or(0))};
  }
  if (!compute) co_return ImportIdentity{};
  const std::string digest = co_await fingerprints().fingerprint(file, std::move(isCancelled), options.onProgress);
  co_return ImportIdentity{digest, digest};
}

// Runs as one queued action: first the file is put in place, then each stream gets its track and
// binding, and a single persist at the end saves them together.
QCoro::Task<std::vector<SessionAudioTrack>> SessionAudioRepository::importQueued(
    fs::path file, bool copy, std::function<bool()> isCancelled, std::string label, SessionAudioImportOptions options,
    std::vector<AudioStreamInfo> streams, ImportIdentity identity) {
  // The action may have waited behind others, so the account is checked again before any folder or
  // file is touched.
  checkAccount();
  const fs::path source = fs::absolute(file);
  std::string bound = source.string();
  if (copy) {
    const std::string extension = sessionAudioCopyExtension(source.string());
    options_.files->createDirectories(options_.directory);
    const fs::path existing =
        identity.id.empty() ? fs::path() : options_.directory / sessionAudioCopyName(identity.id, extension);
    // When copying, only a video clip with a group arrives with an id already set. If a copy under
    // that name exists, it is bound without hashing or writing anything.
    if (!identity.id.empty() && isRegularAudioFile(existing)) {
      bound = existing.string();
    } else if (options.moveSource) {
      // A move cannot hash on the way, so the file is hashed where it lies and the digest then
      // names the target.
      const std::string digest = co_await fingerprints().fingerprint(source, isCancelled, options.onProgress);
      checkAccount();
      const fs::path target = options_.directory / sessionAudioCopyName(digest, extension);
      // The name comes from the content, so an existing target is reused and the source stays
      // where it is.
      if (!fs::exists(target)) {
        std::error_code renamed;
        fs::rename(source, target, renamed);
        if (renamed) {
          copyFileAtomically(source, target);  // another volume: the source stays
        } else {
          // Moved in, it is the data folder's now, whatever mode it had where it lay.
          fs::permissions(target, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove);
        }
        if (const auto stamp = sessionAudioFileStamp(target)) {
          fingerprints().remember(target.string(), stamp->size, stamp->modifiedUs, digest);
        }
      }
      identity = ImportIdentity{digest, digest};
      bound = target.string();
    } else {
      // The partial file lies in the audio folder itself, so the later rename stays on one volume
      // and the final name never shows a half-written file.
      const fs::path partial = options_.directory / (".importing-" + std::to_string(importClockMicros()) + ".partial");
      Settled<std::string> hashed =
          co_await settle(fingerprints().hashFile(source.string(), isCancelled, options.onProgress, partial.string()));
      // A hashing failure is passed on as the placing failure, so one cleanup below covers a
      // cancelled or failed copy, a changed account and a failed rename.
      Settled<fs::path> placed = hashed.failed() ? Settled<fs::path>{std::nullopt, hashed.error} : settleNow([&] {
        checkAccount();
        const fs::path target = options_.directory / sessionAudioCopyName(*hashed.value, extension);
        if (fs::exists(target)) {
          // The same content is already stored under this digest, so the new bytes are surplus.
          fs::remove(partial);
        } else {
          fs::rename(partial, target);
          if (const auto stamp = sessionAudioFileStamp(target)) {
            fingerprints().remember(target.string(), stamp->size, stamp->modifiedUs, *hashed.value);
          }
        }
        return target;
      });
      if (placed.failed()) removeAudioFileQuietly(partial);
      // get() rethrows a failure, so the digest on the next line is read only after hashing and
      // placing have both succeeded.
      bound = std::move(placed).get().string();
      identity = ImportIdentity{*hashed.value, *hashed.value};
    }
  }
  std::vector<SessionAudioTrack> result;
  for (const AudioStreamInfo& stream : streams) {
    // A file with identity "abc" and streams 0 and 1 yields the tracks "abc-0" and "abc-1", both
    // bound to the same file.
    std::string id = identity.id + "-" + std::to_string(stream.index);
    // A patch for a removed id is dropped when documents are merged, so reusing the old id would
    // lose the track. The time suffix makes a fresh one.
    if (wasRemoved(id)) id += "-" + std::to_string(importClockMicros());
    const std::vector<SessionAudioTrack> current = tracks();
    const auto found = std::find_if(current.begin(), current.end(), [&](const auto& each) { return each.id == id; });
    SessionAudioTrack track;
    // A known track keeps its label, offset and other settings; only its binding is renewed below.
    if (found != current.end()) {
      track = *found;
    } else {
      track = SessionAudioTrack::checked({.id = id,
                                          .label = label,
                                          .fingerprint = identity.fingerprint,
                                          .durationUs = stream.durationUs,
                                          .kind = options.kind,
                                          .streamIndex = stream.index,
                                          .channels = stream.channels,
                                          .mapping = AudioTimeMapping{.offsetUs = options.offsetUs},
                                          .videoGroupId = options.videoGroupId,
                                          .videoChapterIndex = options.videoChapterIndex});
      edit(track.toJson(), id);
    }
    // Must come before bind: it finds the old copy through the old binding, which bind overwrites.
    co_await reclaimSupersededCopy(id, bound);
    bind(id, bound, copy);
    result.push_back(std::move(track));
  }
  persist();
  sessionAudioLog().info("Audio import completed", {{"streams", std::int64_t(result.size())}, {"copy", copy}});
  co_return result;
}

QCoro::Task<void> SessionAudioRepository::reclaimSupersededCopy(std::string trackId, std::string newPath) {
  const std::optional<std::string> old = pathFor(trackId);
  // Nothing is reclaimed without an old binding, when the path stays the same, or when the old
  // file was only linked and so is not the session's to delete.
  if (!old || *old == newPath || !owns(trackId)) co_return;
  Settled<void> released = co_await settle(releaseLocalCopy(trackId));
  if (!released.failed()) co_return;
  try {
    // Rethrown only to choose the log line. Failing to free the old copy must not stop the import
    // or relink that replaces it.
    std::rethrow_exception(released.error);
  } catch (const SessionAudioException&) {
    sessionAudioLog().debug("Superseded audio copy still in use; bytes kept");
  } catch (...) {
    sessionAudioLog().debug("Superseded audio copy not reclaimed");
  }
}

// Deletes the file if allowed, then drops the binding in memory; callers persist. A throw on the
// way leaves the binding in place.
QCoro::Task<void> SessionAudioRepository::releaseLocalCopy(std::string trackId) {
  const std::optional<std::string> path = pathFor(trackId);
  if (!path) co_return;
  if (options_.isCopyInUse) {
    const std::optional<bool> inUse = co_await options_.isCopyInUse(*path);
    if (inUse.value_or(false)) throw SessionAudioException(SessionAudioFailure::inUse);
  }
  Json all = bindings();
  // Streams of one file share its path: releasing "abc-0" while "abc-1" is still bound drops the
  // first binding and keeps the file.
  bool shared = false;
  for (const auto& [id, binding] : all.items()) {
    if (id != trackId && jsonMemberOrNull(binding, "path") == Json(*path)) shared = true;
  }
  if (owns(trackId) && !shared && isRegularAudioFile(*path)) {
    // An owned copy is only ever deleted inside this audio folder, whatever the stored path says.
    const std::string file = fs::canonical(*path).string();
    const std::string folder = fs::canonical(options_.directory).string();
    // Both paths are canonical, so links and ".." are resolved before they are compared. The added
    // slash keeps a sibling such as "/s/audio2/x.wav" from passing as part of "/s/audio".
    if (!file.starts_with(folder + "/")) throw SessionAudioException(SessionAudioFailure::invalidFile);
    fs::remove(file);
  }
  all.erase(trackId);
  raw_["bindings"] = std::move(all);
}

QCoro::Task<void> SessionAudioRepository::removeLocalCopy(std::string trackId) {
  return queue_.run([this, trackId]() -> QCoro::Task<void> {
    checkAccount();
    co_await releaseLocalCopy(trackId);
    persist();
    sessionAudioLog().info("Local audio binding removed");
  });
}

QCoro::Task<void> SessionAudioRepository::relink(std::string trackId, fs::path file) {
  const std::vector<SessionAudioTrack> current = tracks();
  const auto found =
      std::find_if(current.begin(), current.end(), [&](const SessionAudioTrack& each) { return each.id == trackId; });
  if (found == current.end()) throw db::StateError("No element");
  const SessionAudioTrack track = *found;
  const fs::path source = fs::absolute(file);
  // Checked outside the queue and before any copying, so a wrong file is refused without writing
  // anything.
  const bool matches = co_await fingerprints().matchesFingerprint(source.string(), track);
  if (!matches) throw SessionAudioException(SessionAudioFailure::differentFile);
  auto queued = queue_.run([this, track, source] { return relinkQueued(track, source); });
  co_await std::move(queued);
  sessionAudioLog().info("Audio file relinked");
}

// The target is named after the track's fingerprint, and a file already there is bound without
// copying. Otherwise the source is copied to a partial file, checked and renamed.
QCoro::Task<void> SessionAudioRepository::relinkQueued(SessionAudioTrack track, fs::path file) {
  checkAccount();
  const std::string extension = sessionAudioCopyExtension(file.string());
  options_.files->createDirectories(options_.directory);
  const fs::path target = options_.directory / sessionAudioCopyName(track.fingerprint, extension);
  if (!fs::exists(target)) {
    const fs::path partial = target.string() + ".partial";
    std::optional<std::string> copyFailure =
        co_await WorkerPool::shared().runOrInline(&copyAudioFileReplacing, file.string(), partial.string());
    Settled<bool> checked{std::nullopt, nullptr};
    // The copy is checked as well as the source, since the source may have changed after relink
    // looked at it.
    if (!copyFailure) checked = co_await settle(fingerprints().matchesFingerprint(partial.string(), track));
    Settled<void> placed = settleNow([&] {
      // A copy failure has to be reported first: the check did not run then, and checked holds
      // neither a value nor an error.
      if (copyFailure) throw fs::filesystem_error(*copyFailure, file, partial, std::make_error_code(std::errc::io_error));
      if (!std::move(checked).get()) throw SessionAudioException(SessionAudioFailure::differentFile);
      fs::rename(partial, target);
    });
    if (placed.failed()) {
      removeAudioFileQuietly(partial);
      std::move(placed).get();
    }
  }
  // By now the replacement is in place, so the track's former copy can be released before the
  // binding moves.
  co_await reclaimSupersededCopy(track.id, target.string());
  bind(track.id, target.string(), true);
  persist();
}

}  // namespace quorvane::session_audio
