#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/features/media_import/data/media_import_defaults_repository.h"
#include "core/features/session_video/data/video_export_codec_store.h"
#include "desktop/features/diagnostics/error_report_consent.h"
#include "desktop/features/settings/diagnostic_log_clipboard.h"
#include "desktop/platform/desktop_app_version.h"
#include "desktop/platform/desktop_update_feed.h"
#include "desktop/platform/desktop_update_track_store.h"
#include "desktop/platform/desktop_updater.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quorvane::media_import {
class MediaImportDefaultsSettingsModel;
}

namespace quorvane::desktop {

class DesktopSettingRow;

// What the settings page needs of the updater: the track it stands on and the switch to another.
class SettingsUpdateTrackSource {
 public:
  virtual ~SettingsUpdateTrackSource() = default;
  virtual DesktopUpdateTrack track() const = 0;
  virtual QCoro::Task<UpdateTrackChange> setTrack(DesktopUpdateTrack track) = 0;
};

// The application's updater as that source.
class DesktopUpdaterTrackSource final : public SettingsUpdateTrackSource {
 public:
  explicit DesktopUpdaterTrackSource(DesktopUpdater& updater) : updater_(&updater) {}
  DesktopUpdateTrack track() const override { return updater_->track(); }
  QCoro::Task<UpdateTrackChange> setTrack(DesktopUpdateTrack track) override { return updater_->setTrack(track); }

 private:
  DesktopUpdater* updater_;
};

// The stored wish to export in H.265; absent from the application until it has a video export service.
using session_video::VideoExportCodecStore;

// Asks the export engine whether this computer can encode H.265.
using HevcSupportQuery = std::function<QCoro::Task<bool>()>;

// The untitled last group: "Version 0.3.18 (202611031317)". Takes no space until the version is known,
// and none at all when it cannot be read.
class SettingsAppVersion : public QWidget {
  Q_OBJECT

 public:
  using Resolver = std::function<DesktopAppVersion()>;
  explicit SettingsAppVersion(Resolver resolve, QWidget* parent = nullptr);

  std::optional<DesktopAppVersion> version() const { return version_; }

 private:
  void load();

  Resolver resolve_;
  std::optional<DesktopAppVersion> version_;
};

// "Receive beta updates": switches the updater's track and stores it.
class UpdateTrackSection : public QWidget {
  Q_OBJECT

 public:
  UpdateTrackSection(std::shared_ptr<SettingsUpdateTrackSource> updater, DesktopUpdateTrackStore* store,
                     DesktopShowMessage snackBarHost, QWidget* parent = nullptr);

  QCheckBox* betaSwitch() const { return switch_; }
  bool busy() const { return busy_; }
  QCoro::Task<void> setBeta(bool beta);
  // Ends or starts a change; an ended change shows the updater's track again.
  void setBusy(bool busy);

 private:
  void rebuild();

  std::shared_ptr<SettingsUpdateTrackSource> updater_;
  DesktopUpdateTrackStore* store_;
  DesktopShowMessage snackBarHost_;
  DesktopUpdateTrack track_;
  bool busy_ = false;
  QCheckBox* switch_;
};

// "Export in H.265 (HEVC)".
class VideoExportCodecSection : public QWidget {
  Q_OBJECT

 public:
  VideoExportCodecSection(std::shared_ptr<VideoExportCodecStore> store, HevcSupportQuery query,
                          QWidget* parent = nullptr);

  QCheckBox* hevcSwitch() const { return switch_; }
  DesktopSettingRow* row() const { return row_; }
  bool loading() const { return loading_; }
  QCoro::Task<void> setPreferHevc(bool preferHevc);

 private:
  QCoro::Task<void> load();
  void rebuild();

  std::shared_ptr<VideoExportCodecStore> store_;
  HevcSupportQuery query_;
  std::optional<bool> preferHevc_;
  std::optional<bool> supported_;
  bool loading_ = true;
  bool saving_ = false;
  DesktopSettingRow* row_;
  QCheckBox* switch_;
};

// The two groups of import defaults, following the settings model over the repository.
class MediaImportDefaultsSection : public QWidget {
  Q_OBJECT

 public:
  MediaImportDefaultsSection(media_import::MediaImportDefaultsRepository& repository, QWidget* parent = nullptr);
  ~MediaImportDefaultsSection() override;

  media_import::MediaImportDefaultsSettingsModel& model() const { return *model_; }

 private:
  void rebuild();
  void save(const media_import::MediaImportDefaults& defaults);

  media_import::MediaImportDefaultsSettingsModel* model_;
  QCheckBox* blend_;
  QPushButton* rumbleLeft_;
  QPushButton* rumbleRight_;
  QCheckBox* autoBalance_;
  QCheckBox* recordingRumble_;
};

// The import defaults surface: back button, title, and the section in a scrolling list.
class ImportDefaultsSurface : public QWidget {
  Q_OBJECT

 public:
  ImportDefaultsSurface(media_import::MediaImportDefaultsRepository& repository, std::function<void()> back,
                        QWidget* parent = nullptr);
};

// "Share error reports", with the consent's save-failure line under it while its last save failed.
class ErrorReportConsentRow : public QWidget {
  Q_OBJECT

 public:
  ErrorReportConsentRow(std::shared_ptr<ErrorReportConsent> consent, QWidget* parent = nullptr);

  QCheckBox* consentSwitch() const { return switch_; }

 private:
  void rebuild();

  std::shared_ptr<ErrorReportConsent> consent_;
  QCheckBox* switch_;
  QWidget* saveFailed_;
};

// A switch as the settings rows use it.
QCheckBox* makeSettingsSwitch(const QString& objectName, QWidget* parent = nullptr);

}  // namespace quorvane::desktop
