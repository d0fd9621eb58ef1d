/*
 * Guards a rewrite: a normal return lets the caller go on, while a stored document with a newer
 * schema is logged with both label and supported version, then refused by an exception.
 */
#include "core/features/cloud/data/newer_cloud_document_guard.h"

namespace quorvane::cloud {

void refuseNewerCloudDocument(const AppLogger& log, const CloudMap* stored, std::int64_t supportedVersion,
                              const std::string& label) {
  if (!cloudDocumentSchemaIsNewer(stored, supportedVersion)) return;
  log.warning(
      "Cloud document declares a newer schema than this build understands; refusing to rewrite it. Update the app "
      "to push this change.",
      {{"document", label}, {"supportedVersion", supportedVersion}});
  throw CloudDocumentSchemaNewerException(label);
}

}  // namespace quorvane::cloud
