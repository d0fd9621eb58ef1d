#pragma once

// The session page's inspectors of Sync and Manage over the desktop video workspace.

#include "desktop/features/session_page/session_detail_page.h"

namespace quorvane::desktop {

// Sync and Manage get their inspectors when the session's section controller is the video workspace's;
// anything else (the interim controller, the review mode) keeps the review inspector.
SessionModeInspectorFactory makeSessionModeInspectorFactory();

}  // namespace quorvane::desktop
