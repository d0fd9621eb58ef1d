#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/community/presentation/feed_view_model.h"
#include "desktop/features/community/feed_columns.h"
#include "desktop/features/community/shared_session_view.h"

class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quorvane::desktop {

class DesktopGridHeaderCell;

// The friend's session the Activity section shows in place of its list, with the lap chosen for analysis.
struct OpenSharedSession {
  std::string ownerUid;
  std::string ownerName;
  SessionRecordingSummary session;
  std::optional<SessionLapSummary> lap;

  OpenSharedSession withLap(std::optional<SessionLapSummary> other) const {
    return {ownerUid, ownerName, session, std::move(other)};
  }
};

// The Activity section: friends' events newest first, as compact rows or, from 748 wide (times the text
// scale), a grid whose headers sort it; a sort other than newest first loads every remaining page first.
// Scrolling within 400 of the end loads the next page. A row of a friend who shares sessions opens that
// session in the shared-session view over the list (the list stays alive underneath); only the last open
// counts.
class FeedPane : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kWideWidth = 748;
  static constexpr int kPrefetchDistance = 400;

  struct Inputs {
    community::FeedViewModel* viewModel = nullptr;
    std::function<void(OpenSharedSession)> onOpenSession;
    std::function<void(std::optional<SessionLapSummary>)> onSelectLap;
    SharedSessionAccess access;
    std::function<void(const QString&)> showMessage;
  };

  explicit FeedPane(Inputs inputs, QWidget* parent = nullptr);
  ~FeedPane() override;

  void setOpenSession(std::optional<OpenSharedSession> session);
  void setActive(bool active) { active_ = active; }
  bool isWide() const { return wide_; }
  const FeedSort& sort() const { return sort_; }
  bool sortLoading() const { return sortLoading_; }
  // A header click on the column, as the member makes it.
  QCoro::Task<void> clickHeader(FeedColumn column);
  // Opens the event's session when its author shares with the member.
  QCoro::Task<void> openEvent(community::ActivityEvent event);
  // The ids of the rows shown, in order.
  std::vector<std::string> shownIds() const { return shownOrder_; }
  SharedSessionView* sessionView() const { return sessionView_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void viewModelChanged();
  void render();
  void applyHeader();
  void checkScroll();
  QWidget* makeRow(const community::ActivityEvent& event);
  void updateRow(const community::ActivityEvent& event, QWidget* row);
  void dropRows();

  Inputs inputs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool active_ = false;
  bool wide_ = false;
  bool firstShown_ = false;
  bool loadMoreScheduled_ = false;
  FeedSort sort_ = kNewestFirst;
  bool sortLoading_ = false;
  bool lastLoading_ = false;
  std::optional<std::string> openingEventId_;
  int openGeneration_ = 0;
  std::optional<OpenSharedSession> openSession_;

  QStackedWidget* layers_ = nullptr;
  QWidget* listLayer_ = nullptr;
  QWidget* header_ = nullptr;
  std::map<FeedColumn, DesktopGridHeaderCell*> headerCells_;
  QProgressBar* sortStrip_ = nullptr;
  QWidget* sortStripHolder_ = nullptr;
  QStackedWidget* states_ = nullptr;
  QWidget* busy_ = nullptr;
  QWidget* error_ = nullptr;
  QWidget* empty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* rowsHost_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QWidget* endIndicator_ = nullptr;
  std::map<std::string, QWidget*> rowById_;
  std::map<std::string, community::ActivityEvent> rowEvents_;
  std::vector<std::string> shownOrder_;
  QWidget* sessionHost_ = nullptr;
  QPointer<SharedSessionView> sessionView_;
};

}  // namespace quorvane::desktop
