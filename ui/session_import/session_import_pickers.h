#pragma once
// The small modal pickers of the import review: the track sheet at the window's bottom, the car list, and
// the date and time pickers of a session's start. Each completes with the choice, or none when dismissed.

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_import/domain/import_track_matching.h"
#include "core/features/settings/domain/track_car.h"
#include "core/features/tracks/domain/test_track.h"
#include "ui/session_import/session_import_view_rules.h"

class QLineEdit;
class QListWidget;

namespace quorvane::session_import {

// A sheet rising from the bottom of its window: 70 % of the window's height at first, dragged by its handle
// up to 95 %, never the full width of a wide window. Rows come from sessionImportTrackPickerRows.
class SessionImportTrackPickerSheet : public QDialog {
  Q_OBJECT

 public:
  static constexpr double kInitialHeightShare = 0.70;
  static constexpr double kMaximumHeightShare = 0.95;
  static constexpr int kMaximumWidth = 640;

  SessionImportTrackPickerSheet(std::vector<TrackMatchCandidate> candidates, std::vector<TestTrackPtr> tracks,
                                std::string selectedId, QWidget* window);

  TestTrackPtr chosen() const { return chosen_; }
  QLineEdit* searchField() const { return search_; }
  QListWidget* list() const { return list_; }
  // Height after a drag of the handle by `dy` pixels (upwards negative), kept within the sheet's bounds.
  void dragBy(int dy);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeOnWindow(int height);
  void fillList();

  std::vector<TrackMatchCandidate> candidates_;
  std::vector<TestTrackPtr> tracks_;
  std::vector<TestTrackPtr> rows_;
  std::string selectedId_;
  TestTrackPtr chosen_;
  QPointer<QWidget> window_;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  QWidget* handle_ = nullptr;
  int dragOrigin_ = 0;
};

QCoro::Task<TestTrackPtr> pickSessionImportTrack(QPointer<QWidget> context, std::vector<TrackMatchCandidate> candidates,
                                                 std::vector<TestTrackPtr> tracks, std::string selectedId);
QCoro::Task<std::optional<settings::TrackCar>> pickSessionImportCar(QPointer<QWidget> context,
                                                                     std::vector<settings::TrackCar> cars,
                                                                     std::optional<std::string> selectedId);
QCoro::Task<std::optional<DateTime>> pickSessionImportDate(QPointer<QWidget> context, SessionImportDateBounds bounds);
// The hour and minute picked, starting at `base`'s.
QCoro::Task<std::optional<std::pair<int, int>>> pickSessionImportTime(QPointer<QWidget> context, DateTime base,
                                                                      bool use24Hour);

}  // namespace quorvane::session_import
