#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <string_view>

#include "core/features/session_video/domain/camera_clock_ledger.h"
#include "core/platform/preferences/preferences_store.h"

namespace quorvane::session_video {

// Which camera clock notices the member has been shown, per brand.
class CameraClockLedgerStore {
 public:
  virtual ~CameraClockLedgerStore() = default;
  virtual QCoro::Task<CameraClockLedger> load() = 0;
  // Replaces the stored ledger. Callers order their own saves.
  virtual QCoro::Task<void> save(CameraClockLedger ledger) = 0;
};

// The ledger as one JSON object under "camera_clock_notice_ledger" in the preferences: brand name →
// {"state", "sessionStartedAtMs"}. A damaged text never blocks the notices: it reads as an empty ledger
// (with a debug record on scope "video_sync") and stays as it is until the next save. A failure of the
// preferences store itself reaches the caller.
class PreferencesCameraClockLedgerStore final : public CameraClockLedgerStore {
 public:
  static constexpr std::string_view kPreferenceKey = "camera_clock_notice_ledger";

  explicit PreferencesCameraClockLedgerStore(PreferencesStore::Ptr preferences)
      : preferences_(std::move(preferences)) {}

  QCoro::Task<CameraClockLedger> load() override;
  QCoro::Task<void> save(CameraClockLedger ledger) override;

 private:
  PreferencesStore::Ptr preferences_;
};

}  // namespace quorvane::session_video
