#pragma once

#include <cstdint>
#include <string>

#include "core/features/cloud/domain/cloud_document_schema.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

// The check a store makes on the document it read inside its rewrite transaction: when the stored
// document declares a newer schema than `supportedVersion`, logs the refusal on the store's logger and
// throws CloudDocumentSchemaNewerException with the document's label ("session document"), so the
// transaction ends before anything is written.
void refuseNewerCloudDocument(const AppLogger& log, const CloudMap* stored, std::int64_t supportedVersion,
                              const std::string& label);

}  // namespace quorvane::cloud
