#pragma once
// The session import page: one view per phase of the import controller, rebuilt whenever the controller
// changes. It keeps nothing of the batch itself; only which cards the driver opened or closed, keyed by item.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/features/session_import/presentation/session_import_controller.h"
#include "ui/session_import/session_import_view_rules.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quorvane::session_import {

struct SessionImportPageInputs {
  using MappingChanged = std::function<void(const ImportChannelMapping&)>;

  std::shared_ptr<SessionImportController> controller;
  // Opens the channel mapping dialog over the card; every mapping it reports goes to the controller at once.
  std::function<QCoro::Task<void>(QPointer<QWidget>, SessionImportItemPtr, MappingChanged)> openChannelMapping;
  // Closes the surrounding dialog: the back control and "Done".
  std::function<void()> close;
  // The desktop dialog always sets it; the page looks the same either way.
  bool desktop = true;
  std::function<DateTime()> now = [] { return DateTime::nowLocal(); };
  // None: the system's time format decides.
  std::optional<bool> use24Hour;

  // The pickers; unset ones are the built-in sheets (tests answer them directly).
  std::function<QCoro::Task<TestTrackPtr>(QPointer<QWidget>, std::vector<TrackMatchCandidate>,
                                          std::vector<TestTrackPtr>, std::string)>
      pickTrack;
  std::function<QCoro::Task<std::optional<settings::TrackCar>>(QPointer<QWidget>, std::vector<settings::TrackCar>,
                                                               std::optional<std::string>)>
      pickCar;
  std::function<QCoro::Task<std::optional<DateTime>>(QPointer<QWidget>, SessionImportDateBounds)> pickDate;
  std::function<QCoro::Task<std::optional<std::pair<int, int>>>(QPointer<QWidget>, DateTime, bool)> pickTime;
};

class SessionImportPage : public QWidget {
  Q_OBJECT

 public:
  explicit SessionImportPage(SessionImportPageInputs inputs, QWidget* parent = nullptr);

  SessionImportController& controller() const { return *inputs_.controller; }
  // Whether the card of `item` shows its body now.
  bool cardExpanded(const SessionImportItemPtr& item) const;

  // The actions behind the controls, also reached by tests.
  QCoro::Task<void> chooseFiles();
  QCoro::Task<void> pickStartTime(SessionImportItemPtr item);
  QCoro::Task<void> showTrackPicker(std::size_t position, SessionImportItemPtr item);
  QCoro::Task<void> showCarPicker();
  QCoro::Task<void> openChannelMapping(std::size_t position, SessionImportItemPtr item);

 private:
  struct CardState {
    std::weak_ptr<SessionImportItem> item;
    SessionImportCardExpansion expansion;
    bool comparisonOpen = false;
  };

  void rebuild();
  QWidget* introView();
  QWidget* progressView(std::string_view text);
  QWidget* reviewView();
  QWidget* completeView();
  QWidget* failedView();
  QWidget* sessionCard(std::size_t position, const SessionImportItemPtr& item, bool severalItems);
  QWidget* comparisonSection(CardState& state, const std::string& source, const ImportLapComparison& comparison);
  QWidget* warningsCard(const std::vector<ImportWarning>& warnings);
  CardState& stateOf(const SessionImportItemPtr& item);
  bool use24Hour() const;

  SessionImportPageInputs inputs_;
  QVBoxLayout* body_ = nullptr;
  QWidget* view_ = nullptr;
  QScrollArea* reviewScroll_ = nullptr;
  int reviewScrollValue_ = 0;
  std::vector<CardState> cards_;
};

}  // namespace quorvane::session_import
