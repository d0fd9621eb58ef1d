#pragma once

#include <exception>

#include "desktop/features/session_library/zizad_ariva_session_library.h"

namespace quorvane::desktop {

// Whether the error is the library's refusal because the application is quitting.
inline bool isSessionStoreClosedForQuit(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SessionStoreClosedForQuit&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace quorvane::desktop
