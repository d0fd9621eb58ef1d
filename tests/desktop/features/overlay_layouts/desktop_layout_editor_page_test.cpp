/*
 * Drives the layout editor page as the shell and the user would: through its controller, the
 * unsaved work guard, and key and mouse events sent to its widgets. The fixture's open() builds a
 * fresh page in a window from the first preset of an in-memory repository, and tests then compare
 * document, undo depth, saved library, messages and geometry. Repository, controller and guard
 * outlast a page, so a test can reopen and go on with what was saved. Dialogs are answered between
 * starting a task and awaiting it, and motion runs on a stepped clock or is switched off.
 */
#include "desktop/features/overlay_layouts/desktop_layout_editor_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <optional>

#include "desktop/features/overlay_layouts/layout_editor_fields.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scoped_reduced_motion.h"
#include "tests/support/scoped_text_scale.h"
#include "tests/support/stepped_animations.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

namespace ol = overlay_layouts;
using quorvane::testing::await;
using quorvane::testing::drainEvents;

// Gives widgets.size() when no widget has the type, which is not a valid index. Callers index with
// the result directly, so the preset has to contain the type they ask for.
std::size_t indexOfKind(const ol::SessionVideoLayoutDocument& document, ol::OverlayWidgetType type) {
  const auto found = std::ranges::find_if(document.widgets, [&](const auto& w) { return w.type == type; });
  return static_cast<std::size_t>(found - document.widgets.begin());
}

// Owns what surrounds the page and collects what it reports: closes, discards and message texts.
// Controller and guard are declared ahead of the page because it holds pointers to both and must
// be gone before them.
class LayoutEditorPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The virtual clock goes in before any page exists, so that nothing the page does reads the
    // real time.
    Clock::install(clock);
    repository->library = quorvane::testing::libraryOf({quorvane::testing::layoutPreset("layout-1", "Track day")});
  }
  void TearDown() override {
    // The page is a child of the window as well as owned here. Deleting the window first would
    // delete the page with it and leave the unique_ptr to delete it again. The clock is removed
    // last, when no widget is left to use it.
    page.reset();
    window.reset();
    Clock::install(nullptr);
  }

  // Replaces any earlier page, with empty history, by one on whatever the repository holds now.
  // The old page goes before the window is reassigned, for the same ownership reason as in
  // TearDown. Text direction and number format follow from the language of the window.
  DesktopLayoutEditorPage& open(const char* language = "en", int width = 1200) {
    page.reset();
    window = quorvane::testing::windowIn(language);
    window->resize(width, 800);
    DesktopLayoutEditorPage::Inputs inputs;
    inputs.presetDocument = repository->library->presets.front();
    inputs.repository = repository;
    inputs.controller = &controller;
    inputs.onClose = [this] { ++closes; };
    inputs.onDiscard = [this] { ++discards; };
    inputs.unsavedWorkGuard = &guard;
    inputs.showMessage = [this](const QString& text) { messages.push_back(text); };
    page = std::make_unique<DesktopLayoutEditorPage>(std::move(inputs), window.get());
    page->resize(width, 800);
    window->show();
    page->show();
    QApplication::setActiveWindow(window.get());
    // Keyboard focus needs an active window, and the test of the half-typed field depends on
    // focus. The drain after it finishes layout, so sizes can be read as soon as open() returns.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    drainEvents();
    return *page;
  }

  // One change of the document per call.
  void toggleFirst() {
    page->mutate([](auto& m) {
      m.selectWidgetAt(0);
      m.toggleSelectedVisibility();
    });
  }

  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  quorvane::testing::ScopedAppLogging logging;
  std::shared_ptr<quorvane::testing::MemoryLayoutRepository> repository =
      std::make_shared<quorvane::testing::MemoryLayoutRepository>();
  DesktopLayoutEditorController controller;
  UnsavedWorkGuard guard;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<DesktopLayoutEditorPage> page;
  std::vector<QString> messages;
  int closes = 0;
  int discards = 0;
};

TEST_F(LayoutEditorPageTest, UndoKeepsFiftyStepsAndUndoingToTheSavedDocumentIsClean) {
  open();
  EXPECT_TRUE(controller.isAttached());
  EXPECT_FALSE(controller.canUndo() || controller.canRedo() || controller.isDirty());

  toggleFirst();
  // Together with the loop below this makes 51 edits against a limit of 50 steps. The step for the
  // first edit is pushed out, so 50 undos end at this state and not at the saved one.
  const auto afterFirst = page->viewModel().document();
  for (int i = 0; i < 50; ++i) toggleFirst();
  EXPECT_EQ(page->undoDepth(), 50u);
  for (int i = 0; i < 50; ++i) page->undo();
  // The oldest step was dropped: undoing all kept steps stops after the first edit, still unsaved.
  EXPECT_EQ(page->viewModel().document(), afterFirst);
  EXPECT_TRUE(page->isDirty());
  EXPECT_EQ(page->redoDepth(), 50u);

  // An edit and its undo: clean again, Redo offered; a new edit drops the redo steps.
  open();
  toggleFirst();
  EXPECT_TRUE(controller.isDirty() && controller.canUndo());
  page->undo();
  // Dirty means differing from the saved document, not having been edited: undoing the one edit
  // makes page and controller clean while Redo stays available.
  EXPECT_FALSE(page->isDirty());
  EXPECT_FALSE(controller.isDirty());
  EXPECT_TRUE(controller.canRedo());
  toggleFirst();
  EXPECT_EQ(page->redoDepth(), 0u);

  // An operation that changes nothing records nothing.
  const auto depth = page->undoDepth();
  // Selection is not part of the document, so a mutate that only selects leaves the undo depth
  // unchanged.
  page->mutate([](auto& m) { m.selectWidgetAt(1); });
  EXPECT_EQ(page->undoDepth(), depth);
}

// Sends press, moves and release straight to the watermark's outline on the canvas, which skips
// the platform's own mouse handling.
TEST_F(LayoutEditorPageTest, ADragOfManyMovesIsOneStep) {
  open();
  const auto& document = *page->viewModel().document();
  const std::size_t index = indexOfKind(document, ol::OverlayWidgetType::watermark);
  auto* outline = page->canvas()->findChild<QWidget*>(QStringLiteral("desktop-layout-editor-widget-%1").arg(index));
  ASSERT_NE(outline, nullptr);
  const QPoint start = outline->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, start, outline->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(outline, &press);
  for (int step = 1; step <= 30; ++step) {
    const QPoint at = start + QPoint(-step, -step);
    // A move event carries no button of its own; the held one is given in the separate set of
    // buttons, and without it the moves would not count as a drag.
    QMouseEvent move(QEvent::MouseMove, at, outline->mapToGlobal(start) + QPoint(-step, -step), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(outline, &move);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, start, outline->mapToGlobal(start) + QPoint(-30, -30), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(outline, &release);
  // Thirty moves of one pixel each end as one step, so a single undo takes back the whole drag and
  // the page is clean again. Pressing the outline has also selected its widget.
  EXPECT_EQ(page->undoDepth(), 1u);
  EXPECT_EQ(page->viewModel().selectedIndex(), index);
  const auto* bounds = ol::boundsOf(page->viewModel().document()->widgets[index].placement);
  ASSERT_NE(bounds, nullptr);
  page->undo();
  EXPECT_FALSE(page->isDirty());
}

TEST_F(LayoutEditorPageTest, SaveClearsTheHistoryAndSaysSo) {
  open();
  const auto opened = page->viewModel().document();
  // Saving a clean document returns without reaching the repository, so the counter stays at 0.
  await(controller.save());  // nothing changed: nothing written
  EXPECT_EQ(repository->saves, 0);

  // Three toggles leave the first widget's visibility changed. Two would cancel out, the document
  // would equal the saved one and there would be nothing to write.
  toggleFirst();
  toggleFirst();
  toggleFirst();
  await(controller.save());
  EXPECT_EQ(repository->saves, 1);
  EXPECT_FALSE(page->isDirty());
  // Both histories are emptied by a successful save, so Undo cannot step back past the saved
  // state.
  EXPECT_EQ(page->undoDepth(), 0u);
  EXPECT_EQ(page->redoDepth(), 0u);
  EXPECT_FALSE(controller.canUndo() || controller.isDirty() || controller.isSaving());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), QStringLiteral("Layout updated"));
  // Compares the stored preset with the document as opened, which shows that the edit reached the
  // repository and not just the page's flags.
  EXPECT_NE(repository->library->presets.front()->widgets[0].visible, opened->widgets[0].visible);
}

TEST_F(LayoutEditorPageTest, AFailedSaveKeepsTheWorkAndItsHistory) {
  open();
  toggleFirst();
  // The repository refuses the write after the edit was made. The page has to stay dirty with its
  // one undo step, so that the user can try again or go back, and the message reports the failure.
  repository->refuseSaves = true;
  await(controller.save());
  EXPECT_TRUE(page->isDirty());
  EXPECT_EQ(page->undoDepth(), 1u);
  EXPECT_TRUE(controller.isDirty() && controller.canUndo());
  EXPECT_EQ(messages.back(), QStringLiteral("Layout could not be saved."));
}

TEST_F(LayoutEditorPageTest, APresetDeletedElsewhereIsSavedAsANewPresetUnderItsName) {
  open();
  toggleFirst();
  // Replaces the library under the open page, so layout-1 no longer exists when the save comes.
  repository->pull(quorvane::testing::libraryOf({quorvane::testing::layoutPreset("layout-other", "Other")}));
  await(controller.save());
  // The pulled preset stays and the edited one is added after it, which makes two. The new one
  // keeps the name and widgets but gets a fresh id.
  ASSERT_EQ(repository->library->presets.size(), 2u);
  const auto& kept = repository->library->presets.back();
  EXPECT_EQ(kept->name, "Track day");
  EXPECT_NE(kept->id, "layout-1");
  EXPECT_EQ(kept->widgets, page->viewModel().document()->widgets);
  EXPECT_FALSE(page->isDirty());
  EXPECT_EQ(messages.back(), QStringLiteral("Layout updated"));

  // A second save updates that new preset rather than adding another.
  toggleFirst();
  await(controller.save());
  // The page has to take over the id of the preset it just created. If it still held layout-1,
  // this save would miss again and add a third preset.
  EXPECT_EQ(repository->library->presets.size(), 2u);
}

TEST_F(LayoutEditorPageTest, KeysActOnTheSelectionAndAreTakenOnlyWhenTheyApply) {
  open();
  // Stays valid across the calls of open() in the loop, since each loads the same unsaved preset.
  const std::size_t watermark = indexOfKind(*page->viewModel().document(), ol::OverlayWidgetType::watermark);
  std::size_t formula = 0;
  // Separates taking a key from changing the document. Backspace on the watermark is taken but
  // records no step, so the watermark stays; with nothing selected, the same kind of key is left
  // for others to handle.
  struct Case {
    const char* name;
    std::optional<std::size_t> selected;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool consumed;
    std::size_t steps;
  };
  const Case cases[] = {
      {"Backspace on the watermark", watermark, Qt::Key_Backspace, Qt::NoModifier, true, 0},
      {"Delete with nothing selected", std::nullopt, Qt::Key_Delete, Qt::NoModifier, false, 0},
      {"an arrow with nothing selected", std::nullopt, Qt::Key_Left, Qt::NoModifier, false, 0},
      {"an arrow on the watermark", watermark, Qt::Key_Right, Qt::NoModifier, true, 1},
      {"Shift and an arrow", watermark, Qt::Key_Down, Qt::ShiftModifier, true, 1},
      {"another key", watermark, Qt::Key_A, Qt::NoModifier, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    // Selects through the view model directly, so the step count below belongs to the key alone.
    page->viewModel().selectWidgetAt(c.selected);
    const auto before = page->viewModel().document();
    QKeyEvent key(QEvent::KeyPress, c.key, c.modifiers);
    QApplication::sendEvent(page->canvas(), &key);
    // A key event that no widget handles comes back ignored, so the accepted flag tells whether
    // the key was taken.
    EXPECT_EQ(key.isAccepted(), c.consumed);
    EXPECT_EQ(page->undoDepth(), c.steps);
    EXPECT_EQ(page->viewModel().document() != before, c.steps > 0);
  }

  // An arrow on a formula-placed widget: bounds at the reference frame, moved and snapped, one step.
  {
    // Works on a copy of the widgets and puts a changed preset into the library, because the page
    // reads its document from there when it opens.
    auto widgets = repository->library->presets.front()->widgets;
    formula = 0;
    widgets[formula].placement = ol::OverlayFormulaPlacement{};
    widgets[formula].visible = true;
    repository->library = quorvane::testing::libraryOf({repository->library->presets.front()->copyWith({.widgets = widgets})});
    open();
    page->viewModel().selectWidgetAt(formula);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(page->canvas(), &key);
    EXPECT_EQ(page->undoDepth(), 1u);
    // boundsOf gives null for a placement without bounds. A result here means that the arrow key
    // replaced the formula by explicit bounds.
    EXPECT_NE(ol::boundsOf(page->viewModel().document()->widgets[formula].placement), nullptr);
  }

  // Command+Z undoes, Command+Shift+Z and Command+Y redo.
  open();
  toggleFirst();
  // Qt maps ControlModifier to the Command key on macOS and to Ctrl elsewhere, so the same events
  // stand for the shortcut on each platform.
  QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
  QApplication::sendEvent(page->canvas(), &undo);
  EXPECT_FALSE(page->isDirty());
  QKeyEvent redo(QEvent::KeyPress, Qt::Key_Y, Qt::ControlModifier);
  QApplication::sendEvent(page->canvas(), &redo);
  EXPECT_TRUE(page->isDirty());
}

TEST_F(LayoutEditorPageTest, LeavingWithUnsavedWorkAsksThroughTheGuard) {
  open();
  // Nothing unsaved: the shell may leave at once and the editor stays.
  EXPECT_TRUE(await(guard.confirmLeave()));
  EXPECT_EQ(discards, 0);

  toggleFirst();
  const auto edited = page->viewModel().document();
  // The task is kept and awaited later: it opens the dialog and waits for an answer, so awaiting
  // it before the dialog is cancelled would not finish.
  auto cancelled = guard.confirmLeave();
  quorvane::testing::cancelDialog(QStringLiteral("desktop-layout-editor-discard-confirm"));
  EXPECT_FALSE(await(std::move(cancelled)));
  EXPECT_EQ(page->viewModel().document(), edited);
  EXPECT_EQ(discards, 0);

  auto discarded = guard.confirmLeave();
  quorvane::testing::pressDialogButton(QStringLiteral("desktop-layout-editor-discard-confirm"));
  EXPECT_TRUE(await(std::move(discarded)));
  EXPECT_EQ(discards, 1);
  // Discarding returns to the saved document and empties the history, while the page itself stays
  // open.
  EXPECT_FALSE(page->isDirty());
  EXPECT_EQ(page->undoDepth(), 0u);

  // Done with unsaved work: declining keeps the editor open.
  toggleFirst();
  // Done asks with the same dialog as leaving. Cancelling it ends the task without calling
  // onClose, and the edit is kept.
  auto closing = controller.done();
  quorvane::testing::cancelDialog(QStringLiteral("desktop-layout-editor-discard-confirm"));
  await(std::move(closing));
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(page->isDirty());
}

TEST_F(LayoutEditorPageTest, TheInspectorIsAColumnFrom680AndAnOverlayBelow) {
  struct Case {
    int width;
    bool narrow;
  };
  // 679 and 680 lie on either side of the switch: 680 itself already shows the column.
  for (const auto c : {Case{679, true}, Case{680, false}, Case{1200, false}}) {
    SCOPED_TRACE(c.width);
    open("en", c.width);
    EXPECT_EQ(page->isNarrow(), c.narrow);
    auto* button = page->findChild<QToolButton*>(QStringLiteral("desktop-layout-editor-open-inspector"));
    EXPECT_EQ(button->isVisible(), c.narrow);
    EXPECT_EQ(page->inspector()->isVisible(), !c.narrow);
    // The column is 288 wide, while the overlay used below 680 is 320. The overlay panel is looked
    // up under the window, not under the inspector.
    if (!c.narrow) EXPECT_EQ(page->inspector()->width(), 288);
    if (c.narrow) {
      button->click();
      ASSERT_NE(page->inspectorOverlay(), nullptr);
      auto* panel = window->findChild<QWidget*>(QStringLiteral("desktop-layout-editor-inspector-overlay"));
      ASSERT_NE(panel, nullptr);
      EXPECT_EQ(panel->width(), 320);
    }
  }
}

TEST_F(LayoutEditorPageTest, AGeometryFieldAppliesTheLocalesNumberOnce) {
  open("de");
  const std::size_t watermark = indexOfKind(*page->viewModel().document(), ol::OverlayWidgetType::watermark);
  page->viewModel().selectWidgetAt(watermark);
  drainEvents();
  auto* field = page->inspector()->findChild<LayoutPercentField*>(QStringLiteral("desktop-layout-editor-geometry-x"));
  ASSERT_NE(field, nullptr);
  field->setFocus();
  // German writes the decimal point as a comma. The field is in percent and the stored bounds are
  // fractions of the frame, so "12,5" becomes 0.125.
  field->setText(QStringLiteral("12,5"));
  // Saving takes the focus from a half-typed field first, so the value is in what is saved.
  await(controller.save());
  const auto* bounds = ol::boundsOf(repository->library->presets.front()->widgets[watermark].placement);
  ASSERT_NE(bounds, nullptr);
  EXPECT_NEAR(bounds->x, 0.125, 1e-9);
  EXPECT_EQ(page->undoDepth(), 0u);
}

TEST_F(LayoutEditorPageTest, OtherChannelAddsAReadoutUnderTheTypedName) {
  open();
  const auto widgets = page->viewModel().document()->widgets.size();
  // Looks up the action afresh on each call. A failed ASSERT inside leaves just this lambda and
  // not the whole test.
  auto trigger = [&] {
    auto* action = page->inspector()->findChild<QAction*>(QStringLiteral("desktop-layout-editor-metric-other-channel"));
    ASSERT_NE(action, nullptr);
    action->trigger();
  };
  trigger();
  quorvane::testing::cancelDialog();
  drainEvents();
  // Cancelling the name dialog adds no widget and records no step.
  EXPECT_EQ(page->undoDepth(), 0u);

  trigger();
  QDialog* dialog = quorvane::testing::openDialog();
  ASSERT_NE(dialog, nullptr);
  auto* add = dialog->findChild<QPushButton*>(QStringLiteral("overlay-channel-name-add"));
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("overlay-channel-name-field"));
  // A name of blanks alone counts as empty, so Add stays disabled until something else is typed.
  field->setText(QStringLiteral("   "));
  EXPECT_FALSE(add->isEnabled());
  field->setText(QStringLiteral("  ../oil_pressure'; --  "));
  EXPECT_TRUE(add->isEnabled());
  add->click();
  // The dialog's answer reaches the page through the event loop, so the new step may not be there
  // yet when click() returns.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return page->undoDepth() == 1u; }));
  const auto& document = *page->viewModel().document();
  // The new readout is appended at the end of the list, which is why back() is the one to look at.
  ASSERT_EQ(document.widgets.size(), widgets + 1);
  EXPECT_EQ(document.widgets.back().type, ol::OverlayWidgetType::metricValue);
  // The name is kept as typed (less the outer blanks): a key, never read as a path or a query.
  EXPECT_EQ(document.widgets.back().channelId, std::optional<std::string>("../oil_pressure'; --"));
}


TEST_F(LayoutEditorPageTest, StackingButtonsShareTheColumnAndShowTheirWholeLabelOrAnEllipsisWithATooltip) {
  for (const char* language : {"en", "de", "fr", "ar"}) {
    SCOPED_TRACE(language);
    open(language);
    page->viewModel().selectWidgetAt(0);
    drainEvents();
    auto* backward = page->inspector()->findChild<LayoutInspectorButton*>(QStringLiteral("desktop-layout-editor-send-backward"));
    auto* forward = page->inspector()->findChild<LayoutInspectorButton*>(QStringLiteral("desktop-layout-editor-bring-forward"));
    ASSERT_NE(backward, nullptr);
    ASSERT_NE(forward, nullptr);
    // The two buttons split the width of the column; 1 px is allowed for an odd width. Equal y
    // puts them on one row.
    EXPECT_NEAR(backward->width(), forward->width(), 1);
    EXPECT_EQ(backward->y(), forward->y());
    for (auto* button : {backward, forward}) {
      SCOPED_TRACE(button->objectName().toStdString());
      // English fits the 288 column; any language is cut with an ellipsis, never mid-glyph, and keeps the
      // whole label as its tooltip.
      if (std::string_view(language) == "en") {
        EXPECT_FALSE(button->isElided()) << button->text().toStdString() << " room " << button->labelRoom() << " needs "
                                         << button->fontMetrics().horizontalAdvance(button->label()) << " width "
                                         << button->width() << " inspector " << page->inspector()->viewport()->width();
      }
      // text() is what the button shows and label() the whole wording. The shown text has to fit
      // the room in any language, whether or not it was cut.
      EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->labelRoom());
      EXPECT_EQ(button->toolTip(), button->label());
      // U+2026 is the single ellipsis character, not three full stops.
      if (button->isElided()) EXPECT_TRUE(button->text().endsWith(QChar(0x2026)));
    }
  }
}

TEST_F(LayoutEditorPageTest, AboveATextScaleOf1_3TheInspectorShowsItsPairsOneUnderTheOther) {
  // Restores the text scale when the test ends, so the values set in the loop do not leak into
  // other tests.
  quorvane::testing::ScopedTextScale textScale(1.0);
  struct Case {
    double scale;
    bool stacked;
  };
  // 1.3 itself still shows the pairs side by side; stacking starts above it.
  for (const auto c : {Case{1.0, false}, Case{1.3, false}, Case{1.5, true}}) {
    SCOPED_TRACE(c.scale);
    textScale.set(c.scale);
    // The scale is set before the page is built. The width of 1400 keeps the inspector a column at
    // all three scales, which the assertion after it confirms.
    open("en", 1400);
    ASSERT_FALSE(page->isNarrow());
    page->viewModel().selectWidgetAt(0);
    drainEvents();
    auto* inspector = page->inspector();
    // Positions are mapped to the inspector because the widgets may sit in different parents,
    // whose own coordinates could not be compared. A missing widget is reported and gives a zero
    // point, so the test goes on without a null access.
    auto top = [&](const char* key) {
      auto* w = inspector->findChild<QWidget*>(QString::fromLatin1(key));
      EXPECT_NE(w, nullptr) << key;
      return w != nullptr ? w->mapTo(inspector, QPoint(0, 0)) : QPoint();
    };
    const QPoint x = top("desktop-layout-editor-geometry-x");
    const QPoint y = top("desktop-layout-editor-geometry-y");
    const QPoint backward = top("desktop-layout-editor-send-backward");
    const QPoint forward = top("desktop-layout-editor-bring-forward");
    // Side by side, the pair shares y and differs in x; stacked, it shares x and the second is
    // lower. Checking both axes rules out a diagonal arrangement.
    EXPECT_EQ(y.y() > x.y(), c.stacked);
    EXPECT_EQ(y.x() == x.x(), c.stacked);
    EXPECT_EQ(forward.y() > backward.y(), c.stacked);
    EXPECT_EQ(forward.x() == backward.x(), c.stacked);
  }
}

TEST_F(LayoutEditorPageTest, TheCompactInspectorSlidesInFromTheTrailingSideAndSlidesOutBeforeItGoes) {
  // Turns motion on whatever the system's setting is; with reduced motion there would be no slide
  // to step through.
  quorvane::testing::ScopedReducedMotion motion(false);
  struct Case {
    Qt::LayoutDirection direction;
    // 4 % of 320 is 12.8, rounded to 13. It is positive where the panel rests at the right edge
    // and negative where it rests at the left.
    int hiddenShift;  // 4 % of the panel's 320, towards the trailing side
  };
  for (const auto c : {Case{Qt::LeftToRight, 13}, Case{Qt::RightToLeft, -13}}) {
    SCOPED_TRACE(c.direction);
    open("en", 600);
    window->setLayoutDirection(c.direction);
    drainEvents();
    // A clock of the test's own for each slide: Qt's animation timer restarts from it whenever animations resume.
    std::optional<quorvane::testing::SteppedAnimations> animations;
    animations.emplace();
    page->findChild<QToolButton*>(QStringLiteral("desktop-layout-editor-open-inspector"))->click();
    auto* panel = window->findChild<QWidget*>(QStringLiteral("desktop-layout-editor-inspector-overlay"));
    ASSERT_NE(panel, nullptr);
    // The panel rests against the trailing edge: at 600 - 320 = 280 left to right, so it starts
    // from 293; at 0 right to left, starting from -13.
    const int resting = c.direction == Qt::RightToLeft ? 0 : window->width() - 320;
    auto opacity = [&] { return qobject_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect())->opacity(); };
    EXPECT_EQ(panel->x(), resting + c.hiddenShift);
    EXPECT_EQ(opacity(), 0);
    drainEvents();  // Qt starts the animation's timer on the next turn
    animations->step(std::chrono::milliseconds(DesktopLayoutEditorPage::kInspectorPanelMotionMs / 2));
    EXPECT_GT(page->inspectorOverlayProgress(), 0.5);  // easing out: more than half way at half time
    EXPECT_LT(page->inspectorOverlayProgress(), 1);
    animations->step(std::chrono::milliseconds(DesktopLayoutEditorPage::kInspectorPanelMotionMs));
    EXPECT_EQ(page->inspectorOverlayProgress(), 1);
    EXPECT_EQ(panel->geometry(), QRect(resting, 0, 320, window->height()));
    EXPECT_EQ(opacity(), 1);

    // A press on the dimmed area: the inspector is closed at once, and its panel slides out before it goes.
    QWidget* scrim = page->inspectorOverlay();
    // A point the panel does not cover. Left to right it fills 280 to 599, so x = 20 is on the
    // dimmed area; right to left it fills 0 to 319, so x = 580 is.
    const QPoint outside(c.direction == Qt::RightToLeft ? window->width() - 20 : 20, 100);
    animations.reset();
    animations.emplace();
    QTest::mouseClick(scrim, Qt::LeftButton, {}, outside);
    drainEvents();
    // The page counts the inspector as closed as soon as the click is handled, while the widgets
    // live on for the slide out. The QPointer below notices when the panel is really deleted.
    EXPECT_EQ(page->inspectorOverlay(), nullptr);
    QPointer<QWidget> leaving(panel);
    ASSERT_FALSE(leaving.isNull());
    // A panel on its way out must let clicks through to the page beneath. The attribute on the
    // panel or on the scrim around it is accepted.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TransparentForMouseEvents) ||
                scrim->testAttribute(Qt::WA_TransparentForMouseEvents));
    animations->step(std::chrono::milliseconds(DesktopLayoutEditorPage::kInspectorPanelMotionMs / 2));
    ASSERT_FALSE(leaving.isNull());
    EXPECT_GT(opacity(), 0.5);  // easing in: less than half way out at half time
    EXPECT_LT(opacity(), 1);
    animations->step(std::chrono::milliseconds(DesktopLayoutEditorPage::kInspectorPanelMotionMs));
    EXPECT_FALSE(scrim->isVisible());
    // Deferred deletions are delivered here explicitly, since stepping the animation does not run
    // them. The scrim is still allocated until this line, which is why its visibility is read
    // before it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(leaving.isNull());
  }
}

// A switch of direction while compact: the button that opens the inspector and the open panel change sides.
TEST_F(LayoutEditorPageTest, TheCompactInspectorChangesSidesWithTheDirection) {
  // With motion reduced the panel takes its place without a slide, so its geometry can be checked
  // right after each switch.
  quorvane::testing::ScopedReducedMotion motion(true);
  open("en", 600);
  window->setLayoutDirection(Qt::LeftToRight);
  drainEvents();
  auto* button = page->findChild<QToolButton*>(QStringLiteral("desktop-layout-editor-open-inspector"));
  ASSERT_NE(button, nullptr);
  button->click();
  auto* panel = window->findChild<QWidget*>(QStringLiteral("desktop-layout-editor-inspector-overlay"));
  ASSERT_NE(panel, nullptr);
  struct Side {
    Qt::LayoutDirection direction;
    int buttonX;
    int panelX;
    const char* border;
  };
  // The page starts left to right, so the first case is a real change and the second goes back
  // again. The button keeps 8 px from the trailing edge: x = 8 right to left, or the page's width
  // less 8 and its own width left to right.
  for (const auto side : {Side{Qt::RightToLeft, 8, 0, "border-right"},
                          Side{Qt::LeftToRight, page->width() - 8 - button->width(), window->width() - 320, "border-left"}}) {
    SCOPED_TRACE(side.direction);
    window->setLayoutDirection(side.direction);
    drainEvents();
    EXPECT_EQ(button->x(), side.buttonX);
    EXPECT_EQ(panel->geometry(), QRect(side.panelX, 0, 320, window->height()));
    // The border belongs on the side facing the page's content, so it has to move to the opposite
    // edge together with the panel.
    EXPECT_TRUE(panel->styleSheet().contains(QLatin1String(side.border))) << panel->styleSheet().toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
