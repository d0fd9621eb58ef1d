// The sidebar of the running application in every language its message tables hold, at the window's usual widths:
// every destination's label is painted whole (none cut short with an ellipsis), the Background Tasks one with its
// count beside it too, and every group's title has the room it asks for. With QUORVANE_SCREENSHOT_DIR set it saves
// the window in Spanish and in Arabic:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SidebarLabelsApp*'

#include <gtest/gtest.h>

#include <QLabel>
#include <string>
#include <vector>

#include "core/features/settings/domain/app_language_preference.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_shell_frame.h"
#include "desktop/shell/desktop_sidebar.h"
#include "l10n/localization_scope.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_paint_device.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/window_shots.h"

namespace quorvane::desktop {
namespace {

using settings::AppLanguagePreference;

// The texts a sidebar row paints, as it paints them.
QStringList paintedTexts(QWidget& item) {
  testing::RecordingPaintDevice device(item.size());
  item.render(&device);
  QStringList texts;
  for (const auto& text : device.texts()) texts << text.text;
  return texts;
}

TEST(SidebarLabelsApp, EveryLabelIsShownWholeInEveryLanguageAtTheUsualWidths) {
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1600, 1000}));
  const std::vector<AppLanguagePreference> languages{
      AppLanguagePreference::english,   AppLanguagePreference::german,     AppLanguagePreference::french,
      AppLanguagePreference::spanish,   AppLanguagePreference::italian,    AppLanguagePreference::portuguese,
      AppLanguagePreference::japanese,  AppLanguagePreference::dutch,      AppLanguagePreference::chinese,
      AppLanguagePreference::arabic,    AppLanguagePreference::indonesian, AppLanguagePreference::thai,
      AppLanguagePreference::polish,    AppLanguagePreference::hungarian,
  };
  for (const auto language : languages) {
    const std::string code(*settings::languageCode(language));
    SCOPED_TRACE(code);
    testing::await(app.root().setLanguagePreference(language));
    ASSERT_TRUE(testing::runLoopUntil(
        [&] { return l10n::LocalizationScope::of(&app.root())->localizations().localeName() == code; }));
    for (const int width : {1600, 1440, 1920}) {
      SCOPED_TRACE(std::to_string(width) + " px wide");
      app.view().resize(width, 1000);
      testing::drainEvents();
      DesktopShell& shell = *app.root().shell();
      DesktopSidebar* sidebar = shell.sidebar();
      ASSERT_NE(sidebar, nullptr);
      for (const auto destination : {DesktopDestination::sessions, DesktopDestination::layouts,
                                     DesktopDestination::community, DesktopDestination::tasks,
                                     DesktopDestination::settings}) {
        DesktopSidebarItem* item = sidebar->item(destination);
        ASSERT_TRUE(item->isVisible());
        EXPECT_TRUE(paintedTexts(*item).contains(item->label()))
            << "\"" << item->label().toStdString() << "\" painted as \""
            << paintedTexts(*item).join(QStringLiteral(" | ")).toStdString() << "\" in " << item->width() << " px";
      }
      // With a count beside it, as while tasks run.
      DesktopSidebarItem* tasks = sidebar->item(DesktopDestination::tasks);
      const auto count = tasks->trailing();
      const bool alert = tasks->trailingIsAlert();
      tasks->setTrailing(QStringLiteral("12"), false);
      const QStringList painted = paintedTexts(*tasks);
      tasks->setTrailing(count, alert);
      EXPECT_TRUE(painted.contains(tasks->label()) && painted.contains(QStringLiteral("12")))
          << "\"" << tasks->label().toStdString() << "\" with a count painted as \""
          << painted.join(QStringLiteral(" | ")).toStdString() << "\"";
      for (auto* title : sidebar->findChildren<QLabel*>()) {
        if (!title->property("sectionTitle").isValid()) continue;
        EXPECT_GE(title->width(), title->sizeHint().width()) << title->text().toStdString();
      }
    }
    if (const auto shots = testing::screenshotFolder();
        shots && (language == AppLanguagePreference::spanish || language == AppLanguagePreference::arabic)) {
      app.view().resize(1600, 1000);
      testing::settleForShot();
      EXPECT_TRUE(testing::saveWindowShot(app.view(), *shots, QStringLiteral("sidebar_labels_") + QString::fromStdString(code)));
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
