/*
 * Opens file panels over real windows, answers them through their own child widgets and checks the
 * paths that come back. showNativeFilePanel gives a task that finishes only once the panel is
 * answered, so a test keeps the task, runs the event loop until the panel is visible, acts on it
 * and then awaits the result. A cancelled panel, or one whose window is gone, gives no value. The
 * fixture's request asks for Qt's own dialog, because the tests reach into its widgets and models.
 */
#include "desktop/platform/native_file_panels.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "desktop/theme/desktop_theme.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

// The shown panel over `window`; an answered one may linger hidden until its deletion.
QFileDialog* shownPanelOver(const QWidget& window) {
  for (auto* panel : window.findChildren<QFileDialog*>()) {
    if (panel->isVisible()) return panel;
  }
  return nullptr;
}

// A folder with two session logs and a subfolder, and a shown window the panels
// open over.
class NativeFilePanelsTest : public ::testing::Test {
 protected:
  NativeFilePanelsTest() {
    for (const char* name : {"morning.csv", "afternoon.csv", "notes.txt"}) std::ofstream(folder() / name) << "x";
    fs::create_directory(folder() / "footage");
    window_.resize(900, 640);
    window_.show();
  }

  fs::path folder() const { return fs::path(dir_.path().toStdString()); }
  NativeFilePanelRequest request() const {
    NativeFilePanelRequest request;
    request.title = QStringLiteral("Choose");
    request.directory = dir_.path();
    // A system dialog has no Qt child widgets, so the lookups by object name in these tests would
    // find nothing.
    request.options = QFileDialog::DontUseNativeDialog;
    return request;
  }

  // The panel once it is shown over the window.
  QFileDialog* shownPanel() {
    QFileDialog* panel = nullptr;
    // The condition stores the panel and tests it in one step. If the loop gives up first, the
    // pointer is still null, which is why callers assert on it.
    testing::runLoopUntil([&] { return (panel = shownPanelOver(window_)) != nullptr; });
    return panel;
  }
  // Fills the panel's name field and clicks its accept button, as a user answers it.
  void answer(QFileDialog* panel, const QString& typed) {
    // Qt gives the parts of its own file dialog fixed object names, and this test finds the name
    // field and the button box by them.
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(typed);
    auto* buttons = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QAbstractButton* accept = nullptr;
    for (QAbstractButton* button : buttons->buttons()) {
      // Found by role, since the button's text changes with the kind of panel and the language.
      if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) accept = button;
    }
    ASSERT_NE(accept, nullptr);
    QTest::mouseClick(accept, Qt::LeftButton);
  }

  QTemporaryDir dir_;
  QWidget window_;
};

// Each part starts the panel and keeps its task unawaited while it works on the dialog. Awaiting
// first would block, as nobody would be there to answer the panel.
TEST_F(NativeFilePanelsTest, EachKindOpensWindowModalAndAnswersTheChosenPaths) {
  {
    SCOPED_TRACE("several files, filtered by name");
    auto req = request();
    req.nameFilters = {QStringLiteral("Session logs (*.csv)")};
    auto opening = showNativeFilePanel(NativeFilePanel::openFiles, &window_, req);
    QFileDialog* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose"));
    // Qt's name field takes several files as quoted names with spaces between them.
    answer(panel, QStringLiteral("\"morning.csv\" \"afternoon.csv\""));
    const auto chosen = testing::await(std::move(opening));
    ASSERT_TRUE(chosen);
    std::vector<fs::path> names;
    for (const auto& path : *chosen) names.push_back(path.filename());
    // Sorted, so the test does not depend on the order in which the dialog returns the files.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{"afternoon.csv", "morning.csv"}));
  }
  {
    SCOPED_TRACE("a folder");
    auto opening = showNativeFilePanel(NativeFilePanel::chooseFolder, &window_, request());
    QFileDialog* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->testOption(QFileDialog::ShowDirsOnly));
    // A bare name is taken relative to the folder the panel shows.
    answer(panel, QStringLiteral("footage"));
    const auto chosen = testing::await(std::move(opening));
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->size(), 1u);
    // Both sides are resolved first, so a temporary folder reached through a symbolic link still
    // compares equal.
    EXPECT_EQ(fs::canonical(chosen->front()), fs::canonical(folder() / "footage"));
  }
  {
    SCOPED_TRACE("a file to save, under the suggested name");
    auto req = request();
    req.suggestedName = QStringLiteral("day.csv");
    auto opening = showNativeFilePanel(NativeFilePanel::saveFile, &window_, req);
    QFileDialog* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("day.csv"));
    answer(panel, name->text());
    const auto chosen = testing::await(std::move(opening));
    ASSERT_TRUE(chosen);
    // Compared as it stands, because `day.csv` does not exist yet and fs::canonical fails on a
    // missing path.
    EXPECT_EQ(*chosen, std::vector<fs::path>{folder() / "day.csv"});
  }
}

TEST_F(NativeFilePanelsTest, CancellingOrLosingTheWindowAnswersNothing) {
  auto cancelled = showNativeFilePanel(NativeFilePanel::openFiles, &window_, request());
  QFileDialog* panel = shownPanel();
  ASSERT_NE(panel, nullptr);
  QTest::keyClick(panel, Qt::Key_Escape);
  EXPECT_EQ(testing::await(std::move(cancelled)), std::nullopt);

  auto owner = std::make_unique<QWidget>();
  owner->show();
  auto orphaned = showNativeFilePanel(NativeFilePanel::saveFile, owner.get(), request());
  // Gives the panel a chance to come up before its window is destroyed.
  testing::drainEvents();
  // Deletes the window and, with it, the panel that is its child. No accept or reject comes from a
  // user here, so the task has to notice the loss itself or the await below would not end.
  owner.reset();
  EXPECT_EQ(testing::await(std::move(orphaned)), std::nullopt);
}

TEST_F(NativeFilePanelsTest, SavingOverAnExistingFileAsksFirstWhateverTheCallerSet) {
  auto req = request();
  // Asks for no overwrite question; the panel must drop this flag for a save and still ask.
  req.options |= QFileDialog::DontConfirmOverwrite;
  req.suggestedName = QStringLiteral("morning.csv");
  auto opening = showNativeFilePanel(NativeFilePanel::saveFile, &window_, req);
  QFileDialog* panel = shownPanel();
  ASSERT_NE(panel, nullptr);
  bool asked = false;
  // The question runs its own loop; answer it from there.
  QTimer::singleShot(50, &window_, [&] {
    // The test has no pointer to the question, so it looks through the application's top-level
    // windows. Clicking Yes ends the question's loop and lets the accept() below return.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
        asked = true;
        box->button(QMessageBox::Yes)->click();
      }
    }
  });
  // QFileDialog makes accept() protected while QDialog has it public, so the call goes through the
  // base class and still reaches the file dialog's version. It blocks while the question is open,
  // so the timer has to be set beforehand and `asked` is final once this returns.
  static_cast<QDialog*>(panel)->accept();  // the panel's own accept, as its button does
  EXPECT_TRUE(asked);
  const auto chosen = testing::await(std::move(opening));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, std::vector<fs::path>{folder() / "morning.csv"});
}

// A panel opens with room for its detail columns; right to left, sizes and dates keep their left-to-right
// reading ("64.00 KiB", not "KiB 64.00") while names stay as they are.
TEST_F(NativeFilePanelsTest, ThePanelShowsItsColumnsAndRightToLeftKeepsSizesReadingLeftToRight) {
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    auto over = testing::windowIn(language);
    const bool rtl = QString(language) == "ar";
    over->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    over->resize(900, 640);
    over->show();
    auto req = request();
    req.nameFilters = {QStringLiteral("Session logs (*.csv *.gpx)")};
    auto opening = showNativeFilePanel(NativeFilePanel::openFiles, over.get(), req);
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] { return (panel = shownPanelOver(*over)) != nullptr; }));
    // Right to left the filter shows its name alone: its patterns would read jumbled.
    EXPECT_EQ(panel->testOption(QFileDialog::HideNameFilterDetails), rtl);
    auto* files = panel->findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    const QString morning = QString::fromStdString((folder() / "morning.csv").string());
    // With a proxy model in place the view reads from the proxy, so indexes of the file model must
    // be mapped before use. Without one the file model is read directly.
    QAbstractItemModel* shown = panel->proxyModel() != nullptr ? static_cast<QAbstractItemModel*>(panel->proxyModel())
                                                                : files;
    const auto sizeCell = [&] {
      // Column 1 of QFileSystemModel is the size; column 0 is the name and column 3 the date.
      QModelIndex index = files->index(morning, 1);
      if (panel->proxyModel() != nullptr) index = panel->proxyModel()->mapFromSource(index);
      return shown->data(index, Qt::DisplayRole).toString();
    };
    // The model reads the folder in the background, so the size can be empty at first.
    ASSERT_TRUE(testing::runLoopUntil([&] { return !sizeCell().isEmpty(); }));
    // U+2066 opens a left-to-right isolate. The check works both ways: Arabic sizes must start
    // with it and English ones must not.
    EXPECT_EQ(sizeCell().startsWith(QChar(0x2066)), rtl) << sizeCell().toStdString();
    QModelIndex name = files->index(morning, 0);
    if (panel->proxyModel() != nullptr) name = panel->proxyModel()->mapFromSource(name);
    EXPECT_EQ(shown->data(name, Qt::DisplayRole).toString(), QStringLiteral("morning.csv"));

    // Every detail column shows its whole text and ends inside the list.
    auto* list = panel->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(panel->viewMode(), QFileDialog::Detail);
    QModelIndex row = files->index(morning, 0);
    if (panel->proxyModel() != nullptr) row = panel->proxyModel()->mapFromSource(row);
    // Measures the text of the row for `morning.csv` in the list's own font.
    const auto textWidth = [&](int column) {
      return list->fontMetrics().horizontalAdvance(shown->index(row.row(), column, row.parent()).data().toString());
    };
    ASSERT_TRUE(testing::runLoopUntil([&] {
      // Starts at 1, so the name column is left out and may be narrower than its text.
      for (int column = 1; column < list->header()->count(); ++column) {
        if (list->header()->sectionSize(column) < textWidth(column)) return false;
      }
      return true;
    })) << "date " << list->header()->sectionSize(3) << " < " << textWidth(3);
    const int last = list->header()->count() - 1;
    // The last column's start plus its width is the right end of all columns, which must not pass
    // the visible width, or the list would need sideways scrolling.
    EXPECT_LE(list->header()->sectionPosition(last) + list->header()->sectionSize(last), list->viewport()->width());
    // Finishes the task while the window is still there, as `over` is destroyed at the end of each
    // round.
    panel->reject();
    EXPECT_EQ(testing::await(std::move(opening)), std::nullopt);
  }
}

TEST_F(NativeFilePanelsTest, Screenshots) {
  // Screenshots for review: QUORVANE_SCREENSHOT_DIR=<folder> under Xvfb.
  const QString shots = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  // Skipping also leaves the test here, so the theme below is not applied to the application in an
  // ordinary run.
  if (shots.isEmpty()) GTEST_SKIP() << "no screenshot folder";
  desktopTheme().applyTo(*qApp);
  for (const char* language : {"en", "ar"}) {
    auto over = testing::windowIn(language);
    over->setLayoutDirection(QString(language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    over->resize(900, 640);
    over->show();
    auto req = request();
    req.nameFilters = {QStringLiteral("Session logs (*.csv)")};
    req.suggestedName = QStringLiteral("day.csv");
    for (const auto kind : {NativeFilePanel::openFiles, NativeFilePanel::saveFile}) {
      auto opening = showNativeFilePanel(kind, over.get(), req);
      QFileDialog* panel = nullptr;
      testing::runLoopUntil([&] { return (panel = shownPanelOver(*over)) != nullptr; });
      ASSERT_NE(panel, nullptr);
      EXPECT_EQ(panel->layoutDirection(), over->layoutDirection());
      // Lets pending layout and painting finish before the picture is taken.
      testing::drainEvents();
      // The kind and the language are both in the name, so the two kinds in two languages give
      // four files and none overwrites another.
      panel->grab().save(QDir(shots).filePath(QStringLiteral("file_panel_%1_%2.png")
                                                  .arg(QString::fromUtf8(nativeFilePanelName(kind).data()))
                                                  .arg(language)));
      panel->reject();
      EXPECT_EQ(testing::await(std::move(opening)), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
