#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>

#include "core/features/media_import/data/media_import_defaults_repository.h"

namespace quorvane::media_import {

// The defaults the settings screen shows: the repository's current value, following its changes. An edit
// is shown at once and then stored; a failed save is logged and the edited value stays on screen.
class MediaImportDefaultsSettingsModel : public QObject {
  Q_OBJECT

 public:
  explicit MediaImportDefaultsSettingsModel(MediaImportDefaultsRepository& repository, QObject* parent = nullptr);
  ~MediaImportDefaultsSettingsModel() override;

  const MediaImportDefaults& value() const { return value_; }

  // Applies the change to the current value; an unchanged result does nothing.
  QCoro::Task<void> update(std::function<MediaImportDefaults(const MediaImportDefaults&)> change);

  // Stops following the repository; later changes are ignored.
  void dispose();
  bool isDisposed() const { return disposed_; }

 signals:
  void valueChanged();

 private:
  void publish(const MediaImportDefaults& value);

  QPointer<MediaImportDefaultsRepository> repository_;
  QMetaObject::Connection changes_;
  MediaImportDefaults value_;
  bool disposed_ = false;
};

}  // namespace quorvane::media_import
