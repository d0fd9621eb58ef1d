// Pictures of the layouts page: the library with the read-only detail, the open editor, and the editor
// narrow with its inspector panel, in English and Arabic. It runs only when QUORVANE_SCREENSHOT_DIR names
// a folder, under a real display (Xvfb):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='LayoutsPageScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "desktop/features/overlay_layouts/desktop_layout_editor_page.h"
#include "desktop/features/overlay_layouts/desktop_layouts_page.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/main_loop.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

void shoot(QWidget& window, const QString& path) {
  quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  QPixmap shot = window.screen()->grabWindow(window.winId());
  if (shot.isNull()) shot = window.grab();
  ASSERT_TRUE(shot.save(path)) << path.toStdString();
}

// The page in a window of the given size, loaded, with "layout-a" selected.
DesktopLayoutsPage* openLibrary(QWidget& window, std::shared_ptr<quorvane::testing::MemoryLayoutRepository> repository,
                                UnsavedWorkGuard& guard, QSize size) {
  auto* page = new DesktopLayoutsPage(
      {{std::move(repository), std::make_shared<quorvane::testing::MinimalCatalog>()}, &guard, {}}, &window);
  window.resize(size);
  page->resize(size);
  window.show();
  quorvane::testing::runLoopUntil([&] { return !page->viewModel()->isLoading(); });
  page->selectRow("layout-a");
  return page;
}

// Edit on the selected preset, with its first widget selected.
void openEditor(DesktopLayoutsPage& page) {
  page.findChild<QPushButton*>(QStringLiteral("desktop-layout-action-edit"))->click();
  quorvane::testing::runLoopUntil([&] { return page.editor() != nullptr; });
  page.editor()->viewModel().selectWidgetAt(0);
}

TEST(LayoutsPageScreenshot, LibraryEditorAndCompactInspector) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);
  Clock::install(std::make_shared<quorvane::testing::VirtualClock>());

  for (const char* language : {"en", "ar"}) {
    auto repository = std::make_shared<quorvane::testing::MemoryLayoutRepository>();
    repository->library = quorvane::testing::libraryOf(
        {quorvane::testing::layoutPreset("layout-a", "Sprint race, wet weather and a rather long name"),
         quorvane::testing::layoutPreset("layout-b", "Club day")});
    std::shared_ptr<const l10n::AppLocalizations> texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    UnsavedWorkGuard guard;  // outlives the window: the open editor empties it when it goes
    QWidget window;
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* page = openLibrary(window, repository, guard, QSize(1400, 860));
    shoot(window, folder + QStringLiteral("/layouts_list_%1.png").arg(QString::fromLatin1(language)));

    openEditor(*page);
    shoot(window, folder + QStringLiteral("/layouts_editor_%1.png").arg(QString::fromLatin1(language)));

    window.resize(660, 860);
    page->resize(660, 860);
    quorvane::testing::runLoopUntil([&] { return page->editor() != nullptr && page->editor()->isNarrow(); },
                                    std::chrono::seconds(5));
    if (auto* open = page->editor()->findChild<QToolButton*>(QStringLiteral("desktop-layout-editor-open-inspector"))) {
      open->click();
    }
    shoot(window, folder + QStringLiteral("/layouts_compact_inspector_%1.png").arg(QString::fromLatin1(language)));
    if (page->editor() != nullptr) page->editor()->closeInspectorOverlay();
  }

  // Large text: the inspector column shows its pairs one under the other.
  DesktopTheme::setSystemTextScale(1.5);
  desktopTheme().applyTo(*qApp);
  {
    auto repository = std::make_shared<quorvane::testing::MemoryLayoutRepository>();
    repository->library = quorvane::testing::libraryOf({quorvane::testing::layoutPreset("layout-a", "Club day")});
    UnsavedWorkGuard guard;
    QWidget window;
    l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
    openEditor(*openLibrary(window, repository, guard, QSize(1500, 980)));
    shoot(window, folder + QStringLiteral("/layouts_editor_large_text_en.png"));
  }
  DesktopTheme::setSystemTextScale(1.0);
  desktopTheme().applyTo(*qApp);
  Clock::install(nullptr);
}

}  // namespace
}  // namespace quorvane::desktop
