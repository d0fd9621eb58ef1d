/*
 * Turns a failed export snapshot into a redacted, grouped non-fatal report. A snapshot first
 * passes the gates in observe, its numbers are reduced to coarse tag values, and
 * VideoExportFailure then sanitizes the detail before deriving the cause, so the cause used for
 * grouping comes from redacted text. The reporter keeps two bounded in-memory lists: contexts of
 * jobs enqueued by this process and targets that failed recently. A job has to be noted before its
 * failure is observed for the codec and source tags to be known.
 */
#include "core/features/session_video/data/video_export_failure_report.h"

#include <QString>
#include <algorithm>
#include <regex>

#include "core/platform/logging/absolute_path_redaction.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/text/ascii_trim.h"
#include "core/platform/time/clock.h"

namespace quorvane::session_video {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr qsizetype kMaxDetailCharacters = 500;

// At most `count` characters (UTF-16 units, as the report service counts them).
std::string leftCharacters(const std::string& text, qsizetype count, bool* cut = nullptr) {
  // The limit is applied to the UTF-16 form because std::string counts UTF-8 bytes: "é" is two
  // bytes but one character here. `cut` is set only when something was really dropped, so a text
  // of exactly `count` characters is not marked as cut.
  const QString wide = QString::fromStdString(text);
  if (cut) *cut = wide.size() > count;
  if (wide.size() <= count) return text;
  return wide.left(count).toStdString();
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// A quotation: the opening mark and the marks that close it (its content holds none of them).
struct Quotation {
  std::string_view open;
  // Several closing marks are allowed because the same opening mark is paired differently by
  // language; dropQuoted takes whichever comes first.
  std::vector<std::string_view> close;
};

const std::vector<Quotation>& quotations() {
  static const std::vector<Quotation> table = {
      {"\u201E", {"\u201C", "\u201D"}}, {"\u201A", {"\u2018", "\u2019"}}, {"\u201C", {"\u201D"}},
      {"\u201D", {"\u201D"}},           {"\u2018", {"\u2019"}},           {"\u00AB", {"\u00BB"}},
      {"\u00BB", {"\u00AB"}},           {"\u2039", {"\u203A"}},           {"\u300C", {"\u300D"}},
      {"\u300E", {"\u300F"}},           {"\u300A", {"\u300B"}},           {"\"", {"\""}},
  };
  return table;
}

// Keeps the marks of every quotation of this kind and drops what they enclose. With `cutShort` the text was
// cut inside its last quotation, whose close is gone with the rest: what it opened is dropped too.
std::string dropQuoted(const std::string& text, const Quotation& quotation, bool cutShort) {
  // Copies the text outside the quotations and puts an ellipsis between the kept marks: open "My
  // clip" failed becomes open "…" failed. `at` is the first byte not yet copied, and it moves past
  // the closing mark so that a mark which both opens and closes, such as the plain double quote,
  // is not taken as a new opening.
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find(quotation.open, at);
    if (open == std::string::npos) break;
    const std::size_t contentStart = open + quotation.open.size();
    std::size_t close = std::string::npos;
    std::string_view closing;
    for (const auto mark : quotation.close) {
      const std::size_t found = text.find(mark, contentStart);
      // npos is the largest size_t, so a mark that is not found never wins and the earliest
      // closing mark is chosen.
      if (found < close) {
        close = found;
        closing = mark;
      }
    }
    if (close == std::string::npos) {
      // An opening mark without a close in uncut text is treated as ordinary punctuation, and the
      // remainder is copied unchanged after the loop.
      if (!cutShort) break;
      out.append(text, at, open - at);
      out.append(quotation.open).append(kEllipsis);
      return out;
    }
    out.append(text, at, open - at);
    out.append(quotation.open).append(kEllipsis).append(closing);
    at = close + closing.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

std::string redactValue(const std::string& value, bool cutShort = false) {
  static const std::regex url(R"([a-zA-Z][a-zA-Z0-9+.-]*://\S+)");
  std::string text = std::regex_replace(value, url, "<url>");
  // Each kind of quotation gets its own pass over the result of the previous one. Only the text's
  // final piece may be passed with `cutShort`, since only there can the length limit have removed
  // a closing mark.
  for (const auto& quotation : quotations()) text = dropQuoted(text, quotation, cutShort);
  return redactAbsolutePaths(text);
}

std::string chunkCountBucket(const std::optional<SessionVideoExportProgress>& progress) {
  // Ranges instead of exact counts keep the number of distinct tag values small: 4 gives "2-4", 5
  // gives "5-16", and zero falls into "1". The exact count is logged separately by observe.
  if (!progress || !progress->chunkCount) return "unknown";
  const auto n = *progress->chunkCount;
  if (n <= 1) return "1";
  if (n <= 4) return "2-4";
  if (n <= 16) return "5-16";
  if (n <= 64) return "17-64";
  return "65+";
}

std::string failedChunkBucket(const std::optional<SessionVideoExportProgress>& progress) {
  if (!progress || !progress->chunkIndex || !progress->chunkCount || *progress->chunkCount < 1) return "unknown";
  const auto i = *progress->chunkIndex;
  const auto n = *progress->chunkCount;
  // A single chunk is tested first, as it would otherwise count as "first". Indexes are read as
  // starting at 1: with 5 chunks, index 1 is "first", 3 is "middle" and 5 is "last".
  if (n == 1) return "only";
  if (i <= 1) return "first";
  if (i >= n) return "last";
  return "middle";
}

std::string videoSourcesBucket(std::int64_t count) { return count >= 4 ? "4+" : std::to_string(count); }

}  // namespace

VideoExportJobReportContext VideoExportJobReportContext::fromRequest(const SessionVideoExportJobRequest& request) {
  return {request.spec.preferHevc, static_cast<std::int64_t>(request.spec.videoSources.size())};
}

VideoExportFailure::VideoExportFailure(std::optional<std::string> code, std::optional<std::string> detail,
                                       VideoExportReportTags tags)
    : std::runtime_error(""), code_(code ? std::move(*code) : "unclassified") {
  // The order matters: the cause is computed from the sanitized detail, not the raw one, because
  // it ends up in the tags, the fingerprint and the marker frame.
  detail_ = sanitizeVideoExportErrorDetail(detail);
  cause_ = detail_ ? videoExportFailureCause(detail_).value_or("") : "no_detail";
  tags_ = std::move(tags);
  tags_.emplace_back("error_code", code_);
  tags_.emplace_back("error_cause", cause_);
  const std::string text = detail_ ? "Video export failed (code=" + code_ + ", detail=" + *detail_ + ")."
                                   : "Video export failed (code=" + code_ + ").";
  // The base class is constructed before the members, when the redacted detail does not exist yet,
  // so it starts with an empty message. Assigning to the base part afterwards gives what() the
  // final text.
  static_cast<std::runtime_error&>(*this) = std::runtime_error(text);
}

std::vector<std::string> VideoExportFailure::reportFingerprint() const { return {"video_export_failed", code_, cause_}; }

StackTrace VideoExportFailure::groupingStackTrace() const { return markerStackTrace(code_ + "_" + cause_); }

bool isReportableVideoExportFailure(const SessionVideoExportJobSnapshot& snapshot) {
  if (snapshot.state != SessionVideoExportJobState::failed) return false;
  if (!snapshot.errorCode) return true;
  const std::string& code = *snapshot.errorCode;
  // Only these exact codes are left out, so a code this list does not know is reported.
  return code != "video-export-storage-full" && code != "video-export-source-missing" &&
         code != "video-export-source-range-unavailable";
}

std::optional<std::string> videoExportFailureCause(const std::optional<std::string>& detail) {
  if (!detail) return std::nullopt;
  static const std::regex pair(R"(domain=(\S+) code=(-?\d+))");
  // The lazy match stops before a nested " underlying=[" block, at a closing bracket or at the
  // end, which keeps the description free of the structure around it.
  static const std::regex description(R"(desc=(.*?)(?= underlying=\[|\]|$))");
  static const std::regex digits(R"(\d+)");
  static constexpr std::string_view kEngineDomain = "TrackVideoExportFailure";

  std::vector<std::string> platformPairs;
  bool anyPair = false;
  for (auto it = std::sregex_iterator(detail->begin(), detail->end(), pair); it != std::sregex_iterator(); ++it) {
    anyPair = true;
    const std::string domain = (*it)[1].str();
    // An engine pair only says that the export engine gave up, so it is skipped in favour of
    // platform pairs but still counts in `anyPair`. The suffix test also accepts the name with a
    // prefix.
    if (domain.ends_with(kEngineDomain)) continue;
    platformPairs.push_back(domain + ":" + (*it)[2].str());
  }
  std::string cause;
  if (!platformPairs.empty()) {
    // Pairs are joined in text order, outermost first: "domain=A code=-11847 underlying=[domain=B
    // code=2]" gives "A:-11847 > B:2".
    for (std::size_t i = 0; i < platformPairs.size(); ++i) cause += (i ? " > " : "") + platformPairs[i];
  } else if (anyPair) {
    std::smatch match;
    const std::string text = std::regex_search(*detail, match, description) ? trimmed(match[1].str()) : "";
    // Replacing digits lets failures that differ only in numbers share one cause: "Track 12 lost
    // at 4.5" becomes "engine: Track # lost at #.#".
    cause = "engine: " + std::regex_replace(text, digits, "#");
  } else {
    cause = *detail;
  }
  return leftCharacters(cause, 100);
}

std::optional<std::string> sanitizeVideoExportErrorDetail(const std::optional<std::string>& detail) {
  if (!detail) return std::nullopt;
  static const std::regex whiteSpace(R"(\s+)");
  static const std::regex marker(R"((?:^|\s)(?:failureCode|domain|code|desc|underlying)=\[?|\])");
  // Cut before anything is matched: the host's detail may be any length, and the patterns' cost (and
  // the matcher's stack) grows with the text.
  bool cut = false;
  const std::string head = leftCharacters(*detail, kMaxDetailCharacters, &cut);
  const std::string collapsed = std::regex_replace(head, whiteSpace, " ");
  std::string joined;
  auto rest = collapsed.cbegin();
  for (auto it = std::sregex_iterator(collapsed.begin(), collapsed.end(), marker); it != std::sregex_iterator(); ++it) {
    // Only the text between markers is redacted, and the markers are copied as they are, because
    // videoExportFailureCause later relies on "domain=", "code=" and "desc=" to find its parts.
    // For example, desc=Lost "Cam A" becomes desc=Lost "…".
    joined += redactValue(std::string(rest, (*it)[0].first));
    joined += (*it)[0].str();
    rest = (*it)[0].second;
  }
  joined += redactValue(std::string(rest, collapsed.cend()), cut);
  bool grownPast = false;
  // Redaction can lengthen the text, since an empty pair of quotes gains an ellipsis, so the limit
  // is applied a second time. The ellipsis is added after that, which makes 501 characters the
  // longest result, and it is not doubled when a cut quotation already ended in one.
  std::string text = leftCharacters(trimmed(joined), kMaxDetailCharacters, &grownPast);
  if ((cut || grownPast) && !text.ends_with(kEllipsis)) text.append(kEllipsis);
  if (text.empty()) return std::nullopt;
  return text;
}

VideoExportFailureReporter::VideoExportFailureReporter() : launchMicros_(Clock::current().nowMicros()) {}

void VideoExportFailureReporter::noteEnqueued(const std::string& jobId, VideoExportJobReportContext context) {
  // Removing an earlier entry keeps ids unique and moves a job noted again to the newest end. The
  // list thus grows by at most one per call, and dropping a single oldest entry is enough to hold
  // the limit.
  forget(jobId);
  contexts_.emplace_back(jobId, context);
  if (contexts_.size() > kMaxContexts) contexts_.erase(contexts_.begin());
}

void VideoExportFailureReporter::forget(const std::string& jobId) {
  std::erase_if(contexts_, [&](const auto& entry) { return entry.first == jobId; });
}

std::optional<VideoExportJobReportContext> VideoExportFailureReporter::contextOf(std::string_view jobId) const {
  for (const auto& [id, context] : contexts_) {
    if (id == jobId) return context;
  }
  return std::nullopt;
}

bool VideoExportFailureReporter::failedDuringThisLaunch(const SessionVideoExportJobSnapshot& snapshot) const {
  // The host reports an interrupted render as "video-export-interrupted"; the older name counts too.
  const bool interrupted = snapshot.errorCode && (*snapshot.errorCode == "video-export-render-interrupted" ||
                                                  *snapshot.errorCode == "video-export-interrupted");
  // Both sides are microseconds since the epoch. An interrupted job without a finish time cannot
  // be placed in this launch and is not counted.
  return interrupted && snapshot.finishedAt && snapshot.finishedAt->microsecondsSinceEpoch() >= launchMicros_;
}

bool VideoExportFailureReporter::rememberFailedTarget(const std::optional<SessionVideoExportJobMetadata>& metadata) {
  if (!metadata) return false;
  // The search has to come before the insertion, or every target would match itself. Repeats are
  // stored again, so a target that keeps failing stays among the remembered ones while older ones
  // drop out.
  const bool repeat = std::any_of(failedTargets_.begin(), failedTargets_.end(), [&](const auto& seen) {
    return seen.rendersSameScopeAs(*metadata) && seen.sourceAssignmentKey == metadata->sourceAssignmentKey;
  });
  failedTargets_.push_back(*metadata);
  if (failedTargets_.size() > kMaxRememberedTargets) failedTargets_.pop_front();
  return repeat;
}

bool VideoExportFailureReporter::observe(const SessionVideoExportJobSnapshot& snapshot,
                                         const SessionVideoExportJobSnapshot* previous) {
  if (!isTerminal(snapshot.state) || !isReportableVideoExportFailure(snapshot)) return false;
  const auto context = contextOf(snapshot.jobId);
  if (previous) {
    // A job that had already ended was handled when it ended. This check is what prevents
    // duplicate reports, so callers need to pass the earlier snapshot whenever they have one.
    if (isTerminal(previous->state)) return false;
  } else if (!context && !failedDuringThisLaunch(snapshot)) {
    return false;
  }
  // Reached only after all gates, so failures that are not reported do not make a later one look
  // like a repeat.
  const bool repeat = rememberFailedTarget(snapshot.metadata);

  VideoExportReportTags tags = {
      {"platform", "linux"},
      {"destination", std::string(nameOf(snapshot.destination))},
      {"target", snapshot.metadata ? std::string(nameOf(snapshot.metadata->targetType)) : "unknown"},
      {"chunk_count", chunkCountBucket(snapshot.progress)},
      {"failed_chunk", failedChunkBucket(snapshot.progress)},
      {"prefer_hevc", context ? (context->preferHevc ? "true" : "false") : "unknown"},
      {"video_sources", context ? videoSourcesBucket(context->videoSourceCount) : "unknown"},
      {"repeat_failure", repeat ? "true" : "false"},
  };
  const VideoExportFailure failure(snapshot.errorCode, snapshot.errorDetail, std::move(tags));
  LogFields parameters;
  // These are read back from the failure, not from the local list, because the constructor took
  // that list over and added the error code and cause.
  for (const auto& [key, value] : failure.tags()) parameters.set(key, value);
  if (snapshot.progress && snapshot.progress->chunkCount) parameters.set("chunks", *snapshot.progress->chunkCount);
  if (snapshot.progress && snapshot.progress->chunkIndex) {
    parameters.set("failed_chunk_index", *snapshot.progress->chunkIndex);
  }
  auto filing = AppObservability::recordNonFatal(std::make_exception_ptr(failure), failure.groupingStackTrace(), "video_export_failed",
                                                 "video_export", std::nullopt, std::move(parameters));
  return true;
}

}  // namespace quorvane::session_video
