#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/presentation/reference_laps.h"
#include "core/features/settings/data/unit_preferences.h"
#include "desktop/features/lap_analysis/add_comparison_lap_dialog.h"

class QStackedWidget;

namespace quorvane::desktop {

class DesktopLapAnalysisPage;
class DesktopShellLayoutStore;
class SessionDetailPage;
class SessionRouteSamples;

// What a friend's session needs to be shown: the shares it is read through, the account's display units,
// the lap analysis's comparison sources and the desktop layout store. Made once by the community page.
struct SharedSessionAccess {
  std::shared_ptr<session::DataShareRepository> dataShares;
  settings::UnitPreferences::Ptr units;
  std::optional<AddComparisonLapSources> comparisonLapSources;
  DesktopShellLayoutStore* layoutStore = nullptr;
};

// A friend's shared session in the session page and, while a lap is open, that lap in the lap analysis on
// top; both read the friend's telemetry through one shared-session playback source made for the view's
// life. The route is loaded once per session; a load that another overtook is dropped.
class SharedSessionView : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::string ownerUid;
    SessionRecordingSummary session;
    std::optional<SessionLapSummary> lap;
    // Called with the lap the member opens, or none to close it.
    std::function<void(std::optional<SessionLapSummary>)> onSelectLap;
    SharedSessionAccess access;
    std::function<void(const QString&)> showMessage;
  };

  explicit SharedSessionView(Inputs inputs, QWidget* parent = nullptr);
  ~SharedSessionView() override;

  // Another session (the route loads again) or another lap of the same one.
  void showSession(SessionRecordingSummary session, std::optional<SessionLapSummary> lap);

  const std::string& ownerUid() const { return inputs_.ownerUid; }
  const SessionRecordingSummary& session() const { return inputs_.session; }
  SessionDetailPage* sessionPage() const { return sessionPage_; }
  // The lap analysis on top while a lap is open; null otherwise.
  DesktopLapAnalysisPage* lapPage() const;
  SessionRouteSamples* route() const { return route_; }
  std::shared_ptr<session::SessionStreamSource> source() const { return source_; }

 private:
  QCoro::Task<void> loadRoute();
  void showSessionPage();
  void showLap();

  Inputs inputs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<session::SessionStreamSource> source_;
  SessionRouteSamples* route_ = nullptr;
  int routeGeneration_ = 0;
  QStackedWidget* layers_ = nullptr;
  SessionDetailPage* sessionPage_ = nullptr;
  QPointer<DesktopLapAnalysisPage> lapPage_;
  QWidget* noLap_ = nullptr;
};

}  // namespace quorvane::desktop
