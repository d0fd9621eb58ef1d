#pragma once

// The choice of a session's overlay layout: the default of the footage's orientation, the built-in layouts
// and library presets of that orientation, and the layout in use, one entry per layout id. Choosing an entry
// makes it the session's layout through the view model; the dropdown shows what the model notifies.
// Disabled until the model's composition loaded. `DesktopVideoLayoutPickerRow` puts a caption before it.

#include <QComboBox>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "desktop/features/session_video/session_video_view_model.h"
#include "l10n/app_localizations.h"

class QLabel;

namespace quorvane::desktop {

// The entry's label: "default" and the built-in layouts by their localised names, any other by its own name.
std::string desktopVideoLayoutLabel(const l10n::AppLocalizations& texts,
                                    const overlay_layouts::SessionVideoLayoutDocument& layout);

class DesktopVideoLayoutDropdown : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kWidth = 180;

  explicit DesktopVideoLayoutDropdown(SessionVideoViewModel* model, QWidget* parent = nullptr);

  const std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>& entries() const { return entries_; }
  // Chooses the entry with this id; an id no longer listed does nothing.
  void chooseId(const std::string& id);
  // Lists the layouts again, named in the language of the window the dropdown now sits in.
  void rebuild();

 private:
  QPointer<SessionVideoViewModel> model_;
  std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> entries_;
  bool rebuilding_ = false;
};

class UnrecordedOverlayChannelsNotice;
class UnrecordedOverlayChannelsNoticeSlot;

// Caption, an 8 gap and the dropdown (keyed "desktop-session-layout-picker"), then, while the chosen layout
// shows channels the session did not record, the compact warning that lists them.
class DesktopVideoLayoutPickerRow : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopVideoLayoutPickerRow(SessionVideoViewModel* model, QWidget* parent = nullptr);
  DesktopVideoLayoutDropdown* dropdown() const { return dropdown_; }
  UnrecordedOverlayChannelsNotice* notice() const;

 protected:
  // The row is often built before it joins a window: its texts follow the window's language once it does.
  void changeEvent(QEvent* event) override;

 private:
  void refreshNotice();
  void applyTexts();

  QPointer<SessionVideoViewModel> model_;
  DesktopVideoLayoutDropdown* dropdown_;
  QLabel* caption_ = nullptr;
  UnrecordedOverlayChannelsNoticeSlot* noticeSlot_ = nullptr;
};

}  // namespace quorvane::desktop
