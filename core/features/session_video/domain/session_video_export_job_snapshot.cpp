/*
 * Turns the maps the host reports into typed snapshots and capabilities, and answers a few
 * questions about jobs and errors. SessionVideoExportJobSnapshot::fromPlatformMap is the entry for
 * a job and hands the nested progress, export and metadata maps to their own readers. Two styles
 * of reading are mixed: the plain export_map readers throw on a value of the wrong kind, while
 * fields that test the kind first fall back to a default. Moving a field from one style to the
 * other changes whether a single odd value costs the whole snapshot.
 */
#include "core/features/session_video/domain/session_video_export_job_snapshot.h"

#include <algorithm>
#include <cmath>

#include "core/features/session_video/domain/export_platform_map_reader.h"

namespace quorvane::session_video {

using channels::ChannelMap;
using channels::ChannelValue;

namespace {

const ChannelMap* nestedMap(const ChannelMap& map, std::string_view key) {
  const ChannelValue* value = map.find(key);
  return value ? value->asMap() : nullptr;
}

// A finite number of at least 1, truncated; 1 for anything else.
std::int64_t concurrentChunksOf(const ChannelMap& map) {
  const ChannelValue* value = map.find("concurrentChunks");
  const std::optional<double> number =
      value && (value->is<std::int64_t>() || value->is<double>()) ? export_map::number(map, "concurrentChunks")
                                                                  : std::nullopt;
  // The finite test is needed besides the comparison, since NaN < 1 is false. 0.9 gives 1 and 2.7
  // gives 2.
  if (!number || !std::isfinite(*number) || *number < 1) return 1;
  return export_map::integer(map, "concurrentChunks").value_or(1);
}

// Readers of odd numbers that never fail: anything but a finite number in range reads as none.
std::optional<double> finiteNumber(const ChannelMap& map, std::string_view key) {
  const ChannelValue* value = map.find(key);
  if (!value || !(value->is<std::int64_t>() || value->is<double>())) return std::nullopt;
  // The kind test above guarantees a number, which is why the optional is dereferenced unchecked.
  const double number = *export_map::number(map, key);
  return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

}  // namespace

std::string_view nameOf(SessionVideoExportJobState state) {
  switch (state) {
    case SessionVideoExportJobState::queued: return "queued";
    case SessionVideoExportJobState::running: return "running";
    case SessionVideoExportJobState::paused: return "paused";
    case SessionVideoExportJobState::completed: return "completed";
    case SessionVideoExportJobState::failed: return "failed";
    case SessionVideoExportJobState::cancelled: return "cancelled";
  }
  return "queued";
}

SessionVideoExportProgress SessionVideoExportProgress::fromPlatformMap(const ChannelMap& map) {
  SessionVideoExportProgress progress;
  const std::optional<std::string> phase = export_map::string(map, "phase");
  // An absent or unknown phase matches none of these names and leaves the default in place.
  if (phase == "rendering") {
    progress.phase = SessionVideoExportProgressPhase::rendering;
  } else if (phase == "concatenating") {
    progress.phase = SessionVideoExportProgressPhase::concatenating;
  } else if (phase == "savingToPhotos") {
    progress.phase = SessionVideoExportProgressPhase::savingToPhotos;
  } else if (phase == "paused") {
    progress.phase = SessionVideoExportProgressPhase::paused;
  }
  // Slight overshoot is pulled back, so 1.2 reads as 1.0, while an unusable value leaves the
  // fraction untouched rather than setting it to 0.
  if (const auto fraction = finiteNumber(map, "fraction")) progress.fraction = std::clamp(*fraction, 0.0, 1.0);
  progress.completedFrames = export_map::integer(map, "completedFrames");
  progress.totalFrames = export_map::integer(map, "totalFrames");
  progress.chunkIndex = export_map::integer(map, "chunkIndex");
  progress.chunkCount = export_map::integer(map, "chunkCount");
  if (const auto remaining = finiteNumber(map, "estimatedRemainingSeconds")) {
    // The integer part counts: -0.5 is 0 seconds left, -1 is nonsense.
    const double whole = std::trunc(*remaining);
    // Truncating -0.5 gives -0.0, which passes as >= 0. The upper bound keeps the cast within 64
    // bits, where it is defined.
    if (whole >= 0 && whole < 9223372036854775808.0) progress.estimatedRemainingSeconds = static_cast<std::int64_t>(whole);
  }
  progress.concurrentChunks = concurrentChunksOf(map);
  return progress;
}

SessionVideoExport SessionVideoExport::fromPlatformMap(const ChannelMap& map) {
  SessionVideoExport file;
  file.path = export_map::string(map, "path").value_or("");
  file.fileName = export_map::string(map, "fileName").value_or("");
  file.concurrentChunks = concurrentChunksOf(map);
  // These two results are dropped, yet the calls matter: they make a value of the wrong kind
  // throw, as for the fields that are kept.
  export_map::string(map, "mimeType");
  export_map::number(map, "fileSizeBytes");
  return file;
}

SessionVideoExportJobSnapshot SessionVideoExportJobSnapshot::fromPlatformMap(const ChannelMap& map) {
  SessionVideoExportJobSnapshot snapshot;
  snapshot.jobId = export_map::string(map, "jobId").value_or("");
  const ChannelValue* destination = map.find("destination");
  // Compared as a whole value, so a destination of another kind simply does not match and the
  // default stays.
  if (destination && *destination == ChannelValue("photos")) snapshot.destination = SessionVideoExportDestination::photos;
  const ChannelValue* state = map.find("state");
  const std::string* stateName = state ? state->asString() : nullptr;
  // At most one name can match. "queued", an unknown name or a missing state leaves the snapshot's
  // initial state.
  if (stateName) {
    if (*stateName == "running") snapshot.state = SessionVideoExportJobState::running;
    if (*stateName == "paused") snapshot.state = SessionVideoExportJobState::paused;
    if (*stateName == "completed") snapshot.state = SessionVideoExportJobState::completed;
    if (*stateName == "failed") snapshot.state = SessionVideoExportJobState::failed;
    if (*stateName == "cancelled") snapshot.state = SessionVideoExportJobState::cancelled;
  }
  snapshot.backgroundCapable = export_map::exactlyTrue(map, "backgroundCapable");
  snapshot.requiresForeground = export_map::exactlyTrue(map, "requiresForeground");
  // A missing nested map leaves the field as constructed, but a wrong kind inside a present one
  // throws out of the whole snapshot.
  if (const ChannelMap* progress = nestedMap(map, "progress")) {
    snapshot.progress = SessionVideoExportProgress::fromPlatformMap(*progress);
  }
  if (const ChannelMap* file = nestedMap(map, "export")) snapshot.exportFile = SessionVideoExport::fromPlatformMap(*file);
  // The error fields are read whatever the state is, so their presence does not by itself mean
  // that the job failed.
  snapshot.errorCode = export_map::string(map, "errorCode");
  snapshot.errorMessage = export_map::string(map, "errorMessage");
  snapshot.errorDetail = export_map::string(map, "errorDetail");
  snapshot.errorClip = export_map::string(map, "errorClip");
  snapshot.errorClipProblem = export_map::string(map, "errorClipProblem");
  snapshot.updateSequence = export_map::integer(map, "updateSequence");
  if (const ChannelMap* metadata = nestedMap(map, "metadata")) {
    snapshot.metadata = SessionVideoExportJobMetadata::fromPlatformMap(*metadata);
  }
  snapshot.createdAt = export_map::utcFromMillis(map, "createdAtMillis");
  snapshot.startedAt = export_map::utcFromMillis(map, "startedAtMillis");
  snapshot.finishedAt = export_map::utcFromMillis(map, "finishedAtMillis");
  // The time at which the end was recorded only stands in for a missing finish time; when
  // finishedAtMillis is present, this key is not even read.
  if (!snapshot.finishedAt) snapshot.finishedAt = export_map::utcFromMillis(map, "terminalStateRecordedAtMillis");
  return snapshot;
}

SessionVideoExportCapabilities SessionVideoExportCapabilities::fromPlatformMap(const ChannelMap& map) {
  SessionVideoExportCapabilities capabilities;
  capabilities.supportsHevcExport = export_map::exactlyTrue(map, "supportsHevcExport");
  capabilities.supportsLapLogChangePoints = export_map::exactlyTrue(map, "supportsLapLogChangePoints");
  capabilities.supportsFastH264Export = export_map::exactlyTrue(map, "supportsFastH264Export");
  const ChannelValue* directory = map.find("renderSpecDirectory");
  const std::string* text = directory ? directory->asString() : nullptr;
  // An empty directory counts as none, so whoever uses the field need not test for an empty path.
  if (text && !text->empty()) capabilities.renderSpecDirectory = *text;
  return capabilities;
}

bool isExportingPaused(const std::vector<SessionVideoExportJobSnapshot>& jobs) {
  // Jobs that are not active have no say, and one active job that is not paused settles the answer
  // as false. Completed plus paused gives true, paused plus running gives false, and a list
  // without active jobs gives false, which is what this flag is for.
  bool anyActive = false;
  for (const auto& job : jobs) {
    if (!isActive(job.state)) continue;
    if (job.state != SessionVideoExportJobState::paused) return false;
    anyActive = true;
  }
  return anyActive;
}

bool isSessionVideoExportStorageFull(std::string_view errorText) {
  // A substring search, because the code may be wrapped in a longer message. It is case-sensitive.
  return errorText.find("video-export-storage-full") != std::string_view::npos;
}

// The view points into the exception's own text and is used only during this call.
bool isSessionVideoExportStorageFull(const std::exception& error) { return isSessionVideoExportStorageFull(error.what()); }

SessionVideoExportFailure::SessionVideoExportFailure(SessionVideoExportFailureReason reason)
    : std::runtime_error(textOf(reason)), reason_(reason) {}

const char* SessionVideoExportFailure::textOf(SessionVideoExportFailureReason reason) {
  switch (reason) {
    case SessionVideoExportFailureReason::lapVideoUnavailable:
      return "This lap is not exportable because the footage does not cover it.";
    case SessionVideoExportFailureReason::sourceVideoMissing:
      return "The source video for this export could not be found. It may have been deleted or moved.";
    case SessionVideoExportFailureReason::exportFailed:
      return "Video export failed.";
    case SessionVideoExportFailureReason::storageFull:
      return "There is not enough free space on this device to finish the export.";
  }
  // Reached only by a value outside the enumeration, which gets the general failure text.
  return "Video export failed.";
}

}  // namespace quorvane::session_video
