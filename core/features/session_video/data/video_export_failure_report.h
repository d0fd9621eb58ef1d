#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/grouped_failure.h"

namespace quorvane::session_video {

// What the failure reports keep about a job this process enqueued.
struct VideoExportJobReportContext {
  bool preferHevc = false;
  std::int64_t videoSourceCount = 0;  // extra camera sources of the render spec

  static VideoExportJobReportContext fromRequest(const SessionVideoExportJobRequest& request);

  bool operator==(const VideoExportJobReportContext&) const = default;
};

using VideoExportReportTags = std::vector<std::pair<std::string, std::string>>;

// One failed export as it is reported: the host's code ("unclassified" without one), the redacted detail,
// its classified cause ("no_detail" without a detail) and the tags that group and count failures.
class VideoExportFailure : public std::runtime_error, public GroupedFailure {
 public:
  VideoExportFailure(std::optional<std::string> code, std::optional<std::string> detail, VideoExportReportTags tags);

  const std::string& code() const { return code_; }
  const std::optional<std::string>& detail() const { return detail_; }
  const std::string& cause() const { return cause_; }
  const VideoExportReportTags& tags() const { return tags_; }

  // "video_export_failed", code, cause.
  std::vector<std::string> reportFingerprint() const override;
  VideoExportReportTags reportTags() const override { return tags_; }
  // A marker frame named code_cause, so that reports of one failure share a stack.
  StackTrace groupingStackTrace() const;

 private:
  std::string code_;
  std::optional<std::string> detail_;
  std::string cause_;
  VideoExportReportTags tags_;
};

// A failed job whose failure is a fault rather than the user's situation (a full disk, a missing source
// file, a source range that is not there). A failure without a code is reportable.
bool isReportableVideoExportFailure(const SessionVideoExportJobSnapshot& snapshot);

// The cause of a failure detail: the platform error domains and codes ("Domain:-11847 > Other:2"), else the
// export engine's own description with its numbers as "#", else the detail; at most 100 characters.
std::optional<std::string> videoExportFailureCause(const std::optional<std::string>& detail);

// The detail with white space collapsed and addresses, quoted texts and absolute paths redacted (the
// structure markers such as "domain=" stay), trimmed and cut to 500 characters plus "…"; none when empty.
std::optional<std::string> sanitizeVideoExportErrorDetail(const std::optional<std::string>& detail);

// Files one non-fatal report for each export that fails in the host's engine. Jobs first seen in a listing
// are reported only when their render was interrupted during this launch.
class VideoExportFailureReporter {
 public:
  static constexpr std::size_t kMaxContexts = 32;
  static constexpr std::size_t kMaxRememberedTargets = 16;

  // The launch time is taken from the installed clock.
  VideoExportFailureReporter();

  void noteEnqueued(const std::string& jobId, VideoExportJobReportContext context);
  void forget(const std::string& jobId);
  // True when a report was filed for this snapshot.
  bool observe(const SessionVideoExportJobSnapshot& snapshot, const SessionVideoExportJobSnapshot* previous);

  // The job's context, none when it was never noted or was forgotten or pushed out.
  std::optional<VideoExportJobReportContext> contextOf(std::string_view jobId) const;

 private:
  bool failedDuringThisLaunch(const SessionVideoExportJobSnapshot& snapshot) const;
  bool rememberFailedTarget(const std::optional<SessionVideoExportJobMetadata>& metadata);

  std::int64_t launchMicros_;
  std::vector<std::pair<std::string, VideoExportJobReportContext>> contexts_;  // oldest first
  std::deque<SessionVideoExportJobMetadata> failedTargets_;
};

}  // namespace quorvane::session_video
