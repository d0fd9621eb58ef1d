#include "exportkit/jobs/track_video_export_job.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/platform/json/channel_value_json.h"
#include "core/platform/text/number_text.h"
#include "exportkit/render/track_video_chunk_plan.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;

// An integer: a number truncated toward zero, or a text of an optional sign and digits.
std::optional<std::int64_t> storedInt(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (const std::string* text = jsonText(*value)) return scanInteger(*text);
  return jsonTruncatedNumber(*value);
}

// A real: any finite number, or a text that is a decimal number as a whole.
std::optional<double> storedReal(const Json* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<double> real;
  if (const std::string* text = jsonText(*value)) {
    real = scanDecimal(*text);
  } else {
    real = jsonNumber(*value);
  }
  if (!real || !std::isfinite(*real)) return std::nullopt;
  return real;
}

// An instant in milliseconds; a value outside the 64-bit range counts as absent.
std::optional<std::int64_t> storedInstant(const Json* value) {
  const auto real = storedReal(value);
  if (!real || std::fabs(*real) >= 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(*real));
}

std::optional<std::string> storedText(const Json* value) {
  const std::string* text = value != nullptr ? jsonText(*value) : nullptr;
  return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<ChannelMap> storedObject(const Json* value) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  return *channelValueOfJson(*value).asMap();
}

bool isChunkFileName(const std::string& name) {
  std::string_view rest(name);
  if (!rest.starts_with("chunk-")) return false;
  rest.remove_prefix(6);
  if (rest.ends_with(".partial.mp4")) {
    rest.remove_suffix(12);
  } else if (rest.ends_with(".mp4")) {
    rest.remove_suffix(4);
  } else {
    return false;
  }
  return rest.size() >= 3 && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

namespace job_state {
bool isTerminal(std::string_view state) { return state == kCompleted || state == kFailed || state == kCancelled; }
}  // namespace job_state

std::optional<std::filesystem::path> TrackVideoExportJob::outputPath() const {
  const ChannelValue* value = arguments.find("outputPath");
  const std::string* text = value != nullptr ? value->asString() : nullptr;
  if (text == nullptr || text->empty()) return std::nullopt;
  return std::filesystem::path(*text);
}

std::optional<Json> TrackVideoExportJob::storagePayload() const {
  Json payload = Json::object();
  payload["jobId"] = jobId;
  payload["destination"] = destination;
  payload["state"] = state;
  payload["waitsForContinuedProcessingTask"] = waitsForContinuedProcessingTask;
  payload["updateSequence"] = updateSequence;
  payload["completedChunkCount"] = completedChunkCount;
  payload["createdAtMillis"] = createdAtMs;
  if (startedAtMs) payload["startedAtMillis"] = *startedAtMs;
  if (pauseReason) payload["pauseReason"] = *pauseReason;
  if (chunkCount) payload["chunkCount"] = *chunkCount;
  for (const auto& [key, map] : {std::pair{"progress", &progress}, std::pair{"export", &exportResult}}) {
    if (!*map) continue;
    auto json = jsonOfChannelValue(ChannelValue(**map));
    if (!json) return std::nullopt;
    payload[key] = std::move(*json);
  }
  if (errorCode) payload["errorCode"] = *errorCode;
  if (errorMessage) payload["errorMessage"] = *errorMessage;
  if (errorDetail) payload["errorDetail"] = *errorDetail;
  if (errorClip) payload["errorClip"] = *errorClip;
  if (errorClipProblem) payload["errorClipProblem"] = *errorClipProblem;
  if (terminalStateRecordedAtMs) payload["terminalStateRecordedAtMillis"] = *terminalStateRecordedAtMs;
  return payload;
}

std::optional<TrackVideoExportJob> TrackVideoExportJob::fromStoragePayload(const Json& payload, std::int64_t nowMs,
                                                                           ChannelMap arguments) {
  auto id = jsonNonEmptyText(jsonMemberOrNull(payload, "jobId"));
  auto destination = jsonNonEmptyText(jsonMemberOrNull(payload, "destination"));
  if (!id || !destination) return std::nullopt;
  TrackVideoExportJob job;
  job.jobId = std::move(*id);
  job.destination = std::move(*destination);
  if (arguments.empty()) {
    if (auto stored = storedObject(jsonMember(payload, "arguments"))) arguments = std::move(*stored);
  }
  job.arguments = std::move(arguments);
  job.state = storedText(jsonMember(payload, "state")).value_or(job_state::kQueued);
  job.progress = storedObject(jsonMember(payload, "progress"));
  job.exportResult = storedObject(jsonMember(payload, "export"));
  job.errorCode = storedText(jsonMember(payload, "errorCode"));
  job.errorMessage = storedText(jsonMember(payload, "errorMessage"));
  job.errorDetail = storedText(jsonMember(payload, "errorDetail"));
  job.errorClip = storedText(jsonMember(payload, "errorClip"));
  job.errorClipProblem = storedText(jsonMember(payload, "errorClipProblem"));
  job.pauseReason = storedText(jsonMember(payload, "pauseReason"));
  job.waitsForContinuedProcessingTask = jsonBool(jsonMemberOrNull(payload, "waitsForContinuedProcessingTask")).value_or(false);
  job.updateSequence = storedInt(jsonMember(payload, "updateSequence")).value_or(0);
  job.completedChunkCount = storedInt(jsonMember(payload, "completedChunkCount")).value_or(0);
  job.chunkCount = storedInt(jsonMember(payload, "chunkCount"));
  job.startedAtMs = storedInstant(jsonMember(payload, "startedAtMillis"));
  job.terminalStateRecordedAtMs = storedInstant(jsonMember(payload, "terminalStateRecordedAtMillis"));
  if (!job.terminalStateRecordedAtMs && job.isTerminal()) job.terminalStateRecordedAtMs = nowMs;
  job.createdAtMs =
      storedInstant(jsonMember(payload, "createdAtMillis")).value_or(job.terminalStateRecordedAtMs.value_or(nowMs));
  return job;
}

ChannelMap pausedProgress(const TrackVideoExportJob& job) {
  ChannelMap progress = job.progress.value_or(ChannelMap{});
  progress.set("phase", "paused");
  progress.erase("concurrentChunks");
  if (job.chunkCount && *job.chunkCount > 0) {
    const std::int64_t count = *job.chunkCount;
    const std::int64_t done = std::min(job.completedChunkCount, count);
    progress.set("chunkIndex", done);
    progress.set("chunkCount", count);
    progress.set("fraction", static_cast<double>(done) / static_cast<double>(count) * 0.95);
  }
  return progress;
}

bool shouldRetainJobForHistory(std::string_view state, std::optional<std::int64_t> terminalStampMs,
                               std::int64_t nowMs) {
  if (!job_state::isTerminal(state) || !terminalStampMs) return true;
  return nowMs - *terminalStampMs <= kJobHistoryRetentionMs;
}

void cleanupChunkArtifacts(const ChannelMap& arguments, bool includeOutput) {
  TrackVideoExportJob probe;
  probe.arguments = arguments;
  const auto output = probe.outputPath();
  if (!output) return;
  std::error_code ignored;
  const std::filesystem::path chunks = chunksDirectory(*output);
  // Only the files a render puts there: anything else the user keeps in a folder named "chunks" stays.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(chunks, ignored))) {
    std::vector<std::filesystem::path> doomed;
    for (std::filesystem::directory_iterator it(chunks, ignored), end; !ignored && it != end; it.increment(ignored)) {
      const std::string name = it->path().filename().string();
      if (name == "preset" || isChunkFileName(name)) doomed.push_back(it->path());
    }
    for (const auto& file : doomed) std::filesystem::remove(file, ignored);
    if (std::filesystem::is_empty(chunks, ignored)) std::filesystem::remove(chunks, ignored);
  }
  if (!includeOutput) return;
  std::filesystem::remove(*output, ignored);
  std::filesystem::path joinFile = *output;
  joinFile += ".concat.tmp.mp4";
  std::filesystem::remove(joinFile, ignored);
  // The folder made for this job alone goes too once nothing is left in it.
  const ChannelValue* id = arguments.find("jobId");
  const std::string* jobId = id != nullptr ? id->asString() : nullptr;
  const std::filesystem::path folder = output->parent_path();
  if (jobId != nullptr && !jobId->empty() && folder.filename() == *jobId &&
      std::filesystem::is_directory(std::filesystem::symlink_status(folder, ignored)) &&
      std::filesystem::is_empty(folder, ignored)) {
    std::filesystem::remove(folder, ignored);
  }
}

std::string jobRequestFileName(std::string_view jobId) {
  std::string name(jobId);
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  return name + ".json";
}

}  // namespace quorvane::exportkit
