/*
 * Runs the layouts page in a real window over an in-memory repository and a virtual clock, and
 * checks what a user would meet: row order, selection, button states, message texts, sizes and
 * scroll positions. A test normally fills the repository's library first and then calls open(),
 * which builds the page and runs the event loop until loading ends. After that it acts through
 * clicks, key events or the page's own methods, and runs the loop again before checking, because
 * results arrive through events. The page reports notices through a callback that appends to a
 * list in the fixture. The preview frame's size rule is also checked on its own, without a page.
 */
#include "desktop/features/overlay_layouts/desktop_layouts_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <optional>

#include "desktop/features/overlay_layouts/desktop_layout_editor_page.h"
#include "desktop/widgets/desktop_elided_label.h"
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
using quorvane::testing::runLoopUntil;

// Holds what must live longer than the page: the page keeps a pointer to the guard, and its
// callback captures the fixture and writes to messages. TearDown therefore destroys the window,
// and the page with it, while all members still exist.
class LayoutsPageTest : public ::testing::Test {
 protected:
  // The clock is installed before any page exists, so a page never starts on a different one.
  void SetUp() override { Clock::install(clock); }
  void TearDown() override {
    // The window owns the page, so the raw pointer is dropped first and the window then deletes
    // both. The clock goes last, so that the page's destruction still runs under the virtual one.
    page = nullptr;
    window.reset();
    Clock::install(nullptr);
  }

  // May be called again within a test: assigning the new window deletes the old one and its page,
  // so widget pointers from before are dead. The repository, the guard and messages carry over,
  // and the new page loads whatever the repository holds by then.
  DesktopLayoutsPage& open(int width = 1200, int height = 900) {
    window = quorvane::testing::windowIn("en");
    window->resize(width, height);
    page = new DesktopLayoutsPage({{repository, std::make_shared<quorvane::testing::MinimalCatalog>()}, &guard,
                                   [this](const QString& text) { messages.push_back(text); }},
                                  window.get());
    page->resize(width, height);
    window->show();
    page->show();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a reference. If loading times out, the test is marked failed but goes on.
    EXPECT_TRUE(runLoopUntil([&] { return !page->viewModel()->isLoading(); }));
    drainEvents();
    return *page;
  }

  std::vector<std::string> rowKeys() const {
    std::vector<std::string> keys;
    for (const auto& row : page->rows()) keys.push_back(row.rowKey);
    return keys;
  }

  // Searches the page's whole widget tree by object name. Null means that no widget has both this
  // name and this type, which tests use to show that a control is absent and not merely disabled.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return page->findChild<T*>(key);
  }

  // Sends the key straight to the page, whichever widget has the focus, so tests need no focus
  // handling. sendEvent delivers before it returns, which lets the event live on the stack; the
  // drain then runs what the key has queued.
  void press(int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(page, &event);
    drainEvents();
  }

  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  quorvane::testing::ScopedAppLogging logging;
  std::shared_ptr<quorvane::testing::MemoryLayoutRepository> repository =
      std::make_shared<quorvane::testing::MemoryLayoutRepository>();
  // Declared before the window, so even plain member destruction, which goes in reverse order,
  // would remove the page first.
  UnsavedWorkGuard guard;
  std::unique_ptr<QWidget> window;
  DesktopLayoutsPage* page = nullptr;
  std::vector<QString> messages;
};

TEST_F(LayoutsPageTest, AnEmptyLibraryListsTheDefaultsAndBuiltInsWithTheFirstSelected) {
  open();
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"canonical-landscape", "canonical-portrait", "builtin:minimal",
                                                 "builtin:vertical"}));
  EXPECT_EQ(page->selectedRow().rowKey, "canonical-landscape");
  // The count covers every row, not just stored presets: here there are none, and it still says 4.
  EXPECT_EQ(find<QLabel>(QStringLiteral("desktop-layout-library-count"))->text(), QStringLiteral("4 layouts"));
  EXPECT_NE(find(QStringLiteral("desktop-layouts-wide")), nullptr);
  EXPECT_EQ(find(QStringLiteral("desktop-layouts-master"))->width(), 320);
  // Without a chosen default the canonical rows carry the default; the set-default button is off there.
  auto* facts = find<DesktopElidedLabel>(QStringLiteral("desktop-layout-detail-facts"));
  EXPECT_EQ(facts->text(), QStringLiteral("Landscape · Landscape default · Read only"));
  EXPECT_FALSE(find<QPushButton>(QStringLiteral("desktop-layout-action-setLandscapeDefault"))->isEnabled());
  EXPECT_TRUE(find<QPushButton>(QStringLiteral("desktop-layout-action-duplicate"))->isEnabled());
  // A read-only row has no edit button at all, whereas an action that exists but does not apply
  // now stays visible and disabled.
  EXPECT_EQ(find<QPushButton>(QStringLiteral("desktop-layout-action-edit")), nullptr);
}

// The two widths bracket the switch between arrangements: 679 is still narrow and 700 is already
// wide, with a list of 288 instead of the 320 seen at 1200.
TEST_F(LayoutsPageTest, ArrangementAndKeyboardFollowTheRules) {
  open(679);
  EXPECT_TRUE(page->isNarrow());
  EXPECT_NE(find(QStringLiteral("desktop-layouts-narrow")), nullptr);
  open(700);
  EXPECT_FALSE(page->isNarrow());
  EXPECT_EQ(find(QStringLiteral("desktop-layouts-master"))->width(), 288);

  struct Step {
    int key;
    const char* selected;
  };
  // The steps run in sequence, each from the row the last one left. Up on the first row and Down
  // on the last stay put, so the selection does not wrap round.
  const Step steps[] = {{Qt::Key_Up, "canonical-landscape"},  {Qt::Key_Down, "canonical-portrait"},
                        {Qt::Key_End, "builtin:vertical"},    {Qt::Key_Down, "builtin:vertical"},
                        {Qt::Key_Home, "canonical-landscape"}};
  for (const auto& step : steps) {
    press(step.key);
    EXPECT_EQ(page->selectedRow().rowKey, step.selected) << step.key;
  }
}

TEST_F(LayoutsPageTest, EnterOnABuiltInDuplicatesItAndOpensTheCopy) {
  open();
  page->selectRow("builtin:minimal");
  // A built-in cannot be edited in place, so Enter asks for a name for a copy instead of opening
  // the editor.
  press(Qt::Key_Return);
  QDialog* dialog = quorvane::testing::openDialog();
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("desktop-layout-name-field"));
  EXPECT_EQ(field->text(), QStringLiteral("Minimal (copy)"));
  // Blanks only: the dialog stays open.
  field->setText(QStringLiteral("   "));
  dialog->findChild<QPushButton*>(QStringLiteral("desktop-layout-name-confirm"))->click();
  drainEvents();
  EXPECT_TRUE(dialog->isVisible());
  field->setText(QStringLiteral("  Club race  "));
  dialog->findChild<QPushButton*>(QStringLiteral("desktop-layout-name-confirm"))->click();
  // Editing starts only once the copy is stored, so this wait also covers the write. The size is
  // then asserted before front(), which is undefined on an empty vector.
  ASSERT_TRUE(runLoopUntil([&] { return page->isEditing(); }));
  ASSERT_EQ(repository->library->presets.size(), 1u);
  const auto& copy = repository->library->presets.front();
  // The blanks around the typed name are cut before it is stored.
  EXPECT_EQ(copy->name, "Club race");
  EXPECT_EQ(page->selectedRow().rowKey, copy->id);
  EXPECT_EQ(page->editingLayoutId(), copy->id);
  // While editing: New layout disabled, rows inert, keys left to the editor.
  EXPECT_FALSE(find<QPushButton>(QStringLiteral("desktop-layouts-new"))->isEnabled());
  // Were the page still handling keys, Home would move the selection to canonical-landscape.
  press(Qt::Key_Home);
  EXPECT_EQ(page->selectedRow().rowKey, copy->id);
  EXPECT_NE(find(QStringLiteral("desktop-layout-editing-detail")), nullptr);
}

TEST_F(LayoutsPageTest, TheTwentyFirstLayoutIsRefusedWithTheLimitNotice) {
  std::vector<ol::SessionVideoLayoutDocumentPtr> presets;
  // Exactly 20 presets, the most allowed. The default and built-in rows do not count towards the
  // limit.
  for (int i = 0; i < 20; ++i) {
    presets.push_back(quorvane::testing::layoutPreset("layout-" + std::to_string(i), "L" + std::to_string(i)));
  }
  repository->library = quorvane::testing::libraryOf(presets);
  open();
  // The button and the dialog still work at the limit; the refusal comes after the name is
  // confirmed, as a message, and leaves library and selection as they were.
  find<QPushButton>(QStringLiteral("desktop-layouts-new"))->click();
  QDialog* dialog = quorvane::testing::openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(dialog->findChild<QRadioButton*>(QStringLiteral("desktop-layout-orientation-portrait")), nullptr);
  dialog->findChild<QLineEdit*>(QStringLiteral("desktop-layout-name-field"))->setText(QStringLiteral("One more"));
  dialog->findChild<QPushButton*>(QStringLiteral("desktop-layout-name-confirm"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages.back(), QStringLiteral("You can keep up to 20 layouts. Delete one first."));
  EXPECT_EQ(repository->library->presets.size(), 20u);
  EXPECT_EQ(page->selectedRow().rowKey, "canonical-landscape");
  EXPECT_FALSE(page->isEditing());
}

TEST_F(LayoutsPageTest, RowMenusDefaultsAndDeletingTheSelection) {
  repository->library = quorvane::testing::libraryOf({quorvane::testing::layoutPreset("layout-a", "Sprint")});
  open();
  struct MenuCase {
    const char* row;
    std::vector<QString> actions;
  };
  const MenuCase menus[] = {
      {"layout-a", {"edit", "setLandscapeDefault", "duplicate", "rename", "delete"}},
      {"builtin:vertical", {"setPortraitDefault", "duplicate"}},
  };
  for (const auto& c : menus) {
    // Kept in a local copy so that the search and the dereferenced iterator use one container that
    // outlives both.
    const auto rows = page->rows();
    const auto row = *std::ranges::find_if(rows, [&](const auto& r) { return r.rowKey == c.row; });
    page->openRowMenu(row, QPoint(10, 10));
    auto* menu = page->findChild<QMenu*>(QStringLiteral("desktop-layout-row-menu"));
    ASSERT_NE(menu, nullptr);
    std::vector<QString> names;
    for (QAction* action : menu->actions()) {
      // Takes what follows "-action-" in the object name: a name ending in "-action-duplicate"
      // gives "duplicate". The comparison covers order as well as content.
      names.push_back(action->objectName().section(QStringLiteral("-action-"), 1));
    }
    EXPECT_EQ(names, c.actions) << c.row;
    // The next round looks a menu up by the same object name, so this one is closed and its events
    // are run first.
    menu->close();
    drainEvents();
  }

  // A preset as landscape default: the badge moves from the canonical row; clearing it brings it back.
  page->selectRow("layout-a");
  find<QPushButton>(QStringLiteral("desktop-layout-action-setLandscapeDefault"))->click();
  // Waits for the stored value; the drain after it lets the page catch up before its button and
  // facts are read.
  ASSERT_TRUE(runLoopUntil([&] { return repository->library->landscapeLayoutId == std::optional<std::string>("layout-a"); }));
  drainEvents();
  EXPECT_FALSE(find<QPushButton>(QStringLiteral("desktop-layout-action-setLandscapeDefault"))->isEnabled());
  EXPECT_EQ(find<DesktopElidedLabel>(QStringLiteral("desktop-layout-detail-facts"))->text(),
            QStringLiteral("Landscape · Landscape default"));
  // The front row is canonical-landscape. Choosing it stores no id of its own but clears the
  // stored one, so an empty optional means the canonical default.
  page->runAction(page->rows().front(), LayoutLibraryAction::setLandscapeDefault);
  ASSERT_TRUE(runLoopUntil([&] { return !repository->library->landscapeLayoutId; }));

  // Deleting the selected preset moves the selection to the first row.
  page->selectRow("layout-a");
  find<QPushButton>(QStringLiteral("desktop-layout-action-delete"))->click();
  quorvane::testing::pressDialogButton(QStringLiteral("desktop-layout-delete-confirm"));
  ASSERT_TRUE(runLoopUntil([&] { return repository->library->presets.empty(); }));
  drainEvents();
  EXPECT_EQ(page->selectedRow().rowKey, "canonical-landscape");
}

TEST_F(LayoutsPageTest, ARefusedWriteIsReportedAndTheListReadAgain) {
  repository->library = quorvane::testing::libraryOf({quorvane::testing::layoutPreset("layout-a", "Sprint")});
  open();
  // Set after open(), so the page starts from a good load and only the rename meets the refusal.
  repository->refuseSaves = true;
  const int loads = repository->loads;
  page->selectRow("layout-a");
  page->runAction(page->selectedRow(), LayoutLibraryAction::rename);
  quorvane::testing::answerNameDialog(QStringLiteral("desktop-layout-name-field"), QStringLiteral("Renamed"),
                                      QStringLiteral("desktop-layout-name-confirm"));
  // The message and the new load may come in either order, so both are awaited. The load count is
  // compared with the one taken before the rename, since opening has already loaded once.
  ASSERT_TRUE(runLoopUntil([&] { return !messages.empty() && repository->loads > loads; }));
  EXPECT_EQ(messages.back(), QStringLiteral("Layout could not be saved."));
  // Polled separately, because the repository can count a load before its result reaches the view
  // model. The old name returning shows that the refused one was not kept.
  ASSERT_TRUE(runLoopUntil([&] { return page->viewModel()->library()->presets.front()->name == "Sprint"; }));
}

TEST_F(LayoutsPageTest, EditingKeepsUnsavedWorkWhenThePresetIsDeletedElsewhere) {
  repository->library = quorvane::testing::libraryOf({quorvane::testing::layoutPreset("layout-a", "Sprint")});
  open();
  page->selectRow("layout-a");
  find<QPushButton>(QStringLiteral("desktop-layout-action-edit"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return page->editor() != nullptr; }));
  EXPECT_TRUE(page->editorController().isAttached());
  // Toggling one widget's visibility gives the editor an unsaved change, which the deletion below
  // must not discard.
  page->editor()->mutate([](auto& m) {
    m.selectWidgetAt(0);
    m.toggleSelectedVisibility();
  });
  // Delivers an empty library as if from another device, while the editor is open on layout-a.
  repository->pull(quorvane::testing::libraryOf({}));
  drainEvents();
  ASSERT_NE(page->editor(), nullptr);
  EXPECT_TRUE(page->isEditing());
  EXPECT_EQ(messages.back(), QStringLiteral("This layout was deleted on another device. Save keeps your changes as a new layout."));
  await(page->editorController().save());
  ASSERT_EQ(repository->library->presets.size(), 1u);
  EXPECT_EQ(repository->library->presets.front()->name, "Sprint");
  drainEvents();
  // After the save the editor is bound to the stored preset, so a further save would have a target
  // again.
  EXPECT_EQ(page->editingLayoutId(), repository->library->presets.front()->id);

  // Done on a clean editor closes it.
  await(page->editorController().done());
  ASSERT_TRUE(runLoopUntil([&] { return !page->isEditing(); }));
}

// Width is tried first, capped at 880, and height follows from 16:9 or 9:16: 1400 becomes 880, and
// 880 * 9 / 16 = 495. If that is too tall, height decides: 880 by 300 would need 495, so the frame
// is 300 high and about 533.3 wide. An empty area gives an empty frame.
TEST(LayoutPreviewFrameTest, TheFrameTakesTheAreasWidthUpTo880AndNeverMoreThanItsHeight) {
  using Orientation = ol::VideoOverlayLayoutOrientation;
  struct Case {
    QSizeF available;
    Orientation orientation;
    QSizeF frame;
  };
  const Case cases[] = {
      {{1400, 900}, Orientation::landscape, {880, 495}},  // a very wide pane: no wider than 880
      {{640, 900}, Orientation::landscape, {640, 360}},
      {{880, 300}, Orientation::landscape, {300 * 16.0 / 9.0, 300}},  // too tall: the height decides
      {{400, 2000}, Orientation::portrait, {400, 400 * 16.0 / 9.0}},
      {{1400, 600}, Orientation::portrait, {600 * 9.0 / 16.0, 600}},
      {{0, 0}, Orientation::landscape, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.available.width());
    const QSizeF frame = layoutPreviewFrameSize(c.available, c.orientation);
    EXPECT_NEAR(frame.width(), c.frame.width(), 1e-9);
    EXPECT_NEAR(frame.height(), c.frame.height(), 1e-9);
  }
}

TEST_F(LayoutsPageTest, TheReadOnlyPreviewFillsItsStageUpTo880Wide) {
  struct Case {
    int width;
    int previewWidth;  // -1: as wide as the stage allows
    int previewHeight;
  };
  // Wide: 1600 gives a stage far wider than 880; 1000 a stage of 607 inside its margins. Narrow: the compact
  // stage is 180 high with margins of 12.
  for (const auto c : {Case{1600, 880, 495}, Case{1000, 607, 341}, Case{600, 277, 156}}) {
    SCOPED_TRACE(c.width);
    open(c.width);
    auto* stage = find(QStringLiteral("desktop-layout-preview-stage"));
    auto* preview = find(QStringLiteral("desktop-layout-preview"));
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(preview, nullptr);
    EXPECT_NEAR(preview->width(), c.previewWidth, 1);
    EXPECT_NEAR(preview->height(), c.previewHeight, 1);
    // Mapped into the stage's coordinates, so the centres compare directly wherever the stage lies
    // on the page.
    const QPoint centre = preview->mapTo(stage, preview->rect().center());
    EXPECT_NEAR(centre.x(), stage->rect().center().x(), 1);
    EXPECT_NEAR(centre.y(), stage->rect().center().y(), 1);
  }
}

TEST_F(LayoutsPageTest, AKeyMoveScrollsTheRowIntoViewOver120MsOrAtOnceWithReducedMotion) {
  quorvane::testing::ScopedReducedMotion motion(false);
  std::vector<ol::SessionVideoLayoutDocumentPtr> presets;
  for (int i = 0; i < 12; ++i) {
    presets.push_back(quorvane::testing::layoutPreset("layout-" + std::to_string(i), "L" + std::to_string(i)));
  }
  repository->library = quorvane::testing::libraryOf(presets);
  // Low enough that sixteen rows overflow the list; without a scroll range the checks below would
  // prove nothing.
  open(1200, 420);
  // A clock of the test's own for each move: Qt's animation timer restarts from it whenever animations resume.
  std::optional<quorvane::testing::SteppedAnimations> clockOfMove;
  auto animations = [&]() -> quorvane::testing::SteppedAnimations& { return *clockOfMove; };
  auto move = [&](int key) {
    clockOfMove.reset();
    clockOfMove.emplace();
    press(key);
    drainEvents();
  };
  auto bar = [&] { return page->libraryList()->verticalScrollBar(); };
  // Where a row stands in the visible part of the list.
  auto rowTop = [&](const char* key) {
    // Measured from the top of the viewport, so a row scrolled out above has a negative value.
    auto* row = find(QStringLiteral("desktop-layout-row-") + QString::fromLatin1(key));
    return row->mapTo(page->libraryList()->viewport(), QPoint(0, 0)).y();
  };
  auto rowBottom = [&](const char* key) {
    return rowTop(key) + find(QStringLiteral("desktop-layout-row-") + QString::fromLatin1(key))->height();
  };
  ASSERT_GT(bar()->maximum(), 0);
  EXPECT_EQ(bar()->value(), 0);

  // Down to the last row: it comes up until its bottom meets the bottom edge.
  move(Qt::Key_End);
  // Halfway through, the list must have moved without having arrived, which tells an animation
  // from a jump.
  animations().step(std::chrono::milliseconds(DesktopLayoutsPage::kRevealMs / 2));
  EXPECT_GT(bar()->value(), 0);
  EXPECT_GT(rowBottom("layout-11"), page->libraryList()->viewport()->height());
  // Added to the half already stepped, this passes the end of the animation, so the final position
  // is exact.
  animations().step(std::chrono::milliseconds(DesktopLayoutsPage::kRevealMs));
  drainEvents();
  EXPECT_EQ(rowBottom("layout-11"), page->libraryList()->viewport()->height());

  // Back to the first: its top meets the top edge (the band above it stays out of view).
  move(Qt::Key_Home);
  animations().step(std::chrono::milliseconds(DesktopLayoutsPage::kRevealMs / 2));
  EXPECT_LT(rowTop("canonical-landscape"), 0);
  animations().step(std::chrono::milliseconds(DesktopLayoutsPage::kRevealMs));
  drainEvents();
  EXPECT_EQ(rowTop("canonical-landscape"), 0);

  // Selecting a row whose top lies above the visible part brings it down to the top edge.
  move(Qt::Key_End);
  animations().step(std::chrono::milliseconds(DesktopLayoutsPage::kRevealMs * 2));
  drainEvents();
  // Makes sure that layout-2 really is out of view above; otherwise selecting it would need no
  // scrolling.
  ASSERT_LT(rowTop("layout-2"), 0);
  clockOfMove.reset();
  clockOfMove.emplace();
  page->selectRow("layout-2");
  drainEvents();
  animations().step(std::chrono::milliseconds(DesktopLayoutsPage::kRevealMs / 2));
  EXPECT_LT(rowTop("layout-2"), 0);
  animations().step(std::chrono::milliseconds(DesktopLayoutsPage::kRevealMs));
  drainEvents();
  EXPECT_EQ(rowTop("layout-2"), 0);

  // Reduced motion: at once.
  clockOfMove.reset();
  setDesktopPrefersReducedMotion(true);
  // No stepped clock is set up for this move, so the row has to be in place as soon as the events
  // are drained.
  press(Qt::Key_End);
  drainEvents();
  EXPECT_EQ(rowBottom("layout-11"), page->libraryList()->viewport()->height());
}

TEST_F(LayoutsPageTest, UnderLargeTextRowsKeepToTheListAndEndTheirTextsWithAnEllipsis) {
  // Set before open(), so that the page is built under the large text.
  quorvane::testing::ScopedTextScale textScale(1.5);
  repository->library = quorvane::testing::libraryOf(
      {quorvane::testing::layoutPreset("layout-a", "Sprint race, wet weather and a rather long name")});
  open(1500);
  ASSERT_FALSE(page->isNarrow());
  const int listWidth = page->libraryList()->viewport()->width();
  for (const auto& key : rowKeys()) {
    SCOPED_TRACE(key);
    auto* row = find(QStringLiteral("desktop-layout-row-") + QString::fromStdString(key));
    ASSERT_NE(row, nullptr);
    EXPECT_LE(row->width(), listWidth);
    for (auto* text : row->findChildren<DesktopElidedLabel*>()) {
      // Measures the text as drawn, after shortening, in the label's own font: it must fit the
      // label and not be clipped by it.
      EXPECT_LE(text->fontMetrics().horizontalAdvance(text->shownText()), text->width());
    }
  }
  // The loop above would also pass if no text needed shortening. The long name must really end in
  // an ellipsis, U+2026, which shows that the shortening took place.
  auto* name = find(QStringLiteral("desktop-layout-row-layout-a"))->findChildren<DesktopElidedLabel*>().front();
  EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026))) << name->shownText().toStdString();
}

}  // namespace
}  // namespace quorvane::desktop
