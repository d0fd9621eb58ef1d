#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/community/domain/activity_event.h"
#include "desktop/widgets/desktop_grid_rules.h"

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

// The columns of the wide activity feed, in their order.
enum class FeedColumn { driver, track, laps, bestLap, gps, date };
inline constexpr std::array<FeedColumn, 6> kFeedColumns = {FeedColumn::driver, FeedColumn::track, FeedColumn::laps,
                                                           FeedColumn::bestLap, FeedColumn::gps, FeedColumn::date};
using FeedSort = DesktopGridSort<FeedColumn>;
inline constexpr FeedSort kNewestFirst{FeedColumn::date, false};

std::string_view feedColumnName(FeedColumn column);
// Fixed width in the wide layout (unscaled); none for the track column, which takes the rest.
std::optional<double> feedColumnWidth(FeedColumn column);
bool feedColumnAlignsEnd(FeedColumn column);
// The direction of a first click on the column's header.
bool feedColumnFirstClickAscending(FeedColumn column);
QString feedColumnHeader(const l10n::AppLocalizations& texts, FeedColumn column);

// Text order of the feed's columns: both texts lower-cased, then compared code unit by code unit (UTF-16).
int compareFeedText(const QString& a, const QString& b);
// The track's name (its id when the name is empty), and " — " with the layout name when there is one.
QString feedTrackLabel(const community::ActivityEvent& event);

// The events in the sort's order: events without a best lap last in both directions, the rest by the
// column, ties in load order.
std::vector<community::ActivityEvent> sortFeedEvents(const std::vector<community::ActivityEvent>& events,
                                                     const FeedSort& sort);

}  // namespace quorvane::desktop
