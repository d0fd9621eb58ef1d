#include "desktop/platform/desktop_cloud.h"

#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

DesktopCloud DesktopCloud::open(const std::filesystem::path& dataFolder) {
  DesktopCloud result;
  try {
    result.embedded = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::folderFor(dataFolder));
  } catch (const cloud::CloudException& e) {
    AppLog::of("startup").error("The embedded cloud is unavailable.", {{"code", e.code()}, {"reason", e.message()}});
    return result;
  }
  // Error reports land in a drop box every installation may write to and none may read back.
  result.embedded->setAccessRule([](const std::optional<std::string>& uid, const std::vector<std::string>& segments,
                                    cloud::CloudAccess access) {
    if (access == cloud::CloudAccess::write && segments.size() == 3 && segments[0] == "error_reports") return true;
    return cloud::EmbeddedCloud::ownDataOnly(uid, segments, access);
  });
  result.documents = std::make_shared<cloud::EmbeddedDocumentStore>(result.embedded);
  result.objects = std::make_shared<cloud::EmbeddedObjectStorage>(result.embedded);
  return result;
}

}  // namespace quorvane::desktop
