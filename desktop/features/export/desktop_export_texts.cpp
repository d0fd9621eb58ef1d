/*
 * Turns the export feature's states and refusals into localized sentences and labels, built from
 * the arguments alone with nothing kept between calls. The blocker text picks one sentence per
 * cause and, for a lap or lap range, adds the stretches without footage or the camera changes that
 * stand in the way. Those additions and the background sound note share one time format, whose
 * callers turn milliseconds into tenths first. Rounding happens in the callers, outward, so a
 * printed gap is not shorter than the real one.
 */
#include "desktop/features/export/desktop_export_texts.h"

#include <algorithm>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/widgets/bidi_isolate.h"
#include "l10n/labels/domain_labels.h"

namespace quorvane::desktop {

// Checks run from the most specific cause to the most general, and the first match returns, so
// their order decides the wording. `missingSource` is read for a missing source file alone,
// `context` for an uncovered target alone.
std::string desktopVideoExportBlockerText(const l10n::AppLocalizations& t, DesktopVideoExportBlocker blocker,
                                          const std::optional<LinkedFootageUnavailability>& missingSource,
                                          DesktopBlockerContext context) {
  switch (blocker) {
    case DesktopVideoExportBlocker::noLinkedFootage:
      return std::string(t.desktopSessionVideoNotImported());
    case DesktopVideoExportBlocker::sourceFileMissing:
      // The reason outranks the volume name: a file missing from a named drive reads as not found,
      // not as a disconnected drive. Without a `missingSource`, or with an empty volume name, the
      // unnamed drive text is the answer.
      if (missingSource && missingSource->reason == LinkedFootageUnavailableReason::fileMissing) {
        return std::string(t.desktopVideoFootageNotFound());
      }
      if (missingSource && missingSource->reason == LinkedFootageUnavailableReason::permissionDenied) {
        return std::string(t.desktopVideoFootageAccessNeeded());
      }
      if (missingSource && missingSource->volumeName && !missingSource->volumeName->empty()) {
        return t.desktopVideoNamedDriveDisconnected(*missingSource->volumeName);
      }
      return std::string(t.desktopVideoDriveDisconnected());
    case DesktopVideoExportBlocker::targetNotCovered:
      // An optimal lap scope is settled before the lap flags, so a selected lap does not change
      // its text.
      if (context.optimalScope == DesktopOptimalExportScope::sessionOptimal) {
        return std::string(t.videoOptimalLapVideoUnavailable());
      }
      if (context.optimalScope == DesktopOptimalExportScope::dayOptimal) {
        return std::string(t.dayVideoExportDayOptimalNoFootage());
      }
      // Handovers explain the refusal only when no stretch is unfilmed. With both present, the
      // branches below name the unfilmed stretches and leave the handovers out.
      if ((context.lapSelected || context.lapRangeSelected) && context.unfilmed.empty() && !context.handovers.empty()) {
        std::string text(context.lapSelected ? t.desktopVideoExportLapNoSingleCamera()
                                             : t.desktopVideoExportLapRangeNoSingleCamera());
        return text + " " + desktopCameraHandoversText(t, context.handovers, context.segments, context.clipOrder);
      }
      if (context.lapSelected) {
        std::string text(t.videoExportLapUnavailable());
        if (!context.unfilmed.empty()) text += " " + t.desktopVideoExportLapUnfilmed(desktopUnfilmedStretchesText(context.unfilmed, t.isRightToLeft()));
        return text;
      }
      if (context.lapRangeSelected) {
        std::string text(t.videoExportLapRangeUnavailable());
        if (!context.unfilmed.empty()) {
          text += " " + t.desktopVideoExportLapRangeUnfilmed(desktopUnfilmedStretchesText(context.unfilmed, t.isRightToLeft()));
        }
        return text;
      }
      if (context.timedLapsOnly) return std::string(t.videoExportTimedLapsUnavailable());
      return std::string(t.videoExportSourceMissing());
    case DesktopVideoExportBlocker::optimalLapUnavailable:
      return std::string(t.dayVideoExportDayOptimalUnavailable());
  }
  // Reached only by a value outside the enumerators handled above; with no default case, compilers
  // can warn when a new blocker lacks its text.
  return std::string(t.videoExportSourceMissing());
}

namespace {

// Tenths of a second as "m:ss.t" (hours as more minutes).
std::string tenthsText(std::int64_t tenths) {
  const std::int64_t seconds = tenths / 10;
  std::string text = std::to_string(seconds / 60) + ":";
  if (seconds % 60 < 10) text += "0";
  return text + std::to_string(seconds % 60) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string desktopUnfilmedStretchesText(const std::vector<video_export::TelemetrySpan>& spans, bool rightToLeft) {
  constexpr std::size_t kShown = 4;
  std::string text;
  for (std::size_t i = 0; i < spans.size() && i < kShown; ++i) {
    if (i > 0) text += ", ";
    // The start rounds down and the end up to a tenth, and the end is at least one tenth later, so
    // an empty or reversed span still shows a length. 12340 to 12410 ms gives "0:12.3–0:12.5";
    // 5000 to 5000 gives "0:05.0–0:05.1".
    const std::int64_t from = std::max<std::int64_t>(0, spans[i].startMs) / 100;
    const std::int64_t to = std::max<std::int64_t>(from + 1, (std::max<std::int64_t>(0, spans[i].endMs) + 99) / 100);
    const std::string stretch = tenthsText(from) + "–" + tenthsText(to);
    // Each stretch is isolated by itself, so its start stays left of its end inside right-to-left
    // text.
    text += rightToLeft ? leftToRightIsolate(stretch) : stretch;
  }
  // A fifth span or more is only hinted at; exactly four end without the ellipsis.
  if (spans.size() > kShown) text += ", …";
  return text;
}

std::string desktopCameraHandoversText(const l10n::AppLocalizations& texts,
                                       const std::vector<session_video::SessionVideoCameraHandover>& handovers,
                                       const std::vector<session_video::SessionVideoSegment>& segments,
                                       const std::vector<std::string>& clipOrder) {
  const auto nameOf = [&](const std::string& groupId) {
    std::string name = l10n::sessionVideoClipName(texts, segments, groupId, clipOrder);
    // A group without a clip name is shown by its id, so the sentence never has a blank camera.
    return name.empty() ? groupId : name;
  };
  const auto timeOf = [&](std::int64_t tenths) {
    const std::string time = tenthsText(std::max<std::int64_t>(0, tenths));
    return texts.isRightToLeft() ? leftToRightIsolate(time) : time;
  };
  std::string text;
  for (const auto& handover : handovers) {
    if (!text.empty()) text += " ";
    // The leaving camera's end rounds down and the next one's start up: 61250 and 61310 ms read as
    // "1:01.2" and "1:01.4".
    const std::int64_t end = std::max<std::int64_t>(0, handover.fromEndMs) / 100;
    const std::int64_t start = (std::max<std::int64_t>(0, handover.toStartMs) + 99) / 100;
    text += texts.desktopVideoCameraHandover(nameOf(handover.fromGroupId), timeOf(end), nameOf(handover.toGroupId),
                                             timeOf(start));
  }
  return text;
}

std::string desktopVideoExportOtherCameraText(const l10n::AppLocalizations& texts,
                                              const std::vector<session_video::SessionVideoSegment>& segments,
                                              const std::string& groupId, const std::vector<std::string>& clipOrder) {
  std::string name = l10n::sessionVideoClipName(texts, segments, groupId, clipOrder);
  if (name.empty()) name = groupId;
  return texts.desktopVideoExportOtherCamera(name);
}

std::string desktopVideoExportOtherCameraText(const l10n::AppLocalizations& texts,
                                              const std::vector<session_video::SessionVideoSegment>& segments,
                                              const std::string& groupId, const std::vector<std::string>& clipOrder,
                                              bool ownSound,
                                              const std::vector<video_export::TelemetrySpan>& backgroundHeard,
                                              bool lapTimes) {
  // The sound cases narrow in turn: own sound needs no remark, no heard background means silence,
  // and `lapTimes` decides whether the heard spans are listed with times. Listed spans go through
  // the stretch formatter, so at most four appear.
  if (ownSound) return desktopVideoExportOtherCameraText(texts, segments, groupId, clipOrder);
  std::string name = l10n::sessionVideoClipName(texts, segments, groupId, clipOrder);
  if (name.empty()) name = groupId;
  if (backgroundHeard.empty()) return texts.desktopVideoExportOtherCameraNoSound(name);
  if (!lapTimes) return texts.desktopVideoExportOtherCameraBackgroundSound(name);
  return texts.desktopVideoExportOtherCameraBackgroundSoundAt(name,
                                                              desktopUnfilmedStretchesText(backgroundHeard, texts.isRightToLeft()));
}

std::string desktopExportNameTooLongText(const l10n::AppLocalizations& texts, const FileNameTooLong& refused) {
  const auto bytes = static_cast<std::int64_t>(refused.bytes);
  const auto limit = static_cast<std::int64_t>(refused.limit);
  // Any part other than the name gets the path wording; both texts give the size in bytes beside
  // the limit.
  return refused.part == FileNamePart::name ? texts.desktopExportNameTooLong(bytes, limit)
                                            : texts.desktopExportPathTooLong(bytes, limit);
}

std::string desktopUnitWithTime(std::string_view unit, std::int64_t durationMs) {
  return std::string(unit) + " · " + formatLapDurationMs(durationMs);
}

std::string desktopExportLapName(const l10n::AppLocalizations& texts, const SessionLapSummary& lap) {
  // Only timed laps are named by number; other types show their type label, so two of the same
  // type read alike.
  if (lap.type != SessionLapType::timed) return l10n::sessionLapTypeLabel(texts, lap.type);
  return texts.backgroundTaskLap(lap.number);
}

}  // namespace quorvane::desktop
