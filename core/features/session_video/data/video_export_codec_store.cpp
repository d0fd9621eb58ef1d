/*
 * Loads and saves the H.265 export preference under one key; neither coroutine awaits anything, so
 * a refused write surfaces through the returned task.
 */
#include "core/features/session_video/data/video_export_codec_store.h"

namespace quorvane::session_video {

QCoro::Task<bool> SharedPreferencesVideoExportCodecStore::loadPreferHevc() {
  co_return preferences_->getBool(kPreferenceKey).value_or(false);
}

QCoro::Task<void> SharedPreferencesVideoExportCodecStore::savePreferHevc(bool preferHevc) {
  if (!preferences_->setBool(kPreferenceKey, preferHevc)) throw VideoExportCodecSaveError();
  co_return;
}

}  // namespace quorvane::session_video
