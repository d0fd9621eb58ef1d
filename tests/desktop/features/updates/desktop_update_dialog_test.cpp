/*
 * Builds the update dialog from hand-made check outcomes and reads its labels and buttons back.
 * The outcome decides the texts and whether there is a release page button, and the parent window
 * decides language and direction. A click on that button reaches a callback passed in by the test,
 * so no browser is involved. When a folder is given in the environment, the last test also saves
 * pictures of the dialog.
 */
#include "desktop/features/updates/desktop_update_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// An outcome with an update on offer. Passing nullopt gives an update without a release page.
DesktopUpdateCheckOutcome found(std::optional<std::string> page) {
  return {DesktopUpdateCheckOutcome::Kind::updateAvailable,
          DesktopAppcastItem{"202612011200", "0.4.0", std::move(page)}, "0.3.18"};
}

TEST(DesktopUpdateDialogTest, SaysWhatTheCheckFound) {
  const auto window = testing::windowIn("en");
  struct Case {
    DesktopUpdateCheckOutcome outcome;
    QString title;
    QString body;
    bool releasePage;
  };
  // The two update cases expect the same title and body and differ only in the button, so the text
  // mentions the release page even when there is no button for it.
  const std::vector<Case> cases{
      {found("https://example.org/releases/0.4.0"), "A new version of Quorvane is available",
       "Version 0.4.0 is available; you have 0.3.18. Install it with your package manager or from the release page.",
       true},
      {found(std::nullopt), "A new version of Quorvane is available",
       "Version 0.4.0 is available; you have 0.3.18. Install it with your package manager or from the release page.",
       false},
      {{DesktopUpdateCheckOutcome::Kind::upToDate, std::nullopt, "0.3.18"}, QString::fromUtf8("You’re up to date"),
       "Version 0.3.18 is the newest version available.", false},
      {{DesktopUpdateCheckOutcome::Kind::failed, std::nullopt, "0.3.18"}, QString::fromUtf8("Couldn’t check for updates"),
       "Quorvane could not read its update feed. Check your connection and try again later.", false},
  };
  for (const auto& c : cases) {
    DesktopUpdateDialog dialog(c.outcome, {}, window.get());
    EXPECT_EQ(dialog.titleLabel()->text(), c.title);
    EXPECT_EQ(dialog.bodyLabel()->text(), c.body);
    // A dialog without a release page returns a null button, not a hidden or disabled one, so
    // callers must check the pointer before using it.
    EXPECT_EQ(dialog.releasePageButton() != nullptr, c.releasePage) << c.title.toStdString();
    EXPECT_EQ(dialog.closeButton()->text(), QStringLiteral("Close"));
  }
}

TEST(DesktopUpdateDialogTest, OpensOnlyAnHttpsReleasePage) {
  const auto window = testing::windowIn("en");
  // Declared before the dialog because the callback holds a reference to it and must not outlive
  // it.
  std::vector<QUrl> opened;
  DesktopUpdateDialog dialog(found("https://example.org/releases/0.4.0"), [&](const QUrl& url) { opened.push_back(url); },
                             window.get());
  dialog.releasePageButton()->click();
  // One click must hand over exactly one URL, unchanged.
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.org/releases/0.4.0")});

  // Whatever reaches the dialog, a page of another scheme gets no button.
  for (const std::string page : {"http://example.org/r", "file:///etc/passwd", "javascript:alert(1)"}) {
    // Plain http is refused just like file and javascript: the button depends on the scheme, not
    // on whether a page was supplied.
    DesktopUpdateDialog other(found(page), [&](const QUrl& url) { opened.push_back(url); }, window.get());
    EXPECT_EQ(other.releasePageButton(), nullptr) << page;
  }
}

TEST(DesktopUpdateDialogTest, FollowsTheWindowsLanguageAndDirection) {
  // The dialog is given no language of its own; Arabic text and right-to-left layout must both
  // come from the parent window.
  const auto window = testing::windowIn("ar");
  DesktopUpdateDialog dialog(found("https://example.org/releases/0.4.0"), {}, window.get());
  EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(dialog.titleLabel()->text(), QString::fromUtf8("يتوفر إصدار جديد من Quorvane"));
  EXPECT_EQ(dialog.releasePageButton()->text(), QString::fromUtf8("فتح صفحة الإصدار"));

  // Screenshots for review: QUORVANE_SCREENSHOT_DIR=<folder> under Xvfb.
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  // The checks are done by this point. An ordinary run, with the variable unset, stops here and
  // writes nothing.
  if (folder.isEmpty()) return;
  // This changes the whole application, not just one dialog, which is another reason to keep it
  // behind the return above.
  desktopTheme().applyTo(*qApp);  // as the root view has it
  for (const char* language : {"en", "ar"}) {
    const auto over = testing::windowIn(language);
    for (const auto& [name, outcome] :
         std::vector<std::pair<QString, DesktopUpdateCheckOutcome>>{
             {"found", found("https://example.org/releases/0.4.0")},
             {"up_to_date", {DesktopUpdateCheckOutcome::Kind::upToDate, std::nullopt, "0.3.18"}},
             {"failed", {DesktopUpdateCheckOutcome::Kind::failed, std::nullopt, "0.3.18"}}}) {
      DesktopUpdateDialog shown(outcome, {}, over.get());
      shown.show();
      // Handles the events queued by show(), so the dialog is laid out before it is grabbed.
      testing::drainEvents();
      // Two languages times three outcomes give six files, for example
      // update_dialog_ar_up_to_date.png.
      shown.grab().save(QDir(folder).filePath(QStringLiteral("update_dialog_%1_%2.png").arg(language, name)));
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
