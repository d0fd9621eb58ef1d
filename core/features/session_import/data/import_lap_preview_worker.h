#pragma once

#include <QCoro/QCoroTask>

#include "core/features/session_import/domain/import_lap_preview.h"

namespace quorvane::session_import {

// One background job per preview; several may run at once. Whether a result is still wanted is the
// caller's decision once it is back on the main loop.
QCoro::Task<ImportLapPreview> previewImportLapsOnWorker(ImportLapPreviewInput input);

}  // namespace quorvane::session_import
