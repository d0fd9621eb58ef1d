#pragma once

namespace quorvane::host {

inline constexpr const char* kVideoExportChannel = "quorvane/video_export";
inline constexpr const char* kVideoAudioChannel = "quorvane/video_audio";
inline constexpr const char* kPosterFrameChannel = "quorvane/poster_frame";
inline constexpr const char* kRuntimeChannel = "quorvane/runtime";
inline constexpr const char* kFolderAccessChannel = "com.quorvane.desktop/folder_access";
inline constexpr const char* kNativeMenuLocalizationChannel = "com.quorvane.desktop/native_menu_localization";
inline constexpr const char* kAppExitChannel = "com.quorvane.desktop/app_exit";
// Ours, apart from the seven above: the application hands the host the entries of its menu.
inline constexpr const char* kPlatformMenuChannel = "quorvane/platform_menu";

}  // namespace quorvane::host
