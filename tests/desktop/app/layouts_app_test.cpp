// The real application: the Layouts destination opened from the sidebar, a layout created and edited in
// place, leaving with unsaved changes refused and then the change saved into the member's library.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/video_overlay/desktop_layout_editor_page.h"
#include "desktop/features/video_overlay/desktop_layouts_page.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_sidebar.h"
#include "tests/desktop/features/video_overlay/layout_page_fixture.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

TEST(LayoutsApp, OpensFromTheSidebarAndEditsALayout) {
  quorvane::testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start(QSize(1400, 900)));
  DesktopShell* shell = app.root().shell();
  auto tap = [&](const char* key) {
    auto* item = shell->sidebar()->findChild<QWidget*>(QString::fromLatin1(key));
    ASSERT_NE(item, nullptr) << key;
    QTest::mouseClick(item, Qt::LeftButton);
  };
  tap("desktop-sidebar-layouts");
  ASSERT_TRUE(runLoopUntil([&] { return shell->currentDestination() == DesktopDestination::layouts; }));
  auto* page = qobject_cast<DesktopLayoutsPage*>(shell->page(DesktopDestination::layouts));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return page->viewModel() != nullptr && !page->viewModel()->isLoading(); }));
  EXPECT_GE(page->rows().size(), 2u);

  page->findChild<QPushButton*>(QStringLiteral("desktop-layouts-new"))->click();
  quorvane::testing::answerNameDialog(QStringLiteral("desktop-layout-name-field"), QStringLiteral("Endurance"),
                                      QStringLiteral("desktop-layout-name-confirm"));
  ASSERT_TRUE(runLoopUntil([&] { return page->editor() != nullptr; }));
  DesktopLayoutEditorPage* editor = page->editor();
  editor->mutate([](auto& m) {
    m.selectWidgetAt(0);
    m.toggleSelectedVisibility();
  });
  ASSERT_TRUE(runLoopUntil([&] { return page->editorController().isDirty(); }));

  // Leaving with unsaved work asks; Cancel keeps the shell on the page with the work.
  tap("desktop-sidebar-settings");
  quorvane::testing::cancelDialog(QStringLiteral("desktop-layout-editor-discard-confirm"));
  quorvane::testing::drainEvents();
  EXPECT_EQ(shell->currentDestination(), DesktopDestination::layouts);
  EXPECT_TRUE(editor->isDirty());

  auto* save = page->findChild<QPushButton*>(QStringLiteral("desktop-layout-editor-action-save"));
  ASSERT_NE(save, nullptr);
  save->click();
  ASSERT_TRUE(runLoopUntil([&] { return !page->editorController().isDirty() && !page->editorController().isSaving(); }));
  const auto library = await(app.services().videoOverlayLayouts->repository->loadLibrary());
  ASSERT_EQ(library->presets.size(), 1u);
  EXPECT_EQ(library->presets.front()->name, "Endurance");
  const auto standard = overlay_layouts::defaultVideoOverlayLayoutFor(overlay_layouts::VideoOverlayLayoutOrientation::landscape);
  EXPECT_NE(library->presets.front()->widgets[0].visible, standard->widgets[0].visible);

  // Nothing unsaved: the shell leaves without asking and the editor stays open in the page.
  tap("desktop-sidebar-settings");
  ASSERT_TRUE(runLoopUntil([&] { return shell->currentDestination() == DesktopDestination::settings; }));
  EXPECT_TRUE(page->isEditing());
}

}  // namespace
}  // namespace quorvane::desktop
