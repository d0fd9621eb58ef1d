#pragma once
// What the channel mapping dialog shows and does, without widgets: the mapping being edited, the target whose
// sources are listed, and what the mapping would lose. Every change is handed on at once.

#include <cstdint>
#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "core/features/session_import/domain/import_channel_inventory.h"
#include "core/features/session_import/domain/import_channel_mapping.h"
#include "core/features/session_import/domain/import_channel_target.h"
#include "core/features/session_import/domain/import_warning.h"
#include "core/features/session_import/presentation/session_import_controller.h"
#include "core/platform/logging/log_value.h"

namespace quorvane::desktop {

// The two choices for a target that are not a channel of the file.
enum class ImportChannelFixedChoice { automatic, notMapped };
using ImportChannelChoice = std::variant<ImportChannelFixedChoice, session_import::ImportChannelSourceRef>;

class DesktopImportChannelMappingState {
 public:
  using MappingChanged = std::function<void(const session_import::ImportChannelMapping&)>;

  // Starts from the item's current mapping, so reopening continues where the user left off.
  DesktopImportChannelMappingState(session_import::SessionImportItemPtr item, MappingChanged onMappingChanged);

  // Every target, grouped in the dialog's group order and in declaration order within a group.
  static const std::vector<session_import::ImportChannelTarget>& targets();

  const session_import::SessionImportItem& item() const { return *item_; }
  const session_import::ImportChannelInventory& inventory() const { return item_->channels; }
  const session_import::ImportChannelMapping& mapping() const { return mapping_; }
  session_import::ImportChannelTarget selected() const { return selected_; }
  // Readings each target would drop as implausible (only positive counts).
  const std::map<session_import::ImportChannelTarget, std::int64_t>& rejected() const { return rejected_; }
  std::int64_t rejectedFor(session_import::ImportChannelTarget target) const;
  const std::vector<session_import::ImportWarning>& losses() const { return losses_; }

  bool isMapped(session_import::ImportChannelTarget target) const;
  // Automatic when the target's own channel feeds it, "not mapped" without a source, else that source.
  ImportChannelChoice choiceFor(session_import::ImportChannelTarget target) const;
  bool canReset() const { return !mapping_.isEmpty(); }

  // The target's own channel in the file; null when the file has none.
  const session_import::ImportBindableChannel* ownChannel(session_import::ImportChannelTarget target) const;
  // Every other bindable channel, in inventory order.
  std::vector<const session_import::ImportBindableChannel*> otherChannels(
      session_import::ImportChannelTarget target) const;

  void select(session_import::ImportChannelTarget target) { selected_ = target; }
  // Applies the choice to the selected target; a channel is taken away from any other target holding it.
  void choose(const ImportChannelChoice& choice);
  // Every target automatic again.
  void reset() { apply(session_import::ImportChannelMapping()); }

  LogFields openedLogFields() const;
  LogFields closedLogFields() const;

 private:
  void apply(session_import::ImportChannelMapping mapping);
  void measureLosses();

  session_import::SessionImportItemPtr item_;
  MappingChanged onMappingChanged_;
  session_import::ImportChannelMapping mapping_;
  session_import::ImportChannelTarget selected_;
  std::map<session_import::ImportChannelTarget, std::int64_t> rejected_;
  std::vector<session_import::ImportWarning> losses_;
};

}  // namespace quorvane::desktop
