#pragma once

// Texts of the automatic sync vocabulary for the sync details.

#include <string>
#include <string_view>

#include "core/features/video_sync/domain/video_auto_sync_outcome.h"
#include "l10n/app_localizations.h"

namespace quorvane::l10n {

// The display name of a method ("Sync chirp", "Camera timer", "Phone clock").
std::string videoAutoSyncMethodLabel(const AppLocalizations& l10n, video_sync::VideoAutoSyncMethod method);

// Why a method did not run, after the method's display name ("GoPro GPS — this recording carries no GPS track").
std::string videoAutoSyncUnavailableLabel(const AppLocalizations& l10n, video_sync::VideoAutoSyncUnavailableReason reason,
                                          std::string_view methodName);

}  // namespace quorvane::l10n
