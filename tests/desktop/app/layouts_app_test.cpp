// The real application: the Layouts destination opened from the sidebar, a layout created and edited in
// place, leaving with unsaved changes refused and then the change saved into the member's library.

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <vector>

#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/overlay_layouts/desktop_layout_editor_page.h"
#include "desktop/features/overlay_layouts/desktop_layouts_page.h"
#include "desktop/features/overlay_layouts/layout_editor_fields.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_sidebar.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

// The steps build on one another: the layout made here is edited, kept through a refused
// departure, saved and then left. Navigation, editor creation and saving finish in the event loop,
// so each is waited for before the next step relies on it.
TEST(LayoutsApp, OpensFromTheSidebarAndEditsALayout) {
  quorvane::testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start(QSize(1400, 900)));
  DesktopShell* shell = app.root().shell();
  // Finds a sidebar item by object name at any depth and clicks its centre. An ASSERT inside a
  // lambda ends only the lambda, so the streamed key is what tells which item was not found.
  auto tap = [&](const char* key) {
    auto* item = shell->sidebar()->findChild<QWidget*>(QString::fromLatin1(key));
    ASSERT_NE(item, nullptr) << key;
    QTest::mouseClick(item, Qt::LeftButton);
  };
  tap("desktop-sidebar-layouts");
  ASSERT_TRUE(runLoopUntil([&] { return shell->currentDestination() == DesktopDestination::layouts; }));
  auto* page = qobject_cast<DesktopLayoutsPage*>(shell->page(DesktopDestination::layouts));
  ASSERT_NE(page, nullptr);
  // The view model may not exist yet when the page is first shown, so the null test has to come
  // before isLoading().
  ASSERT_TRUE(runLoopUntil([&] { return page->viewModel() != nullptr && !page->viewModel()->isLoading(); }));
  // These rows are there before anything is created. The library read after the save holds a
  // single preset, so they are not stored presets.
  EXPECT_GE(page->rows().size(), 2u);

  // The dialog is answered only after click() has returned, so the button must open it without
  // blocking. A nested exec() here would never reach the next statement.
  page->findChild<QPushButton*>(QStringLiteral("desktop-layouts-new"))->click();
  quorvane::testing::answerNameDialog(QStringLiteral("desktop-layout-name-field"), QStringLiteral("Endurance"),
                                      QStringLiteral("desktop-layout-name-confirm"));
  ASSERT_TRUE(runLoopUntil([&] { return page->editor() != nullptr; }));
  DesktopLayoutEditorPage* editor = page->editor();
  // The toggle acts on the selected widget, so the selection has to come first. The edit goes
  // through the editor's model and needs no pointer position on the canvas.
  editor->mutate([](auto& m) {
    m.selectWidgetAt(0);
    m.toggleSelectedVisibility();
  });
  ASSERT_TRUE(runLoopUntil([&] { return page->editorController().isDirty(); }));

  // Leaving with unsaved work asks; Cancel keeps the shell on the page with the work.
  tap("desktop-sidebar-settings");
  quorvane::testing::cancelDialog(QStringLiteral("desktop-layout-editor-discard-confirm"));
  // Without this drain the next check could pass merely because a change of destination was still
  // waiting in the event queue.
  quorvane::testing::drainEvents();
  EXPECT_EQ(shell->currentDestination(), DesktopDestination::layouts);
  EXPECT_TRUE(editor->isDirty());

  auto* save = page->findChild<QPushButton*>(QStringLiteral("desktop-layout-editor-action-save"));
  ASSERT_NE(save, nullptr);
  save->click();
  // Both conditions are needed: the repository is read next, and that read must follow a save that
  // has ended and left the editor clean.
  ASSERT_TRUE(runLoopUntil([&] { return !page->editorController().isDirty() && !page->editorController().isSaving(); }));
  // Read from the repository and not from the page, so the checks below see what was stored and
  // not what the editor still holds in memory.
  const auto library = await(app.services().videoOverlayLayouts->repository->loadLibrary());
  ASSERT_EQ(library->presets.size(), 1u);
  EXPECT_EQ(library->presets.front()->name, "Endurance");
  // The new layout is expected to start from the landscape default, so one toggle must leave the
  // first widget opposite to it. If the default has it visible, the stored value must be false;
  // comparing the two avoids fixing either value here.
  const auto standard = overlay_layouts::defaultVideoOverlayLayoutFor(overlay_layouts::VideoOverlayLayoutOrientation::landscape);
  EXPECT_NE(library->presets.front()->widgets[0].visible, standard->widgets[0].visible);

  // Nothing unsaved: the shell leaves without asking and the editor stays open in the page.
  tap("desktop-sidebar-settings");
  ASSERT_TRUE(runLoopUntil([&] { return shell->currentDestination() == DesktopDestination::settings; }));
  EXPECT_TRUE(page->isEditing());
}

// Starts the application and opens the Layouts destination from the sidebar, its library loaded.
void openLayouts(quorvane::testing::RunningDesktopApp& app, DesktopLayoutsPage*& page) {
  // ASSERT macros need a function returning void, so the page comes back through the reference
  // parameter. A failure here leaves only this function, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE. On an early failure the page keeps the null its caller gave it.
  ASSERT_NO_FATAL_FAILURE(app.start(QSize(1400, 900)));
  DesktopShell* shell = app.root().shell();
  QTest::mouseClick(shell->sidebar()->findChild<QWidget*>(QStringLiteral("desktop-sidebar-layouts")), Qt::LeftButton);
  ASSERT_TRUE(runLoopUntil([&] { return shell->currentDestination() == DesktopDestination::layouts; }));
  page = qobject_cast<DesktopLayoutsPage*>(shell->page(DesktopDestination::layouts));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return page->viewModel() != nullptr && !page->viewModel()->isLoading(); }));
}

// A new layout opened in the running window: the Add widget menu shows its names as written ("Track & date",
// with no letter taken as a mnemonic), and the "Hide widget" switch is off while the widget shows and on once
// it is hidden, keeping its name.
TEST(LayoutsApp, TheEditorsMenuShowsAmpersandsAndTheHideSwitchMeansWhatItSays) {
  quorvane::testing::RunningDesktopApp app;
  DesktopLayoutsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLayouts(app, page));
  page->findChild<QPushButton*>(QStringLiteral("desktop-layouts-new"))->click();
  quorvane::testing::answerNameDialog(QStringLiteral("desktop-layout-name-field"), QStringLiteral("Sprint"),
                                      QStringLiteral("desktop-layout-name-confirm"));
  ASSERT_TRUE(runLoopUntil([&] { return page->editor() != nullptr; }));
  DesktopLayoutEditorPage* editor = page->editor();
  quorvane::testing::drainEvents();

  auto* addWidget = editor->findChild<QToolButton*>(QStringLiteral("desktop-layout-editor-add-widget-menu"));
  ASSERT_NE(addWidget, nullptr);
  ASSERT_NE(addWidget->menu(), nullptr);
  const QList<QAction*> items = addWidget->menu()->actions();
  ASSERT_FALSE(items.isEmpty());
  for (QAction* item : items) {
    SCOPED_TRACE(item->objectName().toStdString());
    // Qt draws "&&" as one ampersand and takes a single "&" as marking the next character as a
    // shortcut. mnemonic() is therefore empty for "Track && date" but would not be for a text with
    // a lone ampersand.
    EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty()) << item->text().toStdString();
  }
  auto* trackDate = addWidget->menu()->findChild<QAction*>(QStringLiteral("desktop-layout-editor-add-trackDate"));
  ASSERT_NE(trackDate, nullptr);
  // With no icon text of its own, an action derives it from text() with the mnemonic markers
  // removed and "&&" reduced to "&", which gives the words as a reader sees them.
  EXPECT_EQ(trackDate->iconText(), QStringLiteral("Track & date"));

  // Held by reference, so the waits below see each edit made through the switch.
  const auto& model = editor->viewModel();
  editor->mutate([](auto& m) { m.selectWidgetAt(0); });
  quorvane::testing::drainEvents();
  ASSERT_NE(model.selectedWidget(), nullptr);
  // The switch is the inverse of the widget's flag, so the checks below depend on starting from a
  // visible widget.
  ASSERT_TRUE(model.selectedWidget()->visible);
  // Looked up again at each use, so no pointer to the row is kept across an edit. The waits allow
  // for a moment when there is no such row.
  const auto hideSwitch = [&] {
    return editor->findChild<LayoutSwitchRow*>(QStringLiteral("desktop-layout-editor-visible"));
  };
  ASSERT_NE(hideSwitch(), nullptr);
  EXPECT_EQ(hideSwitch()->text(), QStringLiteral("Hide widget"));
  EXPECT_FALSE(hideSwitch()->isChecked()) << "shown, so Hide widget is off";
  QTest::mouseClick(hideSwitch(), Qt::LeftButton);
  // The model is waited for first and the switch second: visible goes from true to false, then the
  // switch from off to on. The second click takes both back, so each direction is covered.
  ASSERT_TRUE(runLoopUntil([&] { return !model.selectedWidget()->visible; }));
  ASSERT_TRUE(runLoopUntil([&] { return hideSwitch() != nullptr && hideSwitch()->isChecked(); }));
  EXPECT_EQ(hideSwitch()->text(), QStringLiteral("Hide widget"));
  QTest::mouseClick(hideSwitch(), Qt::LeftButton);
  ASSERT_TRUE(runLoopUntil([&] { return model.selectedWidget()->visible; }));
  ASSERT_TRUE(runLoopUntil([&] { return hideSwitch() != nullptr && !hideSwitch()->isChecked(); }));
}

// The name asked for a copy is shown whole: the field is wide enough for it.
TEST(LayoutsApp, TheDuplicateNameFieldShowsTheWholeProposedName) {
  quorvane::testing::RunningDesktopApp app;
  DesktopLayoutsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(openLayouts(app, page));
  ASSERT_FALSE(page->rows().empty());
  auto* duplicate = page->findChild<QPushButton*>(QStringLiteral("desktop-layout-action-duplicate"));
  ASSERT_NE(duplicate, nullptr);
  duplicate->click();
  QDialog* dialog = quorvane::testing::openDialog(QStringLiteral("desktop-layout-name-field"));
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("desktop-layout-name-field"));
  ASSERT_FALSE(field->text().isEmpty());
  // The field's width means something only once the dialog has been laid out, so pending events
  // run before it is measured.
  quorvane::testing::drainEvents();
  const QMargins margins = field->textMargins();
  // The room needed is the drawn width of the text, both text margins and 16 pixels more. A name
  // 200 pixels wide with margins of 4 on each side needs a field of at least 224.
  EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->text()) + margins.left() + margins.right() + 16)
      << field->text().toStdString();
  // Closes the dialog without accepting the name before the application is torn down.
  dialog->reject();
}

// A live switch of language with the page and an open editor on screen: both speak the new language and
// lay out from the right, without a restart; the unsaved work in the editor stays.
TEST(LayoutsApp, FollowsALiveLanguageSwitchWithTheEditorOpen) {
  quorvane::testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start(QSize(1400, 900)));
  DesktopShell* shell = app.root().shell();
  quorvane::testing::await(shell->selectDestination(DesktopDestination::layouts));
  auto* page = qobject_cast<DesktopLayoutsPage*>(shell->page(DesktopDestination::layouts));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return page->viewModel() != nullptr && !page->viewModel()->isLoading(); }));
  page->findChild<QPushButton*>(QStringLiteral("desktop-layouts-new"))->click();
  quorvane::testing::answerNameDialog(QStringLiteral("desktop-layout-name-field"), QStringLiteral("Endurance"),
                                      QStringLiteral("desktop-layout-name-confirm"));
  ASSERT_TRUE(runLoopUntil([&] { return page->editor() != nullptr && page->isEditing(); }));
  DesktopLayoutEditorPage* editor = page->editor();
  editor->mutate([](auto& m) {
    m.selectWidgetAt(0);
    m.toggleSelectedVisibility();
  });
  ASSERT_TRUE(runLoopUntil([&] { return editor->isDirty(); }));
  quorvane::testing::drainEvents();

  // A string_view need not end in a null character, so its length is passed on explicitly.
  const auto text = [](std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); };
  // Compares the page's buttons and the editor's first layer with the given language. It runs in
  // English, in Arabic and in English again, always through the same page and editor pointers, so
  // it relies on the switch keeping both objects.
  const auto shown = [&](const l10n::AppLocalizations& t) {
    auto* add = page->findChild<QPushButton*>(QStringLiteral("desktop-layouts-new"));
    auto* save = page->findChild<QPushButton*>(QStringLiteral("desktop-layout-editor-action-save"));
    auto* done = page->findChild<QPushButton*>(QStringLiteral("desktop-layout-editor-action-done"));
    auto* eye = editor->findChild<QToolButton*>(QStringLiteral("desktop-layout-editor-layer-visibility-0"));
    ASSERT_NE(add, nullptr);
    ASSERT_NE(save, nullptr);
    ASSERT_NE(done, nullptr);
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(add->text(), text(t.videoLayoutNew()));
    EXPECT_EQ(save->text(), text(t.save()));
    EXPECT_EQ(done->text(), text(t.doneButton()));
    // The tooltip names what a click would do, not the present state: a visible widget offers
    // Hide, a hidden one Show. The flag is read from the document because this test has already
    // toggled it.
    const bool visible = editor->viewModel().document()->widgets[0].visible;
    EXPECT_EQ(eye->toolTip(), text(visible ? t.videoLayoutHideWidget() : t.videoLayoutShowWidget()));
    const QString layerName = QString::fromStdString(l10n::overlayWidgetLabel(t, editor->viewModel().document()->widgets[0]));
    bool layerNamed = false;
    // The layer's name is a label under the same parent as its eye button. One match among those
    // labels is enough.
    for (auto* label : eye->parentWidget()->findChildren<DesktopElidedLabel*>()) layerNamed |= label->text() == layerName;
    EXPECT_TRUE(layerNamed) << "the first layer is not named in " << t.localeName();
    EXPECT_EQ(page->findChild<QToolButton*>(QStringLiteral("desktop-layout-editor-open-inspector"))->toolTip(),
              text(t.videoLayoutOptions()));
  };
  // With QUORVANE_SCREENSHOT_DIR set, the window is saved there before and after the switch.
  const auto screenshot = [&](const QString& name) {
    const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    // The predicate is never true, so this runs the event loop for the full 400 ms and lets
    // pending painting finish before the grab.
    runLoopUntil([] { return false; }, std::chrono::milliseconds(400));
    ASSERT_TRUE(app.view().grab().save(folder + QLatin1Char('/') + name));
  };
  ASSERT_NO_FATAL_FAILURE(screenshot(QStringLiteral("layouts-editor-en.png")));
  const auto english = l10n::LocalizationScope::of(page)->sharedLocalizations();
  // The later comparisons show a change only if the window really starts in English.
  ASSERT_EQ(english->localeName(), "en");
  ASSERT_NO_FATAL_FAILURE(shown(*english));
  EXPECT_EQ(page->layoutDirection(), Qt::LeftToRight);

  quorvane::testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
  quorvane::testing::drainEvents();
  const auto arabic = l10n::LocalizationScope::of(page)->sharedLocalizations();
  ASSERT_EQ(arabic->localeName(), "ar");
  // The same page object must survive the switch, since the lambda above and the checks below go
  // on using the old pointer.
  ASSERT_EQ(shell->page(DesktopDestination::layouts), page);
  EXPECT_EQ(page->editor(), editor);
  EXPECT_TRUE(editor->isDirty());
  ASSERT_NO_FATAL_FAILURE(shown(*arabic));
  // Each part is checked by itself, because a child with a direction set explicitly would not
  // follow its parent.
  for (QWidget* widget : std::vector<QWidget*>{page, editor, editor->inspector(), editor->canvas()}) {
    EXPECT_EQ(widget->layoutDirection(), Qt::RightToLeft) << widget->objectName().toStdString();
  }
  // The save button sits left of Undo now.
  auto* undo = page->findChild<QPushButton*>(QStringLiteral("desktop-layout-editor-action-undo"));
  auto* save = page->findChild<QPushButton*>(QStringLiteral("desktop-layout-editor-action-save"));
  // Global coordinates make the two buttons comparable whatever their parents. The new order
  // appears only after a layout pass, so it is waited for.
  ASSERT_TRUE(runLoopUntil([&] { return save->mapToGlobal(QPoint()).x() < undo->mapToGlobal(QPoint()).x(); }));

  ASSERT_NO_FATAL_FAILURE(screenshot(QStringLiteral("layouts-editor-ar-live.png")));

  // And back: nothing stays in Arabic.
  quorvane::testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::english));
  quorvane::testing::drainEvents();
  ASSERT_NO_FATAL_FAILURE(shown(*l10n::LocalizationScope::of(page)->sharedLocalizations()));
  EXPECT_EQ(editor->inspector()->layoutDirection(), Qt::LeftToRight);
}

}  // namespace
}  // namespace quorvane::desktop
