#pragma once
// Localised texts about the channels of an imported logger file: what a target is called, which source feeds
// it, the one-line detail of a bindable channel and the texts of import warnings.

#include <optional>
#include <string>
#include <string_view>

#include "core/features/session_import/domain/import_channel_inventory.h"
#include "core/features/session_import/domain/import_channel_mapping.h"
#include "core/features/session_import/domain/import_channel_target.h"
#include "core/features/session_import/domain/import_warning.h"
#include "l10n/app_localizations.h"

namespace quorvane::l10n {

std::string_view importChannelTargetLabel(session_import::ImportChannelTarget target, const AppLocalizations& texts);
std::string_view importChannelGroupLabel(session_import::ImportChannelTargetGroup group, const AppLocalizations& texts);

// A canonical source is named by its target's label; an extra channel by its id, unchanged (it comes from the
// file).
std::string importChannelSourceLabel(const session_import::ImportChannelSourceRef& source, const AppLocalizations& texts);

// "Not mapped" without a source; the source's label when the user chose it; otherwise "Auto", with the file's
// column name after a middle dot when the inventory knows it.
std::string importChannelSourceSummary(session_import::ImportChannelTarget target,
                                       const session_import::ImportChannelInventory& inventory,
                                       const session_import::ImportChannelMapping& mapping,
                                       const AppLocalizations& texts);

// Column name, unit (when it says something the name does not), value range and sample count, joined by
// " · ". `locale` is a language tag ("en", "de_CH") for the number format.
std::string importChannelDetail(const session_import::ImportBindableChannel& channel, const AppLocalizations& texts,
                                std::string_view locale);

// A decimal in the locale's format with exactly `fractionDigits` decimals.
std::string formatLocaleDecimal(double value, int fractionDigits, std::string_view locale);

std::string importWarningText(const session_import::ImportWarning& warning, const AppLocalizations& texts);

}  // namespace quorvane::l10n
