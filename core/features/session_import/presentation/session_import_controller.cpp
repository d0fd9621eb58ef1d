/*
 * Takes a batch of picked files through parsing and review to written sessions. Analysis and
 * import are handed to one queue, while lap previews run beside it. Each pick or reset raises the
 * batch generation, and a running analysis compares its own number after its longer waits so that
 * it does not fill a batch that has replaced it. Items are shared pointers, so a preview or an
 * import can hold one after the list has been cleared.
 */
#include "core/features/session_import/presentation/session_import_controller.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/features/session_import/data/import_lap_preview_worker.h"
#include "core/features/session_import/domain/apply_import_channel_mapping.h"
#include "core/features/session_import/domain/import_clock.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_import {
namespace session_import_controller_detail {

const AppLogger& log() { return AppLog::of("session_import"); }

void report(std::exception_ptr error, std::string_view message, LogFields fields = {}) {
  log().reportable(std::move(error), StackTrace{"SessionImportController"}, message, std::nullopt, std::move(fields));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// One set of log fields serves the whole candidate loop. Without this, a candidate that fails to
// parse would be reported with the source and sample count of the one before it. Stage, index and
// byte counts stay.
void clearCandidateFields(LogFields& progress) {
  LogFields kept;
  for (const auto& [key, value] : progress) {
    if (key != "source" && key != "samples" && key != "extraChannels" && key != "canonicalSeries" &&
        key != "hasStartTime") {
      kept.set(key, value);
    }
  }
  progress = std::move(kept);
}

// Moves the session out of `parsed` for the writer; what the review shows of it stays: the source, the
// metadata, the warnings, the lap boundaries and the last row (the duration, which places the start).
ParsedImportSession takeImportRows(ParsedImportSession& parsed) {
  ParsedImportSession taken = std::move(parsed);
  // A moved-from session is left in an unspecified state, so it is reset before the kept parts are
  // copied back. They are copied, not moved, because the writer needs them too.
  parsed = ParsedImportSession{};
  parsed.source = taken.source;
  parsed.metadata = taken.metadata;
  parsed.lapBoundaries = taken.lapBoundaries;
  parsed.warnings = taken.warnings;
  parsed.canonicalSourceNames = taken.canonicalSourceNames;
  parsed.untimedClockStepsMs = taken.untimedClockStepsMs;
  if (!taken.samples.empty()) parsed.samples.push_back(taken.samples.back());
  return taken;
}

}  // namespace session_import_controller_detail

using namespace session_import_controller_detail;

std::string_view nameOf(SessionImportPhase phase) {
  switch (phase) {
    case SessionImportPhase::idle: return "idle";
    case SessionImportPhase::loading: return "loading";
    case SessionImportPhase::review: return "review";
    case SessionImportPhase::importing: return "importing";
    case SessionImportPhase::complete: return "complete";
    case SessionImportPhase::failed: return "failed";
  }
  // Reached only by a value that has no case above.
  return "idle";
}

std::string_view nameOf(SessionImportErrorKind kind) {
  switch (kind) {
    case SessionImportErrorKind::noImportableSessions: return "noImportableSessions";
    case SessionImportErrorKind::readFailed: return "readFailed";
    case SessionImportErrorKind::importFailed: return "importFailed";
  }
  return "readFailed";
}

std::string_view nameOf(ImportDuplicateMatch match) {
  switch (match) {
    case ImportDuplicateMatch::fingerprint: return "fingerprint";
    case ImportDuplicateMatch::legacy: return "legacy";
    case ImportDuplicateMatch::batch: return "batch";
  }
  return "fingerprint";
}

// Sharing one instance matters because runLapPreview compares mappings by pointer: clearing a
// mapping that is already this one leaves the pointer equal, and a preview under way stays wanted.
const ImportChannelMappingPtr& emptyImportChannelMapping() {
  static const ImportChannelMappingPtr empty = std::make_shared<const ImportChannelMapping>();
  return empty;
}

// A start set in the review wins as it stands. Otherwise the file's start goes through
// importedSessionClock with the duration and the UTC offset, and a file without a start gives
// none.
std::optional<DateTime> SessionImportItem::startedAt() const {
  if (startedAtOverride) return startedAtOverride;
  if (!parsed.metadata.startedAt) return std::nullopt;
  return importedSessionClock(parsed.durationMs(), parsed.metadata.utcOffsetMinutes, *parsed.metadata.startedAt)
      .startedAt;
}

std::string sessionImportErrorText(SessionImportErrorKind kind, int importedCount, int importTotal) {
  switch (kind) {
    case SessionImportErrorKind::noImportableSessions: return "No importable sessions were found.";
    case SessionImportErrorKind::readFailed: return "Could not read the selected files.";
    case SessionImportErrorKind::importFailed:
      return "Import failed after " + std::to_string(importedCount) + " of " + std::to_string(importTotal) +
             " sessions.";
  }
  return {};
}

std::string sessionImportWarningText(const ImportWarning& warning) {
  const std::string detail = warning.detail.value_or("");
  switch (warning.kind) {
    case ImportWarningKind::unrecognisedFile:
    case ImportWarningKind::emptyFile:
    case ImportWarningKind::unsupportedFile:
    case ImportWarningKind::noGpsData:
      return englishTextOf(warning);
    default: break;
  }
  // Other kinds show their name, then whichever of count and detail are present: count 12 and
  // detail "lap.csv" add " (12): lap.csv".
  std::string text(nameOf(warning.kind));
  if (warning.count) text += " (" + std::to_string(*warning.count) + ")";
  if (!detail.empty()) text += ": " + detail;
  return text;
}

std::string sessionImportDuplicateText(ImportDuplicateMatch match) {
  return match == ImportDuplicateMatch::batch ? "Same drive as another file you picked" : "Already in your sessions";
}

// `writer_` is built from `deps_`, so `deps_` must stay declared before it in the class; members
// are initialised in declaration order.
SessionImportController::SessionImportController(SessionImportControllerDeps deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      writer_(deps_.sink, deps_.clock ? deps_.clock : [] { return DateTime::nowUtc(); }) {
  // A parse or preview function given by the caller is kept, and the worker pool is made only when
  // the built-in parse is used. The lambda holds the pool by plain pointer, since the controller
  // owns both.
  if (!deps_.parse) {
    parsePool_ = std::make_unique<WorkerPool>("session-import-parse", 1);
    WorkerPool* pool = parsePool_.get();
    deps_.parse = [pool](PickedImportCandidate& candidate) {
      return parsePickedImportCandidate(*pool, candidate, builtInSessionImportFileSource());
    };
  }
  if (!deps_.preview) deps_.preview = [](ImportLapPreviewInput input) { return previewImportLapsOnWorker(std::move(input)); };
}

// Previews still running share this flag and read it before they touch any member.
SessionImportController::~SessionImportController() { *alive_ = false; }

// Counted afresh on each call, so a changed track, start time or inclusion shows at once. The
// import loop applies the same two tests to each item.
int SessionImportController::importTotal() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(),
                                        [](const auto& item) { return item->included && item->canImport(); }));
}

// A failure ends here as a log entry and does not reach the awaiting caller. The phase is not
// changed, so an action has to set its own failed state for the user to see it.
QCoro::Task<void> SessionImportController::enqueue(std::function<QCoro::Task<void>()> action) {
  auto outcome = co_await settle(queue_.run(std::move(action)));
  if (outcome.failed()) report(outcome.error, "Serialized import work failed");
}

QCoro::Task<void> SessionImportController::pickAndAnalyze() {
  // Raised before the work is queued, not when it starts, so an analysis already running finds
  // itself outdated at its next check.
  const std::uint64_t generation = ++batchGeneration_;
  // Bound to a local first: g++ 12 destroys a temporary with members twice when it sits in a co_await.
  auto queued = enqueue([this, generation] { return runAnalysis(generation); });
  co_await std::move(queued);
}

QCoro::Task<void> SessionImportController::importAll() {
  if (phase_ != SessionImportPhase::review) co_return;
  auto queued = enqueue([this] { return importAllReviewed(); });
  co_await std::move(queued);
}

// Leaves the tracks, cars and selected car alone, which the next analysis loads again, and does
// not emit `changed`; that is left to the callers.
void SessionImportController::clearBatch() {
  phase_ = SessionImportPhase::idle;
  items_.clear();
  warnings_.clear();
  errorKind_.reset();
  importedCount_ = 0;
}

void SessionImportController::reset() {
  // A running import still has its count and final phase to write, which would land in the cleared
  // batch.
  if (phase_ == SessionImportPhase::importing) {
    log().info("Import reset deferred: an import is running.");
    return;
  }
  ++batchGeneration_;
  clearBatch();
  emit changed();
}

QCoro::Task<void> SessionImportController::runAnalysis(std::uint64_t generation) {
  // The batch may have been replaced while this waited in the queue; it then leaves without
  // clearing the newer state.
  if (!isCurrent(generation)) co_return;
  clearBatch();
  phase_ = SessionImportPhase::loading;
  emit changed();
  LogFields progress{{"stage", "obtain_files"}};
  // Wrapped in a lambda so that a throw from `pick` before it returns a task is settled like a
  // failed task.
  auto picking = [this]() -> QCoro::Task<std::optional<std::vector<PickedImportBytes>>> { return deps_.pick(); };
  auto picked = co_await settleAction(picking);
  std::exception_ptr failure;
  if (picked.failed()) {
    failure = picked.error;
  } else {
    if (!isCurrent(generation)) co_return;
    auto files = std::move(picked).get();
    // No list or an empty one means nothing was picked: back to idle, with no error shown.
    if (!files || files->empty()) {
      phase_ = SessionImportPhase::idle;
      emit changed();
      co_return;
    }
    std::uint64_t bytes = 0;
    for (const auto& file : *files) bytes += file.content().size();
    progress.set("inputFiles", static_cast<std::int64_t>(files->size()));
    progress.set("inputBytes", static_cast<std::int64_t>(bytes));
    // `analyze` writes its current stage through the pointer, so a failure is reported with the
    // stage it had reached. The fields live in this frame, which waits for the call to end.
    auto analysis = co_await settle(analyze(std::move(*files), &progress, generation));
    if (analysis.failed()) failure = analysis.error;
  }
  if (failure) {
    report(failure, "Import analysis failed", progress);
    phase_ = SessionImportPhase::failed;
    errorKind_ = SessionImportErrorKind::readFailed;
    emit changed();
    co_return;
  }
  if (isCurrent(generation)) emit changed();
}

// A failed read gives an empty list. The import then goes on without library duplicates being
// marked, while files of the same batch are still compared with each other.
QCoro::Task<std::vector<SessionRecordingSummary>> SessionImportController::existingSessionsForDuplicateCheck() {
  // A sink may fail before its task starts: that is a failed read too, never a failed analysis.
  std::shared_ptr<ImportedSessionSink> sink = deps_.sink;
  auto loading = [sink] { return sink->loadSessions(); };
  auto loaded = co_await settleAction(loading);
  std::vector<SessionRecordingSummary> kept;
  if (loaded.failed()) {
    report(loaded.error, "Import duplicate check could not read the library");
    co_return kept;
  }
  for (auto& session : std::move(loaded).get()) {
    // Hidden sessions are left out, so a file that matches one is not marked as already in the
    // library.
    if (!isAccountHiddenSession(session)) kept.push_back(std::move(session));
  }
  co_return kept;
}

// Loads the tracks, cars and stored sessions once, then takes the candidates one by one through
// parsing, track matching and the duplicate check. A failed parse costs only its candidate; a
// throw from another step ends the whole analysis, and runAnalysis marks the batch failed.
QCoro::Task<void> SessionImportController::analyze(std::vector<PickedImportBytes> files, LogFields* progressPtr,
                                                   std::uint64_t generation) {
  LogFields& progress = *progressPtr;
  progress.set("stage", "group_candidates");
  std::vector<PickedImportCandidate> candidates = groupPickedImportBytes(std::move(files));
  progress.set("candidates", static_cast<std::int64_t>(candidates.size()));
  log().info("Starting import analysis", progress);

  progress.set("stage", "load_catalog");
  tracks_ = co_await deps_.loadTracks();
  progress.set("stage", "load_cars");
  if (deps_.loadCars) {
    cars_ = co_await deps_.loadCars();
  } else {
    cars_.clear();
  }
  // The choice of an earlier batch is not kept: the first car becomes the default, and with no
  // cars the selection stays empty.
  selectedCar_.reset();
  if (!cars_.empty()) selectedCar_ = cars_.front();
  progress.set("stage", "load_existing_sessions");
  const std::vector<SessionRecordingSummary> existing = co_await existingSessionsForDuplicateCheck();

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!isCurrent(generation)) co_return;
    PickedImportCandidate& candidate = candidates[i];
    progress.set("stage", "parse_candidate");
    progress.set("candidateIndex", static_cast<std::int64_t>(i));
    progress.set("candidateBytes", static_cast<std::int64_t>(candidate.totalBytes()));
    clearCandidateFields(progress);
    const std::string names = joined(candidate.fileNames(), ", ");
    // Decided before the parse takes the bytes away; used only when no parser reads the candidate.
    const ImportWarningKind unread = unreadCandidateWarningKind(candidate);

    PickedImportCandidate* parsedCandidate = &candidate;
    auto parseCandidate = [this, parsedCandidate] { return deps_.parse(*parsedCandidate); };
    auto parsing = co_await settleAction(parseCandidate);
    // Stays empty both when the parse threw and when no parser knew the files. Either way the
    // candidate is passed over with the `unread` warning, and the loop goes on.
    std::optional<ParsedImportSession> parsed;
    if (parsing.failed()) {
      report(parsing.error, "Import candidate parse failed", progress);
    } else {
      parsed = std::move(parsing).get();
    }
    // Asked again because a reset during the parse has already cleared `items_` and `warnings_`;
    // going on would put an old session into the emptied batch.
    if (!isCurrent(generation)) co_return;
    if (!parsed) {
      // The log gets the extensions; the full names go into the warning.
      std::vector<std::string> extensions;
      for (const auto& name : candidate.fileNames()) extensions.push_back(importFileExtensionForLog(name));
      LogFields fields = progress;
      fields.set("extensions", joined(extensions, ","));
      fields.set("content", std::string(nameOf(unread)));
      log().debug("Import candidate not recognised", fields);
      warnings_.push_back({unread, std::nullopt, names});
      continue;
    }

    progress.set("source", std::string(idOf(parsed->source)));
    progress.set("samples", static_cast<std::int64_t>(parsed->samples.size()));
    progress.set("extraChannels", static_cast<std::int64_t>(parsed->extraChannels.size()));
    if (!parsed->canonicalSeries.empty()) {
      std::vector<std::string> ids;
      for (const auto& series : parsed->canonicalSeries) ids.push_back(series.id);
      progress.set("canonicalSeries", joined(ids, ","));
    }
    progress.set("hasStartTime", parsed->metadata.startedAt.has_value());
    std::vector<std::string> kinds;
    for (const auto& warning : parsed->warnings) {
      std::string kind(nameOf(warning.kind));
      // The log names each kind once, in order of first appearance, while `warnings_` below
      // receives every warning.
      if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    }
    LogFields parsedFields = progress;
    parsedFields.set("warnings", joined(kinds, ","));
    log().debug("Parsed import candidate", parsedFields);
    // Added before the GPS test, so a candidate dropped for having no positions still shows what
    // its parser warned of.
    warnings_.insert(warnings_.end(), parsed->warnings.begin(), parsed->warnings.end());

    if (!parsed->hasGps()) {
      warnings_.push_back({ImportWarningKind::noGpsData, std::nullopt, names});
      continue;
    }

    progress.set("stage", "match_track");
    std::optional<int> expectedLaps;
    // Boundaries enclose one lap fewer than their number: 6 give 5 laps. An empty list leaves the
    // expectation unset, where the sum would give -1.
    if (!parsed->lapBoundaries.empty()) expectedLaps = static_cast<int>(parsed->lapBoundaries.size()) - 1;
    auto item = std::make_shared<SessionImportItem>();
    item->trackMatch = resolveTrackCandidates(tracks_, parsed->samples, expectedLaps, parsed->metadata.trackName);

    progress.set("stage", "check_duplicate");
    item->importFingerprint = importFingerprintFor(*parsed);
    // The library is asked first, and the batch only when it has no match. `items_` holds just the
    // earlier candidates, so of two equal files the first stays included and the second is marked
    // as the duplicate.
    if (auto duplicate = findImportDuplicate(existing, item->importFingerprint, *parsed)) {
      item->duplicate = duplicate->match;
    } else {
      for (const auto& earlier : items_) {
        if (importFingerprintsMatch(earlier->importFingerprint, item->importFingerprint)) {
          item->duplicate = ImportDuplicateMatch::batch;
          break;
        }
      }
    }
    if (item->duplicate) {
      log().info("Import candidate is already in the library",
                 {{"candidateIndex", static_cast<std::int64_t>(i)},
                  {"source", std::string(idOf(parsed->source))},
                  {"match", std::string(nameOf(*item->duplicate))},
                  {"fingerprintVersion", "v2"}});
    }
    if (item->trackMatch.best) item->track = item->trackMatch.best->track;
    // Has to read the session before it is moved into the item below, as do the track match and
    // the fingerprint.
    item->channels = describeImportChannels(*parsed);
    // A duplicate starts unticked but is not blocked: setIncluded can take it in again.
    item->included = !item->duplicate;
    item->parsed = std::move(*parsed);
    items_.push_back(std::move(item));
  }

  if (!isCurrent(generation)) co_return;
  progress.set("stage", "complete");
  log().info("Analysed import candidates", {{"candidates", static_cast<std::int64_t>(candidates.size())},
                                            {"sessions", static_cast<std::int64_t>(items_.size())}});
  // The warnings stay, so the user can see why each candidate was dropped. No signal is emitted
  // here because runAnalysis emits one after this returns.
  if (items_.empty()) {
    phase_ = SessionImportPhase::failed;
    errorKind_ = SessionImportErrorKind::noImportableSessions;
    co_return;
  }
  phase_ = SessionImportPhase::review;
  // Started only once the list is complete, since a preview whose item is not in `items_` is
  // thrown away.
  for (const auto& item : items_) scheduleLapPreview(item);
}

void SessionImportController::scheduleLapPreview(const SessionImportItemPtr& item) {
  // Must come first: the next statement dereferences the track and its start/finish line.
  if (!item->hasUsableTrack()) return;
  ImportLapPreviewInput input = ImportLapPreviewInput::fromMappedSession(item->parsed, *item->channelMapping,
                                                                        *item->track->startFinishLine);
  // Runs by itself; it catches its own failures, and the liveness flag keeps it off a destroyed controller.
  runLapPreview(item, item->track, item->channelMapping, std::move(input));
}

// Several previews may be under way for one item, as each change of track or mapping starts
// another without stopping the last. `track` and `mapping` are what this one was started with, and
// decide at the end whether its result still counts.
QCoro::Task<void> SessionImportController::runLapPreview(SessionImportItemPtr item, TestTrackPtr track,
                                                         ImportChannelMappingPtr mapping, ImportLapPreviewInput input) {
  // Taken before the wait, because the controller may be gone after it and its members out of
  // reach.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<int> inFlight = previewsInFlight_;
  const std::string source(idOf(item->parsed.source));
  ++*inFlight;
  auto runPreview = [this, &input] { return deps_.preview(std::move(input)); };
  auto outcome = co_await settleAction(runPreview);
  // Lowered before the liveness test and for a failed preview too, so the count stays balanced on
  // every path. The shared pointer keeps the counter alive without the controller.
  --*inFlight;
  if (!*alive) co_return;
  if (outcome.failed()) {
    report(outcome.error, "Import lap preview failed", {{"source", source}, {"trackId", track->id}});
    co_return;
  }
  // Pointers are compared, not contents. If mapping A is replaced by B while A's preview runs, A's
  // result finds B on the item and is dropped, whichever of the two finishes first.
  const bool stillWanted = !disposed_ && std::find(items_.begin(), items_.end(), item) != items_.end() &&
                           item->track == track && item->channelMapping == mapping;
  if (!stillWanted) co_return;
  item->lapPreview = std::move(outcome).get();
  // Kept beside the result so that a later change of track or mapping can be told from what the
  // preview was made for.
  item->lapPreviewTrack = track;
  item->lapPreviewMapping = mapping;
  LogFields fields{{"source", source}, {"trackId", track->id}};
  fields.set("layoutId", track->layoutId ? LogValue(*track->layoutId) : LogValue(nullptr));
  fields.set("quorvaneLaps", item->lapPreview->timedLapCount());
  if (const auto& comparison = item->lapPreview->comparison) {
    fields.set("sourceLaps", comparison->sourceLapCount);
    fields.set("matchedLaps", comparison->matchedLapCount());
    const auto largest = comparison->largestDeltaMs();
    fields.set("largestDeltaMs", largest ? LogValue(static_cast<std::int64_t>(*largest)) : LogValue(nullptr));
  }
  log().debug("Import lap preview", fields);
  emit changed();
}

void SessionImportController::setIncluded(std::size_t index, bool included) {
  // An index out of range or an unchanged value emits no signal.
  if (index >= items_.size() || items_[index]->included == included) return;
  const auto& item = items_[index];
  item->included = included;
  log().info("Import item inclusion changed",
             {{"candidateIndex", static_cast<std::int64_t>(index)},
              {"included", included},
              {"duplicate", item->duplicate ? std::string(nameOf(*item->duplicate)) : std::string("none")}});
  emit changed();
}

void SessionImportController::setChannelMapping(std::size_t index, ImportChannelMapping mapping) {
  if (index >= items_.size()) return;
  const auto& item = items_[index];
  // A mapping that is not empty gets a new object even if it equals the old one, so setting it
  // again outdates a preview under way and starts another.
  item->channelMapping = mapping.isEmpty() ? emptyImportChannelMapping()
                                           : std::make_shared<const ImportChannelMapping>(std::move(mapping));
  scheduleLapPreview(item);
  log().info("Import channel mapping set", {{"candidateIndex", static_cast<std::int64_t>(index)},
                                            {"source", std::string(idOf(item->parsed.source))},
                                            {"mapping", item->channelMapping->debugDescription()}});
  emit changed();
}

void SessionImportController::setStartedAt(const SessionImportItemPtr& item, DateTime startedAt) {
  // Takes the item and not an index: after the batch was replaced, the same index could name
  // another session.
  const auto found = std::find(items_.begin(), items_.end(), item);
  if (found == items_.end()) {
    log().debug("Import start time dropped: the batch was replaced");
    return;
  }
  item->startedAtOverride = startedAt;
  log().info("Import start time set", {{"candidateIndex", static_cast<std::int64_t>(found - items_.begin())},
                                       {"source", std::string(idOf(item->parsed.source))},
                                       {"fileHadStart", item->parsed.metadata.startedAt.has_value()}});
  emit changed();
}

void SessionImportController::selectTrack(std::size_t index, TestTrackPtr track) {
  if (index >= items_.size()) return;
  // The new track has to be on the item before the preview is scheduled, which reads it from
  // there.
  items_[index]->track = std::move(track);
  scheduleLapPreview(items_[index]);
  emit changed();
}

void SessionImportController::selectCar(std::optional<settings::TrackCar> car) {
  selectedCar_ = std::move(car);
  emit changed();
}

QCoro::Task<void> SessionImportController::importAllReviewed() {
  // Tested again after importAll did so: two quick calls can both be queued during the review, and
  // the second finds the phase already moved on.
  if (phase_ != SessionImportPhase::review) co_return;
  phase_ = SessionImportPhase::importing;
  importedCount_ = 0;
  emit changed();

  int needsTrack = 0;
  int needsStart = 0;
  int leftOut = 0;
  for (const auto& item : items_) {
    // Each item is counted under the first reason that holds, so one lacking both a track and a
    // start adds to `needsTrack` alone.
    if (!item->hasUsableTrack()) {
      ++needsTrack;
    } else if (!item->startedAt()) {
      ++needsStart;
    } else if (!item->included) {
      ++leftOut;
    }
  }
  log().debug("Importing reviewed sessions", {{"reviewed", static_cast<std::int64_t>(items_.size())},
                                              {"willImport", importTotal()},
                                              {"skippedNeedsTrack", needsTrack},
                                              {"skippedNeedsStartTime", needsStart},
                                              {"skippedLeftOut", leftOut}});

  // The car and the list are copied so that changes during the waits below do not reach this
  // import. The items themselves are shared, so an edit to one not yet written still counts.
  const std::optional<settings::TrackCar> car = selectedCar_;
  const std::vector<SessionImportItemPtr> batch = items_;
  std::exception_ptr failure;
  for (const auto& item : batch) {
    if (!item->included || !item->canImport()) continue;
    ImportSessionRequest request;
    // The rows move into the writer; the item keeps what the review shows of it (source, metadata, warnings).
    ParsedImportSession rows = takeImportRows(item->parsed);
    request.session = applyImportChannelMapping(std::move(rows), *item->channelMapping);
    // The preview's table is the session's, converted once: reused when it was made for this track and mapping.
    if (item->lapPreviewIsCurrent()) request.gps = item->lapPreview->gps;
    if (!item->channelMapping->isEmpty()) {
      // Read from the request, because the item's own warnings were copied before the mapping was
      // applied. A warning without a count adds 0.
      std::int64_t outOfRange = 0;
      for (const auto& warning : request.session.warnings) {
        if (warning.kind == ImportWarningKind::mappedValuesOutOfRange) outOfRange += warning.count.value_or(0);
      }
      log().info("Importing with manual channel mapping",
                 {{"source", std::string(idOf(request.session.source))},
                  {"mapping", item->channelMapping->debugDescription()},
                  {"hasObd", request.session.hasObd()},
                  {"hasHeartRate", request.session.canonicalSeriesFor("heart_rate") != nullptr},
                  {"canonicalSeries", static_cast<std::int64_t>(request.session.canonicalSeries.size())},
                  {"extraChannels", static_cast<std::int64_t>(request.session.extraChannels.size())},
                  {"outOfRangeReadings", outOfRange}});
    }
    request.track = *item->track;
    // Without a selected car the session is filed under "imported" with the default limits, as a
    // car.
    request.carId = car ? car->id : "imported";
    request.carName = car ? car->name : "Imported";
    request.carMaxRpm = car ? car->maxRpm : settings::TrackCar::kDefaultMaxRpm;
    request.forwardGearCount = car ? car->forwardGearCount : settings::TrackCar::kDefaultForwardGearCount;
    request.vehicleType = car ? car->vehicleType : VehicleType::car;
    request.coastProfile = car ? car->coastProfile : CoastProfile{};
    // Only a start set in the review goes here; one from the file travels in the session's
    // metadata.
    request.startedAt = item->startedAtOverride;
    request.importFingerprint = item->importFingerprint;
    auto written = co_await settle(writer_.importSession(std::move(request)));
    // The first failure ends the loop, and sessions already written are not undone. If the third
    // of five fails, `importedCount_` is 2.
    if (written.failed()) {
      failure = written.error;
      break;
    }
    item->importedSession = std::move(written).get();
    ++importedCount_;
  }
  if (failure) {
    report(failure, "Session import failed");
    phase_ = SessionImportPhase::failed;
    errorKind_ = SessionImportErrorKind::importFailed;
  } else {
    log().info("Imported sessions", {{"count", importedCount_}});
    phase_ = SessionImportPhase::complete;
  }
  emit changed();
}

}  // namespace quorvane::session_import
