/*
 * Derives the import dialog's texts, flags and start times from the items without touching a
 * widget. Card state hangs on one chain: currentLapPreview drops an outdated preview,
 * sessionImportLapsDisagree reads what is left, sessionImportNeedsAttention adds whether the item
 * can be imported, and the card's expansion follows from that. A new start runs through
 * sessionImportDateBounds for the calendar, sessionImportBaseTime for the clock's opening value
 * and sessionImportPickedStart for the result.
 */
#include "ui/session_import/session_import_view_rules.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>

#include "core/features/session/domain/lap_time_format.h"
#include "core/features/session_import/domain/import_clock.h"
#include "core/features/session_import/domain/import_source_app.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/label_number_format.h"

namespace quorvane::session_import {

namespace {

constexpr const char* kJoin = " · ";
constexpr const char* kNoValue = "—";

// Skips an empty part together with its separator, so "a", "", "b" gives "a · b", and callers can
// pass parts that may be blank.
std::string joinTexts(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// Blank text returns early, since it has no first or last character to cut at. In " Spa " the ends
// are 1 and 3, so 3 characters are kept and lowered to "spa".
std::string lowerTrimmed(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  std::string out = text.substr(begin, end - begin + 1);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string signedSecondsText(std::int64_t ms) {
  return formatSignedSeconds(std::chrono::milliseconds(ms), true);
}

}  // namespace

std::string sessionImportConfirmText(const l10n::AppLocalizations& texts, int importTotal, int itemCount) {
  // Comes first because an empty batch would otherwise match the next test with 0 equal to 0.
  if (importTotal <= 0) return std::string(texts.sessionImportConfirm());
  if (importTotal == itemCount) return texts.sessionImportConfirmCount(importTotal);
  return texts.sessionImportConfirmCountOfTotal(importTotal, itemCount);
}

std::optional<std::string> sessionImportErrorText(const l10n::AppLocalizations& texts,
                                                  std::optional<SessionImportErrorKind> kind, int importedCount,
                                                  int importTotal) {
  if (!kind) return std::nullopt;
  switch (*kind) {
    case SessionImportErrorKind::noImportableSessions: return std::string(texts.sessionImportNoSessions());
    case SessionImportErrorKind::readFailed: return std::string(texts.sessionImportReadFailed());
    case SessionImportErrorKind::importFailed: return texts.sessionImportFailedAfter(importedCount, importTotal);
  }
  return std::nullopt;
}

// The pointer leads into the item, so it holds only while the item lives and keeps that preview.
// The dereference relies on lapPreviewIsCurrent() being true only with a preview present.
const ImportLapPreview* currentLapPreview(const SessionImportItem& item) {
  return item.lapPreviewIsCurrent() ? &*item.lapPreview : nullptr;
}

// A missing or outdated preview, or one without a comparison, counts as no disagreement.
bool sessionImportLapsDisagree(const SessionImportItem& item) {
  const ImportLapPreview* preview = currentLapPreview(item);
  return preview != nullptr && preview->comparison && !preview->comparison->allLapsMatched();
}

bool sessionImportNeedsAttention(const SessionImportItem& item) {
  return !item.canImport() || sessionImportLapsDisagree(item);
}

SessionImportCardExpansion SessionImportCardExpansion::forItem(const SessionImportItem& item) {
  return {sessionImportNeedsAttention(item)};
}

// Sets the flag but never clears it. A card in need of attention is shown open whatever the flag
// says; setting it keeps the card from snapping shut once the problem is solved, and from then on
// it can be toggled in a batch of several.
void SessionImportCardExpansion::rebuiltWith(const SessionImportItem& item) {
  if (sessionImportNeedsAttention(item)) expanded = true;
}

bool SessionImportCardExpansion::collapsible(const SessionImportItem& item, bool severalItems) {
  return severalItems && !sessionImportNeedsAttention(item);
}

std::optional<std::string> sessionImportTrackHint(const l10n::AppLocalizations& texts, const SessionImportItem& item) {
  if (item.track) return std::nullopt;
  const auto& candidates = item.trackMatch.candidates;
  if (!candidates.empty() && candidates.front().track) {
    return texts.sessionImportTrackNotCrossed(candidates.front().track->displayName());
  }
  return std::string(texts.sessionImportCreateTrackOnPhone());
}

std::string sessionImportStartTimeText(const l10n::AppLocalizations& texts, const DateTime& time, bool use24Hour) {
  const std::string date =
      l10n::formatFeedDate(texts.localeName(), static_cast<int>(time.year()), time.month(), time.day());
  char clock[16];
  if (use24Hour) {
    std::snprintf(clock, sizeof clock, "%02d:%02d", time.hour(), time.minute());
  } else {
    // Hours 0 and 12 both show as 12: 0:05 is "12:05 AM", 12:05 is "12:05 PM" and 14:05 is "2:05
    // PM".
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    std::snprintf(clock, sizeof clock, "%d:%02d %s", hour12, time.minute(), time.hour() < 12 ? "AM" : "PM");
  }
  return texts.sessionImportStartTime(date, clock);
}

std::string sessionImportSummaryLine(const l10n::AppLocalizations& texts, const SessionImportItem& item,
                                     bool use24Hour) {
  std::vector<std::string> parts;
  if (item.track) parts.push_back(item.track->displayName());
  if (auto start = item.startedAt()) parts.push_back(sessionImportStartTimeText(texts, *start, use24Hour));
  if (const ImportLapPreview* preview = currentLapPreview(item)) {
    parts.push_back(std::string(texts.sessionImportLapsLabel()) + ": " + std::to_string(preview->timedLapCount()));
  }
  return joinTexts(parts, kJoin);
}

// Needs an item whose channelMapping is set. Labels follow the order of kImportChannelTargets, and
// the extra channels are counted under the same mapping: two bound targets and 3 extras give both
// labels, then the separator and the text for 3.
SessionImportChannelSummary sessionImportChannelSummary(const l10n::AppLocalizations& texts,
                                                        const SessionImportItem& item) {
  const ImportChannelMapping& mapping = *item.channelMapping;
  std::vector<std::string> labels;
  for (ImportChannelTarget target : kImportChannelTargets) {
    if (item.channels.effectiveSourceFor(target, mapping)) {
      labels.emplace_back(l10n::importChannelTargetLabel(texts, target));
    }
  }
  const auto extra = static_cast<std::int64_t>(item.channels.effectiveExtraChannelCount(mapping));
  std::vector<std::string> parts;
  // A file with channels of its own but none recognised says so, and counts what is left to map.
  if (!labels.empty()) {
    parts.push_back(joinTexts(labels, ", "));
  } else {
    parts.push_back(std::string(extra > 0 ? texts.sessionImportChannelsNoneRecognised()
                                          : texts.sessionImportChannelsNone()));
  }
  if (extra > 0) parts.push_back(texts.sessionImportChannelsUnmappedCount(extra));
  return {std::string(texts.sessionImportChannelsSectionLabel()) + ": " + joinTexts(parts, kJoin), !labels.empty()};
}

std::string sessionImportLapTimeText(std::optional<std::int64_t> durationMs) {
  return durationMs ? formatLapDurationMs(*durationMs) : std::string(kNoValue);
}

SessionImportComparisonView sessionImportComparisonView(const l10n::AppLocalizations& texts,
                                                        const std::string& sourceName,
                                                        const ImportLapComparison& comparison) {
  SessionImportComparisonView view;
  view.title = texts.sessionImportLapComparisonTitle(sourceName);
  std::vector<std::string> subtitle;
  if (!comparison.allLapsMatched()) {
    subtitle.push_back(texts.sessionImportLapComparisonCounts(sourceName, comparison.sourceLapCount,
                                                              comparison.recomputedLapCount));
  }
  if (auto largest = comparison.largestDeltaMs()) {
    subtitle.push_back(texts.sessionImportLapComparisonLargestDifference(signedSecondsText(*largest)));
  }
  view.subtitle = joinTexts(subtitle, kJoin);
  for (const auto& row : comparison.rows) {
    // The difference is the row's own duration minus the source's, so it is positive when the
    // source's lap is shorter: 83450 against 83200 gives 250 ms. With one side missing there is
    // nothing to subtract.
    const bool both = row.sourceDurationMs && row.durationMs;
    view.rows.push_back({row.lap ? std::to_string(*row.lap) : std::string(kNoValue),
                         sessionImportLapTimeText(row.sourceDurationMs), sessionImportLapTimeText(row.durationMs),
                         both ? signedSecondsText(*row.durationMs - *row.sourceDurationMs) : std::string(kNoValue)});
  }
  return view;
}

std::vector<TestTrackPtr> sessionImportTrackPickerRows(const std::vector<TrackMatchCandidate>& candidates,
                                                       const std::vector<TestTrackPtr>& tracks,
                                                       const std::string& query) {
  std::vector<TestTrackPtr> rows;
  const std::string needle = lowerTrimmed(query);
  // A query of blanks alone trims to nothing and so counts as no query.
  if (!needle.empty()) {
    for (const auto& track : tracks) {
      if (track && lowerTrimmed(track->displayName()).find(needle) != std::string::npos) rows.push_back(track);
    }
    return rows;
  }
  // Remembers which tracks are already listed as candidates: with candidate B and tracks A, B, C
  // the rows are B, A, C.
  std::set<std::string> candidateIds;
  for (const auto& candidate : candidates) {
    if (!candidate.track) continue;
    rows.push_back(candidate.track);
    candidateIds.insert(candidate.track->selectionId());
  }
  for (const auto& track : tracks) {
    if (track && !candidateIds.contains(track->selectionId())) rows.push_back(track);
  }
  return rows;
}

std::optional<DateTime> sessionImportFileTimeOn(const SessionImportItem& item, const DateTime& date) {
  if (!item.parsed.metadata.timeOfDayMs) return std::nullopt;
  return localTimeOnDay(date, *item.parsed.metadata.timeOfDayMs);
}

// Widens the span from 2000 to now so that a current start lies inside it: a start in 1999 becomes
// the first date, one later than now the last.
SessionImportDateBounds sessionImportDateBounds(const std::optional<DateTime>& current, const DateTime& now) {
  const DateTime floor = DateTime::local(2000, 1, 1);
  if (!current) return {now, floor, now};
  const DateTime local = current->toLocal();
  return {local, local.isBefore(floor) ? local : floor, local.isAfter(now) ? local : now};
}

// The first known value wins. Known times are made local because the time picker and
// sessionImportPickedStart read their hour and minute directly.
DateTime sessionImportBaseTime(const std::optional<DateTime>& current, const std::optional<DateTime>& fileTimeOnDate,
                               const DateTime& now) {
  if (current) return current->toLocal();
  if (fileTimeOnDate) return fileTimeOnDate->toLocal();
  return now;
}

DateTime sessionImportPickedStart(const DateTime& base, const DateTime& pickedDate, int hour, int minute) {
  // The time picker has no seconds, so an equal hour and minute counts as unchanged. With a base
  // of 14:05:23.450, picking 14:05 on the next day keeps 23.450, while 14:06 starts at second 0.
  const bool sameClock = hour == base.hour() && minute == base.minute();
  const bool sameDay =
      pickedDate.year() == base.year() && pickedDate.month() == base.month() && pickedDate.day() == base.day();
  // Returning the base itself matters in an hour repeated at a clock change, where a rebuild from
  // the fields could not tell which pass was meant.
  if (sameClock && sameDay) return base;
  return DateTime::local(pickedDate.year(), pickedDate.month(), pickedDate.day(), hour, minute,
                         sameClock ? base.second() : 0, sameClock ? base.millisecond() : 0);
}

}  // namespace quorvane::session_import
