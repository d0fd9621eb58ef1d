#pragma once
// What the import dialog shows, derived from the controller and its items by plain functions: the widgets
// only lay these texts and flags out, so every rule is tested without a window.

#include <optional>
#include <string>
#include <vector>

#include "core/features/session_import/presentation/session_import_controller.h"
#include "core/platform/time/date_time.h"
#include "l10n/app_localizations.h"

namespace quorvane::session_import {

// The confirm button: "Import" with nothing to import, "Import n sessions" when every item goes in, else
// "Import n of total sessions".
std::string sessionImportConfirmText(const l10n::AppLocalizations& texts, int importTotal, int itemCount);

// The failed view's text for the controller's error kind; none without one (the view then says "Import failed").
std::optional<std::string> sessionImportErrorText(const l10n::AppLocalizations& texts,
                                                  std::optional<SessionImportErrorKind> kind, int importedCount,
                                                  int importTotal);

// The lap preview only counts while it was computed for the item's current track and mapping.
const ImportLapPreview* currentLapPreview(const SessionImportItem& item);
bool sessionImportLapsDisagree(const SessionImportItem& item);
bool sessionImportNeedsAttention(const SessionImportItem& item);

// A card's expansion: starts expanded when the item needs attention, is opened again whenever a rebuilt item
// needs it, and never closes by itself. Only a card of a batch of several whose item is fine may collapse.
struct SessionImportCardExpansion {
  bool expanded = false;

  static SessionImportCardExpansion forItem(const SessionImportItem& item);
  void rebuiltWith(const SessionImportItem& item);
  void toggle() { expanded = !expanded; }
  static bool collapsible(const SessionImportItem& item, bool severalItems);
  bool shownExpanded(const SessionImportItem& item, bool severalItems) const {
    return !collapsible(item, severalItems) || expanded;
  }
};

// The hint under the track row of an item without a track; none when it has one. A drive near known tracks
// that never crossed a start/finish line (a file too short for a lap) names the best candidate, the one the
// track picker lists first; only a drive near no known track is sent to create the track on the phone.
std::optional<std::string> sessionImportTrackHint(const l10n::AppLocalizations& texts, const SessionImportItem& item);

// "12 Jun 2024, 14:05": the date by the language's "yMMMd" pattern and the hour and minute.
std::string sessionImportStartTimeText(const l10n::AppLocalizations& texts, const DateTime& time, bool use24Hour);

// The collapsed card's line: track · start · "Laps: n", each only when known.
std::string sessionImportSummaryLine(const l10n::AppLocalizations& texts, const SessionImportItem& item,
                                     bool use24Hour);

struct SessionImportChannelSummary {
  std::string text;
  bool anyBound = false;  // the icon is muted when something is bound, outlined when nothing is
};
SessionImportChannelSummary sessionImportChannelSummary(const l10n::AppLocalizations& texts,
                                                        const SessionImportItem& item);

// The lap comparison: its title, its subtitle (empty when there is nothing to say) and one row of four texts
// per compared lap.
struct SessionImportComparisonView {
  std::string title;
  std::string subtitle;
  std::vector<std::array<std::string, 4>> rows;
};
SessionImportComparisonView sessionImportComparisonView(const l10n::AppLocalizations& texts,
                                                        const std::string& sourceName,
                                                        const ImportLapComparison& comparison);
std::string sessionImportLapTimeText(std::optional<std::int64_t> durationMs);

// The track picker's rows for a query: with a query, every track whose name holds it (blanks around it and
// case ignored), in list order; without, the candidates best first, then every other track in list order.
std::vector<TestTrackPtr> sessionImportTrackPickerRows(const std::vector<TrackMatchCandidate>& candidates,
                                                       const std::vector<TestTrackPtr>& tracks,
                                                       const std::string& query);

// The file's time of day placed on a picked local date; none when the file gave no time of day.
std::optional<DateTime> sessionImportFileTimeOn(const SessionImportItem& item, const DateTime& date);

// The start-time picker: the date picker's range and first date, then the time the time picker opens at and
// the start a picked date and time give.
struct SessionImportDateBounds {
  DateTime initial;
  DateTime first;
  DateTime last;
};
SessionImportDateBounds sessionImportDateBounds(const std::optional<DateTime>& current, const DateTime& now);
DateTime sessionImportBaseTime(const std::optional<DateTime>& current, const std::optional<DateTime>& fileTimeOnDate,
                               const DateTime& now);
// `pickedDate` is a local date (its time ignored); an unchanged hour and minute on the base time's own day keep
// the base time exactly, an unchanged hour and minute on another day keep its seconds and milliseconds.
DateTime sessionImportPickedStart(const DateTime& base, const DateTime& pickedDate, int hour, int minute);

}  // namespace quorvane::session_import
