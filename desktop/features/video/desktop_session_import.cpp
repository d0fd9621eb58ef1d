/*
 * Turns the import enums into fixed text, each enumerator into its own spelling, through pure
 * functions that share no state. The returned pointers refer to string literals, so callers may
 * keep them and must not free them.
 */
#include "desktop/features/video/desktop_session_import.h"

namespace quorvane::desktop {

const char* desktopImportOutcomeKindName(DesktopImportOutcomeKind kind) {
  switch (kind) {
    case DesktopImportOutcomeKind::completed: return "completed";
    case DesktopImportOutcomeKind::failed: return "failed";
    case DesktopImportOutcomeKind::cancelled: return "cancelled";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer. The switch
  // has no default label, so a compiler that warns about switches can point out an enumerator
  // added without a case.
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

const char* desktopImportSourceName(DesktopImportSource source) {
  // Anything other than goProUsb reads as "folder", so a third source would get that name until
  // this line tells it apart.
  return source == DesktopImportSource::goProUsb ? "goProUsb" : "folder";
}

const char* desktopImportActivityKindName(DesktopImportActivityKind kind) {
  switch (kind) {
    case DesktopImportActivityKind::session: return "session";
    case DesktopImportActivityKind::day: return "day";
    case DesktopImportActivityKind::pickedFiles: return "pickedFiles";
    case DesktopImportActivityKind::offlineCopy: return "offlineCopy";
  }
  return "session";
}

const char* desktopImportErrorName(DesktopImportError error) {
  switch (error) {
    case DesktopImportError::folderUnavailable: return "folderUnavailable";
    case DesktopImportError::cameraNotFound: return "cameraNotFound";
    case DesktopImportError::cameraDisconnected: return "cameraDisconnected";
    case DesktopImportError::linkedFootageNotFound: return "linkedFootageNotFound";
    case DesktopImportError::pickedFileUnavailable: return "pickedFileUnavailable";
    case DesktopImportError::pickedFileCutShort: return "pickedFileCutShort";
    case DesktopImportError::diskFull: return "diskFull";
    case DesktopImportError::unexpected: return "unexpected";
  }
  return "unexpected";
}

}  // namespace quorvane::desktop
