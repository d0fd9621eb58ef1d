#pragma once

#include <QString>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/refusing_preferences.h"
#include "desktop/features/settings/desktop_settings_sections.h"

namespace quorvane::desktop::settings_testing {

using testing::RefusingPreferences;

// The updater as the page sees it; a build may lack the beta feed.
class FakeUpdater final : public SettingsUpdateTrackSource {
 public:
  DesktopUpdateTrack current = DesktopUpdateTrack::stable;
  bool hasBetaFeed = true;
  bool fails = false;
  std::vector<DesktopUpdateTrack> asked;

  DesktopUpdateTrack track() const override { return current; }
  QCoro::Task<UpdateTrackChange> setTrack(DesktopUpdateTrack track) override {
    asked.push_back(track);
    if (fails) throw std::runtime_error("framework gone");
    if (track == current) co_return UpdateTrackChange::applied;
    if (track == DesktopUpdateTrack::beta && !hasBetaFeed) co_return UpdateTrackChange::refused;
    current = track;
    co_return UpdateTrackChange::applied;
  }
};

class FakeCodecStore final : public VideoExportCodecStore {
 public:
  bool stored = false;
  bool failSaves = false;
  QCoro::Task<bool> loadPreferHevc() override { co_return stored; }
  QCoro::Task<void> savePreferHevc(bool preferHevc) override {
    if (failSaves) throw std::runtime_error("disk full");
    stored = preferHevc;
    co_return;
  }
};

// The snack bars shown, in order.
struct SnackBars {
  std::vector<QString> shown;
  DesktopShowMessage host() {
    return [this](const QString& text) { shown.push_back(text); };
  }
};

}  // namespace quorvane::desktop::settings_testing
