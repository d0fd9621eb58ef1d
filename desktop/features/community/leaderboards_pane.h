#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/community/presentation/friends_view_model.h"
#include "core/features/community/presentation/leaderboard_view_model.h"
#include "desktop/features/community/leaderboard_rows.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace quorvane::desktop {

// The dialog that chooses a circuit layout for the leaderboards: a search field and the list of layouts,
// the member's own first while nothing is typed. Closes accepted on a click on a layout.
class LeaderboardTrackPicker : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kSide = 520;

  LeaderboardTrackPicker(std::vector<TestTrackPtr> tracks, std::set<std::string> myTrackKeys,
                         std::optional<std::string> selectionId, QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QListWidget* list() const { return list_; }
  const std::vector<LeaderboardPickerRow>& rows() const { return rows_; }
  // The layout clicked; null until then.
  const TestTrackPtr& chosen() const { return chosen_; }
  void choose(int row);

 private:
  void refill();

  std::vector<TestTrackPtr> tracks_;
  std::set<std::string> myTrackKeys_;
  std::optional<std::string> selectionId_;
  std::vector<LeaderboardPickerRow> rows_;
  TestTrackPtr chosen_;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
};

// The leaderboards section: the track selector and the scope switch, then the board of the chosen layout as a
// table sortable by every column, with each driver's GPS badge and a menu to befriend them. Draws from the
// leaderboard view model and asks the friends view model for relationships; keeps only the sort.
class LeaderboardsPane : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTrackFieldMaxWidth = 420;
  static constexpr int kHeaderHeight = 26;
  // Below this rate the badge says the lap came from low-rate GPS.
  static constexpr int kGpsRateThresholdHz = 5;

  struct Inputs {
    community::LeaderboardViewModel* viewModel = nullptr;
    community::FriendsViewModel* friends = nullptr;
    std::function<void(const QString&)> showMessage;
  };

  explicit LeaderboardsPane(Inputs inputs, QWidget* parent = nullptr);
  ~LeaderboardsPane() override;

  // The rank column: 40 at text scale 1, growing with the text, never under 64.
  static int rankWidth(double textScale);

  const LeaderboardSort& sort() const { return sort_; }
  void changeSort(LeaderboardColumn column);
  // The rows as shown, in order.
  const std::vector<RankedLeaderboardEntry>& shownRows() const { return shown_; }
  // Opens the track picker once the catalogue is there; the choice goes to the view model.
  QCoro::Task<void> pickTrack();
  LeaderboardTrackPicker* trackPicker() const { return picker_; }
  QCoro::Task<void> befriend(std::string uid, QString displayName);

 private:
  void rebuild();
  QWidget* buildBody();
  QWidget* buildTable();
  QWidget* buildRow(const RankedLeaderboardEntry& ranked);

  Inputs inputs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  LeaderboardSort sort_{LeaderboardColumn::rank, true};
  std::vector<RankedLeaderboardEntry> shown_;
  QLabel* trackValue_ = nullptr;
  QPushButton* trackField_ = nullptr;
  QWidget* scopeSwitch_ = nullptr;
  QPushButton* globalChoice_ = nullptr;
  QPushButton* friendsChoice_ = nullptr;
  QVBoxLayout* bodyHolder_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<LeaderboardTrackPicker> picker_;
};

}  // namespace quorvane::desktop
