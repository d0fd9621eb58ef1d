#pragma once

// The day import: the member picks a folder or a wired GoPro, the coordinator scans it against every session
// of the day, and this dialog shows the plan per session, lets the member change it, starts the import and
// follows it and the automatic sync after it. It can be sent to the background while the import runs; it
// changes the day only through the coordinator's operations.

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/video_import_progress.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/import/desktop_imported_video_auto_sync.h"

class QVBoxLayout;
class QHBoxLayout;

namespace quorvane::desktop {

class DesktopDayImportDialog final : public QDialog {
  Q_OBJECT

 public:
  DesktopDayImportDialog(QPointer<DesktopFootageImportCoordinator> importer,
                         QPointer<DesktopImportedVideoAutoSync> autoSync, QWidget* parent = nullptr);

  session_video::DesktopVideoImportMode mode() const { return mode_; }
  // How many times the dialog drew itself whole (finer changes reach only the progress controls).
  int redraws() const { return redraws_; }

 private:
  struct Drawn {
    std::uint64_t dayRevision = 0;
    bool cancelRequested = false;
    bool canStart = true;
    std::optional<int> queuePosition;
    bool operator==(const Drawn&) const = default;
  };
  Drawn current() const;
  void onImporterChanged();
  void redraw();
  void refreshProgress();
  QWidget* status();
  QWidget* row(const session_video::SessionVideoBatchEntry& entry, int order, bool editable);
  QWidget* outcome(const session_video::SessionVideoBatchEntry& entry, QWidget* parent);
  QWidget* workingLine(std::optional<double> fraction, const QString& text, QWidget* parent);
  // "CARD0001.MP4 — file 1 of 2": the file the day's import copies now; none unless it copies.
  std::optional<std::string> currentFileLine(const std::optional<session_video::VideoImportProgress>& progress) const;
  void addButtons();
  QCoro::Task<void> startDay();
  QCoro::Task<void> pick(session_video::SessionVideoBatchEntry entry);

  QPointer<DesktopFootageImportCoordinator> importer_;
  QPointer<DesktopImportedVideoAutoSync> autoSync_;
  session_video::DesktopVideoImportMode mode_ = session_video::DesktopVideoImportMode::useInPlace;
  Drawn drawn_;
  int redraws_ = 0;
  QVBoxLayout* content_ = nullptr;
  QHBoxLayout* buttons_ = nullptr;
  QWidget* statusProgress_ = nullptr;  // holder of the status block's progress control
  QWidget* rowProgress_ = nullptr;     // holder of the current row's working line
};

struct DesktopDayImportFlow {
  QPointer<QWidget> context;
  QPointer<DesktopFootageImportCoordinator> importer;
  std::vector<SessionRecordingSummary> sessions;
  QPointer<DesktopImportedVideoAutoSync> autoSync;
  std::function<void(const QString&)> showMessage;
};

// Picks the source, scans it against the day's sessions and shows the day dialog until it closes.
QCoro::Task<void> importDesktopDayVideos(DesktopDayImportFlow flow);

}  // namespace quorvane::desktop
