/*
 * Decides which camera brand's clock the member is told about, with at most one notice per
 * assessment. Each clip group is measured and its first chapter gives the brand; brands then count
 * as correct, kept or due a notice. Correct brands are written to a copy of the ledger before that
 * copy is used to withhold notices. Dismissing a notice marks the brand as told, which holds until
 * a correct measurement at the same or a later session replaces the entry.
 */
#include "core/features/session_video/domain/camera_clock_notices.h"

#include <regex>
#include <set>

#include "core/features/session_video/domain/camera_clip_chapter.h"
#include "core/platform/text/ascii_trim.h"

namespace quorvane::session_video {

// The source id decides first, then the file name, then the folder, so a GoPro name in a DJI
// folder is still a GoPro clip.
CameraClockBrand cameraClockBrandOf(const SessionVideoSegment& segment) {
  if (segment.sourceId == "dji") return CameraClockBrand::dji;
  if (segment.sourceId == "insta360") return CameraClockBrand::insta360;
  std::string name(trimAsciiWhitespace(segment.sourceFileName.value_or("")));
  if (name.empty()) {
    const auto slash = segment.localPath.find_last_of("/\\");
    name = slash == std::string::npos ? segment.localPath : segment.localPath.substr(slash + 1);
  }
  constexpr auto kIgnoreCase = std::regex::ECMAScript | std::regex::icase;
  static const std::regex kDjiName(R"(^DJI_\d{4}\.(mp4|mov)$)", kIgnoreCase);
  static const std::regex kGoProName(R"(^G[HXSP]\d{6}\.(mp4|mov)$|^GOPR\d{4}\.(mp4|mov)$)", kIgnoreCase);
  static const std::regex kInsta360Name(R"(^VID_\d{8}_\d{6}_\d{2}_\d{3}\.(mp4|mov|insv)$)", kIgnoreCase);
  // The folder must be a whole path part: "DCIM/100GOPRO" matches, "DCIM/100GOPROX" does not.
  static const std::regex kGoProFolder(R"((^|[/\\])\d{3}GOPRO([/\\]|$))", kIgnoreCase);
  static const std::regex kDjiFolder(R"((^|[/\\])DJI_\d{3}([/\\]|$))", kIgnoreCase);
  // kDjiName adds plain names such as "DJI_0007.MP4", which have no chapter part.
  if (isDjiClipFileName(name) || std::regex_search(name, kDjiName)) return CameraClockBrand::dji;
  if (std::regex_search(name, kGoProName)) return CameraClockBrand::goPro;
  if (std::regex_search(name, kInsta360Name)) return CameraClockBrand::insta360;
  const auto folder = segment.sourceFolder.value_or("");
  if (std::regex_search(folder, kGoProFolder)) return CameraClockBrand::goPro;
  if (std::regex_search(folder, kDjiFolder)) return CameraClockBrand::dji;
  return CameraClockBrand::other;
}

namespace CameraClockNotices {

CameraClockAssessment assess(const SessionVideoAlignment& alignment, const std::vector<std::string>& clipOrder,
                             const CameraClockLedger& ledger, const std::vector<SessionVideoSegment>& segments,
                             const SessionRecordingSummary& session) {
  const auto sessionStart = session.startedAtUtc();
  std::vector<std::string> groups;
  std::set<std::string> seen;
  for (const auto& segment : sessionVideoSegmentsInArrivalOrder(clipOrder, segments)) {
    // Keeping the first appearance preserves arrival order, which settles which group speaks for a
    // brand.
    if (seen.insert(segment.groupId).second) groups.push_back(segment.groupId);
  }

  std::vector<CameraClockNotice> notices;
  std::vector<CameraClockBrand> kept;
  std::vector<CameraClockBrand> correct;
  const auto hasNotice = [&](CameraClockBrand brand) {
    return std::ranges::any_of(notices, [&](const auto& notice) { return notice.brand == brand; });
  };
  for (const auto& groupId : groups) {
    const auto error = SessionVideoClockError::measure(alignment, groupId, segments, session);
    const auto first = SessionVideoClockError::firstChapterOf(segments, groupId);
    // A group that can't be measured says nothing about its brand, not even that the clock is
    // right.
    if (!error || !first) continue;
    const auto brand = cameraClockBrandOf(*first);
    if (!error->warrantsWarning()) {
      correct.push_back(brand);
    } else if (error->isKeptBy(session)) {
      kept.push_back(brand);
    } else if (!hasNotice(brand)) {
      notices.push_back({brand, *error, groupId, sessionStart});
    }
  }

  CameraClockAssessment result{.ledger = ledger};
  for (const auto brand : correct) {
    // One wrong group outweighs any correct group of the same brand.
    if (hasNotice(brand)) continue;
    const auto entry = result.ledger.find(brand);
    // An entry with the same start is overwritten, so measuring the told session again as correct
    // turns told into ok.
    if (entry == result.ledger.end() || !entry->second.sessionStartedAt.isAfter(sessionStart)) {
      result.ledger[brand] = {CameraClockLedgerState::ok, sessionStart};
    }
  }
  for (const auto& notice : notices) {
    const auto entry = result.ledger.find(notice.brand);
    std::optional<CameraClockWithheldReason> reason;
    if (entry != result.ledger.end()) {
      // A told entry withholds the notice whatever session it refers to; an ok entry does so only
      // if it is not older than this session.
      if (entry->second.state == CameraClockLedgerState::told) {
        reason = CameraClockWithheldReason::alreadyTold;
      } else if (!entry->second.sessionStartedAt.isBefore(sessionStart)) {
        reason = CameraClockWithheldReason::setSince;
      }
    }
    if (reason) {
      result.withheld[notice.brand] = *reason;
    } else if (!result.notice) {
      // A second eligible brand gets neither a notice nor a withheld reason, so it can come up in
      // a later assessment once the first is dismissed.
      result.notice = notice;
    }
  }
  for (const auto brand : kept) {
    // When another group of a kept brand raised a notice, the outcome of that notice stands.
    if (!hasNotice(brand)) result.withheld[brand] = CameraClockWithheldReason::setByQuorvane;
  }
  return result;
}

CameraClockLedger dismiss(const CameraClockLedger& ledger, const CameraClockNotice& notice) {
  auto next = ledger;
  next[notice.brand] = {CameraClockLedgerState::told, notice.sessionStartedAt};
  return next;
}

}  // namespace CameraClockNotices

}  // namespace quorvane::session_video
