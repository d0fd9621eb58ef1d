#include "desktop/app/startup_paint_marker.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <string>

#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

std::string writtenTo(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

// The marker waits for a paint of the page (or of a widget inside it) once the page is ready, writes its line
// after that pass, once, and ignores paints of other windows.
TEST(StartupPaintMarker, WritesItsLineOnceAfterTheFirstReadyPaintOfThePageOrItsChildren) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  QWidget other;
  other.resize(100, 100);
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* rows = new QLabel(QStringLiteral("rows"));
  layout->addWidget(rows);
  page.resize(300, 200);
  bool ready = false;
  new StartupPaintMarker(&page, [&ready] { return ready; }, kSessionsPagePaintedLine, out);
  page.show();
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  rows->repaint();
  testing::drainEvents();
  EXPECT_EQ(writtenTo(out), "") << "painted while loading";

  ready = true;
  other.repaint();
  testing::drainEvents();
  EXPECT_EQ(writtenTo(out), "") << "another window painted";

  rows->repaint();
  testing::drainEvents();
  EXPECT_EQ(writtenTo(out), std::string(kSessionsPagePaintedLine) + "\n");
  page.repaint();
  testing::drainEvents();
  EXPECT_EQ(writtenTo(out), std::string(kSessionsPagePaintedLine) + "\n") << "written again";
  std::fclose(out);
}

}  // namespace
}  // namespace quorvane::desktop
