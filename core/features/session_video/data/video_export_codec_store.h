#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "core/platform/preferences/preferences_store.h"

namespace quorvane::session_video {

// The member's wish to export in H.265 (HEVC). The settings page reads and writes it; the export
// preparation reads it.
class VideoExportCodecStore {
 public:
  virtual ~VideoExportCodecStore() = default;
  virtual QCoro::Task<bool> loadPreferHevc() = 0;
  // Fails when the wish could not be stored.
  virtual QCoro::Task<void> savePreferHevc(bool preferHevc) = 0;
};

// The wish as the boolean preference "videoExport.preferHevc"; unset reads as false. A save the
// preferences store refuses throws VideoExportCodecSaveError, so the settings page can put its switch back.
class SharedPreferencesVideoExportCodecStore final : public VideoExportCodecStore {
 public:
  static constexpr std::string_view kPreferenceKey = "videoExport.preferHevc";

  explicit SharedPreferencesVideoExportCodecStore(PreferencesStore::Ptr preferences)
      : preferences_(std::move(preferences)) {}

  QCoro::Task<bool> loadPreferHevc() override;
  QCoro::Task<void> savePreferHevc(bool preferHevc) override;

 private:
  PreferencesStore::Ptr preferences_;
};

class VideoExportCodecSaveError : public std::runtime_error {
 public:
  VideoExportCodecSaveError() : std::runtime_error("The export codec preference could not be stored.") {}
};

}  // namespace quorvane::session_video
