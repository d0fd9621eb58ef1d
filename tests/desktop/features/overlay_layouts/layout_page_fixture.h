#pragma once

// What the layouts page and layout editor tests share: a library repository in memory that can refuse to
// store, a fixed built-in catalogue, presets, and ways to answer the page's dialogs.

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/data/built_in_video_overlay_layout_catalog_source.h"
#include "core/features/overlay_layouts/data/video_layout_library_repository.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "tests/support/main_loop.h"

namespace quorvane::testing {

class MemoryLayoutRepository final : public overlay_layouts::VideoLayoutLibraryRepository {
 public:
  QCoro::Task<overlay_layouts::SessionVideoLayoutLibraryPtr> loadLibrary() override {
    ++loads;
    // A copy: co_return of a member would move from it.
    overlay_layouts::SessionVideoLayoutLibraryPtr copy = library;
    co_return copy;
  }
  QCoro::Task<void> saveLibrary(overlay_layouts::SessionVideoLayoutLibraryPtr next) override {
    if (refuseSaves) throw std::runtime_error("store refused");
    library = next;
    ++saves;
    watchers_.announce(library);
    co_return;
  }
  overlay_layouts::VideoLayoutLibraryWatch watchLibrary(overlay_layouts::VideoLayoutLibraryListener listener) override {
    return watchers_.add(std::move(listener));
  }
  // Another machine's change arriving through a sync pass.
  void pull(overlay_layouts::SessionVideoLayoutLibraryPtr next) {
    library = std::move(next);
    watchers_.announce(library);
  }

  overlay_layouts::SessionVideoLayoutLibraryPtr library = overlay_layouts::SessionVideoLayoutLibrary::empty();
  bool refuseSaves = false;
  int saves = 0;
  int loads = 0;

 private:
  overlay_layouts::VideoLayoutLibraryWatchers watchers_;
};

class MinimalCatalog final : public overlay_layouts::BuiltInVideoOverlayLayoutCatalogSource {
 public:
  QCoro::Task<overlay_layouts::BuiltInVideoOverlayLayouts> load() const override {
    using overlay_layouts::VideoOverlayLayoutOrientation;
    auto minimal = overlay_layouts::builtInDefaultVideoOverlayLayout()->copyWith(
        {.id = std::string("builtin:minimal"), .name = std::string("Minimal")});
    auto vertical = overlay_layouts::defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::portrait)
                        ->copyWith({.id = std::string("builtin:vertical"), .name = std::string("Vertical")});
    co_return std::make_shared<const std::vector<overlay_layouts::BuiltInVideoOverlayLayout>>(
        std::vector<overlay_layouts::BuiltInVideoOverlayLayout>{
            {"minimal", VideoOverlayLayoutOrientation::landscape, minimal},
            {"vertical", VideoOverlayLayoutOrientation::portrait, vertical}});
  }
};

// A landscape preset made from the default layout.
inline overlay_layouts::SessionVideoLayoutDocumentPtr layoutPreset(const std::string& id, const std::string& name) {
  using overlay_layouts::VideoOverlayLayoutOrientation;
  return overlay_layouts::defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::landscape)
      ->copyWith({.id = id, .name = name, .updatedAt = 1});
}

inline overlay_layouts::SessionVideoLayoutLibraryPtr libraryOf(std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> presets) {
  return overlay_layouts::SessionVideoLayoutLibrary::empty()->copyWith({.presets = std::move(presets), .updatedAt = 1});
}

// The dialog open over the window, once it shows; with `key`, the one holding a child of that name (the app
// may show another dialog of its own, such as the error-report question, at any moment).
inline QDialog* openDialog(const QString& key = {}) {
  QDialog* found = nullptr;
  runLoopUntil([&] {
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(widget);
      if (dialog != nullptr && dialog->isVisible() && (key.isEmpty() || dialog->findChild<QObject*>(key) != nullptr)) {
        found = dialog;
      }
    }
    return found != nullptr;
  });
  return found;
}

// Types a name into the dialog's field and presses its button keyed `confirmKey`.
inline void answerNameDialog(const QString& fieldKey, const QString& text, const QString& confirmKey) {
  QDialog* dialog = openDialog(fieldKey);
  if (dialog == nullptr) throw std::runtime_error("no dialog");
  dialog->findChild<QLineEdit*>(fieldKey)->setText(text);
  dialog->findChild<QPushButton*>(confirmKey)->click();
}

inline void pressDialogButton(const QString& key) {
  QDialog* dialog = openDialog(key);
  if (dialog == nullptr) throw std::runtime_error("no dialog");
  dialog->findChild<QPushButton*>(key)->click();
}

// Rejects the open dialog; with `key`, the one holding a child of that name.
inline void cancelDialog(const QString& key = {}) {
  QDialog* dialog = openDialog(key);
  if (dialog == nullptr) throw std::runtime_error("no dialog");
  dialog->reject();
}

}  // namespace quorvane::testing
