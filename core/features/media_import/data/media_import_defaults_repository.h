#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include "core/features/media_import/domain/media_import_defaults.h"

namespace quorvane::media_import {

// Where the media-import defaults are kept: on this device, or on this device mirrored to the account.
class MediaImportDefaultsRepository : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~MediaImportDefaultsRepository() override = default;

  // The stored defaults; the built-in ones when nothing usable is stored.
  virtual MediaImportDefaults current() = 0;
  // Stores the defaults; fails when the store refused them.
  virtual QCoro::Task<void> save(MediaImportDefaults defaults) = 0;

 signals:
  // Later changes only, never the value at the time of connecting.
  void changed(quorvane::media_import::MediaImportDefaults defaults);
};

}  // namespace quorvane::media_import
