#pragma once

// The application's file panels (Qt's own file dialog) as a driver answers them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <filesystem>

#include "tests/support/main_loop.h"

namespace quorvane::testing {

// The file panel on screen, wherever it was opened; null when none opens within the wait.
inline QFileDialog* shownFilePanel() {
  QFileDialog* panel = nullptr;
  runLoopUntil([&] {
    for (auto* widget : QApplication::allWidgets()) {
      if (auto* candidate = qobject_cast<QFileDialog*>(widget); candidate && candidate->isVisible()) panel = candidate;
    }
    return panel != nullptr;
  });
  return panel;
}

// Types `name` (one name, or several quoted and spaced) into the panel showing `folder` and presses its accept
// button. Use with ASSERT_NO_FATAL_FAILURE.
inline void answerFilePanel(QFileDialog* panel, const std::filesystem::path& folder, const QString& name) {
  panel->setDirectory(QString::fromStdString(folder.string()));
  panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
  auto* buttons = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  for (QAbstractButton* button : buttons->buttons()) {
    if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();
  }
}

}  // namespace quorvane::testing
