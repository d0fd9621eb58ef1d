#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_import/domain/import_channel_mapping.h"
#include "core/features/session_import/domain/import_channel_source_ref.h"
#include "core/features/session_import/domain/import_channel_target.h"
#include "core/features/session_import/domain/import_warning.h"
#include "core/features/session_import/domain/parsed_import_session.h"

namespace quorvane::session_import {

// An import keeps at most this many extra channels.
inline constexpr size_t kMaxImportExtraChannels = 64;

// One channel of a file that a target can be bound to.
struct ImportBindableChannel {
  ImportChannelSourceRef source;
  std::string unit;  // the target's unit for a canonical channel, the channel's own for an extra one
  std::int64_t sampleCount = 0;
  double minValue = 0;
  double maxValue = 0;
  // Canonical channels only: the file column the parser bound to the canonical id.
  std::optional<std::string> sourceName;

  bool operator==(const ImportBindableChannel&) const = default;
};

// Every bindable channel of one parsed session: canonical channels in target order, then extra channels in
// the session's order.
class ImportChannelInventory {
 public:
  std::vector<ImportBindableChannel> channels;

  // The first channel whose source equals `source`; null otherwise.
  const ImportBindableChannel* channelFor(const ImportChannelSourceRef& source) const;
  // The source that will feed the target under the mapping; none when nothing will.
  std::optional<ImportChannelSourceRef> effectiveSourceFor(ImportChannelTarget target,
                                                           const ImportChannelMapping& mapping) const;
  std::vector<ImportBindableChannel> extraChannels() const;
  // Extra channels the import keeps (at most 64) and drops.
  size_t effectiveExtraChannelCount(const ImportChannelMapping& mapping) const;
  size_t droppedExtraChannelCount(const ImportChannelMapping& mapping) const;

 private:
  size_t keptExtraChannelsBeforeCap(const ImportChannelMapping& mapping) const;
};

ImportChannelInventory describeImportChannels(const ParsedImportSession& session);

// The sample's value of a sample-field target (whole numbers as decimals); none for series targets.
std::optional<double> sampleFieldValueOf(const ParsedImportSample& sample, ImportChannelTarget target);

// Calls `visit(elapsedMs, value)` for every row holding a value of the sample-field target, in row order
// (whole numbers as decimals); nothing for series targets. Reads the one column alone.
template <typename Visit>
void forEachSampleFieldValue(const ParsedImportSamples& samples, ImportChannelTarget target, Visit&& visit) {
  const auto times = samples.elapsedMs();
  const auto walk = [&](const auto& column) {
    const auto values = column.values();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i]) visit(times[i], static_cast<double>(*values[i]));
    }
  };
  switch (target) {
    case ImportChannelTarget::rpm: return walk(samples.column(&ParsedImportSample::rpm));
    case ImportChannelTarget::throttlePlate: return walk(samples.column(&ParsedImportSample::throttlePlate));
    case ImportChannelTarget::acceleratorPedal: return walk(samples.column(&ParsedImportSample::acceleratorPedal));
    case ImportChannelTarget::brake: return walk(samples.column(&ParsedImportSample::brake));
    case ImportChannelTarget::engineLoad: return walk(samples.column(&ParsedImportSample::engineLoad));
    case ImportChannelTarget::gear: return walk(samples.column(&ParsedImportSample::gear));
    case ImportChannelTarget::coolant: return walk(samples.column(&ParsedImportSample::coolant));
    default: return;
  }
}

// Per target, how many of the readings the mapping moves onto it fall outside its plausible range (after
// unit conversion for extra sources). Sample-field targets are never counted; only counts above 0 appear.
std::map<ImportChannelTarget, std::int64_t> mappedReadingsOutOfRange(const ParsedImportSession& session,
                                                                     const ImportChannelInventory& inventory,
                                                                     const ImportChannelMapping& mapping);

// The warnings the import will raise for a mapping, for showing before it runs.
std::vector<ImportWarning> previewImportChannelMappingWarnings(
    const ImportChannelInventory& inventory, const ImportChannelMapping& mapping,
    const std::map<ImportChannelTarget, std::int64_t>& outOfRangeCounts);

}  // namespace quorvane::session_import
