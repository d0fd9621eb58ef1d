#include "l10n/labels/data_folder_labels.h"

#include <cerrno>

namespace quorvane::l10n {

namespace {

// A left-to-right run (a path, the system's English) inside right-to-left text, kept whole and in its own order
// (left-to-right isolate … pop directional isolate); left-to-right text needs none.
std::string isolatedIn(const AppLocalizations& texts, std::string_view text) {
  if (!texts.isRightToLeft()) return std::string(text);
  return "\u2066" + std::string(text) + "\u2069";
}

}  // namespace

std::string dataFolderNotWritableReason(const AppLocalizations& texts, std::error_code reason) {
  if (reason.category() == std::generic_category() || reason.category() == std::system_category()) {
    switch (reason.value()) {
      case EROFS: return std::string(texts.desktopDataFolderReadOnly());
      case EACCES:
      case EPERM: return std::string(texts.desktopDataFolderNoPermission());
      case ENOSPC:
      case EDQUOT: return std::string(texts.desktopDataFolderFull());
      default: break;
    }
  }
  return isolatedIn(texts, reason.message());
}

std::string dataFolderNotWritableBody(const AppLocalizations& texts, std::string_view folder, std::error_code reason) {
  return texts.desktopDataFolderNotWritableBody(isolatedIn(texts, folder), dataFolderNotWritableReason(texts, reason));
}

}  // namespace quorvane::l10n
