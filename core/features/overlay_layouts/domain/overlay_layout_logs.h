#pragma once

#include "core/platform/logging/app_log.h"

namespace quorvane::overlay_layouts {

// The loggers of the layout library's sync and of the layout editor.
inline const AppLogger& videoLayoutSyncLog() { return AppLog::of("video_layout_sync"); }
inline const AppLogger& videoLayoutEditorLog() { return AppLog::of("video_layout_editor"); }

// A flag as the log lines of these scopes write it.
constexpr const char* logFlagText(bool value) { return value ? "true" : "false"; }

}  // namespace quorvane::overlay_layouts
