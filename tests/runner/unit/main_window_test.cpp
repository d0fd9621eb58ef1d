/*
 * Drives the host's main window through its public calls and checks what comes out: geometry,
 * channel replies, and the settings file on disk. In the window tests a TempHome comes first, then
 * a ChannelHub whose host end goes to the window, then `setUp()`; the test plays the application
 * from the hub's other end. Replies and notices arrive through the event loop, so they are awaited
 * before being checked. The modal guard is tested apart from the window, with plain widgets.
 */
#include "runner/main_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QSettings>

#include "core/platform/channels/channel_hub.h"
#include "runner/modal_hang_guard.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::host {
namespace {

// The settings object is local, so its destructor writes the value to disk before a window reads
// it. Call this before `setUp()`, which applies the saved frame.
void saveFrame(const quorvane::testing::TempHome& home, QRect frame) {
  QSettings defaults(QString::fromStdString((home.path() / "host_defaults.ini").string()), QSettings::IniFormat);
  defaults.setValue("QuorvaneMainWindow", frame);
}

TEST(MainWindow, SavedFramesAreRestoredAndGrownToTheMinimum) {
  struct Case {
    QRect saved;
    QRect expected;
  };
  // Width and height grow separately from the position: 700x500 at (40, 50) becomes 900x600 at the
  // same corner, while 1200x700 already exceeds both minimums and is kept.
  const Case cases[] = {
      {QRect(40, 50, 700, 500), QRect(40, 50, 900, 600)},
      {QRect(10, 20, 1200, 700), QRect(10, 20, 1200, 700)},
  };
  for (const auto& c : cases) {
    quorvane::testing::TempHome home;
    saveFrame(home, c.saved);
    channels::ChannelHub hub;
    MainWindow window(hub.hostEnd());
    window.setUp();
    EXPECT_EQ(window.geometry(), c.expected);
    EXPECT_EQ(window.minimumSize(), QSize(900, 600));
  }
}

TEST(MainWindow, InstallsEveryChannelWithUnbuiltOnesNotImplemented) {
  quorvane::testing::TempHome home;
  channels::ChannelHub hub;
  MainWindow window(hub.hostEnd());
  window.setUp();
  for (const char* name : {"quorvane/video_export", "quorvane/video_audio", "quorvane/poster_frame",
                           "com.quorvane.desktop/folder_access"}) {
    channels::MethodChannel app(hub.appEnd(), name);
    EXPECT_TRUE(quorvane::testing::await(app.call("anything")).isNotImplemented()) << name;
  }
  channels::MethodChannel runtime(hub.appEnd(), "quorvane/runtime");
  EXPECT_TRUE(quorvane::testing::await(runtime.call("storageInfo")).isSuccess());
  channels::MethodChannel menus(hub.appEnd(), "com.quorvane.desktop/native_menu_localization");
  EXPECT_EQ(quorvane::testing::await(menus.call("applyLocale")).code, "invalid_locale");
}

TEST(MainWindow, PowerOffNoticeReachesTheApplicationOncePerNotice) {
  quorvane::testing::TempHome home;
  channels::ChannelHub hub;
  MainWindow window(hub.hostEnd());
  window.setUp();
  int notices = 0;
  channels::MethodChannel appExit(hub.appEnd(), "com.quorvane.desktop/app_exit");
  appExit.setMethodCallHandler([&](const channels::MethodCall& call, channels::MethodResult result) {
    EXPECT_EQ(call.method, "systemWillPowerOff");
    EXPECT_TRUE(call.arguments.isNull());
    ++notices;
    result.success();
  });
  window.notifySystemWillPowerOff();
  window.notifySystemWillPowerOff();
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return notices == 2; }));
}

TEST(ModalAlertHangGuard, PausesOnceForAModalWindowAndResumesAfterIt) {
  std::vector<bool> changes;
  ModalAlertHangGuard::install([&](bool paused) { changes.push_back(paused); });
  QWidget owner;
  owner.show();
  // Declared after its parent, the dialog is destroyed first; otherwise the parent would delete an
  // object that lives on the stack.
  QDialog dialog(&owner);
  dialog.setModal(true);
  dialog.show();
  quorvane::testing::drainEvents();
  EXPECT_TRUE(ModalAlertHangGuard::paused());
  dialog.hide();
  quorvane::testing::drainEvents();
  EXPECT_FALSE(ModalAlertHangGuard::paused());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// A copy that gave way to another one saves nothing in the data folder, its window frame included.
TEST(MainWindow, AFrameIsNotSavedWhenSavingIsNotAllowed) {
  quorvane::testing::TempHome home;
  // The refused pass must run first: both passes share one home, so a file written by the allowed
  // pass would still be there.
  for (const bool allowed : {false, true}) {
    {
      channels::ChannelHub hub;
      MainWindow window(hub.hostEnd());
      window.setUp();
      window.setFrameSavingAllowed([allowed] { return allowed; });
      window.show();
      window.setGeometry(QRect(30, 40, 1000, 700));
      window.close();
      quorvane::testing::drainEvents();
    }
    EXPECT_EQ(std::filesystem::exists(home.path() / "host_defaults.ini"), allowed);
  }
}

}  // namespace
}  // namespace quorvane::host
