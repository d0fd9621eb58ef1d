/*
 * Maps domain values such as camera clips, clock errors, recorded channels, laps, overlay widgets
 * and import warnings to text in the language of the catalogue passed in. Most functions are a
 * switch or an id lookup with a fallback after it, so a value without a text of its own still has
 * a defined result. Composite labels are built from the simpler ones, which keeps one wording for
 * one thing across screens. The helpers live in a named namespace and therefore have external
 * linkage, so their signatures must stay unique within it. No state is kept here between calls;
 * only the feed time depends on something outside its arguments, the machine's time zone.
 */
#include "l10n/labels/domain_labels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "core/features/session_video/domain/camera_source_id.h"
#include "core/features/overlay_layouts/domain/built_in_video_overlay_layout.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/platform/text/ascii_trim.h"
#include "l10n/labels/label_number_format.h"

namespace quorvane::l10n {

namespace domain_labels {

using session_video::SessionVideoSegment;

// Changes only the bytes A to Z, so the bytes of multi-byte UTF-8 characters pass through
// untouched and the result does not depend on the C locale.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Whether a separator is needed is judged by the text so far, not by the position: an empty first
// part adds none, but an empty part further on still gets one.
std::string joinParts(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += kLabelPartSeparator;
    out += part;
  }
  return out;
}

// The first segment of each clip, in arrival order.
std::vector<SessionVideoSegment> clipLeaders(const std::vector<SessionVideoSegment>& segments,
                                            const std::vector<std::string>& clipOrder) {
  std::vector<SessionVideoSegment> leaders;
  for (auto& segment : session_video::sessionVideoSegmentsInArrivalOrder(clipOrder, segments)) {
    // Only clips already collected are searched, so the first segment met for a groupId wins.
    // Segments of groups A, B, A give the leaders A, B, in the order that sessionVideoClipName
    // later counts.
    const bool seen = std::any_of(leaders.begin(), leaders.end(),
                                  [&](const SessionVideoSegment& leader) { return leader.groupId == segment.groupId; });
    // The move has to come after the search, which still reads segment.groupId.
    if (!seen) leaders.push_back(std::move(segment));
  }
  return leaders;
}

// A missing file name and one of nothing but whitespace both become an empty string, so callers
// have a single case to test.
std::string trimmedFileName(const SessionVideoSegment& segment) {
  return segment.sourceFileName ? std::string(trimAsciiWhitespace(*segment.sourceFileName)) : std::string();
}

// "3 files: first.mp4 … last.mp4", or the single file's name, or empty.
std::string chapterFilesLabel(const AppLocalizations& l10n, const SessionVideoSegment& segment,
                              const std::vector<SessionVideoSegment>& segments) {
  // Chapters are the segments sharing this segment's groupId. They are copied because they get
  // sorted below while the caller's list stays as it is.
  std::vector<SessionVideoSegment> chapters;
  for (const auto& other : segments) {
    if (other.groupId == segment.groupId) chapters.push_back(other);
  }
  // With fewer than two chapters the name comes from the segment itself, so this also works when
  // the list does not contain it. The check also guarantees that front() and back() below exist.
  if (chapters.size() < 2) return trimmedFileName(segment);
  // Chapters may arrive in any order, and the label names the first and last by chapterIndex.
  // Indexes 2, 0, 1 with the names c, a, b sort to a, b, c and give the count 3 with a and c.
  // Chapters with equal indexes keep their list order.
  std::stable_sort(chapters.begin(), chapters.end(), [](const SessionVideoSegment& a, const SessionVideoSegment& b) {
    return a.chapterIndex < b.chapterIndex;
  });
  const auto count = static_cast<std::int64_t>(chapters.size());
  const auto first = trimmedFileName(chapters.front());
  const auto last = trimmedFileName(chapters.back());
  // Both end names are needed for the long form; if either is empty, only the number of files is
  // shown. A nameless chapter in the middle makes no difference.
  if (!first.empty() && !last.empty()) return l10n.sessionVideoClipChapterFiles(count, first, last);
  return l10n.desktopSessionManageFiles(count);
}

// The local calendar dates of two instants, as days since the epoch, read under one look at the
// machine's zone rules (which the C library re-reads from disk on every tzset).
struct LocalDates {
  // Day numbers count from 1970-01-01 as day 0, so subtracting two of them gives calendar days
  // whatever the length of those days in hours. The broken-down fields of the first instant are
  // kept too, which lets the caller print that date without converting again.
  std::int64_t first;
  std::int64_t second;
  std::tm firstFields;
};

// The explicit tzset is needed because POSIX does not oblige localtime_r to pick up zone settings
// by itself. Calling it once ahead of both conversions keeps the two dates comparable.
LocalDates localDatesOf(std::int64_t firstEpochMs, std::int64_t secondEpochMs) {
  ::tzset();
  const auto fieldsOf = [](std::int64_t epochMs) {
    // Rounds down instead of towards zero, so instants before 1970 fall in the right second: -1 ms
    // gives (-1 - 999) / 1000 = -1, where plain division would give 0.
    const auto seconds = static_cast<std::time_t>(epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000);
    std::tm fields{};
    ::localtime_r(&seconds, &fields);
    return fields;
  };
  // std::tm counts years from 1900 and months from 0, while the chrono types take the calendar's
  // own numbers. Local fields of year 70, month 0, day 2 become 1970-01-02, which is day 1. The
  // sys_days type serves only as a day counter here; the date put into it is the local one.
  const auto dayNumber = [](const std::tm& fields) {
    using namespace std::chrono;
    return static_cast<std::int64_t>(
        sys_days{year_month_day{year{fields.tm_year + 1900}, month{static_cast<unsigned>(fields.tm_mon + 1)},
                                day{static_cast<unsigned>(fields.tm_mday)}}}
            .time_since_epoch()
            .count());
  };
  const auto first = fieldsOf(firstEpochMs);
  return {dayNumber(first), dayNumber(fieldsOf(secondEpochMs)), first};
}

// Gives the text chosen by the part of the id after the prefix. An id that is not built in and a
// built-in id without a text here both give nullopt, so a caller cannot tell the two apart.
std::optional<std::string> builtInLayoutText(std::string_view layoutId, std::string_view minimal,
                                             std::string_view vertical) {
  using overlay_layouts::BuiltInVideoOverlayLayout;
  // This check has to stay ahead of substr, which throws std::out_of_range when the start lies
  // beyond the end of the id.
  if (!BuiltInVideoOverlayLayout::isBuiltInId(layoutId)) return std::nullopt;
  const auto slug = layoutId.substr(BuiltInVideoOverlayLayout::kIdPrefix.size());
  if (slug == "minimal") return std::string(minimal);
  if (slug == "vertical") return std::string(vertical);
  return std::nullopt;
}

}  // namespace domain_labels

using namespace domain_labels;

// --- Camera sources, clips and batches ---

std::string cameraSourceLabel(const AppLocalizations& l10n, std::string_view sourceId) {
  // Compares the id with the known sources in turn. The secondary Bluetooth camera is named by its
  // slot, number 2, not by a make, and an id that matches nothing is shown as it stands.
  if (sourceId == session_video::CameraSourceIds::gopro) return std::string(l10n.cameraSourceGoPro());
  if (sourceId == session_video::CameraSourceIds::bleSecondary) return l10n.cameraSlotLabel(2);
  if (sourceId == session_video::CameraSourceIds::phoneRear) return std::string(l10n.cameraSourcePhoneRear());
  if (sourceId == session_video::CameraSourceIds::phoneFront) return std::string(l10n.cameraSourcePhoneFront());
  if (sourceId == session_video::CameraSourceIds::imported) return std::string(l10n.cameraSourceImported());
  if (sourceId == session_video::CameraSourceIds::dji) return std::string(l10n.cameraSourceDji());
  if (sourceId == session_video::CameraSourceIds::insta360) return std::string(l10n.cameraSourceInsta360());
  return std::string(sourceId);
}

// Only phone cameras are told apart by name here; other sources, unknown ids included, share the
// general video text.
std::string cameraTileKindLabel(const AppLocalizations& l10n, std::string_view sourceId) {
  if (!session_video::CameraSourceIds::isPhone(sourceId)) return std::string(l10n.cameraTileAnyVideo());
  return cameraSourceLabel(l10n, sourceId);
}

// Names a clip by its place among the clips in arrival order. Clips not from a phone share one
// running count whatever their make, while phone clips are counted per sourceId. For the order
// camera, rear phone, other camera, rear phone, the names are clip 1, rear 1, clip 2, rear 2.
// Since numbers come from positions, adding a clip or changing clipOrder can rename others.
std::string sessionVideoClipName(const AppLocalizations& l10n, const std::vector<SessionVideoSegment>& segments,
                                 std::string_view groupId, const std::vector<std::string>& clipOrder) {
  const auto leaders = clipLeaders(segments, clipOrder);
  const auto clip = std::find_if(leaders.begin(), leaders.end(),
                                 [&](const SessionVideoSegment& leader) { return leader.groupId == groupId; });
  // A groupId without any segment gives an empty name. The return also protects the code below,
  // which dereferences clip and counts up to clip + 1.
  if (clip == leaders.end()) return {};
  const bool isPhone = session_video::CameraSourceIds::isPhone(clip->sourceId);
  // Decides which leaders count towards the same number as this clip: the same phone source for a
  // phone clip, or all sources that are not phones for the rest.
  const auto isCandidate = [&](const SessionVideoSegment& leader) {
    return isPhone ? leader.sourceId == clip->sourceId : !session_video::CameraSourceIds::isPhone(leader.sourceId);
  };
  // The range ends one past the clip so that it counts itself, which makes the first number 1.
  const auto number = std::count_if(leaders.begin(), clip + 1, isCandidate);
  if (!isPhone) return l10n.sessionVideoClipNumbered(number);
  auto label = cameraSourceLabel(l10n, clip->sourceId);
  // A phone clip gets its number only if that phone source has at least two clips; a lone one
  // shows just the camera's name. This count has to cover all leaders, because the first of two
  // clips needs its number as well.
  if (std::count_if(leaders.begin(), leaders.end(), isCandidate) >= 2) label += " " + std::to_string(number);
  return label;
}

std::string sessionVideoClipFiles(const AppLocalizations& l10n, const SessionVideoSegment& segment,
                                  const std::vector<SessionVideoSegment>& segments) {
  return chapterFilesLabel(l10n, segment, segments);
}

// A phone clip shows only its files, and nullopt when no file name is known, since
// sessionVideoClipName already names the phone camera. Other clips are named by number alone, so
// the camera is given here even without files.
std::optional<std::string> sessionVideoClipDetail(const AppLocalizations& l10n, const SessionVideoSegment& segment,
                                                  const std::vector<SessionVideoSegment>& segments) {
  const auto files = chapterFilesLabel(l10n, segment, segments);
  if (session_video::CameraSourceIds::isPhone(segment.sourceId)) {
    if (files.empty()) return std::nullopt;
    return files;
  }
  const auto camera = cameraSourceLabel(l10n, segment.sourceId);
  if (files.empty()) return camera;
  return l10n.sessionVideoClipCameraFiles(camera, files);
}

std::string localizedVideoBatchSelection(const AppLocalizations& l10n, const session_video::SessionVideoBatchState& state) {
  auto text = l10n.goProVideoImportSessionsSelected(state.checkedCount());
  const auto videos = state.checkedVideoCount();
  // A count of zero videos drops the second part together with its separator.
  if (videos != 0) {
    text += kLabelPartSeparator;
    text += l10n.videoImportVideosToImport(videos);
  }
  return text;
}

// --- Camera clocks ---

std::string sessionVideoClockErrorAmount(const AppLocalizations& l10n,
                                         const session_video::SessionVideoClockErrorMagnitude& m) {
  // Shows at most two units, starting from the largest, so the order of these tests matters. Any
  // days hide the smaller units, and any hours hide the seconds: 1 day 3 h reads as 1 day, and 2 h
  // 0 min 40 s as 2 hours. 5 min 0 s reads as 5 minutes, and an all-zero magnitude ends up as 0
  // seconds.
  if (m.days > 0) return l10n.videoSyncClockAmountDays(m.days);
  if (m.hours > 0 && m.minutes < 1) return l10n.videoSyncClockAmountHours(m.hours);
  if (m.hours > 0) return l10n.videoSyncClockAmountHoursMinutes(m.hours, m.minutes);
  if (m.minutes < 1) return l10n.videoSyncClockAmountSeconds(m.seconds);
  if (m.seconds < 1) return l10n.videoSyncClockAmountMinutes(m.minutes);
  return l10n.videoSyncClockAmountMinutesSeconds(m.minutes, m.seconds);
}

// Builds two separate sentences: the notice depends on the kind and direction of the error, the
// advice only on the brand. They are left unjoined because the gap between sentences differs by
// language; see cameraClockSentenceSeparator.
CameraClockAdvice cameraClockAdvice(const AppLocalizations& l10n, const session_video::SessionVideoClockError& error,
                                    session_video::CameraClockBrand brand) {
  using session_video::CameraClockBrand;
  using session_video::SessionVideoClockErrorKind;
  CameraClockAdvice advice;
  const auto amount = sessionVideoClockErrorAmount(l10n, session_video::magnitudeOf(error));
  // The amount carries no direction, so the sign of the offset picks the wording: above zero means
  // fast or ahead, and zero or below takes the slow or behind text.
  const bool ahead = error.offsetMs > 0;
  switch (error.kind) {
    case SessionVideoClockErrorKind::clock:
      advice.notice = ahead ? l10n.cameraClockNoticeFast(amount) : l10n.cameraClockNoticeSlow(amount);
      break;
    case SessionVideoClockErrorKind::timeZone:
      advice.notice = ahead ? l10n.cameraClockNoticeZoneAhead(amount) : l10n.cameraClockNoticeZoneBehind(amount);
      break;
  }
  // The makers' companion apps keep their own names in every language.
  switch (brand) {
    case CameraClockBrand::goPro: advice.fixAdvice = l10n.cameraClockNoticeFixApp("GoPro Quik"); break;
    case CameraClockBrand::dji: advice.fixAdvice = l10n.cameraClockNoticeFixApp("DJI Mimo"); break;
    case CameraClockBrand::insta360: advice.fixAdvice = l10n.cameraClockNoticeFixApp("Insta360"); break;
    case CameraClockBrand::other: advice.fixAdvice = std::string(l10n.cameraClockNoticeFixOther()); break;
  }
  return advice;
}

CameraClockAdvice cameraClockNoticeMessage(const AppLocalizations& l10n, const session_video::CameraClockNotice& notice) {
  return cameraClockAdvice(l10n, notice.clockError, notice.brand);
}

// Japanese and Chinese put no space between sentences, so their separator is empty. Only the part
// before the first underscore counts: "zh_Hant" gives "zh", and a name without an underscore is
// used whole because find returns npos.
std::string_view cameraClockSentenceSeparator(const AppLocalizations& l10n) {
  const std::string_view locale = l10n.localeName();
  const auto language = locale.substr(0, locale.find('_'));
  return language == "ja" || language == "zh" ? std::string_view() : std::string_view(" ");
}

// --- Channels and traces ---

std::string recordedLapChannelLabel(const AppLocalizations& l10n, RecordedLapChannel channel) {
  using C = RecordedLapChannel;
  // Many of these texts are also used for CAN bus targets, so changing one in the catalogue
  // affects both places. A new channel needs a case here, or it is shown under its identifier from
  // nameOf.
  switch (channel) {
    case C::coolantTemperature: return std::string(l10n.canBusTargetCoolantTemperature());
    case C::intakeAirTemperature: return std::string(l10n.canBusTargetIntakeTemperature());
    case C::ambientAirTemperature: return std::string(l10n.canBusTargetAmbientTemperature());
    case C::oilTemperature: return std::string(l10n.canBusTargetOilTemperature());
    case C::batteryVoltage: return std::string(l10n.batteryVoltage());
    case C::engineLoad: return std::string(l10n.canBusTargetEngineLoad());
    case C::fuelLevel: return std::string(l10n.canBusTargetFuelLevel());
    case C::fuelRate: return std::string(l10n.recordedChannelFuelRate());
    case C::manifoldPressure: return std::string(l10n.canBusTargetManifoldPressure());
    case C::manifoldRelativePressure: return std::string(l10n.canBusTargetManifoldRelativePressure());
    case C::barometricPressure: return std::string(l10n.canBusTargetBarometricPressure());
    case C::massAirFlow: return std::string(l10n.recordedChannelMassAirFlow());
    case C::timingAdvance: return std::string(l10n.recordedChannelTimingAdvance());
    case C::tyrePressureFl: return std::string(l10n.canBusTargetTyrePressureFl());
    case C::tyrePressureFr: return std::string(l10n.canBusTargetTyrePressureFr());
    case C::tyrePressureRl: return std::string(l10n.canBusTargetTyrePressureRl());
    case C::tyrePressureRr: return std::string(l10n.canBusTargetTyrePressureRr());
    case C::tyreTemperatureFl: return std::string(l10n.canBusTargetTyreTemperatureFl());
    case C::tyreTemperatureFr: return std::string(l10n.canBusTargetTyreTemperatureFr());
    case C::tyreTemperatureRl: return std::string(l10n.canBusTargetTyreTemperatureRl());
    case C::tyreTemperatureRr: return std::string(l10n.canBusTargetTyreTemperatureRr());
    case C::altitude: return std::string(l10n.recordedChannelAltitude());
    case C::heading: return std::string(l10n.recordedChannelHeading());
    case C::yawRate: return std::string(l10n.recordedChannelYawRate());
  }
  return std::string(nameOf(channel));
}

// Tries three sources in turn: the recorded channels, a few traces with wording of their own, then
// the tyre table. The result nullopt means that no translated name is known, which leaves the
// choice of a fallback to the caller.
std::optional<std::string> canonicalTraceChannelLabel(const AppLocalizations& l10n, std::string_view traceId) {
  if (const auto channel = recordedChannelForTraceId(traceId)) return recordedLapChannelLabel(l10n, *channel);
  if (traceId == "gear") return std::string(l10n.analysisTraceGear());
  if (traceId == "lateral_g") return std::string(l10n.analysisTraceLateral());
  if (traceId == "longitudinal_g") return std::string(l10n.analysisTraceAccel());
  if (traceId == "out_of_shape") return std::string(l10n.analysisTraceOutOfShape());
  using C = RecordedLapChannel;
  struct TyreTrace {
    std::string_view id;
    RecordedLapChannel channel;
  };
  // Tyre trace ids are tied to channels, not to texts, so the wording stays in
  // recordedLapChannelLabel alone. The match is exact, unit suffix included:
  // "tyre_pressure_fl_kpa" finds tyrePressureFl, but "tyre_pressure_fl" finds nothing.
  static constexpr TyreTrace kTyreTraces[] = {
      {"tyre_pressure_fl_kpa", C::tyrePressureFl},       {"tyre_pressure_fr_kpa", C::tyrePressureFr},
      {"tyre_pressure_rl_kpa", C::tyrePressureRl},       {"tyre_pressure_rr_kpa", C::tyrePressureRr},
      {"tyre_temperature_fl_c", C::tyreTemperatureFl},   {"tyre_temperature_fr_c", C::tyreTemperatureFr},
      {"tyre_temperature_rl_c", C::tyreTemperatureRl},   {"tyre_temperature_rr_c", C::tyreTemperatureRr},
  };
  for (const auto& tyre : kTyreTraces) {
    if (tyre.id == traceId) return recordedLapChannelLabel(l10n, tyre.channel);
  }
  return std::nullopt;
}

// Unlike canonicalTraceChannelLabel this always returns a string, as an id that is neither a
// recorded channel nor the rev lights channel goes to overlayExtraChannelLabel. The rev lights
// channel is shown under the name of engine speed.
std::string overlayChannelLabel(const AppLocalizations& l10n, std::string_view traceId) {
  if (const auto channel = recordedChannelForTraceId(traceId)) return recordedLapChannelLabel(l10n, *channel);
  if (traceId == overlay_layouts::kRevLightsChannelId) return std::string(l10n.sessionImportChannelTargetRpm());
  return overlayExtraChannelLabel(traceId);
}

// An overload of the function with the same name that takes the catalogue last; the two are told
// apart by argument order alone, and this one returns an owned string.
std::string importChannelTargetLabel(const AppLocalizations& l10n, session_import::ImportChannelTarget target) {
  using T = session_import::ImportChannelTarget;
  using C = RecordedLapChannel;
  // Targets that also exist as recorded channels borrow that label, so import and analysis name
  // them alike. Engine load and coolant do not go through it: they have recorded counterparts, but
  // use the import screen's own texts.
  const auto recorded = [&](C channel) { return recordedLapChannelLabel(l10n, channel); };
  switch (target) {
    case T::rpm: return std::string(l10n.sessionImportChannelTargetRpm());
    case T::throttlePlate: return std::string(l10n.sessionImportChannelTargetThrottlePlate());
    case T::acceleratorPedal: return std::string(l10n.sessionImportChannelTargetAcceleratorPedal());
    case T::brake: return std::string(l10n.sessionImportChannelTargetBrake());
    case T::engineLoad: return std::string(l10n.sessionImportChannelTargetEngineLoad());
    case T::gear: return std::string(l10n.sessionImportChannelTargetGear());
    case T::coolant: return std::string(l10n.sessionImportChannelTargetCoolant());
    case T::massAirFlow: return recorded(C::massAirFlow);
    case T::timingAdvance: return recorded(C::timingAdvance);
    case T::heartRate: return std::string(l10n.sessionImportChannelTargetHeartRate());
    case T::oilTemperature: return recorded(C::oilTemperature);
    case T::intakeAirTemperature: return recorded(C::intakeAirTemperature);
    case T::ambientAirTemperature: return recorded(C::ambientAirTemperature);
    case T::manifoldPressure: return recorded(C::manifoldPressure);
    case T::boostPressure: return recorded(C::manifoldRelativePressure);
    case T::barometricPressure: return recorded(C::barometricPressure);
    case T::fuelLevel: return recorded(C::fuelLevel);
    case T::fuelRate: return recorded(C::fuelRate);
    case T::batteryVoltage: return recorded(C::batteryVoltage);
    case T::tyrePressureFl: return recorded(C::tyrePressureFl);
    case T::tyrePressureFr: return recorded(C::tyrePressureFr);
    case T::tyrePressureRl: return recorded(C::tyrePressureRl);
    case T::tyrePressureRr: return recorded(C::tyrePressureRr);
    case T::tyreTemperatureFl: return recorded(C::tyreTemperatureFl);
    case T::tyreTemperatureFr: return recorded(C::tyreTemperatureFr);
    case T::tyreTemperatureRl: return recorded(C::tyreTemperatureRl);
    case T::tyreTemperatureRr: return recorded(C::tyreTemperatureRr);
  }
  // A value outside the cases above falls back to its id instead of an empty label.
  return std::string(session_import::idOf(target));
}

std::string importChannelGroupLabel(const AppLocalizations& l10n, session_import::ImportChannelTargetGroup group) {
  using G = session_import::ImportChannelTargetGroup;
  switch (group) {
    case G::engine: return std::string(l10n.sessionImportChannelGroupEngine());
    case G::driver: return std::string(l10n.sessionImportChannelGroupDriver());
    case G::temperatures: return std::string(l10n.sessionImportChannelGroupTemperatures());
    case G::pressures: return std::string(l10n.sessionImportChannelGroupPressures());
    case G::fuelAndElectrical: return std::string(l10n.sessionImportChannelGroupFuelAndElectrical());
    case G::tyres: return std::string(l10n.sessionImportChannelGroupTyres());
  }
  // A value outside the listed groups gives an empty heading.
  return {};
}

// The variant decides where the name comes from: a canonical reference is translated, while an
// extra channel's id is copied unchanged. An alternative other than these two would make std::get
// throw std::bad_variant_access.
std::string importChannelSourceLabel(const AppLocalizations& l10n, const session_import::ImportChannelSourceRef& source) {
  if (const auto* canonical = std::get_if<session_import::ImportCanonicalChannelRef>(&source)) {
    return importChannelTargetLabel(l10n, canonical->target);
  }
  return std::get<session_import::ImportExtraChannelRef>(source).id;
}

std::string importChannelSourceSummary(const AppLocalizations& l10n, session_import::ImportChannelTarget target,
                                       const session_import::ImportChannelInventory& inventory,
                                       const session_import::ImportChannelMapping& mapping) {
  // Having no source is tested before the mapping's decision, both because the source is
  // dereferenced below and because an unmapped target should read the same with or without a
  // decision.
  const auto source = inventory.effectiveSourceFor(target, mapping);
  if (!source) return std::string(l10n.sessionImportChannelNotMapped());
  if (mapping.hasDecisionFor(target)) return importChannelSourceLabel(l10n, *source);
  std::string text(l10n.sessionImportChannelAutoLabel());
  // The lookup can give a null pointer and the column name can be absent; in either case the
  // automatic label stands alone.
  const auto* channel = inventory.channelFor(*source);
  if (channel && channel->sourceName) {
    text += kLabelPartSeparator;
    text += *channel->sourceName;
  }
  return text;
}

// Builds the parts in a fixed order: column name, unit, range, sample count. A column "RPM" with
// unit "rpm", values from 800 to 7200 and 500 samples gives three parts, because the unit repeats
// the name; the range has no decimals, as its span is 6400.
std::string importChannelDetail(const AppLocalizations& l10n, const session_import::ImportBindableChannel& channel,
                                std::string_view localeTag) {
  std::vector<std::string> parts;
  if (channel.sourceName) parts.push_back(*channel.sourceName);
  // Without a column name there is nothing to repeat, so a unit that is not empty is then kept.
  // The test for sourceName also has to precede its dereference on the right.
  if (!channel.unit.empty() && (!channel.sourceName || asciiLower(channel.unit) != asciiLower(*channel.sourceName))) {
    parts.push_back(channel.unit);
  }
  // A span that is not a number gets the decimals, so a NaN end is never mistaken for a wide range.
  const double span = std::fabs(channel.maxValue - channel.minValue);
  // The limit itself counts as wide: a span of 10 gets whole numbers and 9.99 gets two decimals.
  // Both ends are printed with the same number of decimals.
  const int decimals = span >= 10 ? 0 : 2;
  parts.push_back(l10n.sessionImportChannelRange(formatLocaleDecimal(localeTag, channel.minValue, decimals),
                                                 formatLocaleDecimal(localeTag, channel.maxValue, decimals)));
  parts.push_back(l10n.sessionImportChannelSampleCount(channel.sampleCount));
  return joinParts(parts);
}

// --- Laps and references ---

std::string sessionLapTypeLabel(const AppLocalizations& l10n, SessionLapType type) {
  // Names the kind of lap without a number; a value outside the cases reads as an ordinary lap.
  switch (type) {
    case SessionLapType::out: return std::string(l10n.outLap());
    case SessionLapType::timed: return std::string(l10n.lap());
    case SessionLapType::inLap: return std::string(l10n.inLap());
    case SessionLapType::clockFault: return std::string(l10n.clockFaultLap());
  }
  return std::string(l10n.lap());
}

// Only timed laps are shown by number. Out laps, in laps and laps with a clock fault are named by
// type, and their lap.number is not used.
std::string sessionLapLabel(const AppLocalizations& l10n, const SessionLapSummary& lap) {
  switch (lap.type) {
    case SessionLapType::out: return std::string(l10n.outLap());
    case SessionLapType::inLap: return std::string(l10n.inLap());
    case SessionLapType::clockFault: return std::string(l10n.clockFaultLap());
    // Leaves the switch for the numbered label below, which a value outside the cases reaches too.
    case SessionLapType::timed: break;
  }
  return l10n.liveLapNumber(lap.number);
}

std::optional<std::string> deltaReferenceOverlayLabel(const AppLocalizations& l10n, lap_timing::DeltaReferenceKind kind) {
  using K = lap_timing::DeltaReferenceKind;
  switch (kind) {
    case K::sessionBest: return std::string(l10n.videoOverlayDeltaVsSessionBest());
    case K::todayBest: return std::string(l10n.videoOverlayDeltaVsTodayBest());
    case K::allTimeBest: return std::string(l10n.videoOverlayDeltaVsAllTimeBest());
    case K::optimal: return std::string(l10n.videoOverlayDeltaVsOptimal());
    case K::friendsTodayBest:
    case K::friendsAllTimeBest:
    case K::friendLap:
    case K::leaderboardLap: return l10n.videoOverlayDeltaVsFriend(l10n.deltaReferenceFriendFallbackName());
  }
  return std::nullopt;
}

// Gives overlay code one label per reference kind, keyed by the kind's identifier and in the order
// of the list below. A new kind has to be added to this list as well as to
// deltaReferenceOverlayLabel, since the list is written out by hand.
OrderedMap<std::string> deltaLabelsByReferenceKind(const AppLocalizations& l10n) {
  using K = lap_timing::DeltaReferenceKind;
  OrderedMap<std::string> labels;
  for (auto kind : {K::sessionBest, K::todayBest, K::allTimeBest, K::optimal, K::friendsTodayBest,
                    K::friendsAllTimeBest, K::friendLap, K::leaderboardLap}) {
    // Each kind listed has a case in deltaReferenceOverlayLabel, so the empty string only stands
    // in should one of those cases be removed.
    labels.appendNew(std::string(lap_timing::nameOf(kind)), deltaReferenceOverlayLabel(l10n, kind).value_or(""));
  }
  return labels;
}

// --- Overlay layouts ---

std::string overlayMetricLabel(const AppLocalizations& l10n, overlay_layouts::OverlayMetric metric) {
  using M = overlay_layouts::OverlayMetric;
  switch (metric) {
    case M::speed: return std::string(l10n.speed());
    case M::revs: return std::string(l10n.revs());
    case M::gear: return std::string(l10n.gear());
    case M::heartRate: return std::string(l10n.heartRate());
    case M::throttle: return std::string(l10n.throttle());
    case M::brake: return std::string(l10n.brake());
    case M::gForce: return std::string(l10n.gForce());
    case M::lap: return std::string(l10n.lap());
    case M::lapTime: return std::string(l10n.lapTime());
    case M::delta: return std::string(l10n.delta());
    case M::sessionBestLap: return std::string(l10n.sessionBest());
    case M::allTimeBestLap: return std::string(l10n.allTimeBest());
  }
  // A metric outside the cases is labelled as speed.
  return std::string(l10n.speed());
}

std::string overlayWidgetLabel(const AppLocalizations& l10n, const overlay_layouts::SessionVideoLayoutWidget& widget) {
  using W = overlay_layouts::OverlayWidgetType;
  switch (widget.type) {
    case W::topTimingPill: return std::string(l10n.videoLayoutWidgetTopTimingPill());
    case W::routeMap: return std::string(l10n.videoLayoutWidgetRouteMap());
    case W::mapboxChaseMap: return std::string(l10n.videoLayoutWidgetMapboxChaseMap());
    case W::speedGauge: return std::string(l10n.videoLayoutWidgetSpeedGauge());
    case W::gForceGauge: return std::string(l10n.videoLayoutWidgetGForceGauge());
    case W::metricStrip: return std::string(l10n.videoLayoutWidgetMetricStrip());
    // The one widget type whose label depends on its content. A channelId takes priority over the
    // metric, so widget.metric matters only while channelId is unset.
    case W::metricValue:
      if (widget.channelId) return overlayChannelLabel(l10n, *widget.channelId);
      return overlayMetricLabel(l10n, widget.metric);
    case W::panel: return std::string(l10n.videoLayoutWidgetPanel());
    case W::inputTelemetry: return std::string(l10n.videoLayoutWidgetInputTelemetry());
    case W::heartRateGraph: return std::string(l10n.videoLayoutWidgetHeartRateGraph());
    case W::lapTimeLog: return std::string(l10n.videoLayoutWidgetLapTimeLog());
    case W::revLights: return std::string(l10n.videoLayoutWidgetRevLights());
    case W::sectorStatus: return std::string(l10n.videoLayoutWidgetSectorStatus());
    case W::watermark: return std::string(l10n.videoLayoutWidgetWatermark());
    case W::camera: return std::string(l10n.videoLayoutWidgetCamera());
    case W::trackDate: return std::string(l10n.videoLayoutWidgetTrackDate());
    case W::introTitle: return std::string(l10n.videoLayoutWidgetIntroTitle());
    case W::currentCorner: return std::string(l10n.videoLayoutWidgetCurrentCorner());
  }
  // A type outside the cases is labelled as a panel.
  return std::string(l10n.videoLayoutWidgetPanel());
}

// The name and the subtitle below go through the same id lookup, so a layout has either both or
// neither. A nullopt tells the caller to use a name from elsewhere.
std::optional<std::string> builtInVideoLayoutName(const AppLocalizations& l10n, std::string_view layoutId) {
  return builtInLayoutText(layoutId, l10n.videoLayoutBuiltinMinimalName(), l10n.videoLayoutBuiltinVerticalName());
}

std::optional<std::string> builtInVideoLayoutSubtitle(const AppLocalizations& l10n, std::string_view layoutId) {
  return builtInLayoutText(layoutId, l10n.videoLayoutBuiltinMinimalSubtitle(),
                           l10n.videoLayoutBuiltinVerticalSubtitle());
}

std::string videoOverlayOrientationLabel(const AppLocalizations& l10n,
                                         overlay_layouts::VideoOverlayLayoutOrientation orientation) {
  // Only portrait is tested, so any other orientation value reads as landscape.
  if (orientation == overlay_layouts::VideoOverlayLayoutOrientation::portrait) {
    return std::string(l10n.videoLayoutPortraitFrame());
  }
  return std::string(l10n.videoLayoutLandscapeFrame());
}

// --- Imports ---

std::string importWarningText(const AppLocalizations& l10n, const session_import::ImportWarning& warning) {
  using K = session_import::ImportWarningKind;
  // Both fields are optional in a warning: a missing count becomes 0 and a missing detail an empty
  // text. The files view refers to the warning's own string and is used only during this call.
  const std::int64_t count = warning.count.value_or(0);
  const std::string_view files = warning.detail ? std::string_view(*warning.detail) : std::string_view();
  switch (warning.kind) {
    case K::unrecognisedFile: return l10n.sessionImportUnrecognisedFile(files);
    case K::noGpsData: return l10n.sessionImportNoGpsData(files);
    case K::negativeTimestampsClamped: return std::string(l10n.sessionImportWarningClampedTimestamps());
    case K::overlappingSamplesMerged: return std::string(l10n.sessionImportWarningMergedSamples());
    case K::gpxTimingApproximate: return std::string(l10n.sessionImportWarningGpxTiming());
    case K::lapCountFromSummary: return l10n.sessionImportWarningLapCount(count, files);
    case K::extraFilesIgnored: return l10n.sessionImportWarningExtraFiles(files);
    case K::accelAxesInverted: return std::string(l10n.sessionImportWarningAccelInverted());
    case K::accelChannelsDropped: return std::string(l10n.sessionImportWarningAccelDropped());
    case K::extraChannelsDropped: return l10n.sessionImportWarningExtraChannelsDropped(count);
    case K::mappedValuesOutOfRange: return l10n.sessionImportWarningMappedValuesOutOfRange(count);
    case K::trackPointsSkipped: return l10n.sessionImportWarningTrackPointsSkipped(count);
    case K::untimedPointsSkipped: return l10n.sessionImportWarningUntimedPointsSkipped(count);
    case K::repeatedFixesSkipped: return l10n.sessionImportWarningRepeatedFixesSkipped(count);
    case K::fileEndsEarly: return l10n.sessionImportWarningFileEndsEarly(files);
    case K::emptyFile: return l10n.sessionImportEmptyFile(files);
    case K::unsupportedFile: return l10n.sessionImportUnsupportedFile(files);
    case K::farFutureSamplesDropped: return l10n.sessionImportWarningFarFutureSamples(count);
    case K::clockWentBack: return l10n.sessionImportWarningClockWentBack(count);
    case K::clockJumpedAhead: return l10n.sessionImportWarningClockJumpedAhead(count);
    case K::clockSteppedBack: return l10n.sessionImportWarningClockSteppedBack(count);
    // For this kind the count encodes the size of a clock step, which clockStepAmountOf splits
    // into hours, minutes and seconds. The amount is then worded as in the camera clock notices,
    // with days left at its default. The braces confine amount to this case, because C++ does not
    // allow a jump to the later labels across its initialisation.
    case K::clockSetAhead: {
      const auto amount = session_import::clockStepAmountOf(count);
      return l10n.sessionImportWarningClockSetAhead(sessionVideoClockErrorAmount(
          l10n, {.hours = amount.hours, .minutes = amount.minutes, .seconds = amount.seconds}));
    }
    case K::fixesInterleaved: return std::string(l10n.sessionImportWarningFixesInterleaved());
    case K::clockRanAhead: return l10n.sessionImportWarningClockRanAhead(count);
    case K::clockAheadOrBack: return std::string(l10n.sessionImportWarningClockAheadOrBack());
  }
  // A kind outside the cases is shown by its identifier, so the warning does not disappear.
  return std::string(session_import::nameOf(warning.kind));
}

// Names the match by its first file. Three files give the first name and a remainder of 2, a
// single file gives its bare name, and no files give an empty label; that test has to come first
// because front() needs an element.
std::string localizedAudioImportMatchLabel(const AppLocalizations& l10n, const session_video::AudioImportMatch& match) {
  if (match.files.empty()) return {};
  if (match.files.size() < 2) return match.files.front().name;
  return l10n.folderAudioImportChunkSummary(match.files.front().name,
                                            static_cast<std::int64_t>(match.files.size()) - 1);
}

std::string localizedAudioImportCoverage(const AppLocalizations& l10n, const session_video::AudioImportMatch& match) {
  // Without at least 1 ms of overlap the text gives a reason instead of a percentage: the
  // recording time is unknown, or the recording lies outside the session. Only the first file's
  // start time is consulted, and the test for an empty list has to precede front().
  if (match.overlapMs < 1) {
    const bool untimed = match.files.empty() || !match.files.front().recordingStartedAt;
    return std::string(untimed ? l10n.folderAudioImportUntimed() : l10n.folderAudioImportOutsideSession());
  }
  const auto covered = formatLocalePercent(l10n.localeName(), match.coveredFraction);
  if (!match.newFilesCoveredFraction) return l10n.folderAudioImportCoverage(covered);
  // The two percentages are passed in a fixed order, the new files' share first and the overall
  // share second. Swapping them would still compile, since both are strings.
  return l10n.folderAudioImportCoverageWithHeld(formatLocalePercent(l10n.localeName(), *match.newFilesCoveredFraction),
                                                covered);
}

// --- Other ---

std::string localizedWeatherConditionLabel(const AppLocalizations& l10n, std::string_view condition) {
  // Only the comparison ignores case and outer whitespace, so " Wet " finds the translated text. A
  // condition that is not recognised is returned exactly as given, spaces included.
  const auto normalised = asciiLower(trimAsciiWhitespace(condition));
  if (normalised == "dry") return std::string(l10n.weatherDry());
  if (normalised == "wet") return std::string(l10n.weatherWet());
  if (normalised == "mixed") return std::string(l10n.weatherMixed());
  return std::string(condition);
}

std::string weatherConditionFieldText(const AppLocalizations& l10n, std::string_view condition) {
  // A blank condition shows an em dash so that the field is not empty. It has to be caught here,
  // because localizedWeatherConditionLabel would return the blank text unchanged.
  if (trimAsciiWhitespace(condition).empty()) return "\u2014";
  return localizedWeatherConditionLabel(l10n, condition);
}

std::string sessionCarLabel(const AppLocalizations& l10n, std::string_view carId, std::string_view carName) {
  // Both the id and the name have to match exactly before the name is translated. An imported car
  // that has been given another name keeps it, and so does a car called "Imported" under a
  // different id.
  if (carId == "imported" && carName == "Imported") return std::string(l10n.sessionCarImported());
  return std::string(carName);
}

std::string localizedSpeedUnitLabel(const AppLocalizations& l10n, SpeedUnit unit) {
  switch (unit) {
    case SpeedUnit::mph: return std::string(l10n.speedUnitMilesPerHour());
    case SpeedUnit::kph: return std::string(l10n.speedUnitKph());
    case SpeedUnit::kmh: return std::string(l10n.speedUnitKilometresPerHour());
  }
  // A unit outside the cases is labelled as kilometres per hour.
  return std::string(l10n.speedUnitKilometresPerHour());
}

// Here nullopt means that there is nothing to tell the user, as for a busy outcome. The friend's
// name is used only in the text for an accepted request.
std::optional<std::string> befriendOutcomeMessage(const AppLocalizations& l10n, community::BefriendOutcome outcome,
                                                  std::string_view friendName) {
  using O = community::BefriendOutcome;
  switch (outcome) {
    case O::requestSent: return std::string(l10n.communityFriendRequestSent());
    case O::accepted: return l10n.leaderboardFriendAccepted(friendName);
    case O::busy: return std::nullopt;
    case O::failed: return std::string(l10n.communityFriendRequestError());
  }
  return std::nullopt;
}

std::string activityFeedRelativeTime(const AppLocalizations& l10n, const DateTime& eventTime, const DateTime& now) {
  const std::int64_t eventMs = eventTime.millisecondsSinceEpoch();
  const std::int64_t nowMs = now.millisecondsSinceEpoch();
  // An event later than now, for example because two clocks disagree, gives a negative difference
  // and so reads as just now.
  const std::int64_t elapsedMs = nowMs - eventMs;
  // Integer division drops the remainder, so 59,999 ms is still 0 minutes and 90 minutes become 1
  // hour below. Each limit is tested from the smallest unit up, which lets the later tests rely on
  // the earlier ones.
  const std::int64_t minutes = elapsedMs / 60'000;
  if (minutes < 1) return std::string(l10n.communityFeedTimeJustNow());
  if (minutes < 60) return l10n.communityFeedTimeMinutesAgo(minutes);
  const std::int64_t hours = elapsedMs / 3'600'000;
  // Anything under 24 hours is given in hours even if midnight has passed in between, so
  // "yesterday" starts at a full 24 hours.
  if (hours < 24) return l10n.communityFeedTimeHoursAgo(hours);
  // Calendar dates, not 24-hour steps between midnights: the day after a daylight-saving change
  // has midnights 23 or 25 hours apart and is still yesterday.
  const auto dates = localDatesOf(eventMs, nowMs);
  // An event on Monday at 09:00 seen on Tuesday at 10:00 is 25 hours old with dates 1 apart, so it
  // reads as yesterday. Seen on Wednesday at 08:00 it is 47 hours old with dates 2 apart, so the
  // date is printed.
  if (dates.second - dates.first == 1) return std::string(l10n.communityFeedTimeYesterday());
  const auto& event = dates.firstFields;
  // The offsets turn the std::tm fields into a calendar year and a month from 1 to 12; the day
  // needs none.
  return formatFeedDate(l10n.localeName(), event.tm_year + 1900, event.tm_mon + 1, event.tm_mday);
}

std::string gpsSpeedTimingNoticeLabel(const AppLocalizations& l10n, const gps::GpsSpeedMovedNotice& notice) {
  // Equal ends are a single shift and get the simple text: 120 and 120 show one value, 80 and 120
  // show a range.
  if (notice.minShiftMs == notice.maxShiftMs) return l10n.gpsSpeedTimingMoved(notice.minShiftMs);
  return l10n.gpsSpeedTimingMovedRange(notice.minShiftMs, notice.maxShiftMs);
}

// The language names come from the catalogue passed in, so they follow the language the app is
// shown in, not the one being named. A value outside the cases reads as the system default.
std::string appLanguagePreferenceLabel(const AppLocalizations& l10n, settings::AppLanguagePreference preference) {
  using P = settings::AppLanguagePreference;
  switch (preference) {
    case P::system: return std::string(l10n.languageSystemDefault());
    case P::english: return std::string(l10n.languageEnglish());
    case P::german: return std::string(l10n.languageGerman());
    case P::french: return std::string(l10n.languageFrench());
    case P::spanish: return std::string(l10n.languageSpanish());
    case P::italian: return std::string(l10n.languageItalian());
    case P::portuguese: return std::string(l10n.languagePortuguese());
    case P::japanese: return std::string(l10n.languageJapanese());
    case P::dutch: return std::string(l10n.languageDutch());
    case P::chinese: return std::string(l10n.languageChinese());
    case P::arabic: return std::string(l10n.languageArabic());
    case P::indonesian: return std::string(l10n.languageIndonesian());
    case P::thai: return std::string(l10n.languageThai());
    case P::polish: return std::string(l10n.languagePolish());
    case P::hungarian: return std::string(l10n.languageHungarian());
  }
  return std::string(l10n.languageSystemDefault());
}

}  // namespace quorvane::l10n
