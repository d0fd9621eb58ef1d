/*
 * Turns a user's choice into an edited mapping, the loss figures that follow from it, and a call
 * to the owner. Construction copies the item's mapping, or starts from an empty one, and measures
 * it; later changes run through choose() or reset() into apply(), which stores, measures and
 * notifies in that order. Which source feeds a target is worked out on demand from the inventory
 * and the mapping, while rejected_ and losses_ are cached and match mapping_ as last measured.
 */
#include "desktop/features/session_import/desktop_import_channel_mapping_state.h"

#include <algorithm>
#include <array>

#include "core/features/session_import/domain/import_source_app.h"

namespace quorvane::desktop {

using session_import::ImportBindableChannel;
using session_import::ImportCanonicalChannelRef;
using session_import::ImportChannelMapping;
using session_import::ImportChannelTarget;
using session_import::ImportChannelTargetGroup;
using session_import::ImportWarningKind;

// Built on the first call and shared by every instance. A target whose group is absent from the
// array below would not be listed, and the constructor's front() needs at least one entry.
const std::vector<ImportChannelTarget>& DesktopImportChannelMappingState::targets() {
  static const std::vector<ImportChannelTarget> ordered = [] {
    constexpr std::array groups{ImportChannelTargetGroup::engine,       ImportChannelTargetGroup::driver,
                                ImportChannelTargetGroup::temperatures, ImportChannelTargetGroup::pressures,
                                ImportChannelTargetGroup::fuelAndElectrical, ImportChannelTargetGroup::tyres};
    std::vector<ImportChannelTarget> list;
    for (auto group : groups) {
      for (auto target : session_import::kImportChannelTargets) {
        if (session_import::infoOf(target).group == group) list.push_back(target);
      }
    }
    return list;
  }();
  return ordered;
}

// The item must not be null. item_ is declared before mapping_, so it is already set when mapping_
// reads through it. The callback is not called for this first measurement.
DesktopImportChannelMappingState::DesktopImportChannelMappingState(session_import::SessionImportItemPtr item,
                                                                   MappingChanged onMappingChanged)
    : item_(std::move(item)),
      onMappingChanged_(std::move(onMappingChanged)),
      mapping_(item_->channelMapping ? *item_->channelMapping : ImportChannelMapping()),
      selected_(targets().front()) {
  measureLosses();
}

std::int64_t DesktopImportChannelMappingState::rejectedFor(ImportChannelTarget target) const {
  const auto found = rejected_.find(target);
  return found == rejected_.end() ? 0 : found->second;
}

bool DesktopImportChannelMappingState::isMapped(ImportChannelTarget target) const {
  return inventory().effectiveSourceFor(target, mapping_).has_value();
}

ImportChannelChoice DesktopImportChannelMappingState::choiceFor(ImportChannelTarget target) const {
  const auto source = inventory().effectiveSourceFor(target, mapping_);
  if (!source) return ImportChannelFixedChoice::notMapped;
  // A target explicitly assigned its own channel also reads as automatic, since the effective
  // source is compared, not the stored decision.
  if (*source == session_import::ImportChannelSourceRef(ImportCanonicalChannelRef{target})) {
    return ImportChannelFixedChoice::automatic;
  }
  return *source;
}

const ImportBindableChannel* DesktopImportChannelMappingState::ownChannel(ImportChannelTarget target) const {
  return inventory().channelFor(ImportCanonicalChannelRef{target});
}

std::vector<const ImportBindableChannel*> DesktopImportChannelMappingState::otherChannels(
    ImportChannelTarget target) const {
  const auto* own = ownChannel(target);
  std::vector<const ImportBindableChannel*> others;
  for (const auto& channel : inventory().channels) {
    // Compared by address, so channelFor() has to point into this same vector. With no own channel
    // the pointer is null and every channel is listed.
    if (&channel != own) others.push_back(&channel);
  }
  return others;
}

void DesktopImportChannelMappingState::choose(const ImportChannelChoice& choice) {
  if (const auto* fixed = std::get_if<ImportChannelFixedChoice>(&choice)) {
    apply(*fixed == ImportChannelFixedChoice::automatic ? mapping_.withAutomaticSource(selected_)
                                                         : mapping_.withAssignment(selected_, std::nullopt));
    return;
  }
  apply(mapping_.withExclusiveAssignment(selected_, std::get<session_import::ImportChannelSourceRef>(choice)));
}

void DesktopImportChannelMappingState::apply(ImportChannelMapping mapping) {
  mapping_ = std::move(mapping);
  // Measured before the callback runs, so a listener that reads this state sees losses for the new
  // mapping.
  measureLosses();
  if (onMappingChanged_) onMappingChanged_(mapping_);
}

void DesktopImportChannelMappingState::measureLosses() {
  // Has to come first: the warnings below are computed from these counts.
  rejected_ = session_import::mappedReadingsOutOfRange(item_->parsed, inventory(), mapping_);
  losses_ = session_import::previewImportChannelMappingWarnings(inventory(), mapping_, rejected_);
}

LogFields DesktopImportChannelMappingState::openedLogFields() const {
  return {{"source", std::string(session_import::idOf(item_->parsed.source))},
          {"channels", static_cast<std::int64_t>(inventory().channels.size())}};
}

LogFields DesktopImportChannelMappingState::closedLogFields() const {
  std::int64_t outOfRange = 0;
  std::int64_t dropped = 0;
  for (const auto& loss : losses_) {
    // A warning without a count adds nothing: counts of 3, none and 4 log as 7.
    if (loss.kind == ImportWarningKind::mappedValuesOutOfRange) outOfRange += loss.count.value_or(0);
    if (loss.kind == ImportWarningKind::extraChannelsDropped) dropped += loss.count.value_or(0);
  }
  return {{"source", std::string(session_import::idOf(item_->parsed.source))},
          {"decisions", static_cast<std::int64_t>(mapping_.decisions().size())},
          {"outOfRangeReadings", outOfRange},
          {"droppedExtraChannels", dropped}};
}

}  // namespace quorvane::desktop
