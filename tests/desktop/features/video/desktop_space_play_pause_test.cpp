/*
 * Sends key events through a small window and checks which ones the space wrapper uses up and
 * which reach the window behind it. The widgets are nested window, wrapper, content, and each
 * Player puts a view with a play/pause target into the content. A key goes to the focused widget
 * first and climbs through its parents when ignored, so controls, wrapper and window see it in
 * that order. Players keep their own state and count calls, which separates one toggle from
 * several.
 */
#include "desktop/features/video/desktop_space_play_pause.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <memory>

#include "desktop/widgets/desktop_late_keys.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

// The window: it records every key event that reaches it, which is every event the wrapper let through.
class RecordingWindow : public QWidget {
 public:
  int pressesReached = 0;
  int releasesReached = 0;

 protected:
  // Accepts the key as the wrapper would, so an accepted event alone does not tell who used it;
  // the counts do.
  void keyPressEvent(QKeyEvent* event) override {
    ++pressesReached;
    event->accept();
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    ++releasesReached;
    event->accept();
  }
};

// A playable view with its own playing state.
struct Player {
  // The parent must already have a layout. The callbacks hold this object's address, so a Player
  // must stay where it was built while its target can be called.
  explicit Player(QWidget* parent, bool playing = false) : view(new QWidget(parent)), playing(playing) {
    parent->layout()->addWidget(view);
    target = new DesktopSpacePlayPauseTarget(*view, {.isPlaying = [this] { return this->playing; },
                                                     .onPlay = [this] { this->playing = true; ++plays; },
                                                     .onPause = [this] { this->playing = false; ++pauses; }});
  }
  QWidget* view;
  DesktopSpacePlayPauseTarget* target;
  bool playing;
  int plays = 0;
  int pauses = 0;
};

class DesktopSpacePlayPauseTest : public ::testing::Test {
 protected:
  DesktopSpacePlayPauseTest() {
    window = std::make_unique<RecordingWindow>();
    auto* outer = new QVBoxLayout(window.get());
    content = new QWidget;
    new QVBoxLayout(content);
    wrapper = new DesktopSpacePlayPause(content, window.get());
    outer->addWidget(wrapper);
    window->resize(400, 300);
  }

  void show() {
    window->show();
    // Qt names a focus widget only within the active window, so setFocus in the tests relies on
    // this.
    QApplication::setActiveWindow(window.get());
  }

  // Sends a space (or another key) to the focused widget, else to the window, as the platform does.
  bool send(QEvent::Type type, bool autoRepeat = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
            int key = Qt::Key_Space) {
    QWidget* receiver = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
    // The space carries its text because editors insert the event's text, not its key code.
    QKeyEvent event(type, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString(), autoRepeat);
    QApplication::sendEvent(receiver, &event);
    return event.isAccepted();
  }
  // The release matters as much as the press: a push button clicks on it, and it ends the
  // wrapper's hold on the key.
  void press(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    send(QEvent::KeyPress, false, modifiers);
    send(QEvent::KeyRelease, false, modifiers);
  }

  // Declared before the window, so log capture outlasts the widgets.
  testing::ScopedAppLogging logging;
  std::unique_ptr<RecordingWindow> window;
  QWidget* content = nullptr;
  DesktopSpacePlayPause* wrapper = nullptr;
};

TEST_F(DesktopSpacePlayPauseTest, TogglesEveryTargetOnScreenTogether) {
  Player first(content, true);
  Player second(content, false);
  Player disabled(content, false);
  disabled.target->setEnabled(false);
  show();
  // A disabled target stays in the list; it is only passed over when the space toggles.
  ASSERT_EQ(wrapper->targets().size(), 3u);

  press();  // one plays: every one pauses
  EXPECT_FALSE(first.playing);
  EXPECT_FALSE(second.playing);
  // Pause is called even on the player that was already paused, so onPause has to bear that.
  EXPECT_EQ(second.pauses, 1);
  press();  // none plays: every one plays
  EXPECT_TRUE(first.playing);
  EXPECT_TRUE(second.playing);
  EXPECT_EQ(disabled.plays + disabled.pauses, 0);
  EXPECT_EQ(window->pressesReached, 0);  // used up by the wrapper

  ASSERT_TRUE(testing::runLoopUntil(
      [&] { return logging.recordsOf("desktop.video.space_play_pause", "Space toggled playback").size() == 2; }));
  const auto records = logging.recordsOf("desktop.video.space_play_pause", "Space toggled playback");
  // Two, not three: the disabled target is not counted.
  const LogFields pausedTwo{{"action", "pause"}, {"targets", 2}};
  EXPECT_EQ(records[0].fields, pausedTwo);
}

TEST_F(DesktopSpacePlayPauseTest, HoldingSpaceTogglesOnceAndSwallowsItsRepeatsAndRelease) {
  Player player(content);
  // A focused widget that has no use for the space: the key comes up through its parents.
  auto* focusable = new QWidget(content);
  focusable->setFocusPolicy(Qt::StrongFocus);
  show();
  focusable->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), focusable);
  EXPECT_TRUE(send(QEvent::KeyPress));
  // Repeats arrive as release and press pairs marked as auto-repeat. Treating such a release as
  // the real one would make the next press toggle again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(send(QEvent::KeyRelease, true));
    EXPECT_TRUE(send(QEvent::KeyPress, true));
  }
  EXPECT_TRUE(send(QEvent::KeyRelease));
  EXPECT_EQ(player.plays, 1);
  EXPECT_EQ(player.pauses, 0);
  EXPECT_EQ(window->pressesReached + window->releasesReached, 0);
}

TEST_F(DesktopSpacePlayPauseTest, AnIgnoredPressLetsItsRepeatsAndReleaseThrough) {
  Player player(content);
  // Hidden explicitly before the window is shown, so showing the window does not bring it back.
  player.view->hide();  // nothing on screen
  show();
  send(QEvent::KeyPress);
  send(QEvent::KeyPress, true);
  send(QEvent::KeyRelease, true);
  send(QEvent::KeyRelease);
  // The first press and its repeat both arrive. Had the repeat been swallowed, the window would
  // have seen half a key stroke.
  EXPECT_EQ(window->pressesReached, 2);
  EXPECT_EQ(window->releasesReached, 2);
  EXPECT_EQ(player.plays, 0);
}

TEST_F(DesktopSpacePlayPauseTest, CommandModifiersAndOtherKeysPassOn) {
  Player player(content);
  show();
  const Qt::KeyboardModifiers modifiers[] = {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier,
                                             Qt::ShiftModifier};
  for (const auto modifier : modifiers) press(modifier);
  send(QEvent::KeyPress, false, Qt::NoModifier, Qt::Key_Return);
  EXPECT_EQ(player.plays, 0);
  // Four presses with a modifier and one Return.
  EXPECT_EQ(window->pressesReached, 5);
  EXPECT_TRUE(DesktopLateKeys::commandModifierHeld(Qt::ShiftModifier));
  // Shift counts as a command modifier unless the second argument leaves it out.
  EXPECT_FALSE(DesktopLateKeys::commandModifierHeld(Qt::ShiftModifier, false));
  EXPECT_FALSE(DesktopLateKeys::commandModifierHeld(Qt::KeypadModifier));
}

TEST_F(DesktopSpacePlayPauseTest, FocusedControlsUseTheSpaceFirst) {
  Player player(content);
  auto* field = new QLineEdit(content);
  auto* notes = new QPlainTextEdit(content);
  auto* button = new QPushButton(QStringLiteral("Go"), content);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  show();

  field->setFocus();
  press();
  EXPECT_EQ(field->text(), QStringLiteral(" "));
  notes->setFocus();
  press();
  EXPECT_EQ(notes->toPlainText(), QStringLiteral(" "));
  button->setFocus();
  press();
  EXPECT_EQ(clicks, 1);
  // Three presses went by and each was used by the focused control, so none toggled the player.
  EXPECT_EQ(player.plays, 0);

  // A read-only field types nothing: the space comes through to the player.
  field->setReadOnly(true);
  field->setFocus();
  EXPECT_FALSE(DesktopLateKeys::focusIsEditingText());
  press();
  EXPECT_EQ(player.plays, 1);
  field->setReadOnly(false);
  // The focus has not moved since the read-only check, so the answer follows the field's present
  // state.
  EXPECT_TRUE(DesktopLateKeys::focusIsEditingText());
}

TEST_F(DesktopSpacePlayPauseTest, TargetsOffScreenAreLeftAlone) {
  auto* pages = new QStackedWidget(content);
  content->layout()->addWidget(pages);
  auto* shown = new QWidget;
  new QVBoxLayout(shown);
  auto* hidden = new QWidget;
  new QVBoxLayout(hidden);
  // The first page added to a QStackedWidget becomes the current one; the second stays hidden.
  pages->addWidget(shown);
  pages->addWidget(hidden);
  Player onShownPage(shown);
  Player onHiddenPage(hidden);
  show();
  press();
  EXPECT_EQ(onShownPage.plays, 1);
  EXPECT_EQ(onHiddenPage.plays, 0);

  // Under a modal dialog the window's targets are not on screen; one inside the dialog is.
  QDialog dialog(window.get());
  new QVBoxLayout(&dialog);
  dialog.setModal(true);
  dialog.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
  EXPECT_FALSE(onShownPage.target->isOnScreen());
  Player inDialog(&dialog);
  // A child added to a parent already on screen is not visible at once, so it is shown by hand.
  inDialog.view->show();
  EXPECT_TRUE(inDialog.target->isOnScreen());
  dialog.hide();
  EXPECT_TRUE(onShownPage.target->isOnScreen());
}

TEST_F(DesktopSpacePlayPauseTest, TargetsFollowTheirWrapperAndLeaveWhenTheyGo) {
  auto player = std::make_unique<Player>(content);
  show();
  ASSERT_EQ(wrapper->targets().size(), 1u);

  // Moved under another wrapper, the view changes wrappers.
  auto* otherContent = new QWidget;
  new QVBoxLayout(otherContent);
  DesktopSpacePlayPause other(otherContent);
  // setParent also hides the view, yet it counts for the new wrapper: membership follows the
  // parent chain, not visibility.
  player->view->setParent(otherContent);
  EXPECT_TRUE(wrapper->targets().empty());
  EXPECT_EQ(other.targets().size(), 1u);

  // Deleting the view is enough to take its target off the list.
  delete player->view;
  EXPECT_TRUE(other.targets().empty());

  // A target made before its view is placed joins once the view is placed and shown.
  QWidget loose;
  bool playing = false;
  new DesktopSpacePlayPauseTarget(loose, {.isPlaying = [&] { return playing; }});
  // The loose view has no parent and so no wrapper above it to join.
  EXPECT_TRUE(wrapper->targets().empty());
  loose.setParent(content);
  content->layout()->addWidget(&loose);
  loose.show();
  EXPECT_EQ(wrapper->targets().size(), 1u);
  loose.setParent(nullptr);
}

// With no focus the key goes straight to the window, above the wrapper, so climbing through
// parents would never bring it there. The wrapper still has to take it before the window's own key
// handler runs.
TEST_F(DesktopSpacePlayPauseTest, WithoutAFocusedWidgetTheWindowsKeysReachTheWrapper) {
  Player player(content);
  show();
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  press();
  EXPECT_EQ(player.plays, 1);
  EXPECT_EQ(window->pressesReached, 0);
}

}  // namespace
}  // namespace quorvane::desktop
