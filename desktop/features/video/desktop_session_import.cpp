#include "desktop/features/video/desktop_session_import.h"

namespace quorvane::desktop {

const char* desktopImportOutcomeKindName(DesktopImportOutcomeKind kind) {
  switch (kind) {
    case DesktopImportOutcomeKind::completed: return "completed";
    case DesktopImportOutcomeKind::failed: return "failed";
    case DesktopImportOutcomeKind::cancelled: return "cancelled";
  }
  return "completed";
}

const char* desktopOfflineCopyKindName(DesktopOfflineCopyKind kind) {
  switch (kind) {
    case DesktopOfflineCopyKind::nothingToCopy: return "nothingToCopy";
    case DesktopOfflineCopyKind::alreadyQueued: return "alreadyQueued";
    case DesktopOfflineCopyKind::busy: return "busy";
    case DesktopOfflineCopyKind::joined: return "joined";
    case DesktopOfflineCopyKind::queued: return "queued";
  }
  return "nothingToCopy";
}

}  // namespace quorvane::desktop
