#pragma once

// The data export dialog of a session, a day or the library: the archive button, one button per interop
// format, the progress or the outcome of the running export, Cancel (bulk exports) and Close.

#include <QDialog>
#include <QPointer>
#include <memory>

#include "desktop/features/export/desktop_session_data_export.h"

class QVBoxLayout;
class QWidget;

namespace quorvane::desktop {

class DesktopSessionDataExportDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 480;

  DesktopSessionDataExportDialog(std::shared_ptr<DesktopSessionDataExport> dataExport,
                                 DesktopSessionDataExportScope scope, QWidget* parent = nullptr);
  ~DesktopSessionDataExportDialog() override;

  DesktopSessionDataExportViewModel* viewModel() const { return viewModel_; }
  // Tests answer the save panel.
  void setChooser(DesktopSaveChooser chooser) { chooser_ = std::move(chooser); }

  void reject() override;

 private:
  void rebuild();

  QPointer<DesktopSessionDataExportViewModel> viewModel_;
  DesktopSaveChooser chooser_;
  QVBoxLayout* column_ = nullptr;
  QPointer<QWidget> content_;
};

// Opens the dialog over `context` (window-modal); it deletes itself when closed.
DesktopSessionDataExportDialog* showDesktopSessionDataExportDialog(QWidget* context,
                                                                   std::shared_ptr<DesktopSessionDataExport> dataExport,
                                                                   DesktopSessionDataExportScope scope);

}  // namespace quorvane::desktop
