/*
 * Moves the readings of a parsed session onto the targets a mapping names, and works out from
 * times alone which rows that leaves. Both entry points get their assignments from
 * planImportChannelMapping, telling it which extra channels and canonical targets hold data.
 * Applying copies the canonical data first and builds one series per target; sample fields then go
 * back into the rows through rebuildSamples, other targets become canonical series, and displaced
 * or unbound data becomes extra channels. The timeline path repeats the row-adding steps on times
 * only, so a change to how rows are added has to be made in both.
 */
#include "core/features/session_import/domain/apply_import_channel_mapping.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core/features/session_import/domain/import_channel_inventory.h"
#include "core/features/session_import/domain/import_channel_mapping_plan.h"
#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_units.h"

namespace quorvane::session_import {

namespace {

struct Reading {
  std::int64_t elapsedMs;
  double value;
};
using Series = std::vector<Reading>;

// What a target ends up with; `ownCanonical` marks the file's own series of that target, left as it was.
struct MappedSeries {
  Series readings;
  bool ownCanonical = false;
};

// A row is indexed by the numeric value of its target, so the sample-field targets must hold the
// enum values 0 to 6. An eighth sample field needs a larger count here and a line in both
// mappedObd and forEachObdField.
constexpr size_t kSampleFieldCount = 7;
using ObdRow = std::array<std::optional<double>, kSampleFieldCount>;

// Pairs times and values up to the shorter of the two vectors; a trailing time without a value, or
// a value without a time, is left out.
Series seriesOf(const ParsedImportExtraChannel& channel) {
  Series series;
  const size_t n = std::min(channel.elapsedMs.size(), channel.values.size());
  series.reserve(n);
  for (size_t i = 0; i < n; ++i) series.push_back({channel.elapsedMs[i], channel.values[i]});
  return series;
}

// The extra channels with a value by the slug of their id; of several with one slug, the last.
std::map<std::string, const ParsedImportExtraChannel*> extrasBySlug(const ParsedImportSession& session) {
  std::map<std::string, const ParsedImportExtraChannel*> extras;
  for (const auto& extra : session.extraChannels) {
    if (!extra.values.empty()) extras[ParsedImportExtraChannel::slugify(extra.id)] = &extra;
  }
  return extras;
}

// The times of a channel's readings (those with a value).
std::span<const std::int64_t> readingTimes(const ParsedImportExtraChannel& channel) {
  const std::size_t count = std::min(channel.elapsedMs.size(), channel.values.size());
  // The span looks into the channel's own vector, so the channel must stay alive and unchanged
  // while it is used.
  return std::span<const std::int64_t>(channel.elapsedMs).first(count);
}

// Whether the session has data of its own for the target (what extractCanonicalSeries keeps).
bool hasCanonicalData(const ParsedImportSession& session, ImportChannelTarget target) {
  // Answers from the source data without copying any series, which is all the timeline path needs.
  if (isSampleField(target)) {
    bool any = false;
    forEachSampleFieldValue(session.samples, target, [&](std::int64_t, double) { any = true; });
    return any;
  }
  const ParsedImportExtraChannel* series = session.canonicalSeriesFor(idOf(target));
  return series != nullptr && !readingTimes(*series).empty();
}

// Copies every target's own readings into one shape, whether they lie in a canonical series or are
// spread over the sample rows. The copies stay valid while the session's parts are moved out
// later.
std::map<ImportChannelTarget, Series> extractCanonicalSeries(const ParsedImportSession& session) {
  std::map<ImportChannelTarget, Series> canonical;
  for (ImportChannelTarget target : kImportChannelTargets) {
    if (isSampleField(target)) continue;
    if (const auto* series = session.canonicalSeriesFor(idOf(target))) canonical[target] = seriesOf(*series);
  }
  for (ImportChannelTarget target : kImportChannelTargets) {
    if (!isSampleField(target)) continue;
    forEachSampleFieldValue(session.samples, target, [&](std::int64_t elapsedMs, double value) {
      canonical[target].push_back({elapsedMs, value});
    });
  }
  // Empty series go, so that a target being in the map means it has at least one reading; the
  // plan's presence test relies on that.
  std::erase_if(canonical, [](const auto& entry) { return entry.second.empty(); });
  return canonical;
}

// Sample fields pass through unfiltered. For the other targets the dropped readings are added to
// outOfRange, which the caller shares across all targets to raise a single warning.
Series plausible(ImportChannelTarget target, const Series& series, std::int64_t& outOfRange) {
  if (isSampleField(target)) return series;
  Series kept;
  kept.reserve(series.size());
  for (const Reading& reading : series) {
    if (isPlausibleFor(target, reading.value)) {
      kept.push_back(reading);
    } else {
      ++outOfRange;
    }
  }
  return kept;
}

ParsedImportExtraChannel channelOf(std::string id, const Series& series, std::string unit) {
  std::vector<std::int64_t> times;
  std::vector<double> values;
  times.reserve(series.size());
  values.reserve(series.size());
  for (const Reading& reading : series) {
    times.push_back(reading.elapsedMs);
    values.push_back(reading.value);
  }
  return ParsedImportExtraChannel::timeOrdered(std::move(id), std::move(times), std::move(unit), std::move(values));
}

ParsedImportObdValues mappedObd(const ObdRow* row) {
  ParsedImportObdValues values;
  if (row == nullptr) return values;
  const ObdRow& v = *row;
  using T = ImportChannelTarget;
  auto at = [&](T target) { return v[static_cast<size_t>(target)]; };
  if (auto rpm = at(T::rpm)) values.rpm = roundedToInt(*rpm);
  values.throttlePlate = at(T::throttlePlate);
  values.acceleratorPedal = at(T::acceleratorPedal);
  values.brake = at(T::brake);
  values.engineLoad = at(T::engineLoad);
  // Neutral (0) and anything below first gear is no gear.
  if (auto gear = at(T::gear); gear && *gear >= 1) values.gear = roundedToInt(*gear);
  if (auto coolant = at(T::coolant)) values.coolant = roundedToInt(*coolant);
  return values;
}

// The seven OBD fields of a row, by the order of the canonical import targets.
template <typename Visit>
void forEachObdField(Visit&& visit) {
  // Each call pairs the same field in the two structs as member pointers, so one generic lambda
  // can clear or fill integer and floating-point columns alike.
  visit(&ParsedImportSample::rpm, &ParsedImportObdValues::rpm);
  visit(&ParsedImportSample::throttlePlate, &ParsedImportObdValues::throttlePlate);
  visit(&ParsedImportSample::acceleratorPedal, &ParsedImportObdValues::acceleratorPedal);
  visit(&ParsedImportSample::brake, &ParsedImportObdValues::brake);
  visit(&ParsedImportSample::engineLoad, &ParsedImportObdValues::engineLoad);
  visit(&ParsedImportSample::gear, &ParsedImportObdValues::gear);
  visit(&ParsedImportSample::coolant, &ParsedImportObdValues::coolant);
}

// Gathers the mapped readings by time, clears the file's own OBD columns, fills the rows that
// exist at those times and appends a row for each time that has none.
ParsedImportSamples rebuildSamples(ParsedImportSamples samples,
                                   const std::vector<std::pair<ImportChannelTarget, Series>>& sampleSeries) {
  // Insertion-ordered index from time to the mapped OBD values at that time.
  std::vector<std::pair<std::int64_t, ObdRow>> rows;
  std::unordered_map<std::int64_t, size_t> rowAt;
  for (const auto& [target, series] : sampleSeries) {
    for (const Reading& reading : series) {
      // The index stored is the place the new row is about to take. With times 100 and 250 in one
      // series they get rows 0 and 1, and a reading at 100 from another target then finds row 0
      // again.
      auto [it, inserted] = rowAt.try_emplace(reading.elapsedMs, rows.size());
      if (inserted) rows.emplace_back(reading.elapsedMs, ObdRow{});
      // Two readings of one target at the same time share this slot, and the later one in the
      // series stays.
      rows[it->second].second[static_cast<size_t>(target)] = reading.value;
    }
  }
  // The file's own OBD fields are replaced whole: a row without a mapped value at its time has none.
  forEachObdField([&](auto field, auto) { samples.clearColumn(field); });
  std::unordered_set<std::int64_t> sampleTimes;
  const auto times = samples.elapsedMs();
  for (std::size_t i = 0; i < times.size(); ++i) {
    sampleTimes.insert(times[i]);
    const auto it = rowAt.find(times[i]);
    if (it == rowAt.end()) continue;
    const ParsedImportObdValues values = mappedObd(&rows[it->second].second);
    forEachObdField([&](auto field, auto value) {
      // Only fields with a mapped value are written, so the others stay as the clearing above left
      // them.
      if (values.*value) samples.heldColumn(field)[i] = values.*value;
    });
  }
  bool added = false;
  for (const auto& [elapsedMs, row] : rows) {
    // These times were already filled in place above; a second row would duplicate them.
    if (sampleTimes.contains(elapsedMs)) continue;
    ParsedImportSample sample;
    sample.elapsedMs = elapsedMs;
    samples.push_back(sample.withObdChannels(mappedObd(&row)));
    added = true;
  }
  // New rows were appended behind the existing ones whatever their time, so the columns have to be
  // finalized again. Without new rows the times are unchanged and that work is skipped.
  if (added) return finalizeSampleColumns(std::move(samples));
  return samples;
}

}  // namespace

ParsedImportSession applyImportChannelMapping(ParsedImportSession session, const ImportChannelMapping& mapping) {
  if (mapping.isEmpty()) return session;

  const std::map<ImportChannelTarget, Series> canonical = extractCanonicalSeries(session);
  // These pointers refer to elements of session.extraChannels. They are last used in the
  // assignment loop, before the elements are moved out further down.
  const std::map<std::string, const ParsedImportExtraChannel*> extrasById = extrasBySlug(session);
  const ImportChannelMappingPlan plan = planImportChannelMapping(
      mapping, [&](const std::string& id) { return extrasById.contains(id); },
      [&](ImportChannelTarget target) { return canonical.contains(target); });

  std::map<ImportChannelTarget, MappedSeries> mapped;
  std::int64_t outOfRange = 0;
  for (const auto& [target, source] : plan.assignments) {
    if (const auto* extraRef = std::get_if<ImportExtraChannelRef>(&source)) {
      const ParsedImportExtraChannel& extra = *extrasById.at(extraRef->id);
      const CanUnitConversion conversion = importUnitConversionFor(target, extra.unit);
      Series converted = seriesOf(extra);
      // Conversion comes before the range filter, because the plausible range is checked on values
      // in the target's unit, not the file's.
      for (Reading& reading : converted) reading.value = applyCanUnitConversion(conversion, reading.value);
      mapped[target] = {plausible(target, converted, outOfRange), false};
    } else {
      const ImportChannelTarget from = std::get<ImportCanonicalChannelRef>(source).target;
      if (from == target) {
        // A target assigned to itself keeps its readings unfiltered and is marked as its own, so
        // the original series can be carried over below.
        mapped[target] = {canonical.at(from), true};
      } else {
        // Data moved from another canonical target is checked against the range of the target it
        // lands on.
        mapped[target] = {plausible(target, canonical.at(from), outOfRange), false};
      }
    }
  }
  for (ImportChannelTarget target : kImportChannelTargets) {
    // A target without a decision keeps its own data unless the plan lists that data as reused
    // elsewhere. One with a decision is left to the assignments, even if they gave it nothing.
    if (mapping.hasDecisionFor(target) || plan.reusedCanonicalTargets.contains(target)) continue;
    if (auto it = canonical.find(target); it != canonical.end()) mapped[target] = {it->second, true};
  }

  std::vector<ParsedImportExtraChannel> kept;
  std::set<std::string> usedNames;
  for (auto& extra : session.extraChannels) {
    if (extra.values.empty()) continue;
    std::string slug = ParsedImportExtraChannel::slugify(extra.id);
    // A channel bound to a target now lives there, so it no longer appears among the extras. The
    // comparison is by slug, the key the plan was given.
    if (plan.boundExtraIds.contains(slug)) continue;
    usedNames.insert(std::move(slug));
    kept.push_back(std::move(extra));
  }
  std::vector<ParsedImportExtraChannel> displaced;
  for (ImportChannelTarget target : plan.displacedTargets) {
    const std::string id(idOf(target));
    std::string name = id;
    // Finds a free name among the remaining extras and the channels displaced so far: with "x" and
    // "x_2" taken, the next one becomes "x_3".
    for (int suffix = 2; usedNames.contains(name); ++suffix) name = id + "_" + std::to_string(suffix);
    // Recording the name keeps a later displaced channel from taking it too.
    usedNames.insert(name);
    // The data comes from the canonical copy, since the target itself may already hold something
    // else.
    displaced.push_back(channelOf(name, canonical.at(target), std::string(infoOf(target).unit)));
  }

  std::vector<ImportWarning> warnings = std::move(session.warnings);
  if (outOfRange > 0) warnings.push_back({ImportWarningKind::mappedValuesOutOfRange, outOfRange, std::nullopt});

  std::vector<ParsedImportExtraChannel> extras;
  const size_t before = kept.size() + displaced.size();
  // With a cap of 64, 60 kept and 10 displaced channels make 70: the room for kept ones is 54, all
  // 10 displaced ones stay, and the last 6 kept ones are dropped.
  if (before > kMaxImportExtraChannels) {
    // Displaced canonical data wins over the file's own extra channels.
    const size_t keptRoom = kMaxImportExtraChannels > displaced.size() ? kMaxImportExtraChannels - displaced.size() : 0;
    const size_t keepExtras = std::min(kept.size(), keptRoom);
    const size_t keepDisplaced = std::min(displaced.size(), kMaxImportExtraChannels);
    extras.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.begin() + keepExtras));
    extras.insert(extras.end(), std::make_move_iterator(displaced.begin()),
                  std::make_move_iterator(displaced.begin() + keepDisplaced));
    // The size is read after both inserts, so the difference is exactly the number of channels
    // left out, 6 in that example.
    warnings.push_back({ImportWarningKind::extraChannelsDropped, static_cast<std::int64_t>(before - extras.size()),
                        std::nullopt});
  } else {
    extras = std::move(kept);
    extras.insert(extras.end(), std::make_move_iterator(displaced.begin()), std::make_move_iterator(displaced.end()));
  }

  std::vector<ParsedImportExtraChannel> canonicalSeries;
  std::vector<std::pair<ImportChannelTarget, Series>> sampleSeries;
  for (auto& [target, series] : mapped) {
    // Sample fields are handed to rebuildSamples even when their series is empty; that function
    // clears the columns either way.
    if (isSampleField(target)) {
      sampleSeries.emplace_back(target, std::move(series.readings));
      continue;
    }
    // A series the range filter emptied gives no canonical series, so the target reads as absent.
    if (series.readings.empty()) continue;
    const ParsedImportExtraChannel* own = session.canonicalSeriesFor(idOf(target));
    if (series.ownCanonical && own != nullptr) {
      // The original is copied whole instead of being rebuilt from its readings, so its own unit
      // text survives. session.canonicalSeries is not moved from anywhere in this function, which
      // keeps the lookup valid.
      canonicalSeries.push_back(*own);
    } else {
      canonicalSeries.push_back(channelOf(std::string(idOf(target)), series.readings, std::string(infoOf(target).unit)));
    }
  }

  // The result starts empty and takes over only what is listed here. A field added to
  // ParsedImportSession needs a line of its own, or it comes back at its default.
  ParsedImportSession result;
  result.source = session.source;
  result.metadata = std::move(session.metadata);
  result.lapBoundaries = std::move(session.lapBoundaries);
  result.samples = rebuildSamples(std::move(session.samples), sampleSeries);
  result.extraChannels = std::move(extras);
  result.canonicalSeries = std::move(canonicalSeries);
  result.warnings = std::move(warnings);
  result.untimedClockStepsMs = std::move(session.untimedClockStepsMs);
  return result;
}

// Follows the mapping without touching a value: it collects the times fed to sample fields, finds
// those that have no row yet, and puts the combined times through finalizedSampleOrder.
std::optional<MappedImportTimeline> mappedImportTimeline(const ParsedImportSession& session,
                                                         const ImportChannelMapping& mapping) {
  MappedImportTimeline timeline;
  // This is the answer whenever no rows are added: the session's own length, with keptRows empty
  // to say that every row stays.
  timeline.durationMs = session.durationMs();
  if (mapping.isEmpty()) return timeline;

  const std::map<std::string, const ParsedImportExtraChannel*> extras = extrasBySlug(session);
  const ImportChannelMappingPlan plan = planImportChannelMapping(
      mapping, [&](const std::string& id) { return extras.contains(id); },
      [&](ImportChannelTarget target) { return hasCanonicalData(session, target); });
  // The sample fields fed from readings with times of their own: an extra channel or a canonical series.
  // A sample field fed from another sample field has the rows' own times.
  std::map<ImportChannelTarget, std::span<const std::int64_t>> fedTimes;
  for (const auto& [target, source] : plan.assignments) {
    if (!isSampleField(target)) continue;
    if (const auto* extraRef = std::get_if<ImportExtraChannelRef>(&source)) {
      // All reading times count here, as plausible() drops nothing for a sample field.
      fedTimes[target] = readingTimes(*extras.at(extraRef->id));
    } else if (const ImportChannelTarget from = std::get<ImportCanonicalChannelRef>(source).target;
               isSampleField(from)) {
      fedTimes.erase(target);
    } else {
      // The dereference relies on the plan assigning only sources its presence test accepts;
      // hasCanonicalData is false where there is no series.
      fedTimes[target] = readingTimes(*session.canonicalSeriesFor(idOf(from)));
    }
  }
  const auto times = session.samples.elapsedMs();
  // Equal neighbours count as out of order too: 0, 100, 100 fails and 0, 100, 200 passes. The
  // binary search and the reasoning that no rows merge both need strictly rising times.
  const bool inOrder = std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end();
  if (!inOrder) {
    const bool fedAny =
        std::any_of(fedTimes.begin(), fedTimes.end(), [](const auto& fed) { return !fed.second.empty(); });
    // Added rows cannot be worked out here when the times are unordered. With no fed readings
    // nothing is added, and the unchanged timeline still holds.
    if (fedAny) return std::nullopt;
    return timeline;
  }
  // The rows the mapping adds: a time with a mapped reading and no row, in the order the mapping adds them.
  std::vector<std::int64_t> added;
  std::unordered_set<std::int64_t> addedTimes;
  for (const auto& [target, fed] : fedTimes) {
    for (const std::int64_t time : fed) {
      if (std::binary_search(times.begin(), times.end(), time)) continue;
      // Several targets may be fed at the same time, but they share one row, so a time is added
      // only on first sight.
      if (addedTimes.insert(time).second) added.push_back(time);
    }
  }
  if (added.empty()) return timeline;

  // The mapped session finishes its rows, the added ones after the session's own: the same walk on the times.
  std::vector<std::int64_t> allTimes;
  allTimes.reserve(times.size() + added.size());
  allTimes.insert(allTimes.end(), times.begin(), times.end());
  allTimes.insert(allTimes.end(), added.begin(), added.end());
  const ImportSampleOrder order = finalizedSampleOrder(allTimes);
  if (order.keepsEveryRow) {
    // allTimes cannot be empty at this point, because at least one time was added.
    timeline.durationMs = allTimes.back();
    return timeline;
  }
  // Every time is distinct (the session's own are, and none is added twice or where a row is), so no rows
  // merge, and the session's rows keep their order among the rest.
  const auto own = static_cast<std::uint32_t>(times.size());
  std::vector<std::uint32_t> kept;
  for (const auto row : order.order) {
    // Positions below own are the session's rows, the rest are added ones. With 3 own rows, an
    // order of 0, 3, 1, 2 keeps 0, 1, 2.
    if (row < own) kept.push_back(row);
  }
  std::optional<std::uint32_t> last;
  if (!order.order.empty()) last = order.order.back();
  // The last row in the final order sets the length, whether it is an added one or the session's
  // own; with no row left the length is 0.
  timeline.durationMs = last ? allTimes[*last] : 0;
  timeline.keptRows = std::move(kept);
  return timeline;
}

}  // namespace quorvane::session_import
