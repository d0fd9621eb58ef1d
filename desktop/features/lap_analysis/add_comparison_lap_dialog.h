#pragma once

// The "Add a lap" dialog of the lap analysis: on the left where a comparison lap may come from (quick
// picks, the driver's own sessions of the layout, friends' shared sessions), on the right the laps of the
// chosen session. It stays open after an add, and every row says whether its lap is being added, was
// added or failed to load.

#include <QDialog>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/lap_analysis/domain/comparison_lap.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/track_layout_catalog.h"
#include "core/features/session/presentation/reference_laps.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorvane::session {
class SessionStreamSource;
}

namespace quorvane::desktop {

// Where comparison laps may come from; made once at start-up when the cloud backend started. The two
// community repositories are none without community services.
struct AddComparisonLapSources {
  session::SessionListLoader loadLibrarySessions;
  std::shared_ptr<session::SessionStreamSource> playbackDataSource;
  std::shared_ptr<session::DataShareRepository> dataShares;
  std::shared_ptr<session::CommunityProfileRepository> profiles;
  // The layouts that decide which sessions share the analysed lap's track.
  std::shared_ptr<const TrackLayoutCatalog> catalog;

  bool hasFriends() const { return dataShares && profiles; }
};

using PendingComparisonLap = std::function<QCoro::Task<std::optional<lap_analysis::ComparisonLap>>()>;

// The optimal laps the dialog offers, each worked out on request by the page's view model.
struct OptimalLapOffers {
  PendingComparisonLap sessionOptimal;
  PendingComparisonLap todayOptimal;
  PendingComparisonLap videoOptimalToday;
};

using AddComparisonLapAction = std::function<QCoro::Task<void>(
    lap_analysis::ComparisonLap lap, std::shared_ptr<session::SessionStreamSource> playbackDataSource)>;

struct AddComparisonLapDialogInputs {
  SessionRecordingSummary session;
  std::optional<std::string> sessionOwnerUid;  // a friend's shared session is being analysed
  SessionLapSummary lap;
  std::function<bool(const lap_analysis::ComparisonLap&)> isAdded;
  AddComparisonLapAction onAdd;
  OptimalLapOffers offers;
  AddComparisonLapSources sources;
};

// The fastest timed lap with a positive time among the candidates: the analysed session (only when it is
// the driver's own) and then the own sessions; the first of equal times wins, a later candidate only when
// strictly faster.
struct AllTimeBestLap {
  SessionRecordingSummary session;
  SessionLapSummary lap;
};
std::optional<AllTimeBestLap> allTimeBestLapOf(const SessionRecordingSummary& analysed, bool includeAnalysed,
                                               const std::vector<SessionRecordingSummary>& ownSessions);

class AddComparisonLapDialog : public QDialog {
  Q_OBJECT

 public:
  template <typename T>
  struct Pending {
    enum class State { running, done, failed } state = State::running;
    T value{};
  };

  explicit AddComparisonLapDialog(AddComparisonLapDialogInputs inputs, QWidget* parent = nullptr);
  ~AddComparisonLapDialog() override;

  bool isAdding(const std::string& key) const { return addingKeys_.contains(key); }
  bool hasFailed(const std::string& key) const { return failedKeys_.contains(key); }
  QWidget* leftPane() const { return left_; }
  QWidget* rightPane() const { return right_; }

  // The add of one lap from a data source; a failing add marks the lap failed and keeps the dialog.
  void addComparison(lap_analysis::ComparisonLap lap, std::shared_ptr<session::SessionStreamSource> source);

 private:
  struct Choice {
    SessionRecordingSummary session;
    std::optional<session::FriendReferenceSessions> friendSessions;
    bool marksFastest = false;
  };
  friend struct AddComparisonLapDialogLoads;

  void startLoads();
  void retry();
  void requestTodayOptimal();
  void rebuild();
  void buildOverview(QVBoxLayout* column);
  void buildOpenFriend(QVBoxLayout* column);
  void buildLaps(QVBoxLayout* column);
  void choose(Choice choice);
  void addFromChoice(const Choice& choice, const SessionLapSummary& lap);
  lap_analysis::ComparisonLap comparisonLapOf(const Choice& choice, const SessionLapSummary& lap) const;
  QWidget* sessionTile(const QString& key, const SessionRecordingSummary& session, bool holdsFastest, bool selected,
                       std::function<void()> tap, QWidget* parent) const;
  QWidget* trailingFor(const lap_analysis::ComparisonLap& lap, QWidget* parent) const;
  bool added(const lap_analysis::ComparisonLap& lap) const;
  bool busyOrAdded(const lap_analysis::ComparisonLap& lap) const;

  AddComparisonLapDialogInputs in_;
  int loadGeneration_ = 0;
  Pending<std::vector<SessionRecordingSummary>> ownSessions_;
  Pending<std::vector<session::FriendReferenceSessions>> friends_;
  std::optional<Pending<std::optional<lap_analysis::ComparisonLap>>> sessionOptimal_;
  std::optional<Pending<std::optional<lap_analysis::ComparisonLap>>> todayOptimal_;
  std::optional<Pending<std::optional<lap_analysis::ComparisonLap>>> videoOptimal_;
  std::optional<Choice> choice_;
  std::optional<session::FriendReferenceSessions> openFriend_;
  std::set<std::string> addingKeys_;
  std::set<std::string> failedKeys_;
  QScrollArea* leftScroll_;
  QScrollArea* rightScroll_;
  QWidget* left_ = nullptr;
  QWidget* right_ = nullptr;
  bool rebuildQueued_ = false;
};

// Shows the dialog modally over the page and completes when it closes.
QCoro::Task<void> showAddComparisonLapDialog(QPointer<QWidget> context, AddComparisonLapDialogInputs inputs);

}  // namespace quorvane::desktop
