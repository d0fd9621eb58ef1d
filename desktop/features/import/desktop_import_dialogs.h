#pragma once

// The small footage import dialogs: the question before an import replaces the links of saved footage that
// cannot be found, and the choice of where media comes from. Both are modal, hand back a value (or none
// when dismissed) and never import anything themselves.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace quorvane::desktop {

class DesktopFootageImportCoordinator;

// True: replace; false: keep both; none: cancelled or dismissed. Focus starts on "Keep both".
QCoro::Task<std::optional<bool>> confirmReplaceMissingFootage(QPointer<QWidget> context);

enum class DesktopAddMediaChoice { folder, files, goProUsb };
const char* desktopAddMediaChoiceName(DesktopAddMediaChoice choice);

struct DesktopAddMediaOptions {
  bool offersFiles = true;
  std::optional<QString> title;
};

// Watches for a wired GoPro every 3 s while open; none when cancelled or dismissed.
QCoro::Task<std::optional<DesktopAddMediaChoice>> showDesktopAddMediaDialog(
    QPointer<QWidget> context, QPointer<DesktopFootageImportCoordinator> importer, DesktopAddMediaOptions options = {});

}  // namespace quorvane::desktop
