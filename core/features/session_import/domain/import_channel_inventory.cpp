/*
 * Lists the channels of a session that can be bound, with their counts and bounds, and predicts
 * what a mapping would do to them. describeImportChannels builds the inventory from the session;
 * the questions about sources, kept channels and dropped channels are then answered from the
 * inventory alone, through the same planning function that applying uses. Counting implausible
 * readings still needs the session, and its result is passed to the warning preview.
 */
#include "core/features/session_import/domain/import_channel_inventory.h"

#include <algorithm>

#include "core/features/session_import/domain/import_channel_mapping_plan.h"

namespace quorvane::session_import {

namespace {

// Count and bounds of a run of readings; NaN never replaces a bound once one is set.
struct ReadingStats {
  std::int64_t count = 0;
  double min = 0;
  double max = 0;

  void add(double value) {
    // The first reading sets both bounds. Comparing with the initial 0 instead would give readings
    // of 80 to 90 a minimum of 0.
    if (count == 0) {
      min = value;
      max = value;
    } else {
      if (value < min) min = value;
      if (value > max) max = value;
    }
    ++count;
  }
};

ReadingStats statsOf(const std::vector<double>& values) {
  ReadingStats stats;
  for (double v : values) stats.add(v);
  return stats;
}

// Presence in the inventory stands in for presence in the session. This works because
// describeImportChannels lists only channels that have readings.
ImportChannelMappingPlan planFor(const ImportChannelInventory& inventory, const ImportChannelMapping& mapping) {
  return planImportChannelMapping(
      mapping,
      [&](const std::string& id) { return inventory.channelFor(ImportExtraChannelRef{id}) != nullptr; },
      [&](ImportChannelTarget target) { return inventory.channelFor(ImportCanonicalChannelRef{target}) != nullptr; });
}

}  // namespace

// Integer fields are widened to double, and an unset field stays unset. A target that is no sample
// field falls to the default, so a new sample field needs a case here or it reads as having no
// value.
std::optional<double> sampleFieldValueOf(const ParsedImportSample& sample, ImportChannelTarget target) {
  auto asDouble = [](const auto& field) -> std::optional<double> {
    if (!field) return std::nullopt;
    return static_cast<double>(*field);
  };
  switch (target) {
    case ImportChannelTarget::rpm: return asDouble(sample.rpm);
    case ImportChannelTarget::throttlePlate: return sample.throttlePlate;
    case ImportChannelTarget::acceleratorPedal: return sample.acceleratorPedal;
    case ImportChannelTarget::brake: return sample.brake;
    case ImportChannelTarget::engineLoad: return sample.engineLoad;
    case ImportChannelTarget::gear: return asDouble(sample.gear);
    case ImportChannelTarget::coolant: return asDouble(sample.coolant);
    default: return std::nullopt;
  }
}

const ImportBindableChannel* ImportChannelInventory::channelFor(const ImportChannelSourceRef& source) const {
  for (const auto& channel : channels) {
    // The pointer refers into the channels vector and holds only until that vector changes.
    if (channel.source == source) return &channel;
  }
  return nullptr;
}

std::optional<ImportChannelSourceRef> ImportChannelInventory::effectiveSourceFor(
    ImportChannelTarget target, const ImportChannelMapping& mapping) const {
  // A decision is final: if it names no source, or one the inventory lacks, the target has no data
  // and does not fall back to its own.
  if (mapping.hasDecisionFor(target)) {
    auto source = mapping.sourceFor(target);
    if (source && channelFor(*source) != nullptr) return source;
    return std::nullopt;
  }
  const ImportChannelSourceRef own = ImportCanonicalChannelRef{target};
  for (const auto& [other, source] : mapping.decisions()) {
    // Another target has claimed this one's data, so without a decision of its own this target is
    // left empty.
    if (other != target && source == own) return std::nullopt;
  }
  if (channelFor(own) != nullptr) return own;
  return std::nullopt;
}

std::vector<ImportBindableChannel> ImportChannelInventory::extraChannels() const {
  std::vector<ImportBindableChannel> extras;
  for (const auto& channel : channels) {
    if (std::holds_alternative<ImportExtraChannelRef>(channel.source)) extras.push_back(channel);
  }
  return extras;
}

size_t ImportChannelInventory::keptExtraChannelsBeforeCap(const ImportChannelMapping& mapping) const {
  const ImportChannelMappingPlan plan = planFor(*this, mapping);
  // Data pushed off its target returns as an extra channel, so each displaced target counts as
  // one, next to the extras not bound to any target.
  size_t kept = plan.displacedTargets.size();
  for (const auto& channel : channels) {
    const auto* extra = std::get_if<ImportExtraChannelRef>(&channel.source);
    if (extra != nullptr && !plan.boundExtraIds.contains(extra->id)) ++kept;
  }
  return kept;
}

size_t ImportChannelInventory::effectiveExtraChannelCount(const ImportChannelMapping& mapping) const {
  // With 66 channels before a cap of 64, this gives 64 and droppedExtraChannelCount gives 2.
  return std::min(keptExtraChannelsBeforeCap(mapping), kMaxImportExtraChannels);
}

size_t ImportChannelInventory::droppedExtraChannelCount(const ImportChannelMapping& mapping) const {
  const size_t kept = keptExtraChannelsBeforeCap(mapping);
  // Compared before subtracting, because the sizes are unsigned and a smaller count would wrap
  // round to a huge number.
  return kept > kMaxImportExtraChannels ? kept - kMaxImportExtraChannels : 0;
}

// Gathers the statistics per target first and then lists the channels: canonical ones in the order
// of kImportChannelTargets, followed by the extras in the order the session holds them.
ImportChannelInventory describeImportChannels(const ParsedImportSession& session) {
  std::map<ImportChannelTarget, ReadingStats> stats;
  for (ImportChannelTarget target : kImportChannelTargets) {
    if (!isSampleField(target)) continue;
    ReadingStats fieldStats;
    forEachSampleFieldValue(session.samples, target, [&](std::int64_t, double value) { fieldStats.add(value); });
    stats[target] = fieldStats;
  }
  for (ImportChannelTarget target : kImportChannelTargets) {
    if (isSampleField(target)) continue;
    if (const auto* series = session.canonicalSeriesFor(idOf(target))) stats[target] = statsOf(series->values);
  }

  ImportChannelInventory inventory;
  for (ImportChannelTarget target : kImportChannelTargets) {
    auto it = stats.find(target);
    // Sample fields get an entry even when no row has a value, so the count has to be checked as
    // well as the presence.
    if (it == stats.end() || it->second.count < 1) continue;
    std::optional<std::string> sourceName;
    if (auto name = session.canonicalSourceNames.find(std::string(idOf(target)));
        name != session.canonicalSourceNames.end()) {
      sourceName = name->second;
    }
    inventory.channels.push_back({ImportCanonicalChannelRef{target}, std::string(infoOf(target).unit), it->second.count,
                                  it->second.min, it->second.max, std::move(sourceName)});
  }
  for (const auto& extra : session.extraChannels) {
    if (extra.values.empty()) continue;
    const ReadingStats extraStats = statsOf(extra.values);
    // The reference carries the slug, not the raw id, because mappings and plans look extra
    // channels up by slug.
    inventory.channels.push_back({ImportExtraChannelRef{ParsedImportExtraChannel::slugify(extra.id)}, extra.unit,
                                  extraStats.count, extraStats.min, extraStats.max, std::nullopt});
  }
  return inventory;
}

// Counts per target the readings that applying the mapping would filter out, by running the same
// conversions and range checks without building any series.
std::map<ImportChannelTarget, std::int64_t> mappedReadingsOutOfRange(const ParsedImportSession& session,
                                                                     const ImportChannelInventory& inventory,
                                                                     const ImportChannelMapping& mapping) {
  std::map<ImportChannelTarget, std::int64_t> counts;
  if (mapping.isEmpty()) return counts;
  std::map<std::string, const ParsedImportExtraChannel*> extrasById;
  for (const auto& extra : session.extraChannels) {
    // A later channel with the same slug replaces the earlier one, the same choice applying makes,
    // so both look at the same data.
    if (!extra.values.empty()) extrasById[ParsedImportExtraChannel::slugify(extra.id)] = &extra;
  }
  const ImportChannelMappingPlan plan = planFor(inventory, mapping);
  for (const auto& [target, source] : plan.assignments) {
    // Applying does not range-filter sample fields, so there is nothing to count for them.
    if (isSampleField(target)) continue;
    std::int64_t count = 0;
    if (const auto* extraRef = std::get_if<ImportExtraChannelRef>(&source)) {
      auto it = extrasById.find(extraRef->id);
      if (it != extrasById.end()) {
        const ParsedImportExtraChannel& extra = *it->second;
        const CanUnitConversion conversion = importUnitConversionFor(target, extra.unit);
        // Only readings with both a time and a value count, as only those are moved.
        const size_t n = std::min(extra.elapsedMs.size(), extra.values.size());
        for (size_t i = 0; i < n; ++i) {
          if (!isPlausibleFor(target, applyCanUnitConversion(conversion, extra.values[i]))) ++count;
        }
      }
    } else {
      const ImportChannelTarget from = std::get<ImportCanonicalChannelRef>(source).target;
      // A target that keeps its own data is not filtered.
      if (from == target) continue;
      if (isSampleField(from)) {
        const ImportChannelTarget onto = target;  // a structured binding is no lambda capture for clang 14
        forEachSampleFieldValue(session.samples, from, [&](std::int64_t, double value) {
          if (!isPlausibleFor(onto, value)) ++count;
        });
      } else if (const auto* series = session.canonicalSeriesFor(idOf(from))) {
        const size_t n = std::min(series->elapsedMs.size(), series->values.size());
        for (size_t i = 0; i < n; ++i) {
          if (!isPlausibleFor(target, series->values[i])) ++count;
        }
      }
    }
    // Targets with nothing out of range get no entry, so an empty map means the mapping loses no
    // readings this way.
    if (count > 0) counts[target] = count;
  }
  return counts;
}

std::vector<ImportWarning> previewImportChannelMappingWarnings(
    const ImportChannelInventory& inventory, const ImportChannelMapping& mapping,
    const std::map<ImportChannelTarget, std::int64_t>& outOfRangeCounts) {
  // Gives the same two kinds of warning in the same order as applying does: first one total over
  // all targets, then the number of extra channels beyond the cap.
  std::vector<ImportWarning> warnings;
  if (mapping.isEmpty()) return warnings;
  std::int64_t outOfRange = 0;
  for (const auto& [target, count] : outOfRangeCounts) outOfRange += count;
  if (outOfRange > 0) warnings.push_back({ImportWarningKind::mappedValuesOutOfRange, outOfRange, std::nullopt});
  const size_t dropped = inventory.droppedExtraChannelCount(mapping);
  if (dropped > 0) {
    warnings.push_back({ImportWarningKind::extraChannelsDropped, static_cast<std::int64_t>(dropped), std::nullopt});
  }
  return warnings;
}

}  // namespace quorvane::session_import
