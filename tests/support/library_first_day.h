#pragma once

// The running application's sessions page with the library's first day open.

#include <gtest/gtest.h>

#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"

namespace quorvane::testing {

// The sessions page with the library's first day open, its sections built. Use with ASSERT_NO_FATAL_FAILURE.
inline void openLibrarysFirstDay(RunningDesktopApp& app, desktop::SessionsPage*& page) {
  page = qobject_cast<desktop::SessionsPage*>(app.root().shell()->page(desktop::DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  await(page->viewModel()->load());
  drainEvents();
  ASSERT_FALSE(page->state().rows().empty());
  ASSERT_TRUE(page->state().openDayByKey(page->state().rows().front().key()));
  page->refresh();
  drainEvents();
}

}  // namespace quorvane::testing
